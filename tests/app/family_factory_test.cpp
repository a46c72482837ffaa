// The family factory's window rows and the family registry name the same
// families, one row each: a family the registry gains without a window row (or
// a row left over for a family it lost) fails here, not when a user picks it.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "app/family_factory.hpp"
#include "flows/families/registry.hpp"

namespace quillon::test {
namespace {

TEST(FamilyFactory, EveryRegisteredFamilyHasOneWindowRow) {
  std::vector<std::string> rows;
  for (const FamilyDialogEntry& e : RegisteredFamilyDialogs()) {
    rows.emplace_back(e.family);
    EXPECT_NE(e.create, nullptr) << e.family;
  }
  for (const flows::FamilyRecord& f : flows::Families())
    EXPECT_EQ(std::count(rows.begin(), rows.end(), std::string(f.name)), 1) << f.name;
  EXPECT_EQ(rows.size(), flows::Families().size());
}

}  // namespace
}  // namespace quillon::test
