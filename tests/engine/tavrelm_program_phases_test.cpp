// The family engine's Program on simulated chips: the regions written are
// those its region list (GetRegions) selects, CONFIG words included; files are
// read as the windows read them (Intel HEX decoded); the log tells the phases in their order (the
// erase done before the writing, the writing done before the compare) and the
// progress rises 15, 30 up to 80 (regions) or 85 (one image), 88, 100.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "common/hex_sums.hpp"
#include "config/app_config.hpp"
#include "config/config.hpp"
#include "engine/engine_factory.hpp"
#include "drivers/axf.hpp"
#include "engine/tavrelm_engine.hpp"
#include "link/hub_transport.hpp"
#include "sim/parts/part_chip.hpp"
#include "sim/sim_adapter.hpp"
#include "sim/target/sim_target.hpp"
#include "tests/support/hub_link.hpp"
#include "tests/support/random_bytes.hpp"
#include "tests/support/temp_folder.hpp"

namespace quillon::test {
namespace {

using namespace quillon::engine;
namespace fs = std::filesystem;

uint32_t PhaseAdapterId(uint32_t n) { return (n << 28) | (static_cast<uint32_t>(::getpid()) & 0xFFFFFF) << 4 | 0xB; }

struct PhaseCase {
  int familyId;
  const char* chip;
  const char* image;             // an algorithm image the run needs
  std::vector<uint32_t> config;  // CONFIG words to select (empty: none)
};

// An Intel HEX text: four bytes at 0, never the text's own bytes.
const std::string kHexText = ":0400000001020304F2\r\n:00000001FF\r\n";
const std::vector<uint8_t> kHexBytes = {1, 2, 3, 4};

// The chip's first n bytes after the HEX text was programmed over erased
// flash: its four bytes, then erased flash.
std::vector<uint8_t> PaddedHex(size_t n) {
  std::vector<uint8_t> bytes = kHexBytes;
  bytes.resize(n, 0xFF);
  return bytes;
}

// Whether the lines hold the wanted ones in this order (others may lie between).
::testing::AssertionResult InOrder(const std::vector<std::string>& lines, const std::vector<std::string>& wanted) {
  auto at = lines.begin();
  for (const std::string& w : wanted) {
    at = std::find(at, lines.end(), w);
    if (at == lines.end()) {
      std::string all;
      for (const std::string& l : lines) all += "\n  " + l;
      return ::testing::AssertionFailure() << "\"" << w << "\" missing or out of order in:" << all;
    }
    ++at;
  }
  return ::testing::AssertionSuccess();
}

bool Has(const std::vector<std::string>& lines, const std::string& line) {
  return std::find(lines.begin(), lines.end(), line) != lines.end();
}

class TavrelMProgramPhases : public TempFolder, public ::testing::TestWithParam<PhaseCase> {
 protected:
  TavrelMProgramPhases() : TempFolder("tavrelm-phases") {}
  void SetUp() override {
    const PhaseCase& c = GetParam();
    if (!fs::exists(fs::path(QUILLON_BINARY_DIR) / c.image)) GTEST_SKIP() << "target images not built";
    ASSERT_TRUE(settings_.Load(GetDefaultConfigPath(0).c_str(), "project_v1"));
    auto profile = sim::PartChip(c.chip);
    ASSERT_TRUE(profile);
    profile->secureDebug = true;
    profile_ = *profile;
    chip_ = std::make_shared<sim::SimTarget>(profile_);
    sim::SimAdapterConfig config;
    config.adapterId = PhaseAdapterId(static_cast<uint32_t>(c.familyId & 0xF));
    link::InProcessHub::Instance().Attach("p", std::make_shared<sim::SimAdapter>(config, chip_));
    MakeEngine();
  }
  // The engine of the settings as they are now (its profile takes them when
  // it is made).
  void MakeEngine() {
    const uint32_t id = PhaseAdapterId(static_cast<uint32_t>(GetParam().familyId & 0xF));
    engine_.reset();
    CreateChipProgrammer(engine_, GetParam().familyId, 0, &settings_);
    ASSERT_TRUE(dynamic_cast<CChipProgrammerTavrelMCore*>(engine_.get()));
    engine_->adapterChoice.byId = true;
    engine_->adapterChoice.id = id;
    engine_->logSink = [this](const std::string& line) { lines_.push_back(line); };
    engine_->progressSink = [this](int percent) { progress_.push_back(percent); };
  }
  void TearDown() override {
    if (engine_) engine_->CloseAdapter();
  }
  // Progress never goes back, and runs through the given marks.
  void ExpectProgress(int writeTo, bool verify) {
    ASSERT_FALSE(progress_.empty());
    EXPECT_TRUE(std::is_sorted(progress_.begin(), progress_.end()));
    for (int mark : {15, 30, 100})
      EXPECT_NE(std::find(progress_.begin(), progress_.end(), mark), progress_.end()) << mark;
    EXPECT_EQ(std::find(progress_.begin(), progress_.end(), 88) != progress_.end(), verify);
    const auto writing = std::find(progress_.begin(), progress_.end(), 30);
    const auto written = std::find_if(writing, progress_.end(), [](int p) { return p > 85; });
    ASSERT_NE(writing, written);
    EXPECT_LE(*(written - 1), writeTo);
    EXPECT_GE(*(written - 1), writeTo - 2);
    EXPECT_EQ(progress_.back(), 100);
  }

