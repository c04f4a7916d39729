/*
 * Finds out which toolkit platforms have a plugin installed by reading each plugin's embedded
 * description instead of loading it. PlatformPluginFolders lists the folders to search:
 * environment variables first, then the toolkit's own plugin path, then the folder beside the
 * executable. FirstPlatformWithPlugin collects every key that a platform plugin in those folders
 * offers. It then walks the ";"-separated list of requested platforms and returns the first entry
 * whose name matches one of those keys.
 */
#include "mainwindow/window/PlatformPlugins.h"

#include <QDir>
#include <QJsonArray>
#include <QJsonObject>
#include <QLibraryInfo>
#include <QPluginLoader>
#include <QString>
#include <QStringList>
#include <algorithm>
#include <cstdlib>

namespace marrowby {

namespace {

// What every platform plugin's description names as the interface it implements.
constexpr char kPlatformInterface[] = "org.qt-project.Qt.QPA.QPlatformIntegrationFactoryInterface";

// The platform names (plugin keys) that the plugins in folders offer.
QStringList OfferedPlatforms(const std::vector<std::string>& folders) {
  QStringList offered;
  for (const std::string& folder : folders) {
    const QDir dir(QString::fromStdString(folder));
    for (const QString& file : dir.entryList(QDir::Files)) {
      // Files that are not shared libraries are skipped before their metadata is read.
      if (!QLibrary::isLibrary(file)) continue;
      const QJsonObject description = QPluginLoader(dir.filePath(file)).metaData();
      // Only plugins whose IID begins with the platform interface count, so keys of other plugin
      // kinds in the same folder are never taken as platform names.
      if (!description.value("IID").toString().startsWith(kPlatformInterface)) continue;
      for (const auto key : description.value("MetaData").toObject().value("Keys").toArray()) {
        offered.append(key.toString());
      }
    }
  }
  return offered;
}

}  // namespace

std::vector<std::string> PlatformPluginFolders(const std::string& executable_folder) {
  std::vector<std::string> folders;
  // A variable that is set but empty counts as unset.
  if (const char* direct = std::getenv("QT_QPA_PLATFORM_PLUGIN_PATH"); direct && *direct) {
    folders.emplace_back(direct);
  }
  QStringList bases;
  if (const char* paths = std::getenv("QT_PLUGIN_PATH"); paths && *paths) {
    bases = QString::fromLocal8Bit(paths).split(QDir::listSeparator(), Qt::SkipEmptyParts);
  }
  bases.append(QLibraryInfo::path(QLibraryInfo::PluginsPath));
  for (const QString& base : bases) folders.push_back((base + "/platforms").toStdString());
  // executable_folder is joined without a separator, so it must end in one: "/opt/app/" gives
  // "/opt/app/platforms".
  folders.push_back(executable_folder + "platforms");
  return folders;
}

std::optional<std::string> FirstPlatformWithPlugin(std::string_view platforms,
                                                   const std::vector<std::string>& folders) {
  // The keys are gathered once, before matching, so each folder is read only once however many
  // entries are asked for.
  const QStringList offered = OfferedPlatforms(folders);
  for (std::string_view rest = platforms; !rest.empty();) {
    const std::string_view entry = rest.substr(0, rest.find(';'));
    // Drops the entry and its ";"; for the last entry, which has no ";", min keeps the cut within
    // rest so the loop ends. For example "xcb:opt;wayland" yields "xcb:opt" and then "wayland".
    rest.remove_prefix(std::min(rest.size(), entry.size() + 1));
    const std::string_view name = entry.substr(0, entry.find(':'));
    // Plugin keys are matched without regard to case, as the toolkit matches them.
    if (!name.empty() &&
        offered.contains(QString::fromUtf8(name.data(), static_cast<qsizetype>(name.size())),
                         Qt::CaseInsensitive)) {
      // The whole entry is returned, options included: "xcb:opt" matched by the key "xcb" gives
      // "xcb:opt".
      return std::string(entry);
    }
  }
  return std::nullopt;
}

}  // namespace marrowby
