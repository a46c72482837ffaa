// The Axmoor family on its simulated chips, in both layouts of their system
// registers: identification (the layout's watchdog and part-id register, the
// series check, the ClyvexDE lock test), programming and verification, the
// blank check, the serial number across a page boundary, the whole-chip erase
// of a locked chip and the chip let go through its own layout's controller.
// What the chip holds is read from the simulated chip itself.
#include <gtest/gtest.h>

#include <cstdio>
#include <optional>
#include <random>

#include "catalogue/decoders.hpp"
#include "catalogue/part_tables.hpp"
#include "catalogue/series.hpp"
#include "flows/connect.hpp"
#include "flows/families/axmoor.hpp"
#include "flows/plan.hpp"
#include "flows/program.hpp"
#include "flows/target_watch.hpp"
#include "flows/flow_texts.hpp"
#include "tests/flows/flow_fixture.hpp"
#include "tests/support/random_bytes.hpp"

namespace quillon::test {
namespace {

using AxmoorIce = CICE_Axmoor<CICE_M0_Cache>;

class RecordingAxmoorIce : public AxmoorIce {
 public:
  void MCU_RESET(int method, int type, int value, int extra) override {
    Note("reset %d %d %d %d", method, type, value, extra);
    AxmoorIce::MCU_RESET(method, type, value, extra);
  }
  void WriteMemWord(uint32_t address, uint32_t value, bool hideBp = false, uint32_t* after = nullptr,
                    uint32_t* before = nullptr, uint32_t keepMask = 0) override {
    if (address >= 0x40000000u && address < 0x60000000u) Note("write %08X %08X %08X", address, value, keepMask);
    AxmoorIce::WriteMemWord(address, value, hideBp, after, before, keepMask);
  }
  bool SetClockAndPower(uint32_t clockKHz, uint32_t targetMv, bool power, uint16_t* readings = nullptr,
                        uint8_t* powered = nullptr) override {
    clocks.push_back(clockKHz);
    return AxmoorIce::SetClockAndPower(clockKHz, targetMv, power, readings, powered);
  }
  template <class... A>
  void Note(const char* format, A... args) {
    char line[64];
    std::snprintf(line, sizeof line, format, args...);
    calls.emplace_back(line);
  }
  std::vector<std::string> calls;
  std::vector<uint32_t> clocks;
};

// The newer chips: system registers and controller in the 0x40000000 window,
// the marker word below them, the watchdog's control word at 0x40040000.
void MakeNewLayout(sim::ChipProfile& p) {
  p.peripheralBase = 0x40000000u;
  p.busPeripheralBase = 0;
  p.ispBase = 0x4000C000u;
  p.watchdogControl = 0x40040000u;
  p.fixedWords.emplace_back(flows::kAxmoorLayoutMarkerAddress, flows::kAxmoorLayoutMarker);
}

class AxmoorFlow : public ::testing::TestWithParam<bool> {
 protected:
  bool NewLayout() const { return GetParam(); }
  // The series' first catalogue part the predicate accepts, in the layout of
  // the test.
  bool MakeChip(uint32_t seriesId, const std::function<bool(const catalogue::KnownChip&)>& accept = nullptr,
                const std::function<void(sim::ChipProfile&)>& adjust = nullptr) {
    const int index = catalogue::FindSeriesIndexById(seriesId);
    for (const catalogue::KnownChip& k : catalogue::KnownChips()) {
      if (k.seriesIndex != index || (accept && !accept(k))) continue;
      std::optional<sim::ChipProfile> profile = sim::ChipForPart(k);
      if (!profile) continue;
      if (NewLayout()) MakeNewLayout(*profile);
      if (adjust) adjust(*profile);
      chip_ = std::make_shared<sim::SimTarget>(*profile);
      break;
    }
    if (!chip_) return false;
    seriesId_ = seriesId;
    link::InProcessHub::Instance().DetachAll();
    link::PortRegistry::Instance().SetTransports({std::make_shared<link::HubTransport>()});
    adapter_ = std::make_shared<sim::SimAdapter>(sim::SimAdapterConfig{}, chip_);
    link::InProcessHub::Instance().Attach("a0", adapter_);
    ice_ = std::make_unique<RecordingAxmoorIce>();
    ice_->Open(0);
    return ice_->IsOpen();
  }
  void TearDown() override {
    algorithms_ = {};
    ice_.reset();
    link::PortRegistry::Instance().CloseAll();
    link::InProcessHub::Instance().DetachAll();
  }
  static bool HaveImages() { return std::filesystem::exists(ImageFile("FlashAlgorithm_Axmoor.a")); }
  flows::ConnectResult Connect() {
    desc_ = flows::AxmoorSeriesDescription(seriesId_);
    flows::LoadAlgorithmFiles(*ice_, algorithms_, ImageFile("RandAlgorithm_Axmoor.a"),
                              ImageFile("FlashAlgorithm_Axmoor.a"));
    uint32_t clock = clock_;
    flows::ConnectOptions o;
    o.batch = batch_;
    return flows::ConnectTarget(*ice_, desc_, algorithms_, layout_, clock, o, events_, nullptr);
  }
  const flows::RegionLayout& Region(int kind) {
    const flows::RegionLayout* r = layout_.Find(kind);
    EXPECT_NE(r, nullptr) << kind;
    static flows::RegionLayout none;
    return r ? *r : none;
  }
  static flows::RegionImage Image(int kind, const char* name, const std::vector<uint8_t>& data) {
    flows::RegionImage r;
    r.kind = kind;
    r.name = name;
    if (!data.empty()) r.segments.push_back({0, data});
    return r;
  }
  flows::ProgramOutcome Run() {
    flows::ProgramOutcome out = flows::ProgramChip(*ice_, desc_, algorithms_, layout_, request_, events_);
    layout_ = out.layout;
    return out;
  }
  std::vector<std::string>& Calls() { return ice_->calls; }
  bool Called(const std::string& call) { return std::find(Calls().begin(), Calls().end(), call) != Calls().end(); }
  uint32_t Word(uint32_t address) {
    const auto b = chip_->Peek(address, 4);
    return b[0] | b[1] << 8 | b[2] << 16 | uint32_t(b[3]) << 24;
  }
  std::string Line(const char* format, uint32_t a, uint32_t b, uint32_t c) {
    char text[64];
    std::snprintf(text, sizeof text, format, a, b, c);
    return text;
  }

