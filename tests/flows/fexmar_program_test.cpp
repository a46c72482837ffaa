// The Fexmar family on its simulated Vizolrat and Urvazol chips: the
// identification (watchdog, PDID and CONFIG through the controller, the series
// by the decoder's part name), programming with CONFIG last and the chip let go
// by its reset alone, the whole-chip erase of a locked chip, the connect's clock
// ladder, and the chip-information texts. What the chip holds is read from the
// simulated chip itself.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <optional>
#include <random>

#include "catalogue/part_tables.hpp"
#include "catalogue/series.hpp"
#include "flows/connect.hpp"
#include "flows/families/family_keys.hpp"
#include "flows/families/fexmar.hpp"
#include "flows/flow_texts.hpp"
#include "flows/plan.hpp"
#include "flows/program.hpp"
#include "flows/target_watch.hpp"
#include "tests/flows/flow_fixture.hpp"
#include "tests/support/random_bytes.hpp"
#include "tests/support/temp_folder.hpp"

namespace quillon::test {
namespace {

using FexmarIce = CICE_Ryxvol<CICE_M0_Cache>;

class RecordingFexmarIce : public FexmarIce {
 public:
  void MCU_RESET(int method, int type, int value, int extra) override {
    Note("reset %d %d %d %d", method, type, value, extra);
    FexmarIce::MCU_RESET(method, type, value, extra);
  }
  void WriteMemWord(uint32_t address, uint32_t value, bool hideBp = false, uint32_t* after = nullptr,
                    uint32_t* before = nullptr, uint32_t keepMask = 0) override {
    if (address >= 0x40000000u && address < 0x60000000u) Note("write %08X %08X %08X", address, value, keepMask);
    FexmarIce::WriteMemWord(address, value, hideBp, after, before, keepMask);
  }
  bool SetClockAndPower(uint32_t clockKHz, uint32_t targetMv, bool power, uint16_t* readings = nullptr,
                        uint8_t* powered = nullptr) override {
    clocks.push_back(clockKHz);
    powers.push_back(power);
    return FexmarIce::SetClockAndPower(clockKHz, targetMv, power, readings, powered);
  }
  template <class... A>
  void Note(const char* format, A... args) {
    char line[64];
    std::snprintf(line, sizeof line, format, args...);
    calls.emplace_back(line);
  }
  std::vector<std::string> calls;
  std::vector<uint32_t> clocks;
  std::vector<bool> powers;
};

std::vector<uint8_t> Le(uint32_t w) { return {uint8_t(w), uint8_t(w >> 8), uint8_t(w >> 16), uint8_t(w >> 24)}; }

class FexmarFlow : public ::testing::Test {
 protected:
  // The series' catalogue part as a simulated chip.
  bool MakeChip(uint32_t seriesId, const std::function<void(sim::ChipProfile&)>& adjust = nullptr) {
    const int index = catalogue::FindSeriesIndexById(seriesId);
    for (const catalogue::KnownChip& k : catalogue::KnownChips()) {
      if (k.seriesIndex != index) continue;
      std::optional<sim::ChipProfile> profile = sim::ChipForPart(k);
      if (!profile) continue;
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
    ice_ = std::make_unique<RecordingFexmarIce>();
    ice_->Open(0);
    return ice_->IsOpen();
  }
  void TearDown() override {
    algorithms_ = {};
    ice_.reset();
    link::PortRegistry::Instance().CloseAll();
    link::InProcessHub::Instance().DetachAll();
  }
  static bool HaveImages() { return std::filesystem::exists(ImageFile("FlashAlgorithm_Fexmar.a")); }
  flows::ConnectResult Connect() {
    desc_ = flows::FexmarSeriesDescription(seriesId_);
    flows::LoadAlgorithmFiles(*ice_, algorithms_, ImageFile("RandAlgorithm_Fexmar.a"),
                              ImageFile("FlashAlgorithm_Fexmar.a"));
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

  uint32_t seriesId_ = flows::kSeriesVizolrat;
  bool batch_ = false;
  uint32_t clock_ = 4000;
  std::shared_ptr<sim::SimTarget> chip_;
  std::shared_ptr<sim::SimAdapter> adapter_;
  std::unique_ptr<RecordingFexmarIce> ice_;
  flows::FamilyDescription desc_;
  flows::Algorithms algorithms_;
  flows::ChipLayout layout_;
  flows::ProgramRequest request_;
  RecordingEvents events_;
};

// Each series' chip is identified in its own window: the watchdog at
// 0x40004000, the part id word, the PDID and the chip's own CONFIG words; the
// data flash where CONFIG places it; no SPROM.
TEST_F(FexmarFlow, IdentifiesEachSeriesChipWithItsConfigWords) {
  if (!HaveImages()) GTEST_SKIP() << "target images not built";
  for (uint32_t series : {flows::kSeriesVizolrat, flows::kSeriesUrvazol}) {
    SCOPED_TRACE(series);
    TearDown();
    chip_.reset();
    layout_ = {};
    ASSERT_TRUE(MakeChip(series));
    const uint32_t configBase = chip_->Profile().configBase;
    ASSERT_EQ(configBase, 0x300000u);
    // Data flash on: CONFIG0 bit 0 clear, its base in CONFIG1.
    ASSERT_TRUE(chip_->Load(configBase, std::vector<uint8_t>{0xFE, 0xFF, 0xFF, 0xFF, 0x00, 0xF0, 0x00, 0x00}));
    chip_->ResetChip(false);
    ASSERT_EQ(Connect(), flows::ConnectResult::Connected)
        << (events_.questions.empty() ? "" : events_.questions.back().text);
    EXPECT_TRUE(Called("write 40004000 00000000 7FFFFF7F"));
    EXPECT_EQ(layout_.productId, chip_->Profile().pdid);
    EXPECT_EQ(layout_.partCode, chip_->Profile().partId2);
    EXPECT_EQ(layout_.config[0], 0xFFFFFFFEu);
    EXPECT_EQ(layout_.config[1], 0x0000F000u);
    EXPECT_EQ(layout_.Find(flows::kRegionSprom), nullptr);
    const flows::RegionLayout df = Region(flows::kRegionDataFlashInAprom);
    EXPECT_EQ(df.base, 0xF000u);
    EXPECT_EQ(df.size, 0x1000u);
    EXPECT_EQ(flows::FexmarChipInfoText(layout_.productId, layout_.partCode, layout_.uid, layout_.ucid,
                                        layout_.config[0], layout_.config[1], false),
              "LDROM:4K, APROM:60K, Data:4K, RAM:8K\nUID/UCID: ...");
  }
}

// LDROM, APROM and CONFIG programmed and verified: the chip holds the images
// and the CONFIG words; CONFIG is the plan's last program step, the algorithm
// is started for each transfer, and the chip is let go by its reset alone (no
// controller word written).
TEST_F(FexmarFlow, ProgramsTheRegionsThenConfigAndLetsTheChipGoByItsReset) {
  if (!HaveImages()) GTEST_SKIP() << "target images not built";
  ASSERT_TRUE(MakeChip(flows::kSeriesUrvazol));
  ASSERT_EQ(Connect(), flows::ConnectResult::Connected);
  const flows::RegionLayout aprom = Region(flows::kRegionAprom), ldrom = Region(flows::kRegionLdrom);
  ASSERT_TRUE(chip_->Load(aprom.base + 0x3000, Bytes(0x100, 3)));
  const auto ld = Bytes(0x301, 1), ap = Bytes(0x1403, 2);
  request_.images = {Image(flows::kRegionLdrom, "LDROM", ld), Image(flows::kRegionAprom, "APROM", ap)};
  request_.options.offsets[flows::kRegionAprom] = 0x200;
  const std::array<uint32_t, 4> config{0xFFFFFF7Fu, 0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu};
  request_.options.config = config;
  request_.options.batch = true;
  const flows::ProgramPlan plan = flows::PlanProgram(desc_, layout_, request_.images, request_.options);
  const auto program = [](const flows::Step& s) { return std::get_if<flows::step::Program>(&s); };
  const flows::step::Program* last = nullptr;
  for (const flows::Step& s : plan.steps)
    if (const auto* p = program(s)) last = p;
  ASSERT_NE(last, nullptr);
  EXPECT_EQ(last->kind, flows::kRegionConfig) << ::testing::PrintToString(flows::DescribePlan(plan));
  Calls().clear();
  try {
    ASSERT_TRUE(Run().completed);
  } catch (const CICEException& e) {
    FAIL() << e.GetText();
  }
  EXPECT_EQ(chip_->Peek(ldrom.base, 0x301), ld);
  EXPECT_EQ(chip_->Peek(aprom.base + 0x200, 0x1403), ap);
  EXPECT_EQ(chip_->Peek(aprom.base, 0x200), std::vector<uint8_t>(0x200, 0xFF));
  // The whole-chip erase took the rest of APROM.
  EXPECT_EQ(chip_->Peek(aprom.base + 0x3000, 0x100), std::vector<uint8_t>(0x100, 0xFF));
  EXPECT_EQ(Word(0x300000u), 0xFFFFFF7Fu);
  EXPECT_EQ(Word(0x300004u), 0xFFFFFFFFu);
  EXPECT_FALSE(Called("write 5000C01C 00000000 00000000"));
  EXPECT_EQ(Calls().back(), "reset 5 4 1 0");
}

// A partial erase of CONFIG loads the algorithm afresh before the other regions
// are erased and programmed; the chip holds the image and the new words.
TEST_F(FexmarFlow, APartialEraseOfConfigReloadsTheAlgorithm) {
  if (!HaveImages()) GTEST_SKIP() << "target images not built";
  ASSERT_TRUE(MakeChip(flows::kSeriesVizolrat));
  ASSERT_EQ(Connect(), flows::ConnectResult::Connected);
  const flows::RegionLayout aprom = Region(flows::kRegionAprom);
  const auto ap = Bytes(0x900, 5);
  request_.images = {Image(flows::kRegionAprom, "APROM", ap)};
  request_.options.partialErase = true;
  request_.options.config = std::array<uint32_t, 4>{0xFFFFFF7Fu, 0xFFFFFFFFu, ~0u, ~0u};
  const flows::ProgramPlan plan = flows::PlanProgram(desc_, layout_, request_.images, request_.options);
  bool configErased = false, reloaded = false;
  for (const flows::Step& s : plan.steps) {
    if (const auto* e = std::get_if<flows::step::Erase>(&s); e && e->kind == flows::kRegionConfig) configErased = true;
    if (configErased && std::holds_alternative<flows::step::LoadAlgorithm>(s)) {
      reloaded = true;
      break;
    }
    if (const auto* e = std::get_if<flows::step::Erase>(&s); e && e->kind != flows::kRegionConfig && configErased)
      break;
  }
  EXPECT_TRUE(reloaded) << ::testing::PrintToString(flows::DescribePlan(plan));
  ASSERT_TRUE(Run().completed);
  EXPECT_EQ(chip_->Peek(aprom.base, 0x900), ap);
  EXPECT_EQ(Word(0x300000u), 0xFFFFFF7Fu);
}

// A part of the other series is named; the window does not take it.
TEST_F(FexmarFlow, APartOfTheOtherSeriesIsNamed) {
  if (!HaveImages()) GTEST_SKIP() << "target images not built";
  ASSERT_TRUE(MakeChip(flows::kSeriesVizolrat));
  seriesId_ = flows::kSeriesUrvazol;
  events_.answers.push_back(flows::Answer::No);
  EXPECT_EQ(Connect(), flows::ConnectResult::Disconnect);
  ASSERT_EQ(events_.questions.size(), 1u);
  EXPECT_NE(events_.questions[0].text.find("Vizolrat"), std::string::npos) << events_.questions[0].text;
}

// A locked chip (CONFIG0 bit 1 clear) goes to the whole-chip erase at once in
// batch mode; the erase leaves it erased and open, and it connects again.
TEST_F(FexmarFlow, ALockedChipIsErasedWholeAndConnectsAgain) {
  if (!HaveImages()) GTEST_SKIP() << "target images not built";
  ASSERT_TRUE(MakeChip(flows::kSeriesUrvazol));
  ASSERT_TRUE(chip_->Load(0x300000u, Le(0xFFFFFFFDu)));
  ASSERT_TRUE(chip_->Load(0x100, Bytes(0x100, 8)));
  chip_->ResetChip(false);
  batch_ = true;
  ASSERT_EQ(Connect(), flows::ConnectResult::EraseChip);
  EXPECT_TRUE(events_.questions.empty());
  // The erase keeps the supply as the block's setting asks (here: off).
  ice_->powers.clear();
  ASSERT_EQ(flows::EraseLockedChip(*ice_, desc_, 3300, 4000, &algorithms_, 0x2000, events_, nullptr, false),
            flows::EraseResult::Erased);
  ASSERT_FALSE(ice_->powers.empty());
  EXPECT_EQ(ice_->powers, std::vector<bool>(ice_->powers.size(), false));
  EXPECT_EQ(Word(0x300000u), 0xFFFFFFFFu);
  EXPECT_EQ(chip_->Peek(0x100, 0x100), std::vector<uint8_t>(0x100, 0xFF));
  batch_ = false;
  layout_ = {};
  EXPECT_EQ(Connect(), flows::ConnectResult::Connected);
  // Outside batch mode the locked chip asks first.
  ASSERT_TRUE(chip_->Load(0x300000u, Le(0xFFFFFFFDu)));
  chip_->ResetChip(false);
  layout_ = {};
  EXPECT_EQ(Connect(), flows::ConnectResult::Disconnect);
  ASSERT_EQ(events_.questions.size(), 1u);
  EXPECT_EQ(events_.questions[0].text.rfind("Target flash is in security lock mode.", 0), 0u)
      << events_.questions[0].text;
}

// A target that does not answer from 1000 kHz is tried at 500 and 250 kHz, then
// the erase question comes.
TEST_F(FexmarFlow, ASilentTargetFrom1000kHzIsTriedAt500And250) {
  if (!HaveImages()) GTEST_SKIP() << "target images not built";
  ASSERT_TRUE(MakeChip(flows::kSeriesVizolrat));
  adapter_->SetTargetPresent(false);
  clock_ = 1000;
  EXPECT_EQ(Connect(), flows::ConnectResult::Disconnect);
  EXPECT_EQ(ice_->clocks, (std::vector<uint32_t>{1000, 500, 250}));
  ASSERT_EQ(events_.questions.size(), 1u);
  EXPECT_NE(events_.questions[0].text.find("to try to erase the whole chip"), std::string::npos)
      << events_.questions[0].text;
}

// The check-target probe of the Fexmar window only sets the clock and tests the
// link (no reset before the test), at the supply the caller asks for; the
// target is found at the connect clock.
TEST_F(FexmarFlow, TheProbeTestsTheLinkWithoutAResetAtTheAskedSupply) {
  if (!HaveImages()) GTEST_SKIP() << "target images not built";
  ASSERT_TRUE(MakeChip(flows::kSeriesVizolrat));
  desc_ = flows::FexmarSeriesDescription(seriesId_);
  for (bool power : {true, false}) {
    Calls().clear();
    ice_->powers.clear();
    uint32_t clock = 0;
    ASSERT_TRUE(flows::ProbeTarget(*ice_, desc_, 3300, clock, power));
    EXPECT_EQ(clock, 4000u);
    for (const std::string& call : Calls()) EXPECT_EQ(call.rfind("reset", 0), std::string::npos) << call;
    EXPECT_EQ(ice_->powers, std::vector<bool>(ice_->powers.size(), power));
    EXPECT_FALSE(ice_->powers.empty());
  }
}

// The block's RAM settings place the algorithm: its base, its stack, and the
// RAM size used while no chip has told its own. The chip's RAM holds the
// algorithm at the set base after a connect, and the chip programs.
TEST_F(FexmarFlow, TheBlocksRamSettingsPlaceTheAlgorithm) {
  if (!HaveImages()) GTEST_SKIP() << "target images not built";
  CAppConfig_All c;
  c.fexmar_ram_address = 0x20000800u;
  c.fexmar_ram_size = 0x1800;
  c.fexmar_ram_stack_size = 512;
  c.fexmar_ram_stack_size_rnd = 768;
  flows::FamilyDescription d = flows::FexmarSeriesDescription(flows::kSeriesVizolrat);
  flows::ApplyAlgorithmPlacement(c, flows::FexmarKeys(flows::kSeriesVizolrat), d);
  EXPECT_EQ(d.ramBase, 0x20000800u);
  EXPECT_EQ(d.ramSize, 0x1800u);
  EXPECT_EQ(d.stackSize, 512u);
  EXPECT_EQ(d.randomStackSize, 768u);
  // A block that does not place the algorithms leaves the description alone.
  flows::FamilyKeys plain = flows::FexmarKeys(flows::kSeriesVizolrat);
  plain.ramAddress = nullptr;
  flows::FamilyDescription untouched = flows::FexmarSeriesDescription(flows::kSeriesVizolrat);
  flows::ApplyAlgorithmPlacement(c, plain, untouched);
  EXPECT_EQ(untouched.ramBase, 0x20000000u);
  EXPECT_EQ(untouched.ramSize, 0u);

  ASSERT_TRUE(MakeChip(flows::kSeriesVizolrat));
  ASSERT_TRUE(chip_->Load(0x20000000u, std::vector<uint8_t>(0x800, 0xA5)));
  desc_ = flows::FexmarSeriesDescription(seriesId_);
  flows::ApplyAlgorithmPlacement(c, flows::FexmarKeys(seriesId_), desc_);
  flows::LoadAlgorithmFiles(*ice_, algorithms_, ImageFile("RandAlgorithm_Fexmar.a"),
                            ImageFile("FlashAlgorithm_Fexmar.a"));
  uint32_t clock = clock_;
  ASSERT_EQ(flows::ConnectTarget(*ice_, desc_, algorithms_, layout_, clock, {}, events_, nullptr),
            flows::ConnectResult::Connected);
  // Below the base the RAM is as it was; from the base on it holds the download.
  EXPECT_EQ(chip_->Peek(0x20000000u, 0x800), std::vector<uint8_t>(0x800, 0xA5));
  EXPECT_NE(chip_->Peek(0x20000800u + 36, 64), std::vector<uint8_t>(64, 0xA5));
  const auto ap = Bytes(0x600, 11);
  request_.images = {Image(flows::kRegionAprom, "APROM", ap)};
  ASSERT_TRUE(Run().completed);
  EXPECT_EQ(chip_->Peek(Region(flows::kRegionAprom).base, 0x600), ap);
}

// A flash algorithm whose device record gives no page size (every transfer
// steps by it) is refused when it is loaded, before any chip is worked on.
TEST_F(FexmarFlow, AnAlgorithmWithoutAPageSizeIsRefusedWhenLoaded) {
  if (!HaveImages()) GTEST_SKIP() << "target images not built";
  ASSERT_TRUE(MakeChip(flows::kSeriesVizolrat));
  ASSERT_EQ(Connect(), flows::ConnectResult::Connected);
  // The same image with szPage cleared: it follows the device name, its type,
  // address and size (CMSIS FlashDevice layout).
  const drivers::FlashDevice& device = *algorithms_.flash->GetFlashDevice();
  ASSERT_NE(device.szPage, 0u);
  std::ifstream in(ImageFile("FlashAlgorithm_Fexmar.a"), std::ios::binary);
  std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  auto word = [&](size_t at) {
    uint32_t w = 0;
    for (size_t b = 0; b < 4; ++b) w |= uint32_t(uint8_t(bytes[at + b])) << (8 * b);
    return w;
  };
  // The record: the name, its 128 bytes, then type, address, size and page.
  size_t page = 0;
  for (auto at = bytes.begin(); page == 0;) {
    at = std::search(at, bytes.end(), device.devName.begin(), device.devName.end());
    ASSERT_NE(at, bytes.end()) << "no device record with the loaded page size";
    const size_t name = static_cast<size_t>(at - bytes.begin());
    if (name + 146 <= bytes.size() && word(name + 134) == device.szDev && word(name + 138) == device.szPage)
      page = name + 138;
    ++at;
  }
  std::fill_n(bytes.begin() + static_cast<ptrdiff_t>(page), 4, '\0');
  const ScopedTempDir folder("quillon-fexmar");
  const std::filesystem::path patched = folder / "fexmar_no_page.a";
  std::ofstream(patched, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  flows::Algorithms noPage;
  try {
    flows::LoadAlgorithmFiles(*ice_, noPage, ImageFile("RandAlgorithm_Fexmar.a"), patched.string());
    ADD_FAILURE() << "an algorithm without a page size was loaded";
  } catch (const CICEException& e) {
    EXPECT_EQ(std::string(e.GetText()), QFLOW_TEXT(IDS_CAN_NOT_PARSE_ALGORITHM));
  }
  EXPECT_FALSE(noPage.Loaded());
}

// Which PDIDs carry unique ids, and the texts of each kind.
TEST(FexmarTexts, UniqueIdsAndChipInfoText) {
  struct Case {
    uint32_t pdid;
    bool ids;
  };
  for (const Case& c : {Case{0x00000E40u, false}, Case{0x00000F00u, false}, Case{0x00001140u, false},
                        Case{0x1D000000u, false}, Case{0x1DFF2740u, false}, Case{0x00001040u, true},
                        Case{0x00002740u, true}, Case{0x1C001940u, true}, Case{0x1E000000u, true}})
    EXPECT_EQ(flows::HasUniqueId(c.pdid), c.ids) << std::hex << c.pdid;

  const std::array<uint32_t, 3> uid{0x1u, 0xABCDEF01u, 0x2u};
  const std::array<uint32_t, 4> ucid{0xFFFFFFFFu, 0x00A0B0C0u, 0x3u, 0x10000000u};
  // A Vizolrat part: 64K flash, 4K LDROM, 8K RAM; data flash off with CONFIG erased.
  const std::string plain = flows::FexmarChipInfoText(0x00052700u, 0x2740u, uid, ucid, ~0u, ~0u, false);
  EXPECT_EQ(plain, "LDROM:4K, APROM:64K, Data:0K, RAM:8K\nUID/UCID: ...");
  const std::string ids = flows::FexmarChipInfoText(0x00052700u, 0x2740u, uid, ucid, ~0u, ~0u, true);
  EXPECT_EQ(ids.substr(ids.find('\n')), "\nUID:00000001-ABCDEF01-00000002\nUCID:FFFFFFFF-00A0B0C0-00000003-10000000");
  EXPECT_EQ(flows::FexmarChipInfoText(0x12345678u, 0x9900u, uid, ucid, ~0u, ~0u, true), "Invalid device ID");
}

}  // namespace
}  // namespace quillon::test
