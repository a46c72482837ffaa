// The Yoxmer family on its simulated Cortex-M55 chips (the Yoxmer and the
// Nivzoran series' default parts): a secure connect that finds the flash at
// 0x100000 and programs both APROM banks and LDROM through one job; a chip
// with a boundary word, whose non-secure side a debugger without secure access
// programs from the non-secure RAM the chip's mask words name. Everything is
// checked in the simulated chip's memory.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <functional>

#include "common/mfile.hpp"
#include "config/app_config.hpp"
#include "flows/families/novrix.hpp"
#include "flows/families/registry.hpp"
#include "flows/families/yoxmer.hpp"
#include "flows/family_job.hpp"
#include "flows/flow_texts.hpp"
#include "flows/offline_area.hpp"
#include "flows/offline_image.hpp"
#include "flows/session.hpp"
#include "link/hub_transport.hpp"
#include "link/port_registry.hpp"
#include "platform/text/string_ids.hpp"
#include "sim/parts/part_chip.hpp"
#include "sim/sim_adapter.hpp"
#include "sim/spi_flash.hpp"
#include "sim/target/sim_target.hpp"
#include "tests/flows/flow_fixture.hpp"
#include "tests/flows/key_events.hpp"
#include "tests/flows/spim_cipher.hpp"
#include "tests/support/random_bytes.hpp"
#include "tests/support/temp_folder.hpp"

