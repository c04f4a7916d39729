/*
 * Builds the texts of the message boxes. The default error text gains a final period. The title is
 * taken from the executable's path. The last-resort text names the module and the offset that
 * dladdr reports for a code address. A failure's class name comes from ClassName() for the
 * program's own kinds and from the demangled typeid for other exceptions.
 */
#include "mainwindow/ErrorDisplay.h"

#include <cxxabi.h>
#include <dlfcn.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <typeinfo>

#include "platform/AsciiCase.h"
#include "platform/Exceptions.h"

namespace marrowby {

std::string DefaultErrorText(std::string_view message) {
  std::string text(message);
  // The comparison is by byte value: "Failed" and "Why?" gain a period, while "x.", "x)" and
  // "Stop!" do not, since their last byte is not greater than '.'.
  if (!text.empty() && static_cast<unsigned char>(text.back()) > '.') text += '.';
  return text;
}

std::string ApplicationTitle(std::string_view executable_file_name) {
  std::string_view name = executable_file_name;
  if (const auto slash = name.rfind('/'); slash != std::string_view::npos) {
    name.remove_prefix(slash + 1);
  }
  // With no period, find gives npos and the whole base name is kept.
  name = name.substr(0, name.find('.'));
  std::string title(name);
  // The first character keeps its case.
  for (std::size_t i = 1; i < title.size(); ++i) title[i] = AsciiLower(title[i]);
  return title;
}

CodeLocation LocateCode(const void* code) {
  CodeLocation where;
  Dl_info info{};
  // When dladdr finds no module, the location stays empty with offset 0.
  if (dladdr(code, &info) == 0) return where;
  if (info.dli_fname != nullptr) {
    std::string_view name = info.dli_fname;
    if (const auto slash = name.rfind('/'); slash != std::string_view::npos) {
      name.remove_prefix(slash + 1);
    }
    where.module_name = name;
  }
  where.offset =
      reinterpret_cast<std::uintptr_t>(code) - reinterpret_cast<std::uintptr_t>(info.dli_fbase);
  return where;
}

std::string LastResortText(std::string_view class_name, const CodeLocation& where,
                           std::string_view message) {
  // Room for every hex digit of a uintptr_t plus the NUL; %08llX pads shorter offsets to eight
  // digits.
  char address[2 * sizeof(std::uintptr_t) + 1];
  std::snprintf(address, sizeof address, "%08llX", static_cast<unsigned long long>(where.offset));
  std::string text = "Exception ";
  text += class_name;
  text += " in module ";
  text += where.module_name;
  text += " at ";
  text += address;
  text += ".\r\n";
  text += message;
  if (!message.empty() && message.back() != '.') text += '.';
  text += "\r\n";
  return text;
}

std::string FailureClassName(const std::exception& failure) {
  if (const auto* kind = dynamic_cast<const Exception*>(&failure)) return kind->ClassName();
  const char* mangled = typeid(failure).name();
  int status = 0;
  std::unique_ptr<char, decltype(&std::free)> name(
      abi::__cxa_demangle(mangled, nullptr, nullptr, &status), &std::free);
  // When demangling fails, the raw mangled name is shown instead.
  return status == 0 && name ? std::string(name.get()) : std::string(mangled);
}

}  // namespace marrowby
