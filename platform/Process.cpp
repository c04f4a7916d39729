#include "platform/Process.h"

#include <unistd.h>

#include <vector>

namespace marrowby {

std::string FirstArgument(int argc, const char* const* argv) {
  if (argc < 2 || argv == nullptr || argv[1] == nullptr) return {};
  return argv[1];
}

std::string ExecutableFileName() {
  std::vector<char> buffer(256);
  for (;;) {
    const ssize_t n = readlink("/proc/self/exe", buffer.data(), buffer.size());
    if (n < 0) return {};
    // A full buffer may mean the name was cut: try again with more room.
    if (static_cast<std::size_t>(n) < buffer.size()) return std::string(buffer.data(), n);
    buffer.resize(buffer.size() * 2);
  }
}

std::string FolderOf(const std::string& file_name) {
  const auto slash = file_name.rfind('/');
  if (slash == std::string::npos) return {};
  return file_name.substr(0, slash + 1);
}

}  // namespace marrowby
