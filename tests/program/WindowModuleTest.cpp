// Loading the window module from the places it is looked for.
#include "app/WindowModule.h"

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace marrowby {
namespace {

TEST(LoadWindowModule, ModuleWithoutEntryFailsAndIsUnloaded) {
  const std::string module = MODULE_WITHOUT_ENTRY;
  const struct {
    const char* name;
    std::vector<std::string> candidates;
  } cases[] = {
      {"the only candidate", {module}},
      {"after a missing one", {"/nonexistent/marrowby-window.so", module}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    try {
      LoadWindowModule(c.candidates);
      ADD_FAILURE() << "no failure";
    } catch (const EWindowModuleError& e) {
      EXPECT_EQ(e.Message(),
                "Cannot load the window module: " + module + " has no entry marrowby_window_main");
    }
    void* still_loaded = dlopen(module.c_str(), RTLD_LAZY | RTLD_NOLOAD);
    EXPECT_EQ(still_loaded, nullptr) << "the module's handle is kept";
    if (still_loaded != nullptr) {
      dlclose(still_loaded);  // the one taken by this check
      dlclose(still_loaded);  // the one the loader kept
    }
  }
}

}  // namespace
}  // namespace marrowby
