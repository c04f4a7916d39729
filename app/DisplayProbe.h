// Whether a window could be opened, found out without loading the window toolkit: its X11
// platform plugin ends the process when it cannot reach the display, and a commit hook runs with
// no display at all. Only the X and Wayland displays named by DISPLAY and WAYLAND_DISPLAY count:
// on the toolkit's platforms that draw without a display server nobody sees a message box.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace marrowby {

struct Display {
  // The toolkit platforms (QT_QPA_PLATFORM entries) that would open a window on a reachable
  // display, the preferred first; empty when no display can be reached.
  std::vector<std::string> platforms;

  bool Reachable() const noexcept { return !platforms.empty(); }
};

// The platforms to try for the displays that can be reached: first the entries of requested (a
// QT_QPA_PLATFORM value, "name[:options];name[:options]...") that name a reachable display, in
// its order, then "wayland" and "xcb" for a reachable Wayland and X display, unless named before.
std::vector<std::string> ChoosePlatforms(std::string_view requested, bool x_reachable,
                                         bool wayland_reachable);

// Tries to reach the displays that DISPLAY and WAYLAND_DISPLAY name and chooses the platforms
// for them, QT_QPA_PLATFORM's first.
Display ProbeDisplay();

}  // namespace marrowby
