#include <QApplication>
#include <cstdlib>
#include <exception>
#include <memory>
#include <optional>
#include <string>

#include "mainwindow/ErrorDisplay.h"
#include "mainwindow/MainForm.h"
#include "mainwindow/window/MainWindow.h"
#include "mainwindow/window/PlatformPlugins.h"
#include "mainwindow/window/WindowEntry.h"
#include "platform/Process.h"

extern "C" __attribute__((visibility("default"))) int marrowby_window_main(
    const MarrowbyWindowRun* run) {
  using namespace marrowby;
  // The toolkit ends the process when the platform it is asked for has no plugin: it is asked
  // only for one that has.
  const std::optional<std::string> platform = FirstPlatformWithPlugin(
      run->platforms, PlatformPluginFolders(FolderOf(run->executable_file_name)));
  if (!platform) return kNoUsablePlatform;
  setenv("QT_QPA_PLATFORM", platform->c_str(), 1);

  int argc = run->argc;
  QApplication application(argc, run->argv);
  // Closing the window posts the end request itself; a closing message box must not end the run.
  QApplication::setQuitOnLastWindowClosed(false);

  const ProcessFacts facts{run->first_argument, run->executable_file_name};
  std::unique_ptr<Tfrm_Main> frm_Main;
  try {
    frm_Main = std::make_unique<Tfrm_Main>(ApplicationTitle(facts.executable_file_name));
  } catch (const std::exception& failure) {
    ShowLastResortBox(LastResortText(
        FailureClassName(failure), LocateCode(reinterpret_cast<const void*>(&marrowby_window_main)),
        failure.what()));
    return 1;
  }
  CreateMainForm(*frm_Main, facts);
  return frm_Main->ShowAndRun();
}
