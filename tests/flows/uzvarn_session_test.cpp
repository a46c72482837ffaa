// The Uzvarn window's rows of the shared link states on its simulated chip: the
// probe at 512 kHz and a clock search that stops at 1000 kHz, the connect that
// halves its clock while at least 512 kHz, the target supply always on while the
// link is up, and the adapters whose offline storage can keep SPI-flash data.
#include <gtest/gtest.h>

#include <optional>
#include <random>

#include "flows/adapter_session.hpp"
#include "flows/connect.hpp"
#include "flows/families/family_keys.hpp"
#include "common/crypto/crypto_helpers.hpp"
#include "flows/families/uzvarn.hpp"
#include "flows/program.hpp"
#include "flows/session.hpp"
#include "flows/spi_flash.hpp"
#include "flows/target_watch.hpp"
#include "link/ice_m4.hpp"
#include "sim/spi_flash.hpp"
#include "tests/flows/flow_fixture.hpp"
#include "tests/support/random_bytes.hpp"
#include "config/app_config.hpp"
#include "config/config.hpp"
#include "flows/families/registry.hpp"
#include "flows/families/sylvex.hpp"
#include "link/hub_transport.hpp"
#include "link/port_registry.hpp"
#include "sim/sim_adapter.hpp"
#include "sim/target/sim_target.hpp"

namespace quillon::test {
namespace {

using UzvarnIce = CICE_Wozrik<CICE_M4_Cache>;

class RecordingUzvarnIce : public UzvarnIce {
 public:
  bool SetClockAndPower(uint32_t clockKHz, uint32_t targetMv, bool power, uint16_t* readings = nullptr,
                        uint8_t* powered = nullptr) override {
    clocks.push_back(clockKHz);
    powers.push_back(power);
    return UzvarnIce::SetClockAndPower(clockKHz, targetMv, power, readings, powered);
  }
  std::vector<uint32_t> clocks;
  std::vector<bool> powers;
};

class UzvarnSession : public ::testing::Test {
 protected:
  bool MakeChip(const char* name) {
    std::optional<sim::ChipProfile> profile = sim::FindChip(name);
    if (!profile) return false;
    chip_ = std::make_shared<sim::SimTarget>(*profile);
    link::InProcessHub::Instance().DetachAll();
    link::PortRegistry::Instance().SetTransports({std::make_shared<link::HubTransport>()});
    adapter_ = std::make_shared<sim::SimAdapter>(sim::SimAdapterConfig{}, chip_);
    link::InProcessHub::Instance().Attach("a0", adapter_);
    desc_ = flows::UzvarnSeriesDescription(flows::kSeriesUzvarn);
    ice_ = std::make_unique<RecordingUzvarnIce>();
    ice_->Open(0);
    return ice_->IsOpen();
  }
  void TearDown() override {
    algorithms_ = {};
    ice_.reset();
    link::PortRegistry::Instance().CloseAll();
    link::InProcessHub::Instance().DetachAll();
  }
  static bool HaveImages() {
    return std::filesystem::exists(ImageFile("FlashAlgorithm_Wozrik.a")) &&
           std::filesystem::exists(ImageFile("RandAlgorithm_Wozrik.a")) &&
           std::filesystem::exists(ImageFile("FlashAlgorithm_Wozrik_SPI.a"));
  }
  // The image into the board's SPI flash through the SPI-flash algorithm, the
  // flash readied by the family's command block.
  // Through the plan, the flash on its port and nothing else on the chip.
  // cipherOn: the options leave the cipher on; chosen: the command block sent.
  flows::ProgramOutcome ProgramSpi(uint32_t address, const std::vector<uint8_t>& data, bool cipherOn = false,
                                   flows::SpiFlashCommands* chosen = nullptr) {
    flows::LoadAlgorithmFiles(*ice_, algorithms_, ImageFile("RandAlgorithm_Wozrik.a"),
                              ImageFile("FlashAlgorithm_Wozrik.a"));
    flows::SpiFlashAccess access =
        flows::UzvarnSpiFlashAccess(ImageFile("FlashAlgorithm_Wozrik_SPI.a"), 0, 0, cipherOn, chosen);
    access.ramSize = 0x8000;
    flows::ChipLayout layout;
    layout.regions.push_back(flows::SpiFlashRegion(access));
    std::vector<flows::RegionImage> images(1);
    images[0].kind = flows::kRegionExternalFlash;
    images[0].name = "SPI flash";
    images[0].segments = {{0, data}};
    flows::ProgramOptions o;
    o.leaveChip = true;
    o.offsets[flows::kRegionExternalFlash] = address;
    o.portRegions.push_back(flows::PortRegion{});
    const flows::ProgramPlan plan = flows::PlanProgram(desc_, layout, images, o);
    flows::SpiFlashPort port(*ice_, desc_, algorithms_, std::move(access));
    return flows::RunPlan(*ice_, desc_, algorithms_, plan, events_, {{flows::kRegionExternalFlash, &port}});
  }
  flows::ConnectResult ConnectChip() {
    flows::LoadAlgorithmFiles(*ice_, algorithms_, ImageFile("RandAlgorithm_Wozrik.a"),
                              ImageFile("FlashAlgorithm_Wozrik.a"));
    uint32_t clock = 4000;
    return flows::ConnectTarget(*ice_, desc_, algorithms_, layout_, clock, {}, events_, nullptr);
  }
  // A request that programs the image at the APROM's start.
  static flows::ProgramRequest ApromRequest(const std::vector<uint8_t>& image) {
    flows::RegionImage r;
    r.kind = flows::kRegionAprom;
    r.name = "APROM";
    r.segments.push_back({0, image});
    flows::ProgramRequest request;
    request.images = {r};
    return request;
  }

