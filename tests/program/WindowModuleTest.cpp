// Loading the window module from the places it is looked for, in their order.
#include "app/WindowModule.h"

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/Process.h"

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

TEST(WindowModuleCandidates, BesideTheExecutableThenInstalledThenBuildTree) {
  const std::vector<std::string> candidates = WindowModuleCandidates();
  std::vector<std::string> expected = {
      FolderOf(ExecutableFileName()) + "marrowby-window.so",
      std::string(INSTALLED_MODULE_FOLDER) + "/marrowby-window.so"};
#ifdef BUILD_TREE_MODULE
  expected.emplace_back(BUILD_TREE_MODULE);
#endif
  EXPECT_EQ(candidates, expected);
}

TEST(LoadWindowModule, TheFirstModuleFoundIsTheOneUsed) {
  const std::string with_entry = MODULE_WITH_ENTRY;
  const std::string without_entry = MODULE_WITHOUT_ENTRY;
  const std::string missing = "/nonexistent/marrowby-window.so";

  // Missing candidates are passed over; the first one found wins over later ones.
  const MarrowbyWindowMain entry = LoadWindowModule({missing, with_entry, without_entry});
  ASSERT_NE(entry, nullptr);
  EXPECT_EQ(entry(nullptr), 42);

  // A module found first that cannot serve is never passed over for a later one.
  try {
    LoadWindowModule({without_entry, with_entry});
    ADD_FAILURE() << "no failure";
  } catch (const EWindowModuleError& e) {
    EXPECT_EQ(e.Message(), "Cannot load the window module: " + without_entry +
                               " has no entry marrowby_window_main");
  }

  // None found: every place looked at is named, in the order of the search.
  try {
    LoadWindowModule({missing, "/nonexistent/other.so"});
    ADD_FAILURE() << "no failure";
  } catch (const EWindowModuleError& e) {
    EXPECT_EQ(e.Message(),
              "Cannot find the window module (looked for /nonexistent/marrowby-window.so, "
              "/nonexistent/other.so)");
  }
}

}  // namespace
}  // namespace marrowby
