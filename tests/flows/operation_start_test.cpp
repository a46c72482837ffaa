#include <gtest/gtest.h>

#include "flows/operation_start.hpp"

namespace quillon::test {
namespace {

TEST(OperationStart, RefusesWithoutRegionOrOperation) {
  flows::StartSelection s;
  EXPECT_EQ(flows::StartRefusal(s), "You did not select any operation.");
  s.anyRegion = true;
  EXPECT_EQ(flows::StartRefusal(s).rfind("Please click \"Options\"", 0), 0u);
  s.erase = true;
  EXPECT_EQ(flows::StartRefusal(s), "");
}

TEST(OperationStart, ConfirmationListsWhatLooksUnusualLettered) {
  flows::StartSelection s;
  s.anyRegion = s.program = s.offline = true;
  auto text = flows::ConfirmationText(flows::ConfirmationItems(s));
  EXPECT_EQ(text.rfind("a) You did not select option \"Erase\" before \"Program\".\n\nb) You did not select option "
                       "\"Verify\"",
                       0),
            0u)
      << text;
  EXPECT_NE(text.find("\n\nc) You select option \"Offline Mode\""), std::string::npos);
  EXPECT_EQ(text.substr(text.size() - 16), "Continue anyway?");
  // Erase only with verify: nothing to confirm.
  flows::StartSelection quiet;
  quiet.anyRegion = quiet.erase = quiet.verify = true;
  EXPECT_EQ(flows::ConfirmationText(flows::ConfirmationItems(quiet)), "");
}

}  // namespace
}  // namespace quillon::test
