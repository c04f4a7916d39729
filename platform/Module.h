// Modules of the program that are loaded only when they are needed (the window, TLS), each found
// by the same search.
#pragma once

#include <string>
#include <vector>

namespace marrowby {

// Where the module file_name is looked for, in this order: beside the executable, in the installed
// library folder, and at build_tree_path when it is not empty (builds run from the build tree).
std::vector<std::string> ModuleCandidates(const std::string& file_name,
                                          const std::string& build_tree_path);

// Loads the first of candidates that exists and returns its symbol entry_name; the module then
// stays loaded for the life of the process. The first module found is the one used, so a copy
// beside the executable is never passed over. Returns nullptr with failure set to "Cannot find
// the <what> (looked for ...)" when none exists, or to "Cannot load the <what>: ..." when the
// first that exists cannot be loaded or lacks the entry (it is unloaded again then).
void* LoadModuleEntry(const std::vector<std::string>& candidates, const char* entry_name,
                      const std::string& what, std::string& failure);

}  // namespace marrowby
