// Which of the platforms asked for has its plugin: folders holding copies of the toolkit's own
// platform plugins, or none.
#include "mainwindow/window/PlatformPlugins.h"

#include <gtest/gtest.h>

#include <QLibraryInfo>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "tests/support/TempFolder.h"

namespace marrowby {
namespace {

namespace fs = std::filesystem;
using testing::TempFolder;

// The platform list is tried in its own order, not the folders' order: "offscreen;xcb" with {X,
// Offscreen} picks offscreen, and the entry is returned as written, options and case included
// ("xcb:opt=1", "XCB").
TEST(PlatformPlugins, FirstPlatformWhosePluginIsThere) {
  const fs::path installed =
      QLibraryInfo::path(QLibraryInfo::PluginsPath).toStdString() + "/platforms";
  const TempFolder x, offscreen, none;
  // Real copies of the toolkit's plugins, so a folder offers only what it truly holds.
  fs::copy_file(installed / "libqxcb.so", x.Path() / "libqxcb.so");
  fs::copy_file(installed / "libqoffscreen.so", offscreen.Path() / "libqoffscreen.so");
  none.Write("libqwayland-generic.so", "not a plugin");  // a name alone offers nothing
  const std::string X = x.Str(), Offscreen = offscreen.Str(), None = none.Str();
  const struct {
    const char* platforms;
    std::vector<std::string> folders;
    // Empty when no listed platform has a real plugin in any folder, including when there are no
    // folders.
    std::optional<std::string> chosen;
  } cases[] = {
      {"wayland;xcb", {X}, "xcb"},
      {"wayland", {X, Offscreen}, std::nullopt},
      {"wayland;xcb", {None}, std::nullopt},
      {"wayland;xcb", {}, std::nullopt},
      {"xcb:opt=1;offscreen", {None, Offscreen, X}, "xcb:opt=1"},
      {"offscreen;xcb", {X, Offscreen}, "offscreen"},
      {"XCB", {X}, "XCB"},
  };
  for (const auto& c : cases) {
    // The folders are temporary paths, so the trace gives only their count.
    SCOPED_TRACE(std::string(c.platforms) + " in " + std::to_string(c.folders.size()));
    EXPECT_EQ(FirstPlatformWithPlugin(c.platforms, c.folders), c.chosen);
  }
}

}  // namespace
}  // namespace marrowby
