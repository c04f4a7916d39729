#include "platform/FileTest.h"

#include <dirent.h>
#include <sys/stat.h>

#include <ctime>
#include <memory>
#include <string_view>

namespace marrowby {

namespace {

// "*" matches any run of bytes, "?" any one byte; every other byte, "[" and "\" too, only itself.
bool MatchesPattern(std::string_view pattern, std::string_view name) {
  std::size_t p = 0, n = 0;
  std::size_t star = std::string_view::npos, resume = 0;
  while (n < name.size()) {
    if (p < pattern.size() && (pattern[p] == '?' || pattern[p] == name[n])) {
      ++p;
      ++n;
    } else if (p < pattern.size() && pattern[p] == '*') {
      star = p++;
      resume = n;
    } else if (star != std::string_view::npos) {
      p = star + 1;
      n = ++resume;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == '*') ++p;
  return p == pattern.size();
}

// The path of the first entry of the folder whose name matches the last component of name, or
// the empty text when none does. "." and ".." are not entries of their own.
std::string FirstMatch(const std::string& name) {
  const auto slash = name.rfind('/');
  const std::string folder =
      slash == std::string::npos ? std::string(".") : name.substr(0, slash + 1);
  const std::string_view pattern = std::string_view(name).substr(slash + 1);
  const std::unique_ptr<DIR, int (*)(DIR*)> dir(opendir(folder.c_str()), closedir);
  if (!dir) return {};
  while (const dirent* entry = readdir(dir.get())) {
    const std::string_view entry_name = entry->d_name;
    if (entry_name == "." || entry_name == "..") continue;
    if (MatchesPattern(pattern, entry_name)) {
      return slash == std::string::npos ? std::string(entry_name)
                                        : folder + std::string(entry_name);
    }
  }
  return {};
}

}  // namespace

bool LogFileExists(const std::string& name) {
  if (name.empty() || name.find('\0') != std::string::npos) return false;
  std::string path = name;
  if (name.find_first_of("*?") != std::string::npos) {
    path = FirstMatch(name);
    if (path.empty()) return false;
  }
  // Links are followed. Only a regular file passes: a pipe or device would block or never end
  // when the log is loaded.
  struct stat info {};
  if (stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return false;
  const std::time_t written = info.st_mtim.tv_sec;
  std::tm local{};
  if (localtime_r(&written, &local) == nullptr) return false;
  const long year = 1900L + local.tm_year;
  return year >= 1980 && year <= 2107;
}

}  // namespace marrowby