namespace quillon::test {
namespace {

std::vector<uint8_t> Le(std::initializer_list<uint32_t> words) {
  std::vector<uint8_t> out;
  for (uint32_t w : words)
    for (int b = 0; b < 4; ++b) out.push_back(static_cast<uint8_t>(w >> (8 * b)));
  return out;
}

bool Erased(const std::vector<uint8_t>& bytes) {
  return std::all_of(bytes.begin(), bytes.end(), [](uint8_t b) { return b == 0xFF; });
}

flows::JobRegion Region(int kind, std::vector<flows::ImageSegment> segments, bool hex = false) {
  flows::JobRegion r;
  r.kind = kind;
  r.segments = std::move(segments);
  r.hex = hex;
  return r;
}

// A project container's entry, written whole.
bool WriteYoxmerEntry(const std::string& container, const char* tag, const std::vector<uint8_t>& bytes) {
  MFileIO io;
  if (!io.OpenPath(MFilePath(container, tag), FileIO::kModeWrite)) return false;
  io.Write(bytes.data(), static_cast<int>(bytes.size()));
  return io.CloseChecked();
}

// A folder of the test's own for its files.
struct Scratch : TempFolder {
  explicit Scratch(const char* prefix) : TempFolder(prefix) {}
  std::filesystem::path Dir() const { return dir; }
};

struct YoxmerChipCase {
  const char* series;
  const char* chip;
};

class YoxmerProgram : public TzChipSession, public ::testing::WithParamInterface<YoxmerChipCase> {
 protected:
  YoxmerProgram() : TzChipSession(GetParam().series) {}
  // A boundary word that gives the second half of the first bank to the
  // non-secure side, in force from the next reset.
  void GiveTheNonSecureSideHalfABank() {
    ASSERT_TRUE(chip_->Load(0x0F300030u, Le({0x180000u})));
    chip_->ResetChip(false);
  }
  bool HaveImages() const {
    return std::filesystem::exists(ExeRelativeToAbsolute(settings_.yoxmer_algorithm_s)) &&
           std::filesystem::exists(ExeRelativeToAbsolute(settings_.yoxmer_algorithm_ns));
  }
};

TEST_P(YoxmerProgram, SecureConnectProgramsBothBanksAndLdromThroughOneJob) {
  MakeChip(true, GetParam().chip);
  if (!HaveImages()) GTEST_SKIP() << "target images not built";
  try {
    ASSERT_EQ(Connect(), flows::ConnectResult::Connected) << Told();
    const flows::ChipLayout& chip = session_->layout;
    // A fresh chip's key store has no slot written.
    EXPECT_EQ(chip.keyStoreStatus, 0u);
    // A fresh chip has no boundary: all of its 2 MiB flash is secure, from
    // 0x100000, the second bank from its middle.
    const flows::RegionLayout* aprom = chip.Find(flows::kRegionAprom);
    ASSERT_NE(aprom, nullptr);
    EXPECT_EQ(aprom->base, 0x100000u);
    EXPECT_EQ(aprom->pageSize, flows::kYoxmerPageUnit);
    EXPECT_EQ(chip.Find(flows::kRegionApromNs), nullptr);
    ASSERT_NE(chip.Find(flows::kRegionLdrom), nullptr);
    EXPECT_EQ(chip.Find(flows::kRegionLdrom)->base, 0x0F100000u);
    ASSERT_NE(chip.Find(flows::kRegionConfig), nullptr);
    EXPECT_EQ(chip.Find(flows::kRegionConfig)->base, 0x0F300000u);
    // The secure algorithms run in the settings' RAM window.
    EXPECT_EQ(chip.ramBase, settings_.TavrelM55_ram_address);
    EXPECT_EQ(chip.ramSize, static_cast<uint32_t>(settings_.TavrelM55_ram_size));

    const flows::RegionLayout* bank1 = chip.Find(flows::kRegionAprom1);
    // A page the images leave out keeps what the chip held there.
    const std::vector<uint8_t> kept = Bytes(0x2000, 9);
    ASSERT_TRUE(chip_->Load(0x104000, kept));

    const std::vector<uint8_t> a0 = Bytes(0x2345, 1), a1 = Bytes(0x700, 2), ld = Bytes(0x1234, 3);
    flows::FamilyJob job;
    job.regions = {Region(flows::kRegionAprom, {{0x100000, a0}, {0x106000, a1}}, true),
                   Region(flows::kRegionLdrom, {{0, ld}})};
    std::vector<uint8_t> b1;
    if (bank1) {
      b1 = Bytes(0x3000, 4);
      job.regions.push_back(Region(flows::kRegionAprom1, {{0, b1}}));
    }
    const flows::ProgramOutcome out = session_->Program(job, session_->layout, events_);
    ASSERT_TRUE(out.completed);

    EXPECT_EQ(chip_->Peek(0x100000, static_cast<uint32_t>(a0.size())), a0);
    EXPECT_EQ(chip_->Peek(0x106000, static_cast<uint32_t>(a1.size())), a1);
    EXPECT_EQ(chip_->Peek(0x104000, 0x2000), kept);
    EXPECT_TRUE(Erased(chip_->Peek(0x100000 + 0x2345, 0x4000 - 0x2345)));
    EXPECT_EQ(chip_->Peek(0x0F100000u, static_cast<uint32_t>(ld.size())), ld);
    if (bank1) {
      EXPECT_EQ(chip_->Peek(bank1->base, static_cast<uint32_t>(b1.size())), b1);
    }

    // The images compared with the chip: the same images pass.
    flows::FamilyJob compare = job;
    compare.action = flows::JobAction::Compare;
    EXPECT_TRUE(session_->Program(compare, session_->layout, events_).completed);
  } catch (const CICEException& e) {
    FAIL() << e.GetText();
  }
}

// With secure debug the algorithms run in the RAM window the settings give:
// the RAM below it keeps what it held through a run, and an offline image
// names the window.
TEST_P(YoxmerProgram, TheSettingsRamWindowPlacesTheAlgorithms) {
  MakeChip(true, GetParam().chip);
  if (!HaveImages()) GTEST_SKIP() << "target images not built";
  settings_.TavrelM55_ram_address = 0x20004000u;
  settings_.TavrelM55_ram_size = 0x8000;
  const std::vector<uint8_t> below = Bytes(0x4000, 93);
  try {
    ASSERT_EQ(Connect(), flows::ConnectResult::Connected) << Told();
    EXPECT_EQ(session_->layout.ramBase, 0x20004000u);
    EXPECT_EQ(session_->layout.ramSize, 0x8000u);
    ASSERT_TRUE(chip_->Load(0x20000000u, below));
    const std::vector<uint8_t> image = Bytes(0x1800, 94);
    flows::FamilyJob job;
    job.regions = {Region(flows::kRegionAprom, {{0x100000, image}}, true)};
    ASSERT_TRUE(session_->Program(job, session_->layout, events_).completed) << Told();
    EXPECT_EQ(chip_->Peek(0x100000, static_cast<uint32_t>(image.size())), image);
    EXPECT_EQ(chip_->Peek(0x20000000u, 0x4000), below);

    job.offline.partName = "YXM";
    std::string work;
    ASSERT_TRUE(session_->CreateOffline(job, session_->layout, session_->layout, work, events_).completed) << Told();
    const std::vector<uint8_t> info = adapter_->OfflineFlash(0, flows::kOfflineInfoSize);
    ASSERT_EQ(info.size(), flows::kOfflineInfoSize);
    auto word = [&](uint32_t at) {
      return uint32_t{info[at]} | uint32_t{info[at + 1]} << 8 | uint32_t{info[at + 2]} << 16 |
             uint32_t{info[at + 3]} << 24;
    };
    EXPECT_EQ(word(142 * 4), 0x20004000u);
    EXPECT_EQ(word(143 * 4), 0x8000u);
  } catch (const CICEException& e) {
    FAIL() << e.GetText();
  }
}

TEST_P(YoxmerProgram, TheWholeChipEraseReloadsIntoTheSettingsRamWindow) {
  MakeChip(true, GetParam().chip);
  if (!HaveImages()) GTEST_SKIP() << "target images not built";
  EraseAfterTheRamWindowMoved();
}

TEST_P(YoxmerProgram, ABinaryBankImageGoesToTheBankOffsetTheSettingsKeep) {
  MakeChip(true, GetParam().chip);
  if (!HaveImages()) GTEST_SKIP() << "target images not built";
  struct OffsetCase {
    uint32_t kept;    // the setting
    uint32_t placed;  // where the image begins, from the bank's base
  };
  // Whole pages below the bank's size; a part of a page is dropped, an offset
  // past the bank's end puts the image at its base.
  const OffsetCase cases[] = {{0x4000, 0x4000}, {0x6100, 0x6000}, {0x40000000u, 0}};
  try {
    ASSERT_EQ(Connect(), flows::ConnectResult::Connected) << Told();
    const flows::RegionLayout* aprom = session_->layout.Find(flows::kRegionAprom);
    ASSERT_NE(aprom, nullptr);
    const flows::RegionLayout* bank1 = session_->layout.Find(flows::kRegionAprom1);
    uint32_t seed = 30;
    for (const OffsetCase& c : cases) {
      SCOPED_TRACE(c.kept);
      // What the chip holds before the image stays.
      const std::vector<uint8_t> before = Bytes(0x2000, seed++);
      ASSERT_TRUE(chip_->Load(aprom->base, before));
      settings_.TavrelM55_aprom_offset = c.kept;
      settings_.TavrelM55_aprom_bank1_offset = c.kept;
      const std::vector<uint8_t> image = Bytes(0x1100, seed++), image1 = Bytes(0x300, seed++);
      flows::FamilyJob job;
      job.regions = {Region(flows::kRegionAprom, {{0, image}})};
      if (bank1) job.regions.push_back(Region(flows::kRegionAprom1, {{0, image1}}));
      ASSERT_TRUE(session_->Program(job, session_->layout, events_).completed) << Told();
      EXPECT_EQ(chip_->Peek(aprom->base + c.placed, static_cast<uint32_t>(image.size())), image);
      if (c.placed) {
        EXPECT_EQ(chip_->Peek(aprom->base, 0x2000), before);
        EXPECT_TRUE(Erased(chip_->Peek(aprom->base + 0x2000, c.placed - 0x2000)));
      }
      if (bank1) {
        EXPECT_EQ(chip_->Peek(bank1->base + c.placed, static_cast<uint32_t>(image1.size())), image1);
        if (c.placed) {
          EXPECT_TRUE(Erased(chip_->Peek(bank1->base, c.placed)));
        }
      }
      // The same job compares equal: the compare looks where the image went.
      flows::FamilyJob compare = job;
      compare.action = flows::JobAction::Compare;
      EXPECT_TRUE(session_->Program(compare, session_->layout, events_).completed) << Told();
      const std::vector<uint8_t> blank(0x10000, 0xFF);
      ASSERT_TRUE(chip_->Load(aprom->base, blank));
      if (bank1) {
        ASSERT_TRUE(chip_->Load(bank1->base, blank));
      }
    }
  } catch (const CICEException& e) {
    FAIL() << e.GetText();
  }
}

TEST_P(YoxmerProgram, NonSecureDebugProgramsTheNonSecureSideFromItsRam) {
  MakeChip(false, GetParam().chip);
  if (!HaveImages()) GTEST_SKIP() << "target images not built";
  // A chip whose boundary word gives the second half of its first bank to
  // the non-secure side.
  constexpr uint32_t kBoundary = 0x180000;
  ASSERT_TRUE(chip_->Load(0x0F300030u, Le({kBoundary})));
  chip_->ResetChip(false);
  try {
    ASSERT_EQ(Connect(), flows::ConnectResult::Connected) << Told();
    const flows::ChipLayout& chip = session_->layout;
    EXPECT_EQ(chip.Find(flows::kRegionAprom), nullptr);
    EXPECT_EQ(chip.Find(flows::kRegionConfig), nullptr);
    EXPECT_EQ(chip.Find(flows::kRegionLdrom), nullptr);
    const flows::RegionLayout* ns = chip.Find(flows::kRegionApromNs);
    ASSERT_NE(ns, nullptr);
    EXPECT_EQ(ns->base, kBoundary);
    // The upper half of the 1 MiB SRAM is non-secure: from the 17th block of
    // 32 KiB on, through the non-secure alias.
    EXPECT_EQ(chip.ramBase, 0x30180000u);
    EXPECT_GT(chip.ramSize, 0u);

    const std::vector<uint8_t> image = Bytes(0x4F0, 5);
    flows::FamilyJob job;
    // An image for the secure APROM banks is a secure program: it is refused,
    // not written to the non-secure flash.
    for (const int kind : {flows::kRegionAprom, flows::kRegionAprom1}) {
      job.regions = {Region(kind, {{0, image}})};
      try {
        session_->Program(job, session_->layout, events_);
        ADD_FAILURE() << "a secure image went to the non-secure side";
      } catch (const CICEException& e) {
        EXPECT_NE(std::string(e.GetText()).find("grants no secure debug"), std::string::npos) << e.GetText();
      }
      EXPECT_TRUE(Erased(chip_->Peek(kBoundary, 0x4F0)));
    }
    job.regions = {Region(flows::kRegionApromNs, {{0, image}})};
    ASSERT_TRUE(session_->Program(job, session_->layout, events_).completed);
    EXPECT_EQ(chip_->Peek(kBoundary, static_cast<uint32_t>(image.size())), image);
    EXPECT_TRUE(Erased(chip_->Peek(kBoundary + 0x4F0, 0x10)));
  } catch (const CICEException& e) {
    FAIL() << e.GetText();
  }
}

// Without the secure side a binary APROM_NS image goes to the non-secure side
// at its own bank's offset (the APROM offset the settings keep is no part of it).
TEST_P(YoxmerProgram, NonSecureDebugPlacesABinaryImageAtTheNonSecureBanksOffset) {
  MakeChip(false, GetParam().chip);
  if (!HaveImages()) GTEST_SKIP() << "target images not built";
  constexpr uint32_t kBoundary = 0x180000;
  ASSERT_TRUE(chip_->Load(0x0F300030u, Le({kBoundary})));
  chip_->ResetChip(false);
  settings_.TavrelM55_aprom_offset = 0x8000;
  settings_.TavrelM55_apromns_offset = 0x2000;
  try {
    ASSERT_EQ(Connect(), flows::ConnectResult::Connected) << Told();
    const std::vector<uint8_t> image = Bytes(0x4F0, 40);
    flows::FamilyJob job;
    job.regions = {Region(flows::kRegionApromNs, {{0, image}})};
    ASSERT_TRUE(session_->Program(job, session_->layout, events_).completed) << Told();
    EXPECT_EQ(chip_->Peek(kBoundary + 0x2000, static_cast<uint32_t>(image.size())), image);
    EXPECT_TRUE(Erased(chip_->Peek(kBoundary, 0x2000)));
    EXPECT_TRUE(Erased(chip_->Peek(kBoundary + 0x8000, 0x4F0)));
  } catch (const CICEException& e) {
    FAIL() << e.GetText();
  }
}

// A non-secure HEX image linked at the non-secure alias, and a serial number
// named there, go to the flash below the alias.
TEST_P(YoxmerProgram, TheNonSecureAliasIsTheSameFlash) {
  MakeChip(true, GetParam().chip);
  if (!HaveImages()) GTEST_SKIP() << "target images not built";
  GiveTheNonSecureSideHalfABank();
  try {
    ASSERT_EQ(Connect(), flows::ConnectResult::Connected) << Told();
    const std::vector<uint8_t> image = Bytes(0x300, 61);
    flows::FamilyJob job;
    job.regions = {Region(flows::kRegionApromNs, {{0x10180400u, image}}, true)};
    job.serialNumber = flows::FamilyJob::SerialNumber{0x10180500u, 0xA1B2C3D4u};
    const flows::ProgramOutcome out = session_->Program(job, session_->layout, events_);
    ASSERT_TRUE(out.completed) << Told();
    std::vector<uint8_t> expected = image;
    const std::vector<uint8_t> number = Le({0xA1B2C3D4u});
    std::copy(number.begin(), number.end(), expected.begin() + 0x100);
    EXPECT_EQ(chip_->Peek(0x180400u, static_cast<uint32_t>(image.size())), expected);
    // What the views show of the chip holds the number where it went.
    const auto shown = out.readBack.find(flows::kRegionApromNs);
    ASSERT_NE(shown, out.readBack.end());
    ASSERT_EQ(out.readBackStart.count(flows::kRegionApromNs), 1u);
    const uint32_t at = 0x180500u - out.readBackStart.at(flows::kRegionApromNs);
    ASSERT_GE(shown->second.size(), at + 4u);
    EXPECT_EQ(std::vector<uint8_t>(shown->second.begin() + at, shown->second.begin() + at + 4), number);
  } catch (const CICEException& e) {
    FAIL() << e.GetText();
  }
}

// The chip setting of a secure run: the eleven CONFIG words the window shows,
// the boundary word, an execute-only record and the two root-of-trust key
// slots of the key store, all in the chip's memory; the store started after
// them, and the boundary in force after the closing reset.
TEST_P(YoxmerProgram, ChipSettingWritesConfigBoundaryXomAndKeyStore) {
  MakeChip(true, GetParam().chip);
  if (!HaveImages()) GTEST_SKIP() << "target images not built";
  Scratch folder("yoxmer-rotpk");
  std::vector<uint8_t> key(64);
  for (size_t i = 0; i < key.size(); ++i) key[i] = static_cast<uint8_t>(i);
  const std::string keyFile = (folder.Dir() / "rotpk.bin").string();
  {
    std::ofstream out(keyFile, std::ios::binary);
    out.write(reinterpret_cast<const char*>(key.data()), static_cast<std::streamsize>(key.size()));
  }
  try {
    ASSERT_EQ(Connect(), flows::ConnectResult::Connected) << Told();
    CAppConfig_All& c = settings_;
    c.TavrelM55_program_chip_setting = true;
    c.TavrelM55_nscba_write = true;
    c.TavrelM55_nscba_address = 0x180000;
    c.TavrelM55_nscba_mirror_boundary = false;
    c.TavrelM55_xom_write_flag = 0x2;
    c.TavrelM55_xom1_address = 0x110000;
    c.TavrelM55_xom1_count = 2;
    c.TavrelM55_xom1_ctrl = 0x12;
    c.TavrelM55_program_ks = true;
    c.TavrelM55_ks_otpkey_operation = 1;
    c.TavrelM55_ks_otpkey_write_flag = 0x3;
    c.TavrelM55_file_ks = keyFile;

    flows::FamilyJob job;
    job.chipSetting = true;
    const std::vector<uint8_t> image = Bytes(0x800, 7);
    job.regions = {flows::JobRegion{flows::kRegionAprom, "", std::vector<flows::ImageSegment>{{0, image}}, false}};
    std::array<uint32_t, 11> words{};
    for (uint32_t i = 0; i < words.size(); ++i) words[i] = 0xFFFFFFFFu - (i << 8);
    job.config = std::array<uint32_t, 4>{words[0], words[1], words[2], words[3]};
    job.configTail.assign(words.begin() + 4, words.end());
    const flows::ProgramOutcome out = session_->Program(job, session_->layout, events_);
    ASSERT_TRUE(out.completed);

    std::vector<uint8_t> configBytes;
    for (uint32_t w : words) {
      const std::vector<uint8_t> b = Le({w});
      configBytes.insert(configBytes.end(), b.begin(), b.end());
    }
    EXPECT_EQ(chip_->Peek(0x0F300000u, 44), configBytes);
    EXPECT_EQ(chip_->Peek(flows::kYoxmerNscba, 4), Le({0x180000u}));
    EXPECT_EQ(chip_->Peek(flows::kYoxmerXomRecords, 64),
              Le({0xFFFFFFFFu, 0, 90, 0xFFFFFFFFu, 0x110000u, 2, 0x12, 0xFFFFFFFFu, 0xFFFFFFFFu, 0, 90, 0xFFFFFFFFu,
                  0xFFFFFFFFu, 0, 90, 0xFFFFFFFFu}));
    EXPECT_EQ(chip_->Peek(0x100000, 0x800), image);
    // Each slot holds its half of the key, its bytes in reverse order.
    for (uint32_t slot = 0; slot < 2; ++slot) {
      const auto stored = chip_->KeyStoreSlot(slot);
      ASSERT_TRUE(stored.has_value()) << slot;
      EXPECT_EQ(stored->meta & 0xFFFFFu, flows::kYoxmerRotpkMetadata & 0xFFFFFu) << slot;
      for (uint32_t w = 0; w < 8; ++w) {
        uint32_t expected = 0;
        for (uint32_t b = 0; b < 4; ++b) expected |= uint32_t(key[32 * slot + 31 - (4 * w + b)]) << (8 * b);
        EXPECT_EQ(stored->key[w], expected) << slot << " " << w;
      }
    }
    EXPECT_EQ(out.layout.keyStoreStatus & 0x3u, 0x3u);
    Disconnect();

    // The boundary takes hold at the reset that ended the run.
    ASSERT_EQ(Connect(), flows::ConnectResult::Connected) << Told();
    const flows::RegionLayout* ns = session_->layout.Find(flows::kRegionApromNs);
    ASSERT_NE(ns, nullptr);
    EXPECT_EQ(ns->base, 0x180000u);
    // The connect reads the key store's written slots.
    EXPECT_EQ(session_->layout.keyStoreStatus & 0x3u, 0x3u);
  } catch (const CICEException& e) {
    FAIL() << e.GetText();
  }
}

// OTP keys of the key-store dialog, chosen alone or beside the root-of-trust
// key: each slot the write flag names holds its key and metadata, the job's
// (or a project's records when the job has none).
TEST_P(YoxmerProgram, OtpKeysOfTheJobFillTheirKeyStoreSlots) {
  MakeChip(true, GetParam().chip);
  if (!HaveImages()) GTEST_SKIP() << "target images not built";
  Scratch folder("yoxmer-otpkeys");
  const std::vector<uint8_t> rotpk = Bytes(64, 21);
  const std::string keyFile = (folder.Dir() / "rotpk.bin").string();
  {
    std::ofstream out(keyFile, std::ios::binary);
    out.write(reinterpret_cast<const char*>(rotpk.data()), static_cast<std::streamsize>(rotpk.size()));
  }
  flows::TzM55OtpKeys keys;
  const std::vector<uint8_t> random = Bytes(512, 22);
  std::copy(random.begin(), random.end(), keys.keys.begin());
  keys.meta[2] = 0x80040610u;
  keys.meta[5] = 0x80010610u;  // bits the part does not check differ
  struct Case {
    uint32_t operation, flag;
  } const cases[] = {{0x10000u, 0x00040024u}, {0x10001u, 0x00000027u}};
  for (const Case& k : cases) {
    MakeChip(true, GetParam().chip);
    try {
      ASSERT_EQ(Connect(), flows::ConnectResult::Connected) << Told();
      CAppConfig_All& c = settings_;
      c.TavrelM55_program_ks = true;
      c.TavrelM55_ks_otpkey_operation = k.operation;
      c.TavrelM55_ks_otpkey_write_flag = k.flag;
      c.TavrelM55_file_ks = keyFile;
      c.TavrelM55_name_ks.clear();
      flows::FamilyJob job;
      job.regions = {Region(flows::kRegionAprom, {{0, Bytes(0x400, 23)}})};
      job.family = keys;
      ASSERT_TRUE(session_->Program(job, session_->layout, events_).completed) << k.operation;
      for (uint32_t slot : {2u, 5u}) {
        const auto stored = chip_->KeyStoreSlot(slot);
        ASSERT_TRUE(stored.has_value()) << slot;
        EXPECT_EQ(stored->meta & 0xFFFFFu, keys.meta[slot] & 0xFFFFFu) << slot;
        for (uint32_t w = 0; w < 8; ++w)
          EXPECT_EQ(stored->key[w], flows::InfoWord(keys.keys.data() + 32 * slot, 4 * w)) << slot << " " << w;
      }
      // Slots 0 and 1 only with the root-of-trust key, which they then hold.
      const bool rootKey = k.operation & 1u;
      ASSERT_EQ(chip_->KeyStoreSlot(0).has_value(), rootKey);
      for (uint32_t slot = 0; rootKey && slot < 2; ++slot)
        for (uint32_t w = 0; w < 8; ++w) {
          uint32_t expected = 0;
          for (uint32_t b = 0; b < 4; ++b) expected |= uint32_t(rotpk[32 * slot + 31 - (4 * w + b)]) << (8 * b);
          EXPECT_EQ(chip_->KeyStoreSlot(slot)->key[w], expected) << slot << " " << w;
        }
      EXPECT_FALSE(chip_->KeyStoreSlot(3).has_value());
      Disconnect();
    } catch (const CICEException& e) {
      FAIL() << e.GetText();
    }
  }
}

// The boundary word the chip setting names is written by a program run, once
// (the session adds the settings' writes to the job), and never by a compare.
TEST_P(YoxmerProgram, SettingsWritesJoinAProgramRunOnceAndNoCompare) {
  MakeChip(true, GetParam().chip);
  if (!HaveImages()) GTEST_SKIP() << "target images not built";
  try {
    ASSERT_EQ(Connect(), flows::ConnectResult::Connected) << Told();
    CAppConfig_All& c = settings_;
    c.TavrelM55_program_chip_setting = true;
    c.TavrelM55_nscba_write = true;
    c.TavrelM55_nscba_address = 0x180000;
    c.TavrelM55_nscba_mirror_boundary = false;
    int calls = 0;
    auto& writes = session_->series.hooks.settingsWrites;
    ASSERT_TRUE(writes);
    writes = [&calls, inner = writes](const CAppConfig_All& settings, const flows::ChipLayout& chip,
                                      const flows::FamilyJob& job, flows::ProgramOptions& options) {
      ++calls;
      inner(settings, chip, job, options);
    };
    // The fresh chip's flash matches an erased image.
    flows::FamilyJob job;
    job.chipSetting = true;
    job.regions = {Region(flows::kRegionAprom, {{0, std::vector<uint8_t>(0x400, 0xFF)}})};
    job.action = flows::JobAction::Compare;
    job.erase = false;
    job.program = false;
    EXPECT_TRUE(session_->Program(job, session_->layout, events_).completed);
    EXPECT_EQ(calls, 0);
    EXPECT_TRUE(Erased(chip_->Peek(flows::kYoxmerNscba, 4)));

    const std::vector<uint8_t> image = Bytes(0x400, 21);
    job.regions = {Region(flows::kRegionAprom, {{0, image}})};
    job.action = flows::JobAction::Program;
    job.erase = job.program = true;
    const flows::ProgramOutcome out = session_->Program(job, session_->layout, events_);
    ASSERT_TRUE(out.completed);
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(chip_->Peek(0x100000, static_cast<uint32_t>(image.size())), image);
    EXPECT_EQ(chip_->Peek(flows::kYoxmerNscba, 4), Le({0x180000u}));
  } catch (const CICEException& e) {
    FAIL() << e.GetText();
  }
}

// A chip whose secure side's debug protection is locked: with the check on,
// the connect asks for the password, the chip takes it and the run programs
// the secure flash; a password nobody gives leaves the flash as it was and
// offers the erase by the chip's OEM stage, which Cancel declines.
TEST_P(YoxmerProgram, ADpmLockedChipOpensWithItsPasswordOnly) {
  constexpr std::array<uint32_t, 4> kPassword{0x11111111u, 0x22222222u, 0x33333333u, 0x44444444u};
  const std::vector<uint8_t> held = Bytes(0x400, 40);
  auto makeLocked = [&] {
    link::InProcessHub::Instance().DetachAll();
    link::PortRegistry::Instance().SetTransports({std::make_shared<link::HubTransport>()});
    auto profile = sim::PartChip(GetParam().chip);
    ASSERT_TRUE(profile.has_value());
    profile->secureDebug = true;
    profile->dpmSecurePassword = kPassword;
    profile->plmStage = 1;
    chip_ = std::make_shared<sim::SimTarget>(*profile);
    adapter_ = std::make_shared<sim::SimAdapter>(sim::SimAdapterConfig{}, chip_);
    link::InProcessHub::Instance().Attach("a0", adapter_);
    ASSERT_TRUE(chip_->Load(0x100000, held));
    chip_->PowerCycle();
  };
  auto open = [&] {
    std::optional<flows::FamilySeries> series = flows::FindFamilySeries(GetParam().series);
    ASSERT_TRUE(series.has_value());
    session_ = std::make_unique<flows::Session>(*series, &settings_);
    flows::SessionHooks hooks;
    hooks.claim = ClaimFirst;
    ASSERT_EQ(session_->Open(owner_, {}, hooks, events_, nullptr), flows::OpenResult::Opened);
    ASSERT_TRUE(session_->Probe(3300));
  };
  ASSERT_TRUE(settings_.Load(GetDefaultConfigPath(0).c_str(), "project_v1"));
  if (!HaveImages()) GTEST_SKIP() << "target images not built";
  flows::ConnectOptions checked;
  checked.dpmCheck = true;

  // Nobody gives the password.
  ASSERT_NO_FATAL_FAILURE(makeLocked());
  ASSERT_NO_FATAL_FAILURE(open());
  {
    KeyTypingEvents declining;
    declining.answers = {flows::Answer::Cancel};
    EXPECT_EQ(session_->Connect(session_->layout, checked, declining, nullptr), flows::ConnectResult::Disconnect);
    std::string told;
    for (const auto& q : declining.questions) told += q.text + "\n";
    ASSERT_FALSE(declining.sides.empty()) << told;
    EXPECT_TRUE(declining.sides.back());
    ASSERT_FALSE(declining.questions.empty());
    EXPECT_EQ(declining.questions.back().buttons, flows::Buttons::YesNoCancel);
  }
  EXPECT_EQ(chip_->Peek(0x100000, 0x400), held);
  Disconnect();

  // The password given.
  ASSERT_NO_FATAL_FAILURE(makeLocked());
  ASSERT_NO_FATAL_FAILURE(open());
  try {
    KeyTypingEvents typing;
    typing.passwords = {kPassword};
    ASSERT_EQ(session_->Connect(session_->layout, checked, typing, nullptr), flows::ConnectResult::Connected)
        << (typing.questions.empty() ? "" : typing.questions.back().text);
    EXPECT_EQ(session_->layout.dpm.plmStage, 1u);
    const std::vector<uint8_t> image = Bytes(0x900, 41);
    flows::FamilyJob job;
    job.regions = {Region(flows::kRegionAprom, {{0, image}})};
    ASSERT_TRUE(session_->Program(job, session_->layout, typing).completed);
    EXPECT_EQ(chip_->Peek(0x100000, 0x900), image);
  } catch (const CICEException& e) {
    FAIL() << e.GetText();
  }
}

// The SPIM device on the board, behind the secure side's window at
// 0x82000000: its image goes where the settings' SPIM start says, through its
// own algorithm, and the chip's own flash is left as it is.
TEST_P(YoxmerProgram, SpimImageProgramsAndComparesInTheBoardDevice) {
  MakeChip(true, GetParam().chip);
  if (!HaveImages() || !std::filesystem::exists(ExeRelativeToAbsolute(settings_.yoxmer_algorithm_spim)))
    GTEST_SKIP() << "target images not built";
  const std::shared_ptr<sim::SpiFlash> device = chip_->ExternalFlash();
  ASSERT_NE(device, nullptr);
  const std::vector<uint8_t> kept = Bytes(0x1000, 51), aprom = Bytes(0x100, 52);
  ASSERT_TRUE(device->Load(0x20000, kept));
  ASSERT_TRUE(chip_->Load(0x100000, aprom));
  settings_.TavrelM55_spim_flash_base = 0x82010000u;
  settings_.TavrelM55_spim_option = 0;
  try {
    ASSERT_EQ(Connect(), flows::ConnectResult::Connected) << Told();
    const std::vector<uint8_t> image = Bytes(0x1234, 50);
    flows::FamilyJob job;
    job.regions = {Region(flows::kRegionExternalFlash, {{0, image}})};
    ASSERT_TRUE(session_->Program(job, session_->layout, events_).completed);
    EXPECT_EQ(device->Read(0x10000, static_cast<uint32_t>(image.size())), image);
    // The image's last sector is erased past it; the others are left.
    EXPECT_TRUE(Erased(device->Read(0x11234, 0x12000 - 0x11234)));
    EXPECT_EQ(device->Read(0x20000, 0x1000), kept);
    EXPECT_EQ(chip_->Peek(0x100000, 0x100), aprom);

    flows::FamilyJob compare = job;
    compare.action = flows::JobAction::Compare;
    EXPECT_TRUE(session_->Program(compare, session_->layout, events_).completed);
    const std::vector<uint8_t> one = {static_cast<uint8_t>(image[0x100] & 0x0F)};
    ASSERT_TRUE(device->Program(0x10100, one));
    try {
      session_->Program(compare, session_->layout, events_);
      ADD_FAILURE() << "a changed byte compared equal";
    } catch (const CICEException& e) {
      EXPECT_NE(std::string(e.GetText()).find(flows::Text(IDS_FAILED_TO_VERIFY_SPIM, "IDS_FAILED_TO_VERIFY_SPIM")),
                std::string::npos)
          << e.GetText();
    }
  } catch (const CICEException& e) {
    FAIL() << e.GetText();
  }
}

// With cipher regions set the device holds each region's bytes ciphered under
// its own keys (both regions on at once, one with its scramble key), the bytes
// between and after them plain; the compare reads them back plain through the
// cipher and passes.
TEST_P(YoxmerProgram, SpimCipherRegionsHoldTheBytesCiphered) {
  MakeChip(true, GetParam().chip);
  if (!HaveImages() || !std::filesystem::exists(ExeRelativeToAbsolute(settings_.yoxmer_algorithm_spim)))
    GTEST_SKIP() << "target images not built";
  const std::shared_ptr<sim::SpiFlash> device = chip_->ExternalFlash();
  ASSERT_NE(device, nullptr);
  const std::array<uint32_t, 10> pr0 = {0x10000u,    0x800u,      0x01234567u, 0x89ABCDEFu, 0x0F1E2D3Cu,
                                        0x4B5A6978u, 0xA5C3E1F0u, 0x11111111u, 0x22222222u, 0x33333333u};
  const std::array<uint32_t, 10> pr1 = {0x10C00u,    0x400u,      0xDEADBEEFu, 0xFEEDFACEu, 0x0BADF00Du,
                                        0xC0FFEE00u, 0x5A5AA5A5u, 0x44444444u, 0x55555555u, 0x66666666u};
  settings_.TavrelM55_spim_flash_base = 0x82010000u;
  settings_.TavrelM55_spim_option = 0;
  settings_.TavrelM55_otfc_ctrl = 0x0501u;
  uint32_t* words[2][10] = {
      {&settings_.TavrelM55_otfc_pr0_addr, &settings_.TavrelM55_otfc_pr0_size, &settings_.TavrelM55_otfc_pr0_key0,
       &settings_.TavrelM55_otfc_pr0_key1, &settings_.TavrelM55_otfc_pr0_key2, &settings_.TavrelM55_otfc_pr0_key3,
       &settings_.TavrelM55_otfc_pr0_scramble_key, &settings_.TavrelM55_otfc_pr0_nonce0,
       &settings_.TavrelM55_otfc_pr0_nonce1, &settings_.TavrelM55_otfc_pr0_nonce2},
      {&settings_.TavrelM55_otfc_pr1_addr, &settings_.TavrelM55_otfc_pr1_size, &settings_.TavrelM55_otfc_pr1_key0,
       &settings_.TavrelM55_otfc_pr1_key1, &settings_.TavrelM55_otfc_pr1_key2, &settings_.TavrelM55_otfc_pr1_key3,
       &settings_.TavrelM55_otfc_pr1_scramble_key, &settings_.TavrelM55_otfc_pr1_nonce0,
       &settings_.TavrelM55_otfc_pr1_nonce1, &settings_.TavrelM55_otfc_pr1_nonce2}};
  for (size_t w = 0; w < 10; ++w) *words[0][w] = pr0[w], *words[1][w] = pr1[w];
  try {
    ASSERT_EQ(Connect(), flows::ConnectResult::Connected) << Told();
    const std::vector<uint8_t> image = Bytes(0x1234, 70);
    flows::FamilyJob job;
    job.regions = {Region(flows::kRegionExternalFlash, {{0, image}})};
    ASSERT_TRUE(session_->Program(job, session_->layout, events_).completed);
    const std::vector<uint8_t> stored = device->Read(0x10000, static_cast<uint32_t>(image.size()));
    const std::vector<uint8_t> expected = SpimCiphered(SpimCiphered(image, 0x10000, pr0, false), 0x10000, pr1, true);
    EXPECT_EQ(stored, expected);
    // Each region really is ciphered, and what lies outside them is not.
    EXPECT_NE(std::vector<uint8_t>(stored.begin(), stored.begin() + 0x800),
              std::vector<uint8_t>(image.begin(), image.begin() + 0x800));
    EXPECT_NE(std::vector<uint8_t>(stored.begin() + 0xC00, stored.begin() + 0x1000),
              std::vector<uint8_t>(image.begin() + 0xC00, image.begin() + 0x1000));
    EXPECT_EQ(std::vector<uint8_t>(stored.begin() + 0x800, stored.begin() + 0xC00),
              std::vector<uint8_t>(image.begin() + 0x800, image.begin() + 0xC00));
    EXPECT_EQ(std::vector<uint8_t>(stored.begin() + 0x1000, stored.end()),
              std::vector<uint8_t>(image.begin() + 0x1000, image.end()));

    flows::FamilyJob compare = job;
    compare.action = flows::JobAction::Compare;
    EXPECT_TRUE(session_->Program(compare, session_->layout, events_).completed);

    // An erase with a blank check reads the erased device without the cipher.
    flows::FamilyJob blank = job;
    blank.program = false;
    blank.erase = true;
    blank.verify = true;
    EXPECT_TRUE(session_->Program(blank, session_->layout, events_).completed) << Told();
    EXPECT_TRUE(Erased(device->Read(0x10000, 0x2000)));
  } catch (const CICEException& e) {
    FAIL() << e.GetText();
  }
}

// The same job as an offline image: the SPIM row goes with the image, and the
// adapter alone writes the device through the cipher regions the settings
// name, the chip's own flash beside it.
TEST_P(YoxmerProgram, AnOfflineImageWritesTheSpimDeviceThroughTheCipher) {
  MakeChip(true, GetParam().chip);
  if (!HaveImages() || !std::filesystem::exists(ExeRelativeToAbsolute(settings_.yoxmer_algorithm_spim)))
    GTEST_SKIP() << "target images not built";
  const std::shared_ptr<sim::SpiFlash> device = chip_->ExternalFlash();
  ASSERT_NE(device, nullptr);
  const std::array<uint32_t, 10> pr2 = {0x20100u,    0x300u,      0x0A0B0C0Du, 0x01020304u, 0x11223344u,
                                        0x55667788u, 0x99AABBCCu, 0x77777777u, 0x88888888u, 0x99999999u};
  settings_.TavrelM55_spim_flash_base = 0x82020000u;
  settings_.TavrelM55_otfc_ctrl = 0x00010000u;
  settings_.TavrelM55_otfc_pr2_addr = pr2[0], settings_.TavrelM55_otfc_pr2_size = pr2[1];
  settings_.TavrelM55_otfc_pr2_key0 = pr2[2], settings_.TavrelM55_otfc_pr2_key1 = pr2[3];
  settings_.TavrelM55_otfc_pr2_key2 = pr2[4], settings_.TavrelM55_otfc_pr2_key3 = pr2[5];
  settings_.TavrelM55_otfc_pr2_scramble_key = pr2[6];
  settings_.TavrelM55_otfc_pr2_nonce0 = pr2[7], settings_.TavrelM55_otfc_pr2_nonce1 = pr2[8];
  settings_.TavrelM55_otfc_pr2_nonce2 = pr2[9];
  try {
    ASSERT_EQ(Connect(), flows::ConnectResult::Connected) << Told();
    const std::vector<uint8_t> image = Bytes(0x600, 90), ldrom = Bytes(0x100, 91);
    flows::FamilyJob job;
    job.regions = {Region(flows::kRegionExternalFlash, {{0, image}}), Region(flows::kRegionLdrom, {{0, ldrom}})};
    job.offline.partName = "YXM";
    std::string work;
    ASSERT_TRUE(session_->CreateOffline(job, session_->layout, session_->layout, work, events_).completed) << Told();
    EXPECT_TRUE(Erased(device->Read(0x20000, 0x600)));
    auto run = adapter_->RunOfflineImage();
    ASSERT_TRUE(run.ok) << run.error;
    EXPECT_EQ(device->Read(0x20000, 0x600), SpimCiphered(image, 0x20000, pr2, false));
    EXPECT_EQ(chip_->Peek(0x0F100000u, 0x100), ldrom);
  } catch (const CICEException& e) {
    FAIL() << e.GetText();
  }
}

// An offline image places a binary bank image where a run would: at the
// bank's base plus the offset the settings keep.
TEST_P(YoxmerProgram, AnOfflineImagePlacesABinaryBankImageAtItsOffset) {
  MakeChip(true, GetParam().chip);
  if (!HaveImages()) GTEST_SKIP() << "target images not built";
  settings_.TavrelM55_aprom_offset = 0x6000;
  try {
    ASSERT_EQ(Connect(), flows::ConnectResult::Connected) << Told();
    const flows::RegionLayout* aprom = session_->layout.Find(flows::kRegionAprom);
    ASSERT_NE(aprom, nullptr);
    const std::vector<uint8_t> image = Bytes(0x900, 92);
    flows::FamilyJob job;
    job.regions = {Region(flows::kRegionAprom, {{0, image}})};
    job.offline.partName = "YXM";
    std::string work;
    ASSERT_TRUE(session_->CreateOffline(job, session_->layout, session_->layout, work, events_).completed) << Told();
    auto run = adapter_->RunOfflineImage();
    ASSERT_TRUE(run.ok) << run.error;
    EXPECT_EQ(chip_->Peek(aprom->base + 0x6000, static_cast<uint32_t>(image.size())), image);
    EXPECT_TRUE(Erased(chip_->Peek(aprom->base, 0x6000)));
  } catch (const CICEException& e) {
    FAIL() << e.GetText();
  }
}

// An offline image whose chip setting writes a new boundary places the
// non-secure bank where that boundary puts it, as a run would.
TEST_P(YoxmerProgram, AnOfflineImageTakesTheBanksOfTheBoundaryItWrites) {
  MakeChip(true, GetParam().chip);
  if (!HaveImages()) GTEST_SKIP() << "target images not built";
  GiveTheNonSecureSideHalfABank();
  settings_.TavrelM55_program_chip_setting = true;
  settings_.TavrelM55_nscba_write = true;
  settings_.TavrelM55_nscba_address = 0x1C0000u;
  settings_.TavrelM55_nscba_mirror_boundary = false;
  settings_.TavrelM55_apromns_offset = 0;
  try {
    ASSERT_EQ(Connect(), flows::ConnectResult::Connected) << Told();
    const flows::RegionLayout* ns = session_->layout.Find(flows::kRegionApromNs);
    ASSERT_NE(ns, nullptr);
    ASSERT_EQ(ns->base, 0x180000u);
    const std::vector<uint8_t> image = Bytes(0x900, 93);
    flows::FamilyJob job;
    job.regions = {Region(flows::kRegionApromNs, {{0, image}})};
    job.config = std::array<uint32_t, 4>{0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu};
    job.offline.partName = "YXM";
    std::string work;
    ASSERT_TRUE(session_->CreateOffline(job, session_->layout, session_->layout, work, events_).completed) << Told();
    auto run = adapter_->RunOfflineImage();
    ASSERT_TRUE(run.ok) << run.error;
    EXPECT_EQ(chip_->Peek(0x1C0000u, static_cast<uint32_t>(image.size())), image);
    EXPECT_TRUE(Erased(chip_->Peek(0x180000u, 0x900)));
  } catch (const CICEException& e) {
    FAIL() << e.GetText();
  }
}

// An image file larger than the adapter's offline flash is refused as a
// download would be (the adapter copies the file there before it runs it);
// no file is left.
TEST_P(YoxmerProgram, AnImageFileIsHeldToTheOfflineFlash) {
  MakeChip(true, GetParam().chip);
  if (!HaveImages()) GTEST_SKIP() << "target images not built";
  Scratch folder("yoxmer-file-capacity");
  try {
    ASSERT_EQ(Connect(), flows::ConnectResult::Connected) << Told();
    adapter_->SetOfflineCapacity(0x4000);
    flows::FamilyJob job;
    job.regions = {Region(flows::kRegionAprom, {{0, Bytes(0x8000, 94)}})};
    job.offline.partName = "YXM";
    job.offline.imageFile = true;
    job.offline.folder = folder.Dir();
    std::string work;
    try {
      session_->CreateOffline(job, session_->layout, session_->layout, work, events_);
      ADD_FAILURE() << "an image larger than the offline flash was written";
    } catch (const CICEException& e) {
      EXPECT_EQ(std::string(e.GetText()), "The write size exceeds the limitation of Offline Flash size.");
    }
    EXPECT_TRUE(std::filesystem::is_empty(folder.Dir()));
  } catch (const CICEException& e) {
    FAIL() << e.GetText();
  }
}

// The OTP area takes its image as given, once, beside the flash regions; an
// image larger than the area, or a debugger without secure access, writes
// nothing.
TEST_P(YoxmerProgram, OtpImageIsWrittenOnceAsGiven) {
  struct Case {
    const char* what;
    bool secure;
    size_t size;
    std::string told;  // empty: written
  };
  const std::vector<Case> cases = {
      {"whole area", true, 0x1000, ""},
      {"part of it", true, 0x123, ""},
      {"larger than the area", true, 0x1001, flows::Text(IDS_INVALID_OTP_FILE, "IDS_INVALID_OTP_FILE")},
      {"non-secure debug", false, 0x40, "secure debug"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    MakeChip(c.secure, GetParam().chip);
    if (!HaveImages()) GTEST_SKIP() << "target images not built";
    if (!c.secure) GiveTheNonSecureSideHalfABank();
    const std::vector<uint8_t> otp = Bytes(c.size, 60), ld = Bytes(0x100, 61);
    try {
      ASSERT_EQ(Connect(), flows::ConnectResult::Connected) << Told();
      flows::FamilyJob job;
      job.regions = {Region(flows::kRegionOtp, {{0, otp}})};
      if (c.secure) job.regions.push_back(Region(flows::kRegionLdrom, {{0, ld}}));
      const bool completed = session_->Program(job, session_->layout, events_).completed;
      EXPECT_TRUE(c.told.empty()) << "written";
      EXPECT_TRUE(completed);
      EXPECT_EQ(chip_->Peek(flows::kTzM55Otp, static_cast<uint32_t>(c.size)), otp);
      EXPECT_TRUE(Erased(chip_->Peek(flows::kTzM55Otp + static_cast<uint32_t>(c.size),
                                     flows::kTzM55OtpSize - static_cast<uint32_t>(c.size))));
      EXPECT_EQ(chip_->Peek(0x0F100000u, 0x100), ld);
    } catch (const CICEException& e) {
      EXPECT_FALSE(c.told.empty()) << e.GetText();
      EXPECT_NE(std::string(e.GetText()).find(c.told), std::string::npos) << e.GetText();
      EXPECT_TRUE(Erased(chip_->Peek(flows::kTzM55Otp, flows::kTzM55OtpSize)));
    }
    Disconnect();
  }
}

// What stops an SPIM run before anything is erased: an image past the device's
// end, no device answering, a debugger without secure access.
TEST_P(YoxmerProgram, SpimRefusalsLeaveTheDeviceAsItWas) {
  if (!std::filesystem::exists(ImageFile("FlashAlgorithm_Yoxmer_SPIM.a"))) GTEST_SKIP() << "target images not built";
  struct Case {
    const char* what;
    bool secure;
    bool device;
    uint32_t start;
    std::string told;
  };
  const std::vector<Case> cases = {
      {"past the device's end", true, true, 0x82000000u + 0x400000u - 0x100u,
       flows::Text(IDS_EXCEED_SPIM, "IDS_EXCEED_SPIM")},
      {"no device", true, false, 0x82000000u, "No SPIM Device Found!"},
      {"non-secure debug", false, true, 0x82000000u, "no SPIM device in reach"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    MakeChip(c.secure, GetParam().chip, [&c](sim::ChipProfile& p) {
      if (c.device) return;
      p.externalFlashSize = 0;
      p.externalFlashXip = sim::ChipProfile::kNoXip;
    });
    if (!c.secure) GiveTheNonSecureSideHalfABank();
    const std::vector<uint8_t> held = Bytes(0x2000, 53);
    std::shared_ptr<sim::SpiFlash> device = chip_->ExternalFlash();
    ASSERT_EQ(device != nullptr, c.device);
    if (device) {
      ASSERT_TRUE(device->Load(0, held));
      ASSERT_TRUE(device->Load(0x400000u - 0x2000u, held));
    }
    settings_.TavrelM55_spim_flash_base = c.start;
    try {
      ASSERT_EQ(Connect(), flows::ConnectResult::Connected) << Told();
      flows::FamilyJob job;
      job.regions = {Region(flows::kRegionExternalFlash, {{0, Bytes(0x200, 54)}})};
      session_->Program(job, session_->layout, events_);
      ADD_FAILURE() << "the run went on";
    } catch (const CICEException& e) {
      EXPECT_NE(std::string(e.GetText()).find(c.told), std::string::npos) << e.GetText();
    }
    if (device) {
      EXPECT_EQ(device->Read(0, 0x2000), held);
      EXPECT_EQ(device->Read(0x400000u - 0x2000u, 0x2000), held);
    }
    Disconnect();
  }
}

// An SPIM image reaches as far as the device the run finds, past the 32 MiB
// window the start is typed in when the device is larger; a device that ends
// sooner refuses it before anything is written.
TEST_P(YoxmerProgram, AnSpimImageReachesAsFarAsTheDevice) {
  if (!std::filesystem::exists(ImageFile("FlashAlgorithm_Yoxmer_SPIM.a"))) GTEST_SKIP() << "target images not built";
  struct Case {
    uint32_t deviceSize;
    bool written;
  };
  constexpr uint32_t kStart = 0x83FF0000u, kOffset = kStart - 0x82000000u;
  for (const Case& k : {Case{0x4000000u, true}, Case{0x2000000u, false}}) {
    SCOPED_TRACE(testing::Message() << "device of " << (k.deviceSize >> 20) << " MiB");
    MakeChip(true, GetParam().chip, [&k](sim::ChipProfile& p) { p.externalFlashSize = k.deviceSize; });
    std::shared_ptr<sim::SpiFlash> device = chip_->ExternalFlash();
    ASSERT_NE(device, nullptr);
    const std::vector<uint8_t> held = Bytes(0x1000, 55);
    ASSERT_TRUE(device->Load(kOffset, held));
    settings_.TavrelM55_spim_flash_base = kStart;
    const std::vector<uint8_t> image = Bytes(0x20000, 56);
    std::string refusal;
    try {
      ASSERT_EQ(Connect(), flows::ConnectResult::Connected) << Told();
      flows::FamilyJob job;
      job.regions = {Region(flows::kRegionExternalFlash, {{0, image}})};
      EXPECT_TRUE(session_->Program(job, session_->layout, events_).completed);
    } catch (const CICEException& e) {
      refusal = e.GetText();
    }
    if (k.written) {
      EXPECT_EQ(refusal, "");
      EXPECT_EQ(device->Read(kOffset, static_cast<uint32_t>(image.size())), image);
    } else {
      EXPECT_EQ(refusal, flows::Text(IDS_EXCEED_SPIM, "IDS_EXCEED_SPIM"));
      EXPECT_EQ(device->Read(kOffset, 0x1000), held);
    }
    Disconnect();
  }
}

// The board's SPI flash on the general SPI port, in one job with the SPIM
// device: each image lands in its own device at its own offset, the other
// device's bytes stay, and a compare finds a changed byte in the SPI flash.
TEST_P(YoxmerProgram, SpiFlashAndSpimEachProgramTheirOwnBoardDevice) {
  MakeChip(true, GetParam().chip);
  if (!HaveImages() || !std::filesystem::exists(ExeRelativeToAbsolute(flows::kYoxmerSpiAlgorithm)) ||
      !std::filesystem::exists(ExeRelativeToAbsolute(settings_.yoxmer_algorithm_spim)))
    GTEST_SKIP() << "target images not built";
  const std::shared_ptr<sim::SpiFlash> spim = chip_->ExternalFlash(), spi = chip_->SecondExternalFlash();
  ASSERT_NE(spim, nullptr);
  ASSERT_NE(spi, nullptr);
  const std::vector<uint8_t> kept = Bytes(0x1000, 61);
  ASSERT_TRUE(spi->Load(0x40000, kept));
  settings_.TavrelM55_spim_flash_base = 0x82010000u;
  settings_.TavrelM55_spim_option = 0;
  try {
    ASSERT_EQ(Connect(), flows::ConnectResult::Connected) << Told();
    const std::vector<uint8_t> spiImage = Bytes(0x2345, 62), spimImage = Bytes(0x800, 63);
    flows::FamilyJob job;
    job.regions = {Region(flows::kRegionExternalFlash1, {{0, spiImage}}),
                   Region(flows::kRegionExternalFlash, {{0, spimImage}})};
    job.offsets[flows::kRegionExternalFlash1] = 0x30000;
    ASSERT_TRUE(session_->Program(job, session_->layout, events_).completed) << Told();
    EXPECT_EQ(spi->Read(0x30000, static_cast<uint32_t>(spiImage.size())), spiImage);
    EXPECT_TRUE(Erased(spi->Read(0x32345, 0x33000 - 0x32345)));
    EXPECT_EQ(spi->Read(0x40000, 0x1000), kept);
    EXPECT_TRUE(Erased(spi->Read(0x10000, 0x800)));
    EXPECT_EQ(spim->Read(0x10000, 0x800), spimImage);
    EXPECT_TRUE(Erased(spim->Read(0x30000, 0x1000)));

    flows::FamilyJob compare = job;
    compare.regions = {Region(flows::kRegionExternalFlash1, {{0, spiImage}})};
    compare.action = flows::JobAction::Compare;
    EXPECT_TRUE(session_->Program(compare, session_->layout, events_).completed);
    const std::vector<uint8_t> one = {static_cast<uint8_t>(spiImage[0x1000] & 0x0F)};
    ASSERT_TRUE(spi->Program(0x31000, one));
    try {
      session_->Program(compare, session_->layout, events_);
      ADD_FAILURE() << "a changed byte compared equal";
    } catch (const CICEException& e) {
      EXPECT_NE(
          std::string(e.GetText()).find(flows::Text(IDS_FAILED_TO_VERIFY_SPIFLASH, "IDS_FAILED_TO_VERIFY_SPIFLASH")),
          std::string::npos)
          << e.GetText();
    }
  } catch (const CICEException& e) {
    FAIL() << e.GetText();
  }
}

// An erase checked without programming: each board device loses the whole
// units its file covers, and its blank check reads what the file covers, from
// its start (a large-block SPIM device is not read over its 256 KiB block).
TEST_P(YoxmerProgram, ABlankCheckOfTheBoardDevicesReadsWhatTheirFilesCover) {
  MakeChip(true, GetParam().chip);
  if (!HaveImages() || !std::filesystem::exists(ExeRelativeToAbsolute(flows::kYoxmerSpiAlgorithm)) ||
      !std::filesystem::exists(ExeRelativeToAbsolute(settings_.yoxmer_algorithm_spim)))
    GTEST_SKIP() << "target images not built";
  const std::shared_ptr<sim::SpiFlash> spim = chip_->ExternalFlash(), spi = chip_->SecondExternalFlash();
  ASSERT_NE(spim, nullptr);
  ASSERT_NE(spi, nullptr);
  ASSERT_TRUE(spi->Load(0x30000, Bytes(0x3000, 68)));
  ASSERT_TRUE(spim->Load(0x10000, Bytes(0x2000, 69)));
  settings_.TavrelM55_spim_flash_base = 0x82010100u;
  settings_.TavrelM55_spim_option = 0;
  try {
    ASSERT_EQ(Connect(), flows::ConnectResult::Connected) << Told();
    flows::FamilyJob job;
    job.regions = {Region(flows::kRegionExternalFlash1, {{0, Bytes(0x1234, 70)}}),
                   Region(flows::kRegionExternalFlash, {{0, Bytes(0x456, 71)}})};
    job.offsets[flows::kRegionExternalFlash1] = 0x30100;
    job.program = false;
    job.erase = job.verify = true;
    const flows::ProgramOutcome out = session_->Program(job, session_->layout, events_);
    ASSERT_TRUE(out.completed) << Told();
    EXPECT_TRUE(Erased(spi->Read(0x30000, 0x2000)));
    EXPECT_FALSE(Erased(spi->Read(0x32000, 0x1000)));
    EXPECT_TRUE(Erased(spim->Read(0x10000, 0x1000)));
    EXPECT_FALSE(Erased(spim->Read(0x11000, 0x1000)));
    struct Read {
      int kind;
      uint32_t start, size;
    };
    for (const Read r :
         {Read{flows::kRegionExternalFlash1, 0x30100, 0x1234}, Read{flows::kRegionExternalFlash, 0x10100, 0x456}}) {
      SCOPED_TRACE(r.kind);
      ASSERT_TRUE(out.readBack.count(r.kind));
      EXPECT_EQ(out.readBack.at(r.kind).size(), r.size);
      EXPECT_EQ(out.readBackStart.at(r.kind), r.start);
    }
  } catch (const CICEException& e) {
    FAIL() << e.GetText();
  }
}

// What stops an SPI flash run before anything is erased: the flash wired to
// another pin set than the one chosen, an image past the flash's end, a
// board without the flash, and a debugger without secure access.
TEST_P(YoxmerProgram, SpiFlashRefusalsLeaveTheFlashAsItWas) {
  if (!std::filesystem::exists(ImageFile(flows::kYoxmerSpiAlgorithm))) GTEST_SKIP() << "target images not built";
  struct Case {
    const char* what;
    bool secure;
    uint32_t flashSize;  // 0: no flash on the board
    uint32_t pinSet;
    uint32_t offset;
    std::string told;
  };
  const std::vector<Case> cases = {
      {"another pin set", true, 0x200000u, 2, 0, "No SPI Flash Found!"},
      {"past the flash's end", true, 0x200000u, 1, 0x200000u - 0x100u,
       flows::Text(IDS_EXCEED_SPIFLASH, "IDS_EXCEED_SPIFLASH")},
      {"no flash", true, 0, 1, 0, "No SPI Flash Found!"},
      {"non-secure debug", false, 0x200000u, 1, 0, "no SPI flash in reach"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    MakeChip(c.secure, GetParam().chip, [&c](sim::ChipProfile& p) { p.secondFlashSize = c.flashSize; });
    if (!c.secure) GiveTheNonSecureSideHalfABank();
    const std::vector<uint8_t> held = Bytes(0x2000, 64);
    std::shared_ptr<sim::SpiFlash> flash = chip_->SecondExternalFlash();
    ASSERT_EQ(flash != nullptr, c.flashSize != 0);
    if (flash) {
      ASSERT_TRUE(flash->Load(0, held));
      ASSERT_TRUE(flash->Load(c.flashSize - 0x2000u, held));
    }
    try {
      ASSERT_EQ(Connect(), flows::ConnectResult::Connected) << Told();
      flows::FamilyJob job;
      job.regions = {Region(flows::kRegionExternalFlash1, {{0, Bytes(0x200, 65)}})};
      job.offsets[flows::kRegionExternalFlash1] = c.offset;
      job.spiPinSet = c.pinSet;
      session_->Program(job, session_->layout, events_);
      ADD_FAILURE() << "the run went on";
    } catch (const CICEException& e) {
      EXPECT_NE(std::string(e.GetText()).find(c.told), std::string::npos) << e.GetText();
    }
    if (flash) {
      EXPECT_EQ(flash->Read(0, 0x2000), held);
      EXPECT_EQ(flash->Read(c.flashSize - 0x2000u, 0x2000), held);
    }
    Disconnect();
  }
}

// A connect through the window asks the board's SPI flash for itself: a run
// on that chip is held to what it found. No flash found is refused before
// anything is touched even when one answers by now, another flash than the
// one found ("SPI Flash Mismatched!") too; the flash found is written.
TEST_P(YoxmerProgram, TheSpiFlashTheConnectFoundHoldsTheRun) {
  if (!std::filesystem::exists(ImageFile(flows::kYoxmerSpiAlgorithm))) GTEST_SKIP() << "target images not built";
  struct Case {
    const char* what;
    uint32_t atConnect, atRun;  // the board's flash size (0: none)
    std::string told;           // empty: the run completes
  };
  const Case cases[] = {
      {"none found", 0, 0x200000u, "No SPI Flash Found!"},
      {"another flash", 0x200000u, 0x400000u, "SPI Flash Mismatched!"},
      {"the flash found", 0x200000u, 0x200000u, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    MakeChip(true, GetParam().chip, [&c](sim::ChipProfile& p) { p.secondFlashSize = c.atConnect; });
    if (!HaveImages()) GTEST_SKIP() << "target images not built";
    const std::vector<uint8_t> spi = Bytes(0x300, 66), ap = Bytes(0x400, 67);
    try {
      ASSERT_EQ(Connect(), flows::ConnectResult::Connected) << Told();
      flows::FamilyJob connectJob;
      connectJob.spiPinSet = flows::kYoxmerSpiPinSet;
      session_->ChipConnected(connectJob, session_->layout, false, events_);
      if (c.atRun != c.atConnect) chip_->AttachSecondExternalFlash(std::make_shared<sim::SpiFlash>(c.atRun, 0xEF));
      const std::vector<uint8_t> apBefore = chip_->Peek(0x100000, static_cast<uint32_t>(ap.size()));
      flows::FamilyJob job;
      job.regions = {Region(flows::kRegionExternalFlash1, {{0, spi}}), Region(flows::kRegionAprom, {{0, ap}})};
      job.spiPinSet = flows::kYoxmerSpiPinSet;
      std::string told;
      try {
        EXPECT_TRUE(session_->Program(job, session_->layout, events_).completed) << Told();
      } catch (const CICEException& e) {
        told = e.GetText();
      }
      EXPECT_EQ(told, c.told);
      const std::vector<uint8_t> erased(spi.size(), 0xFF);
      EXPECT_EQ(chip_->SecondExternalFlash()->Read(0, static_cast<uint32_t>(spi.size())),
                c.told.empty() ? spi : erased);
      EXPECT_EQ(chip_->Peek(0x100000, static_cast<uint32_t>(ap.size())), c.told.empty() ? ap : apBefore);
    } catch (const CICEException& e) {
      ADD_FAILURE() << e.GetText();
    }
    Disconnect();
  }
}

// The whole-chip erase counts only when the chip comes back with secure
// debug: the adapter's answer says the command went, the debug status word
// whether the chip took it. Without secure debug afterwards the erase fails,
// though the flash the chip cleared stays cleared.
TEST_P(YoxmerProgram, AWholeChipEraseHoldsOnlyWhenTheChipGivesSecureDebugBack) {
  struct Case {
    const char* what;
    bool secureBefore, eraseOpens;
    bool erased;  // the erase reported taken
  };
  const Case cases[] = {
      {"a chip with secure debug", true, false, true},
      {"a chip the erase opens", false, true, true},
      {"a chip that stays without secure debug", false, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    MakeChip(c.secureBefore, GetParam().chip, [&](sim::ChipProfile& p) { p.chipEraseOpensSecureDebug = c.eraseOpens; });
    if (!HaveImages()) GTEST_SKIP() << "target images not built";
    // A boundary, so that a debugger without secure access finds a chip.
    ASSERT_TRUE(chip_->Load(0x0F300030u, Le({0x180000u})));
    ASSERT_TRUE(chip_->Load(0x100000u, Bytes(0x100, 5)));
    ASSERT_TRUE(chip_->Load(0x180000u, Bytes(0x100, 6)));
    chip_->ResetChip(false);
    try {
      ASSERT_EQ(Connect(), flows::ConnectResult::Connected) << Told();
      if (c.erased) {
        EXPECT_EQ(session_->EraseChip(3300, session_->layout.ramSize, events_), flows::EraseResult::Erased);
      } else {
        try {
          session_->EraseChip(3300, session_->layout.ramSize, events_);
          ADD_FAILURE() << "the erase was taken";
        } catch (const CICEException& e) {
          EXPECT_EQ(std::string(e.GetText()), "Failed to erase whole chip!");
        }
      }
    } catch (const CICEException& e) {
      ADD_FAILURE() << e.GetText();
    }
    EXPECT_TRUE(Erased(chip_->Peek(0x100000u, 0x100)));
    EXPECT_TRUE(Erased(chip_->Peek(0x180000u, 0x100)));
    EXPECT_EQ(chip_->Profile().secureDebug, c.erased);
    Disconnect();
  }
}

// A run whose chip setting writes a boundary word into a chip that has none
// plans on the banks that word makes: a binary APROM_NS image goes to the
// new non-secure bank at its offset, and an APROM offset past the shortened
// secure bank puts the APROM image at the bank's base.
TEST_P(YoxmerProgram, ARunPlansOnTheBanksTheBoundaryItWritesMakes) {
  MakeChip(true, GetParam().chip);
  if (!HaveImages()) GTEST_SKIP() << "target images not built";
  constexpr uint32_t kBoundary = 0x180000;
  try {
    ASSERT_EQ(Connect(), flows::ConnectResult::Connected) << Told();
    ASSERT_EQ(session_->layout.Find(flows::kRegionApromNs), nullptr);
    CAppConfig_All& c = settings_;
    c.TavrelM55_program_chip_setting = true;
    c.TavrelM55_nscba_write = true;
    c.TavrelM55_nscba_address = kBoundary;
    c.TavrelM55_nscba_mirror_boundary = false;
    c.TavrelM55_program_aprom_bank1 = false;
    // Inside the chip's whole first bank, past the secure bank the word leaves.
    c.TavrelM55_apromns_offset = 0x2000;
    const std::vector<uint8_t> secure = Bytes(0x900, 51), nonSecure = Bytes(0x1300, 52);
    flows::FamilyJob job;
    job.regions = {Region(flows::kRegionAprom, {{0, secure}}), Region(flows::kRegionApromNs, {{0, nonSecure}})};
    job.chipSetting = true;
    const flows::ProgramOutcome out = session_->Program(job, session_->layout, events_);
    ASSERT_TRUE(out.completed) << Told();
    EXPECT_EQ(chip_->Peek(flows::kYoxmerNscba, 4), Le({kBoundary}));
    EXPECT_EQ(chip_->Peek(0x100000, static_cast<uint32_t>(secure.size())), secure);
    EXPECT_TRUE(Erased(chip_->Peek(0x1A0000, 0x100)));
    EXPECT_EQ(chip_->Peek(kBoundary + 0x2000, static_cast<uint32_t>(nonSecure.size())), nonSecure);
    EXPECT_TRUE(Erased(chip_->Peek(kBoundary, 0x2000)));
    Disconnect();

    // The chip has the banks the run planned on once the word holds.
    ASSERT_EQ(Connect(), flows::ConnectResult::Connected) << Told();
    const flows::RegionLayout* ns = session_->layout.Find(flows::kRegionApromNs);
    ASSERT_NE(ns, nullptr);
    EXPECT_EQ(ns->base & 0x0FFFFFFFu, kBoundary);
  } catch (const CICEException& e) {
    FAIL() << e.GetText();
  }
}

// A program run whose region brings no bytes is refused with the region's own
// text before anything is erased.
TEST_P(YoxmerProgram, ARegionWithoutBytesIsRefusedWithItsText) {
  MakeChip(true, GetParam().chip);
  if (!HaveImages()) GTEST_SKIP() << "target images not built";
  GiveTheNonSecureSideHalfABank();
  const std::vector<uint8_t> held = Bytes(0x400, 70);
  ASSERT_TRUE(chip_->Load(0x100000u, held));
  const std::pair<int, std::string> cases[] = {
      {flows::kRegionAprom, "Can not load APROM file for programming!"},
      {flows::kRegionApromNs, "Can not load APROM_NS file for programming!"},
      {flows::kRegionLdrom, "Can not load LDROM file for programming!"},
  };
  ASSERT_EQ(Connect(), flows::ConnectResult::Connected) << Told();
  ASSERT_NE(session_->layout.Find(flows::kRegionApromNs), nullptr);
  for (const auto& [kind, text] : cases) {
    SCOPED_TRACE(text);
    flows::FamilyJob job;
    job.regions = {Region(flows::kRegionAprom, {{0, Bytes(0x100, 71)}}), Region(kind, {})};
    std::string refusal;
    try {
      session_->Program(job, session_->layout, events_);
    } catch (const CICEException& e) {
      refusal = e.GetText();
    }
    EXPECT_EQ(refusal, text);
    EXPECT_EQ(chip_->Peek(0x100000u, 0x400), held);
  }
}

// A program run resets the chip at its end with the reset option, with the
// chip setting, or in a batch, whatever the reset option says; an erase alone
// or a program run with none of the three leaves the chip as the flash
// algorithm left it. The chip shows its reset by a boundary word it takes then,
// stored behind the run's back once the run's algorithms are in place.
TEST_P(YoxmerProgram, AProgramRunResetsTheChipWithTheResetOptionTheChipSettingOrABatch) {
  MakeChip(true, GetParam().chip);
  if (!HaveImages()) GTEST_SKIP() << "target images not built";
  struct Case {
    bool program, resetAfter, chipSetting, batch, reset;
  };
  const Case cases[] = {
      {true, false, false, false, false}, {true, true, false, false, true}, {true, false, true, false, true},
      {true, false, false, true, true},   {false, true, true, true, false},
  };
  constexpr uint32_t kBoundary = 0x180000;
  const std::vector<uint8_t> image = Bytes(0x200, 61);
  events_.onPost = [this](flows::ProgressEvent event, uint32_t) {
    if (event == flows::ProgressEvent::ErasePercent || event == flows::ProgressEvent::ProgramPercent ||
        event == flows::ProgressEvent::VerifyPercent)
      chip_->Load(flows::kYoxmerNscba, Le({kBoundary}));
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(testing::Message() << "program " << k.program << " reset " << k.resetAfter << " chip setting "
                                    << k.chipSetting << " batch " << k.batch);
    ASSERT_TRUE(chip_->Load(flows::kYoxmerNscba, Le({0xFFFFFFFFu})));
    chip_->ResetChip(false);
    try {
      ASSERT_EQ(Connect(), flows::ConnectResult::Connected) << Told();
      CAppConfig_All& c = settings_;
      c.TavrelM55_program_chip_setting = k.chipSetting;
      c.TavrelM55_nscba_write = false;
      c.TavrelM55_xom_write_flag = 0;
      c.TavrelM55_program_option_reset_after_program = k.resetAfter;
      flows::FamilyJob job;
      job.regions = {Region(flows::kRegionAprom, {{0, image}})};
      job.erase = true;
      job.partialErase = true;
      job.program = job.verify = k.program;
      job.resetAfter = k.resetAfter;
      job.batch = k.batch;
      job.chipSetting = k.chipSetting;
      const flows::ProgramOutcome out = session_->Program(job, session_->layout, events_);
      ASSERT_TRUE(out.completed) << Told();
      if (k.program) {
        EXPECT_EQ(chip_->Peek(0x100000, static_cast<uint32_t>(image.size())), image);
      }
      EXPECT_EQ(out.chipReset, k.reset);
      EXPECT_EQ(chip_->NonSecureBoundary(), k.reset ? kBoundary : 0xFFFFFFFFu);
      Disconnect();
    } catch (const CICEException& e) {
      FAIL() << e.GetText();
    }
  }
}

// A run that only erases with the chip setting's boundary word takes the
// chip's boundary word away: the flash is all the secure side's, so erasing
// APROM reaches the flash the old word gave the non-secure side.
TEST_P(YoxmerProgram, AnEraseOnlyRunWithTheBoundaryWordErasesOnTheWholeFlash) {
  MakeChip(true, GetParam().chip);
  if (!HaveImages()) GTEST_SKIP() << "target images not built";
  GiveTheNonSecureSideHalfABank();
  ASSERT_TRUE(chip_->Load(0x100000u, Bytes(0x800, 90)));
  ASSERT_TRUE(chip_->Load(0x1A0000u, Bytes(0x800, 91)));
  try {
    ASSERT_EQ(Connect(), flows::ConnectResult::Connected) << Told();
    ASSERT_NE(session_->layout.Find(flows::kRegionApromNs), nullptr);
    CAppConfig_All& c = settings_;
    c.TavrelM55_program_chip_setting = true;
    c.TavrelM55_nscba_write = true;
    c.TavrelM55_nscba_address = 0x1C0000;
    c.TavrelM55_nscba_mirror_boundary = false;
    c.TavrelM55_program_aprom_bank1 = false;
    flows::FamilyJob job;
    job.regions = {Region(flows::kRegionAprom, {{0, Bytes(0x100, 92)}})};
    job.erase = job.partialErase = true;
    job.chipSetting = true;
    job.program = job.verify = false;
    const flows::ProgramOutcome out = session_->Program(job, session_->layout, events_);
    ASSERT_TRUE(out.completed) << Told();
    EXPECT_TRUE(Erased(chip_->Peek(0x100000u, 0x800)));
    EXPECT_TRUE(Erased(chip_->Peek(0x1A0000u, 0x800)));
  } catch (const CICEException& e) {
    FAIL() << e.GetText();
  }
}

// The connect reads all eleven CONFIG words and the boundary word as the chip
// holds them, and of an active execute-only region its control word; of
// region 3 the data-region boundary after it too.
TEST_P(YoxmerProgram, TheConnectReadsEveryConfigWordAndTheActiveXomControls) {
  MakeChip(true, GetParam().chip);
  if (!HaveImages()) GTEST_SKIP() << "target images not built";
  std::vector<uint32_t> words(11, 0xFFFFFFFFu);
  // Low bytes left erased: the words' meanings to the chip (a lock) stay off.
  for (size_t k : {1u, 2u, 7u, 9u}) words[k] = 0x0000FFFFu | static_cast<uint32_t>(0x1100u * k) << 16;
  std::vector<uint8_t> area;
  for (uint32_t w : words) {
    const std::vector<uint8_t> b = Le({w});
    area.insert(area.end(), b.begin(), b.end());
  }
  ASSERT_TRUE(chip_->Load(0x0F300000u, area));
  // Region 1 and region 3 (with control 10 and its data-region boundary) active.
  ASSERT_TRUE(chip_->Load(0x0F300050u, Le({0x110000u, 1, 0x12, 0xFFFFFFFFu})));
  ASSERT_TRUE(chip_->Load(0x0F300070u, Le({0x1F0000u, 2, 10, 0x1F1000u})));
  chip_->ResetChip(false);
  try {
    ASSERT_EQ(Connect(), flows::ConnectResult::Connected) << Told();
    const flows::ChipLayout& chip = session_->layout;
    ASSERT_GE(chip.configArea.size(), 11u);
    for (size_t k = 0; k < 11; ++k) EXPECT_EQ(chip.configArea[k], words[k]) << k;
    // The simulated Nivzoran chips keep no execute-only records.
    if (std::string(GetParam().chip) != "Yoxmer") return;
    ASSERT_EQ(chip.xom.size(), 2u);
    ASSERT_GT(chip.configArea.size(), flows::kNovrixXomBoundarySlot);
    EXPECT_EQ(chip.configArea[flows::kNovrixXomControlSlot + 1], 0x12u);
    EXPECT_EQ(chip.configArea[flows::kNovrixXomControlSlot + 3], 10u);
    EXPECT_EQ(chip.configArea[flows::kNovrixXomBoundarySlot], 0x1F1000u);
  } catch (const CICEException& e) {
    FAIL() << e.GetText();
  }
}

INSTANTIATE_TEST_SUITE_P(EachSeries, YoxmerProgram,
                         ::testing::Values(YoxmerChipCase{"Yoxmer", "Yoxmer"}, YoxmerChipCase{"Nivzoran", "Nivzoran"}),
                         [](const auto& info) { return std::string(info.param.series); });

// The debug-protection and life-cycle requests the chip setting makes, by
// side and by the chip's protection state: a non-secure lock goes alone, a
// side whose passwords are used up takes no new one, a disabled side is not
// disabled again; the secure side's requests need secure debug.
TEST(YoxmerSettingsWrites, DebugProtectionAndLifeCycleRequests) {
  struct Case {
    const char* name;
    bool secure;
    bool nsLock, nsDisable, nsUpdate, sLock, sDisable, sUpdate, plm;
    uint32_t nsStatus, sStatus, stage;
    std::vector<uint32_t> dpm;  // empty: no request
    std::optional<uint32_t> plmWord;
  };
  const Case cases[] = {
      {"ns lock alone", true, true, true, true, true, false, false, false, 0, 0, 0, {0x20000u}, std::nullopt},
      {"secure lock", true, false, false, false, true, true, true, false, 0, 0, 0, {2u}, std::nullopt},
      {"both passwords",
       true,
       false,
       false,
       true,
       false,
       false,
       true,
       false,
       0,
       0,
       0,
       {0x80008u, 0x51, 0x52, 0x53, 0x54, 0x61, 0x62, 0x63, 0x64},
       std::nullopt},
      {"ns passwords used up", true, false, false, true, false, false, false, false, 0x700, 0, 0, {}, std::nullopt},
      {"disable both", true, false, true, false, false, true, false, false, 0, 0, 0, {0x10001u}, std::nullopt},
      {"ns already disabled", true, false, true, false, false, false, false, false, 0x10000, 0, 0, {}, std::nullopt},
      {"secure side without secure debug",
       false,
       false,
       false,
       false,
       true,
       true,
       true,
       true,
       0,
       0,
       0,
       {},
       std::nullopt},
      {"stage forward", true, false, false, false, false, false, false, true, 0, 0, 1, {}, 3u},
      {"stage not backward", true, false, false, false, false, false, false, true, 0, 0, 3, {}, std::nullopt},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    CAppConfig_All c;
    c.TavrelM55_program_chip_setting = true;
    c.TavrelM55_dpmns_lock = k.nsLock, c.TavrelM55_dpmns_disable = k.nsDisable, c.TavrelM55_dpmns_update = k.nsUpdate;
    c.TavrelM55_dpms_lock = k.sLock, c.TavrelM55_dpms_disable = k.sDisable, c.TavrelM55_dpms_update = k.sUpdate;
    c.TavrelM55_dpms_psw0 = 0x51, c.TavrelM55_dpms_psw1 = 0x52, c.TavrelM55_dpms_psw2 = 0x53,
    c.TavrelM55_dpms_psw3 = 0x54;
    c.TavrelM55_dpmns_psw0 = 0x61, c.TavrelM55_dpmns_psw1 = 0x62, c.TavrelM55_dpmns_psw2 = 0x63,
    c.TavrelM55_dpmns_psw3 = 0x64;
    c.TavrelM55_plm_update = k.plm;
    c.TavrelM55_plm_stage = 3;
    flows::ChipLayout chip;
    chip.record.variant = k.secure ? 0 : 'N';
    chip.dpm.nonSecure = k.nsStatus, chip.dpm.secure = k.sStatus, chip.dpm.plmStage = k.stage;
    flows::ProgramOptions o;
    o.program = true;
    flows::AddYoxmerSettingsWrites(c, chip, o);
    const flows::AreaWrite* dpm = nullptr;
    const flows::AreaWrite* plm = nullptr;
    for (const flows::AreaWrite& a : o.areas) {
      if ((a.address & ~0x10000000u) == flows::kYoxmerDpmRequest) dpm = &a;
      if (a.address == flows::kYoxmerPlmRequest) plm = &a;
    }
    if (k.dpm.empty()) {
      EXPECT_EQ(dpm, nullptr);
    } else {
      ASSERT_NE(dpm, nullptr);
      EXPECT_EQ(dpm->address, flows::kYoxmerDpmRequest + (k.secure ? 0u : 0x10000000u));
      std::vector<uint32_t> words = k.dpm;
      words.resize(9, 0);
      std::vector<uint8_t> bytes;
      for (uint32_t w : words) {
        const std::vector<uint8_t> b = Le({w});
        bytes.insert(bytes.end(), b.begin(), b.end());
      }
      EXPECT_EQ(dpm->bytes, bytes);
      EXPECT_FALSE(dpm->verify);
    }
    if (k.plmWord) {
      ASSERT_NE(plm, nullptr);
      EXPECT_EQ(plm->bytes, Le({*k.plmWord}));
    } else {
      EXPECT_EQ(plm, nullptr);
    }
  }
}

// A key-store Start that names nothing to write, or a key file that holds no
// key, is refused before anything is written.
TEST(YoxmerSettingsWrites, KeyStoreChoicesThatCannotBeWrittenAreRefused) {
  Scratch folder("yoxmer-ks");
  const std::string shortKey = (folder.Dir() / "short.bin").string();
  std::ofstream(shortKey, std::ios::binary) << "0123456789";
  struct Case {
    uint32_t operation;
    std::string file;
    const char* text;
  } const cases[] = {
      {0, "", "No Operation Selected for ROTPK and Key Store OTP Key!"},
      {1, shortKey, "Invalid Secure Boot Key file!"},
      {1, (folder.Dir() / "missing.bin").string(), "Invalid Secure Boot Key file!"},
  };
  for (const Case& k : cases) {
    CAppConfig_All c;
    c.TavrelM55_program_ks = true;
    c.TavrelM55_ks_otpkey_operation = k.operation;
    c.TavrelM55_ks_otpkey_write_flag = 3;
    c.TavrelM55_file_ks = k.file;
    flows::ChipLayout chip;
    flows::ProgramOptions o;
    o.program = true;
    try {
      flows::AddYoxmerSettingsWrites(c, chip, o);
      ADD_FAILURE() << k.text;
    } catch (const CICEException& e) {
      EXPECT_EQ(e.GetText(), std::string(k.text));
    }
    EXPECT_TRUE(o.areas.empty());
  }
}

// OTP keys chosen but none entered, or a written key whose metadata the part
// does not take, are refused before any request is made; a project's records
// stand in for the job's keys.
TEST(YoxmerSettingsWrites, OtpKeyChoicesAreCheckedBeforeAnythingIsWritten) {
  Scratch folder("yoxmer-otpks");
  flows::TzM55OtpKeys good;
  good.meta[4] = 0x80040610u;
  flows::TzM55OtpKeys badMeta = good;
  badMeta.meta[4] = 0x80040600u;
  struct Case {
    uint32_t flag;
    std::optional<flows::TzM55OtpKeys> keys;
    const char* text;  // nullptr: written
  } const cases[] = {
      {0x10u, std::nullopt, "No Key Store OTP Key entered!"},
      {0x10u, badMeta, "Incorrect Key Store OTP Key MetaData!"},
      // Slots 2-15 keep the metadata of a key never chosen: refused.
      {0x18u, good, "Incorrect Key Store OTP Key MetaData!"},
      {0x10u, good, nullptr},
  };
  for (const Case& k : cases) {
    CAppConfig_All c;
    c.TavrelM55_program_ks = true;
    c.TavrelM55_ks_otpkey_operation = 0x10000u;
    c.TavrelM55_ks_otpkey_write_flag = k.flag;
    flows::ChipLayout chip;
    flows::ProgramOptions o;
    o.program = true;
    // The settings' writes leave OTP keys to the run.
    flows::AddYoxmerSettingsWrites(c, chip, o);
    EXPECT_TRUE(o.areas.empty());
    try {
      flows::AddTzM55KeyStoreWrites(c, chip, k.keys, o);
      EXPECT_EQ(k.text, nullptr);
      ASSERT_EQ(o.areas.size(), 1u);
      EXPECT_EQ(o.areas[0].address, flows::kYoxmerKeyStore);
      EXPECT_EQ(flows::InfoWord(o.areas[0].bytes.data(), 4), (4u << 20) | 0x80040610u);
      EXPECT_EQ(o.areas[0].writeFailure.id, IDS_FAILED_TO_WRITE_KS_OTPKEY);
    } catch (const CICEException& e) {
      ASSERT_NE(k.text, nullptr) << e.GetText();
      EXPECT_EQ(e.GetText(), std::string(k.text));
      EXPECT_TRUE(o.areas.empty());
    }
  }

  // A project keeps both records; one of another size is no key set.
  const std::string project = (folder.Dir() / "keys.icp").string();
  const std::vector<uint8_t> meta = flows::TzM55KsMetadataRecord(good);
  ASSERT_TRUE(WriteYoxmerEntry(project, flows::kTzM55KsMetadataTag, meta));
  EXPECT_FALSE(flows::ReadTzM55ProjectOtpKeys(project).has_value());
  ASSERT_TRUE(
      WriteYoxmerEntry(project, flows::kTzM55KsOtpKeyTag, std::vector<uint8_t>(good.keys.begin(), good.keys.end())));
  EXPECT_EQ(flows::ReadTzM55ProjectOtpKeys(project), good);
  CAppConfig_All c;
  c.TavrelM55_file_ks = project;
  c.TavrelM55_name_ks = "<ROTPK>";
  EXPECT_EQ(flows::TzM55OtpKeysOf(flows::FamilyJob{}, c), good);
  ASSERT_TRUE(WriteYoxmerEntry(project, flows::kTzM55KsOtpKeyTag, std::vector<uint8_t>(511, 0)));
  EXPECT_FALSE(flows::ReadTzM55ProjectOtpKeys(project).has_value());
}

// The non-secure SRAM of the mask words: the first run of set 32 KiB blocks,
// counted across the three words.
TEST(YoxmerNonSecureRam, FirstRunOfBlocksAcrossTheWords) {
  struct Case {
    std::array<uint32_t, 3> masks;
    uint32_t base, size;
  } const cases[] = {
      {{0x0000, 0x0003, 0}, 0x30180000u, 64 * 1024},
      {{0xC000, 0x0001, 0}, 0x30170000u, 96 * 1024},
      {{0x0001, 0x0000, 0x3FF}, 0x30100000u, 32 * 1024},
      {{0x0000, 0x0000, 0x300}, 0x30100000u + 40 * 32 * 1024, 64 * 1024},
      {{0, 0, 0}, 0x30100000u, 0},
  };
  for (const Case& c : cases) {
    const flows::YoxmerNsRam ram = flows::YoxmerNonSecureRam(c.masks);
    EXPECT_EQ(ram.base, c.base) << std::hex << c.masks[0] << " " << c.masks[1] << " " << c.masks[2];
    EXPECT_EQ(ram.size, c.size) << std::hex << c.masks[0] << " " << c.masks[1] << " " << c.masks[2];
  }
}

// An offline information block is the series' only with the stamp, family
// 2730, a product id of the series and its sum.
TEST(YoxmerOfflineBlock, StampFamilySeriesIdsAndSum) {
  auto block = [](uint32_t family, uint32_t productId, uint32_t stamp) {
    std::vector<uint8_t> b(576, 0);
    auto put = [&](uint32_t offset, uint32_t w) {
      for (int k = 0; k < 4; ++k) b[offset + k] = static_cast<uint8_t>(w >> (8 * k));
    };
    put(flows::offinfo::kStamp, stamp);
    put(flows::offinfo::kFamily, family);
    put(flows::offinfo::kProductId, productId);
    put(flows::offinfo::kChecksum, flows::InfoChecksum(b.data()));
    return b;
  };
  struct Case {
    uint32_t family, productId;
    int series;
    bool accepted;
  } const cases[] = {
      {2730, 0xA2000155u, 2216, true}, {2730, 0x00551042u, 2216, true},  {2730, 0xA2000000u, 2216, false},
      {2730, 0xA2000007u, 2545, true}, {2730, 0xA2000100u, 2545, false}, {922, 0xA2000100u, 2216, false},
      {2730, 0x12345678u, 2573, true},
  };
  for (const Case& c : cases) {
    const std::vector<uint8_t> b = block(c.family, c.productId, flows::kOfflineStamp);
    EXPECT_EQ(flows::CheckYoxmerOfflineInfoBlock(b.data(), c.series), c.accepted) << std::hex << c.productId;
  }
  std::vector<uint8_t> bad = block(2730, 0xA2000100u, flows::kOfflineStamp);
  bad[0x100] ^= 1;
  EXPECT_FALSE(flows::CheckYoxmerOfflineInfoBlock(bad.data(), 2216));
  EXPECT_FALSE(flows::CheckYoxmerOfflineInfoBlock(block(2730, 0xA2000100u, 0).data(), 2216));
}

// The SPIM start the settings keep, and the units of the device's two kinds.
TEST(YoxmerSpimSettings, StartInsideTheWindowAndUnitsByDeviceKind) {
  struct StartCase {
    uint32_t typed, start;
  };
  for (const StartCase& c :
       {StartCase{0x84000000u, 0x82000000u}, StartCase{0x81FFFFFFu, 0x82000000u}, StartCase{0x83FFFFFFu, 0x83FFFFFFu},
        StartCase{0x82010000u, 0x82010000u}, StartCase{0u, 0x82000000u}})
    EXPECT_EQ(flows::TzM55SpimStart(c.typed), c.start) << std::hex << c.typed;
  struct UnitCase {
    uint32_t option, erase, page;
  };
  for (const UnitCase& c :
       {UnitCase{0, 0x1000, 0x100}, UnitCase{0x0FFFFFFFu, 0x1000, 0x100}, UnitCase{0x10000000u, 0x40000, 0x200}}) {
    const flows::TzM55SpimUnits u = flows::TzM55SpimUnitsOf(c.option);
    EXPECT_EQ(u.erase, c.erase) << std::hex << c.option;
    EXPECT_EQ(u.page, c.page) << std::hex << c.option;
  }
}

// The banks a window's offsets are made sound for: the boundary word the
// chip setting writes ends the secure APROM where it says; without the chip
// setting, without the word, or without secure debug, the chip's banks hold.
TEST(YoxmerOffsetLayout, TheBoundaryTheChipSettingWritesMovesTheBanks) {
  std::optional<flows::FamilySeries> series = flows::SeriesOf(flows::kSeriesYoxmer);
  ASSERT_TRUE(series.has_value());
  flows::ChipLayout chip;
  const flows::YoxmerDefaultPart part = flows::YoxmerDefaultPartOf(flows::kSeriesYoxmer);
  ASSERT_TRUE(series->description.partLayout(part.productId, part.partCode, 0, chip));
  ASSERT_NE(chip.Find(flows::kRegionAprom), nullptr);
  const uint32_t wholeBank = chip.Find(flows::kRegionAprom)->size;
  flows::ChipLayout nonSecure = chip;
  nonSecure.record.variant = 'N';
  struct Case {
    const char* what;
    bool chipSetting, boundary, secure;
    uint32_t apromSize;
    uint32_t nsBase;  // 0: no non-secure bank
  };
  const Case cases[] = {
      {"the boundary word", true, true, true, 0x80000u, 0x180000u},
      {"no chip setting", false, true, true, wholeBank, 0},
      {"no boundary word", true, false, true, wholeBank, 0},
      {"no secure debug", true, true, false, wholeBank, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    CAppConfig_All settings;
    settings.TavrelM55_program_chip_setting = c.chipSetting;
    settings.TavrelM55_nscba_write = c.boundary;
    settings.TavrelM55_nscba_address = 0x180000u;
    settings.TavrelM55_nscba_mirror_boundary = false;
    settings.TavrelM55_program_aprom_bank1 = false;
    const flows::ChipLayout out = flows::TzM55OffsetLayout(settings, c.secure ? chip : nonSecure);
    const flows::RegionLayout* aprom = out.Find(flows::kRegionAprom);
    ASSERT_NE(aprom, nullptr);
    EXPECT_EQ(aprom->size, c.apromSize);
    const flows::RegionLayout* ns = out.Find(flows::kRegionApromNs);
    if (c.nsBase) {
      ASSERT_NE(ns, nullptr);
      EXPECT_EQ(ns->base & 0x0FFFFFFFu, c.nsBase);
    }
  }
}

// The banks a run leaves on a chip whose boundary word splits its flash at
// 0x110000: the whole-chip erase takes the word where it runs with secure
// debug and a stage before Deployed (then APROM is the whole flash), a
// boundary the chip setting writes replaces it, and otherwise the chip's
// banks hold.
TEST(TzM55LayoutAfter, TheWholeChipEraseTakesTheBoundaryWhereItReachesIt) {
  std::optional<flows::FamilySeries> series = flows::SeriesOf(flows::kSeriesYoxmer);
  ASSERT_TRUE(series.has_value());
  flows::ChipLayout part;
  const flows::YoxmerDefaultPart p = flows::YoxmerDefaultPartOf(flows::kSeriesYoxmer);
  ASSERT_TRUE(series->description.partLayout(p.productId, p.partCode, 0, part));
  CAppConfig_All split;
  split.TavrelM55_program_chip_setting = split.TavrelM55_nscba_write = true;
  split.TavrelM55_nscba_address = 0x110000u;
  split.TavrelM55_nscba_mirror_boundary = split.TavrelM55_program_aprom_bank1 = false;
  const flows::ChipLayout chip = flows::TzM55OffsetLayout(split, part);
  ASSERT_NE(chip.Find(flows::kRegionApromNs), nullptr);
  ASSERT_EQ(chip.Find(flows::kRegionApromNs)->base, 0x110000u);
  const uint32_t flash = chip.record.flashSize;
  struct Case {
    const char* what;
    bool erase, wholeChip, program, chipSetting, secure;
    uint32_t stage;
    uint32_t nsBase;  // 0: no non-secure bank, APROM the whole flash
  };
  const Case cases[] = {
      {"whole-chip erase then program", true, true, true, false, true, 1, 0},
      {"whole-chip erase alone", true, true, false, false, true, 0, 0},
      {"whole-chip erase of a Deployed chip", true, true, true, false, true, 2, 0x110000u},
      {"whole-chip erase without secure debug", true, true, true, false, false, 0, 0x110000u},
      {"whole-chip erase chosen, Erase off", false, true, true, false, true, 0, 0x110000u},
      {"pages erased", true, false, true, false, true, 0, 0x110000u},
      {"the chip setting's boundary after the erase", true, true, true, true, true, 0, 0x180000u},
      {"the chip setting's boundary erased, not written", true, false, false, true, true, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    flows::ChipLayout at = chip;
    at.dpm.plmStage = c.stage;
    if (!c.secure) at.record.variant = 'N';
    CAppConfig_All settings;
    settings.TavrelM55_program_chip_setting = c.chipSetting;
    settings.TavrelM55_nscba_write = true;
    settings.TavrelM55_nscba_address = 0x180000u;
    settings.TavrelM55_nscba_mirror_boundary = settings.TavrelM55_program_aprom_bank1 = false;
    const flows::NovrixBoundaryChoice choice =
        flows::TzM55BoundaryChoice(settings, at, c.erase, c.wholeChip, c.program);
    const flows::ChipLayout out = flows::TzM55LayoutAfter(settings, at, choice);
    const flows::RegionLayout* aprom = out.Find(flows::kRegionAprom);
    const flows::RegionLayout* ns = out.Find(flows::kRegionApromNs);
    ASSERT_NE(aprom, nullptr);
    EXPECT_EQ(aprom->base, 0x100000u);
    if (!c.nsBase) {
      EXPECT_EQ(ns, nullptr);
      EXPECT_EQ(aprom->size, flash);
      continue;
    }
    ASSERT_NE(ns, nullptr);
    EXPECT_EQ(ns->base, c.nsBase);
    EXPECT_EQ(aprom->size, c.nsBase - 0x100000u);
  }
}

// The Start checks of the design beyond the shared ones, on the series'
// default part with secure debug, and a run that only erases, which none stops.
TEST(YoxmerStartChecks, XomBoundarySerialNumberAndKeyStoreChoices) {
  std::optional<flows::FamilySeries> series = flows::SeriesOf(flows::kSeriesYoxmer);
  ASSERT_TRUE(series.has_value());
  flows::ChipLayout chip;
  const flows::YoxmerDefaultPart part = flows::YoxmerDefaultPartOf(flows::kSeriesYoxmer);
  ASSERT_TRUE(series->description.partLayout(part.productId, part.partCode, 0, chip));
  auto text = [](unsigned id, const char* name) { return flows::Text(id, name); };
  struct Case {
    const char* what;
    std::function<void(CAppConfig_All&, bool& chipSetting, flows::StartSelection&)> set;
    std::string refusal;
  };
  const std::vector<Case> cases = {
      {"nothing special", [](CAppConfig_All&, bool&, flows::StartSelection&) {}, ""},
      {"an execute-only region over the boundary",
       [](CAppConfig_All& c, bool& chipSetting, flows::StartSelection&) {
         chipSetting = true;
         c.TavrelM55_xom_write_flag = 1, c.TavrelM55_xom0_address = 0x17E000u, c.TavrelM55_xom0_count = 2;
         c.TavrelM55_nscba_write = true, c.TavrelM55_nscba_address = 0x180000u;
       },
       text(IDS_XOM_OVERLAP_NSCBA, "IDS_XOM_OVERLAP_NSCBA")},
      {"an execute-only region over the boundary's mirror",
       [](CAppConfig_All& c, bool& chipSetting, flows::StartSelection&) {
         chipSetting = true;
         c.TavrelM55_xom_write_flag = 2, c.TavrelM55_xom1_address = 0x210000u, c.TavrelM55_xom1_count = 1;
         c.TavrelM55_nscba_write = true, c.TavrelM55_nscba_address = 0x110000u;
         c.TavrelM55_nscba_mirror_boundary = true;
       },
       text(IDS_XOM_OVERLAP_NSCBA, "IDS_XOM_OVERLAP_NSCBA")},
      {"the serial number in an execute-only region, by its alias",
       [](CAppConfig_All& c, bool& chipSetting, flows::StartSelection& s) {
         chipSetting = true;
         c.TavrelM55_xom_write_flag = 1, c.TavrelM55_xom0_address = 0x180000u, c.TavrelM55_xom0_count = 1;
         s.serialNumber = true, c.TavrelM55_program_option_sn_address = 0x10181FFCu;
       },
       text(IDS_SN_OVERLAP_XOM, "IDS_SN_OVERLAP_XOM")},
      {"the serial number in LDROM",
       [](CAppConfig_All& c, bool&, flows::StartSelection& s) {
         s.serialNumber = true, c.TavrelM55_program_option_sn_address = 0x0F101FFCu;
       },
       ""},
      {"the serial number past the flash",
       [](CAppConfig_All& c, bool&, flows::StartSelection& s) {
         s.serialNumber = true, c.TavrelM55_program_option_sn_address = 0x2FFFFEu;
       },
       text(IDS_SN_EXCEED_AP_LD, "IDS_SN_EXCEED_AP_LD")},
      {"the root-of-trust key without both its slots",
       [](CAppConfig_All& c, bool&, flows::StartSelection&) {
         c.TavrelM55_program_ks = true, c.TavrelM55_ks_otpkey_operation = 1, c.TavrelM55_ks_otpkey_write_flag = 1;
       },
       "Incorrect Operation for ROTPK!"},
      {"the root-of-trust key, locked",
       [](CAppConfig_All& c, bool&, flows::StartSelection&) {
         c.TavrelM55_program_ks = true, c.TavrelM55_ks_otpkey_operation = 1;
         c.TavrelM55_ks_otpkey_write_flag = 0x30003u;
       },
       ""},
      {"key-store OTP keys without a slot",
       [](CAppConfig_All& c, bool&, flows::StartSelection&) {
         c.TavrelM55_program_ks = true, c.TavrelM55_ks_otpkey_operation = 0x10000u;
         c.TavrelM55_ks_otpkey_write_flag = 0;
       },
       "No Operation Selected for Key Store OTP Key!"},
      {"both, with only the key's slots",
       [](CAppConfig_All& c, bool&, flows::StartSelection&) {
         c.TavrelM55_program_ks = true, c.TavrelM55_ks_otpkey_operation = 0x10001u;
         c.TavrelM55_ks_otpkey_write_flag = 3;
       },
       "No Operation Selected for Key Store OTP Key!"},
      {"no key-store operation",
       [](CAppConfig_All& c, bool&, flows::StartSelection&) {
         c.TavrelM55_program_ks = true, c.TavrelM55_ks_otpkey_operation = 0;
       },
       "No Operation Selected for ROTPK and Key Store OTP Key!"},
      {"an erase alone checks none of it",
       [](CAppConfig_All& c, bool&, flows::StartSelection& s) {
         s.program = false;
         c.TavrelM55_program_ks = true, c.TavrelM55_ks_otpkey_operation = 0;
       },
       ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    CAppConfig_All settings;
    bool chipSetting = false;
    flows::StartSelection selection;
    selection.erase = selection.program = true;
    c.set(settings, chipSetting, selection);
    EXPECT_EQ(flows::TzM55StartRefusal(settings, chip, chipSetting, selection), c.refusal);
  }
  // OTP keys ticked for the key's own slots while the key is written too: the
  // settings keep only the other slots, the Start says why it stops.
  for (const uint32_t chosen : {0x5u, 0x2u, 0x4u}) {
    SCOPED_TRACE(chosen);
    CAppConfig_All settings;
    settings.TavrelM55_program_ks = true, settings.TavrelM55_ks_otpkey_operation = 0x10001u;
    settings.TavrelM55_ks_otpkey_write_flag = 0x7u;
    flows::StartSelection selection;
    selection.erase = selection.program = true;
    EXPECT_EQ(flows::TzM55StartRefusal(settings, chip, false, selection, chosen),
              chosen & 0x3u ? "The Key Store OTP Key overlaps ROTPK!" : "");
  }
  // The secure-boot warning goes with a root-of-trust key written.
  CAppConfig_All settings;
  settings.TavrelM55_program_ks = true, settings.TavrelM55_ks_otpkey_write_flag = 3;
  flows::StartSelection selection;
  selection.program = true;
  flows::AddTzM55StartWarnings(settings, selection, selection);
  ASSERT_EQ(selection.familyWarnings.size(), 1u);
  EXPECT_EQ(selection.familyWarnings[0], flows::Text(IDS_WARNING_WRITE_ROTPK, "IDS_WARNING_WRITE_ROTPK"));
}

}  // namespace
}  // namespace quillon::test