  std::shared_ptr<sim::SimTarget> chip_;
  std::shared_ptr<sim::SimAdapter> adapter_;
  std::unique_ptr<RecordingUzvarnIce> ice_;
  flows::FamilyDescription desc_;
  flows::Algorithms algorithms_;
  flows::ChipLayout layout_;
  RecordingEvents events_;
};

// The probe tests the link at 512 kHz, then searches 4000, 2000 and 1000 kHz
// (never 500): a target that is there is found at 4000 kHz; a silent one is not
// looked for below 512 kHz by the first method.
TEST_F(UzvarnSession, TheProbeStartsAt512AndSearchesDownTo1000) {
  ASSERT_TRUE(MakeChip("Uzvarn"));
  uint32_t clock = 0;
  ASSERT_TRUE(flows::ProbeTarget(*ice_, desc_, 3300, clock, true));
  EXPECT_EQ(clock, 4000u);
  EXPECT_EQ(ice_->clocks, (std::vector<uint32_t>{512, 4000}));

  adapter_->SetTargetPresent(false);
  ice_->clocks.clear();
  EXPECT_FALSE(flows::ProbeTarget(*ice_, desc_, 3300, clock, true));
  ASSERT_FALSE(ice_->clocks.empty());
  EXPECT_EQ(ice_->clocks.front(), 512u);
  for (uint32_t c : ice_->clocks) EXPECT_GE(c, 512u);
}

// A connect whose chip does not answer halves its clock while at least 512 kHz:
// 4000, 2000, 1000 and 500 kHz, then the erase question; the clock stays 500.
TEST_F(UzvarnSession, ASilentTargetIsTriedDownTo500ThenTheEraseIsAsked) {
  if (!HaveImages()) GTEST_SKIP() << "target images not built";
  ASSERT_TRUE(MakeChip("Uzvarn"));
  adapter_->SetTargetPresent(false);
  flows::LoadAlgorithmFiles(*ice_, algorithms_, ImageFile("RandAlgorithm_Wozrik.a"),
                            ImageFile("FlashAlgorithm_Wozrik.a"));
  uint32_t clock = 4000;
  EXPECT_EQ(flows::ConnectTarget(*ice_, desc_, algorithms_, layout_, clock, {}, events_, nullptr),
            flows::ConnectResult::Disconnect);
  EXPECT_EQ(ice_->clocks, (std::vector<uint32_t>{4000, 2000, 1000, 500}));
  EXPECT_EQ(clock, 500u);
  ASSERT_EQ(events_.questions.size(), 1u);
  EXPECT_NE(events_.questions[0].text.find("to try to erase the whole chip"), std::string::npos)
      << events_.questions[0].text;
}

// An adapter pulled before the connect fails it as a silent chip does: the same
// slower clocks, then the erase question with the link's text; No looks for an
// adapter again.
TEST_F(UzvarnSession, AnAdapterGoneIsTriedDownTo500ThenTheEraseIsAsked) {
  if (!HaveImages()) GTEST_SKIP() << "target images not built";
  ASSERT_TRUE(MakeChip("Uzvarn"));
  flows::LoadAlgorithmFiles(*ice_, algorithms_, ImageFile("RandAlgorithm_Wozrik.a"),
                            ImageFile("FlashAlgorithm_Wozrik.a"));
  adapter_->Unplug();
  events_.answers = {flows::Answer::No};
  uint32_t clock = 4000;
  EXPECT_EQ(flows::ConnectTarget(*ice_, desc_, algorithms_, layout_, clock, {}, events_, nullptr),
            flows::ConnectResult::Reconnect);
  EXPECT_EQ(ice_->clocks, (std::vector<uint32_t>{4000, 2000, 1000, 500}));
  ASSERT_EQ(events_.questions.size(), 1u);
  EXPECT_EQ(events_.questions[0].buttons, flows::Buttons::YesNoCancel);
  EXPECT_NE(events_.questions[0].text.find("to try to erase the whole chip"), std::string::npos)
      << events_.questions[0].text;
}

// The block supplies the target whatever its supply flag says while the link is
// up; letting the link go switches it off unless the flag keeps it.
TEST(UzvarnKeys, TheSupplyIsOnWhileLinkedAndOffAtDisconnectUnlessKept) {
  const flows::FamilyKeys& k = flows::UzvarnKeys(flows::kSeriesUzvarn);
  CAppConfig_All c;
  for (bool kept : {false, true}) {
    c.Wozrik_suppy_power = kept;
    EXPECT_TRUE(flows::SupplyTarget(c, k));
    EXPECT_EQ(flows::SupplyOffAtDisconnect(c, k), !kept);
  }
}

// The offline storage keeps SPI-flash data only on a second- or
// third-generation adapter that reports at least 8 MiB of it.
TEST(UzvarnAdapter, OfflineSpiNeedsALaterGenerationWithEightMebibytes) {
  struct Case {
    int generation;
    uint32_t storage;
    bool capable;
  };
  const Case cases[] = {{0, 0x1000000u, false}, {1, 0x800000u, true},    {2, 0x1000000u, true},
                        {2, 0x7FFFFFu, false},  {1, 0xFFFFFFFFu, false}, {2, 0x40000u, false}};
  for (const Case& c : cases) {
    flows::AdapterInfo info;
    info.generation = c.generation;
    info.identityWord = c.storage;
    EXPECT_EQ(flows::OfflineSpiCapable(info), c.capable) << c.generation << " " << std::hex << c.storage;
  }
}

// The board's SPI flash holds the image where it was sent, the rest of the
// sectors it covered erased, and what lies outside them as it was.
TEST_F(UzvarnSession, TheBoardSpiFlashTakesTheImageAtItsAddress) {
  if (!HaveImages()) GTEST_SKIP() << "target images not built";
  ASSERT_TRUE(MakeChip("Uzvarn"));
  std::shared_ptr<sim::SpiFlash> flash = chip_->ExternalFlash();
  ASSERT_NE(flash, nullptr);
  ASSERT_TRUE(flash->Load(0, std::vector<uint8_t>(0x6000, 0x00)));
  const auto image = Bytes(0x2345, 11);
  flows::ProgramOutcome out;
  try {
    out = ProgramSpi(0x1100, image);
  } catch (const CICEException& e) {
    FAIL() << e.GetText();
  }
  EXPECT_TRUE(out.completed);
  EXPECT_EQ(flash->Read(0x1100, static_cast<uint32_t>(image.size())), image);
  EXPECT_EQ(flash->Read(0x1000, 0x100), std::vector<uint8_t>(0x100, 0xFF));
  EXPECT_EQ(flash->Read(0x0000, 0x1000), std::vector<uint8_t>(0x1000, 0x00));
  EXPECT_EQ(flash->Read(0x4000, 0x2000), std::vector<uint8_t>(0x2000, 0x00));
}

// The command block says the cipher is on whenever the options leave it on;
// with a zero key word the data goes plain, and it is compared.
TEST_F(UzvarnSession, TheCipherWordFollowsTheOptionAndZeroKeysLeaveTheDataCompared) {
  if (!HaveImages()) GTEST_SKIP() << "target images not built";
  ASSERT_TRUE(MakeChip("Uzvarn"));
  std::shared_ptr<sim::SpiFlash> flash = chip_->ExternalFlash();
  ASSERT_NE(flash, nullptr);
  const auto image = Bytes(0x1200, 13);
  flows::SpiFlashCommands chosen;
  flows::ProgramOutcome out;
  try {
    out = ProgramSpi(0x2000, image, true, &chosen);
  } catch (const CICEException& e) {
    FAIL() << e.GetText();
  }
  EXPECT_TRUE(out.completed);
  EXPECT_EQ(chosen.words[3], 1u);
  EXPECT_EQ(flash->Read(0x2000, static_cast<uint32_t>(image.size())), image);
  // Only data the cipher enciphers (both key words non-zero) goes uncompared.
  struct Case {
    uint32_t key0, key1;
    bool cipherOn, compared;
  };
  for (const Case& c : {Case{0, 0, true, true}, Case{0x11, 0, true, true}, Case{0x11, 0x22, true, false},
                        Case{0x11, 0x22, false, true}})
    EXPECT_EQ(flows::UzvarnSpiFlashAccess(ImageFile("FlashAlgorithm_Wozrik_SPI.a"), c.key0, c.key1, c.cipherOn).verify,
              c.compared)
        << c.key0 << " " << c.key1 << " " << c.cipherOn;
}

// A flash of a maker without known commands, and an image reaching past the
// flash's end, are refused before anything is erased.
TEST_F(UzvarnSession, AnUnknownFlashOrAnImagePastItsEndLeavesTheFlashAlone) {
  if (!HaveImages()) GTEST_SKIP() << "target images not built";
  struct Case {
    uint8_t maker;
    uint32_t address;
    const char* text;
  };
  const Case cases[] = {{0x9D, 0x1000, "Not support for this spi flash!"},
                        {0xEF, 0xFF000, "The write address or size exceeds the range of SPI flash."}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    TearDown();
    ASSERT_TRUE(MakeChip("Uzvarn"));
    auto flash = std::make_shared<sim::SpiFlash>(0x100000u, c.maker);
    ASSERT_TRUE(flash->Load(0, std::vector<uint8_t>(0x100000, 0x00)));
    ASSERT_TRUE(chip_->AttachExternalFlash(flash));
    try {
      ProgramSpi(c.address, Bytes(0x2000, 12));
      ADD_FAILURE() << "not refused";
    } catch (const CICEException& e) {
      EXPECT_STREQ(e.GetText(), c.text);
    }
    EXPECT_EQ(flash->Contents(), std::vector<uint8_t>(0x100000, 0x00));
  }
}

uint32_t WordAt(const std::vector<uint8_t>& b, size_t i) {
  return b[i] | b[i + 1] << 8 | b[i + 2] << 16 | uint32_t(b[i + 3]) << 24;
}

// The information block lands in the last 144 bytes of the region CONFIG0 bit 7
// boots from, after the images: it records the image, ends in its stamp and
// CRC, and the bytes of its page below it (the image's or the chip's own) stay.
TEST_F(UzvarnSession, TheInformationBlockEndsTheBootRegionAndKeepsItsPage) {
  if (!HaveImages()) GTEST_SKIP() << "target images not built";
  for (bool aprom : {true, false}) {
    SCOPED_TRACE(aprom ? "APROM" : "LDROM");
    TearDown();
    ASSERT_TRUE(MakeChip("Uzvarn"));
    ASSERT_EQ(ConnectChip(), flows::ConnectResult::Connected);
    const flows::RegionLayout* boot = layout_.Find(aprom ? flows::kRegionAprom : flows::kRegionLdrom);
    ASSERT_NE(boot, nullptr);
    const uint32_t end = boot->base + boot->size, at = end - 144;
    // The chip's own bytes just below the block, which no image covers.
    const auto own = Bytes(0x100, 31);
    ASSERT_TRUE(chip_->Load(at - 0x100, own));

    const auto image = Bytes(0x604, 32);
    flows::ProgramRequest request = ApromRequest(image);
    request.options.partialErase = true;
    request.options.config =
        std::array<uint32_t, 4>{aprom ? 0xFFFFFFFFu : 0xFFFFFF7Fu, 0xFFFFFFFFu, 0xFFFF5A5Au, 0xFFFFFFFFu};
    flows::UzvarnInfoBlockInput in;
    in.regions.emplace_back(0, image);
    for (size_t k = 0; k < in.key.size(); ++k) in.key[k] = uint8_t(k * 7 + 1);
    in.spiInfo = flows::UzvarnSpiInfoWords(nullptr);
    const std::vector<uint8_t> block = flows::UzvarnInfoBlock(in);
    request.options.areas.push_back(flows::UzvarnInfoBlockArea(at, block, aprom));
    try {
      ASSERT_TRUE(flows::ProgramChip(*ice_, desc_, algorithms_, layout_, request, events_).completed);
    } catch (const CICEException& e) {
      FAIL() << e.GetText();
    }
    const auto onChip = chip_->Peek(at, 144);
    EXPECT_EQ(onChip, block);
    EXPECT_EQ(WordAt(onChip, 0), 0u);
    EXPECT_EQ(WordAt(onChip, 4), image.size());
    EXPECT_EQ(WordAt(onChip, 136), 0x574255AAu);
    EXPECT_EQ(WordAt(onChip, 140), Crc32Msb(onChip.data(), 140));
    // The block's page keeps the chip's bytes below it; in APROM, which the
    // partial erase took whole from its offset, they read erased.
    EXPECT_EQ(chip_->Peek(at - 0x100, 0x100), aprom ? std::vector<uint8_t>(0x100, 0xFF) : own);
    EXPECT_EQ(chip_->Peek(0, static_cast<uint32_t>(image.size())), image);
  }
}

// A stop asked while the information block's page is erased waits for the page:
// the chip's own bytes below the block and the block itself are back in the
// flash, and the run then ends as stopped.
TEST_F(UzvarnSession, AStopDuringTheInformationBlockLeavesItsPageWhole) {
  if (!HaveImages()) GTEST_SKIP() << "target images not built";
  ASSERT_TRUE(MakeChip("Uzvarn"));
  ASSERT_EQ(ConnectChip(), flows::ConnectResult::Connected);
  const flows::RegionLayout* ldrom = layout_.Find(flows::kRegionLdrom);
  ASSERT_NE(ldrom, nullptr);
  const uint32_t at = ldrom->base + ldrom->size - 144;
  const auto own = Bytes(0x200, 33);
  ASSERT_TRUE(chip_->Load(at - 0x200, own));
  const auto image = Bytes(0x400, 34);
  flows::ProgramRequest request = ApromRequest(image);
  request.options.partialErase = true;
  request.options.config = std::array<uint32_t, 4>{0xFFFFFF7Fu, 0xFFFFFFFFu, 0xFFFF5A5Au, 0xFFFFFFFFu};
  flows::UzvarnInfoBlockInput in;
  in.regions.emplace_back(0, image);
  in.spiInfo = flows::UzvarnSpiInfoWords(nullptr);
  const std::vector<uint8_t> block = flows::UzvarnInfoBlock(in);
  request.options.areas.push_back(flows::UzvarnInfoBlockArea(at, block, false));
  // The first erase after the image was programmed is the block's page.
  bool programmed = false;
  events_.onPost = [&](flows::ProgressEvent e, uint32_t) {
    if (e == flows::ProgressEvent::ProgramPercent) programmed = true;
    if (e == flows::ProgressEvent::ErasePercent && programmed) events_.stop = true;
  };
  flows::ProgramOutcome out;
  try {
    out = flows::ProgramChip(*ice_, desc_, algorithms_, layout_, request, events_);
  } catch (const CICEException& e) {
    FAIL() << e.GetText();
  }
  ASSERT_TRUE(events_.stop.load());
  EXPECT_FALSE(out.completed);
  EXPECT_EQ(chip_->Peek(at - 0x200, 0x200), own);
  EXPECT_EQ(chip_->Peek(at, 144), block);
  EXPECT_EQ(chip_->Peek(0, static_cast<uint32_t>(image.size())), image);
}

// A serial number meets the information block only in the region CONFIG0 bit 7
// boots from: 148 bytes below its end is free, 147 is not.
TEST(UzvarnInfoBlock, TheSerialNumberIsKeptOutOfTheBootRegionsBlock) {
  flows::ChipLayout chip;
  chip.regions = {{flows::kRegionAprom, 0, 0x20000, 4096}, {flows::kRegionLdrom, 0x100000, 0x2000, 4096}};
  struct Case {
    uint32_t config0, address;
    bool meets;
  };
  const Case cases[] = {
      {0xFFFFFFFFu, 0x20000 - 148, false},  {0xFFFFFFFFu, 0x20000 - 147, true},  {0xFFFFFFFFu, 0x20000 - 4, true},
      {0xFFFFFFFFu, 0x102000 - 100, false}, {0xFFFFFF7Fu, 0x20000 - 100, false}, {0xFFFFFF7Fu, 0x102000 - 147, true},
      {0xFFFFFF7Fu, 0x102000 - 148, false},
  };
  for (const Case& c : cases)
    EXPECT_EQ(flows::UzvarnSerialNumberMeetsInfoBlock(chip, c.config0, c.address), c.meets)
        << std::hex << c.config0 << " " << c.address;
}

// The serial number goes into the chip at its address (here across a page end)
// and into the APROM read-back buffer the window shows, over the image's bytes.
TEST_F(UzvarnSession, TheSerialNumberIsInTheChipAndInTheReadBack) {
  if (!HaveImages()) GTEST_SKIP() << "target images not built";
  ASSERT_TRUE(MakeChip("Uzvarn"));
  ASSERT_EQ(ConnectChip(), flows::ConnectResult::Connected);
  const auto image = Bytes(0x3000, 41);
  flows::ProgramRequest request = ApromRequest(image);
  request.options.serialNumber = true;
  request.options.serialAddress = 0x0FFE;
  request.options.serialValue = 0xA1B2C3D4u;
  flows::ProgramOutcome out;
  try {
    out = flows::ProgramChip(*ice_, desc_, algorithms_, layout_, request, events_);
  } catch (const CICEException& e) {
    FAIL() << e.GetText();
  }
  ASSERT_TRUE(out.completed);
  std::vector<uint8_t> expected = image;
  const uint8_t sn[] = {0xD4, 0xC3, 0xB2, 0xA1};
  std::copy(std::begin(sn), std::end(sn), expected.begin() + 0x0FFE);
  EXPECT_EQ(chip_->Peek(0, static_cast<uint32_t>(expected.size())), expected);
  const std::vector<uint8_t>& back = out.readBack[flows::kRegionAprom];
  ASSERT_GE(back.size(), 0x1002u);
  EXPECT_TRUE(std::equal(std::begin(sn), std::end(sn), back.begin() + 0x0FFE));
}

}  // namespace
}  // namespace quillon::test

