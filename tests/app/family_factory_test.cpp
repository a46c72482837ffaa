// Every family of the registry has one window: a window row of its own, or its
// record names a window group the factory has (and then no row of its own). A
// family the registry gains without a window (or a row left over for a family
// it lost) fails here, not when a user picks it.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "app/family_factory.hpp"
#include "flows/families/registry.hpp"

namespace quillon::test {
namespace {

TEST(FamilyFactory, EveryRegisteredFamilyHasOneWindow) {
  std::vector<std::string> rows, groups;
  for (const FamilyDialogEntry& e : RegisteredFamilyDialogs()) {
    rows.emplace_back(e.family);
    EXPECT_NE(e.create, nullptr) << e.family;
  }
  for (const FamilyDialogEntry& e : RegisteredGroupWindows()) {
    groups.emplace_back(e.family);
    EXPECT_NE(e.create, nullptr) << e.family;
  }
  // Families the command line programs already whose window is still to come:
  // the chooser lists their series without one. The day the window lands its
  // row is there and this list must lose the name.
  const std::vector<std::string> windowToCome = {};
  size_t ownWindows = 0;
  for (const flows::FamilyRecord& f : flows::Families()) {
    const auto own = std::count(rows.begin(), rows.end(), std::string(f.name));
    if (std::count(windowToCome.begin(), windowToCome.end(), std::string(f.name))) {
      EXPECT_EQ(own, 0) << f.name << " has its window: take it off the list";
      EXPECT_EQ(FamilyWindowCreator(f), nullptr) << f.name;
      continue;
    }
    if (f.window) {
      EXPECT_EQ(own, 0) << f.name;
      EXPECT_EQ(std::count(groups.begin(), groups.end(), std::string(f.window->group)), 1) << f.name;
    } else {
      EXPECT_EQ(own, 1) << f.name;
      ++ownWindows;
    }
    EXPECT_NE(FamilyWindowCreator(f), nullptr) << f.name;
  }
  EXPECT_EQ(rows.size(), ownWindows);
}

}  // namespace
}  // namespace quillon::test
