#include "app/Start.h"

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <optional>
#include <string>
#include <vector>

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

// The line of a normal run that finds no display to open its window on.
int NoDisplay(const std::string& title, const std::string& why) {
  WriteLine(title + ": No display could be opened (" + why + "). Without a display only \"" +
            kHiddenSwitch + "\" runs.\n");
  return 1;
}

std::string Joined(const std::vector<std::string>& platforms) {
  std::string joined;
  for (const std::string& platform : platforms) joined += (joined.empty() ? "" : ";") + platform;
  return joined;
}

}  // namespace

int RunProgram(int argc, char** argv) {
  // Before anything is opened or written: messages go to the caller's standard error or nowhere,
  // and a caller that stopped reading it does not end the run.
  OpenClosedStandardDescriptors();
  IgnoreBrokenPipes();
  if (argc > 1) {
    if (const auto exit_code = AnswerInformationRequest(argv[1], stdout)) return *exit_code;
  }
  // Read before the toolkit sees the arguments: it takes away those it knows.
  const ProcessFacts facts{FirstArgument(argc, argv), ExecutableFileName()};
  const std::string title = ApplicationTitle(facts.executable_file_name);
  const bool hidden = facts.first_argument == kHiddenSwitch;

  const Display display = ProbeDisplay();
  if (!display.Reachable()) {
    if (hidden) return RunWithoutDisplay(facts, title);
    return NoDisplay(title, "DISPLAY and WAYLAND_DISPLAY name none that can be reached");
  }
  MarrowbyWindowMain window_main = nullptr;
  try {
    window_main = LoadWindowModule(WindowModuleCandidates());
  } catch (const std::exception& failure) {
    return ShowLastResort(failure, reinterpret_cast<const void*>(&LoadWindowModule));
  }
  const std::string platforms = Joined(display.platforms);
  const MarrowbyWindowRun run{argc, argv, facts.first_argument.c_str(),
                              facts.executable_file_name.c_str(), platforms.c_str()};
  const int exit_code = window_main(&run);
  if (exit_code != kNoUsablePlatform) return exit_code;
  if (hidden) return RunWithoutDisplay(facts, title);
  return NoDisplay(title, "the toolkit has no platform plugin for " + platforms);
}

}  // namespace marrowby
