// The Rozvek chips' board SPI flash behind their SPI-memory controller, their
// OTP area, the root-of-trust key in the key store and the key store's state,
// on the simulated chip: what lands in the simulated flash, OTP and key slots.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <random>

#include "flows/connect.hpp"
#include "flows/families/pravex.hpp"
#include "flows/families/rozvek.hpp"
#include "flows/plan.hpp"
#include "flows/plan_executor.hpp"
#include "flows/program.hpp"
#include "flows/session.hpp"
#include "flows/spi_flash.hpp"
#include "sim/spi_flash.hpp"
#include "tests/flows/flow_fixture.hpp"
#include "tests/support/random_bytes.hpp"

namespace quillon::test {
namespace {

// The SPI flash's part of a run, as the window plans it: the SPIM span on the
// SPI-flash port, before anything on the chip.
struct RozvekSpiJob {
  flows::RozvekSpim spim;
  std::vector<uint8_t> image;  // written at spim.start
  bool erase = true, program = true, verify = true;
};
struct RozvekSpiOutcome {
  bool completed = false;
  std::vector<uint8_t> readBack;
};

class RozvekSpimFlow : public ::testing::Test {
 protected:
  bool MakeChip(const std::function<void(sim::SimTarget&)>& adjust = nullptr) {
    auto profile = sim::FindChip("Rozvek");
    if (!profile) return false;
    chip_ = std::make_shared<sim::SimTarget>(*profile);
    if (adjust) adjust(*chip_);
    link::InProcessHub::Instance().DetachAll();
    link::PortRegistry::Instance().SetTransports({std::make_shared<link::HubTransport>()});
    adapter_ = std::make_shared<sim::SimAdapter>(sim::SimAdapterConfig{}, chip_);
    link::InProcessHub::Instance().Attach("a0", adapter_);
    series_ = flows::SeriesOf(flows::kSeriesRozvek);
    if (!series_) return false;
    ice_ = series_->hooks.newAdapter();
    ice_->Open(0);
    return ice_->IsOpen();
  }
  void TearDown() override {
    spim_.reset();
    algorithms_ = {};
    ice_.reset();
    link::PortRegistry::Instance().CloseAll();
    link::InProcessHub::Instance().DetachAll();
  }
  static bool HaveImages() {
    for (const char* f : {"FlashAlgorithm_Rozvek.a", "RandAlgorithm_TavrelM4.a", "FlashAlgorithm_Rozvek_SPIM.a"})
      if (!std::filesystem::exists(ImageFile(f))) return false;
    return true;
  }
  void Connect() {
    flows::LoadAlgorithmFiles(*ice_, algorithms_, ImageFile("RandAlgorithm_TavrelM4.a"),
                              ImageFile("FlashAlgorithm_Rozvek.a"));
    spim_ = std::make_unique<CAxf_M0>(ice_.get());
    ASSERT_TRUE(spim_->LoadFile(ImageFile("FlashAlgorithm_Rozvek_SPIM.a")));
    uint32_t clock = 4000;
    ASSERT_EQ(flows::ConnectTarget(*ice_, series_->description, algorithms_, layout_, clock, flows::ConnectOptions{},
                                   events_, nullptr),
              flows::ConnectResult::Connected);
  }
  RozvekSpiOutcome Run(const RozvekSpiJob& job) {
    flows::SpiFlashAccess access =
        flows::RozvekSpiFlashAccess(ImageFile("FlashAlgorithm_Rozvek_SPIM.a"), layout_, job.spim, &state_);
    flows::ChipLayout layout = layout_;
    layout.regions.push_back(flows::SpiFlashRegion(access));
    std::vector<flows::RegionImage> images(1);
    images[0].kind = flows::kRegionExternalFlash;
    images[0].name = "SPI flash";
    images[0].segments = {{0, job.image}};
    flows::ProgramOptions o;
    o.erase = job.erase;
    o.program = job.program;
    o.verify = job.verify;
    o.leaveChip = true;
    o.offsets[flows::kRegionExternalFlash] = job.spim.start - flows::RozvekSpiWindow(layout_);
    o.portRegions.push_back(
        {flows::kRegionExternalFlash, flows::kRozvekSpiSector, flows::kRozvekSpiUnit, access.eraseLength, true});
    const flows::ProgramPlan plan = flows::PlanProgram(series_->description, layout, images, o);
    flows::SpiFlashPort port(*ice_, series_->description, algorithms_, std::move(access));
    flows::ProgramOutcome out =
        flows::RunPlan(*ice_, series_->description, algorithms_, plan, events_, {{flows::kRegionExternalFlash, &port}});
    RozvekSpiOutcome r;
    r.completed = out.completed;
    if (auto read = out.readBack.find(flows::kRegionExternalFlash); read != out.readBack.end())
      r.readBack = std::move(read->second);
    return r;
  }
  std::string Failure(const RozvekSpiJob& job) {
    try {
      Run(job);
    } catch (const CICEException& e) {
      return e.GetText();
    }
    return {};
  }

