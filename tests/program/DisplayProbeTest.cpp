// The choice of the toolkit platforms for the displays that can be reached.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/DisplayProbe.h"

namespace marrowby {
namespace {

TEST(ChoosePlatforms, RequestedFirstThenWaylandThenX) {
  const struct {
    const char* requested;  // QT_QPA_PLATFORM
    bool x, wayland;        // which displays can be reached
    std::vector<std::string> platforms;
  } cases[] = {
      {"", false, false, {}},
      {"", true, false, {"xcb"}},
      {"", false, true, {"wayland"}},
      {"", true, true, {"wayland", "xcb"}},
      {"xcb", true, true, {"xcb", "wayland"}},
      {"xcb", false, true, {"wayland"}},
      {"wayland", true, false, {"xcb"}},
      {"wayland-egl:opt=1", true, true, {"wayland-egl:opt=1", "wayland", "xcb"}},
      // Platforms without a display server show no window: only the reachable displays count.
      {"offscreen", false, false, {}},
      {"offscreen", false, true, {"wayland"}},
      {"linuxfb;xcb:foo=1;wayland", true, true, {"xcb:foo=1", "wayland", "xcb"}},
      {"xcb;xcb;;", true, false, {"xcb"}},
      {"XCB", true, false, {"xcb"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string("\"") + c.requested + "\" x " + (c.x ? "yes" : "no") + " wayland " +
                 (c.wayland ? "yes" : "no"));
    EXPECT_EQ(ChoosePlatforms(c.requested, c.x, c.wayland), c.platforms);
  }
}

}  // namespace
}  // namespace marrowby
