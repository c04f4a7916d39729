// The one entry point of the window module, which the executable loads only when it is about to
// create a window (so that runs without a display never load the window toolkit).
#pragma once

extern "C" {

struct MarrowbyWindowRun {
  int argc;
  char** argv;
  const char* first_argument;
  const char* executable_file_name;
  // The toolkit platforms to try, the preferred first, separated by ";" (QT_QPA_PLATFORM entries).
  const char* platforms;
};

// Builds the main window, runs start-up in it, shows it and runs the message loop; returns the
// process's exit code, or kNoUsablePlatform, before anything of the toolkit has started, when
// the toolkit has the plugin of none of the platforms.
typedef int (*MarrowbyWindowMain)(const MarrowbyWindowRun* run);

}  // extern "C"

namespace marrowby {

inline constexpr const char* kWindowModuleFileName = "marrowby-window.so";
inline constexpr const char* kWindowEntryName = "marrowby_window_main";
inline constexpr int kNoUsablePlatform = -1;

}  // namespace marrowby
