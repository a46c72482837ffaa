// The Jozrek and Krivax windows' Start checks: the information block, the
// KaBL2 record, the execute-only regions, the non-secure boundary, the serial
// number and (Krivax) the lists of KaBL information files and the key store,
// each refused with its own text before anything is touched.
#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "flows/families/jozrek_krivax.hpp"
#include "flows/families/jozrek_pages.hpp"
#include "flows/families/jozrek_start.hpp"
#include "flows/families/registry.hpp"

namespace quillon::test {
namespace {

constexpr const char* kUnknown = "Target flash is unknown.";
constexpr const char* kNoApromIb =
    "Cannot create Information Block.\n\nPlease load APROM file and select \"APROM\" programming.";
constexpr const char* kNoLdromIb =
    "Cannot create Information Block.\n\nPlease load LDROM file and select \"LDROM\" programming.";
constexpr const char* kIbExceeds = "The Information Block exceeds the limitation of APROM size.";
constexpr const char* kMismatch = "The ICP project cannot apply to this target chip!";
constexpr const char* kKabl2Exceeds = "The Trusted Boot Code Info exceeds the limitation of APROM size.";
constexpr const char* kXomOverIb = "The XOM region overlaps the Information Block.";
constexpr const char* kXomOverInfo = "The XOM region overlaps the Trusted Boot Code Info.";
constexpr const char* kXomOverNs = "The XOM region overlaps the start address of Non-Secure Region.";
constexpr const char* kSnOverIb = "The SN address overlaps the Information Block.";
constexpr const char* kSnOverInfo = "The SN address overlaps the Trusted Boot Code Info.";
constexpr const char* kSnOverXom = "The SN address overlaps XOM region.";
constexpr const char* kSnExceeds = "The SN address exceeds the limitation of APROM or LDROM size.";

// A Jozrek part of 256 KB with its boundary at 128 KB (secure APROM [0,
// 0x20000), non-secure APROM above it, 8 KB of LDROM at 1 MB), seen with
// secure access, and one execute-only region the chip keeps at [0x8000, 0x9000).
flows::ChipLayout JozrekChip() {
  flows::ChipLayout c;
  c.productId = 0x00235000u;
  c.partCode = 0x3940u;
  c = flows::JozrekLayoutAtBoundary(c, 0x20000, true);
  c.xom = {{1, 0x8000, 0x1000}};
  return c;
}

flows::RegionImage ApromFile(size_t n) {
  flows::RegionImage i;
  i.kind = flows::kRegionAprom;
  i.segments = {{0, std::vector<uint8_t>(n, 0x42)}};
  return i;
}

// A 200-byte KaBL2 record.
std::vector<uint8_t> Kabl2Record() { return std::vector<uint8_t>(200, 0x5C); }

struct JozrekCase {
  const char* what;
  std::function<void(flows::JozrekStartInput&)> change;
  const char* refusal;  // "" for none
};
void PrintTo(const JozrekCase& c, std::ostream* out) { *out << c.what; }

class JozrekStartChecks : public ::testing::TestWithParam<JozrekCase> {};

TEST_P(JozrekStartChecks, RefuseWhatCannotBeWritten) {
  flows::JozrekStartInput in;
  in.chip = JozrekChip();
  GetParam().change(in);
  EXPECT_EQ(flows::JozrekStartRefusal(in), GetParam().refusal);
}

void Sn(flows::JozrekStartInput& in, uint32_t address) {
  in.serialNumber = true;
  in.snAddress = address;
}
void Xom(flows::JozrekStartInput& in, uint32_t index, uint32_t word) {
  in.chipSetting = true;
  in.xomWriteFlag |= 1u << index;
  in.xomSettings[index] = word;
}
// The secure key with the older boot ROM's information block over the APROM.
void SecureKey(flows::JozrekStartInput& in, uint32_t flag = 0) {
  in.programSecureKey = true;
  in.programAprom = true;
  in.ibWriteFlag = flag;
}
void Kabl2(flows::JozrekStartInput& in, uint32_t at) {
  in.kabl2.program = true;
  in.kabl2.offset = at;
  in.kabl2.info = Kabl2Record();
}

// The chip forgotten as the window forgets a chip that has gone: its ids go,
// its last regions stay.
void Forget(flows::JozrekStartInput& in) {
  in.chip.productId = 0;
  in.chip.partCode = 0;
}

// No chip read yet: no ids, no windows.
void NoChip(flows::JozrekStartInput& in) { in.chip = flows::ChipLayout{}; }

// The information-block region word of [start, start + length).
constexpr uint32_t InfoWord(uint32_t start, uint32_t length) { return (start / 2048) << 20 | length; }

// clang-format off
const JozrekCase kJozrekCases[] = {
    {"nothing in the way", [](auto&) {}, ""},
    // The secure key's block, laid out against the whole flash as secure.
    {"block without the APROM", [](auto& in) { SecureKey(in); in.programAprom = false; }, kNoApromIb},
    {"block region in LDROM without it", [](auto& in) { SecureKey(in, 0x00010001u); }, kNoLdromIb},
    {"block region in LDROM with it",
     [](auto& in) { SecureKey(in, 0x00010001u); in.programLdrom = true; }, ""},
    {"block region up to the block", [](auto& in) { SecureKey(in, 1); in.ibSettings[0] = InfoWord(0x3F000, 0xF00); },
     ""},
    {"block region into the block", [](auto& in) { SecureKey(in, 1); in.ibSettings[0] = InfoWord(0x3F000, 0xF74); },
     kIbExceeds},
    {"an unknown part with a boundary to write",
     [](auto& in) { in.chip.partCode = 0x3999u; in.chipSetting = in.nsBaseWrite = true; in.nsBaseAddress = 0x10000; },
     kUnknown},
    // The KaBL2 record.
    {"record of a project for the older boot ROM",
     [](auto& in) { in.newBootRom = false; in.projectContainer = true; in.kabl2.info = Kabl2Record(); }, kMismatch},
    {"the same outside a project", [](auto& in) { in.newBootRom = false; in.kabl2.info = Kabl2Record(); }, ""},
    {"record ends at the secure APROM's end", [](auto& in) { Kabl2(in, 0x20000 - 200); }, ""},
    {"record past the secure APROM", [](auto& in) { Kabl2(in, 0x20000 - 199); }, kKabl2Exceeds},
    // The execute-only regions the settings write.
    {"new region over the block", [](auto& in) { SecureKey(in); Xom(in, 0, 0x03F80001u); }, kXomOverIb},
    {"new region over the record", [](auto& in) { Kabl2(in, 0x1000); Xom(in, 2, 0x00100001u); }, kXomOverInfo},
    {"new region over the boundary", [](auto& in) { Xom(in, 0, 0x01FF8001u); }, kXomOverNs},
    {"new region below the boundary", [](auto& in) { Xom(in, 0, 0x01F80001u); }, ""},
    {"boundary written elsewhere", [](auto& in) {
       Xom(in, 0, 0x01FF8001u); in.nsBaseWrite = true; in.nsBaseAddress = 0x30000; }, ""},
    {"no region checks without secure access",
     [](auto& in) { Xom(in, 0, 0x01FF8001u); in.secureAccess = false; }, ""},
    // The serial number.
    {"serial number into the block", [](auto& in) { SecureKey(in); Sn(in, 0x40000 - 147); }, kSnOverIb},
    {"serial number below the block", [](auto& in) { SecureKey(in); Sn(in, 0x40000 - 148); }, ""},
    {"serial number in a block region",
     [](auto& in) { SecureKey(in, 1); in.ibSettings[0] = InfoWord(0x1000, 0x800); Sn(in, 0x17FC); }, kSnOverIb},
    {"serial number over the APROM file the block follows",
     [](auto& in) { SecureKey(in); in.aprom = ApromFile(0xFFD); Sn(in, 0xFFC); }, kSnOverIb},
    {"serial number after that file", [](auto& in) { SecureKey(in); in.aprom = ApromFile(0xFFD); Sn(in, 0x1000); },
     ""},
    {"serial number in the record", [](auto& in) { Kabl2(in, 0x1000); Sn(in, 0x1000 + 196); }, kSnOverInfo},
    {"serial number in a record of any length",
     [](auto& in) { Kabl2(in, 0x1000); in.kabl2.info.resize(8); Sn(in, 0x1004); }, kSnOverInfo},
    {"serial number in the last flash word", [](auto& in) { Sn(in, 0x40000 - 4); }, ""},
    {"serial number past the flash", [](auto& in) { Sn(in, 0x40000 - 3); }, kSnExceeds},
    {"serial number in a region the chip keeps", [](auto& in) { Sn(in, 0x8800); }, kSnOverXom},
    {"serial number in a region the APROM erase takes",
     [](auto& in) { Sn(in, 0x8800); in.programAprom = true; in.apromOffset = 0x8000; }, ""},
    {"serial number in a region the non-secure erase takes",
     [](auto& in) { in.chip.xom = {{2, 0x30000, 0x800}}; Sn(in, 0x30000); in.programApromNs = true; }, ""},
    {"serial number in a region the secure key's erase takes", [](auto& in) { SecureKey(in); Sn(in, 0x8800); }, ""},
    {"serial number in a region the settings name without Chip Setting",
     [](auto& in) { in.xomWriteFlag = 1; in.xomSettings[0] = 0x00300002u; Sn(in, 0x3000); }, kSnOverXom},
    // With no part identified the checks take the windows the window holds:
    // the last chip's once it has gone, none before any chip (all at 0), so
    // what would be placed there is refused by its own check.
    {"chip gone: the secure key", [](auto& in) { Forget(in); SecureKey(in); }, kUnknown},
    {"chip gone: a record in its secure APROM", [](auto& in) { Forget(in); Kabl2(in, 0x1000); }, ""},
    {"chip gone: a serial number in its flash", [](auto& in) { Forget(in); Sn(in, 0x1000); }, ""},
    {"chip gone: a serial number past its flash", [](auto& in) { Forget(in); Sn(in, 0x40000 - 3); }, kSnExceeds},
    {"no chip yet: a record", [](auto& in) { NoChip(in); Kabl2(in, 0x1000); }, kKabl2Exceeds},
    {"no chip yet: a new region over the start of the flash", [](auto& in) { NoChip(in); Xom(in, 0, 0x00000001u); },
     kXomOverNs},
    {"no chip yet: a new region higher up", [](auto& in) { NoChip(in); Xom(in, 0, 0x01000001u); }, ""},
    {"no chip yet: a serial number", [](auto& in) { NoChip(in); Sn(in, 0x1000); }, kSnExceeds},
    // A part with no non-secure side has its boundary at the flash's end.
    {"no non-secure side: a new region over the flash's end",
     [](auto& in) {
       std::erase_if(in.chip.regions, [](const auto& r) { return r.kind == flows::kRegionApromNs; });
       Xom(in, 0, 0x03F80002u);
     },
     kXomOverNs},
};
// clang-format on
INSTANTIATE_TEST_SUITE_P(Jozrek, JozrekStartChecks, ::testing::ValuesIn(kJozrekCases));

// A Krivax part of 256 KB seen with secure access: APROM bank 0 at 0, bank 1
// at 128 KB, 8 KB of LDROM at 1 MB, 4 KB of Data Flash at 0x110000.
flows::ChipLayout KrivaxChip() {
  flows::ChipLayout c;
  c.productId = 0xA0514000u;
  c.partCode = 0x5140u;
  c.record.flashSize = 0x40000;
  c.regions = {{flows::kRegionAprom, 0, 0x20000, 2048},
               {flows::kRegionAprom1, 0x20000, 0x20000, 2048},
               {flows::kRegionLdrom, 0x100000, 0x2000, 2048},
               {flows::kRegionDataFlash, 0x110000, 0x1000, 2048}};
  return c;
}
// The same part seen without secure access: its non-secure APROM from 192 KB,
// mirrored into bank 1 at 64 KB above the bank's half, by their non-secure addresses.
flows::ChipLayout KrivaxNonSecureChip() {
  flows::ChipLayout c = KrivaxChip();
  c.regions = {{flows::kRegionApromNs, 0x10030000u, 0x8000, 2048}, {flows::kRegionApromNs1, 0x10038000u, 0x8000, 2048}};
  return c;
}

struct KrivaxCase {
  const char* what;
  std::function<void(flows::KrivaxStartInput&)> change;
  const char* refusal;
};
void PrintTo(const KrivaxCase& c, std::ostream* out) { *out << c.what; }

class KrivaxStartChecks : public ::testing::TestWithParam<KrivaxCase> {};

TEST_P(KrivaxStartChecks, RefuseWhatCannotBeWritten) {
  flows::KrivaxStartInput in;
  in.chip = KrivaxChip();
  GetParam().change(in);
  EXPECT_EQ(flows::KrivaxStartRefusal(in), GetParam().refusal);
}

void KXom(flows::KrivaxStartInput& in, uint32_t index, uint32_t word) {
  in.chipSetting = true;
  in.xomWriteFlag |= 1u << index;
  in.xomSettings[index] = word;
}
void KSn(flows::KrivaxStartInput& in, uint32_t address) {
  in.serialNumber = true;
  in.snAddress = address;
}
void NsBase(flows::KrivaxStartInput& in, uint32_t n, bool mirror) {
  in.nsBaseWrite = true;
  in.nsBaseAddress = n;
  in.mirrorBoundary = mirror;
}

// clang-format off
const KrivaxCase kKrivaxCases[] = {
    {"nothing in the way", [](auto&) {}, ""},
    {"new region over a bank-0 file", [](auto& in) { KXom(in, 0, 0x00100001u); in.lists[0] = {{0x1000, 0x100}}; },
     kXomOverInfo},
    {"new region over a bank-1 file", [](auto& in) { KXom(in, 0, 0x02100001u); in.lists[1] = {{0x1000, 0x100}}; },
     kXomOverInfo},
    {"new region beside the files", [](auto& in) { KXom(in, 0, 0x00180001u); in.lists[0] = {{0x1000, 0x100}}; }, ""},
    {"new region over the boundary written", [](auto& in) { KXom(in, 0, 0x01000001u); NsBase(in, 0x10000, false); },
     kXomOverNs},
    {"new region over a non-secure file at the boundary written",
     [](auto& in) { KXom(in, 0, 0x01100001u); NsBase(in, 0x10000, false); in.lists[2] = {{0x1000, 0x10}}; },
     kXomOverInfo},
    {"new region over the boundary's mirror", [](auto& in) { KXom(in, 0, 0x03000001u); NsBase(in, 0x10000, true); },
     kXomOverNs},
    {"the mirror not written", [](auto& in) { KXom(in, 0, 0x03000001u); NsBase(in, 0x10000, false); }, ""},
    {"new region over a non-secure file, no secure access",
     [](auto& in) {
       in.chip = KrivaxNonSecureChip(); in.secureAccess = false;
       KXom(in, 0, 0x03000001u); in.lists[2] = {{0, 0x10}};
     },
     kXomOverInfo},
    {"serial number in a new region", [](auto& in) { KXom(in, 0, 0x00100001u); KSn(in, 0x17FC); }, kSnOverXom},
    {"serial number in the last APROM word", [](auto& in) { KSn(in, 0x3FFFC); }, ""},
    {"serial number past the APROM", [](auto& in) { KSn(in, 0x3FFFD); }, kSnExceeds},
    {"serial number in the last Data Flash word", [](auto& in) { KSn(in, 0x110FFC); }, ""},
    {"serial number by its non-secure address", [](auto& in) { KSn(in, 0x10001000u); }, ""},
    {"serial number in the secure APROM, no secure access",
     [](auto& in) { in.chip = KrivaxNonSecureChip(); in.secureAccess = false; KSn(in, 0x1000); }, kSnExceeds},
    {"serial number in the non-secure APROM, no secure access",
     [](auto& in) { in.chip = KrivaxNonSecureChip(); in.secureAccess = false; KSn(in, 0x1003FFFCu); }, ""},
    {"serial number over a bank-0 file", [](auto& in) { KSn(in, 0x10FD); in.lists[0] = {{0x1000, 0x100}}; },
     kSnOverInfo},
    {"serial number after it", [](auto& in) { KSn(in, 0x1100); in.lists[0] = {{0x1000, 0x100}}; }, ""},
    // Once the chip has gone its windows stay; before any chip every window
    // is 1 MB from 0, seen with secure access.
    {"chip gone: serial number in its APROM", [](auto& in) { in.chip.productId = 0; KSn(in, 0x1000); }, ""},
    {"chip gone: serial number past its APROM", [](auto& in) { in.chip.productId = 0; KSn(in, 0x3FFFD); }, kSnExceeds},
    {"no chip yet: serial number in the first 1 MB",
     [](auto& in) { in.chip = {}; in.secureAccess = false; KSn(in, 0xFFFFC); }, ""},
    {"no chip yet: serial number past it", [](auto& in) { in.chip = {}; KSn(in, 0xFFFFD); }, kSnExceeds},
    {"no chip yet: new region over the boundary's mirror at half the 1 MB",
     [](auto& in) { in.chip = {}; KXom(in, 0, 0x09000001u); NsBase(in, 0x10000, true); }, kXomOverNs},
    {"root key alone in its two slots",
     [](auto& in) { in.keyStore = true; in.keyStoreWord = 0x00010003u; }, ""},
    {"root key alone in one slot",
     [](auto& in) { in.keyStore = true; in.keyStoreWord = 0x00010001u; }, "Incorrect Operation for ROTPK!"},
};
// clang-format on
INSTANTIATE_TEST_SUITE_P(Krivax, KrivaxStartChecks, ::testing::ValuesIn(kKrivaxCases));

// The Options dialog of the Jozrek group opens with what the identified chip
// takes: with secure access a serial-number address past the flash and outside
// the LDROM's first 4 KB goes to 0x100010; without it one outside the
// non-secure flash goes to its last word, and the chip is reset after
// programming and erased page by page.
TEST(JozrekOptionRules, TheOptionsOpenWithWhatTheChipTakes) {
  struct Case {
    const char* what;
    bool secure;
    uint32_t sn;
    flows::OptionsShown expected;
  };
  const Case cases[] = {
      {"last flash word", true, 0x3FFFC, {0x3FFFC, false, false}},
      {"past the flash", true, 0x3FFFD, {0x100010, false, false}},
      {"in the LDROM's first 4 KB", true, 0x100FFC, {0x100FFC, false, false}},
      {"past it", true, 0x100FFD, {0x100010, false, false}},
      {"non-secure flash", false, 0x10030000u, {0x10030000u, true, true}},
      {"non-secure last word", false, 0x1003FFFCu, {0x1003FFFCu, true, true}},
      {"secure flash without secure access", false, 0x1000, {0x1003FFFCu, true, true}},
      {"below the boundary by its alias", false, 0x1001FFFCu, {0x1003FFFCu, true, true}},
  };
  for (const Case& c : cases) {
    flows::ChipLayout chip = JozrekChip();
    // Without secure access the chip shows only its non-secure APROM, by its
    // non-secure addresses.
    if (!c.secure) chip.regions = {{flows::kRegionApromNs, 0x10020000u, 0x20000, 2048}};
    flows::OptionsShown o{c.sn, false, false};
    flows::ShapeJozrekOptions(chip, o);
    EXPECT_EQ(o.snAddress, c.expected.snAddress) << c.what;
    EXPECT_EQ(o.resetAfter, c.expected.resetAfter) << c.what;
    EXPECT_EQ(o.partialErase, c.expected.partialErase) << c.what;
  }
  // Before a chip is identified the stored values stand.
  flows::OptionsShown stored{0x7FFFFFF0u, false, false};
  flows::ShapeJozrekOptions(flows::ChipLayout{}, stored);
  EXPECT_EQ(stored.snAddress, 0x7FFFFFF0u);
  // The Default button's address, and the hook every series of the group has.
  for (const char* family : {"Jozrek", "Krivax", "Frazzik"}) {
    const std::optional<flows::FamilySeries> series = flows::FindFamilySeries(family);
    ASSERT_TRUE(series.has_value()) << family;
    EXPECT_EQ(series->keys->defaultSnAddress, 0x00100010u) << family;
    EXPECT_TRUE(series->hooks.shapeOptions != nullptr) << family;
  }
}

}  // namespace
}  // namespace quillon::test
