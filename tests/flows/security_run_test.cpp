// The Rozvek and Uzvarn chips' own steps of Session::Program(job), with no
// window: the files the job names are read by the family's steps and what they
// make of them lands in the simulated chip (the board's SPI flash, the OTP area,
// the key store, the information block with the commands of the flash found).
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <optional>

#include "config/app_config.hpp"
#include "config/config.hpp"
#include "flows/families/jozrek_krivax.hpp"
#include "flows/families/krivax_keys.hpp"
#include "flows/families/pravex.hpp"
#include "flows/families/registry.hpp"
#include "flows/families/rozvek.hpp"
#include "flows/families/uzvarn.hpp"
#include "flows/session.hpp"
#include "link/hub_transport.hpp"
#include "link/port_registry.hpp"
#include "sim/parts/part_chip.hpp"
#include "sim/sim_adapter.hpp"
#include "sim/spi_flash.hpp"
#include "sim/target/sim_target.hpp"
#include "tests/flows/flow_fixture.hpp"
#include "tests/support/random_bytes.hpp"
#include "tests/support/temp_folder.hpp"

namespace quillon::test {
namespace {

class SecurityRunTest : public ::testing::Test, public TempFolder {
 protected:
  SecurityRunTest() : TempFolder("quillon-security-run") {}
  bool Start(const char* chip, const char* family) {
    link::InProcessHub::Instance().DetachAll();
    link::PortRegistry::Instance().SetTransports({std::make_shared<link::HubTransport>()});
    std::optional<sim::ChipProfile> p = sim::FindChip(chip);
    if (!p) return false;
    chip_ = std::make_shared<sim::SimTarget>(*p);
    adapter_ = std::make_shared<sim::SimAdapter>(sim::SimAdapterConfig{}, chip_);
    link::InProcessHub::Instance().Attach("a0", adapter_);
    if (!settings_.Load(GetDefaultConfigPath(0).c_str(), "project_v1")) return false;
    series_ = flows::FindFamilySeries(family);
    return series_.has_value();
  }
  void TearDown() override {
    if (session_) session_->Close(owner_);
    link::PortRegistry::Instance().CloseAll();
    link::InProcessHub::Instance().DetachAll();
  }
  bool HaveImages(const std::string CAppConfig_All::*spi) const {
    for (const std::string* f : {&(settings_.*(series_->keys->algorithm)), &(settings_.*spi)})
      if (!std::filesystem::exists(ExeRelativeToAbsolute(*f))) return false;
    return true;
  }
  flows::Session& Connected() {
    session_ = std::make_unique<flows::Session>(*series_, &settings_);
    flows::SessionHooks hooks;
    hooks.claim = ClaimFirst;
    EXPECT_EQ(session_->Open(owner_, {}, hooks, events_, nullptr), flows::OpenResult::Opened);
    EXPECT_TRUE(session_->Probe(3300));
    EXPECT_EQ(session_->Connect(session_->layout, {}, events_, nullptr), flows::ConnectResult::Connected);
    return *session_;
  }
  static flows::JobRegion Aprom(const std::vector<uint8_t>& image) {
    flows::JobRegion r;
    r.kind = flows::kRegionAprom;
    r.segments = std::vector<flows::ImageSegment>{{0, image}};
    return r;
  }

