// The Tazren/Fozrel and Azkelor program operation on their simulated chips: the
// watchdog quietened, CONFIG0 back right after its erase, the algorithms loaded
// again for parts that need it, the partial erase and its check from the APROM
// offset, the serial number in the read-back buffers, and the chip let go at the
// end. What the chip holds is read from the simulated chip itself.
#include <gtest/gtest.h>

#include <cstdio>
#include <optional>
#include <random>

#include "catalogue/decoders.hpp"
#include "catalogue/part_tables.hpp"
#include "catalogue/series.hpp"
#include "flows/connect.hpp"
#include "flows/families/tazren_azkelor.hpp"
#include "flows/program.hpp"
#include "tests/flows/flow_fixture.hpp"
#include "tests/support/random_bytes.hpp"

namespace quillon::test {
namespace {

// The group's adapter class, with the resets and peripheral writes it sends.
template <class Base>
class RecordingIce : public Base {
 public:
  void MCU_RESET(int method, int type, int value, int extra) override {
    Note("reset %d %d %d %d", method, type, value, extra);
    Base::MCU_RESET(method, type, value, extra);
  }
  uint32_t ReadMemWord(uint32_t address, bool hideBp = false) override {
    if (address == 0xE000ED00u || address == 0x50000000u) Note("read %08X %d", address, hideBp ? 1 : 0);
    return Base::ReadMemWord(address, hideBp);
  }
  void WriteMemWord(uint32_t address, uint32_t value, bool hideBp = false, uint32_t* after = nullptr,
                    uint32_t* before = nullptr, uint32_t keepMask = 0) override {
    if (address >= 0x40000000u && address < 0x60000000u) Note("write %08X %08X %08X", address, value, keepMask);
    Base::WriteMemWord(address, value, hideBp, after, before, keepMask);
  }
  template <class... A>
  void Note(const char* format, A... args) {
    char line[64];
    std::snprintf(line, sizeof line, format, args...);
    calls.emplace_back(line);
  }
  std::vector<std::string> calls;
};

struct GroupCase {
  const char* name;
  bool azkelor;
  int seriesIndex;
  uint32_t watchdog;
};

class TazrenProgram : public ::testing::TestWithParam<GroupCase> {
 protected:
  const flows::TazrenGroup& Group() const {
    return GetParam().azkelor ? flows::AzkelorGroup() : flows::TazrenFozrelGroup();
  }
  // The first catalogue part of the series the predicate accepts.
  bool MakeChip(const std::function<bool(const ChipFlashInfo&)>& accept = nullptr,
                const std::function<void(sim::ChipProfile&)>& adjust = nullptr) {
    for (const catalogue::KnownChip& k : catalogue::KnownChips()) {
      if (k.seriesIndex != GetParam().seriesIndex) continue;
      ChipFlashInfo r{};
      if (!Group().decode(k.productId, k.deviceId, 0xFFFFFFFFu, 0xFFFFFFFFu, &r)) continue;
      if (accept && !accept(r)) continue;
      std::optional<sim::ChipProfile> profile = sim::ChipForPart(k);
      if (!profile) continue;
      if (adjust) adjust(*profile);
      chip_ = std::make_shared<sim::SimTarget>(*profile);
      break;
    }
    if (!chip_) return false;
    link::InProcessHub::Instance().DetachAll();
    link::PortRegistry::Instance().SetTransports({std::make_shared<link::HubTransport>()});
    adapter_ = std::make_shared<sim::SimAdapter>(sim::SimAdapterConfig{}, chip_);
    link::InProcessHub::Instance().Attach("a0", adapter_);
    if (GetParam().azkelor)
      ice_ = std::make_unique<RecordingIce<CICE_Azkelor<CICE_M0_Cache>>>();
    else
      ice_ = std::make_unique<RecordingIce<CICE_Tazren_Fozrel<CICE_M0_Cache>>>();
    ice_->Open(0);
    return ice_->IsOpen();
  }
  std::vector<std::string>& Calls() {
    if (GetParam().azkelor) return static_cast<RecordingIce<CICE_Azkelor<CICE_M0_Cache>>&>(*ice_).calls;
    return static_cast<RecordingIce<CICE_Tazren_Fozrel<CICE_M0_Cache>>&>(*ice_).calls;
  }
  void TearDown() override {
    algorithms_ = {};
    ice_.reset();
    link::PortRegistry::Instance().CloseAll();
    link::InProcessHub::Instance().DetachAll();
  }
  static bool HaveImages() { return std::filesystem::exists(ImageFile("FlashAlgorithm_Azkelor.a")); }
  void Connect() {
    desc_ = flows::TazrenGroupDescription(Group());
    const char* flash = GetParam().azkelor ? "FlashAlgorithm_Azkelor.a" : "FlashAlgorithm_Ryxvol.a";
    const char* random = GetParam().azkelor ? "RandAlgorithm_Azkelor.a" : "RandAlgorithm_Ryxvol.a";
    flows::LoadAlgorithmFiles(*ice_, algorithms_, ImageFile(random), ImageFile(flash));
    uint32_t clock = 4000;
    flows::ConnectOptions o;
    ASSERT_EQ(flows::ConnectTarget(*ice_, desc_, algorithms_, layout_, clock, o, events_, nullptr),
              flows::ConnectResult::Connected);
    Calls().clear();
  }
  const flows::RegionLayout& Region(int kind) {
    const flows::RegionLayout* r = layout_.Find(kind);
    EXPECT_NE(r, nullptr) << kind;
    static flows::RegionLayout none;
    return r ? *r : none;
  }
  flows::RegionImage Request(int kind, const std::vector<uint8_t>& data) {
    flows::RegionImage r;
    r.kind = kind;
    r.name = kind == flows::kRegionAprom   ? "APROM"
             : kind == flows::kRegionLdrom ? "LDROM"
             : kind == flows::kRegionSprom ? "SPROM"
                                           : "Data Flash";
    if (!data.empty()) r.segments.push_back({0, data});
    return r;
  }
  // The operation as the window runs it: the layout it leaves is the chip's.
  flows::ProgramOutcome Run() {
    flows::ProgramOutcome out = flows::ProgramChip(*ice_, desc_, algorithms_, layout_, request_, events_);
    layout_ = out.layout;
    return out;
  }
  bool Called(const std::string& call) { return std::find(Calls().begin(), Calls().end(), call) != Calls().end(); }
  std::string Word(uint32_t address) {
    const auto b = chip_->Peek(address, 4);
    char text[16];
    std::snprintf(text, sizeof text, "%08X", b[0] | b[1] << 8 | b[2] << 16 | uint32_t(b[3]) << 24);
    return text;
  }
  uint32_t Register(uint32_t address) {
    uint8_t b[4];
    EXPECT_TRUE(chip_->Read(address, b));
    return b[0] | b[1] << 8 | b[2] << 16 | uint32_t(b[3]) << 24;
  }

