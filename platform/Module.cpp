/*
 * Builds the ordered search list for a loadable module, then opens the first file that exists with
 * dlopen and returns one named symbol or a failure text.
 */
#include "platform/Module.h"

#include <dlfcn.h>
#include <unistd.h>

#include "platform/Process.h"

namespace marrowby {

std::vector<std::string> ModuleCandidates(const std::string& file_name,
                                          const std::string& build_tree_path) {
  // FolderOf keeps its trailing "/", so plain appending forms a path; it yields the bare file_name
  // when the executable name is empty.
  std::vector<std::string> candidates = {FolderOf(ExecutableFileName()) + file_name,
                                         MARROWBY_INSTALLED_MODULE_FOLDER "/" + file_name};
  if (!build_tree_path.empty()) candidates.push_back(build_tree_path);
  return candidates;
}

void* LoadModuleEntry(const std::vector<std::string>& candidates, const char* entry_name,
                      const std::string& what, std::string& failure) {
  for (const auto& path : candidates) {
    // A missing file is skipped, but the first existing one ends the search whether or not it
    // loads.
    if (access(path.c_str(), F_OK) != 0) continue;
    // RTLD_NOW resolves every symbol at load time, so unresolved ones fail here rather than at a
    // later call.
    void* module = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (module == nullptr) {
      failure = "Cannot load the " + what + ": " + dlerror();
      return nullptr;
    }
    void* entry = dlsym(module, entry_name);
    if (entry == nullptr) {
      dlclose(module);
      failure = "Cannot load the " + what + ": " + path + " has no entry " + entry_name;
      return nullptr;
    }
    return entry;
  }
  std::string looked;
  // Joins the candidates with ", " for the not-found message.
  for (const auto& path : candidates) looked += (looked.empty() ? "" : ", ") + path;
  failure = "Cannot find the " + what + " (looked for " + looked + ")";
  return nullptr;
}

}  // namespace marrowby
