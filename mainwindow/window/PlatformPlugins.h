// Which toolkit platforms have their plugin installed, found out without starting the toolkit:
// it ends the process when it cannot load the platform it is asked for.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace marrowby {

// The folders the toolkit takes platform plugins from: QT_QPA_PLATFORM_PLUGIN_PATH, the
// "platforms" folder of every QT_PLUGIN_PATH entry and of the toolkit's own plugin folder, and
// the "platforms" folder beside the executable.
std::vector<std::string> PlatformPluginFolders(const std::string& executable_folder);

// The first of platforms ("name[:options]" entries, separated by ";") that a platform plugin in
// folders offers; the plugins' descriptions are read, the plugins are not loaded.
std::optional<std::string> FirstPlatformWithPlugin(std::string_view platforms,
                                                   const std::vector<std::string>& folders);

}  // namespace marrowby
