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

// A password longer than an adapter image keeps refuses an offline Start into
// the adapter, before the selection checks; an image file, which carries no
// password, and a Start without offline mode are not refused for it.
TEST(OperationStart, RefusesAnOfflinePasswordTheImageCannotKeep) {
  struct Case {
    bool offline, toFile, tooLong, anyRegion;
    const char* refusal;
  };
  const Case cases[] = {
      {true, false, true, true, "The password for offline data can be at most 32 bytes long."},
      {true, false, true, false, "The password for offline data can be at most 32 bytes long."},
      {true, false, false, true, ""},
      {true, true, true, true, ""},
      {false, false, true, true, ""},
  };
  for (const Case& c : cases) {
    flows::StartSelection s;
    s.anyRegion = c.anyRegion;
    s.erase = s.program = true;
    s.offline = c.offline;
    s.offlineToFile = c.toFile;
    s.offlinePasswordTooLong = c.tooLong;
    s.imageFileRefusesSerialAndLimits = false;
    EXPECT_EQ(flows::StartRefusal(s), c.anyRegion || *c.refusal ? c.refusal : "You did not select any operation.")
        << c.offline << c.toFile << c.tooLong << c.anyRegion;
  }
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
