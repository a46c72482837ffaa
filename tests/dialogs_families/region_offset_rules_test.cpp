// Every window's rule for a region offset typed in hexadecimal, held on its
// edges: nothing typed, garbage, a "0x" prefix or a leading blank, unaligned
// values, the region's last byte, its size, beyond it and beyond 32 bits, a
// region of no size and one that is not a whole number of pages.
#include <array>
#include <cstdio>
#include <functional>
#include <string>

#include "catalogue/chip_flash_info.hpp"
#include "dialogs/families/common/bank_offsets.hpp"
#include "dialogs/families/novrix/dialog_novrix.hpp"
#include "dialogs/families/common/bank_window_offsets.hpp"
#include "flows/families/drazmir.hpp"
#include "flows/families/frazzik.hpp"
#include "flows/families/jozrek_krivax.hpp"
#include "flows/families/novrix.hpp"
#include "flows/families/tazren_azkelor.hpp"
#include "flows/families/uzvarn.hpp"
#include "flows/region_offset.hpp"
#include "tests/dialogs_families/sylvex_fixture.hpp"

namespace quillon::test {
namespace {

using Shown = std::function<std::string(const std::string& typed, uint32_t size)>;

std::string Hex(uint32_t v) {
  char text[16];
  std::snprintf(text, sizeof text, "%X", v);
  return text;
}

// The text a bank window shows for bank 0 of the given size.
std::string BankShown(const std::string& typed, uint32_t size, uint32_t page) {
  return families::BankOffsetTexts({typed, "0"}, {size, 0}, families::kBankOffsetRule.InPagesOf(page))[0];
}

std::string SylvexShown(const std::string& typed, uint32_t size, uint32_t page) {
  ChipFlashInfo record{};
  record.aprom = {0, size};
  record.apromBank1 = kNoRegion;
  return families::NormalizedBankOffsets({typed, "0"}, record, page)[0];
}

// The windows, each with the rule it applies, in the columns' order.
const Shown kWindows[] = {
    [](const std::string& t, uint32_t s) {
      return flows::RegionOffsetText(t, s, flows::TazrenFozrelGroup().apromOffset);
    },
    [](const std::string& t, uint32_t s) { return flows::RegionOffsetText(t, s, flows::AzkelorGroup().apromOffset); },
    [](const std::string& t, uint32_t s) { return flows::RegionOffsetText(t, s, flows::kJozrekRegionOffset); },
    [](const std::string& t, uint32_t s) { return flows::RegionOffsetText(t, s, flows::kFrazzikApromOffset); },
    [](const std::string& t, uint32_t s) { return flows::RegionOffsetText(t, s, flows::kDrazmirApromOffset); },
    [](const std::string& t, uint32_t s) { return Hex(flows::RegionOffset(t, s, flows::kUzvarnApromOffset)); },
    [](const std::string& t, uint32_t s) { return BankShown(t, s, 0x800); },
    [](const std::string& t, uint32_t s) { return BankShown(t, s, 0); },
    [](const std::string& t, uint32_t s) { return SylvexShown(t, s, 0x800); },
    [](const std::string& t, uint32_t s) { return SylvexShown(t, s, 0); },
};
constexpr const char* kWindowNames[] = {"Tazren",        "Azkelor",        "Jozrek",           "Frazzik",
                                        "Drazmir",       "Uzvarn",         "bank, 0x800 page", "bank, no page",
                                        "Sylvex, 0x800", "Sylvex, no page"};
constexpr size_t kColumns = std::size(kWindows);

struct Case {
  const char* typed;
  uint32_t size;
  std::array<const char*, kColumns> shown;
};

// Columns: Tazren (512, held at the size), Azkelor (2048, held), Jozrek and
// Frazzik (2048, 0 beyond), Drazmir (512, held), Uzvarn (4096, held), the bank
// windows with a 2048 page and with none given (512; 0 beyond), Sylvex with a
// 2048 page and with none (any byte; 0 beyond; blanks and "0x" read past).
const Case kCases[] = {
    // clang-format off
    {"0",            0x8000, {"0",    "0",    "0",    "0",    "0",    "0",    "0",    "0",    "0",    "0"}},
    {"",             0x8000, {"0",    "0",    "0",    "0",    "0",    "0",    "0",    "0",    "0",    "0"}},
    {"zz",           0x8000, {"0",    "0",    "0",    "0",    "0",    "0",    "0",    "0",    "0",    "0"}},
    {"12zz",         0x8000, {"0",    "0",    "0",    "0",    "0",    "0",    "0",    "0",    "0",    "12"}},
    {"1234",         0x8000, {"1200", "1000", "1000", "1000", "1200", "1000", "1000", "1200", "1000", "1234"}},
    {"abc",          0x8000, {"A00",  "800",  "800",  "800",  "A00",  "0",    "800",  "A00",  "800",  "ABC"}},
    {"7FFF",         0x8000, {"7E00", "7800", "7800", "7800", "7E00", "7000", "7800", "7E00", "7800", "7FFF"}},
    {"8000",         0x8000, {"8000", "8000", "0",    "0",    "8000", "8000", "0",    "0",    "0",    "0"}},
    {"8001",         0x8000, {"8000", "8000", "0",    "0",    "8000", "8000", "0",    "0",    "0",    "0"}},
    {"FFFFFFFF",     0x8000, {"8000", "8000", "0",    "0",    "8000", "8000", "0",    "0",    "0",    "0"}},
    {"123456789ABC", 0x8000, {"8000", "8000", "0",    "0",    "8000", "8000", "0",    "0",    "0",    "0"}},
    {"0x1000",       0x8000, {"0",    "0",    "0",    "0",    "0",    "0",    "0",    "0",    "1000", "1000"}},
    {" 1000",        0x8000, {"0",    "0",    "0",    "0",    "0",    "0",    "0",    "0",    "1000", "1000"}},
    {"1000",         0,      {"0",    "0",    "0",    "0",    "0",    "0",    "0",    "0",    "0",    "0"}},
    {"7EFF",         0x7F00, {"7E00", "7800", "7800", "7800", "7E00", "7000", "7800", "7E00", "7800", "7EFF"}},
    {"FFFF",         0x7F00, {"7E00", "7800", "0",    "0",    "7E00", "7000", "0",    "0",    "0",    "0"}},
    // clang-format on
};

TEST(RegionOffsetRules, EachWindowKeepsItsRuleOnTheEdges) {
  for (const Case& c : kCases)
    for (size_t w = 0; w < kColumns; ++w)
      EXPECT_EQ(kWindows[w](c.typed, c.size), c.shown[w])
          << kWindowNames[w] << ": \"" << c.typed << "\" in 0x" << Hex(c.size);
}

// The Novrix window rounds the offsets of all four APROM banks when an offset
// edit is left; before a chip is known each bank is as large as the largest
// image its row takes.
class NovrixOffsetRule : public SylvexDialogTest {
 protected:
  void SetUp() override {
    SylvexDialogTest::SetUp();
    UseChip("Novrix");
  }
};

struct NovrixProbe : CDialog_Novrix {
  using CDialog_Novrix::CDialog_Novrix;
  using CFlowFamilyDialog::m_rows;
};

TEST_F(NovrixOffsetRule, RoundsToWholePagesAndDropsWhatLiesBeyond) {
  NovrixProbe d(&config, nullptr, flows::kSeriesNovrix, flows::kSeriesNovrix);
  const uint32_t capacity = d.m_rows[families::kNvAprom].capacity;
  ASSERT_GT(capacity, 0x2400u);
  struct NovrixCase {
    std::string typed, shown;
  } const cases[] = {{"0", "0"},
                     {"", "0"},
                     {"zz", "0"},
                     {"0x1000", "0"},
                     {" 800", "0"},
                     {"7FF", "400"},
                     {"2345", "2000"},
                     {Hex(capacity - 1), Hex((capacity - 1) / 0x400 * 0x400)},
                     {Hex(capacity), "0"},
                     {"FFFFFFFF", "0"},
                     {"123456789ABC", "0"},
                     {"C00", "C00"}};
  std::vector<std::string> shown;
  uint32_t stored = 0;
  host.OnNextModal([&](CDialog&) {
    for (const NovrixCase& c : cases) {
      d.SetDlgItemText(families::IDC_NV_APROM_OFFSET, c.typed.c_str());
      d.OnOffsetEdited();
      shown.push_back(Text(d, families::IDC_NV_APROM_OFFSET));
    }
    stored = d.Offset(families::kNvAprom);
    d.EndDialog(IDOK);
  });
  EXPECT_EQ(d.DoModal(), IDOK);
  ASSERT_EQ(shown.size(), std::size(cases));
  for (size_t i = 0; i < shown.size(); ++i) EXPECT_EQ(shown[i], cases[i].shown) << cases[i].typed;
  EXPECT_EQ(stored, 0xC00u);
}

}  // namespace
}  // namespace quillon::test
