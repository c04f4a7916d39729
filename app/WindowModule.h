// Finding and loading the window module.
#pragma once

#include <string>
#include <vector>

#include "mainwindow/window/WindowEntry.h"
#include "platform/Exceptions.h"

namespace marrowby {

// The window module or a library it needs cannot be loaded: no window can be built.
class EWindowModuleError : public Exception {
 public:
  using Exception::Exception;
  const char* ClassName() const noexcept override { return "EWindowModuleError"; }
};

// Where the window module is looked for, in order: beside the executable, in the installed
// library folder and, in a build for development, in the build tree.
std::vector<std::string> WindowModuleCandidates();

// Loads the first of candidates that exists and returns its entry; the module then stays loaded
// for the life of the process. Throws EWindowModuleError when none exists, or when the first
// that exists cannot be loaded or lacks the entry (it is unloaded again then).
MarrowbyWindowMain LoadWindowModule(const std::vector<std::string>& candidates);

}  // namespace marrowby
