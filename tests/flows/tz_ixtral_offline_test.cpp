// Offline images of the Ixtral, Novrix and Ozlenar windows: planned from the
// chip a session identified, written into a simulated adapter (or an image
// file), decoded by the independent reader, run by the simulated adapter alone
// into its chip, whose memory must then hold the images, and read back as the
// windows read an adapter's offline data.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <sstream>
#include <optional>

#include "catalogue/offline_layout.hpp"
#include "config/app_config.hpp"
#include "config/config.hpp"
#include "flows/families/ixtral.hpp"
#include "flows/families/ixtral_offline.hpp"
#include "flows/families/novrix.hpp"
#include "flows/families/novrix_offline.hpp"
#include "flows/families/offline_tables.hpp"
#include "flows/families/ozlenar.hpp"
#include "flows/families/zelvix.hpp"
#include "flows/families/tz_m55_offline.hpp"
#include "flows/families/yoxmer.hpp"
#include "flows/families/zelvix_offline.hpp"
#include "flows/flow_texts.hpp"
#include "flows/family_job.hpp"
#include "flows/offline_area.hpp"
#include "flows/offline_reader.hpp"
#include "flows/session.hpp"
#include "link/hub_transport.hpp"
#include "link/port_registry.hpp"
#include "platform/text/string_ids.hpp"
#include "sim/sim_adapter.hpp"
#include "sim/spi_flash.hpp"
#include "sim/target/security_blocks.hpp"
#include "sim/target/sim_target.hpp"
#include "target/include/security_regs.h"
#include "tests/flows/flow_fixture.hpp"
#include "tests/flows/job_offline_build.hpp"
#include "tests/flows/offline_decode.hpp"
#include "tests/flows/spim_cipher.hpp"
#include "tests/support/random_bytes.hpp"
#include "tests/support/temp_folder.hpp"

namespace quillon::test {
namespace {

namespace fs = std::filesystem;
namespace mcu = link::proto::mcu;

std::vector<uint8_t> Padded(std::vector<uint8_t> v) {
  v.resize((v.size() + 3) & ~size_t{3}, 0xFF);
  return v;
}

// One region the test puts into an image: its bytes as the chip must hold
// them from `address`, and where the information block records it.
struct Expected {
  int kind;
  const char* name;
  uint32_t address;
  std::vector<uint8_t> bytes;
  uint32_t lengthOffset;
  uint32_t sumOffset;  // 0: none
  bool pageWise;
  // A part the adapter writes with its exact length and nobody reads back.
  bool exact = false;
  // An exact part without a length word of its own (an algorithm's).
  bool noLengthWord = false;
};

std::string HexDigitsOf(const std::vector<uint8_t>& bytes) {
  static const char* digits = "0123456789abcdef";
  std::string text;
  for (uint8_t b : bytes) text += {digits[b >> 4], digits[b & 0xF]};
  return text;
}

class OfflineFamilySession : public TzChipSession {
 protected:
  OfflineFamilySession(const char* series, const char* chip) : TzChipSession(series), chipName_(chip) {}
  void SetUp() override {
    scratch_.emplace(ScopedTempDir::TestTag("quillon-tzoff"));
    dir_ = scratch_->path();
  }
  void TearDown() override {
    TzChipSession::TearDown();
    fs::remove_all(dir_);
  }
  // The chip on an adapter of the generation, connected and identified.
  void Open(int generation) {
    MakeChip(true, chipName_);
    sim::SimAdapterConfig cfg;
    cfg.generation = generation;
    link::InProcessHub::Instance().DetachAll();
    adapter_ = std::make_shared<sim::SimAdapter>(cfg, chip_);
    link::InProcessHub::Instance().Attach("a0", adapter_);
    ASSERT_EQ(Connect(), flows::ConnectResult::Connected) << Told();
  }
  flows::OfflineCommonInput Common(const std::string& password) {
    flows::OfflineCommonInput c;
    c.usePassword = !password.empty();
    c.password = password;
    c.random = session_->algorithms.random.get();
    c.flash = session_->algorithms.flash.get();
    return c;
  }
  flows::RegionImage Binary(int kind, const char* name, const std::vector<uint8_t>& bytes, uint32_t at = 0) {
    flows::RegionImage r;
    r.kind = kind;
    r.name = name;
    r.segments = {{at, bytes}};
    return r;
  }
  // A HEX image with data in pages 1 and 3 of the region; the bytes the chip
  // must hold from page 1 on land in `expected`.
  flows::RegionImage Hex(int kind, const char* name, uint32_t base, uint32_t page, std::vector<uint8_t>& expected) {
    const auto first = Bytes(page, 11 + kind), second = Bytes(page - 6, 12 + kind);
    flows::RegionImage r;
    r.kind = kind;
    r.name = name;
    r.hex = true;
    r.namedRanges = true;
    r.segments = {{base + page, first}, {base + 3 * page, second}};
    expected.assign(3 * page - 6, 0xFF);
    std::copy(first.begin(), first.end(), expected.begin());
    std::copy(second.begin(), second.end(), expected.begin() + 2 * page);
    return r;
  }

  // The independent reader's verdict on the image just written.
  std::string DecodeImage(const fs::path& image, const flows::OfflinePlan& plan, int generation, bool imageFile,
                          const std::string& password, uint32_t family, uint32_t pageSize,
                          const std::vector<Expected>& regions, const std::string& extra = {}) {
    uint32_t randomLength = 0, flashLength = 0;
    for (const auto& p : plan.image.parts)
      // A region's part the views do not show has no algorithm's view kind.
      if (p.kind < 0 && p.viewKind < 0)
        (randomLength == 0 ? randomLength : flashLength) = static_cast<uint32_t>(p.plain.size());
    std::ostringstream j;
    j << "{\"generation\": " << generation << ", \"image\": \"" << image.string()
      << "\", \"imageFile\": " << (imageFile ? "true" : "false") << ", \"family\": " << family
      << ", \"randomLength\": " << randomLength << ", \"flashLength\": " << flashLength << ", \"password\": \""
      << password << "\", \"pageMap\": " << (imageFile ? "false" : "true") << ", \"pageSize\": " << pageSize
      << ", \"limit\": 0, \"regions\": [";
    for (size_t i = 0; i < regions.size(); ++i) {
      const Expected& e = regions[i];
      if (e.exact) {
        j << (i ? ", " : "") << "{\"name\": \"" << e.name << "\", \"bytes\": \"" << HexDigitsOf(e.bytes) << "\"";
        if (!e.noLengthWord) j << ", \"lengthOffset\": " << e.lengthOffset;
        j << "}";
        continue;
      }
      const fs::path file = dir_ / (std::string("region") + std::to_string(i) + ".bin");
      WriteFile(file, e.bytes);
      j << (i ? ", " : "") << "{\"name\": \"" << e.name << "\", \"file\": \"" << file.string()
        << "\", \"lengthOffset\": " << e.lengthOffset << ", \"pageWise\": " << (e.pageWise ? "true" : "false");
      if (e.sumOffset) j << ", \"sumOffset\": " << e.sumOffset;
      j << "}";
    }
    j << "]" << extra;
    if (!imageFile) {
      const auto& layout = mcu::LayoutFor(generation);
      const uint32_t settingsSize[] = {512, 852, 1236};
      WriteFile(dir_ / "settings.bin",
                adapter_->McuBytes(layout.flashSize - 2 * layout.pageSize, settingsSize[generation]));
      j << ", \"settings\": \"" << (dir_ / "settings.bin").string() << "\"";
    }
    j << "}";
    const fs::path expected = dir_ / "expected.json";
    std::ofstream(expected) << j.str();
    return Decode(expected);
  }

  // A window's reader of the adapter's offline data, asking `prompt` for the password.
  flows::OfflineReader Reader(const flows::OfflineFamilyTable& table, uint32_t seriesId, uint32_t pageSize,
                              std::string& work, flows::PasswordPrompt prompt) {
    return flows::OfflineReader{*session_->ice, table, static_cast<int>(seriesId), session_->ice->GetFirmwareVersion(),
                                pageSize,       work,  std::move(prompt),          events_,
                                nullptr};
  }

  // Downloads the plan, decodes the adapter's offline flash, runs the image on
  // the adapter alone and reads the chip, then reads the data back as a window
  // that never saw the password. chipWrites: what the adapter itself writes
  // over the images in the chip (the serial number), {address, bytes}.
  void DownloadRunAndReadBack(const flows::OfflinePlan& plan, const flows::OfflineFamilyTable& table, uint32_t seriesId,
                              uint32_t family, uint32_t pageSize, const std::vector<Expected>& regions,
                              const std::string& extra = {},
                              const std::vector<std::pair<uint32_t, std::vector<uint8_t>>>& chipWrites = {}) {
    flows::OfflineWriteResult written =
        flows::WriteOfflineImage(*session_->ice, plan.image, plan.target, plan.scrambleKey, events_);
    ASSERT_TRUE(written.completed);
    WriteFile(dir_ / "offline.bin", adapter_->OfflineFlash(0, plan.image.total));
    EXPECT_EQ(DecodeImage(dir_ / "offline.bin", plan, 1, false, kFullPassword, family, pageSize, regions, extra), "ok");
    // Something old where the images go, which the adapter's erase must take.
    ASSERT_TRUE(chip_->Load(regions.front().address, Bytes(0x40, 7)));
    auto run = adapter_->RunOfflineImage();
    ASSERT_TRUE(run.ok) << run.error;
    for (const Expected& e : regions) {
      std::vector<uint8_t> inChip = e.bytes;
      for (const auto& [at, bytes] : chipWrites)
        for (size_t i = 0; i < bytes.size(); ++i)
          if (at + i >= e.address && at + i < e.address + inChip.size()) inChip[at + i - e.address] = bytes[i];
      EXPECT_EQ(chip_->Peek(e.address, static_cast<uint32_t>(inChip.size())), inChip) << e.name;
    }

    std::string work;
    int asked = 0;
    flows::OfflineReader reader = Reader(table, seriesId, pageSize, work, [&](uint32_t) -> std::optional<std::string> {
      if (asked++ > 1) return std::nullopt;
      return kFullPassword;
    });
    const flows::OfflineReadResult out = flows::ReadAdapterOfflineData(reader);
    ASSERT_TRUE(out.accepted);
    EXPECT_TRUE(out.completed);
    EXPECT_EQ(work, kFullPassword);
    if (table.describedBeforeOpened) {
      // Described before the typed password opened the data, the reading had
      // nothing to describe; read again with the password held, it has.
      EXPECT_EQ(out.settingsText, "");
      flows::OfflineReader again = Reader(table, seriesId, pageSize, work, nullptr);
      const std::string text = flows::ReadAdapterOfflineData(again).settingsText;
      EXPECT_NE(text.find("Offline programming data created on"), std::string::npos) << text;
    } else {
      EXPECT_NE(out.settingsText.find("Offline programming data created on"), std::string::npos) << out.settingsText;
    }
    for (const Expected& e : regions) {
      if (e.exact) continue;
      ASSERT_TRUE(out.regions.count(e.kind)) << e.name;
      EXPECT_EQ(out.regions.at(e.kind), Padded(e.bytes)) << e.name;
    }
  }

  // A written image: a wrong password opens nothing and the adapter counts
  // the refusal; the right one then reads `region` back.
  void RefusedThenOpened(const flows::OfflineFamilyTable& table, uint32_t seriesId, uint32_t pageSize,
                         const Expected& region, flows::OfflineReadResult& back) {
    ASSERT_EQ(adapter_->OfflineOpenRefusals(), 0u);
    std::string work;
    int asked = 0;
    flows::OfflineReader refused = Reader(table, seriesId, pageSize, work, [&](uint32_t) -> std::optional<std::string> {
      if (asked++ > 0) return std::nullopt;
      return "not-the-password";
    });
    try {
      flows::ReadAdapterOfflineData(refused);
      ADD_FAILURE() << "the data opened with a wrong password";
    } catch (const CICEException& e) {
      EXPECT_EQ(std::string(e.GetText()), "Target flash is in security lock mode.");
    }
    EXPECT_EQ(asked, 2);
    // The password the window held (none) and the typed one.
    EXPECT_EQ(adapter_->OfflineOpenRefusals(), 2u);

    std::string opened;
    flows::OfflineReader reader = Reader(table, seriesId, pageSize, opened,
                                         [&](uint32_t) -> std::optional<std::string> { return kFullPassword; });
    back = flows::ReadAdapterOfflineData(reader);
    EXPECT_TRUE(back.accepted);
    EXPECT_EQ(adapter_->FailedAttempts(), 0u);
    ASSERT_TRUE(back.regions.count(region.kind)) << region.name;
    EXPECT_EQ(back.regions.at(region.kind), Padded(region.bytes)) << region.name;
  }

