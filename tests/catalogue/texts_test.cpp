#include <gtest/gtest.h>

#include "catalogue/chip_texts.hpp"
#include "catalogue/decoders.hpp"
#include "catalogue/lookup.hpp"

namespace {

constexpr uint32_t kEveryBit = 0xFFFFFFFFu;
const uint32_t kUid[3] = {0x11111111, 0x22222222, 0x33333333};
const uint32_t kUcid[4] = {0xAAAAAAAA, 0xBBBBBBBB, 0xCCCCCCCC, 0xDDDDDDDD};

bool Contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

TEST(FormatMemoryMapText, SylvexLine) {
  ChipFlashInfo info{};
  ASSERT_EQ(LookupPartInfo(0x01130000, 0x4F93, 0xFE, 0x70000, 0, &info, 0), 0);
  MemoryMapTextOptions o;
  const std::string line = FormatMemoryMapText(info, o);
  EXPECT_EQ(line.rfind("APROM:448K", 0), 0u) << line;
  EXPECT_TRUE(Contains(line, " Data:64K"));
  EXPECT_TRUE(Contains(line, " LDROM:8K"));
  EXPECT_TRUE(Contains(line, " SPROM:2K(Inactive)"));
  EXPECT_TRUE(Contains(line, " RAM:96K"));
  EXPECT_FALSE(Contains(line, "DATAROM"));
  EXPECT_FALSE(Contains(line, "UID"));
  EXPECT_FALSE(Contains(line, "SPI"));

  o.fmcStatus = 0x80000000u;
  o.spiId = 0x00EF0017;  // 2^23 bytes, manufacturer 0xEF
  o.withIds = true;
  o.uid = kUid;
  o.ucid = kUcid;
  const std::string tip = FormatMemoryMapText(info, o);
  EXPECT_TRUE(Contains(tip, " SPROM:2K(Active)"));
  EXPECT_TRUE(Contains(tip, ", SPI Flash:8M (MFR ID:0xEF)"));
  EXPECT_TRUE(Contains(tip, "\nUID:11111111-22222222-33333333"));
  EXPECT_TRUE(Contains(tip, "\nUCID:AAAAAAAA-BBBBBBBB-CCCCCCCC-DDDDDDDD"));

  CString out;
  FormatMemoryMapText(out, info, kUid, kUcid, nullptr, 0, 0, 0, false, 1);
  EXPECT_TRUE(Contains(out.str(), "UID:"));
}

TEST(FormatMemoryMapText, DataRomOnlyWhenPresent) {
  ChipFlashInfo info{};
  ASSERT_EQ(LookupPartInfo(0x01680000, 0x5C40, 0xFF, kEveryBit, 0, &info, 0), 0);
  EXPECT_TRUE(Contains(FormatMemoryMapText(info, {}), " DATAROM:32K"));
}

TEST(FormatMemoryMapTextTZ, Labels) {
  ChipFlashInfo info{};
  ASSERT_EQ(LookupPartInfoTZ(0, 0xE420, 0x180000, kEveryBit, true, false, false, false, &info), 0);
  MemoryMapTextTZOptions o;
  o.secure = true;
  o.dpmSecure = 0x20000;
  o.dpmNonSecure = 0x00003;
  o.plmStage = 3;
  const std::string s = FormatMemoryMapTextTZ(info, o);
  EXPECT_EQ(s.rfind("APROM:512K APROM_NS:1536K", 0), 0u) << s;
  EXPECT_TRUE(Contains(s, " LDROM:8K"));
  EXPECT_TRUE(Contains(s, " DATA:16K"));
  EXPECT_TRUE(Contains(s, " RAM:1M"));
  EXPECT_TRUE(Contains(s, "DPM_S:DEFAULT state, Updated Times:0/7"));
  EXPECT_TRUE(Contains(s, "DPM_NS:OPEN state, Updated Times:3/7"));
  EXPECT_TRUE(Contains(s, "PLM:Deployed Stage"));
  EXPECT_FALSE(Contains(s, "UID"));
  o.detailed = true;
  o.uid = kUid;
  o.ucid = kUcid;
  EXPECT_TRUE(Contains(FormatMemoryMapTextTZ(info, o), "\nUCID:AAAAAAAA-"));

  ChipFlashInfo novrix{};
  ASSERT_EQ(LookupPartInfoTZ(0, 0x7640, kEveryBit, kEveryBit, true, false, false, false, &novrix), 0);
  MemoryMapTextTZOptions none;
  none.sotpWord = 0x3;
  const std::string n = FormatMemoryMapTextTZ(novrix, none);
  EXPECT_FALSE(Contains(n, "DPM"));
  EXPECT_FALSE(Contains(n, "PLM"));
  EXPECT_TRUE(Contains(n, "SOTP:"));

  const struct {
    uint32_t stage;
    const char* name;
  } stages[] = {{0, "Vendor"}, {1, "OEM"}, {3, "Deployed"}, {7, "RMA"}, {2, "ERROR"}, {4, "ERROR"}};
  for (const auto& st : stages) EXPECT_STREQ(PlmStageName(st.stage), st.name);
}

TEST(FormatChipInfoText_Fyndor, SizesAndIds) {
  const std::string s = FormatChipInfoText_Fyndor(0x1D100001, 0, kUid, kUcid, kEveryBit, kEveryBit, false);
  EXPECT_EQ(s, "LDROM:4K, APROM:256K, Data:16K, RAM:64K\nUID/UCID: ...");
  const std::string t = FormatChipInfoText_Fyndor(0x1D100001, 0, kUid, kUcid, kEveryBit, kEveryBit, true);
  EXPECT_TRUE(Contains(t, "UID:11111111-22222222-33333333\nUCID:AAAAAAAA"));
  EXPECT_EQ(FormatChipInfoText_Fyndor(0x1D000000, 0, kUid, kUcid, kEveryBit, kEveryBit, true), "Invalid device ID");
}

TEST(FormatChipInfoText_Cazmir, IdLineByDeviceClass) {
  CString out;
  FormatChipInfoText_Cazmir(out, 0x00700002, 0x0B000700, kUid, kUcid, kEveryBit, kEveryBit, 0, 0);
  EXPECT_EQ(out.str(), "LDROM:4K, APROM:128K, Data:0K, RAM:16K\nUID/UCID: ...");
  FormatChipInfoText_Cazmir(out, 0x00700002, 0x0B000700, kUid, kUcid, kEveryBit, kEveryBit, 0x200000, 1);
  EXPECT_TRUE(Contains(out.str(), ", SPI:2M\nUID:11111111"));
  FormatChipInfoText_Cazmir(out, 0x00100002, 0x0B000E00, kUid, kUcid, kEveryBit, kEveryBit, 0, 1);
  EXPECT_TRUE(Contains(out.str(), "UID/UCID:N/A"));
  FormatChipInfoText_Cazmir(out, 0x00A00001, 0x0B001500, kUid, kUcid, kEveryBit, kEveryBit, 0x400000, 0);
  EXPECT_EQ(out.str().rfind("SPI Flash:4M, RAM:64K", 0), 0u) << out.str();
  FormatChipInfoText_Cazmir(out, 0x12345678, 0x0B00FF00, kUid, kUcid, kEveryBit, kEveryBit, 0, 0);
  EXPECT_EQ(out.str(), "Invalid device ID");
}

TEST(FormatChipInfoText_Jaxtor, Forms) {
  ChipFlashInfo info{};
  ASSERT_EQ(DecodeChipInfo_Izmora(0, 0x08000000, &info), 0);
  const uint32_t uid[4] = {1, 2, 3, 4};
  const uint32_t low[6] = {0, 0, 0, 0, 0, 0};
  ChipInfoTextJaxtorOptions o;
  o.uid = uid;
  o.protLow = low;
  const std::string shortText = FormatChipInfoText_Jaxtor(info, o);
  EXPECT_TRUE(Contains(shortText, "APROM:512K D-Flash:48K"));
  EXPECT_FALSE(Contains(shortText, "UID"));
  o.form = 1;
  const std::string tip = FormatChipInfoText_Jaxtor(info, o);
  EXPECT_TRUE(Contains(tip, "\nUID:00000001-00000002-00000003-00000004"));
  EXPECT_TRUE(Contains(tip, "\nProtect L:"));
  EXPECT_FALSE(Contains(tip, "Protect H"));
}

}  // namespace