// The family's connect step on a chip the session just connected: the Uzvarn
// steps ask the board's SPI flash and the key counters, and read the flash from
// the job's SPI base as far as its read size goes when the chip is read whole.
namespace quillon::test {
namespace {

class FamilyConnectStep : public ::testing::Test {
 protected:
  void SetUp() override {
    link::PortRegistry::Instance().SetTransports({std::make_shared<link::HubTransport>()});
    ASSERT_TRUE(settings_.Load(GetDefaultConfigPath(0).c_str(), "project_v1"));
    settings_.Wozrik_algorithm_spi = ImageFile("FlashAlgorithm_Wozrik_SPI.a").string();
    Use("Uzvarn", "Uzvarn");
  }
  // A chip of the family on an adapter of the generation, and the family's series.
  void Use(const char* chipName, const char* family, int generation = 1) {
    link::InProcessHub::Instance().DetachAll();
    std::optional<sim::ChipProfile> profile = sim::FindChip(chipName);
    if (!profile) profile = sim::PartChip(chipName);
    ASSERT_TRUE(profile.has_value());
    chip_ = std::make_shared<sim::SimTarget>(*profile);
    sim::SimAdapterConfig cfg;
    cfg.generation = generation;
    adapter_ = std::make_shared<sim::SimAdapter>(cfg, chip_);
    link::InProcessHub::Instance().Attach("a0", adapter_);
    series_ = flows::FindFamilySeries(family);
    ASSERT_TRUE(series_.has_value());
  }
  void TearDown() override {
    link::PortRegistry::Instance().CloseAll();
    link::InProcessHub::Instance().DetachAll();
  }
  bool HaveImages() const {
    return std::filesystem::exists(ExeRelativeToAbsolute(settings_.*(series_->keys->algorithm))) &&
           std::filesystem::exists(ImageFile("FlashAlgorithm_Wozrik_SPI.a"));
  }
  void Connect(flows::Session& s) {
    flows::SessionHooks hooks;
    hooks.claim = ClaimFirst;
    ASSERT_EQ(s.Open(owner_, {}, hooks, events_, nullptr), flows::OpenResult::Opened);
    ASSERT_TRUE(s.Probe(3300));
    ASSERT_EQ(s.Connect(s.layout, flows::ConnectOptions{}, events_, nullptr), flows::ConnectResult::Connected);
  }
  static flows::FamilyJob ConnectJob(uint32_t base, uint32_t readSize) {
    flows::FamilyJob job;
    flows::UzvarnJobChoice choice;
    choice.spiReadSize = readSize;
    job.family = choice;
    job.offsets[flows::kRegionExternalFlash] = base;
    return job;
  }