  HubLink link_{100};
  CAppConfig_All settings_;
  sim::ChipProfile profile_;
  std::shared_ptr<sim::SimTarget> chip_;
  std::unique_ptr<CChipProgrammer> engine_;
  std::vector<std::string> lines_;
  std::vector<int> progress_;
};

// What the region list selects is written, from the files it names, as their
// images hold them; the selected CONFIG words land in the chip's CONFIG area.
TEST_P(TavrelMProgramPhases, RegionsTheListSelectsAreWrittenInTheirPhases) {
  const PhaseCase& c = GetParam();
  const sim::ChipRegion* aprom = profile_.FindRegion("APROM");
  ASSERT_TRUE(aprom);
  RegionList list = engine_->GetRegions();
  const std::vector<uint8_t> text(kHexText.begin(), kHexText.end());
  std::vector<std::string> programmed;
  for (RegionEntry& e : list.entries) {
    if (e.key == "APROM") {
      e.setSelected(true);
      e.setFilePath(Write("aprom.hex", text));
      programmed.push_back("APROM");
    } else if (e.key != "CONFIG" && e.setSelected) {
      e.setSelected(false);
    }
  }
  const bool config = !c.config.empty();
  if (config) {
    ASSERT_TRUE(list.config.setEnabled);
    list.config.setEnabled(true);
    list.config.setWords(c.config);
  } else if (list.config.setEnabled) {
    list.config.setEnabled(false);
  }
  ProgramRequest request;
  request.regions = true;
  request.eraseFirst = false;
  request.verifyAfter = true;
  std::string err;
  ASSERT_TRUE(engine_->Program(request, err)) << err;
  EXPECT_EQ(chip_->Peek(aprom->base, static_cast<uint32_t>(text.size())), PaddedHex(text.size()));
  if (config) {
    const sim::ChipRegion* area = profile_.FindRegion("CONFIG");
    ASSERT_TRUE(area);
    std::vector<uint8_t> words;
    for (uint32_t w : c.config)
      for (int b = 0; b < 4; ++b) words.push_back(static_cast<uint8_t>(w >> (8 * b)));
    EXPECT_EQ(chip_->Peek(area->base, static_cast<uint32_t>(words.size())), words);
    EXPECT_TRUE(Has(lines_, "Programming region: CONFIG"));
    EXPECT_FALSE(Has(lines_, "Verify OK: CONFIG"));
  }
  EXPECT_TRUE(
      InOrder(lines_, {"Connecting to target MCU...", "Target MCU connected.",
                       "Loading algorithm (with password exchange)...", "Erasing sectors per region...",
                       "Sector erase complete.", "Programming region: APROM", "Flash region programming complete.",
                       "Verifying regions...", "Verify OK: APROM", "All selected regions completed."}));
  EXPECT_EQ(lines_.back(), "All selected regions completed.");
  ExpectProgress(80, true);

  // The whole-chip erase comes before the algorithm is loaded again; no
  // sector erase is told.
  lines_.clear();
  progress_.clear();
  request.eraseFirst = true;
  request.verifyAfter = false;
  ASSERT_TRUE(engine_->Program(request, err)) << err;
  EXPECT_TRUE(InOrder(
      lines_, {"Erasing flash (chip erase)...", "Erase complete. Reloading algorithm...", "Programming region: APROM",
               "Flash region programming complete.", "All selected regions completed."}));
  EXPECT_FALSE(Has(lines_, "Sector erase complete."));
  EXPECT_FALSE(Has(lines_, "Verifying regions..."));
  EXPECT_EQ(chip_->Peek(aprom->base, static_cast<uint32_t>(text.size())), PaddedHex(text.size()));
  ExpectProgress(80, false);
}

// One image, no region selected: its bytes at the main flash's start, the
// stage lines at their phases ("Programming complete." before the compare).
TEST_P(TavrelMProgramPhases, OneImageIsWrittenInItsPhases) {
  const sim::ChipRegion* aprom = profile_.FindRegion("APROM");
  ASSERT_TRUE(aprom);
  const std::vector<uint8_t> image = Bytes(0x1802, static_cast<uint32_t>(GetParam().familyId));
  ProgramRequest request;
  request.imageFile = Write("image.bin", image);
  request.eraseFirst = false;
  request.verifyAfter = true;
  std::string err;
  ASSERT_TRUE(engine_->Program(request, err)) << err;
  EXPECT_EQ(chip_->Peek(aprom->base, static_cast<uint32_t>(image.size())), image);
  EXPECT_TRUE(
      InOrder(lines_, {"Connecting to target MCU...", "Target MCU connected.", "Loading APROM file...",
                       "Loading algorithm (with password exchange)...", "Erasing sectors...", "Sector erase complete.",
                       "Programming 6146 bytes...", "Programming complete.", "Verifying...", "Verify OK."}));
  ExpectProgress(85, true);

  lines_.clear();
  progress_.clear();
  request.eraseFirst = true;
  request.imageFile = Write("image.hex", std::vector<uint8_t>(kHexText.begin(), kHexText.end()));
  ASSERT_TRUE(engine_->Program(request, err)) << err;
  EXPECT_EQ(chip_->Peek(aprom->base, static_cast<uint32_t>(kHexText.size())), PaddedHex(kHexText.size()));
  EXPECT_TRUE(InOrder(
      lines_, {"Erasing flash (chip erase)...", "Erase complete.", "Loading algorithm (with password exchange)...",
               "Programming 4 bytes...", "Programming complete.", "Verifying...", "Verify OK."}));
  EXPECT_FALSE(Has(lines_, "Sector erase complete."));
  ExpectProgress(85, true);
}

// One region from a file: the erase (15), the writing from 30 up to 80, the
// compare (85), each line as its phase starts; without erase and compare the
// progress goes 5, 30 up to 80, 100.
TEST_P(TavrelMProgramPhases, OneRegionIsWrittenInItsPhases) {
  const sim::ChipRegion* aprom = profile_.FindRegion("APROM");
  ASSERT_TRUE(aprom);
  const std::vector<uint8_t> image = Bytes(0x2403, static_cast<uint32_t>(GetParam().familyId) + 7);
  const std::string file = Write("region.bin", image);
  std::string err;
  ASSERT_TRUE(engine_->ProgramRegion("APROM", file, true, true, err, 0)) << err;
  EXPECT_EQ(chip_->Peek(aprom->base, static_cast<uint32_t>(image.size())), image);
  EXPECT_TRUE(InOrder(lines_, {"Connecting to target MCU...", "Loading algorithm (with password exchange)...",
                               "Erasing region sectors...", "Programming region...", "Verifying region...",
                               "Verify OK.", "Region programming complete."}));
  EXPECT_TRUE(std::is_sorted(progress_.begin(), progress_.end()));
  for (int mark : {5, 15, 30, 80, 85, 100})
    EXPECT_NE(std::find(progress_.begin(), progress_.end(), mark), progress_.end()) << mark;

  lines_.clear();
  progress_.clear();
  ASSERT_TRUE(engine_->ProgramRegion("APROM", file, false, false, err, 0)) << err;
  EXPECT_FALSE(Has(lines_, "Erasing region sectors..."));
  EXPECT_FALSE(Has(lines_, "Verifying region..."));
  ASSERT_GE(progress_.size(), 3u);
  EXPECT_EQ(progress_.front(), 5);
  EXPECT_EQ(progress_[1], 30);
  EXPECT_EQ(progress_[progress_.size() - 2], 80);
  EXPECT_EQ(progress_.back(), 100);
}

INSTANTIATE_TEST_SUITE_P(
    Families, TavrelMProgramPhases,
    ::testing::Values(PhaseCase{36, "Sylvex", "FlashAlgorithm_Sylvex.a", {0xFF7FFFFFu, 0xFFFFFFFFu}},
                      PhaseCase{8, "Pravex", "FlashAlgorithm_Pravex.a", {}},
                      PhaseCase{34, "Drazmir", "FlashAlgorithm_Drazmir.a", {}},
                      PhaseCase{47, "Krivax", "FlashAlgorithm_Krivax.a", {}},
                      PhaseCase{79, "Novrix", "FlashAlgorithm_Novrix.a", {}}),
    [](const auto& info) { return std::string(info.param.chip); });

// How the attach of a flash operation loads the algorithms: a file that does
// not load is named and nothing is touched; a key the target never shares
// ends the loading after three tries; a chip without secure debug access runs
// the non-secure images.
using TavrelMAlgorithmLoading = TavrelMProgramPhases;

TEST_P(TavrelMAlgorithmLoading, AnAlgorithmFileThatDoesNotLoadIsNamed) {
  settings_.drazmir_algorithm = "FlashAlgorithm_NoSuchImage.a";
  MakeEngine();
  const sim::ChipRegion* aprom = profile_.FindRegion("APROM");
  ASSERT_TRUE(aprom);
  const std::vector<uint8_t> before = chip_->Peek(aprom->base, 0x200);
  ProgramRequest request;
  request.imageFile = Write("image.bin", Bytes(0x200, 3));
  std::string err;
  EXPECT_FALSE(engine_->Program(request, err));
  EXPECT_EQ(err.rfind("Cannot connect to target MCU. Check target power, SWD wiring, or algorithm file.", 0), 0u)
      << err;
  const auto named = std::find_if(lines_.begin(), lines_.end(), [](const std::string& l) {
    return l.rfind("ERROR: cannot load flash algorithm file: ", 0) == 0;
  });
  ASSERT_NE(named, lines_.end());
  EXPECT_NE(named->find("FlashAlgorithm_NoSuchImage.a"), std::string::npos) << *named;
  ASSERT_NE(named + 1, lines_.end());
  EXPECT_EQ(*(named + 1),
            "ERROR: algorithm file missing or invalid. Place the matching FlashAlgorithm/RandAlgorithm .a files next "
            "to the executable.");
  EXPECT_EQ(chip_->Peek(aprom->base, 0x200), before);
}

TEST_P(TavrelMAlgorithmLoading, AKeyTheTargetNeverSharesEndsTheLoading) {
  auto* engine = dynamic_cast<CChipProgrammerSession*>(engine_.get());
  ASSERT_TRUE(engine);
  auto* family = dynamic_cast<CChipProgrammerTavrelMCore*>(engine_.get());
  ASSERT_TRUE(family);
  // A key agreed by an earlier run, where the family exchanges one...
  {
    ProgramRequest first;
    first.imageFile = Write("first.bin", Bytes(0x100, 6));
    first.eraseFirst = false;
    std::string err;
    ASSERT_TRUE(engine_->Program(first, err)) << err;
    EXPECT_EQ(family->exchangeKey != (std::array<uint8_t, 16>{}), family->profile.useRandAlgorithm);
  }
  lines_.clear();
  int tries = 0;
  engine->exchange = [&tries](drivers::CAxf&, std::array<uint8_t, 16>&) {
    ++tries;
    return false;
  };
  const sim::ChipRegion* aprom = profile_.FindRegion("APROM");
  ASSERT_TRUE(aprom);
  const std::vector<uint8_t> before = Bytes(0x200, 5);
  ASSERT_TRUE(chip_->Load(aprom->base, before));
  ProgramRequest request;
  request.imageFile = Write("image.bin", Bytes(0x200, 4));
  request.eraseFirst = false;
  std::string err;
  EXPECT_FALSE(engine_->Program(request, err));
  EXPECT_EQ(err, "Failed to load algorithm");
  EXPECT_EQ(tries, 3);
  EXPECT_TRUE(InOrder(lines_, {"Password exchange mismatch (attempt 1/3), retrying...",
                               "Password exchange mismatch (attempt 2/3), retrying...",
                               "Password exchange mismatch (attempt 3/3), retrying...",
                               "ERROR: password exchange failed; aborting to avoid corrupt flash reads/writes."}));
  EXPECT_FALSE(Has(lines_, "Erasing sectors..."));
  EXPECT_EQ(chip_->Peek(aprom->base, 0x200), before);
  // ...is not kept once the target shares none: it was the earlier download's.
  EXPECT_EQ(family->exchangeKey, (std::array<uint8_t, 16>{}));
  // After a whole-chip erase the algorithm is loaded again, and refused again.
  request.eraseFirst = true;
  EXPECT_FALSE(engine_->Program(request, err));
  EXPECT_EQ(err, "Failed to load algorithm after chip erase");
  EXPECT_EQ(chip_->Peek(aprom->base, 0x200), std::vector<uint8_t>(0x200, 0xFF));
}

// The whole-chip erase is the adapter's own command: its attach lays out no
// algorithm and agrees no key, so a key the target never shares cannot keep
// the chip from being erased.
TEST_P(TavrelMAlgorithmLoading, TheChipEraseLaysOutNoAlgorithmAndAgreesNoKey) {
  auto* engine = dynamic_cast<CChipProgrammerSession*>(engine_.get());
  ASSERT_TRUE(engine);
  int tries = 0;
  engine->exchange = [&tries](drivers::CAxf&, std::array<uint8_t, 16>&) {
    ++tries;
    return false;
  };
  const sim::ChipRegion* aprom = profile_.FindRegion("APROM");
  const sim::ChipRegion* ram = profile_.FindRegion("SRAM");
  ASSERT_TRUE(aprom);
  ASSERT_TRUE(ram);
  ASSERT_TRUE(chip_->Load(aprom->base, Bytes(0x200, 6)));
  // Target RAM as the program on the chip left it: no algorithm goes there.
  const std::vector<uint8_t> ramBefore = Bytes(ram->size, 7);
  ASSERT_TRUE(chip_->Load(ram->base, ramBefore));
  std::string err;
  ASSERT_TRUE(engine_->ChipErase(err)) << err;
  EXPECT_EQ(tries, 0);
  EXPECT_TRUE(chip_->Peek(ram->base, ram->size) == ramBefore);
  EXPECT_EQ(chip_->Peek(aprom->base, 0x200), std::vector<uint8_t>(0x200, 0xFF));
  EXPECT_TRUE(InOrder(lines_, {"Connecting to target MCU...", "Target MCU connected.",
                               "Erasing all flash (chip erase)...", "Erase complete."}));
  EXPECT_FALSE(Has(lines_, "Password exchange mismatch (attempt 1/3), retrying..."));
}

// Without its algorithm files the chip is still identified: the link, the
// checksum and the chip information read no algorithm file; only an operation
// that writes through the algorithm names the file it cannot load.
TEST_P(TavrelMAlgorithmLoading, IdentifyingTheChipNeedsNoAlgorithmFile) {
  settings_.drazmir_algorithm = "FlashAlgorithm_NoSuchImage.a";
  settings_.drazmir_algorithm_rnd = "RandAlgorithm_NoSuchImage.a";
  MakeEngine();
  const sim::ChipRegion* aprom = profile_.FindRegion("APROM");
  ASSERT_TRUE(aprom);
  const std::vector<uint8_t> data = Bytes(0x200, 9);
  ASSERT_TRUE(chip_->Load(aprom->base, data));
  std::string err;
  ASSERT_TRUE(engine_->TryLink(1000, err)) << err;
  unsigned sum = 0;
  ASSERT_TRUE(engine_->ReadChecksum(aprom->base, 0x200, sum, err)) << err;
  EXPECT_EQ(sum, ByteSum32(data.data(), data.size()));
  EXPECT_EQ(engine_->GetChipInfo().rfind("Error", 0), std::string::npos);
  EXPECT_FALSE(std::any_of(lines_.begin(), lines_.end(),
                           [](const std::string& l) { return l.find("algorithm file") != std::string::npos; }));
  // A write still needs the algorithm, and the attach of the identification
  // does not stand in for its loading.
  ProgramRequest request;
  request.imageFile = Write("image.bin", Bytes(0x200, 4));
  EXPECT_FALSE(engine_->Program(request, err));
  EXPECT_TRUE(std::any_of(lines_.begin(), lines_.end(), [](const std::string& l) {
    return l.rfind("ERROR: cannot load flash algorithm file: ", 0) == 0;
  }));
  EXPECT_EQ(chip_->Peek(aprom->base, 0x200), data);
}

INSTANTIATE_TEST_SUITE_P(Families, TavrelMAlgorithmLoading,
                         ::testing::Values(PhaseCase{34, "Drazmir", "FlashAlgorithm_Drazmir.a", {}}),
                         [](const auto& info) { return std::string(info.param.chip); });

// A chip that keeps its secure side from the debugger: the attach says it runs
// the non-secure images.
class TavrelMNonSecureAttach : public TavrelMProgramPhases {
 protected:
  void SetUp() override {
    TavrelMProgramPhases::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    // Again on a chip without secure debug access.
    link::InProcessHub::Instance().DetachAll();
    profile_.secureDebug = false;
    chip_ = std::make_shared<sim::SimTarget>(profile_);
    sim::SimAdapterConfig config;
    config.adapterId = engine_->adapterChoice.id;
    link::InProcessHub::Instance().Attach("n", std::make_shared<sim::SimAdapter>(config, chip_));
  }
};

TEST_P(TavrelMNonSecureAttach, TheNonSecureImagesAreTold) {
  auto* engine = dynamic_cast<CChipProgrammerTavrelMCore*>(engine_.get());
  ASSERT_TRUE(engine);
  std::string err;
  ASSERT_TRUE(engine->OpenAdapter(err)) << err;
  ASSERT_TRUE(engine->AttachTarget(true));
  EXPECT_TRUE(Has(lines_, "Target has no secure debug access; using non-secure algorithms."));
  EXPECT_FALSE(engine->secureDebug);
  // A secure chip says nothing of the kind.
}

// Non-secure images that do not load refuse the attach with their own line;
// nothing reaches the chip.
TEST_P(TavrelMNonSecureAttach, NonSecureImagesThatDoNotLoadRefuseTheAttach) {
  settings_.krivax_algorithm_ns = "FlashAlgorithm_NoSuchImage_NS.a";
  settings_.novrix_algorithm_ns = "FlashAlgorithm_NoSuchImage_NS.a";
  MakeEngine();
  const sim::ChipRegion* aprom = profile_.FindRegion("APROM");
  ASSERT_TRUE(aprom);
  const std::vector<uint8_t> data = Bytes(0x100, 6);
  ASSERT_TRUE(chip_->Load(aprom->base, data));
  auto* engine = dynamic_cast<CChipProgrammerTavrelMCore*>(engine_.get());
  ASSERT_TRUE(engine);
  std::string err;
  ASSERT_TRUE(engine->OpenAdapter(err)) << err;
  EXPECT_FALSE(engine->AttachTarget(true));
  EXPECT_TRUE(InOrder(lines_, {"Target has no secure debug access; using non-secure algorithms.",
                               "ERROR: cannot load non-secure algorithm files."}));
  // Identifying the chip reads no algorithm file at all.
  lines_.clear();
  EXPECT_TRUE(engine->AttachTarget(false));
  EXPECT_FALSE(Has(lines_, "ERROR: cannot load non-secure algorithm files."));
  EXPECT_EQ(chip_->Peek(aprom->base, 0x100), data);
}

INSTANTIATE_TEST_SUITE_P(Families, TavrelMNonSecureAttach,
                         ::testing::Values(PhaseCase{47, "Krivax", "FlashAlgorithm_Krivax.a", {}},
                                           PhaseCase{79, "Novrix", "FlashAlgorithm_Novrix.a", {}}),
                         [](const auto& info) { return std::string(info.param.chip); });

}  // namespace
}  // namespace quillon::test