  std::shared_ptr<sim::SimTarget> chip_;
  std::shared_ptr<sim::SimAdapter> adapter_;
  CAppConfig_All settings_;
  std::optional<flows::FamilySeries> series_;
  CICEGlobalMutex owner_;
  RecordingEvents events_;
  std::unique_ptr<flows::Session> session_;
};

// Rozvek: the SPI image at the SPIM start the job's choice gives, the OTP file
// in the OTP area, the root key's two halves in slots 0 and 1 whatever the
// key-enable word shared with the Uzvarn window holds (its KPROM byte 0x5A
// names slot 1 alone), the key store's state read after the run; the APROM
// image beside them.
TEST_F(SecurityRunTest, RozvekWritesTheBoardFlashOtpAndRootKeyTheJobNames) {
  ASSERT_TRUE(Start("Rozvek", "Rozvek"));
  if (!HaveImages(&CAppConfig_All::rozvek_algorithm_spim)) GTEST_SKIP() << "target images not built";
  settings_.Uzvarn_kprom_keyen = 0x5A;
  settings_.Uzvarn_kprom_update = false;
  flows::Session& s = Connected();
  const auto ap = Bytes(0x805, 61), spi = Bytes(0x1234, 62), otp = Bytes(0x30, 63), key = Bytes(64, 64);
  flows::FamilyJob job;
  job.regions = {Aprom(ap)};
  job.files[flows::JobFileKind::SpiFlash] = {Write("spi.bin", spi), ""};
  job.files[flows::JobFileKind::Otp] = {Write("otp.bin", otp), ""};
  job.files[flows::JobFileKind::RootKey] = {Write("rotpk.bin", key), ""};
  flows::RozvekJobChoice choice;
  choice.spimStart = flows::RozvekSpiWindow(s.layout) + 0x3000;
  job.family = choice;
  job.spiFlash = flows::JobSpiFlash{};
  const flows::ProgramOutcome out = s.Program(job, s.layout, events_);
  ASSERT_TRUE(out.completed);
  EXPECT_EQ(chip_->Peek(0, static_cast<uint32_t>(ap.size())), ap);
  ASSERT_NE(chip_->ExternalFlash(), nullptr);
  EXPECT_EQ(chip_->ExternalFlash()->Read(0x3000, static_cast<uint32_t>(spi.size())), spi);
  EXPECT_EQ(chip_->Peek(flows::RozvekOtpBase(s.layout), static_cast<uint32_t>(otp.size())), otp);
  for (uint32_t slot = 0; slot < 2; ++slot) {
    const auto stored = chip_->KeyStoreSlot(slot);
    ASSERT_TRUE(stored.has_value()) << slot;
    EXPECT_EQ(stored->flags, 0x3u) << slot;
  }
  EXPECT_FALSE(chip_->KeyStoreSlot(2).has_value());
  EXPECT_EQ(out.layout.keyStoreStatus & 0x3u, 0x3u);
}

// Krivax: a project's root key is its "<ROTPK>" record, which the job carries
// (the container itself is no key file); both halves land in the key store.
TEST_F(SecurityRunTest, KrivaxTakesTheRootKeyAProjectBrought) {
  ASSERT_TRUE(Start("Krivax", "Krivax"));
  if (!std::filesystem::exists(ExeRelativeToAbsolute(settings_.*(series_->keys->algorithm))))
    GTEST_SKIP() << "target images not built";
  flows::Session& s = Connected();
  ASSERT_NE(s.layout.Find(flows::kRegionAprom), nullptr);
  const auto ap = Bytes(0x805, 81), key = Bytes(64, 82);
  flows::FamilyJob job;
  job.regions = {Aprom(ap)};
  // The project's container: no key file of its own.
  job.files[flows::JobFileKind::RootKey] = {Write("project.qpj", Bytes(0x100, 83)), "<ROTPK>"};
  flows::JozrekJob j;
  j.keyStore = true;
  j.keys.word = flows::kKsRotpk | 0x3u;
  j.keys.rotpk = key;
  job.family = j;
  const flows::ProgramOutcome out = s.Program(job, s.layout, events_);
  ASSERT_TRUE(out.completed);
  EXPECT_EQ(chip_->Peek(0, static_cast<uint32_t>(ap.size())), ap);
  for (uint32_t slot = 0; slot < 2; ++slot) {
    const auto stored = chip_->KeyStoreSlot(slot);
    ASSERT_TRUE(stored.has_value()) << slot;
  }
  EXPECT_FALSE(chip_->KeyStoreSlot(2).has_value());
}

std::vector<uint8_t> WholeWordsOf(std::vector<uint8_t> b) {
  b.resize((b.size() + 3) & ~size_t{3}, 0xFF);
  return b;
}

// Uzvarn: the secure key with the CONFIG words (booting from APROM) and an SPI
// image: the board's flash is written first, and the information block at
// APROM's end records the APROM image and the SPI image with the commands of
// the flash the run found and the job's cipher key words.
TEST_F(SecurityRunTest, UzvarnInformationBlockNamesTheFlashTheRunFound) {
  ASSERT_TRUE(Start("Uzvarn", "Uzvarn"));
  if (!HaveImages(&CAppConfig_All::Wozrik_algorithm_spi)) GTEST_SKIP() << "target images not built";
  settings_.Wozrik_program_option_verify_spi = true;
  flows::Session& s = Connected();
  std::shared_ptr<sim::SpiFlash> flash = chip_->ExternalFlash();
  ASSERT_NE(flash, nullptr);
  const flows::RegionLayout* aprom = s.layout.Find(flows::kRegionAprom);
  ASSERT_NE(aprom, nullptr);
  const auto ap = Bytes(0x604, 71), spi = Bytes(0x300, 72), key = Bytes(32, 73);
  flows::FamilyJob job;
  job.regions = {Aprom(ap)};
  job.partialErase = true;
  job.config = std::array<uint32_t, 4>{0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFF5A5Au, 0xFFFFFFFFu};
  job.files[flows::JobFileKind::SecureKey] = {Write("key.bin", key), ""};
  job.files[flows::JobFileKind::SpiFlash] = {Write("spi.bin", spi), ""};
  job.offsets[flows::kRegionExternalFlash] = 0x2000;
  flows::JobSpiFlash board;
  board.cipherKeys = {0x11u, 0x22u};
  board.erase = true;
  board.verify = true;
  job.spiFlash = board;
  flows::UzvarnJobChoice choice;
  choice.spiKey0 = 0x11u;
  choice.spiKey1 = 0x22u;
  job.family = choice;
  flows::ProgramOutcome out;
  try {
    out = s.Program(job, s.layout, events_);
  } catch (const CICEException& e) {
    FAIL() << e.GetText();
  }
  ASSERT_TRUE(out.completed);
  EXPECT_EQ(flash->Read(0x2000, static_cast<uint32_t>(spi.size())), spi);
  EXPECT_EQ(chip_->Peek(0, static_cast<uint32_t>(ap.size())), ap);
  // The board's flash as it was compared comes with the run's outcome.
  ASSERT_EQ(out.readBack.count(flows::kRegionExternalFlash), 1u);
  EXPECT_EQ(flash->Read(0x2000, static_cast<uint32_t>(spi.size())), out.readBack.at(flows::kRegionExternalFlash));

  flows::UzvarnInfoBlockInput in;
  in.regions.emplace_back(aprom->base, WholeWordsOf(ap));
  in.regions.emplace_back(flows::kUzvarnSpiInfoBase + 0x2000, WholeWordsOf(spi));
  std::copy(key.begin(), key.end(), in.key.begin());
  const flows::SpiFlashCommands found =
      flows::SelectSpiFlashCommands(flash->JedecId(), 0x11u, 0x22u, !settings_.Wozrik_program_option_disable_cipher);
  ASSERT_TRUE(found.supported);
  in.spiInfo = flows::UzvarnSpiInfoWords(&found);
  in.spiKey0 = 0x11u;
  in.spiKey1 = 0x22u;
  const uint32_t at = aprom->base + aprom->size - flows::kUzvarnInfoBlockSize;
  EXPECT_EQ(chip_->Peek(at, flows::kUzvarnInfoBlockSize), flows::UzvarnInfoBlock(in));
  const auto* steps = dynamic_cast<const flows::UzvarnRun*>(&s.FamilySteps());
  ASSERT_NE(steps, nullptr);
  ASSERT_TRUE(steps->FoundSpiCommands().has_value());
  EXPECT_EQ(steps->FoundSpiCommands()->words, found.words);
}

// Uzvarn: data written through the cipher is not the file's; the information
// block records the SPI image as the board's flash holds it, read again after
// the write (here the flash's bytes changed as a cipher would store them).
TEST_F(SecurityRunTest, UzvarnInformationBlockRecordsTheSpiFlashAsItHoldsTheImage) {
  ASSERT_TRUE(Start("Uzvarn", "Uzvarn"));
  if (!HaveImages(&CAppConfig_All::Wozrik_algorithm_spi)) GTEST_SKIP() << "target images not built";
  settings_.Wozrik_program_option_verify_spi = true;
  settings_.Wozrik_program_option_disable_cipher = false;
  flows::Session& s = Connected();
  std::shared_ptr<sim::SpiFlash> flash = chip_->ExternalFlash();
  ASSERT_NE(flash, nullptr);
  const flows::RegionLayout* aprom = s.layout.Find(flows::kRegionAprom);
  ASSERT_NE(aprom, nullptr);
  const auto ap = Bytes(0x604, 81), spi = Bytes(0x300, 82), key = Bytes(32, 83);
  flows::FamilyJob job;
  job.regions = {Aprom(ap)};
  job.partialErase = true;
  job.config = std::array<uint32_t, 4>{0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFF5A5Au, 0xFFFFFFFFu};
  job.files[flows::JobFileKind::SecureKey] = {Write("key.bin", key), ""};
  job.files[flows::JobFileKind::SpiFlash] = {Write("spi.bin", spi), ""};
  job.offsets[flows::kRegionExternalFlash] = 0x2000;
  flows::JobSpiFlash board;
  board.cipher = true;
  board.cipherKeys = {0x11u, 0x22u};
  board.erase = true;
  board.verify = true;
  job.spiFlash = board;
  flows::UzvarnJobChoice choice;
  choice.spiKey0 = 0x11u;
  choice.spiKey1 = 0x22u;
  job.family = choice;
  // Once the image is in the board's flash, the flash holds other bytes.
  const auto stored = Bytes(0x300, 84);
  bool changed = false;
  events_.onPost = [&](flows::ProgressEvent e, uint32_t value) {
    if (e == flows::ProgressEvent::ProgramPercent && value == 100 && !changed) {
      changed = true;
      flash->Load(0x2000, stored);
    }
  };
  flows::ProgramOutcome out;
  try {
    out = s.Program(job, s.layout, events_);
  } catch (const CICEException& e) {
    FAIL() << e.GetText();
  }
  ASSERT_TRUE(out.completed);
  ASSERT_TRUE(changed);
  EXPECT_EQ(flash->Read(0x2000, static_cast<uint32_t>(stored.size())), stored);
  flows::UzvarnInfoBlockInput in;
  in.regions.emplace_back(aprom->base, WholeWordsOf(ap));
  in.regions.emplace_back(flows::kUzvarnSpiInfoBase + 0x2000, WholeWordsOf(stored));
  std::copy(key.begin(), key.end(), in.key.begin());
  const flows::SpiFlashCommands found = flows::SelectSpiFlashCommands(flash->JedecId(), 0x11u, 0x22u, true);
  ASSERT_TRUE(found.supported);
  EXPECT_EQ(found.words[3], 1u);
  in.spiInfo = flows::UzvarnSpiInfoWords(&found);
  in.spiKey0 = 0x11u;
  in.spiKey1 = 0x22u;
  const uint32_t at = aprom->base + aprom->size - flows::kUzvarnInfoBlockSize;
  EXPECT_EQ(chip_->Peek(at, flows::kUzvarnInfoBlockSize), flows::UzvarnInfoBlock(in));
}

}  // namespace
}  // namespace quillon::test
