// Whether a window could be opened, found out without loading the window toolkit: its X11
// platform plugin ends the process when it cannot reach the display, and a commit hook runs with
// no display at all.
#pragma once

namespace marrowby {

enum class Display {
  kNone,     // no display can be reached
  kDefault,  // start the toolkit as the environment says
  kWayland,  // only a Wayland display can be reached: start the toolkit on it
};

// Looks at QT_QPA_PLATFORM, DISPLAY and WAYLAND_DISPLAY and tries to reach the displays named.
Display ProbeDisplay();

}  // namespace marrowby