  uint32_t seriesId_ = flows::kSeriesAxmoor;
  bool batch_ = false;
  uint32_t clock_ = 4000;
  std::shared_ptr<sim::SimTarget> chip_;
  std::shared_ptr<sim::SimAdapter> adapter_;
  std::unique_ptr<RecordingAxmoorIce> ice_;
  flows::FamilyDescription desc_;
  flows::Algorithms algorithms_;
  flows::ChipLayout layout_;
  flows::ProgramRequest request_;
  RecordingEvents events_;
};

// The layout decides where the watchdog is quietened and where the part id is
// read; the chip is identified as the catalogue's part in either.
TEST_P(AxmoorFlow, IdentifiesTheChipInItsLayout) {
  if (!HaveImages()) GTEST_SKIP() << "target images not built";
  ASSERT_TRUE(MakeChip(flows::kSeriesAxmoor));
  ASSERT_EQ(Connect(), flows::ConnectResult::Connected)
      << (events_.questions.empty() ? "" : events_.questions.back().text);
  const uint32_t watchdog = NewLayout() ? 0x40040000u : 0x40004000u;
  EXPECT_TRUE(Called(Line("write %08X %08X %08X", watchdog, 0, 0x7FFFFF7Fu)));
  EXPECT_FALSE(Called(Line("write %08X %08X %08X", NewLayout() ? 0x40004000u : 0x40040000u, 0, 0x7FFFFF7Fu)));
  EXPECT_EQ(layout_.systemBase, NewLayout() ? 0x40000000u : 0x50000000u);
  EXPECT_EQ(ice_->GetPeripheralBase(), layout_.systemBase);
  EXPECT_EQ(layout_.productId, chip_->Profile().pdid);
  EXPECT_EQ(layout_.partCode, chip_->Profile().partId2);
  // The AN part has no SPROM in this window.
  EXPECT_EQ(layout_.Find(flows::kRegionSprom), nullptr);
}

// A watchdog the chip keeps enabled also gets its longest period and reset
// mode, with the bits of its layout.
TEST_P(AxmoorFlow, AWatchdogThatStaysEnabledIsHeldOff) {
  if (!HaveImages()) GTEST_SKIP() << "target images not built";
  const uint32_t watchdog = NewLayout() ? 0x40040000u : 0x40004000u;
  ASSERT_TRUE(MakeChip(flows::kSeriesAxmoor, nullptr, [&](sim::ChipProfile& p) {
    p.watchdogControl = 0;
    p.resetWords.emplace_back(watchdog, 0x80000087u);
    p.stuckBits.emplace_back(watchdog, 0x80u);
  }));
  ASSERT_EQ(Connect(), flows::ConnectResult::Connected);
  EXPECT_TRUE(NewLayout() ? Called(Line("write %08X %08X %08X", watchdog, 0xF01u, 0xFFFFF0FEu))
                          : Called(Line("write %08X %08X %08X", watchdog, 0x701u, 0xFFFFF8FEu)));
}

// LDROM and APROM at an offset programmed and verified; the
// chip holds the images, the rest of APROM erased. The chip is let go through
// the controller of its own layout.
TEST_P(AxmoorFlow, ProgramsAndVerifiesEachRegion) {
  if (!HaveImages()) GTEST_SKIP() << "target images not built";
  ASSERT_TRUE(MakeChip(flows::kSeriesAxmoor));
  ASSERT_EQ(Connect(), flows::ConnectResult::Connected);
  const flows::RegionLayout aprom = Region(flows::kRegionAprom), ldrom = Region(flows::kRegionLdrom);
  ASSERT_TRUE(chip_->Load(aprom.base + 0x10, std::vector<uint8_t>(0x10, 0x00)));
  const auto ld = Bytes(0x301, 1), ap = Bytes(0x1403, 2);
  request_.images = {Image(flows::kRegionLdrom, "LDROM", ld), Image(flows::kRegionAprom, "APROM", ap)};
  request_.options.offsets[flows::kRegionAprom] = 0x800;
  request_.options.batch = true;
  Calls().clear();
  try {
    ASSERT_TRUE(Run().completed);
  } catch (const CICEException& e) {
    FAIL() << e.GetText();
  }
  EXPECT_EQ(chip_->Peek(ldrom.base, 0x301), ld);
  EXPECT_EQ(chip_->Peek(aprom.base + 0x800, 0x1403), ap);
  EXPECT_EQ(chip_->Peek(aprom.base, 0x800), std::vector<uint8_t>(0x800, 0xFF));
  const uint32_t controller = NewLayout() ? 0x4000C01Cu : 0x5000C01Cu;
  EXPECT_TRUE(Called(Line("write %08X %08X %08X", controller, 0, 0)));
  EXPECT_FALSE(Called(Line("write %08X %08X %08X", NewLayout() ? 0x5000C01Cu : 0x4000C01Cu, 0, 0)));
  EXPECT_EQ(Calls().back(), "reset 5 4 1 0");
}

// A verify that finds other bytes than the image's fails with the region's
// text (the chip keeps a byte the algorithm cannot set).
TEST_P(AxmoorFlow, AVerifyDifferenceFailsWithTheRegionsText) {
  if (!HaveImages()) GTEST_SKIP() << "target images not built";
  ASSERT_TRUE(MakeChip(flows::kSeriesAxmoor));
  ASSERT_EQ(Connect(), flows::ConnectResult::Connected);
  const flows::RegionLayout ldrom = Region(flows::kRegionLdrom);
  request_.options.erase = false;
  ASSERT_TRUE(chip_->Load(ldrom.base + 0x40, std::vector<uint8_t>(4, 0x00)));
  auto image = Bytes(0x200, 9);
  image[0x40] = image[0x41] = image[0x42] = image[0x43] = 0xFF;
  request_.images = {Image(flows::kRegionLdrom, "LDROM", image)};
  try {
    Run();
    FAIL() << "the verify passed";
  } catch (const CICEException& e) {
    char first[48];
    std::snprintf(first, sizeof first, "\nFirst difference at 0x%08X.", ldrom.base + 0x40);
    EXPECT_EQ(std::string(e.GetText()), "Failed to verify LDROM!" + std::string(first));
  }
}

// Erase without programming, with verify: the chosen regions are read whole
// and found erased, and the chip's bytes are erased indeed.
TEST_P(AxmoorFlow, EraseWithVerifyChecksTheRegionsBlank) {
  if (!HaveImages()) GTEST_SKIP() << "target images not built";
  ASSERT_TRUE(MakeChip(flows::kSeriesAxmoor));
  ASSERT_EQ(Connect(), flows::ConnectResult::Connected);
  const flows::RegionLayout aprom = Region(flows::kRegionAprom);
  ASSERT_TRUE(chip_->Load(aprom.base, Bytes(0x400, 4)));
  ASSERT_TRUE(chip_->Load(aprom.base + aprom.size - 4, std::vector<uint8_t>(4, 0)));
  request_.images = {Image(flows::kRegionAprom, "APROM", {})};
  request_.options.program = false;
  request_.options.partialErase = true;
  const auto plan = flows::DescribePlan(flows::PlanProgram(desc_, layout_, request_.images, request_.options));
  EXPECT_TRUE(std::any_of(plan.begin(), plan.end(), [](const std::string& s) { return s.rfind("blank", 0) == 0; }))
      << ::testing::PrintToString(plan);
  ASSERT_TRUE(Run().completed);
  EXPECT_EQ(chip_->Peek(aprom.base, aprom.size), std::vector<uint8_t>(aprom.size, 0xFF));
}

// A serial number across a page boundary: both pages are rewritten, the bytes
// around it kept, and the chip holds the number little-endian.
TEST_P(AxmoorFlow, ASerialNumberAcrossAPageBoundaryRewritesBothPages) {
  if (!HaveImages()) GTEST_SKIP() << "target images not built";
  ASSERT_TRUE(MakeChip(flows::kSeriesAxmoor));
  ASSERT_EQ(Connect(), flows::ConnectResult::Connected);
  const flows::RegionLayout aprom = Region(flows::kRegionAprom);
  const auto ap = Bytes(0x800, 6);
  request_.images = {Image(flows::kRegionAprom, "APROM", ap)};
  request_.options.serialNumber = true;
  request_.options.serialAddress = aprom.base + 0x200 - 2;
  request_.options.serialValue = 0xA1B2C3D4u;
  ASSERT_TRUE(Run().completed);
  auto expected = ap;
  expected[0x1FE] = 0xD4, expected[0x1FF] = 0xC3, expected[0x200] = 0xB2, expected[0x201] = 0xA1;
  EXPECT_EQ(chip_->Peek(aprom.base, 0x800), expected);
}

// An APROM offset kept from a chip with a larger APROM: the image does not fit
// this chip's APROM, and the operation is refused before anything is erased.
TEST_P(AxmoorFlow, AnOffsetBeyondThisChipsApromIsRefusedBeforeTheErase) {
  if (!HaveImages()) GTEST_SKIP() << "target images not built";
  ASSERT_TRUE(MakeChip(flows::kSeriesAxmoor));
  ASSERT_EQ(Connect(), flows::ConnectResult::Connected);
  const flows::RegionLayout aprom = Region(flows::kRegionAprom);
  const auto before = Bytes(0x200, 12);
  ASSERT_TRUE(chip_->Load(aprom.base, before));
  request_.images = {Image(flows::kRegionAprom, "APROM", Bytes(0x100, 13))};
  request_.options.offsets[flows::kRegionAprom] = aprom.size + 0x200;
  try {
    Run();
    FAIL() << "the image was placed beyond the APROM";
  } catch (const CICEException& e) {
    EXPECT_EQ(std::string(e.GetText()), QFLOW_TEXT(IDS_EXCEED_APROM));
  }
  EXPECT_EQ(chip_->Peek(aprom.base, 0x200), before);
}

// A target that does not answer is tried at half the clock while the clock is
// at least 500 kHz, then the erase question comes; from 499 kHz it comes at once.
TEST_P(AxmoorFlow, ASilentTargetIsTriedDownTo250kHz) {
  if (!HaveImages()) GTEST_SKIP() << "target images not built";
  ASSERT_TRUE(MakeChip(flows::kSeriesAxmoor));
  adapter_->SetTargetPresent(false);
  EXPECT_EQ(Connect(), flows::ConnectResult::Disconnect);
  EXPECT_EQ(ice_->clocks, (std::vector<uint32_t>{4000, 2000, 1000, 500, 250}));
  ASSERT_EQ(events_.questions.size(), 1u);
  EXPECT_NE(events_.questions[0].text.find("to try to erase the whole chip"), std::string::npos)
      << events_.questions[0].text;
  ice_->clocks.clear();
  events_.questions.clear();
  clock_ = 499;
  EXPECT_EQ(Connect(), flows::ConnectResult::Disconnect);
  EXPECT_EQ(ice_->clocks, std::vector<uint32_t>{499});
  EXPECT_EQ(events_.questions.size(), 1u);
}

// A chip of another of the family's series names its series; the window does
// not take it for its own.
TEST_P(AxmoorFlow, AChipOfAnotherSeriesIsNamed) {
  if (!HaveImages()) GTEST_SKIP() << "target images not built";
  ASSERT_TRUE(MakeChip(flows::kSeriesXorvim));
  seriesId_ = flows::kSeriesAxmoor;
  events_.answers.push_back(flows::Answer::No);
  EXPECT_EQ(Connect(), flows::ConnectResult::Disconnect);
  ASSERT_EQ(events_.questions.size(), 1u);
  EXPECT_NE(events_.questions[0].text.find("Xorvim"), std::string::npos) << events_.questions[0].text;
}

// The ClyvexDE parts keep their SPROM in this window; the Xorvim parts do not,
// whatever their catalogue row says.
TEST_P(AxmoorFlow, TheSpromFollowsTheDeviceClass) {
  if (!HaveImages()) GTEST_SKIP() << "target images not built";
  ASSERT_TRUE(MakeChip(flows::kSeriesAxmoor, [](const catalogue::KnownChip& k) { return k.productId == 0x00013000u; }));
  ASSERT_EQ(Connect(), flows::ConnectResult::Connected);
  EXPECT_NE(layout_.Find(flows::kRegionSprom), nullptr);
}

// A secured chip: the connect asks the erase question (in batch mode it goes to
// the erase at once); the whole-chip erase leaves it erased and open.
TEST_P(AxmoorFlow, ALockedChipIsErasedWhole) {
  if (!HaveImages()) GTEST_SKIP() << "target images not built";
  ASSERT_TRUE(MakeChip(flows::kSeriesAxmoor));
  const uint32_t configBase = chip_->Profile().configBase;
  ASSERT_TRUE(chip_->Load(configBase, std::vector<uint8_t>{0xFD, 0xFF, 0xFF, 0xFF}));
  ASSERT_TRUE(chip_->Load(0x100, Bytes(0x100, 8)));
  chip_->ResetChip(false);
  batch_ = true;
  ASSERT_EQ(Connect(), flows::ConnectResult::EraseChip);
  ASSERT_EQ(flows::EraseLockedChip(*ice_, desc_, 3300, 4000, &algorithms_, 0x2000, events_),
            flows::EraseResult::Erased);
  EXPECT_EQ(Word(configBase), 0xFFFFFFFFu);
  EXPECT_EQ(chip_->Peek(0x100, 0x100), std::vector<uint8_t>(0x100, 0xFF));
  batch_ = false;
  layout_ = {};
  EXPECT_EQ(Connect(), flows::ConnectResult::Connected);
}

// A secured ClyvexDE part faults its RAM: it is refused as locked before its
// flash controller is asked anything (code 2: no slower clock is tried).
TEST_P(AxmoorFlow, ASecuredClyvexDEPartIsRefusedBeforeItsControllerIsAsked) {
  if (!HaveImages()) GTEST_SKIP() << "target images not built";
  ASSERT_TRUE(MakeChip(flows::kSeriesAxmoor, [](const catalogue::KnownChip& k) { return k.productId == 0x00013000u; }));
  flows::ChipLayout out;
  ASSERT_TRUE(ice_->IsTargetConnected());
  struct LockedIce : RecordingAxmoorIce {
    bool IsChipLocked() override { return true; }
  };
  auto locked = std::make_unique<LockedIce>();
  ice_.reset();
  locked->Open(0);
  ASSERT_TRUE(locked->IsOpen());
  try {
    flows::IdentifyAxmoorChip(*locked, flows::kSeriesAxmoor, out);
    FAIL() << "a secured ClyvexDE part was identified";
  } catch (const CICEException& e) {
    EXPECT_EQ(e.GetCode(), 2);
    EXPECT_EQ(std::string(e.GetText()), "Target flash is in security lock mode.");
  }
  // The controller was never started: its trigger word was not written.
  for (const std::string& call : locked->calls)
    EXPECT_EQ(call.find(NewLayout() ? "write 4000C010" : "write 5000C010"), std::string::npos) << call;
  EXPECT_EQ(out.partCode, 0u);
}

INSTANTIATE_TEST_SUITE_P(Layouts, AxmoorFlow, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& i) { return i.param ? "NewLayout" : "OldLayout"; });

// The chip-information text, with and without the ids, and for a part the
// decoder does not know.
TEST(AxmoorTexts, ChipInfoText) {
  flows::ChipLayout chip;
  chip.productId = 0x00012010u;  // AXM120DE2AE: 64K flash, 4K LDROM, 8K RAM
  chip.partCode = 0x2600u;
  chip.uid = {0x1u, 0xABCDEF01u, 0x2u};
  chip.ucid = {0xFFFFFFFFu, 0x00A0B0C0u, 0x3u, 0x10000000u};
  const std::string sizes = flows::AxmoorChipInfoText(chip, false);
  EXPECT_EQ(sizes.substr(sizes.find('\n')), "\nUID/UCID: ...");
  EXPECT_EQ(sizes.find("SPROM"), std::string::npos) << sizes;
  EXPECT_NE(sizes.find(", RAM:8K\n"), std::string::npos) << sizes;
  EXPECT_EQ(sizes.rfind("LDROM:4K, APROM:", 0), 0u) << sizes;
  const std::string ids = flows::AxmoorChipInfoText(chip, true);
  EXPECT_EQ(ids.substr(ids.find('\n')), "\nUID:00000001-abcdef01-00000002\nUCID:ffffffff-00a0b0c0-00000003-10000000");
  chip.productId = 0x12345678u;
  chip.partCode = 0x9900u;
  EXPECT_EQ(flows::AxmoorChipInfoText(chip, false), "Invalid device ID");
}

// The configuration dialog of the Setting button by series and part id.
TEST(AxmoorTexts, ConfigurationDialogKind) {
  struct Case {
    uint32_t series, productId;
    int kind;
  };
  for (const Case& c : {Case{flows::kSeriesAxmoor, 0, -1}, Case{flows::kSeriesAxmoor, 0x00013000u, 1},
                        Case{flows::kSeriesAxmoor, 0x00014000u, 3}, Case{flows::kSeriesAxmoor, 0x20295000u, 2},
                        Case{flows::kSeriesAxmoor, 0x00012000u, 0}, Case{flows::kSeriesXorvim, 0, 3},
                        Case{flows::kSeriesPelzovar, 0x00682000u, 3}, Case{flows::kSeriesIvrex, 0, 4}})
    EXPECT_EQ(flows::AxmoorConfigKind(c.series, c.productId), c.kind) << c.series << " " << c.productId;
}

// The catalogue gives an SPROM to exactly the parts whose window has one, so the
// chip texts never name an SPROM the window does not read.
TEST(AxmoorTexts, TheCatalogueSpromFollowsTheWindowsRule) {
  size_t parts = 0;
  for (uint32_t series : {flows::kSeriesAxmoor, flows::kSeriesXorvim, flows::kSeriesPelzovar, flows::kSeriesIvrex}) {
    const int index = catalogue::FindSeriesIndexById(series);
    for (const catalogue::KnownChip& k : catalogue::KnownChips()) {
      if (k.seriesIndex != index) continue;
      ChipFlashInfo r{};
      ASSERT_TRUE(DecodeChipInfo_Axmoor(k.productId, k.deviceId, 0xFFFFFFFFu, 0xFFFFFFFFu, &r)) << k.partName;
      EXPECT_EQ(r.sprom[0].size != 0, flows::AxmoorHasSprom(series, k.deviceId)) << k.partName;
      ++parts;
    }
  }
  EXPECT_GE(parts, 4u);
}

}  // namespace
}  // namespace quillon::test
