// The chip-information text of the Jozrek group's windows: the size line by
// debug access, the short list, and the identity and security lines.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "catalogue/chip_info_text.hpp"

namespace {

const uint32_t kUid[4] = {0x11111111u, 0x22222222u, 0x33333333u, 0x44444444u};
const uint32_t kUcid[4] = {0xAAAAAAAAu, 0xBBBBBBBBu, 0xCCCCCCCCu, 0xDDDDDDDDu};

ChipFlashInfo JozrekLike() {
  ChipFlashInfo r{};
  r.aprom = {0, 0x40000};
  r.apromNs = {0x40000, 0x40000};
  r.hasNsAprom = true;
  r.ramSize = 0x18000;
  r.pageSize = 2048;
  r.xomCount = 4;
  r.uidWordCount = 3;
  return r;
}

TEST(JozrekChipInfoText, SecureSizesCommaSeparatedAndTheShortList) {
  ChipFlashInfo r = JozrekLike();
  EXPECT_EQ(FormatChipInfoText(r, kUid, kUcid, nullptr, true, 0, 0, 0, 0, 0, false),
            "APROM:256K, APROM_NS:256K, RAM:96K\nUID/UCID/XOM: ...");
  // Without secure access: only the non-secure side, the RAM given, no XOM.
  EXPECT_EQ(FormatChipInfoText(r, kUid, kUcid, nullptr, false, 0x8000, 0, 0, 0, 0, false),
            "APROM_NS:256K, RAM:32K\nUID/UCID: ...");
}

TEST(JozrekChipInfoText, IdentityAndExecuteOnlyLines) {
  ChipFlashInfo r = JozrekLike();
  const uint32_t xom[4] = {0x00100001u, 0, 0, 0x03000002u};
  const std::string text = FormatChipInfoText(r, kUid, kUcid, xom, true, 0, 0, 0, 0, 0, true);
  EXPECT_NE(text.find("\nUID:11111111-22222222-33333333\n"), std::string::npos) << text;
  EXPECT_NE(text.find("\nUCID:AAAAAAAA-BBBBBBBB-CCCCCCCC-DDDDDDDD"), std::string::npos) << text;
  EXPECT_NE(text.find("\nXOM0:0x00001000-0x000017FF\nXOM1:Inactive\nXOM2:Inactive\nXOM3:0x00030000-0x00030FFF"),
            std::string::npos)
      << text;
  // Without secure access no XOM line.
  EXPECT_EQ(FormatChipInfoText(r, kUid, kUcid, xom, false, 0x8000, 0, 0, 0, 0, true).find("XOM"), std::string::npos);
}

TEST(JozrekChipInfoText, DebugProtectionLifeCycleAndOtpKeys) {
  ChipFlashInfo r = JozrekLike();
  r.hasDpm = r.hasPlm = true;
  r.otpKeySlots = 4;
  r.xomCount = 0;
  struct Case {
    uint32_t stage;
    const char* name;
  };
  for (const Case c : {Case{0, "Vendor"}, Case{1, "OEM"}, Case{2, "ERROR"}, Case{3, "Deployed"}, Case{4, "ERROR"},
                       Case{5, "ERROR"}, Case{6, "ERROR"}, Case{7, "RMA"}}) {
    const std::string text = FormatChipInfoText(r, kUid, kUcid, nullptr, true, 0, 0x5, 0x10300, 0x200, c.stage, true);
    EXPECT_NE(text.find(std::string("\nPLM:") + c.name + " Stage"), std::string::npos) << text;
    EXPECT_NE(text.find("\nDPM_S:OPEN state, Updated Times:3/7\nDPM_NS:DEFAULT state, Updated Times:2/7"),
              std::string::npos)
        << text;
    EXPECT_NE(text.find("\nOTP Key0/1:Used/Unused\nOTP Key2/3:Used/Unused"), std::string::npos) << text;
  }
  const std::string shortText = FormatChipInfoText(r, kUid, kUcid, nullptr, true, 0, 0, 0, 0, 0, false);
  EXPECT_EQ(shortText.substr(shortText.find('\n') + 1), "UID/UCID/DPM/PLM/OTP Key: ...");
}

TEST(JozrekChipInfoText, FourUidWordsWhenThePartHasThem) {
  ChipFlashInfo r = JozrekLike();
  auto dashes = [](const std::string& line) { return std::count(line.begin(), line.end(), '-'); };
  std::string text = FormatChipInfoText(r, kUid, kUcid, nullptr, true, 0, 0, 0, 0, 0, true);
  const size_t uidAt = text.find("UID:"), ucidAt = text.find("UCID:");
  EXPECT_EQ(dashes(text.substr(uidAt, ucidAt - uidAt)), 2);
  EXPECT_EQ(dashes(text.substr(ucidAt)), 3);
  r.uidWordCount = 4;
  text = FormatChipInfoText(r, kUid, kUcid, nullptr, true, 0, 0, 0, 0, 0, true);
  EXPECT_NE(text.find("UID:11111111-22222222-33333333-44444444\n"), std::string::npos) << text;
}

}  // namespace
