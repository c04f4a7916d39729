// The texts of the program's message boxes: the default error display, the application title that
// captions it, and the last-resort display used when the main window cannot be built.
#pragma once

#include <cstdint>
#include <exception>
#include <string>
#include <string_view>

namespace marrowby {

inline constexpr const char* kCheckDialogCaption = "Error";
inline constexpr const char* kLastResortCaption = "Application Error";

// The message with one "." appended when it is not empty and its last byte is greater than ".".
std::string DefaultErrorText(std::string_view message);

// The executable's base name cut before its first period, every character after the first in
// lower case: "/opt/REPORTER.EXE" gives "Reporter".
std::string ApplicationTitle(std::string_view executable_file_name);

// Where a failure arose: the file name (without folder) of the module holding the code, and the
// code's offset from the start of that module.
struct CodeLocation {
  std::string module_name;
  std::uintptr_t offset = 0;
};
CodeLocation LocateCode(const void* code);

// "Exception <class> in module <module> at <offset>.\r\n<message><period>\r\n", the offset as at
// least eight upper-case hexadecimal digits, the period when the message is not empty and does
// not end in ".".
std::string LastResortText(std::string_view class_name, const CodeLocation& where,
                           std::string_view message);

// The failure's class name: ClassName() for the program's failure kinds, the C++ type otherwise.
std::string FailureClassName(const std::exception& failure);

}  // namespace marrowby
