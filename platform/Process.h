// What the process knows about itself: its first argument and the folder of its executable.
#pragma once

#include <string>

namespace marrowby {

// argv[1], or the empty text when there is none.
std::string FirstArgument(int argc, const char* const* argv);

// The real executable's full path (/proc/self/exe, links resolved).
std::string ExecutableFileName();

// The folder part of a file name: up to and including its last "/"; empty when it has none.
std::string FolderOf(const std::string& file_name);

}  // namespace marrowby
