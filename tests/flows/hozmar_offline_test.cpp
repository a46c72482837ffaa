// The Hozmar offline image: its root key (the key block beside the settings
// block and one key-store entry word a key half in it), and the Data RRAM of a
// partial image, which stays where the chip's CONFIG words put it. The images
// are built by the Sylvex group's builder with the series' facts, written into
// a simulated adapter, and run by the adapter alone; the chip's key store and
// memory are read.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <optional>
#include <random>

#include "catalogue/lookup.hpp"
#include "flows/families/hozmar.hpp"
#include "flows/families/sylvex_offline.hpp"
#include "flows/offline_image.hpp"
#include "link/cice.hpp"
#include "link/hub_transport.hpp"
#include "link/port_registry.hpp"
#include "sim/parts/part_chip.hpp"
#include "sim/sim_adapter.hpp"
#include "sim/target/family_profiles.hpp"
#include "sim/target/sim_target.hpp"
#include "tests/flows/flow_fixture.hpp"
#include "tests/flows/job_offline_build.hpp"
#include "tests/support/random_bytes.hpp"

namespace quillon::test {
namespace {

namespace fs = std::filesystem;

uint32_t Le32(const uint8_t* p) {
  return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

std::string HozmarFailureText(const std::function<void()>& call) {
  try {
    call();
  } catch (const CICEException& e) {
    return e.GetText();
  }
  return {};
}

const char* const kFlash = "FlashAlgorithm_Hozmar.a";
const char* const kRandom = "RandAlgorithm_TavrelM23.a";

// The window's key choices an image takes: the key-enable word, ROTPK chosen,
// and the key as loaded.
struct KeyChoice {
  // The shared key-enable word as the settings hold it (another family's
  // window may have left it); the image takes the word the ROTPK and Lock
  // choices give.
  uint32_t keyEnable = 0;
  bool rotpk = false;
  std::optional<std::vector<uint8_t>> key;
  bool lock = false;
};

class HozmarOfflineImage : public ::testing::TestWithParam<int> {
 protected:
  void SetUp() override {
    if (!fs::exists(ImageFile(kFlash)) || !fs::exists(ImageFile(kRandom))) GTEST_SKIP() << "no target images";
    std::optional<sim::ChipProfile> profile = sim::PartChip("Hozmar");
    if (!profile) profile = sim::FindChip("Hozmar");
    ASSERT_TRUE(profile.has_value());
    profile_ = *profile;
    NewChip();
    ASSERT_TRUE(random_.LoadFile(ImageFile(kRandom)));
    ASSERT_TRUE(flash_.LoadFile(ImageFile(kFlash)));
    key_ = Bytes(64, 7);
  }
  void TearDown() override {
    ice_.Close();
    link::PortRegistry::Instance().CloseAll();
    link::InProcessHub::Instance().DetachAll();
  }
  // A fresh chip (its key store empty) on a fresh adapter.
  void NewChip() {
    if (ice_.IsOpen()) ice_.Close();
    link::PortRegistry::Instance().CloseAll();
    link::InProcessHub::Instance().DetachAll();
    link::PortRegistry::Instance().SetTransports({std::make_shared<link::HubTransport>()});
    chip_ = std::make_shared<sim::SimTarget>(profile_);
    sim::SimAdapterConfig cfg;
    cfg.generation = GetParam();
    adapter_ = std::make_shared<sim::SimAdapter>(cfg, chip_);
    link::InProcessHub::Instance().Attach("a0", adapter_);
    ice_.Open(0);
    ASSERT_TRUE(ice_.IsOpen());
  }

  // A job on the chip's part with the CONFIG words given (the Data RRAM they
  // place), the key choices in the settings and the loaded key beside them.
  JobOfflineBuild Input(const KeyChoice& choice, uint32_t config0 = 0xFFFFFFFFu, uint32_t config1 = 0xFFFFFFFFu) {
    JobOfflineBuild in(flows::kSeriesHozmar);
    in.Options(false, false);
    in.settings.Uzvarn_kprom_keyen = choice.keyEnable;
    in.settings.Uzvarn_kprom_update = choice.lock;
    in.settings.Wozrik_program_securekey = choice.rotpk;
    in.settings.Wozrik_xom_write_flag = 0;
    in.job.offline.family = choice.key;
    in.build.generation = GetParam();
    flows::ChipLayout& chip = in.build.chip;
    chip.productId = profile_.pdid;
    chip.partCode = profile_.partId2;
    EXPECT_EQ(LookupPartInfo(profile_.pdid, profile_.partId2, config0, config1, 0, &chip.record, 0), 0);
    flows::LayoutFromRecord(chip.record, chip);
    in.build.chipRead = true;
    in.job.offline.partName = "HZM";
    in.build.common.random = &random_;
    in.build.common.flash = &flash_;
    in.build.common.usePassword = true;
    in.build.common.password = "hz-offline";
    return in;
  }
  KeyChoice KeyChoices(uint32_t keyEnable, bool lock = false) { return {keyEnable, true, key_, lock}; }
  void WriteAndRun(const flows::OfflinePlan& plan) {
    flows::OfflineTarget target = plan.target;
    target.verify = true;
    const flows::OfflineWriteResult written =
        flows::WriteOfflineImage(ice_, plan.image, target, plan.scrambleKey, events_);
    ASSERT_TRUE(written.completed);
    const sim::SimAdapter::OfflineRun run = adapter_->RunOfflineImage();
    ASSERT_TRUE(run.ok) << run.error;
  }
  uint32_t KeyEntriesOffset() const { return flows::SettingsLayoutFor(GetParam())->checksumOffset + 32; }

  sim::ChipProfile profile_;
  std::shared_ptr<sim::SimTarget> chip_;
  std::shared_ptr<sim::SimAdapter> adapter_;
  CICE ice_;
  CAxf_M0 random_{&ice_}, flash_{&ice_};
  std::vector<uint8_t> key_;
  RecordingEvents events_;
};

// The adapter files each enabled key half from the key block into the chip's
// key store, with the image's key-enable word and the part's metadata. The
// word is the ROTPK and Lock choices' (both halves, locked or not), whatever
// the shared setting held: a half key is never written.
TEST_P(HozmarOfflineImage, RootKeyHalvesReachTheChipsKeyStore) {
  struct Case {
    uint32_t setting;
    bool lock;
    uint32_t keyEnable;
    std::vector<uint32_t> halves;
  } cases[] = {{0x30003u, true, 0x30003u, {0, 1}}, {2u, false, 3u, {0, 1}}, {0x5Au, false, 3u, {0, 1}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.setting);
    NewChip();
    JobOfflineBuild in = Input(KeyChoices(c.setting, c.lock));
    in.build.request.images.push_back({flows::kRegionAprom, "APROM", false, 0, {{0, Bytes(0x300, 3)}}});
    const flows::OfflinePlan plan = in.Plan();
    // The key block: the key, the rest erased; the settings block lists the halves.
    ASSERT_TRUE(plan.target.secondBlock.has_value());
    std::vector<uint8_t> block(512, 0xFF);
    std::copy(key_.begin(), key_.end(), block.begin());
    EXPECT_EQ(*plan.target.secondBlock, block);
    const uint8_t* settings = plan.target.settingsBlock.data() + KeyEntriesOffset();
    for (size_t n = 0; n < c.halves.size(); ++n) EXPECT_EQ(Le32(settings + 4 * n), c.halves[n] << 20 | 0x80040610u);
    EXPECT_EQ(Le32(settings + 4 * c.halves.size()), 0xFFFFFFFFu);
    // Words 119 and 124: the key-enable word and the part's RAM size.
    EXPECT_EQ(flows::InfoWord(plan.image.info.data(), 4 * 119), c.keyEnable);
    EXPECT_EQ(flows::InfoWord(plan.image.info.data(), 4 * 124), in.build.chip.record.ramSize);

    WriteAndRun(plan);
    for (uint32_t half = 0; half < 2; ++half) {
      const std::optional<sim::SimTarget::KeySlot> slot = chip_->KeyStoreSlot(half);
      const bool written = std::find(c.halves.begin(), c.halves.end(), half) != c.halves.end();
      ASSERT_EQ(slot.has_value(), written) << half;
      if (!written) continue;
      EXPECT_EQ(slot->flags, c.keyEnable);
      EXPECT_EQ(slot->meta, half << 20 | 0x80040610u);
      for (uint32_t k = 0; k < 8; ++k) EXPECT_EQ(slot->key[k], Le32(key_.data() + 32 * half + 4 * k)) << k;
    }
    EXPECT_EQ(chip_->Peek(0, 0x300), Bytes(0x300, 3));
  }
}

// Without ROTPK chosen the key-enable word is 0, whatever the setting held:
// the image has no key block and lists no key half; a key of another length,
// or none, refuses either kind of image before anything is written.
TEST_P(HozmarOfflineImage, KeyBlockAndEntriesFollowTheChoices) {
  KeyChoice noRotpk = KeyChoices(3);
  noRotpk.rotpk = false;
  flows::OfflinePlan plan = Input(noRotpk).Plan();
  EXPECT_FALSE(plan.target.secondBlock.has_value());
  EXPECT_EQ(flows::InfoWord(plan.image.info.data(), 4 * 119), 0u);
  EXPECT_EQ(Le32(plan.target.settingsBlock.data() + KeyEntriesOffset()), 0xFFFFFFFFu);
  WriteAndRun(plan);
  EXPECT_FALSE(chip_->KeyStoreSlot(0).has_value());

  JobOfflineBuild file = Input(KeyChoices(3));
  file.build.imageFile = true;
  EXPECT_FALSE(file.Plan().target.secondBlock.has_value());

  for (size_t size : {63u, 65u, 0u}) {
    SCOPED_TRACE(size);
    KeyChoice c = KeyChoices(3);
    c.key = size ? std::optional<std::vector<uint8_t>>(Bytes(size, 9)) : std::nullopt;
    for (bool imageFile : {false, true}) {
      JobOfflineBuild in = Input(c);
      in.build.imageFile = imageFile;
      EXPECT_EQ(HozmarFailureText([&] { in.Plan(); }), "Invalid Secure Boot Key file!");
    }
  }
}

// In partial mode the Data RRAM names no start (word 94 is 0) and may run up
// to the whole flash; the adapter puts it where the chip's CONFIG words place
// the Data RRAM. A HEX image, a recorded start or a longer image is refused.
TEST_P(HozmarOfflineImage, PartialDataRramStaysWhereTheChipPutsIt) {
  const uint32_t base = 0x70000u;
  const uint32_t config0 = 0xFFFFFFFEu, config1 = base;
  // The chip's CONFIG words place its Data RRAM at base.
  const sim::ChipRegion* config = profile_.FindRegion("CONFIG");
  ASSERT_TRUE(config);
  std::vector<uint8_t> words(44, 0xFF);
  words[0] = 0xFE;
  words[4] = 0x00, words[5] = 0x00, words[6] = 0x07, words[7] = 0x00;
  ASSERT_TRUE(chip_->Load(config->base, words));
  chip_->ResetChip(true);
  ASSERT_EQ(chip_->DataFlash().first, base);

  KeyChoice c = KeyChoices(0);
  c.rotpk = false;
  const std::vector<uint8_t> data = Bytes(0x1203, 5);
  // The window's partial erase.
  auto partial = [](JobOfflineBuild& b) { b.settings.*b.series->keys->partialErase = true; };
  JobOfflineBuild in = Input(c, config0, config1);
  partial(in);
  in.build.request.images.push_back({flows::kRegionDataFlashInAprom, "Data RRAM", false, 0, {{0, data}}});
  const flows::OfflinePlan plan = in.Plan();
  EXPECT_EQ(flows::InfoWord(plan.image.info.data(), 4 * 94), 0u);
  EXPECT_EQ(flows::InfoWord(plan.image.info.data(), 4 * 95), 0x1204u);
  WriteAndRun(plan);
  EXPECT_EQ(chip_->Peek(base, static_cast<uint32_t>(data.size())), data);
  EXPECT_EQ(chip_->Peek(0, 0x100), std::vector<uint8_t>(0x100, 0xFF));

  const std::string exceeds = "The write address or size exceeds the range of Data RRAM!";
  struct Refused {
    const char* what;
    bool hex;
    uint32_t start;
    size_t size;
  } refused[] = {{"HEX image", true, 0, 0x100}, {"recorded start", false, base, 0x100}, {"longer", false, 0, 0}};
  for (const Refused& r : refused) {
    SCOPED_TRACE(r.what);
    JobOfflineBuild bad = Input(c, config0, config1);
    partial(bad);
    const size_t size = r.size ? r.size : bad.build.chip.record.flashSize + 1;
    bad.build.request.images.push_back(
        {flows::kRegionDataFlashInAprom, "Data RRAM", r.hex, r.start, {{r.hex ? base : 0, Bytes(size, 6)}}});
    EXPECT_EQ(HozmarFailureText([&] { bad.Plan(); }), exceeds);
  }
  // As long as the whole flash is taken.
  JobOfflineBuild whole = Input(c, config0, config1);
  partial(whole);
  whole.build.request.images.push_back(
      {flows::kRegionDataFlashInAprom, "Data RRAM", false, 0, {{0, Bytes(whole.build.chip.record.flashSize, 6)}}});
  EXPECT_EQ(HozmarFailureText([&] { whole.Plan(); }), "");
}

INSTANTIATE_TEST_SUITE_P(Generations, HozmarOfflineImage, ::testing::Values(0, 1, 2),
                         [](const auto& info) { return "Generation" + std::to_string(info.param); });

}  // namespace
}  // namespace quillon::test
