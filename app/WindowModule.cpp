/*
 * Builds the list of places the window module is looked for, adding the build tree only when
 * MARROWBY_BUILD_MODULE is defined, and turns a failed load into an EWindowModuleError that
 * carries the loader's reason.
 */
#include "app/WindowModule.h"

#include "platform/Module.h"

namespace marrowby {

std::vector<std::string> WindowModuleCandidates() {
#ifdef MARROWBY_BUILD_MODULE
  return ModuleCandidates(kWindowModuleFileName, MARROWBY_BUILD_MODULE);
#else
  return ModuleCandidates(kWindowModuleFileName, {});
#endif
}

MarrowbyWindowMain LoadWindowModule(const std::vector<std::string>& candidates) {
  std::string failure;
  void* entry = LoadModuleEntry(candidates, kWindowEntryName, "window module", failure);
  if (entry == nullptr) throw EWindowModuleError(failure);
  return reinterpret_cast<MarrowbyWindowMain>(entry);
}

}  // namespace marrowby
