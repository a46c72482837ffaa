// The voice chips' offline image built by the session on the simulated
// adapter, then run by the simulated adapter alone: what the chip, its CONFIG
// area and the board's SPI flash hold afterwards is read from the simulation,
// and the stored block is read back as the window reads it.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <memory>
#include <optional>

#include "catalogue/offline_layout.hpp"
#include "config/app_config.hpp"
#include "config/config.hpp"
#include "flows/families/ixtral.hpp"
#include "flows/families/nyxar_offline.hpp"
#include "flows/families/offline_tables.hpp"
#include "flows/families/quzane_offline.hpp"
#include "flows/families/registry.hpp"
#include "flows/families/voice_offline.hpp"
#include "flows/families/voice_record.hpp"
#include "flows/families/wazrel.hpp"
#include "flows/families/wexlor.hpp"
#include "flows/families/yoxmer.hpp"
#include "flows/families/zelvix.hpp"
#include "flows/family_job.hpp"
#include "flows/offline_reader.hpp"
#include "flows/session.hpp"
#include "link/cice_exception.hpp"
#include "link/hub_transport.hpp"
#include "link/port_registry.hpp"
#include "link/protocol.hpp"
#include "sim/parts/part_chip.hpp"
#include "sim/sim_adapter.hpp"
#include "sim/spi_flash.hpp"
#include "sim/target/sim_target.hpp"
#include "tests/flows/flow_fixture.hpp"
#include "tests/support/random_bytes.hpp"