  std::shared_ptr<sim::SimTarget> chip_;
  std::shared_ptr<sim::SimAdapter> adapter_;
  CAppConfig_All settings_;
  std::optional<flows::FamilySeries> series_;
  CICEGlobalMutex owner_;
  RecordingEvents events_;
};

TEST_F(FamilyConnectStep, UzvarnFindsTheBoardFlashAndReadsItFromTheBaseWhenReadWhole) {
  if (!HaveImages()) GTEST_SKIP() << "target images not built";
  std::shared_ptr<sim::SpiFlash> flash = chip_->ExternalFlash();
  ASSERT_NE(flash, nullptr);
  const std::vector<uint8_t> data = Bytes(0x1234, 61);
  ASSERT_TRUE(flash->Load(0x3100, data));
  flows::Session s(*series_, &settings_);
  Connect(s);
  struct Case {
    bool readAll;
    size_t bytes;  // what the step keeps of the flash (none: only a test piece is read)
  };
  for (const Case c : {Case{false, 0}, Case{true, data.size()}}) {
    SCOPED_TRACE(c.readAll);
    s.ChipConnected(ConnectJob(0x3100, static_cast<uint32_t>(data.size())), s.layout, c.readAll, events_);
    const auto* steps = dynamic_cast<const flows::UzvarnRun*>(&s.FamilySteps());
    ASSERT_NE(steps, nullptr);
    const flows::UzvarnConnectFindings& found = steps->AtConnect();
    ASSERT_TRUE(found.spiProbe.has_value());
    EXPECT_EQ(found.spiProbe->jedecId, flash->JedecId());
    ASSERT_TRUE(found.spiProbe->commands.has_value());
    EXPECT_EQ(found.spiProbe->commands->size, flash->Size());
    ASSERT_TRUE(found.spiRead.has_value());
    EXPECT_EQ(*found.spiRead, std::vector<uint8_t>(data.begin(), data.begin() + static_cast<long>(c.bytes)));
    EXPECT_TRUE(steps->KeyCounters().has_value());
  }
}

// The Sylvex series' connect step loads the SPI-flash algorithm the job names:
// whether it loads tells the window whether there is board-flash work.
TEST_F(FamilyConnectStep, SylvexTellsWhetherTheSpiFlashAlgorithmItsJobNamesLoads) {
  ASSERT_NO_FATAL_FAILURE(Use("Sylvex", "Sylvex"));
  if (!std::filesystem::exists(ExeRelativeToAbsolute(settings_.*(series_->keys->algorithm))) ||
      !std::filesystem::exists(ImageFile("FlashAlgorithm_Klozar_SPI.a")))
    GTEST_SKIP() << "target images not built";
  flows::Session s(*series_, &settings_);
  Connect(s);
  struct Case {
    const char* what;
    std::filesystem::path algorithm;  // empty: the job names no SPI flash
    bool loads;
  };
  const Case cases[] = {
      {"the built algorithm", ImageFile("FlashAlgorithm_Klozar_SPI.a"), true},
      {"a file that is not there", ImageFile("FlashAlgorithm_Klozar_SPI.a").string() + ".missing", false},
      {"no SPI flash", {}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    flows::FamilyJob job;
    if (!c.algorithm.empty()) {
      flows::JobSpiFlash spi;
      spi.algorithm = c.algorithm;
      job.spiFlash = spi;
    }
    s.ChipConnected(job, s.layout, false, events_);
    EXPECT_EQ(flows::SylvexSpiAlgorithmLoaded(s.FamilySteps()), c.loads);
  }
  s.Close(owner_);
}

// What the adapter told of itself at the open stays with the session while it
// is open: its generation among it.
TEST_F(FamilyConnectStep, TheSessionKeepsTheOpenAdaptersGeneration) {
  for (const int generation : {0, 1, 2}) {
    SCOPED_TRACE(generation);
    ASSERT_NO_FATAL_FAILURE(Use("Sylvex", "Sylvex", generation));
    flows::Session s(*series_, &settings_);
    EXPECT_FALSE(s.OpenAdapter().has_value());
    flows::SessionHooks hooks;
    hooks.claim = ClaimFirst;
    ASSERT_EQ(s.Open(owner_, {}, hooks, events_, nullptr), flows::OpenResult::Opened);
    ASSERT_TRUE(s.OpenAdapter().has_value());
    EXPECT_EQ(s.OpenAdapter()->generation, generation);
    s.Close(owner_);
    EXPECT_FALSE(s.OpenAdapter().has_value());
  }
}

}  // namespace
}  // namespace quillon::test
