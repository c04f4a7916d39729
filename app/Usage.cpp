/*
 * Answers "--help" and "--version" before anything else. The first argument picks either the usage
 * text or the version line, which is written to the given stream and flushed. A failed write or
 * flush becomes a one-line reason on standard error and exit code 1.
 */
#include "app/Usage.h"

#include <cerrno>
#include <cstring>
#include <string>

namespace marrowby {

namespace {

constexpr std::string_view kUsage =
    "Usage: marrowby [/hidden]\n"
    "       marrowby --help | --version\n"
    "Reports one version-control commit to a web application: reads marrowby.ini beside the\n"
    "executable, loads the commit log that LOGFILE names and posts its Revision, Repository,\n"
    "Author and Comment to MARROWBYURL as one multipart/form-data request.\n"
    "\n"
    "  (none)     show the window with the commit log; Go posts it\n"
    "  /hidden    post at once and end, as commit hooks do; without a display every message\n"
    "             is one line on standard error\n"
    "  --help     show this text\n"
    "  --version  show the version\n"
    "\n"
    "Exit status: 0 whatever the post did; 1 when no window can be built.\n"
    "See marrowby(1).\n";

}  // namespace

std::optional<int> AnswerInformationRequest(std::string_view first_argument, std::FILE* out) {
  std::string text;
  if (first_argument == kHelpSwitch) {
    text = kUsage;
  } else if (first_argument == kVersionSwitch) {
    text = std::string("marrowby ") + MARROWBY_VERSION + "\n";
  } else {
    return std::nullopt;
  }
  // errno is cleared so that a failure that sets no errno is reported as "write failed" rather
  // than by a stale value left by an earlier call.
  errno = 0;
  const bool written = std::fwrite(text.data(), 1, text.size(), out) == text.size();
  // The flush is checked as well as fwrite, since buffered text may only fail to reach out when it
  // is flushed.
  if (std::fflush(out) == 0 && written) return 0;
  const std::string reason = std::string("marrowby: Cannot write to standard output: ") +
                             (errno != 0 ? std::strerror(errno) : "write failed") + ".\n";
  std::fwrite(reason.data(), 1, reason.size(), stderr);
  return 1;
}

}  // namespace marrowby