  static uint32_t Word(const flows::OfflinePlan& plan, uint32_t offset) {
    return flows::InfoWord(plan.image.info.data(), offset);
  }

  const char* chipName_;
  fs::path dir_;
  std::optional<ScopedTempDir> scratch_;  // removed with the fixture, passed or failed
};

class IxtralOffline : public OfflineFamilySession {
 protected:
  IxtralOffline() : OfflineFamilySession("Ixtral", "Ixtral") {}
  bool HaveImages() const {
    return fs::exists(ExeRelativeToAbsolute(settings_.ixtral_algorithm)) &&
           fs::exists(ExeRelativeToAbsolute(settings_.TavrelM23_algorithm_rnd));
  }
  JobOfflineBuild Input(bool imageFile, const std::string& password) {
    const flows::ChipLayout& layout = session_->layout;
    const flows::RegionLayout* aprom = layout.Find(flows::kRegionAprom);
    const flows::RegionLayout* ldrom = layout.Find(flows::kRegionLdrom);
    EXPECT_TRUE(aprom && ldrom);
    page_ = aprom->pageSize;
    JobOfflineBuild in(flows::kSeriesIxtral);
    in.build.generation = imageFile ? 2 : 1;
    in.build.imageFile = imageFile;
    in.build.part = layout;
    in.build.chipRead = true;
    in.job.offline.partName = "IXT256";
    in.job.offline.shownConfig.assign(11, 0);
    std::vector<uint8_t> apromBytes;
    in.build.request.images = {Hex(flows::kRegionAprom, "APROM", aprom->base, page_, apromBytes),
                               Binary(flows::kRegionLdrom, "LDROM", Bytes(0x1F3, 3))};
    expected_ = {{flows::kRegionAprom, "APROM", aprom->base + page_, apromBytes, 0x170, 0x10, true},
                 {flows::kRegionLdrom, "LDROM", ldrom->base, Bytes(0x1F3, 3), 0x180, 0x18, false}};
    in.build.request.options.resetAfter = true;
    in.build.common = Common(password);
    return in;
  }
  uint32_t page_ = 0;
  std::vector<Expected> expected_;
};

// The whole path: planned with the family's words, downloaded, decoded,
// programmed by the adapter alone and read back with the password.
TEST_F(IxtralOffline, DownloadProgramsTheChipAloneAndReadsBack) {
  ASSERT_NO_FATAL_FAILURE(Open(1));
  if (!HaveImages()) GTEST_SKIP() << "target images not built";
  JobOfflineBuild in = Input(false, kFullPassword);
  in.build.request.options.serialNumber = true;
  in.build.request.options.serialAddress = 0x00100010u;
  in.build.request.options.serialValue = 0x55;
  const flows::OfflinePlan plan = flows::PlanIxtralOffline(in.Get());
  EXPECT_EQ(Word(plan, 0x008), 650u);
  EXPECT_EQ(Word(plan, 0x00C), session_->layout.productId);
  // CONFIG off: twelve words, the third 0xFFFFFF5A, and no execute-only pairs.
  for (uint32_t i = 0; i < 12; ++i) EXPECT_EQ(Word(plan, 0x198 + 4 * i), i == 2 ? 0xFFFFFF5Au : 0xFFFFFFFFu) << i;
  EXPECT_EQ(Word(plan, 0x1D8), 0xFFFFFFFFu);
  EXPECT_EQ(Word(plan, 0x1C8), 0u);
  // Region word: the page map's bit 1 (APROM), bits 4, 5, 6, 12 and 14.
  EXPECT_EQ(Word(plan, 0x194) & 0xFFFFu, 0x5071u);
  EXPECT_EQ(Word(plan, 0x0A0), 0x00100010u | ((session_->layout.record.pageExp + 1) << 29));
  EXPECT_EQ(Word(plan, 0x0A4), 0u);
  const uint16_t options = flows::InfoHalf(plan.image.info.data(), 0x9A);
  EXPECT_TRUE(options & (1u << 10));  // the whole chip is erased
  EXPECT_TRUE(options & (1u << 13));
  EXPECT_FALSE(options & (1u << 8));
  // The adapter puts the first serial number into the chip's LDROM after the
  // images; its offline data keeps the image as it was.
  ASSERT_NO_FATAL_FAILURE(DownloadRunAndReadBack(plan, flows::IxtralOfflineTable(), flows::kSeriesIxtral, 650, page_,
                                                 expected_, {}, {{0x00100010u, {0x55, 0, 0, 0}}}));
}

// CONFIG on: CONFIG 0, 1, 2, 8 and 10 go in, and the adapter writes them.
TEST_F(IxtralOffline, ConfigWordsGoWithTheImageAndIntoTheChip) {
  ASSERT_NO_FATAL_FAILURE(Open(1));
  if (!HaveImages()) GTEST_SKIP() << "target images not built";
  JobOfflineBuild in = Input(false, kFullPassword);
  in.job.offline.programConfig = true;
  std::vector<uint32_t>& shown = in.job.offline.shownConfig;
  for (uint32_t i = 0; i < 11; ++i) shown[i] = 0xFFFFFF00u | (0x10u + i);
  shown[0] = 0xFFFFFFFEu;  // open, with bit 1 set
  shown[2] = 0xFFFFFF5Au;
  const flows::OfflinePlan plan = flows::PlanIxtralOffline(in.Get());
  const uint32_t want[12] = {shown[0],    shown[1],    shown[2], 0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu,
                             0xFFFFFFFFu, 0xFFFFFFFFu, shown[8], 0xFFFFFFFFu, shown[10],   0xFFFFFFFFu};
  for (uint32_t i = 0; i < 12; ++i) EXPECT_EQ(Word(plan, 0x198 + 4 * i), want[i]) << i;
  ASSERT_TRUE(flows::WriteOfflineImage(*session_->ice, plan.image, plan.target, plan.scrambleKey, events_).completed);
  auto run = adapter_->RunOfflineImage();
  ASSERT_TRUE(run.ok) << run.error;
  const flows::RegionLayout* config = session_->layout.Find(flows::kRegionConfig);
  ASSERT_NE(config, nullptr);
  for (uint32_t i : {0u, 1u, 2u, 8u, 10u}) {
    const auto w = chip_->Peek(config->base + 4 * i, 4);
    EXPECT_EQ(flows::InfoWord(w.data(), 0), shown[i]) << i;
  }
}

// A ticked second bank splits the flash as a Start's job does: its image
// goes to the bank's base, and the adapter writes it there.
TEST_F(IxtralOffline, TheSecondBanksImageGoesIntoItsBank) {
  ASSERT_NO_FATAL_FAILURE(Open(1));
  if (!HaveImages()) GTEST_SKIP() << "target images not built";
  JobOfflineBuild in = Input(false, kFullPassword);
  flows::JobRegion bank1;
  bank1.kind = flows::kRegionAprom1;
  in.job.regions.push_back(bank1);
  const flows::ChipLayout split = flows::IxtralJobLayout(in.series->description, session_->layout, in.job);
  const flows::RegionLayout* bank = split.Find(flows::kRegionAprom1);
  ASSERT_NE(bank, nullptr) << "the part has no second bank";
  const std::vector<uint8_t> bytes = Bytes(0x300, 21);
  in.build.request.images.push_back(Binary(flows::kRegionAprom1, "APROM BANK1", bytes));
  // In the image's order: APROM, its second bank, then LDROM.
  expected_.insert(expected_.begin() + 1, {flows::kRegionAprom1, "APROM BANK1", bank->base, bytes, 0x174, 0x14, true});
  const flows::OfflinePlan plan = flows::PlanIxtralOffline(in.Get());
  EXPECT_EQ(Word(plan, catalogue::SylvexGroupImage::kAprom1.startAt), bank->base);
  ASSERT_NO_FATAL_FAILURE(
      DownloadRunAndReadBack(plan, flows::IxtralOfflineTable(), flows::kSeriesIxtral, 650, page_, expected_));
}

// An image file: no password, no serial number, no page map, opened with the
// adapter's key alone.
TEST_F(IxtralOffline, ImageFileDecodesWithTheAdapterKey) {
  ASSERT_NO_FATAL_FAILURE(Open(2));
  if (!HaveImages()) GTEST_SKIP() << "target images not built";
  JobOfflineBuild in = Input(true, kFullPassword);
  in.build.request.options.serialNumber = true;
  in.build.request.options.serialAddress = 0x00100010u;
  flows::OfflinePlan plan = flows::PlanIxtralOffline(in.Get());
  EXPECT_EQ(Word(plan, 0x0A0), 0u);
  EXPECT_EQ(Word(plan, 0x194) & 0xFu, 0u);
  plan.target.file = dir_ / flows::ImageFileName(2);
  ASSERT_TRUE(flows::WriteOfflineImage(*session_->ice, plan.image, plan.target, plan.scrambleKey, events_).completed);
  EXPECT_EQ(DecodeImage(plan.target.file, plan, 2, true, "", 650, page_, expected_), "ok");
}

// The Novrix design: the secure APROM as HEX with gaps, the non-secure APROM
// behind a boundary, LDROM and the data flash.
class NovrixOffline : public OfflineFamilySession {
 protected:
  NovrixOffline(const char* series = "Novrix", const char* chip = "Novrix") : OfflineFamilySession(series, chip) {}
  virtual bool Ozlenar() const { return false; }
  uint32_t Boundary() const { return Ozlenar() ? 0x40000u : 0x20000u; }
  bool HaveImages() const {
    return Ozlenar() ? fs::exists(ExeRelativeToAbsolute(settings_.ozlenar_algorithm_s))
                     : fs::exists(ExeRelativeToAbsolute(settings_.novrix_algorithm_s));
  }
  JobOfflineBuild Input(bool imageFile, const std::string& password) {
    flows::ChipLayout layout;
    // The chip as the image leaves it: the non-secure side from the boundary.
    if (Ozlenar())
      EXPECT_TRUE(flows::OzlenarLayoutWith(session_->layout, Boundary(), 0xFFFFFFFFu, false, layout));
    else
      EXPECT_TRUE(flows::NovrixLayoutWithBoundary(session_->layout, Boundary(), false, layout));
    const flows::RegionLayout* aprom = layout.Find(flows::kRegionAprom);
    const flows::RegionLayout* ns = layout.Find(flows::kRegionApromNs);
    const flows::RegionLayout* ldrom = layout.Find(flows::kRegionLdrom);
    const flows::RegionLayout* data = layout.Find(flows::kRegionDataFlash);
    if (!aprom || !ns || !ldrom || !data) {
      ADD_FAILURE() << "the layout lacks a region";
      return JobOfflineBuild(flows::kSeriesNovrix);
    }
    page_ = Ozlenar() ? flows::kOzlenarPageUnit : flows::kNovrixPageUnit;
    JobOfflineBuild in(Ozlenar() ? flows::kSeriesOzlenar : flows::kSeriesNovrix);
    in.build.generation = imageFile ? 2 : 1;
    in.build.imageFile = imageFile;
    in.build.chip = layout;
    in.build.chipRead = true;
    // The chip connected with secure debug access.
    in.build.connected = session_->layout;
    in.job.offline.partName = "TZPART";
    in.job.offline.shownConfig.assign(11, 0);
    // The protection and data-flash words as a chip setting leaves them.
    in.settings.TavrelM33_ldproen = in.settings.TavrelM33_ldwpls = in.settings.TavrelM33_dfproen = 0xFFFFFFFFu;
    in.settings.TavrelM33_dfmc_cfg = 0xFFFFFFFFu;
    std::vector<uint8_t> apromBytes;
    const auto nsBytes = Bytes(0x321, 5), ldromBytes = Bytes(0x1F3, 3), dataBytes = Bytes(0x99, 4);
    in.build.request.images = {Hex(flows::kRegionAprom, "APROM", aprom->base, page_, apromBytes),
                               Binary(flows::kRegionApromNs, "APROM_NS", nsBytes),
                               Binary(flows::kRegionLdrom, "LDROM", ldromBytes),
                               Binary(flows::kRegionDataFlash, "Data Flash", dataBytes)};
    expected_ = {{flows::kRegionAprom, "APROM", aprom->base + page_, apromBytes, 0x178, 0x10, true},
                 {flows::kRegionApromNs, "APROM_NS", ns->base, nsBytes, 0x17C, 0x12, true},
                 {flows::kRegionLdrom, "LDROM", ldrom->base, ldromBytes, 0x18C, 0x18, false},
                 {flows::kRegionDataFlash, "Data Flash", data->base, dataBytes, 0x194, 0x1A, false}};
    if (Ozlenar()) {
      const flows::RegionLayout* df1 = layout.Find(flows::kRegionDataFlash1);
      EXPECT_TRUE(df1 && df1->size);
      const auto df1Bytes = Bytes(0x1234, 6);
      in.build.request.images.push_back(Binary(flows::kRegionDataFlash1, "D-Flash 1", df1Bytes));
      expected_.push_back({flows::kRegionDataFlash1, "D-Flash 1", df1->base, df1Bytes, 0x1A0, 0, false});
    }
    in.build.request.options.resetAfter = true;
    in.build.connected.ramBase = 0x20000000u;
    in.build.connected.ramSize = 0x8000u;
    in.build.common = Common(password);
    return in;
  }
  uint32_t page_ = 0;
  std::vector<Expected> expected_;
};

class OzlenarOffline : public NovrixOffline {
 protected:
  OzlenarOffline() : NovrixOffline("Ozlenar", "Ozlenar") {}
  bool Ozlenar() const override { return true; }
};

// The information block's family words and CONFIG area, the settings block's
// lock word and device id, the root-of-trust keys beside it, the image run by
// the adapter alone and read back with the password.
TEST_F(NovrixOffline, DownloadProgramsTheChipAloneAndReadsBack) {
  ASSERT_NO_FATAL_FAILURE(Open(1));
  if (!HaveImages()) GTEST_SKIP() << "target images not built";
  JobOfflineBuild in = Input(false, kFullPassword);
  in.settings.TavrelM33_program_chip_setting = true;
  in.settings.TavrelM33_dpmns_lock = true;
  in.job.offline.shownConfig = {0xFFFFFFF0u, 1, 2,           0xFFFFFF33u, 0xFFFFFF44u, 5,
                                6,           7, 0xFFFFFF88u, 0xFFFFFF99u, 0xFFFFFFAAu};
  in.settings.TavrelM33_ldproen = 0x11u, in.settings.TavrelM33_ldwpls = 0x22u, in.settings.TavrelM33_dfproen = 0x33u;
  in.settings.TavrelM33_program_sotp = true;
  in.settings.TavrelM33_sotp_write_flag = 2;
  std::array<uint8_t, 64> key;
  for (size_t i = 0; i < key.size(); ++i) key[i] = uint8_t(0xA0 + i);
  in.OfflineChoice<flows::TzM33OfflineChoice>().rotpk[1] = key;
  const flows::OfflinePlan plan = flows::PlanTzM33Offline(in.Get());
  EXPECT_EQ(Word(plan, 0x008), 922u);
  // Control word: the page map's APROM bit (the HEX image), the chip settings' bits.
  EXPECT_EQ(Word(plan, 0x1B4), 0xB4707791u);
  const uint32_t area[11] = {0xFFFFFFF0u, 0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFF33u, 0xFFFFFF44u, 5,
                             6,           0xFFFFFFFFu, 0xFFFFFF88u, 0xFFFFFF99u, 0xFFFFFFAAu};
  for (uint32_t i = 0; i < 11; ++i) EXPECT_EQ(Word(plan, 0x1BC + 4 * i), area[i]) << i;
  EXPECT_EQ(Word(plan, 0x1EC), Boundary());
  EXPECT_EQ(Word(plan, 0x1FC), 0x11u);
  EXPECT_EQ(Word(plan, 0x204), 0x33u);
  EXPECT_EQ(Word(plan, 0x224), 2u);
  EXPECT_EQ(Word(plan, 0x238), 0x20000000u);
  EXPECT_EQ(Word(plan, 0x23C), 0x8000u);
  const uint16_t options = flows::InfoHalf(plan.image.info.data(), 0x9A);
  EXPECT_EQ(options & 0x6033u, 0x6033u);  // bits 0, 1, 4, 5, 13, 14
  std::ostringstream extra;
  extra << ", \"lockWord\": " << 0x20000 << ", \"partCode\": " << session_->layout.partCode;
  ASSERT_NO_FATAL_FAILURE(DownloadRunAndReadBack(plan, flows::NovrixOfflineTable(), flows::kSeriesNovrix, 922, page_,
                                                 expected_, extra.str()));
  // The adapter wrote the CONFIG area's words with the image.
  const flows::RegionLayout* config = session_->layout.Find(flows::kRegionConfig);
  ASSERT_NE(config, nullptr);
  for (uint32_t i : {0u, 3u, 4u, 8u, 10u})
    EXPECT_EQ(flows::InfoWord(chip_->Peek(config->base + 4 * i, 4).data(), 0), in.job.offline.shownConfig[i]) << i;
  EXPECT_EQ(flows::InfoWord(chip_->Peek(config->base + 0x80, 4).data(), 0), 0x11u);
  // The key block beside the settings: slot 1's key, the others erased.
  const auto& layout = mcu::LayoutFor(1);
  const auto block =
      adapter_->McuBytes(layout.flashSize - flows::OfflineAreaLayout::kSecondBlockPages * layout.pageSize, 192);
  EXPECT_TRUE(std::all_of(block.begin(), block.begin() + 64, [](uint8_t b) { return b == 0xFF; }));
  EXPECT_TRUE(std::equal(key.begin(), key.end(), block.begin() + 64));
}

// The image's execute-only regions, secure OTP items and debug-port lock:
// their words decoded independently, and the adapter alone sets them up on the
// chip (records beside CONFIG, regions active after its reset, the key and the
// control word in the OTP area, the non-secure side locked).
TEST_F(NovrixOffline, ExecuteOnlyRegionsSecureOtpAndLockReachTheChip) {
  ASSERT_NO_FATAL_FAILURE(Open(1));
  if (!HaveImages()) GTEST_SKIP() << "target images not built";
  JobOfflineBuild in = Input(false, kFullPassword);
  in.settings.TavrelM33_program_chip_setting = true;
  in.settings.TavrelM33_dpmns_lock = true;
  in.job.offline.shownConfig.assign(11, 0xFFFFFFFFu);
  in.settings.Tavrel_xom_write_flag = 0x5;
  in.settings.Tavrel_xom0_address = 0x4000, in.settings.Tavrel_xom2_address = 0x6000;
  in.settings.Tavrel_xom0_count = 2, in.settings.Tavrel_xom2_count = 1;
  in.settings.Tavrel_xom0_ctrl = 0x10, in.settings.Tavrel_xom1_ctrl = 0x5A, in.settings.Tavrel_xom2_ctrl = 0x33,
  in.settings.Tavrel_xom3_ctrl = 0x5A;
  in.settings.TavrelM33_program_sotp = true;
  in.settings.TavrelM33_sotp_write_flag = 0x1u | 0x8u | (1u << 30);  // key slot 0, a device secret, "SOTP Lock"
  std::array<uint8_t, 64> key;
  for (size_t i = 0; i < key.size(); ++i) key[i] = uint8_t(0x31 + 3 * i);
  in.OfflineChoice<flows::TzM33OfflineChoice>().rotpk[0] = key;
  const flows::OfflinePlan plan = flows::PlanTzM33Offline(in.Get());
  // Regions 0 and 2, modes 0x10 (code 3) and any other (code 2).
  const uint32_t control = 0xFFFFF000u | 0x5u | (3u << 4) | (2u << 8);
  std::ostringstream extra;
  extra << ", \"lockWord\": " << 0x20000 << ", \"infoWords\": {\"" << 0x20C << "\": " << control << ", \"" << 0x210
        << "\": " << ((0x4000u << 8) + 2) << ", \"" << 0x214 << "\": " << 0xFFFFFF00u << ", \"" << 0x218
        << "\": " << ((0x6000u << 8) + 1) << ", \"" << 0x224 << "\": " << in.settings.TavrelM33_sotp_write_flag << "}";
  ASSERT_NO_FATAL_FAILURE(DownloadRunAndReadBack(plan, flows::NovrixOfflineTable(), flows::kSeriesNovrix, 922, page_,
                                                 expected_, extra.str()));
  const auto word = [&](uint32_t at) { return flows::InfoWord(chip_->Peek(at, 4).data(), 0); };
  // The records beside the CONFIG words; the region left out keeps its slot erased.
  EXPECT_EQ(word(0x0F300040u), 0x4000u);
  EXPECT_EQ(word(0x0F300044u), 2u);
  EXPECT_EQ(word(0x0F300048u), 0x10u);
  EXPECT_EQ(word(0x0F300050u), 0xFFFFFFFFu);
  EXPECT_EQ(word(0x0F300060u), 0x6000u);
  EXPECT_EQ(word(0x0F300064u), 1u);
  // The chip runs them since the adapter's reset.
  EXPECT_EQ(chip_->MmioRead(0x4000C0D0u, 4), (0x4000u << 8) | 2u);
  EXPECT_EQ(chip_->MmioRead(0x4000C0D4u, 4), 0u);
  EXPECT_EQ(chip_->MmioRead(0x4000C0D8u, 4), (0x6000u << 8) | 1u);
  // The key in slot 0, the slot marked used, a device secret, the area locked.
  EXPECT_EQ(chip_->Peek(flows::kNovrixRotpkBase, 64), std::vector<uint8_t>(key.begin(), key.end()));
  EXPECT_EQ(word(flows::kNovrixRotpkValid), 0xFFFFFEFFu);
  const auto secret = chip_->Peek(flows::kNovrixUds, flows::kNovrixUdsSize);
  EXPECT_FALSE(std::all_of(secret.begin(), secret.end(), [](uint8_t b) { return b == 0xFF; }));
  EXPECT_EQ(word(flows::kNovrixSotpControl + 4), flows::kNovrixSotpControlSet);
  EXPECT_EQ(word(flows::kNovrixSotpControl), 0xFFFFFFFFu);
  // The non-secure side's debug needs its password now; the secure side's not.
  EXPECT_NE(chip_->MmioRead(flows::kNovrixDebugLock + DPM_REG_NSSTATE, 4) & sim::kDpmStateLocked, 0u);
  EXPECT_EQ(chip_->MmioRead(flows::kNovrixDebugLock + DPM_REG_SSTATE, 4) & sim::kDpmStateLocked, 0u);
}

TEST_F(NovrixOffline, ImageFileDecodesWithTheAdapterKey) {
  ASSERT_NO_FATAL_FAILURE(Open(2));
  if (!HaveImages()) GTEST_SKIP() << "target images not built";
  JobOfflineBuild in = Input(true, kFullPassword);
  in.build.request.options.serialNumber = true;
  in.build.request.options.serialAddress = 0x1000u;
  in.settings.TavrelM33_program_sotp = true;
  in.settings.TavrelM33_sotp_write_flag = 1;
  in.OfflineChoice<flows::TzM33OfflineChoice>().rotpk[0] = std::array<uint8_t, 64>{};
  flows::OfflinePlan plan = flows::PlanTzM33Offline(in.Get());
  EXPECT_EQ(Word(plan, 0x0A0), 0u);
  EXPECT_EQ(Word(plan, 0x224), 0u);
  EXPECT_EQ(Word(plan, 0x1B4) & 0xFu, 0u);
  EXPECT_FALSE(plan.target.secondBlock.has_value());
  plan.target.file = dir_ / flows::ImageFileName(2);
  ASSERT_TRUE(flows::WriteOfflineImage(*session_->ice, plan.image, plan.target, plan.scrambleKey, events_).completed);
  EXPECT_EQ(DecodeImage(plan.target.file, plan, 2, true, "", 922, page_, expected_), "ok");
}

// A chosen key slot without a key, and a build without a chip, are refused
// before anything is written.
TEST_F(NovrixOffline, RefusalsComeBeforeAnythingIsWritten) {
  ASSERT_NO_FATAL_FAILURE(Open(1));
  if (!HaveImages()) GTEST_SKIP() << "target images not built";
  JobOfflineBuild in = Input(false, "");
  in.settings.TavrelM33_program_sotp = true;
  in.settings.TavrelM33_sotp_write_flag = 4;
  try {
    flows::PlanTzM33Offline(in.Get());
    FAIL() << "a slot without a key was taken";
  } catch (const CICEException& e) {
    EXPECT_EQ(std::string(e.GetText()), "Invalid file for ROTPK 2!");
  }
  in.settings.TavrelM33_program_sotp = false;
  in.build.chipRead = false;
  EXPECT_THROW(flows::PlanTzM33Offline(in.Get()), CICEException);
}

// A stored block whose lengths name more than the adapter's offline flash
// holds is damaged: the reader refuses it before it sizes a buffer by it.
TEST_F(NovrixOffline, LengthsBeyondTheOfflineFlashOrTheRegionAreRefusedUnread) {
  ASSERT_NO_FATAL_FAILURE(Open(1));
  if (!HaveImages()) GTEST_SKIP() << "target images not built";
  struct Case {
    const char* what;
    uint32_t lengthOffset, length;
  };
  const Case cases[] = {
      {"APROM as long as the simulated adapter's whole offline flash", 0x178, 256 * 1024},
      // Inside the offline flash, but more than the region takes.
      {"LDROM beyond its 8 KiB", 0x18C, 0x2004},
      {"data flash beyond its 4 KiB", 0x194, 0x1004},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    flows::OfflinePlan plan = flows::PlanTzM33Offline(Input(false, "").Get());
    uint8_t* info = plan.image.info.data();
    for (int b = 0; b < 4; ++b) info[c.lengthOffset + b] = uint8_t(c.length >> (8 * b));
    const uint32_t sum = flows::InfoChecksum(info);
    for (int b = 0; b < 4; ++b) info[b] = uint8_t(sum >> (8 * b));
    ASSERT_TRUE(flows::WriteOfflineImage(*session_->ice, plan.image, plan.target, plan.scrambleKey, events_).completed);
    std::string work;
    flows::OfflineReader reader = Reader(flows::NovrixOfflineTable(), flows::kSeriesNovrix, page_, work, nullptr);
    try {
      flows::ReadAdapterOfflineData(reader);
      ADD_FAILURE() << "a damaged block was read";
    } catch (const CICEException& e) {
      EXPECT_EQ(std::string(e.GetText()), "Wrong format of offline downloading data!");
    }
  }
}

// A window meeting a protected adapter opens its data with the password it kept
// (none, at first) and asks only when the adapter refuses it. Connecting again
// and again without typing the password leaves the data where it is.
TEST_F(NovrixOffline, ConnectsThatDoNotTypeThePasswordKeepTheData) {
  ASSERT_NO_FATAL_FAILURE(Open(1));
  if (!HaveImages()) GTEST_SKIP() << "target images not built";
  const flows::OfflinePlan plan = flows::PlanTzM33Offline(Input(false, kFullPassword).Get());
  ASSERT_TRUE(flows::WriteOfflineImage(*session_->ice, plan.image, plan.target, plan.scrambleKey, events_).completed);
  for (int connect = 0; connect < 3 * 5; ++connect) {
    std::string work;
    int asked = 0;
    flows::OfflineReader reader = Reader(flows::NovrixOfflineTable(), flows::kSeriesNovrix, page_, work,
                                         [&](uint32_t) -> std::optional<std::string> {
                                           ++asked;
                                           return std::nullopt;
                                         });
    EXPECT_THROW(flows::ReadAdapterOfflineData(reader), CICEException);
    EXPECT_EQ(asked, 1);
  }
  EXPECT_EQ(adapter_->StoredOfflinePassword(), kFullPassword);
  const auto info = adapter_->OfflineFlash(0, flows::kOfflineInfoSize);
  EXPECT_TRUE(std::equal(info.begin(), info.end(), plan.image.info.begin()));
  auto run = adapter_->RunOfflineImage();
  ASSERT_TRUE(run.ok) << run.error;
  for (const Expected& e : expected_)
    EXPECT_EQ(chip_->Peek(e.address, static_cast<uint32_t>(e.bytes.size())), e.bytes) << e.name;
}

// A user who mistypes the password at the window's prompt is told so and asked
// again; the adapter slows the tries down (seen through its clock here, not
// waited) and counts none of them, and the right one opens the data.
TEST_F(NovrixOffline, MistypedPasswordsAreSlowedAndTheRightOneOpens) {
  ASSERT_NO_FATAL_FAILURE(Open(1));
  if (!HaveImages()) GTEST_SKIP() << "target images not built";
  const flows::OfflinePlan plan = flows::PlanTzM33Offline(Input(false, kFullPassword).Get());
  ASSERT_TRUE(flows::WriteOfflineImage(*session_->ice, plan.image, plan.target, plan.scrambleKey, events_).completed);
  auto clock = std::chrono::steady_clock::now();
  std::chrono::milliseconds waited{0};
  adapter_->SetGuessClock({[&] { return clock; },
                           [&](std::chrono::milliseconds ms) {
                             waited += ms;
                             clock += ms;
                           }});
  std::string work = "stale";
  const std::vector<std::string> typed = {"typo1", "typo2", "typo3", kFullPassword};
  std::size_t asked = 0;
  flows::OfflineReader reader = Reader(flows::NovrixOfflineTable(), flows::kSeriesNovrix, page_, work,
                                       [&](uint32_t) -> std::optional<std::string> {
                                         if (asked >= typed.size()) return std::nullopt;
                                         return typed[asked++];
                                       });
  const flows::OfflineReadResult out = flows::ReadAdapterOfflineData(reader);
  EXPECT_TRUE(out.accepted);
  EXPECT_EQ(asked, typed.size());
  EXPECT_EQ(work, kFullPassword);
  EXPECT_GE(waited, sim::SimAdapter::OfflineOpenDelay(2) + sim::SimAdapter::OfflineOpenDelay(3) +
                        sim::SimAdapter::OfflineOpenDelay(4));
  EXPECT_EQ(adapter_->FailedAttempts(), 0u);
  EXPECT_EQ(adapter_->OfflineOpenRefusals(), 0u);
}

TEST_F(OzlenarOffline, DownloadProgramsTheChipAloneAndReadsBack) {
  ASSERT_NO_FATAL_FAILURE(Open(1));
  if (!HaveImages()) GTEST_SKIP() << "target images not built";
  JobOfflineBuild in = Input(false, kFullPassword);
  in.OfflineChoice<flows::TzM33OfflineChoice>().adapterPro = true;
  const flows::OfflinePlan plan = flows::PlanTzM33Offline(in.Get());
  EXPECT_EQ(Word(plan, 0x0A8), 0x46FFu);
  // Without chip settings: the control word keeps only its fixed and page-map
  // bits, CONFIG erased with the two 0x5A words.
  EXPECT_EQ(Word(plan, 0x1B4), 0xB4000001u);
  EXPECT_EQ(Word(plan, 0x1E8), 0xFFFFFF5Au);
  EXPECT_EQ(Word(plan, 0x1F0), 0xFFFFFF5Au);
  // The data flash's 4 KiB pages (shift 12), no secure EEPROM.
  EXPECT_EQ(Word(plan, 0x1B8), 12u << 12);
  ASSERT_NO_FATAL_FAILURE(
      DownloadRunAndReadBack(plan, flows::OzlenarOfflineTable(), flows::kSeriesOzlenar, 922, page_, expected_));
}

// A data-flash word that turns the non-secure EEPROM on: its image goes in the
// EEPROM pair of words, and the adapter alone writes it into the chip.
TEST_F(OzlenarOffline, EepromNsImageGoesIntoTheChip) {
  ASSERT_NO_FATAL_FAILURE(Open(1));
  if (!HaveImages()) GTEST_SKIP() << "target images not built";
  JobOfflineBuild in = Input(false, kFullPassword);
  // D-Flash 1 split after 16 KiB, the EEPROM emulation on the non-secure side.
  ASSERT_TRUE(flows::OzlenarLayoutWith(session_->layout, Boundary(), 0xFFFFFF83u, false, in.build.chip));
  const flows::RegionLayout* eeprom = in.build.chip.Find(flows::kRegionEepromNs);
  ASSERT_NE(eeprom, nullptr);
  ASSERT_EQ(in.build.chip.Find(flows::kRegionEeprom), nullptr);
  // The chip holds that word and runs with it since its last reset (with the
  // emulation off, the area's addresses are plain data flash).
  const uint8_t word[4] = {0x83, 0xFF, 0xFF, 0xFF};
  ASSERT_TRUE(chip_->Load(chip_->Profile().dataFlashControlAddress, word));
  chip_->ResetChip(true);
  // An odd length: the pair records it as it is, unrounded.
  const auto bytes = Bytes(0x41, 21);
  in.build.request.images = {Binary(flows::kRegionEepromNs, "EEPROM NS", bytes)};
  const flows::OfflinePlan plan = flows::PlanTzM33Offline(in.Get());
  EXPECT_EQ(Word(plan, 0x1A8), eeprom->base);
  EXPECT_EQ(Word(plan, 0x1AC), 0x41u);
  EXPECT_EQ(Word(plan, 0x1B8) & (1u << 16), 0u);  // no secure EEPROM
  const flows::OfflineWriteResult written =
      flows::WriteOfflineImage(*session_->ice, plan.image, plan.target, plan.scrambleKey, events_);
  ASSERT_TRUE(written.completed);
  // The bytes compared after writing show under EEPROM NS, not EEPROM.
  ASSERT_TRUE(written.readBack.count(flows::kRegionEepromNs));
  EXPECT_EQ(written.readBack.at(flows::kRegionEepromNs), bytes);
  EXPECT_EQ(written.readBack.count(flows::kRegionEeprom), 0u);
  auto run = adapter_->RunOfflineImage();
  ASSERT_TRUE(run.ok) << run.error;
  EXPECT_EQ(chip_->Peek(eeprom->base, 0x41), bytes);
  // Read back from the adapter by a window: the same.
  std::string work;
  flows::OfflineReader reader = Reader(flows::OzlenarOfflineTable(), flows::kSeriesOzlenar, page_, work,
                                       [&](uint32_t) -> std::optional<std::string> { return kFullPassword; });
  const flows::OfflineReadResult back = flows::ReadAdapterOfflineData(reader);
  ASSERT_TRUE(back.completed);
  ASSERT_TRUE(back.regions.count(flows::kRegionEepromNs));
  EXPECT_EQ(back.regions.at(flows::kRegionEepromNs), bytes);
  EXPECT_EQ(back.regions.count(flows::kRegionEeprom), 0u);
  // The image's CONFIG record comes back whole though it writes no chip setting.
  ASSERT_EQ(back.configWords.size(), 19u);
  EXPECT_EQ(back.configWords[0], 0xFFFFFFFFu);
  EXPECT_EQ(back.configWords[2], 0xFFFFFFFFu);
  EXPECT_EQ(back.configWords[11], 0xFFFFFF5Au);
  EXPECT_EQ(back.configWords[13], 0xFFFFFF5Au);
}

// The image's one EEPROM slot carries the EEPROM of either side: a byte that
// does not read back as written names the side the bytes are for.
TEST_F(OzlenarOffline, EepromThatFailsToVerifyNamesItsSide) {
  ASSERT_NO_FATAL_FAILURE(Open(1));
  if (!HaveImages()) GTEST_SKIP() << "target images not built";
  struct Case {
    uint32_t dfmc;  // the data-flash word: whose side has the emulation
    int kind;
    const char* name;
    const char* text;
  };
  const Case cases[] = {
      {0xFFFFFF83u, flows::kRegionEepromNs, "EEPROM NS", "Failed to verify EEPROM NS!"},
      {0xFFFFFFC3u, flows::kRegionEeprom, "EEPROM", "Failed to verify EEPROM!"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    JobOfflineBuild in = Input(false, "");
    ASSERT_TRUE(flows::OzlenarLayoutWith(session_->layout, Boundary(), c.dfmc, false, in.build.chip));
    const flows::RegionLayout* eeprom = in.build.chip.Find(c.kind);
    ASSERT_NE(eeprom, nullptr);
    ASSERT_NE(eeprom->size, 0u);
    in.build.request.images = {Binary(c.kind, c.name, Bytes(0x41, 23))};
    const flows::OfflinePlan plan = flows::PlanTzM33Offline(in.Get());
    const auto part = std::find_if(plan.image.parts.begin(), plan.image.parts.end(),
                                   [&](const flows::OfflinePart& p) { return p.viewKind == c.kind; });
    ASSERT_NE(part, plan.image.parts.end());
    // Once the image is written, one of its EEPROM bytes in the adapter's flash changes.
    bool poked = false;
    events_.onPost = [&](flows::ProgressEvent event, uint32_t) {
      if (event != flows::ProgressEvent::VerifyPercent || poked) return;
      poked = true;
      adapter_->PokeOfflineFlash(part->address + 5, {static_cast<uint8_t>(part->written[5] ^ 0x10)});
    };
    try {
      flows::WriteOfflineImage(*session_->ice, plan.image, plan.target, plan.scrambleKey, events_);
      FAIL() << "a changed EEPROM byte was not noticed";
    } catch (const CICEException& e) {
      EXPECT_EQ(std::string(e.GetText()), c.text);
    }
    events_.onPost = nullptr;
    EXPECT_TRUE(poked);
  }
}

// The execute-only regions an image may set up are those the connected chip
// still has free; the algorithms run in the RAM window of the settings.
TEST_F(OzlenarOffline, XomRegionsAreTheChipsFreeOnesAndTheRamIsTheSettings) {
  ASSERT_NO_FATAL_FAILURE(Open(1));
  if (!HaveImages()) GTEST_SKIP() << "target images not built";
  struct Case {
    const char* what;
    std::vector<uint32_t> active;  // regions active on the connected chip
    uint32_t freeBits;
  };
  const Case cases[] = {{"none active", {}, 0x3u}, {"region 0 active", {0}, 0x2u}, {"both active", {0, 1}, 0x0u}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    JobOfflineBuild in = Input(false, "");
    in.settings.TavrelM33_program_chip_setting = true;
    in.settings.Tavrel_xom_write_flag = 0x3;
    in.settings.Tavrel_xom0_count = in.settings.Tavrel_xom1_count = 1;
    in.settings.TavrelM33_ram_address = 0x20000000u;
    in.settings.TavrelM33_ram_size = 16384;
    in.build.connected.xom.clear();
    for (uint32_t i : c.active) in.build.connected.xom.push_back({i, 0x10000u * (i + 1), 0x2000u});
    const flows::OfflinePlan plan = flows::PlanTzM33Offline(in.Get());
    EXPECT_EQ(Word(plan, 0x20C) & 0xFu, c.freeBits);
    EXPECT_EQ(Word(plan, 0x238), 0x20000000u);
    EXPECT_EQ(Word(plan, 0x23C), 0x4000u);
  }
}

// A wrong password opens nothing of the Ozlenar image and is counted.
TEST_F(OzlenarOffline, WrongPasswordIsRefusedAndCounted) {
  ASSERT_NO_FATAL_FAILURE(Open(1));
  if (!HaveImages()) GTEST_SKIP() << "target images not built";
  const flows::OfflinePlan plan = flows::PlanTzM33Offline(Input(false, kFullPassword).Get());
  ASSERT_TRUE(flows::WriteOfflineImage(*session_->ice, plan.image, plan.target, plan.scrambleKey, events_).completed);
  flows::OfflineReadResult back;
  ASSERT_NO_FATAL_FAILURE(
      RefusedThenOpened(flows::OzlenarOfflineTable(), flows::kSeriesOzlenar, page_, expected_.back(), back));
  EXPECT_TRUE(back.completed);
}

// An EEPROM image for a side the data-flash word leaves without one; the
// regions are checked in their order, so an APROM outside its range is named
// first whatever order the window hands the images in.
TEST_F(OzlenarOffline, EepromWithoutTheEmulationIsRefused) {
  ASSERT_NO_FATAL_FAILURE(Open(1));
  if (!HaveImages()) GTEST_SKIP() << "target images not built";
  struct Case {
    const char* what;
    bool apromOutside;
    const char* text;
  };
  const Case cases[] = {
      {"EEPROM alone", false, "EEPROM function is not enabled!"},
      {"with an APROM outside its range", true,
       "The start address 0x30000000 of Hex file for APROM programming is out of range."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    JobOfflineBuild in = Input(false, "");
    std::vector<flows::RegionImage> images = {Binary(flows::kRegionEeprom, "EEPROM", Bytes(16, 9), 0x0F21E000u)};
    if (c.apromOutside) {
      flows::RegionImage hex = Binary(flows::kRegionAprom, "APROM", Bytes(0x40, 7), 0x30000000u);
      hex.hex = true;
      images.push_back(hex);
    }
    in.build.request.images = images;
    try {
      flows::PlanTzM33Offline(in.Get());
      FAIL() << "the image was taken";
    } catch (const CICEException& e) {
      EXPECT_EQ(std::string(e.GetText()), c.text);
    }
  }
}

// A HEX file of a non-secure region linked for the non-secure view is placed
// without the alias bit; one that starts outside its region is refused with
// its start address as the file gives it, alias bit included.
TEST_F(OzlenarOffline, AnAliasedHexStartOutOfRangeIsNamedAsTheFileGivesIt) {
  ASSERT_NO_FATAL_FAILURE(Open(1));
  if (!HaveImages()) GTEST_SKIP() << "target images not built";
  struct Case {
    int kind;
    const char* name;
    const char* text;
  };
  const Case cases[] = {
      {flows::kRegionApromNs, "APROM_NS",
       "The start address 0x10000100 of Hex file for APROM_NS programming is out of range."},
      {flows::kRegionDataFlash1Ns, "D-Flash 1 NS",
       "The start address 0x10000100 of Hex file for Data Flash 1 NS programming is out of range!"},
      {flows::kRegionEepromNs, "EEPROM NS",
       "The start address 0x10000100 of Hex file for EEPROM NS programming is out of range!"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    JobOfflineBuild in = Input(false, "");
    // D-Flash 1 split after 16 KiB, the EEPROM emulation on the non-secure side.
    ASSERT_TRUE(flows::OzlenarLayoutWith(session_->layout, Boundary(), 0xFFFFFF83u, false, in.build.chip));
    ASSERT_NE(in.build.chip.Find(c.kind), nullptr);
    flows::RegionImage hex = Binary(c.kind, c.name, Bytes(0x40, 7), 0x10000100u);
    hex.hex = hex.namedRanges = true;
    in.build.request.images = {hex};
    // As the session shapes the window's request.
    ASSERT_TRUE(in.series->hooks.shapeRequest);
    in.series->hooks.shapeRequest(in.build.chip, in.job, in.build.request);
    try {
      flows::PlanTzM33Offline(in.Get());
      FAIL() << "an image outside its region was taken";
    } catch (const CICEException& e) {
      EXPECT_EQ(std::string(e.GetText()), c.text);
    }
  }
}

// The Zelvix image: the Novrix design's region words under family 2730, the
// data flash beside LDROM, and the CONFIG area with the protection words,
// which the adapter alone writes into the chip with the regions.
class ZelvixOffline : public OfflineFamilySession {
 protected:
  ZelvixOffline() : OfflineFamilySession("Zelvix", "Zelvix") {}
  bool HaveImages() const { return fs::exists(ExeRelativeToAbsolute(settings_.zelvix_algorithm_s)); }
};

TEST_F(ZelvixOffline, DownloadProgramsTheChipAloneAndReadsBack) {
  ASSERT_NO_FATAL_FAILURE(Open(1));
  if (!HaveImages()) GTEST_SKIP() << "target images not built";
  const flows::ChipLayout& layout = session_->layout;
  const flows::RegionLayout* aprom = layout.Find(flows::kRegionAprom);
  const flows::RegionLayout* ldrom = layout.Find(flows::kRegionLdrom);
  const flows::RegionLayout* data = layout.Find(flows::kRegionDataFlash);
  ASSERT_TRUE(aprom && ldrom && data);
  const uint32_t page = flows::kYoxmerPageUnit;
  flows::ZelvixOfflineInput in;
  in.generation = 1;
  in.chip = layout;
  in.chipRead = true;
  in.secure = true;
  in.partName = "ZVX420";
  std::vector<uint8_t> apromBytes;
  const auto ldromBytes = Bytes(0x1F3, 3), dataBytes = Bytes(0x999, 4);
  in.regions = {Hex(flows::kRegionAprom, "APROM", aprom->base, page, apromBytes),
                Binary(flows::kRegionLdrom, "LDROM", ldromBytes),
                Binary(flows::kRegionDataFlash, "Data Flash", dataBytes)};
  const std::vector<Expected> expected = {
      {flows::kRegionAprom, "APROM", aprom->base + page, apromBytes, 0x178, 0x10, true},
      {flows::kRegionLdrom, "LDROM", ldrom->base, ldromBytes, 0x18C, 0x18, false},
      {flows::kRegionDataFlash, "Data Flash", data->base, dataBytes, 0x194, 0x1A, false}};
  in.chipSetting = true;
  in.config = {0xFFFFFFF0u, 1, 2, 0xFFFFFF33u, 0xFFFFFF44u, 5, 6, 7, 0xFFFFFF88u, 0xFFFFFF99u, 0xFFFFFFAAu};
  in.protection = {0x11u, 0x22u, 0x33u};
  in.ramBase = 0x20000000u;
  in.ramSize = 0x20000u;
  in.adapterPro = true;
  in.common = Common(kFullPassword);
  // Cipher regions 0 and 1 on (1 with its scramble key), region 2's byte
  // without its enable bit.
  in.otfcControl = 0x00060501u;
  for (uint32_t n = 0; n < 4; ++n)
    for (uint32_t w = 0; w < 10; ++w) in.otfc[n][w] = 0x2000u * (n + 1) + w;
  const flows::OfflinePlan plan = flows::PlanZelvixOffline(in);
  // The cipher's control word keeps the bytes of the regions turned on.
  EXPECT_EQ(Word(plan, 0x234), 0x00000501u);
  // The Pro adapters' word of the later generations.
  EXPECT_EQ(flows::InfoHalf(plan.image.info.data(), 0xA8), 7780u);
  EXPECT_EQ(Word(plan, 0x008), 2730u);
  // The page map's APROM bit (the HEX image) and the chip settings' bits.
  EXPECT_EQ(Word(plan, 0x1B4), 0xB40077B1u);
  const uint32_t area[11] = {0xFFFFFFF0u, 0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFF33u, 0xFFFFFF44u, 5,
                             6,           0xFFFFFFFFu, 0xFFFFFF88u, 0xFFFFFF99u, 0xFFFFFFAAu};
  for (uint32_t i = 0; i < 11; ++i) EXPECT_EQ(Word(plan, 0x1BC + 4 * i), area[i]) << i;
  EXPECT_EQ(Word(plan, 0x1E8), 0xFFFFFFFFu);
  EXPECT_EQ(Word(plan, 0x1FC), 0x11u);
  EXPECT_EQ(Word(plan, 0x204), 0x33u);
  EXPECT_EQ(Word(plan, 0x208), 0xFFFFFFFFu);
  EXPECT_EQ(Word(plan, 0x190), data->base);
  EXPECT_EQ(Word(plan, 0x228), 0u);
  EXPECT_EQ(Word(plan, 0x230), 0x05000000u);
  EXPECT_EQ(Word(plan, 0x238), 0x20000000u);
  // Bits 0, 1, 4 (no whole-chip erase), 5 (secure), 6 (page map), 13, 14.
  EXPECT_EQ(flows::InfoHalf(plan.image.info.data(), 0x9A), 0x6073u);
  // The settings block of generation 1 (P = 508) carries the records of the
  // regions turned on from P + 184, ten words each; region 2's stays erased.
  std::ostringstream extra;
  const uint32_t p = 508;
  extra << ", \"lockWord\": 0, \"partCode\": " << layout.partCode << ", \"settingsWords\": {\"" << p + 184
        << "\": " << 0x2000u << ", \"" << p + 184 + 36 << "\": " << 0x2009u << ", \"" << p + 184 + 40
        << "\": " << 0x4000u << ", \"" << p + 184 + 76 << "\": " << 0x4009u << ", \"" << p + 184 + 80
        << "\": " << 0xFFFFFFFFu << "}";
  ASSERT_NO_FATAL_FAILURE(DownloadRunAndReadBack(plan, flows::ZelvixOfflineTable(), flows::kSeriesZelvix, 2730, page,
                                                 expected, extra.str()));
  // The parts have no SPIM window: an SPIM image is refused.
  flows::ZelvixOfflineInput withSpim = in;
  withSpim.spim = Bytes(0x100, 5);
  try {
    flows::PlanZelvixOffline(withSpim);
    ADD_FAILURE() << "an SPIM image planned";
  } catch (const CICEException& e) {
    EXPECT_EQ(std::string(e.GetText()), flows::Text(IDS_EXCEED_SPIM, "IDS_EXCEED_SPIM"));
  }
  // The adapter wrote the CONFIG area's words and the protection words with the image.
  for (uint32_t i : {0u, 3u, 4u, 8u, 10u})
    EXPECT_EQ(flows::InfoWord(chip_->Peek(0x0F300000u + 4 * i, 4).data(), 0), in.config[i]) << i;
  EXPECT_EQ(chip_->Peek(0x0F300080u, 12), std::vector<uint8_t>({0x11, 0, 0, 0, 0x22, 0, 0, 0, 0x33, 0, 0, 0}));
}

// The OTP bytes a Zelvix image carries after the data flash are the
// adapter's to program: the window's reading of the image leaves them out.
// Its progress runs over the regions it reads, to the end; a block recording
// more OTP bytes than the chip holds is read all the same.
TEST_F(ZelvixOffline, TheReadingLeavesTheOtpBytesOut) {
  ASSERT_NO_FATAL_FAILURE(Open(1));
  if (!HaveImages()) GTEST_SKIP() << "target images not built";
  const uint32_t page = flows::kYoxmerPageUnit;
  flows::ZelvixOfflineInput in;
  in.generation = 1;
  in.chip = session_->layout;
  in.chipRead = true;
  in.secure = true;
  in.partName = "ZVX420";
  const auto ldromBytes = Bytes(0x1F3, 3), dataBytes = Bytes(0x999, 4), otpBytes = Bytes(0x1F5, 6);
  in.regions = {Binary(flows::kRegionLdrom, "LDROM", ldromBytes),
                Binary(flows::kRegionDataFlash, "Data Flash", dataBytes)};
  in.otp = otpBytes;
  in.ramBase = 0x20000000u;
  in.ramSize = 0x20000u;
  in.common = Common(kFullPassword);
  const flows::OfflinePlan plan = flows::PlanZelvixOffline(in);
  // The image carries the OTP bytes at their exact length.
  ASSERT_EQ(Word(plan, flows::kYoxmerOtpLengthAt), otpBytes.size());
  ASSERT_TRUE(flows::WriteOfflineImage(*session_->ice, plan.image, plan.target, plan.scrambleKey, events_).completed);

  struct Case {
    const char* name;
    uint32_t otpLength;  // recorded in the block (0: as built)
  };
  for (const Case& c : {Case{"as built", 0}, Case{"more OTP bytes than the chip holds", 0x2000u}}) {
    SCOPED_TRACE(c.name);
    if (c.otpLength) {
      std::vector<uint8_t> block = adapter_->OfflineFlash(0, flows::kOfflineInfoSize);
      ASSERT_EQ(block.size(), flows::kOfflineInfoSize);
      auto put = [&](uint32_t at, uint32_t value) {
        for (int i = 0; i < 4; ++i) block[at + i] = static_cast<uint8_t>(value >> (8 * i));
      };
      put(flows::kYoxmerOtpLengthAt, c.otpLength);
      put(flows::offinfo::kChecksum, flows::InfoChecksum(block.data()));
      adapter_->PokeOfflineFlash(0, block);
    }
    events_.posts.clear();
    std::string work = kFullPassword;
    flows::OfflineReader reader = Reader(flows::ZelvixOfflineTable(), flows::kSeriesZelvix, page, work, nullptr);
    flows::OfflineReadResult out;
    try {
      out = flows::ReadAdapterOfflineData(reader);
    } catch (const CICEException& e) {
      ADD_FAILURE() << e.GetText();
      continue;
    }
    EXPECT_TRUE(out.accepted);
    EXPECT_TRUE(out.completed);
    ASSERT_TRUE(out.regions.count(flows::kRegionLdrom));
    EXPECT_EQ(out.regions.at(flows::kRegionLdrom), Padded(ldromBytes));
    ASSERT_TRUE(out.regions.count(flows::kRegionDataFlash));
    EXPECT_EQ(out.regions.at(flows::kRegionDataFlash), Padded(dataBytes));
    EXPECT_FALSE(out.regions.count(flows::kRegionOtp));
    std::vector<uint32_t> percents;
    for (const auto& [event, value] : events_.posts)
      if (event == flows::ProgressEvent::ReadPercent) percents.push_back(value);
    ASSERT_FALSE(percents.empty());
    EXPECT_EQ(percents.back(), 100u);
  }
}

// The key-store OTP keys a job brings go into a Zelvix image as they do into
// a Yoxmer one: the slots' metadata in the settings block, the key bytes
// beside it; the adapter alone hands them to the chip's key store. A
// non-secure build carries none.
TEST_F(ZelvixOffline, OtpKeysOfTheJobFillTheChipsKeyStore) {
  ASSERT_NO_FATAL_FAILURE(Open(1));
  if (!HaveImages()) GTEST_SKIP() << "target images not built";
  const flows::ChipLayout& layout = session_->layout;
  const flows::RegionLayout* aprom = layout.Find(flows::kRegionAprom);
  const flows::RegionLayout* ldrom = layout.Find(flows::kRegionLdrom);
  ASSERT_TRUE(aprom && ldrom);
  CAppConfig_All c = settings_;
  c.TavrelM55_program_ks = true;
  c.TavrelM55_ks_otpkey_operation = 0x10000u;
  c.TavrelM55_ks_otpkey_write_flag = 0x3u;
  c.TavrelM55_name_ks.clear();
  flows::TzM55OtpKeys keys;
  const std::vector<uint8_t> random = Bytes(64, 51);
  std::copy(random.begin(), random.end(), keys.keys.begin());
  flows::FamilyJob job;
  job.family = keys;
  const flows::FamilyDescription description = flows::ZelvixSeriesDescription(flows::kSeriesZelvix);
  flows::OfflineBuild b;
  b.description = &description;
  b.settings = &c;
  b.job = &job;
  b.chip = b.connected = layout;
  b.chipRead = true;
  const std::vector<uint8_t> ldromBytes = Bytes(0x1F3, 52);
  std::vector<uint8_t> apromBytes;
  b.request.images = {Hex(flows::kRegionAprom, "APROM", aprom->base, flows::kYoxmerPageUnit, apromBytes),
                      Binary(flows::kRegionLdrom, "LDROM", ldromBytes)};
  b.common = Common(kFullPassword);
  const flows::OfflinePlan plan = flows::PlanTzM55Job(flows::ZelvixOfflineLayout(), b);
  EXPECT_EQ(Word(plan, 0x220), 0x3u);
  ASSERT_TRUE(plan.target.secondBlock.has_value());
  EXPECT_TRUE(std::equal(random.begin(), random.end(), plan.target.secondBlock->begin()));
  std::ostringstream extra;
  const uint32_t p = 508;
  extra << ", \"settingsWords\": {\"" << p + 120 << "\": " << 0x80040610u << ", \"" << p + 124
        << "\": " << ((1u << 20) | 0x80040610u) << ", \"" << p + 128 << "\": " << 0xFFFFFFFFu << "}";
  const std::vector<Expected> expected = {
      {flows::kRegionAprom, "APROM", aprom->base + flows::kYoxmerPageUnit, apromBytes, 0x178, 0x10, true},
      {flows::kRegionLdrom, "LDROM", ldrom->base, ldromBytes, 0x18C, 0x18, false}};
  ASSERT_NO_FATAL_FAILURE(DownloadRunAndReadBack(plan, flows::ZelvixOfflineTable(), flows::kSeriesZelvix, 2730,
                                                 flows::kYoxmerPageUnit, expected, extra.str()));
  for (uint32_t slot = 0; slot < 16; ++slot) {
    const auto stored = chip_->KeyStoreSlot(slot);
    ASSERT_EQ(stored.has_value(), slot < 2) << slot;
    if (!stored) continue;
    EXPECT_EQ(stored->meta, (slot << 20) | 0x80040610u);
    for (uint32_t w = 0; w < 8; ++w) EXPECT_EQ(stored->key[w], flows::InfoWord(random.data() + 32 * slot, 4 * w));
  }

  // Keys chosen but none entered: refused before anything is written.
  job.family.reset();
  try {
    flows::PlanTzM55Job(flows::ZelvixOfflineLayout(), b);
    ADD_FAILURE() << "planned";
  } catch (const CICEException& e) {
    EXPECT_EQ(std::string(e.GetText()), "No Key Store OTP Key entered!");
  }
  // Without secure debug the image names no slot and carries no keys.
  job.family = keys;
  b.connected.record.variant = 'N';
  const flows::OfflinePlan nonSecure = flows::PlanTzM55Job(flows::ZelvixOfflineLayout(), b);
  EXPECT_EQ(Word(nonSecure, 0x220), 0u);
  EXPECT_FALSE(nonSecure.target.secondBlock.has_value());
}

// Without the chip settings the CONFIG area holds erased words but the two the
// chip leaves at 0x5A; an image file carries neither serial number nor page map.
TEST_F(ZelvixOffline, ImageFileWithoutChipSettings) {
  ASSERT_NO_FATAL_FAILURE(Open(2));
  if (!HaveImages()) GTEST_SKIP() << "target images not built";
  flows::ZelvixOfflineInput in;
  in.generation = 2;
  in.imageFile = true;
  in.chip = session_->layout;
  in.chipRead = true;
  in.secure = true;
  in.serialNumber = true;
  in.snStart = 7;
  in.snAddress = 0x100400u;
  in.regions = {Binary(flows::kRegionAprom, "APROM", Bytes(0x2100, 9))};
  in.common = Common("");
  const flows::OfflinePlan plan = flows::PlanZelvixOffline(in);
  EXPECT_EQ(Word(plan, 0x1B4), 0xB4000000u);
  for (uint32_t k = 0; k < 19; ++k)
    EXPECT_EQ(Word(plan, 0x1BC + 4 * k), k == 11 || k == 13 ? 0xFFFFFF5Au : k == 12 ? 0u : 0xFFFFFFFFu) << k;
  EXPECT_EQ(Word(plan, flows::offinfo::kSnStart), 0u);
  EXPECT_EQ(Word(plan, flows::offinfo::kSnAddress), 0u);
  EXPECT_EQ(flows::InfoHalf(plan.image.info.data(), 0x9A), 0x6033u);
  EXPECT_TRUE(plan.target.imageFile);
  // Not a Pro adapter: no word of its own.
  EXPECT_EQ(flows::InfoHalf(plan.image.info.data(), 0xA8), 0u);
}

// A build with no identified chip, or with an image outside its region, is
// refused before anything is written.
TEST_F(ZelvixOffline, RefusalsComeBeforeAnythingIsWritten) {
  ASSERT_NO_FATAL_FAILURE(Open(1));
  if (!HaveImages()) GTEST_SKIP() << "target images not built";
  flows::ZelvixOfflineInput in;
  in.chip = session_->layout;
  in.chipRead = true;
  in.secure = true;
  in.common = Common("");
  struct Case {
    const char* name;
    flows::RegionImage image;
    bool chipRead;
    const char* text;
  } const cases[] = {
      {"no chip", Binary(flows::kRegionAprom, "APROM", Bytes(0x10, 1)), false, "Target flash is unknown."},
      {"data flash too long", Binary(flows::kRegionDataFlash, "Data Flash", Bytes(0x4001, 2)), true,
       "The write address or size exceeds the range of Data Flash!"},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    in.chipRead = k.chipRead;
    in.regions = {k.image};
    try {
      flows::PlanZelvixOffline(in);
      ADD_FAILURE() << "planned";
    } catch (const CICEException& e) {
      EXPECT_EQ(std::string(e.GetText()), k.text);
    }
  }
}

// The Yoxmer image: the Zelvix layout without the data flash, CONFIG 1 among
// the words, the part's algorithm Init word, the OTP bytes at their exact
// length, the external-flash and cipher words, and the key-store slots and
// cipher regions in the settings block; the adapter alone writes the regions,
// the OTP bytes and the CONFIG words into the chip.
class YoxmerOffline : public OfflineFamilySession {
 protected:
  YoxmerOffline() : OfflineFamilySession("Yoxmer", "Yoxmer") {}
  bool HaveImages() const { return fs::exists(ExeRelativeToAbsolute(settings_.yoxmer_algorithm_s)); }
  flows::TzM55OfflineInput Input(const std::string& password) {
    const flows::ChipLayout& layout = session_->layout;
    const flows::RegionLayout* aprom = layout.Find(flows::kRegionAprom);
    const flows::RegionLayout* ldrom = layout.Find(flows::kRegionLdrom);
    EXPECT_TRUE(aprom && ldrom);
    if (!aprom || !ldrom) return {};
    const uint32_t page = flows::kYoxmerPageUnit;
    flows::TzM55OfflineInput in;
    in.generation = 1;
    in.chip = layout;
    in.chipRead = true;
    in.secure = true;
    in.partName = "YXM2M";
    std::vector<uint8_t> apromBytes;
    const auto ldromBytes = Bytes(0x1F3, 3);
    otp_ = Bytes(0x1F3, 6);
    in.regions = {Hex(flows::kRegionAprom, "APROM", aprom->base, page, apromBytes),
                  Binary(flows::kRegionLdrom, "LDROM", ldromBytes)};
    in.otp = otp_;
    expected_ = {{flows::kRegionAprom, "APROM", aprom->base + page, apromBytes, 0x178, 0x10, true},
                 {flows::kRegionLdrom, "LDROM", ldrom->base, ldromBytes, 0x18C, 0x18, false},
                 {flows::kRegionOtp, "OTP", flows::kYoxmerOtpBase, otp_, flows::kYoxmerOtpLengthAt, 0, false, true}};
    in.ramBase = 0x20000000u;
    in.ramSize = 0x20000u;
    in.common = Common(password);
    return in;
  }
  std::vector<uint8_t> otp_;
  std::vector<Expected> expected_;
};

TEST_F(YoxmerOffline, DownloadProgramsTheChipAloneAndReadsBack) {
  ASSERT_NO_FATAL_FAILURE(Open(1));
  if (!HaveImages()) GTEST_SKIP() << "target images not built";
  flows::TzM55OfflineInput in = Input(kFullPassword);
  in.chipSetting = true;
  in.config = {0xFFFFFFF0u, 0xFFFFFF11u, 2, 0xFFFFFF33u, 0xFFFFFF44u, 5, 6, 7, 0xFFFFFF88u, 0xFFFFFF99u, 0xFFFFFFAAu};
  in.adapterPro = true;
  // Execute-only region 1 with control 80, and slots 0 and 1 of the key store.
  in.xomWriteFlag = 0x2;
  in.xomAddress[1] = 0x00120000u;
  in.xomCount[1] = 2;
  in.xomCtrl[1] = 80;
  in.ksWriteFlag = 0x3;
  in.ksMetadata[0] = in.ksMetadata[1] = flows::kYoxmerRotpkMetadata;
  std::array<uint8_t, 512> keys;
  keys.fill(0xFF);
  for (size_t i = 0; i < 64; ++i) keys[i] = static_cast<uint8_t>(i);
  in.ksKeys = keys;
  // A device-kind nibble of 3 in the external flash's option; cipher regions
  // 0 (enabled) and 2 (its byte without the enable bit).
  in.spimOption = 0x30000000u;
  in.otfcControl = 0x00060001u;
  for (uint32_t n = 0; n < 4; ++n)
    for (uint32_t w = 0; w < 10; ++w) in.otfc[n][w] = 0x1000u * (n + 1) + w;
  const flows::OfflinePlan plan = flows::PlanTzM55Offline(flows::YoxmerOfflineLayout(flows::kSeriesYoxmer), in);
  const uint8_t* info = plan.image.info.data();
  EXPECT_EQ(Word(plan, 0x008), 2730u);
  EXPECT_EQ(Word(plan, 0x00C), session_->layout.productId);
  // Word 21: the part's algorithm Init word; word 42: the Pro adapters' of
  // the later generations.
  EXPECT_EQ(Word(plan, 0x054), 33835u);
  EXPECT_EQ(flows::InfoHalf(info, 0xA8), 1945u);
  // The page map's APROM bit (the HEX image) and the chip settings' bits.
  EXPECT_EQ(Word(plan, 0x1B4), 0xB40077B1u);
  const uint32_t area[11] = {0xFFFFFFF0u, 0xFFFFFF11u, 0xFFFFFFFFu, 0xFFFFFF33u, 0xFFFFFF44u, 5,
                             6,           0xFFFFFFFFu, 0xFFFFFF88u, 0xFFFFFF99u, 0xFFFFFFAAu};
  for (uint32_t i = 0; i < 11; ++i) EXPECT_EQ(Word(plan, 0x1BC + 4 * i), area[i]) << i;
  // Words 122 and 124 to 130 erased (123 is the boundary's).
  for (uint32_t w = 122; w <= 130; ++w)
    if (w != 123) {
      EXPECT_EQ(Word(plan, 4 * w), 0xFFFFFFFFu) << w;
    }
  // Region 1 free and set up with code 1 at bits 6-7; its address and count;
  // no data-region boundary (bits 12-31 all ones).
  EXPECT_EQ(Word(plan, 4 * 131), 0xFFFFF000u | 0x2u | (1u << 6));
  EXPECT_EQ(Word(plan, 4 * 132), 0xFFFFFF00u);
  EXPECT_EQ(Word(plan, 4 * 133), (0x00120000u << 8) + 2);
  EXPECT_EQ(Word(plan, 4 * 136), 0x3u);
  EXPECT_EQ(Word(plan, 4 * 138), 0u);
  EXPECT_EQ(Word(plan, 4 * 139), 0u);
  EXPECT_EQ(Word(plan, 4 * 140), 0x1E300000u);
  EXPECT_EQ(Word(plan, 4 * 141), 0x00000001u);
  EXPECT_EQ(Word(plan, 4 * 142), 0x20000000u);
  EXPECT_EQ(Word(plan, 4 * 143), 0x20000u);
  // Bits 0, 1, 4 (no whole-chip erase), 5 (secure), 6 (page map), 13, 14.
  EXPECT_EQ(flows::InfoHalf(info, 0x9A), 0x6073u);
  // The OTP part keeps its exact length.
  EXPECT_EQ(Word(plan, flows::kYoxmerOtpLengthAt), otp_.size());
  // The key bytes go beside the settings block.
  ASSERT_TRUE(plan.target.secondBlock.has_value());
  EXPECT_EQ(*plan.target.secondBlock, std::vector<uint8_t>(keys.begin(), keys.end()));

  // The settings block of generation 1 (P = 508): the slots' metadata with
  // their numbers at P + 120, cipher region 0 at P + 184, region 2 erased.
  std::ostringstream extra;
  const uint32_t p = 508;
  extra << ", \"lockWord\": 0, \"partCode\": " << session_->layout.partCode << ", \"settingsWords\": {\"" << p + 120
        << "\": " << flows::kYoxmerRotpkMetadata << ", \"" << p + 124
        << "\": " << ((1u << 20) | flows::kYoxmerRotpkMetadata) << ", \"" << p + 128 << "\": " << 0xFFFFFFFFu << ", \""
        << p + 184 << "\": " << 0x1000u << ", \"" << p + 184 + 36 << "\": " << 0x1009u << ", \"" << p + 184 + 80
        << "\": " << 0xFFFFFFFFu << "}";
  ASSERT_NO_FATAL_FAILURE(DownloadRunAndReadBack(plan, flows::YoxmerOfflineTable(), flows::kSeriesYoxmer, 2730,
                                                 flows::kYoxmerPageUnit, expected_, extra.str()));
  // The adapter wrote CONFIG 0, 3 to 6 and 8 to 10 with the image.
  for (uint32_t i : {0u, 3u, 4u, 8u, 10u})
    EXPECT_EQ(flows::InfoWord(chip_->Peek(0x0F300000u + 4 * i, 4).data(), 0), in.config[i]) << i;
}

// The SPIM part: the SPIM algorithm after the other two, the device's bytes
// after the OTP bytes with their offset in the device; the adapter alone
// writes them into the board's SPIM device through the cipher regions the
// settings block carries (both on, one with its scramble key), and reads
// them back plain. A start outside the window is refused before anything is
// written.
TEST_F(YoxmerOffline, SpimPartGoesIntoTheDeviceThroughTheCipher) {
  ASSERT_NO_FATAL_FAILURE(Open(1));
  const fs::path algorithm = ExeRelativeToAbsolute(settings_.yoxmer_algorithm_spim);
  if (!HaveImages() || !fs::exists(algorithm)) GTEST_SKIP() << "target images not built";
  CAxf_M0 spimAxf(session_->ice.get());
  ASSERT_TRUE(spimAxf.LoadFile(algorithm));
  const std::array<uint32_t, 10> pr0 = {0x10000u,    0x800u,      0x01234567u, 0x89ABCDEFu, 0x0F1E2D3Cu,
                                        0x4B5A6978u, 0xA5C3E1F0u, 0x11111111u, 0x22222222u, 0x33333333u};
  const std::array<uint32_t, 10> pr1 = {0x10C00u,    0x400u,      0xDEADBEEFu, 0xFEEDFACEu, 0x0BADF00Du,
                                        0xC0FFEE00u, 0x5A5AA5A5u, 0x44444444u, 0x55555555u, 0x66666666u};
  const std::vector<uint8_t> spim = Bytes(0x1233, 81);
  flows::TzM55OfflineInput in = Input(kFullPassword);
  in.spim = spim;
  in.spimStart = 0x82010000u;
  in.spimAlgorithm = flows::FlashAlgorithmPart(spimAxf, 1024);
  in.otfcControl = 0x0501u;
  in.otfc[0] = pr0;
  in.otfc[1] = pr1;
  const flows::OfflinePlan plan = flows::PlanTzM55Offline(flows::YoxmerOfflineLayout(flows::kSeriesYoxmer), in);
  // Words 23-26, 28, 29: the SPIM algorithm's entries; 36: its marker; 51-54
  // its sizes and stack; 138, 139 the part's offset and rounded length; 141
  // the cipher's control word.
  EXPECT_EQ(Word(plan, 4 * 23), in.spimAlgorithm->entries[0]);
  EXPECT_EQ(Word(plan, 4 * 27), 0u);
  EXPECT_EQ(Word(plan, 4 * 28), in.spimAlgorithm->entries[5]);
  EXPECT_EQ(Word(plan, 4 * 36), 25000u);
  EXPECT_EQ(Word(plan, 4 * 51), in.spimAlgorithm->codeSize);
  EXPECT_EQ(Word(plan, 4 * 52), in.spimAlgorithm->dataSize);
  EXPECT_EQ(Word(plan, 4 * 54), 1024u);
  EXPECT_EQ(Word(plan, 4 * 138), 0x10000u);
  EXPECT_EQ(Word(plan, 4 * 139), 0x1234u);
  EXPECT_EQ(Word(plan, 4 * 141), 0x0501u);

  ASSERT_TRUE(flows::WriteOfflineImage(*session_->ice, plan.image, plan.target, plan.scrambleKey, events_).completed);
  WriteFile(dir_ / "offline.bin", adapter_->OfflineFlash(0, plan.image.total));
  std::vector<Expected> parts = expected_;
  Expected algorithmPart{-1, "SPIM algorithm", 0, in.spimAlgorithm->bytes, 0, 0, false, true, true};
  parts.insert(parts.begin(), algorithmPart);
  parts.push_back({flows::kRegionExternalFlash, "SPIM", 0x82010000u, spim, 0x22C, 0, false});
  // Cipher region 1's record: its start, its nonce 2.
  std::ostringstream extra;
  const uint32_t p = 508;
  extra << ", \"settingsWords\": {\"" << p + 184 + 40 << "\": " << 0x10C00u << ", \"" << p + 184 + 76
        << "\": " << 0x66666666u << "}";
  EXPECT_EQ(DecodeImage(dir_ / "offline.bin", plan, 1, false, kFullPassword, 2730, flows::kYoxmerPageUnit, parts,
                        extra.str()),
            "ok");

  const std::shared_ptr<sim::SpiFlash> device = chip_->ExternalFlash();
  ASSERT_NE(device, nullptr);
  ASSERT_TRUE(device->Load(0x10000, Bytes(0x2000, 82)));
  auto run = adapter_->RunOfflineImage();
  ASSERT_TRUE(run.ok) << run.error;
  const std::vector<uint8_t> padded = Padded(spim);
  EXPECT_EQ(device->Read(0x10000, static_cast<uint32_t>(padded.size())),
            SpimCiphered(SpimCiphered(padded, 0x10000, pr0, false), 0x10000, pr1, true));
  // The sectors past the part were erased with it; the chip's own regions hold theirs.
  EXPECT_EQ(device->Read(0x11234, 0x12000 - 0x11234), std::vector<uint8_t>(0x12000 - 0x11234, 0xFF));
  for (const Expected& e : expected_)
    EXPECT_EQ(chip_->Peek(e.address, static_cast<uint32_t>(e.bytes.size())), e.bytes) << e.name;

  // Read back as a window does: the SPIM part among the regions, plain.
  std::string work;
  flows::OfflineReader reader = Reader(flows::YoxmerOfflineTable(), flows::kSeriesYoxmer, flows::kYoxmerPageUnit, work,
                                       [&](uint32_t) -> std::optional<std::string> { return kFullPassword; });
  const flows::OfflineReadResult back = flows::ReadAdapterOfflineData(reader);
  ASSERT_TRUE(back.accepted);
  ASSERT_TRUE(back.regions.count(flows::kRegionExternalFlash));
  EXPECT_EQ(back.regions.at(flows::kRegionExternalFlash), padded);
  EXPECT_EQ(back.regions.at(flows::kRegionLdrom), Padded(expected_[1].bytes));

  // Outside the window: refused when planned.
  for (const uint32_t start : {0x81FFFF00u, 0x84000000u - 0x100u}) {
    flows::TzM55OfflineInput outside = Input("");
    outside.spim = spim;
    outside.spimStart = start;
    outside.spimAlgorithm = in.spimAlgorithm;
    try {
      flows::PlanTzM55Offline(flows::YoxmerOfflineLayout(flows::kSeriesYoxmer), outside);
      ADD_FAILURE() << "planned at " << std::hex << start;
    } catch (const CICEException& e) {
      EXPECT_EQ(std::string(e.GetText()), flows::Text(IDS_EXCEED_SPIM, "IDS_EXCEED_SPIM"));
    }
  }
  // Inside the window but past the end of the device the connect found under
  // the image's SPIM option: refused too.
  flows::TzM55OfflineInput past = Input("");
  past.spim = spim;
  past.spimStart = 0x82000000u + 0x100000u - 0x1000u;
  past.spimAlgorithm = in.spimAlgorithm;
  EXPECT_NO_THROW(flows::PlanTzM55Offline(flows::YoxmerOfflineLayout(flows::kSeriesYoxmer), past));
  past.spimDeviceSize = 0x100000u;
  try {
    flows::PlanTzM55Offline(flows::YoxmerOfflineLayout(flows::kSeriesYoxmer), past);
    ADD_FAILURE() << "planned past the device";
  } catch (const CICEException& e) {
    EXPECT_EQ(std::string(e.GetText()), flows::Text(IDS_EXCEED_SPIM, "IDS_EXCEED_SPIM"));
  }
  // A device found larger than the window takes a part past the window's end.
  past.spimStart = 0x84000000u - 0x100u;
  past.spimDeviceSize = 0x4000000u;
  const flows::OfflinePlan beyond = flows::PlanTzM55Offline(flows::YoxmerOfflineLayout(flows::kSeriesYoxmer), past);
  EXPECT_EQ(Word(beyond, 4 * 138), 0x1FFFF00u);
}

// Key-store OTP keys in the image: the adapter alone hands each slot the
// write flag names its metadata and key, and the chip's key store holds them.
TEST_F(YoxmerOffline, OtpKeysOfTheImageFillTheChipsKeyStore) {
  ASSERT_NO_FATAL_FAILURE(Open(1));
  if (!HaveImages()) GTEST_SKIP() << "target images not built";
  CAppConfig_All c;
  c.TavrelM55_program_ks = true;
  c.TavrelM55_ks_otpkey_operation = 0x10000u;
  c.TavrelM55_ks_otpkey_write_flag = 0x00200024u;  // slots 2 and 5, slot 5 locked
  flows::TzM55OtpKeys keys;
  const std::vector<uint8_t> random = Bytes(512, 41);
  std::copy(random.begin(), random.end(), keys.keys.begin());
  keys.meta[2] = keys.meta[5] = 0x80040610u;
  const flows::TzM55KeyStage stage = flows::StageTzM55KeyStore(c, std::nullopt, keys);
  flows::TzM55OfflineInput in = Input(kFullPassword);
  in.ksWriteFlag = c.TavrelM55_ks_otpkey_write_flag;
  in.ksMetadata = stage.meta;
  in.ksKeys = stage.keys;
  const flows::OfflinePlan plan = flows::PlanTzM55Offline(flows::YoxmerOfflineLayout(flows::kSeriesYoxmer), in);
  ASSERT_TRUE(plan.target.secondBlock.has_value());
  // Only the chosen slots carry key bytes.
  for (size_t i = 0; i < 512; ++i) {
    const size_t slot = i / 32;
    EXPECT_EQ((*plan.target.secondBlock)[i], slot == 2 || slot == 5 ? random[i] : 0xFF) << i;
  }
  ASSERT_NO_FATAL_FAILURE(DownloadRunAndReadBack(plan, flows::YoxmerOfflineTable(), flows::kSeriesYoxmer, 2730,
                                                 flows::kYoxmerPageUnit, expected_));
  for (uint32_t slot = 0; slot < 16; ++slot) {
    const auto stored = chip_->KeyStoreSlot(slot);
    ASSERT_EQ(stored.has_value(), slot == 2 || slot == 5) << slot;
    if (!stored) continue;
    EXPECT_EQ(stored->meta, (slot << 20) | 0x80040610u) << slot;
    for (uint32_t w = 0; w < 8; ++w) EXPECT_EQ(stored->key[w], flows::InfoWord(random.data() + 32 * slot, 4 * w));
  }
}

// A wrong password opens nothing and the adapter counts it; the right one
// then reads the regions back. Refusals come before anything is written.
TEST_F(YoxmerOffline, WrongPasswordIsRefusedAndCounted) {
  ASSERT_NO_FATAL_FAILURE(Open(1));
  if (!HaveImages()) GTEST_SKIP() << "target images not built";
  const flows::OfflinePlan plan =
      flows::PlanTzM55Offline(flows::YoxmerOfflineLayout(flows::kSeriesYoxmer), Input(kFullPassword));
  ASSERT_TRUE(flows::WriteOfflineImage(*session_->ice, plan.image, plan.target, plan.scrambleKey, events_).completed);
  flows::OfflineReadResult back;
  ASSERT_NO_FATAL_FAILURE(
      RefusedThenOpened(flows::YoxmerOfflineTable(), flows::kSeriesYoxmer, flows::kYoxmerPageUnit, expected_[1], back));
  EXPECT_FALSE(back.regions.count(flows::kRegionOtp));

  // An OTP file over 4 KiB is refused by the planner.
  flows::TzM55OfflineInput big = Input("");
  big.otp = Bytes(4097, 1);
  try {
    flows::PlanTzM55Offline(flows::YoxmerOfflineLayout(flows::kSeriesYoxmer), big);
    ADD_FAILURE() << "planned";
  } catch (const CICEException& e) {
    EXPECT_EQ(std::string(e.GetText()), "Invalid OTP file!");
  }
}

// Bits 12-31 of the execute-only control word: region 3 with control 10
// carries the data-region boundary's distance from its start; any other
// choice leaves them all ones.
TEST_F(YoxmerOffline, ExecuteOnlyRegionThreeCarriesTheDataBoundary) {
  ASSERT_NO_FATAL_FAILURE(Open(1));
  if (!HaveImages()) GTEST_SKIP() << "target images not built";
  struct Case {
    const char* name;
    uint32_t control;
    bool secure;
    uint32_t word;
  } const cases[] = {
      {"control 10", 10, true, (0x2000u << 12) | 0x8u | (3u << 10)},
      {"control 90", 90, true, 0xFFFFF000u | 0x8u},
      {"no secure access", 10, false, 0xFFFFF000u},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    flows::TzM55OfflineInput in = Input("");
    in.secure = k.secure;
    in.xomFree = k.secure ? 0xFu : 0u;
    in.chipSetting = true;
    in.xomWriteFlag = 0x8;
    in.xomAddress[3] = 0x00140000u;
    in.xomCount[3] = 1;
    in.xomCtrl[3] = k.control;
    in.xom3DataBoundary = 0x00142000u;
    const flows::OfflinePlan plan = flows::PlanTzM55Offline(flows::YoxmerOfflineLayout(flows::kSeriesYoxmer), in);
    EXPECT_EQ(Word(plan, 4 * 131), k.word);
  }
}

// After the download the adapter is shown the new password; one that refuses
// it keeps its image, and the result says so for the window to warn.
TEST_F(YoxmerOffline, RefusedPasswordHandOverIsReported) {
  ASSERT_NO_FATAL_FAILURE(Open(1));
  if (!HaveImages()) GTEST_SKIP() << "target images not built";
  for (const bool refuse : {false, true}) {
    SCOPED_TRACE(refuse);
    adapter_->RefusePasswordChecks(refuse);
    flows::OfflinePlan plan =
        flows::PlanTzM55Offline(flows::YoxmerOfflineLayout(flows::kSeriesYoxmer), Input(kFullPassword));
    // The second download opens the first one's data with its password.
    if (refuse) plan.target.workText = kFullPassword;
    const flows::OfflineWriteResult written =
        flows::WriteOfflineImage(*session_->ice, plan.image, plan.target, plan.scrambleKey, events_);
    EXPECT_TRUE(written.completed);
    EXPECT_EQ(written.passwordRefused, refuse);
    EXPECT_EQ(adapter_->FailedAttempts(), refuse ? 1u : 0u);
  }
  adapter_->RefusePasswordChecks(false);
  // The image stands all the same: the adapter runs it alone.
  auto run = adapter_->RunOfflineImage();
  ASSERT_TRUE(run.ok) << run.error;
  EXPECT_EQ(chip_->Peek(expected_[1].address, static_cast<uint32_t>(expected_[1].bytes.size())), expected_[1].bytes);
}

}  // namespace
}  // namespace quillon::test