namespace quillon::test {
namespace {

uint32_t VoiceInfoWord(const uint8_t* p) {
  return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

struct VoiceOfflineCase {
  const char* chip;
  const char* family;
  bool pro;  // a Pro adapter: a Klozar image carries the board's SPI flash
};

class VoiceOfflineTest : public ::testing::TestWithParam<VoiceOfflineCase> {
 protected:
  void SetUp() override {
    link::InProcessHub::Instance().DetachAll();
    link::PortRegistry::Instance().SetTransports({std::make_shared<link::HubTransport>()});
    auto profile = sim::PartChip(GetParam().chip);
    ASSERT_TRUE(profile.has_value());
    chip_ = std::make_shared<sim::SimTarget>(*profile);
    if (!chip_->ExternalFlash()) {
      ASSERT_TRUE(chip_->AttachExternalFlash(std::make_shared<sim::SpiFlash>(0x200000u)));
    }
    sim::SimAdapterConfig config;
    config.pro = GetParam().pro;
    adapter_ = std::make_shared<sim::SimAdapter>(config, chip_);
    link::InProcessHub::Instance().Attach("a0", adapter_);
    ASSERT_TRUE(settings_.Load(GetDefaultConfigPath(0).c_str(), "project_v1"));
    series_ = flows::FindFamilySeries(GetParam().family);
    ASSERT_TRUE(series_.has_value());
  }
  void TearDown() override {
    if (session_) session_->Close(owner_);
    link::PortRegistry::Instance().CloseAll();
    link::InProcessHub::Instance().DetachAll();
  }
  bool HaveImages() const {
    return std::filesystem::exists(ExeRelativeToAbsolute(settings_.*(series_->keys->algorithm)));
  }
  bool Klozar() const { return std::string(GetParam().family) == "Klozar"; }
  flows::Session& Connected() {
    session_ = std::make_unique<flows::Session>(*series_, &settings_);
    flows::SessionHooks hooks;
    hooks.claim = ClaimFirst;
    EXPECT_EQ(session_->Open(owner_, {}, hooks, events_, nullptr), flows::OpenResult::Opened);
    EXPECT_TRUE(session_->Probe(3300));
    EXPECT_EQ(session_->Connect(session_->layout, {}, events_, nullptr), flows::ConnectResult::Connected);
    return *session_;
  }
  static flows::JobRegion Region(int kind, const std::vector<uint8_t>& bytes) {
    flows::JobRegion r;
    r.kind = kind;
    r.segments = std::vector<flows::ImageSegment>{{0, bytes}};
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

TEST_P(VoiceOfflineTest, AnImageRunByTheAdapterAloneWritesTheChipItsConfigAndTheBoardFlash) {
  if (!HaveImages()) GTEST_SKIP() << "target images not built";
  flows::Session& s = Connected();
  const std::vector<uint8_t> app = Bytes(0xC03, 41), spi = Bytes(0x1801, 42);
  const std::vector<uint32_t> words = {0xFFFFFF7Bu, 0x12345678u, 0xFFFFFFFFu, 0xA5A5A5A5u, 0x0000FFFFu};
  flows::FamilyJob job;
  job.regions = {Region(flows::kRegionAprom, app), Region(flows::kRegionExternalFlash, spi)};
  job.offline.shownConfig = words;
  job.offline.programConfig = true;
  job.offline.partName = s.layout.record.partName;
  job.serialNumber = flows::FamilyJob::SerialNumber{0x4000u, 0x01020304u};
  std::string work;
  try {
    ASSERT_TRUE(s.CreateOffline(job, s.layout, s.layout, work, events_).completed);
  } catch (const CICEException& e) {
    FAIL() << e.GetText();
  }
  // Building the image touches neither the chip nor the board.
  EXPECT_EQ(chip_->Peek(0, 0x10), std::vector<uint8_t>(0x10, 0xFF));
  const std::shared_ptr<sim::SpiFlash> board = chip_->ExternalFlash();
  EXPECT_EQ(board->Read(0, 0x10), std::vector<uint8_t>(0x10, 0xFF));

  // The block as the window reads it back: the voice layout, its words.
  const flows::OfflineReadResult read = s.ReadOfflineData(work, 512, nullptr, events_, nullptr);
  ASSERT_TRUE(read.accepted);
  const uint8_t* info = read.info.data();
  EXPECT_TRUE(flows::CheckVoiceOfflineInfoBlock(info, static_cast<int>(series_->seriesId)));
  EXPECT_EQ(VoiceInfoWord(info + 4), 8062u);
  EXPECT_EQ(VoiceInfoWord(info + 8), 4u);
  EXPECT_EQ(VoiceInfoWord(info + 12), s.layout.productId);
  EXPECT_EQ(VoiceInfoWord(info + 88), 10000u);
  EXPECT_EQ(VoiceInfoWord(info + 360), 20u);
  EXPECT_EQ(VoiceInfoWord(info + 364), (app.size() + 3) / 4 * 4);
  EXPECT_EQ(read.configWords, words);
  // The offline information the window shows of it.
  for (const char* line : {"Offline programming data created on", "* Write software serial number",
                           "Increase SN from 0x01020304", "SN address in flash 0x00004000", "Programming totally"})
    EXPECT_NE(read.settingsText.find(line), std::string::npos) << line << "\n" << read.settingsText;
  ASSERT_TRUE(read.regions.count(flows::kRegionAprom));
  EXPECT_TRUE(std::equal(app.begin(), app.end(), read.regions.at(flows::kRegionAprom).begin()));
  const bool spiGoes = Klozar() && GetParam().pro;
  if (spiGoes) {
    ASSERT_TRUE(read.regions.count(flows::kRegionExternalFlash));
    EXPECT_TRUE(std::equal(spi.begin(), spi.end(), read.regions.at(flows::kRegionExternalFlash).begin()));
  } else {
    EXPECT_FALSE(read.regions.count(flows::kRegionExternalFlash));
  }
  EXPECT_EQ(VoiceInfoWord(info + 144), spiGoes ? 25000u : 0u);
  EXPECT_EQ(VoiceInfoWord(info + 432), spiGoes ? (spi.size() + 3) / 4 * 4 : 0u);
  // A non-Pro adapter of a later generation is told the SPI entries are absent.
  EXPECT_EQ(VoiceInfoWord(info + 92), spiGoes ? VoiceInfoWord(info + 92) : Klozar() ? 0xFFFFFFFFu : 0u);
  // Another family code is not a voice block.
  std::array<uint8_t, 576> other = read.info;
  other[8] = 5;
  EXPECT_FALSE(flows::CheckVoiceOfflineInfoBlock(other.data(), 0));

  auto run = adapter_->RunOfflineImage();
  ASSERT_TRUE(run.ok) << run.error;
  EXPECT_EQ(chip_->Peek(0, static_cast<uint32_t>(app.size())), app);
  EXPECT_EQ(chip_->Peek(0x4000, 4), (std::vector<uint8_t>{0x04, 0x03, 0x02, 0x01}));
  if (Klozar()) {
    EXPECT_EQ(chip_->Peek(0x300000, 20),
              (std::vector<uint8_t>{0x7B, 0xFF, 0xFF, 0xFF, 0x78, 0x56, 0x34, 0x12, 0xFF, 0xFF,
                                    0xFF, 0xFF, 0xA5, 0xA5, 0xA5, 0xA5, 0xFF, 0xFF, 0x00, 0x00}));
  }
  if (spiGoes) {
    EXPECT_EQ(board->Read(0, static_cast<uint32_t>(spi.size())), spi);
  } else {
    EXPECT_EQ(board->Read(0, 0x10), std::vector<uint8_t>(0x10, 0xFF));
  }
}

// An image larger than the adapter's offline flash is refused before anything
// is written: the adapter keeps the image it had.
TEST_P(VoiceOfflineTest, AnImageBeyondTheOfflineFlashIsRefusedAndNothingIsWritten) {
  if (!HaveImages()) GTEST_SKIP() << "target images not built";
  flows::Session& s = Connected();
  flows::FamilyJob job;
  job.regions = {Region(flows::kRegionAprom, Bytes(0x600, 43))};
  job.offline.shownConfig = {0xFFFFFFFFu};
  std::string work;
  ASSERT_TRUE(s.CreateOffline(job, s.layout, s.layout, work, events_).completed);
  const std::array<uint8_t, 576> before = s.ReadOfflineData(work, 512, nullptr, events_, nullptr).info;
  adapter_->SetOfflineCapacity(0x1000);
  job.regions = {Region(flows::kRegionAprom, Bytes(0x2000, 44))};
  try {
    s.CreateOffline(job, s.layout, s.layout, work, events_);
    FAIL() << "an image beyond the offline flash was written";
  } catch (const CICEException& e) {
    EXPECT_EQ(std::string(e.GetText()), "The write size exceeds the limitation of Offline Flash size.");
  }
  adapter_->SetOfflineCapacity(256 * 1024);
  EXPECT_EQ(s.ReadOfflineData(work, 512, nullptr, events_, nullptr).info, before);

  // An APROM file larger than the part's APROM is refused the same way.
  const flows::RegionLayout* aprom = s.layout.Find(flows::kRegionAprom);
  ASSERT_NE(aprom, nullptr);
  job.regions = {Region(flows::kRegionAprom, Bytes(aprom->size + 1, 49))};
  EXPECT_THROW(s.CreateOffline(job, s.layout, s.layout, work, events_), CICEException);
  EXPECT_EQ(s.ReadOfflineData(work, 512, nullptr, events_, nullptr).info, before);
}

// An image kept behind a password opens only to it: a wrong entry is told and
// asked again, the right one reads the block and the APROM data back.
TEST_P(VoiceOfflineTest, AnImageWithAPasswordOpensOnlyToIt) {
  if (!HaveImages()) GTEST_SKIP() << "target images not built";
  flows::Session& s = Connected();
  const std::vector<uint8_t> app = Bytes(0x404, 45);
  flows::FamilyJob job;
  job.regions = {Region(flows::kRegionAprom, app)};
  job.offline.usePassword = true;
  job.offline.password = "voice-secret";
  std::string work;
  ASSERT_TRUE(s.CreateOffline(job, s.layout, s.layout, work, events_).completed);
  EXPECT_EQ(work, "voice-secret");

  std::string fresh;
  std::vector<std::string> answers = {"wrong", "voice-secret"};
  size_t asked = 0;
  const flows::PasswordPrompt prompt = [&](uint32_t) -> std::optional<std::string> {
    return asked < answers.size() ? std::optional<std::string>(answers[asked++]) : std::nullopt;
  };
  const flows::OfflineReadResult read = s.ReadOfflineData(fresh, 512, prompt, events_, nullptr);
  ASSERT_TRUE(read.accepted);
  EXPECT_EQ(asked, 2u);
  EXPECT_EQ(fresh, "voice-secret");
  bool told = false;
  for (const auto& q : events_.questions) told = told || q.text == "Password not matched!";
  EXPECT_TRUE(told);
  ASSERT_TRUE(read.regions.count(flows::kRegionAprom));
  EXPECT_TRUE(std::equal(app.begin(), app.end(), read.regions.at(flows::kRegionAprom).begin()));

  // An adapter that answers the image's own password with another byte is out
  // of step with the Klozar window; the Haxvel window does not ask it.
  adapter_->RefusePasswordChecks(true);
  std::string known = "voice-secret";
  if (Klozar()) {
    try {
      s.ReadOfflineData(known, 512, prompt, events_, nullptr);
      ADD_FAILURE() << "read on";
    } catch (const CICEException& e) {
      EXPECT_STREQ(e.GetText(), "ICE Protocol error");
    }
  } else {
    EXPECT_TRUE(s.ReadOfflineData(known, 512, prompt, events_, nullptr).accepted);
  }
  adapter_->RefusePasswordChecks(false);

  // Cancelled: nothing opens.
  std::string none;
  EXPECT_THROW(s.ReadOfflineData(
                   none, 512, [](uint32_t) { return std::optional<std::string>(); }, events_, nullptr),
               CICEException);
}

// The block's length says how long the stored password is: a zero byte inside
// it is one of its bytes. The text before that byte is not the password, and
// the block asks for it. The same holds for the families whose images give
// their password by its length alike.
TEST_P(VoiceOfflineTest, AZeroByteInsideTheStoredPasswordIsOneOfItsBytes) {
  if (!HaveImages()) GTEST_SKIP() << "target images not built";
  flows::Session& s = Connected();
  const std::string stored("ab\0cd", 5);
  std::array<uint8_t, flows::kOfflineInfoSize> info{};
  const uint32_t index = 17;
  info[flows::offinfo::kPasswordIndex] = static_cast<uint8_t>(index);
  info[flows::offinfo::kPasswordLength] = static_cast<uint8_t>(stored.size());
  for (size_t i = 0; i < stored.size(); ++i)
    info[flows::offinfo::kRandomBlock + index + i] =
        static_cast<uint8_t>(stored[i]) ^ link::proto::kOfflinePasswordMask;
  const flows::OfflineFamilyTable* table = nullptr;
  const auto check = [&](std::string work, std::vector<std::string> answers, size_t* asked) {
    flows::OfflineReader r{*s.ice,
                           *table,
                           static_cast<int>(series_->seriesId),
                           s.ice->GetFirmwareVersion(),
                           0,
                           work,
                           [&](uint32_t) -> std::optional<std::string> {
                             if (*asked >= answers.size()) return std::nullopt;
                             return answers[(*asked)++];
                           },
                           events_,
                           nullptr};
    const bool open = flows::CheckOfflinePassword(r, info.data());
    return open ? std::optional<std::string>(work) : std::nullopt;
  };
  for (const flows::OfflineFamilyTable* t :
       {&flows::VoiceOfflineTable(), &flows::WazrelOfflineTable(), &flows::BexlornOfflineTable(),
        &flows::RyxvolOfflineTable(), &flows::VizmarOfflineTable(), &flows::WexlorOfflineTable(),
        &flows::YoxmerOfflineTable(), &flows::ZelvixOfflineTable(), &flows::OzlenarOfflineTable(),
        &flows::IxtralOfflineTable(), &flows::NovrixOfflineTable(), &flows::NyxarOfflineTable(),
        &flows::QuzaneOfflineTable()}) {
    table = t;
    // The text before the zero byte opens nothing: it is asked for, and a user
    // who gives up gets nothing.
    size_t asked = 0;
    EXPECT_EQ(check("ab", {}, &asked), std::nullopt);
    EXPECT_EQ(asked, 0u);
    asked = 0;
    EXPECT_EQ(check("ab", {"ab"}, &asked), std::nullopt);
    EXPECT_EQ(asked, 1u);
    // All five bytes open it.
    asked = 0;
    EXPECT_EQ(check(stored, {}, &asked), std::optional<std::string>(stored));
  }
}

// The Klozar window's whole-chip erase takes the flash and the CONFIG area.
TEST_P(VoiceOfflineTest, TheKlozarWholeChipEraseTakesTheFlashAndTheConfigArea) {
  if (!Klozar()) GTEST_SKIP() << "the Haxvel window has no whole-chip erase";
  if (!HaveImages()) GTEST_SKIP() << "target images not built";
  ASSERT_TRUE(chip_->Load(0x1000, std::vector<uint8_t>(0x200, 0x00)));
  ASSERT_TRUE(chip_->Load(0x300004, std::vector<uint8_t>(4, 0x00)));
  flows::Session& s = Connected();
  s.EraseWholeChip(s.description.eraseReset, events_);
  EXPECT_EQ(chip_->Peek(0x1000, 0x200), std::vector<uint8_t>(0x200, 0xFF));
  EXPECT_EQ(chip_->Peek(0x300004, 4), std::vector<uint8_t>(4, 0xFF));
}

INSTANTIATE_TEST_SUITE_P(Series, VoiceOfflineTest,
                         ::testing::Values(VoiceOfflineCase{"Haxvel", "Haxvel", true},
                                           VoiceOfflineCase{"Lexvorn", "Klozar", true},
                                           VoiceOfflineCase{"Mizrok", "Klozar", false}),
                         [](const auto& info) { return std::string(info.param.chip); });

}  // namespace
}  // namespace quillon::test
