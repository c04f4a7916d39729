// The scan that takes the four commit values from the labelled lines of the commit log.
#pragma once

#include <string>
#include <string_view>

#include "scan/LogLines.h"

namespace marrowby {

struct CommitFields {
  std::string Revision;
  std::string Repository;
  std::string Author;
  std::string Comment;
};

// Updates the fields whose labels occur from the second line on; the others keep their values.
// Never fails and never changes the lines.
void ScanCommitLog(const LogLines& lines, std::string_view basic_repos_path, CommitFields& fields);

}  // namespace marrowby
