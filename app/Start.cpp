#include "app/Start.h"

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <optional>
#include <string>

#include "app/DisplayProbe.h"
#include "app/Usage.h"
#include "app/WindowModule.h"
#include "mainwindow/ErrorDisplay.h"
#include "mainwindow/HeadlessForm.h"
#include "mainwindow/MainForm.h"
#include "platform/Process.h"

namespace marrowby {

namespace {

void WriteLine(const std::string& line) {
  std::fwrite(line.data(), 1, line.size(), stderr);
  std::fflush(stderr);
}

// The last-resort display of a run that has no message box to show it in.
int ShowLastResort(const std::exception& failure, const void* where) {
  WriteLine(std::string(kLastResortCaption) + ": " +
            LastResortText(FailureClassName(failure), LocateCode(where), failure.what()) + "\n");
  return 1;
}

int RunWithoutDisplay(const ProcessFacts& facts, const std::string& title) {
  std::optional<HeadlessForm> form;
  try {
    form.emplace(title);
  } catch (const std::exception& failure) {
    return ShowLastResort(failure, reinterpret_cast<const void*>(&RunWithoutDisplay));
  }
  // Nobody is there to close a window: the run ends when start-up has, whatever it did.
  CreateMainForm(*form, facts);
  return 0;
}

int RunWindow(int argc, char** argv, const ProcessFacts& facts) {
  MarrowbyWindowMain window_main = nullptr;
  try {
    window_main = LoadWindowModule();
  } catch (const std::exception& failure) {
    return ShowLastResort(failure, reinterpret_cast<const void*>(&LoadWindowModule));
  }
  const MarrowbyWindowRun run{argc, argv, facts.first_argument.c_str(),
                              facts.executable_file_name.c_str()};
  return window_main(&run);
}

}  // namespace

int RunProgram(int argc, char** argv) {
  if (argc > 1) {
    if (const auto exit_code = AnswerInformationRequest(argv[1], stdout)) return *exit_code;
  }
  // Read before the toolkit sees the arguments: it takes away those it knows.
  const ProcessFacts facts{FirstArgument(argc, argv), ExecutableFileName()};
  const std::string title = ApplicationTitle(facts.executable_file_name);

  const Display display = ProbeDisplay();
  if (!display.reachable) {
    if (facts.first_argument == kHiddenSwitch) return RunWithoutDisplay(facts, title);
    WriteLine(title +
              ": No display could be opened (DISPLAY and WAYLAND_DISPLAY name none that "
              "can be reached). Without a display only \"" +
              kHiddenSwitch + "\" runs.\n");
    return 1;
  }
  if (!display.platform.empty()) setenv("QT_QPA_PLATFORM", display.platform.c_str(), 1);
  return RunWindow(argc, argv, facts);
}

}  // namespace marrowby
