#include "app/WindowModule.h"

#include <dlfcn.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "platform/Process.h"

namespace marrowby {

MarrowbyWindowMain LoadWindowModule() {
  std::vector<std::string> candidates = {
      FolderOf(ExecutableFileName()) + kWindowModuleFileName,
      MARROWBY_INSTALLED_MODULE_FOLDER "/" + std::string(kWindowModuleFileName)};
#ifdef MARROWBY_BUILD_MODULE
  candidates.emplace_back(MARROWBY_BUILD_MODULE);
#endif
  std::string failures;
  for (const auto& path : candidates) {
    if (access(path.c_str(), F_OK) != 0) continue;
    void* module = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (module == nullptr) {
      failures += failures.empty() ? "" : "; ";
      failures += dlerror();
      continue;
    }
    if (void* entry = dlsym(module, kWindowEntryName); entry != nullptr) {
      return reinterpret_cast<MarrowbyWindowMain>(entry);
    }
    failures += failures.empty() ? "" : "; ";
    failures += path + ": no entry " + kWindowEntryName;
  }
  if (failures.empty()) {
    std::string looked;
    for (const auto& path : candidates) looked += (looked.empty() ? "" : ", ") + path;
    throw EWindowModuleError("Cannot find the window module (looked for " + looked + ")");
  }
  throw EWindowModuleError("Cannot load the window module: " + failures);
}

}  // namespace marrowby
