// Whether a window could be opened, found out without loading the window toolkit: its X11
// platform plugin ends the process when it cannot reach the display, and a commit hook runs with
// no display at all. Only the X and Wayland displays named by DISPLAY and WAYLAND_DISPLAY count:
// on the toolkit's platforms that draw without a display server nobody sees a message box.
#pragma once

#include <string>

namespace marrowby {

struct Display {
  bool reachable = false;
  // What QT_QPA_PLATFORM must hold for the toolkit to open its window on a reachable display;
  // empty: leave it unset, the toolkit may choose either.
  std::string platform;
};

// Tries to reach the displays that DISPLAY and WAYLAND_DISPLAY name, preferring the first that
// QT_QPA_PLATFORM asks for.
Display ProbeDisplay();

}  // namespace marrowby