  std::shared_ptr<sim::SimTarget> chip_;
  std::shared_ptr<sim::SimAdapter> adapter_;
  std::unique_ptr<CICE> ice_;
  flows::FamilyDescription desc_;
  flows::Algorithms algorithms_;
  flows::ChipLayout layout_;
  flows::ProgramRequest request_;
  RecordingEvents events_;
};

// A watchdog that lets go of its enable bit gets the one masked write; one the
// chip keeps enabled also gets its longest period and reset mode.
TEST_P(TazrenProgram, TheWatchdogIsQuietenedByMaskedWrites) {
  if (!HaveImages()) GTEST_SKIP() << "target images not built";
  const uint32_t w = GetParam().watchdog;
  for (bool stuck : {false, true}) {
    SCOPED_TRACE(stuck);
    TearDown();
    chip_.reset();
    ASSERT_TRUE(MakeChip(nullptr, [&](sim::ChipProfile& p) {
      p.resetWords.emplace_back(w, 0x80000087u);
      if (stuck) p.stuckBits.emplace_back(w, 0x80u);
    }));
    Connect();
    request_.options.erase = request_.options.program = request_.options.verify = false;
    ASSERT_TRUE(Run().completed);
    char first[64], second[64];
    std::snprintf(first, sizeof first, "write %08X 00000000 7FFFFF7F", w);
    std::snprintf(second, sizeof second, "write %08X 00000701 FFFFF8FE", w);
    EXPECT_TRUE(Called(first));
    EXPECT_EQ(Called(second), stuck);
    // (The closing reset brings the word back to its reset value, so the word
    // itself is not looked at afterwards: the second write shows what the
    // first left.)
  }
}

// The end of an operation: the algorithm's closing call, the controller word
// and the reset that lets the chip run, with the batch flag; with reset after
// programming only the chip reset.
TEST_P(TazrenProgram, TheChipIsLetGoWithTheBatchFlag) {
  if (!HaveImages()) GTEST_SKIP() << "target images not built";
  ASSERT_TRUE(MakeChip());
  Connect();
  ASSERT_TRUE(chip_->Write(0x5000C01Cu, std::vector<uint8_t>{0xFF, 0xFF, 0xFF, 0xFF}));
  const auto data = Bytes(0x300, 5);
  request_.images = {Request(flows::kRegionLdrom, data)};
  request_.options.batch = true;
  ASSERT_TRUE(Run().completed);
  EXPECT_EQ(chip_->Peek(Region(flows::kRegionLdrom).base, 0x300), data);
  ASSERT_GE(Calls().size(), 2u);
  EXPECT_EQ(Calls()[Calls().size() - 2], "write 5000C01C 00000000 00000000");
  EXPECT_EQ(Calls().back(), "reset 5 4 1 0");
  EXPECT_EQ(Register(0x5000C01Cu), 0u);

  Calls().clear();
  request_.options.resetAfter = true;
  flows::ProgramOutcome out = Run();
  EXPECT_TRUE(out.completed && out.chipReset);
  EXPECT_FALSE(Called("reset 5 4 1 0"));
  EXPECT_FALSE(Called("write 5000C01C 00000000 00000000"));
}

// APROM images around what one pipelined call of the algorithm takes and several
// times its buffer: each goes up in pieces the buffer holds, whole pages but the
// last, and the chip holds all of it.
TEST_P(TazrenProgram, ImagesLargerThanOneCallGoUpInPiecesTheBufferHolds) {
  if (!HaveImages()) GTEST_SKIP() << "target images not built";
  ASSERT_TRUE(MakeChip());
  Connect();
  const flows::RegionLayout aprom = Region(flows::kRegionAprom);
  const uint32_t buffer = algorithms_.flash->GetBufferSize();
  ASSERT_GT(buffer, 0u);
  for (uint32_t size : {0x1C00u, 0x1F00u, 4 * buffer + 0x104u}) {
    SCOPED_TRACE(size);
    ASSERT_LE(size, aprom.size);
    const auto data = Bytes(size, size);
    request_.images = {Request(flows::kRegionAprom, data)};
    try {
      ASSERT_TRUE(Run().completed);
    } catch (const CICEException& e) {
      FAIL() << e.GetText();
    }
    EXPECT_EQ(chip_->Peek(aprom.base, size), data);
  }
}

// Where the algorithm's stack leaves a buffer whose half holds no page, the
// pipelined calls cannot be used: each call then takes one page in the whole
// buffer.
TEST_P(TazrenProgram, ABufferWhoseHalfHoldsNoPageProgramsAPagePerCall) {
  if (!HaveImages()) GTEST_SKIP() << "target images not built";
  ASSERT_TRUE(MakeChip());
  Connect();
  const uint32_t page = algorithms_.flash->GetFlashDevice()->szPage;
  const uint32_t buffer = algorithms_.flash->GetBufferSize();
  const uint32_t wanted = page + page / 2;
  ASSERT_GT(buffer, wanted + 8);
  desc_.stackSize += (buffer - wanted) & ~7u;
  const flows::RegionLayout aprom = Region(flows::kRegionAprom);
  const auto data = Bytes(4 * page + 0x24, 21);
  request_.images = {Request(flows::kRegionAprom, data)};
  try {
    ASSERT_TRUE(Run().completed);
  } catch (const CICEException& e) {
    FAIL() << e.GetText();
  }
  const uint32_t left = algorithms_.flash->GetBufferSize();
  EXPECT_GE(left, page);
  EXPECT_LT(algorithms_.flash->GetPipelinedPieceSize(), page);
  EXPECT_EQ(chip_->Peek(aprom.base, static_cast<uint32_t>(data.size())), data);
}

// Partial erase with CONFIG selected: CONFIG0 with the bits the chip must keep
// is back right after the CONFIG page is erased, before any other region is.
TEST_P(TazrenProgram, PartialEraseWritesConfig0RightAfterTheConfigErase) {
  if (!HaveImages()) GTEST_SKIP() << "target images not built";
  ASSERT_TRUE(MakeChip());
  Connect();
  const uint32_t config = Region(flows::kRegionConfig).base;
  const uint32_t ldrom = Region(flows::kRegionLdrom).base;
  const auto data = Bytes(0x200, 6);
  ASSERT_TRUE(chip_->Load(ldrom, std::vector<uint8_t>(0x200, 0x11)));
  request_.options.partialErase = true;
  request_.images = {Request(flows::kRegionLdrom, data)};
  // CONFIG0 with bit 10 clear (and bit 7, which the erase does not restore).
  request_.options.config = std::array<uint32_t, 4>{0xFFFFFB7Fu, 0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu};
  std::vector<std::string> configWhileLdromErases;
  std::string configBeforeProgram;
  events_.onPost = [&](flows::ProgressEvent code, uint32_t) {
    // Erase progress once LDROM is being erased; the program step's start.
    if (code == flows::ProgressEvent::ErasePercent && chip_->Peek(ldrom, 1)[0] == 0xFF)
      configWhileLdromErases.push_back(Word(config));
    if (code == flows::ProgressEvent::OperationStart) configBeforeProgram = Word(config);
  };
  ASSERT_TRUE(Run().completed);
  ASSERT_FALSE(configWhileLdromErases.empty());
  const uint32_t keep = GetParam().azkelor ? 0xFFFFFBFFu : 0xFFFFFBFBu;
  char expected[16];
  std::snprintf(expected, sizeof expected, "%08X", 0xFFFFFB7Fu | keep);
  EXPECT_EQ(configBeforeProgram, expected);
  // Tazren/Fozrel erases CONFIG first, so LDROM is erased with CONFIG0 in place;
  // Azkelor erases CONFIG last.
  EXPECT_EQ(configWhileLdromErases.front(), GetParam().azkelor ? "FFFFFFFF" : expected);
  EXPECT_EQ(Word(config), "FFFFFB7F");
  EXPECT_EQ(chip_->Peek(ldrom, 0x200), data);
  EXPECT_EQ(layout_.config[0], 0xFFFFFB7Fu);
}

// A part that must start its algorithm afresh after a CONFIG0 bit 2 change gets
// the controller word and a new algorithm download between the CONFIG erase and
// the next region's.
TEST_P(TazrenProgram, PartsWithTheOptionFlagReloadTheAlgorithmsAfterTheConfigErase) {
  if (!HaveImages()) GTEST_SKIP() << "target images not built";
  if (GetParam().azkelor) GTEST_SKIP() << "the group has no such parts";
  if (!MakeChip([](const ChipFlashInfo& r) { return r.reloadOnConfigBit2; }))
    GTEST_SKIP() << "no catalogue part of the series has the flag";
  Connect();
  const auto data = Bytes(0x100, 7);
  request_.options.partialErase = true;
  request_.images = {Request(flows::kRegionLdrom, data)};
  for (uint32_t config0 : {0xFFFFFFFFu, 0xFFFFFFFBu}) {
    SCOPED_TRACE(config0);
    Calls().clear();
    request_.options.config = std::array<uint32_t, 4>{config0, 0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu};
    ASSERT_TRUE(Run().completed);
    // Loads: the one of the partial erase, the one after the CONFIG erase when
    // bit 2 changed.
    const auto loads = std::count(Calls().begin(), Calls().end(), "reset 2 0 0 0");
    const bool changed = config0 == 0xFFFFFFFBu;
    EXPECT_EQ(loads, changed ? 2 : 1);
    EXPECT_EQ(std::count(Calls().begin(), Calls().end(), "write 5000C01C 00000000 00000000"), changed ? 2 : 1);
    EXPECT_EQ(chip_->Peek(Region(flows::kRegionLdrom).base, 0x100), data);
  }
}

// Partial erase with programming off erases APROM from the offset and its check
// starts there; with LDROM, APROM, data flash and CONFIG all selected after a
// whole-chip erase the check covers APROM from its base.
TEST_P(TazrenProgram, EraseOnlyStartsAtTheApromOffset) {
  if (!HaveImages()) GTEST_SKIP() << "target images not built";
  ASSERT_TRUE(MakeChip());
  Connect();
  const flows::RegionLayout aprom = Region(flows::kRegionAprom);
  const auto below = Bytes(0x1000, 8);
  ASSERT_TRUE(chip_->Load(aprom.base, below));
  ASSERT_TRUE(chip_->Load(aprom.base + 0x1000, std::vector<uint8_t>(0x800, 0x22)));
  request_.options.program = false;
  request_.options.partialErase = true;
  request_.options.offsets[flows::kRegionAprom] = 0x1000;
  request_.images = {Request(flows::kRegionAprom, {})};
  flows::ProgramOutcome out = Run();
  ASSERT_TRUE(out.completed);
  EXPECT_EQ(chip_->Peek(aprom.base, 0x1000), below);
  EXPECT_EQ(chip_->Peek(aprom.base + 0x1000, 0x800), std::vector<uint8_t>(0x800, 0xFF));
  EXPECT_EQ(out.readBack[flows::kRegionAprom].size(), aprom.size);

  // Whole-chip erase, every region selected: the check runs from the APROM base
  // and CONFIG reads back erased.
  ASSERT_TRUE(chip_->Load(aprom.base, below));
  request_.options.partialErase = false;
  const flows::RegionLayout* dflash = layout_.Find(flows::kRegionDataFlashInAprom);
  request_.images = {Request(flows::kRegionLdrom, {}), Request(flows::kRegionAprom, {})};
  if (dflash) request_.images.push_back(Request(flows::kRegionDataFlashInAprom, {}));
  request_.options.config = std::array<uint32_t, 4>{0xFFFFFF7Fu, 0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu};
  out = Run();
  ASSERT_TRUE(out.completed);
  EXPECT_EQ(chip_->Peek(aprom.base, 0x1000), std::vector<uint8_t>(0x1000, 0xFF));
  EXPECT_EQ(layout_.config[0], 0xFFFFFFFFu);
}

// The serial number lands on the chip and in the read-back buffer of the region
// that holds it; the APROM buffer starts at the APROM base, the image behind
// the offset.
TEST_P(TazrenProgram, SerialNumberLandsInTheReadBackBuffers) {
  if (!HaveImages()) GTEST_SKIP() << "target images not built";
  ASSERT_TRUE(MakeChip());
  Connect();
  const flows::RegionLayout aprom = Region(flows::kRegionAprom);
  const auto data = Bytes(0x800, 9);
  request_.options.offsets[flows::kRegionAprom] = 0x800;
  request_.images = {Request(flows::kRegionAprom, data)};
  request_.options.serialNumber = true;
  request_.options.serialAddress = aprom.base + 0x900;
  request_.options.serialValue = 0x12345678u;
  flows::ProgramOutcome out = Run();
  ASSERT_TRUE(out.completed);
  auto expected = data;
  expected[0x100] = 0x78, expected[0x101] = 0x56, expected[0x102] = 0x34, expected[0x103] = 0x12;
  EXPECT_EQ(chip_->Peek(aprom.base + 0x800, 0x800), expected);
  const auto& back = out.readBack[flows::kRegionAprom];
  ASSERT_EQ(back.size(), 0x1000u);
  EXPECT_EQ(std::vector<uint8_t>(back.begin() + 0x800, back.end()), expected);
  EXPECT_EQ(std::vector<uint8_t>(back.begin(), back.begin() + 0x800), std::vector<uint8_t>(0x800, 0xFF));
}

// A HEX image goes where its records are, gaps included; one outside the
// region names its start address.
TEST_P(TazrenProgram, HexImagesGoToTheirOwnAddresses) {
  if (!HaveImages()) GTEST_SKIP() << "target images not built";
  ASSERT_TRUE(MakeChip());
  Connect();
  const flows::RegionLayout aprom = Region(flows::kRegionAprom);
  // Two records' worth of data with a gap between, as the image loader keeps them.
  std::vector<uint8_t> image = Bytes(0x300, 10);
  std::fill(image.begin() + 0x100, image.begin() + 0x200, 0xFF);
  ASSERT_TRUE(chip_->Load(aprom.base, std::vector<uint8_t>(0x100, 0x33)));
  flows::RegionImage r = Request(flows::kRegionAprom, image);
  r.hex = true;
  r.segments[0].address = aprom.base + 0x1400;
  request_.images = {r};
  request_.options.offsets[flows::kRegionAprom] = 0x200;  // a binary's offset; a HEX names its own place
  ASSERT_TRUE(Run().completed);
  EXPECT_EQ(chip_->Peek(aprom.base + 0x1400, 0x300), image);
  EXPECT_EQ(chip_->Peek(aprom.base, 0x100), std::vector<uint8_t>(0x100, 0xFF));

  request_.images[0].segments[0].address = aprom.base + aprom.size;
  try {
    Run();
    ADD_FAILURE() << "no failure";
  } catch (const CICEException& e) {
    char expectedText[96];
    std::snprintf(expectedText, sizeof expectedText,
                  "The start address 0x%08X of Hex file for APROM programming is out of range.",
                  aprom.base + aprom.size);
    EXPECT_EQ(std::string(e.GetText()), expectedText);
  }
}

// An image that does not fit is refused before the chip is touched: no reset,
// no register written, the chip's flash as it was.
TEST_P(TazrenProgram, ARefusedImageLeavesTheChipUntouched) {
  if (!HaveImages()) GTEST_SKIP() << "target images not built";
  ASSERT_TRUE(MakeChip());
  Connect();
  const flows::RegionLayout aprom = Region(flows::kRegionAprom);
  const auto old = Bytes(0x400, 11);
  ASSERT_TRUE(chip_->Load(aprom.base, old));
  request_.options.offsets[flows::kRegionAprom] = 0x400;
  request_.images = {Request(flows::kRegionAprom, Bytes(aprom.size - 0x400 + 1, 12))};
  try {
    Run();
    ADD_FAILURE() << "no failure";
  } catch (const CICEException& e) {
    EXPECT_EQ(std::string(e.GetText()), "The write address or size exceeds the range of APROM.");
  }
  EXPECT_EQ(Calls(), std::vector<std::string>{});
  EXPECT_EQ(chip_->Peek(aprom.base, 0x400), old);
}

// The window's connect reads the core word with the breakpoints hidden and,
// once its read-back released the algorithm, clears the controller word.
TEST_P(TazrenProgram, TheWindowsConnectHidesBreakpointsAndClearsTheControllerWord) {
  if (!HaveImages()) GTEST_SKIP() << "target images not built";
  ASSERT_TRUE(MakeChip());
  const catalogue::SeriesEntry* series = catalogue::GetSeries(GetParam().seriesIndex);
  ASSERT_NE(series, nullptr);
  desc_ = GetParam().azkelor ? flows::AzkelorSeriesDescription(series->seriesId)
                             : flows::TazrenFozrelSeriesDescription(series->seriesId);
  const char* flash = GetParam().azkelor ? "FlashAlgorithm_Azkelor.a" : "FlashAlgorithm_Ryxvol.a";
  const char* random = GetParam().azkelor ? "RandAlgorithm_Azkelor.a" : "RandAlgorithm_Ryxvol.a";
  flows::LoadAlgorithmFiles(*ice_, algorithms_, ImageFile(random), ImageFile(flash));
  uint32_t clock = 4000;
  ASSERT_EQ(flows::ConnectTarget(*ice_, desc_, algorithms_, layout_, clock, {}, events_, nullptr),
            flows::ConnectResult::Connected);
  EXPECT_TRUE(Called("read E000ED00 1"));
  EXPECT_FALSE(Called("read E000ED00 0"));
  // The product id too: a chip stopped at a breakpoint shows its own word.
  EXPECT_TRUE(Called("read 50000000 1"));
  EXPECT_FALSE(Called("read 50000000 0"));
  ASSERT_FALSE(Calls().empty());
  EXPECT_EQ(Calls().back(), "write 5000C01C 00000000 00000000");
  // The watchdog is quietened before the chip is asked anything.
  char watchdog[64];
  std::snprintf(watchdog, sizeof watchdog, "write %08X 00000000 7FFFFF7F", GetParam().watchdog);
  EXPECT_TRUE(Called(watchdog)) << ::testing::PrintToString(Calls());
  // In this order: the core, the reset, the watchdog, then the product id.
  const std::vector<std::string>& calls = Calls();
  const auto core = std::find(calls.begin(), calls.end(), "read E000ED00 1");
  const auto reset = std::find(core, calls.end(), "reset 0 0 0 0");
  const auto quiet = std::find(reset, calls.end(), std::string(watchdog));
  const auto id = std::find(calls.begin(), calls.end(), "read 50000000 1");
  EXPECT_TRUE(core < reset && reset < quiet && quiet < id && id != calls.end()) << ::testing::PrintToString(calls);
  // A probe's progress ends at its last piece: no "Read 100%" of its own.
  for (const auto& [event, value] : events_.posts)
    EXPECT_FALSE(event == flows::ProgressEvent::ReadPercent && value == 100u);
}

// The window's whole read at connect takes LDROM first, then APROM, the data
// flash and (where the part has one) the SPROM.
TEST_P(TazrenProgram, TheConnectReadsLdromFirst) {
  if (!HaveImages()) GTEST_SKIP() << "target images not built";
  ASSERT_TRUE(MakeChip());
  const catalogue::SeriesEntry* series = catalogue::GetSeries(GetParam().seriesIndex);
  ASSERT_NE(series, nullptr);
  desc_ = GetParam().azkelor ? flows::AzkelorSeriesDescription(series->seriesId)
                             : flows::TazrenFozrelSeriesDescription(series->seriesId);
  const char* flash = GetParam().azkelor ? "FlashAlgorithm_Azkelor.a" : "FlashAlgorithm_Ryxvol.a";
  const char* random = GetParam().azkelor ? "RandAlgorithm_Azkelor.a" : "RandAlgorithm_Ryxvol.a";
  flows::LoadAlgorithmFiles(*ice_, algorithms_, ImageFile(random), ImageFile(flash));
  flows::ReadBackBuffers buffers;
  // The regions in the order their buffers fill (each read ends with a progress post).
  std::vector<int> order;
  events_.onPost = [&](flows::ProgressEvent, uint32_t) {
    for (const auto& [kind, bytes] : buffers)
      if (std::find(order.begin(), order.end(), kind) == order.end()) order.push_back(kind);
  };
  flows::ConnectOptions o;
  o.readBack = true;
  uint32_t clock = 4000;
  ASSERT_EQ(flows::ConnectTarget(*ice_, desc_, algorithms_, layout_, clock, o, events_, &buffers),
            flows::ConnectResult::Connected);
  events_.onPost = nullptr;
  std::vector<int> expected;
  for (int kind : {flows::kRegionLdrom, flows::kRegionAprom, flows::kRegionAprom1, flows::kRegionDataFlash,
                   flows::kRegionDataFlashInAprom, flows::kRegionSprom})
    if (buffers.count(kind)) expected.push_back(kind);
  ASSERT_GE(expected.size(), 2u);
  EXPECT_EQ(order, expected);
  EXPECT_EQ(buffers.size(), expected.size());
}

// A chip without customer id words (a device id of 0x1Dxxxxxx) that the
// window does not take: the series check is given the part name the window
// shows, not an empty one.
TEST_P(TazrenProgram, TheSeriesCheckOfAChipWithoutCustomerIdGetsTheShownPartName) {
  if (!HaveImages()) GTEST_SKIP() << "target images not built";
  ASSERT_TRUE(MakeChip(nullptr, [](sim::ChipProfile& p) { p.partId2 = 0x1D00ABCDu; }));
  const catalogue::SeriesEntry* series = catalogue::GetSeries(GetParam().seriesIndex);
  ASSERT_NE(series, nullptr);
  desc_ = GetParam().azkelor ? flows::AzkelorSeriesDescription(series->seriesId)
                             : flows::TazrenFozrelSeriesDescription(series->seriesId);
  const char* flash = GetParam().azkelor ? "FlashAlgorithm_Azkelor.a" : "FlashAlgorithm_Ryxvol.a";
  const char* random = GetParam().azkelor ? "RandAlgorithm_Azkelor.a" : "RandAlgorithm_Ryxvol.a";
  flows::LoadAlgorithmFiles(*ice_, algorithms_, ImageFile(random), ImageFile(flash));
  struct NamesAsked : RecordingEvents {
    std::optional<std::string> DetectedSeries(uint32_t, uint32_t, const std::string& partName, int) override {
      names.push_back(partName);
      return std::nullopt;
    }
    std::vector<std::string> names;
  } events;
  flows::ConnectOptions o;
  o.shownPartNumber = "SHOWN PART";
  uint32_t clock = 4000;
  EXPECT_EQ(flows::ConnectTarget(*ice_, desc_, algorithms_, layout_, clock, o, events, nullptr),
            flows::ConnectResult::Disconnect);
  EXPECT_EQ(events.names, std::vector<std::string>{"SHOWN PART"});
}

INSTANTIATE_TEST_SUITE_P(Groups, TazrenProgram,
                         ::testing::Values(GroupCase{"Tazren", false, 2, 0x40004000u},
                                           GroupCase{"Azkelor", true, 24, 0x40040000u}),
                         [](const auto& i) { return std::string(i.param.name); });

}  // namespace
}  // namespace quillon::test
