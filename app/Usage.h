// The two requests answered before anything else, without settings or a display: "--help" and
// "--version" as the first argument.
#pragma once

#include <cstdio>
#include <optional>
#include <string_view>

namespace marrowby {

inline constexpr std::string_view kHelpSwitch = "--help";
inline constexpr std::string_view kVersionSwitch = "--version";

// For exactly "--help" or "--version", writes the usage text or the version to out and returns
// the exit code: 0, or 1 when out cannot take it (a reason then goes to standard error). For
// every other argument: nothing.
std::optional<int> AnswerInformationRequest(std::string_view first_argument, std::FILE* out);

}  // namespace marrowby