  std::shared_ptr<sim::SimTarget> chip_;
  std::shared_ptr<sim::SimAdapter> adapter_;
  std::optional<flows::FamilySeries> series_;
  std::unique_ptr<CICE> ice_;
  flows::Algorithms algorithms_;
  std::unique_ptr<CAxf_M0> spim_;
  flows::ChipLayout layout_;
  flows::RozvekSpiState state_;
  RecordingEvents events_;
};

// The image lands in the board's flash at its offset from the SPI window; the
// SPIM span around it is erased, the flash beyond it left alone; the chip's own
// flash then still programs with its own algorithm.
TEST_F(RozvekSpimFlow, ProgramsAndVerifiesTheBoardFlashThenTheChip) {
  if (!HaveImages()) GTEST_SKIP() << "target images not built";
  ASSERT_TRUE(MakeChip());
  ASSERT_NE(chip_->ExternalFlash(), nullptr);
  const auto old = Bytes(0x6000, 3);
  ASSERT_TRUE(chip_->ExternalFlash()->Load(0x10000, old));
  Connect();
  const uint32_t window = flows::RozvekSpiWindow(layout_);
  EXPECT_EQ(window, layout_.record.flashSize);

  RozvekSpiJob job;
  job.image = Bytes(0x1234, 7);
  job.spim.start = window + 0x11000;
  job.spim.size = 0x3000;
  const RozvekSpiOutcome out = Run(job);
  ASSERT_TRUE(out.completed);
  EXPECT_EQ(state_.flashSize, chip_->ExternalFlash()->Size());
  EXPECT_EQ(chip_->ExternalFlash()->Read(0x11000, 0x1234), job.image);
  // The rest of the SPIM span erased; the sector before it and after it kept.
  const auto erased = chip_->ExternalFlash()->Read(0x11000 + 0x1234, 0x3000 - 0x1234);
  EXPECT_EQ(std::count(erased.begin(), erased.end(), 0xFF), long(erased.size()));
  EXPECT_EQ(chip_->ExternalFlash()->Read(0x10000, 0x1000), std::vector<uint8_t>(old.begin(), old.begin() + 0x1000));
  EXPECT_EQ(chip_->ExternalFlash()->Read(0x14000, 0x2000), std::vector<uint8_t>(old.begin() + 0x4000, old.end()));
  EXPECT_EQ(std::vector<uint8_t>(out.readBack.begin(), out.readBack.begin() + 0x1234), job.image);

  // The on-chip run after it loads the flash algorithm again.
  flows::ProgramRequest request;
  flows::RegionImage aprom;
  aprom.kind = flows::kRegionAprom;
  aprom.name = "APROM";
  const auto main = Bytes(0x2100, 9);
  aprom.segments.push_back({0, main});
  request.images = {aprom};
  request.options.partialErase = true;
  ASSERT_TRUE(flows::ProgramChip(*ice_, series_->description, algorithms_, layout_, request, events_).completed);
  EXPECT_EQ(chip_->Peek(0, uint32_t(main.size())), main);
  EXPECT_EQ(chip_->ExternalFlash()->Read(0x11000, 0x1234), job.image);
}

// With the cipher on, the run gives the SPI controller both key words and
// clears its control word's bit 0 (the other bits kept) before it writes.
TEST_F(RozvekSpimFlow, TheCipherKeysReachTheControllerBeforeTheImage) {
  if (!HaveImages()) GTEST_SKIP() << "target images not built";
  ASSERT_TRUE(MakeChip());
  Connect();
  chip_->MmioWrite(flows::kRozvekSpimControl, 4, 0x00000013u);
  RozvekSpiJob job;
  job.image = Bytes(0x345, 12);
  job.spim.start = flows::RozvekSpiWindow(layout_) + 0x2000;
  job.spim.size = 0x1000;
  job.spim.cipher = true;
  job.spim.key1 = 0x12345678u;
  job.spim.key2 = 0x9ABCDEF0u;
  ASSERT_TRUE(Run(job).completed);
  EXPECT_EQ(chip_->MmioRead(flows::kRozvekSpimKey1, 4), 0x12345678u);
  EXPECT_EQ(chip_->MmioRead(flows::kRozvekSpimKey2, 4), 0x9ABCDEF0u);
  EXPECT_EQ(chip_->MmioRead(flows::kRozvekSpimControl, 4), 0x00000012u);
  EXPECT_EQ(chip_->ExternalFlash()->Read(0x2000, uint32_t(job.image.size())), job.image);

  // Without the cipher the controller's words are left as they are.
  chip_->MmioWrite(flows::kRozvekSpimControl, 4, 0x00000013u);
  chip_->MmioWrite(flows::kRozvekSpimKey1, 4, 0);
  job.spim.cipher = false;
  ASSERT_TRUE(Run(job).completed);
  EXPECT_EQ(chip_->MmioRead(flows::kRozvekSpimKey1, 4), 0u);
  EXPECT_EQ(chip_->MmioRead(flows::kRozvekSpimControl, 4), 0x00000013u);
}

// The erase takes the SPIM size, not the image's length: a 1-byte image with
// a size of 0x10000 erases sixteen sectors.
TEST_F(RozvekSpimFlow, TheEraseTakesTheSpimSize) {
  if (!HaveImages()) GTEST_SKIP() << "target images not built";
  ASSERT_TRUE(MakeChip());
  ASSERT_TRUE(chip_->ExternalFlash()->Load(0, Bytes(0x11000, 5)));
  Connect();
  RozvekSpiJob job;
  job.image = {0x42};
  job.spim.start = flows::RozvekSpiWindow(layout_);
  job.spim.size = 0x10000;
  ASSERT_TRUE(Run(job).completed);
  const auto flash = chip_->ExternalFlash()->Read(0, 0x11000);
  EXPECT_EQ(flash[0], 0x42);
  EXPECT_EQ(std::count(flash.begin() + 1, flash.begin() + 0x10000, 0xFF), 0xFFFF);
  EXPECT_NE(std::count(flash.begin() + 0x10000, flash.end(), 0xFF), 0x1000);
}

// Erase and verify without write: the span is read back and must be erased.
TEST_F(RozvekSpimFlow, EraseVerifyReadsTheSpanErased) {
  if (!HaveImages()) GTEST_SKIP() << "target images not built";
  ASSERT_TRUE(MakeChip());
  ASSERT_TRUE(chip_->ExternalFlash()->Load(0x2000, Bytes(0x3000, 5)));
  Connect();
  RozvekSpiJob job;
  job.program = false;
  job.spim.start = flows::RozvekSpiWindow(layout_) + 0x2000;
  job.spim.size = 0x2000;
  const RozvekSpiOutcome out = Run(job);
  ASSERT_TRUE(out.completed);
  EXPECT_EQ(out.readBack, std::vector<uint8_t>(0x2000, 0xFF));
  EXPECT_EQ(chip_->ExternalFlash()->Read(0x2000, 0x2000), std::vector<uint8_t>(0x2000, 0xFF));
  EXPECT_NE(chip_->ExternalFlash()->Read(0x4000, 0x1000), std::vector<uint8_t>(0x1000, 0xFF));
}

// No flash answers: the run ends before anything is erased or written. A span
// outside the flash is refused with the flash untouched.
TEST_F(RozvekSpimFlow, NoFlashOrASpanOutsideItTouchesNothing) {
  if (!HaveImages()) GTEST_SKIP() << "target images not built";
  ASSERT_TRUE(MakeChip());
  const auto old = Bytes(0x2000, 4);
  ASSERT_TRUE(chip_->ExternalFlash()->Load(0, old));
  std::shared_ptr<sim::SpiFlash> board = chip_->ExternalFlash();
  chip_->AttachExternalFlash(nullptr);
  Connect();
  const uint32_t window = flows::RozvekSpiWindow(layout_);
  RozvekSpiJob job;
  job.image = Bytes(0x100, 1);
  job.spim.start = window;
  job.spim.size = 0x1000;
  EXPECT_EQ(Failure(job), "No SPI Flash or Incorrect MFP settings!");
  EXPECT_EQ(state_.flashSize, 0u);

  chip_->AttachExternalFlash(board);
  // The pins did not change, so a run probes again only with other pins.
  job.spim.option = 1;
  job.spim.start = window - 0x100;
  EXPECT_EQ(Failure(job), "The write address or size exceeds the range of SPI flash.");
  job.spim.start = window + board->Size() - 0x80;
  EXPECT_EQ(Failure(job), "The write address or size exceeds the range of SPI flash.");
  // Without write the SPIM size is what must fit.
  job.program = false;
  job.spim.start = window + board->Size() - 0x1000;
  job.spim.size = 0x2000;
  EXPECT_EQ(Failure(job), "The write address or size exceeds the range of SPI flash.");
  EXPECT_EQ(board->Read(0, 0x2000), old);
}

// The OTP bytes and the root-of-trust key's records go in after the regions:
// the OTP area holds the file, the enabled key slots their halves of the key,
// and the key store's state names the written slots.
TEST_F(RozvekSpimFlow, OtpAndRootKeyLandInTheChip) {
  if (!HaveImages()) GTEST_SKIP() << "target images not built";
  ASSERT_TRUE(MakeChip());
  Connect();
  flows::RozvekSecurity s;
  s.otp = Bytes(0x30, 11);
  s.rotpk = Bytes(64, 12);
  s.keyEnable = 0x3;
  s.metadata.fill(0x80040610u);
  flows::ProgramRequest request;
  request.options.erase = false;
  flows::ProgramPlan plan = flows::PlanProgram(series_->description, layout_, request.images, request.options);
  flows::AddRozvekSecuritySteps(plan, s, layout_);
  ASSERT_TRUE(flows::RunPlan(*ice_, series_->description, algorithms_, plan, events_).completed);
  EXPECT_EQ(chip_->Peek(flows::RozvekOtpBase(layout_), 0x30), *s.otp);
  for (uint32_t slot = 0; slot < 2; ++slot) {
    const auto content = chip_->KeyStoreSlot(slot);
    ASSERT_TRUE(content.has_value()) << slot;
    for (uint32_t w = 0; w < 8; ++w) {
      const uint8_t* k = &(*s.rotpk)[32 * slot + 4 * w];
      EXPECT_EQ(content->key[w], k[0] | k[1] << 8 | k[2] << 16 | uint32_t(k[3]) << 24) << slot << " " << w;
    }
  }
  const uint32_t state = flows::ReadRozvekKeyStoreState(*ice_);
  EXPECT_EQ(state & 0x3u, 0x3u);
  EXPECT_EQ((state >> 16) & 0x80u, 0x80u);
}

// Files the chip cannot take are refused before the plan runs.
TEST_F(RozvekSpimFlow, SecurityFilesAreCheckedBeforeAnythingIsWritten) {
  flows::ChipLayout chip;
  chip.record.otp = {0x0F310000u, 256};
  chip.record.keyStore = 2;
  chip.regions = {{flows::kRegionAprom, 0, 0x100000, 4096}};
  struct Case {
    size_t otp, key;
    const char* failure;
  };
  const Case cases[] = {
      {256 * 16, 64, nullptr},
      {256 * 16 + 1, 64, "Invalid OTP file!"},
      {16, 63, "Invalid Secure Boot Key file!"},
      {16, 65, "Invalid Secure Boot Key file!"},
  };
  for (const Case& c : cases) {
    flows::RozvekSecurity s;
    s.otp = std::vector<uint8_t>(c.otp, 0x11);
    s.rotpk = std::vector<uint8_t>(c.key, 0x22);
    s.keyEnable = 1;
    flows::ProgramPlan plan;
    plan.layout = chip;
    std::string failure;
    try {
      flows::AddRozvekSecuritySteps(plan, s, chip);
    } catch (const CICEException& e) {
      failure = e.GetText();
    }
    EXPECT_EQ(failure, c.failure ? c.failure : "") << c.otp << " " << c.key;
    EXPECT_EQ(plan.steps.size(), c.failure ? 0u : 2u);
  }
  // With no slot enabled no record is written.
  flows::RozvekSecurity none;
  none.rotpk = std::vector<uint8_t>(64, 1);
  flows::ProgramPlan plan;
  flows::AddRozvekSecuritySteps(plan, none, chip);
  EXPECT_TRUE(plan.steps.empty());
}

// The SPIM start and size as the window takes them.
TEST(RozvekSpimFields, StartAndSizeStayInTheWindow) {
  const uint32_t base = 0x200000, limit = 0x2000000;
  struct Case {
    uint32_t typed, size, start;
  };
  const Case starts[] = {
      {base + 0x1234, 0x100, base + 0x1200},  // to a multiple of 256
      {0, 0x100, base},                       // below the base
      {base + limit - 0x100, 0x100, base + limit - 0x100},
      {base + limit - 0x100, 0x101, base},  // a span beyond the reach
  };
  for (const Case& c : starts) EXPECT_EQ(flows::RozvekSpimStart(c.typed, c.size, base, limit), c.start) << c.typed;
  EXPECT_EQ(flows::RozvekSpimSize(0x3000, base + limit - 0x1000, base, limit), 0x1000u);
  EXPECT_EQ(flows::RozvekSpimSize(0x800, base + 0x1000, base, limit), 0x800u);
  // No part identified: 32 MiB from the flash's end.
  flows::ChipLayout none;
  EXPECT_EQ(flows::RozvekSpiLimit(none), 0x2000000u);
}

// An image's SPI span is checked against the flash the connect found on the
// chip, under the same SPIM option; otherwise against the part's window.
TEST(RozvekSpimFields, TheFlashFoundAtConnectBoundsTheImage) {
  flows::ChipLayout part;
  part.record.spiWindow = {0x200000u, 0x2000000u};
  flows::RozvekSpiState found;
  found.flashId = 0xEF4015u;
  found.flashSize = 0x200000u;
  found.optionInForce = 2;
  flows::RozvekSpiState none;
  struct Case {
    bool chipRead;
    const flows::RozvekSpiState* state;
    uint32_t option, limit;
  } const cases[] = {
      {true, &found, 2, 0x200000u}, {true, &found, 3, 0x2000000u},  {false, &found, 2, 0x2000000u},
      {true, &none, 0, 0x2000000u}, {true, nullptr, 2, 0x2000000u},
  };
  for (const Case& c : cases)
    EXPECT_EQ(flows::RozvekSpiLimitFound(part, c.chipRead, c.state, c.option), c.limit)
        << c.chipRead << " " << c.option;
}

}  // namespace
}  // namespace quillon::test

