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

// Opens each of the standard descriptors 0, 1 and 2 that the process was started without on
// /dev/null: otherwise the next file or socket opened takes its number, and a message written to
// standard error would go into it.
void OpenClosedStandardDescriptors();

// Makes writing to a pipe or socket that nobody reads fail with EPIPE instead of ending the
// process with SIGPIPE, for the whole process.
void IgnoreBrokenPipes();

}  // namespace marrowby
