// The test that the log file exists.
#pragma once

#include <string>

namespace marrowby {

// True when a search for name (relative names from the current folder; * and ? match as patterns
// in its folder, first match counts) finds an entry that is not a folder and whose last-write
// time, in local time, falls in the years 1980 to 2107.
bool LogFileExists(const std::string& name);

}  // namespace marrowby
