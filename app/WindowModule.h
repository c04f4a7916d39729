// Finding and loading the window module.
#pragma once

#include "mainwindow/window/WindowEntry.h"
#include "platform/Exceptions.h"

namespace marrowby {

// The window module or a library it needs cannot be loaded: no window can be built.
class EWindowModuleError : public Exception {
 public:
  using Exception::Exception;
  const char* ClassName() const noexcept override { return "EWindowModuleError"; }
};

// Loads the module found first beside the executable, in the installed library folder or in the
// build tree, and returns its entry. Throws EWindowModuleError.
MarrowbyWindowMain LoadWindowModule();

}  // namespace marrowby
