#include "app/WindowModule.h"

#include <dlfcn.h>
#include <unistd.h>

#include "platform/Process.h"

namespace marrowby {

std::vector<std::string> WindowModuleCandidates() {
  std::vector<std::string> candidates = {
      FolderOf(ExecutableFileName()) + kWindowModuleFileName,
      MARROWBY_INSTALLED_MODULE_FOLDER "/" + std::string(kWindowModuleFileName)};
#ifdef MARROWBY_BUILD_MODULE
  candidates.emplace_back(MARROWBY_BUILD_MODULE);
#endif
  return candidates;
}

MarrowbyWindowMain LoadWindowModule(const std::vector<std::string>& candidates) {
  // The first module found is the one used: a copy beside the executable is never passed over.
  for (const auto& path : candidates) {
    if (access(path.c_str(), F_OK) != 0) continue;
    void* module = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (module == nullptr) {
      throw EWindowModuleError(std::string("Cannot load the window module: ") + dlerror());
    }
    void* entry = dlsym(module, kWindowEntryName);
    if (entry == nullptr) {
      dlclose(module);
      throw EWindowModuleError("Cannot load the window module: " + path + " has no entry " +
                               kWindowEntryName);
    }
    return reinterpret_cast<MarrowbyWindowMain>(entry);
  }
  std::string looked;
  for (const auto& path : candidates) looked += (looked.empty() ? "" : ", ") + path;
  throw EWindowModuleError("Cannot find the window module (looked for " + looked + ")");
}

}  // namespace marrowby