namespace quillon::test {
namespace {

// The Rozvek window's own Start checks, in their order, and its confirmation
// items: the chip erase's first, the ROTPK's after the offline note, the
// security locks' last.
TEST(RozvekStart, RefusesWhatTheSecurityRegionsCannotTake) {
  const flows::FamilySeries series = *flows::SeriesOf(flows::kSeriesRozvek);
  flows::RozvekStartChoice base;
  ASSERT_TRUE(series.description.partLayout(0x01B46300u, 0x61B0u, 0, base.part));
  base.part.productId = 0x01B46300u;
  base.part.partCode = 0x61B0u;
  ASSERT_GT(base.part.record.xomCount, 0u);
  base.erase = base.program = true;
  base.config = {0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFF5A5Au, 0xFFFFFFFFu};
  const std::string otp = "OTP area cannot be erased.", sn = "The SN address overlaps XOM region.",
                    df = "The XOM region overlaps with the Data Flash.",
                    ksp = "Before enabling Key Store Protection Lock (KSPLOCK), program ROTPK first.",
                    range = "The SN address exceeds the limitation of APROM or LDROM size.";
  struct Case {
    const char* name;
    std::function<void(flows::RozvekStartChoice&)> set;
    std::string refusal;
  } cases[] = {
      {"nothing special", [](auto&) {}, ""},
      {"erase only with OTP", [](auto& c) { c.program = false, c.otp = true; }, otp},
      {"program with OTP", [](auto& c) { c.otp = true; }, ""},
      {"serial number in a region set up",
       [](auto& c) {
         c.chipSetting = true, c.xomWriteFlag = 1, c.xomSettings[0] = 0x01000002u;
         c.serialNumber = true, c.serialAddress = 0x10004u;
       },
       sn},
      {"serial number beside it",
       [](auto& c) {
         c.chipSetting = true, c.xomWriteFlag = 1, c.xomSettings[0] = 0x01000002u;
         c.serialNumber = true, c.serialAddress = 0x30000u;
       },
       ""},
      {"region set up without CONFIG",
       [](auto& c) {
         c.xomWriteFlag = 1, c.xomSettings[0] = 0x01000002u, c.serialNumber = true, c.serialAddress = 0x10004u;
       },
       ""},
      {"region in the data flash",
       [](auto& c) {
         c.chipSetting = true, c.config[0] = 0xFFFFFFFEu, c.config[1] = 0x000F0000u;
         c.xomWriteFlag = 1, c.xomSettings[0] = 0x0F800002u;
       },
       df},
      {"KSPLOCK without a key", [](auto& c) { c.chipSetting = true, c.config[2] = 0xFFFF005Au; }, ksp},
      // The 2 MiB part's last four bytes take the number; a byte higher does not.
      {"serial number at the flash's end", [](auto& c) { c.serialNumber = true, c.serialAddress = 0x1FFFFCu; }, ""},
      {"serial number past the flash", [](auto& c) { c.serialNumber = true, c.serialAddress = 0x1FFFFDu; }, range},
      {"serial number in LDROM", [](auto& c) { c.serialNumber = true, c.serialAddress = 0x0F100010u; }, ""},
      {"serial number past the flash, KSPLOCK without a key",
       [](auto& c) {
         c.chipSetting = true, c.config[2] = 0xFFFF005Au;
         c.serialNumber = true, c.serialAddress = 0x1FFFFDu;
       },
       range},
      {"KSPLOCK with the chip's key",
       [](auto& c) { c.chipSetting = true, c.config[2] = 0xFFFF005Au, c.keyStoreState = 3; }, ""},
      {"KSPLOCK with the key written",
       [](auto& c) { c.chipSetting = true, c.config[2] = 0xFFFF005Au, c.rotpk = true, c.keyEnable = 3; }, ""},
      {"KSPLOCK, the key written without slot 1",
       [](auto& c) {
         c.chipSetting = true, c.config[2] = 0xFFFF005Au, c.rotpk = true, c.keyEnable = 1, c.keyStoreState = 3;
       },
       ksp},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    flows::RozvekStartChoice choice = base;
    c.set(choice);
    EXPECT_EQ(flows::RozvekStartRefusal(choice), c.refusal);
  }
}

TEST(RozvekStart, WarnsOfTheChipEraseFirstAndTheSecurityLocksLast) {
  flows::RozvekStartChoice c;
  c.erase = c.program = true;
  c.rotpk = true;
  c.keyEnable = 3;
  c.chipSetting = true;
  c.config = {0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFF5A00u, 0xFFFFFFFFu};
  flows::StartSelection s;
  s.erase = s.program = true;
  s.verify = false;
  flows::AddRozvekStartWarnings(c, s);
  const std::vector<std::string> items = flows::ConfirmationItems(s);
  ASSERT_EQ(items.size(), 4u);
  EXPECT_EQ(items[0],
            "During the process of chip erase, please make sure the power supply is stable and do not reset the "
            "target chip.");
  EXPECT_EQ(items[1].rfind("You did not select option \"Verify\"", 0), 0u) << items[1];
  EXPECT_EQ(items[2], "After ROTPK is written, when a cold reset occurs, the chip will enter the secure boot process.");
  EXPECT_EQ(items[3].rfind("When Advance Security Lock or Key Store Protection Lock is enabled", 0), 0u) << items[3];
  // A partial erase, offline, or an erase not asked for: no chip-erase item.
  for (auto change : {+[](flows::RozvekStartChoice& x) { x.partialErase = true; },
                      +[](flows::RozvekStartChoice& x) { x.offline = true; },
                      +[](flows::RozvekStartChoice& x) { x.erase = false; }}) {
    flows::RozvekStartChoice other = c;
    change(other);
    flows::StartSelection t;
    flows::AddRozvekStartWarnings(other, t);
    EXPECT_FALSE(t.chipEraseRemark);
  }
  // The chip erase's remark alone is a notice without a letter; with other
  // items it is item a) of the question.
  EXPECT_EQ(flows::ChipEraseNotice(s), "");
  flows::RozvekStartChoice alone;
  alone.erase = alone.program = true;
  flows::StartSelection t;
  t.erase = t.program = t.verify = true;
  flows::AddRozvekStartWarnings(alone, t);
  EXPECT_EQ(flows::ConfirmationItems(t), std::vector<std::string>{items[0]});
  EXPECT_EQ(flows::ChipEraseNotice(t), items[0]);
}

}  // namespace
}  // namespace quillon::test
