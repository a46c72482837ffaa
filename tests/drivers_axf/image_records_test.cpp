// The images' records and requests through the runner on the simulated chip: each
// effect is read from the chip itself (its flash, its registers, its debug port).
#include "catalogue/known_chips.hpp"
#include "sim/parts/part_chip.hpp"
#include "target/include/isp_regs.h"
#include "target/include/security_regs.h"
#include "tests/drivers_axf/product_chips.hpp"
#include "tests/drivers_axf/runner_fixture.hpp"

namespace quillon::test {
namespace {

constexpr uint32_t kZelvixDpm = 0x4022A600u, kZelvixPlm = 0x4022A700u, kNsAlias = 0x10000000u;
constexpr uint32_t kNsFlash = 0x10100000u;  // APROM in the non-secure view

std::vector<uint8_t> Bytes(const std::vector<uint32_t>& words) {
  std::vector<uint8_t> out;
  for (uint32_t w : words)
    for (int b = 0; b < 4; ++b) out.push_back(uint8_t(w >> (8 * b)));
  return out;
}

class ImageRecords : public RunnerTest {
 protected:
  // Downloads the flash image (with a known transfer key) and starts programming.
  void Start(sim::ChipProfile profile, const char* image, uint32_t ramBase, uint32_t ramSize, uint32_t reserved,
             uint32_t fnc = 2) {
    AttachChip(std::move(profile));
    flash_ = std::make_unique<CAxf_M0>(ice_.get());
    ASSERT_TRUE(flash_->LoadFile(ImageFile(image))) << flash_->GetLoadError();
    ASSERT_TRUE(flash_->DownloadToRam(ramBase, ramSize, 1024, reserved));
    ice_->Write_Block(flash_->GetReservedAddress(), 16, key_);
    ASSERT_EQ(flash_->Init(0, 0, fnc), 0u);
  }
  uint32_t Program(uint32_t address, std::vector<uint8_t> data) {
    return flash_->ProgramPageEx(address, uint32_t(data.size()), data.data(), key_);
  }
  // A word as the debug port reads it from the chip; nullopt when refused.
  std::optional<uint32_t> ChipWord(uint32_t address) {
    uint8_t b[4];
    if (!chip_->Read(address, b)) return std::nullopt;
    return uint32_t(b[0]) | uint32_t(b[1]) << 8 | uint32_t(b[2]) << 16 | uint32_t(b[3]) << 24;
  }
  void ChipWrite(uint32_t address, uint32_t value) {
    const uint8_t b[4] = {uint8_t(value), uint8_t(value >> 8), uint8_t(value >> 16), uint8_t(value >> 24)};
    ASSERT_TRUE(chip_->Write(address, b));
  }
  std::vector<uint8_t> Config(uint32_t offset, uint32_t n) { return chip_->Peek(0x0F300000u + offset, n); }
  // Opens the chip's register lock and starts the image with a function code.
  void Open(const sim::ChipProfile& profile, uint32_t fnc) {
    for (uint8_t b : profile.unlockSequence) ChipWrite(profile.peripheralBase + SYS_REG_REGLCTL, b);
    ASSERT_EQ(flash_->Init(0, 0, fnc), 0u);
  }

  const uint8_t key_[16] = {0x3C, 0x91, 0x07, 0xEE, 0x52, 0x18, 0xA4, 0x6B,
                            0xD0, 0x2F, 0x77, 0x80, 0x19, 0xC5, 0x4E, 0xF3};
  std::unique_ptr<CAxf_M0> flash_;
};

#define SKIP_WITHOUT_IMAGES() \
  if (!HaveImages()) GTEST_SKIP() << "target images not built"

TEST_F(ImageRecords, ZelvixConfigNscbaAndXomRecordsReachTheChip) {
  SKIP_WITHOUT_IMAGES();
  try {
    Start(ZelvixChip(), "FlashAlgorithm_Zelvix.a", 0x20000000u, 0x20000u, 100, 1);
    ASSERT_TRUE(chip_->Load(0x0F300000u, std::vector<uint8_t>(0x80, 0x00)));
    std::vector<uint32_t> words;
    for (uint32_t i = 0; i < 11; ++i) words.push_back(0x0F300000u + 4 * i);
    words.push_back(0x0F300030u);
    ASSERT_EQ(flash_->EraseSectorEx(words.data(), uint32_t(words.size()), 0, 2), 0u);
    EXPECT_EQ(Config(0, 0x2C), std::vector<uint8_t>(0x2C, 0xFF));
    EXPECT_EQ(Config(0x30, 4), std::vector<uint8_t>(4, 0xFF));
    EXPECT_EQ(Config(0x2C, 4), std::vector<uint8_t>(4, 0x00));  // not listed, not erased
    EXPECT_EQ(Config(0x34, 4), std::vector<uint8_t>(4, 0x00));

    ASSERT_EQ(flash_->Init(0, 0, 2), 0u);
    auto cfg = RandomBytes(44, 5);
    ASSERT_EQ(Program(0x0F300000u, cfg), 0u);
    EXPECT_EQ(Config(0, 44), cfg);
    auto nscba = Bytes({0x80140000u});  // boundary 0x140000, mirror bit
    ASSERT_EQ(Program(0x0F300030u, nscba), 0u);
    EXPECT_EQ(Config(0x30, 4), nscba);
    // CONFIG larger than its eleven words is refused, not written past.
    EXPECT_NE(Program(0x0F300000u, std::vector<uint8_t>(48, 0)), 0u);

    // XOM: record 1 used, the others unused; an unused record stays erased.
    ASSERT_TRUE(chip_->Load(0x0F300040u, std::vector<uint8_t>(0x40, 0xFF)));
    auto xom = Bytes({0xFFFFFFFFu, 0, 90, 0xFFFFFFFFu, 0x00120000u, 4, 0x5A, 0xFFFFFFFFu, 0xFFFFFFFFu, 0, 90,
                      0xFFFFFFFFu, 0xFFFFFFFFu, 0, 90, 0xFFFFFFFFu});
    ASSERT_EQ(Program(0x0F300040u, xom), 0u);
    EXPECT_EQ(Config(0x40, 16), std::vector<uint8_t>(16, 0xFF));
    EXPECT_EQ(Config(0x50, 16), std::vector<uint8_t>(xom.begin() + 16, xom.begin() + 32));
  } catch (const CICEException& e) {
    FAIL() << e.GetText();
  }
}

// Debug protection and life cycle: applied requests change the chip's state words,
// the protection holds from the next reset, and the new password opens it again.
TEST_F(ImageRecords, ZelvixDebugProtectionAndLifeCycleTakeEffectInTheChip) {
  SKIP_WITHOUT_IMAGES();
  try {
    Start(ZelvixChip(), "FlashAlgorithm_Zelvix.a", 0x20000000u, 0x20000u, 100);
    EXPECT_EQ(ChipWord(kZelvixDpm + DPM_REG_NSSTATE), 0u);
    // New non-secure password and lock; a new secure password.
    ASSERT_EQ(Program(kZelvixDpm, Bytes({0xA0008u, 1, 2, 3, 4, 5, 6, 7, 8})), 0u);
    EXPECT_EQ(ChipWord(kZelvixDpm + DPM_REG_NSSTATE), 0x100u | 0x20000u);
    EXPECT_EQ(ChipWord(kZelvixDpm + DPM_REG_SSTATE), 0x100u);
    EXPECT_EQ(ChipWord(kZelvixDpm + DPM_REQ_SPW0 + 4), 0u) << "passwords never read back";
    ASSERT_EQ(Program(kZelvixPlm, Bytes({3})), 0u);
    EXPECT_EQ(ChipWord(kZelvixPlm + PLM_REG_STAGE), 3u);
    EXPECT_EQ(ChipWord(0xF00016F0u), 3u);  // the debug side sees the same stage

    EXPECT_TRUE(ChipWord(kNsFlash).has_value());  // until the reset
    chip_->ResetChip(true);
    EXPECT_FALSE(ChipWord(kNsFlash).has_value());
    EXPECT_TRUE(ChipWord(0x00100000u).has_value());  // the secure side is not locked
    for (uint32_t i = 0; i < 4; ++i) ChipWrite(0xF0001660u + 4 * i, 5 + i);
    ChipWrite(0xF0001650u, 0x9D938789u);
    EXPECT_TRUE(ChipWord(kNsFlash).has_value());
  } catch (const CICEException& e) {
    FAIL() << e.GetText();
  }
}

struct Refusal {
  const char* name;
  std::vector<std::pair<uint32_t, std::vector<uint8_t>>> before;  // applied first
  uint32_t address;
  std::vector<uint8_t> request;
  uint32_t stateAddress;  // unchanged by the refused request
};

class RefusedRequests : public ImageRecords, public ::testing::WithParamInterface<Refusal> {};

TEST_P(RefusedRequests, AreFailuresAndChangeNothing) {
  SKIP_WITHOUT_IMAGES();
  const Refusal& c = GetParam();
  try {
    Start(ZelvixChip(), "FlashAlgorithm_Zelvix.a", 0x20000000u, 0x20000u, 100);
    for (const auto& [a, r] : c.before) ASSERT_EQ(Program(a, r), 0u);
    auto state = ChipWord(c.stateAddress);
    EXPECT_NE(Program(c.address, c.request), 0u);
    EXPECT_EQ(ChipWord(c.stateAddress), state);
  } catch (const CICEException& e) {
    FAIL() << e.GetText();
  }
}

std::vector<std::pair<uint32_t, std::vector<uint8_t>>> SevenUpdates() {
  std::vector<std::pair<uint32_t, std::vector<uint8_t>>> v;
  for (uint32_t i = 0; i < 7; ++i) v.push_back({kZelvixDpm, Bytes({8, i, i, i, i, 0, 0, 0, 0})});
  return v;
}

INSTANTIATE_TEST_SUITE_P(
    Zelvix, RefusedRequests,
    ::testing::Values(
        Refusal{"StageBackwards", {{kZelvixPlm, Bytes({3})}}, kZelvixPlm, Bytes({1}), kZelvixPlm + PLM_REG_STAGE},
        Refusal{"UnknownStage", {}, kZelvixPlm, Bytes({2}), kZelvixPlm + PLM_REG_STAGE},
        Refusal{"StageFromNonSecureView", {}, kZelvixPlm + kNsAlias, Bytes({3}), kZelvixPlm + PLM_REG_STAGE},
        Refusal{"SecureLockFromNonSecureView",
                {},
                kZelvixDpm + kNsAlias,
                Bytes({2, 0, 0, 0, 0, 0, 0, 0, 0}),
                kZelvixDpm + DPM_REG_SSTATE},
        Refusal{"UnknownFlag", {}, kZelvixDpm, Bytes({0x4, 0, 0, 0, 0, 0, 0, 0, 0}), kZelvixDpm + DPM_REG_SSTATE},
        Refusal{"NoFlags", {}, kZelvixDpm, Bytes({0, 1, 1, 1, 1, 0, 0, 0, 0}), kZelvixDpm + DPM_REG_SSTATE},
        Refusal{"EighthPasswordUpdate", SevenUpdates(), kZelvixDpm, Bytes({8, 9, 9, 9, 9, 0, 0, 0, 0}),
                kZelvixDpm + DPM_REG_SSTATE},
        Refusal{"ChangeOfADisabledSide",
                {{kZelvixDpm, Bytes({0x10000u, 0, 0, 0, 0, 0, 0, 0, 0})}},
                kZelvixDpm,
                Bytes({0x80008u, 1, 1, 1, 1, 2, 2, 2, 2}),  // the secure half alone would be fine
                kZelvixDpm + DPM_REG_SSTATE}),
    [](const auto& info) { return std::string(info.param.name); });

// A request block the chip does not have is not a silent success.
TEST_F(ImageRecords, RequestToABlockTheChipLacksIsRefused) {
  SKIP_WITHOUT_IMAGES();
  try {
    // The Yoxmer image sends to 0x40402600; the Zelvix chip keeps its block elsewhere.
    Start(ZelvixChip(), "FlashAlgorithm_Yoxmer.a", 0x20000000u, 0x20000u, 100);
    EXPECT_NE(Program(0x40402700u, Bytes({3})), 0u);
    EXPECT_NE(Program(0x40402600u, Bytes({0x20000u, 0, 0, 0, 0, 0, 0, 0, 0})), 0u);
    EXPECT_EQ(ChipWord(0xF00016F0u), 1u);
    // On a Yoxmer chip the same requests are applied.
    flash_.reset();
    TearDown();
    SetUp();
    Start(YoxmerChip(), "FlashAlgorithm_Yoxmer.a", 0x20000000u, 0x20000u, 100);
    EXPECT_EQ(Program(0x40402700u, Bytes({3})), 0u);
    EXPECT_EQ(ChipWord(0x40402704u), 3u);
    EXPECT_EQ(Program(0x40402600u, Bytes({0x20000u, 0, 0, 0, 0, 0, 0, 0, 0})), 0u);
    EXPECT_EQ(ChipWord(0x40402654u), 0x20000u);
  } catch (const CICEException& e) {
    FAIL() << e.GetText();
  }
}

TEST_F(ImageRecords, ZelvixOtpAndFailedCommandsSurfaceAsResults) {
  SKIP_WITHOUT_IMAGES();
  try {
    Start(ZelvixChip(), "FlashAlgorithm_Zelvix.a", 0x20000000u, 0x20000u, 100);
    auto otp = RandomBytes(100, 7);
    ASSERT_EQ(Program(0x0F310000u, otp), 0u);
    EXPECT_EQ(chip_->Peek(0x0F310000u, 100), otp);
    // Outside every memory the controller fails; the image reports it, and the
    // flag is cleared for the next command.
    EXPECT_NE(Program(0x30000000u, otp), 0u);
    EXPECT_NE(flash_->EraseSector(0x30000000u), 0u);
    EXPECT_EQ(flash_->EraseSector(0x00100000u), 0u);
    // Request blocks cannot be read back.
    std::vector<uint8_t> back(36);
    EXPECT_NE(flash_->ReadPageEx(kZelvixDpm, 36, back.data(), nullptr, false, true), 0);
  } catch (const CICEException& e) {
    FAIL() << e.GetText();
  }
}

TEST_F(ImageRecords, OzlenarNsRefusesSecureRecords) {
  SKIP_WITHOUT_IMAGES();
  try {
    Start(OzlenarChip(), "FlashAlgorithm_Ozlenar_NS.a", 0x30000000u, 0x10000u, 100);
    EXPECT_NE(Program(0x0F300000u, std::vector<uint8_t>(44, 0)), 0u);
    EXPECT_NE(Program(0x0F300040u, std::vector<uint8_t>(64, 0)), 0u);
    EXPECT_EQ(Config(0, 0x100), std::vector<uint8_t>(0x100, 0xFF));
    uint32_t word = 0x0F300000u, page = 0x00140000u;
    EXPECT_NE(flash_->EraseSectorEx(&word, 1, 0, 2), 0u);
    EXPECT_NE(flash_->EraseSectorEx(&page, 1, 0, 1), 0u);
  } catch (const CICEException& e) {
    FAIL() << e.GetText();
  }
}

// The EEPROM area of an Ozlenar chip through the non-secure image: lengths that are
// not whole words keep the bytes after them, rewrites need no erase, and a write
// past the area is refused before anything of it lands.
TEST_F(ImageRecords, OzlenarNsEepromTakesUnroundedLengthsInPlace) {
  SKIP_WITHOUT_IMAGES();
  auto profile = sim::PartChip("Ozlenar");
  ASSERT_TRUE(profile);
  const sim::ChipRegion* ee = profile->FindRegion("EEPROM");
  ASSERT_NE(ee, nullptr);
  const uint32_t base = ee->base, size = ee->size;
  try {
    Start(*profile, "FlashAlgorithm_Ozlenar_NS.a", 0x30000000u, 0x10000u, 100);
    // The emulation runs on the non-secure side once the data-flash controller
    // word says so at a reset; the image goes down again after it.
    ASSERT_TRUE(chip_->Load(profile->dataFlashControlAddress, std::vector<uint8_t>{0x83, 0xFF, 0xFF, 0xFF}));
    chip_->ResetChip(true);
    ASSERT_TRUE(flash_->DownloadToRam(0x30000000u, 0x10000u, 1024, 100));
    ice_->Write_Block(flash_->GetReservedAddress(), 16, key_);
    // The controller sits behind the register lock: open it as the family does, then
    // let the image enable the controller again.
    for (uint8_t b : profile->unlockSequence) ChipWrite(profile->peripheralBase + SYS_REG_REGLCTL, b);
    ASSERT_EQ(flash_->Init(0, 0, 2), 0u);
    ASSERT_TRUE(chip_->Load(base, std::vector<uint8_t>(size, 0x5A)));
    auto data = RandomBytes(10, 3);  // not a whole number of words
    ASSERT_EQ(Program(base, data), 0u);
    auto expect = data;
    expect.insert(expect.end(), {0x5A, 0x5A});  // bytes after the length are kept
    EXPECT_EQ(chip_->Peek(base, 12), expect);
    // Rewriting without an erase replaces the bytes (1 -> 0 and 0 -> 1).
    std::vector<uint8_t> again(10, 0xC3);
    ASSERT_EQ(Program(base, again), 0u);
    EXPECT_EQ(chip_->Peek(base, 10), again);
    std::vector<uint8_t> back(10);
    ASSERT_EQ(flash_->ReadPageEx(base, 10, back.data(), nullptr, false, true), 0);
    EXPECT_EQ(back, again);
    // Past the area's end is refused, and its last words keep their bytes.
    EXPECT_NE(Program(base + size - 8, std::vector<uint8_t>(16, 0)), 0u);
    EXPECT_EQ(chip_->Peek(base + size - 8, 8), std::vector<uint8_t>(8, 0x5A));
  } catch (const CICEException& e) {
    FAIL() << e.GetText();
  }
}

TEST_F(ImageRecords, LyxenConfigWordsAndMarginReadModes) {
  SKIP_WITHOUT_IMAGES();
  try {
    Start(LyxenChip(), "FlashAlgorithm_Lyxen.a", 0x20000000u, 0x4000u, 36, 1);
    ASSERT_TRUE(chip_->Load(0x00300000u, std::vector<uint8_t>(12, 0x00)));
    // Init(..., 1) serves the erase and the program that follows.
    uint32_t pages[] = {0x00300000u, 0x00000000u};
    ASSERT_EQ(flash_->EraseSectorEx(pages, 2, 0, 0), 0u);
    EXPECT_EQ(chip_->Peek(0x00300000u, 12), std::vector<uint8_t>(12, 0xFF));
    std::vector<uint8_t> words = {0xFE, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x5A, 0xFF, 0xFF, 0xFF};
    ASSERT_EQ(Program(0x00300000u, words), 0u);
    EXPECT_EQ(chip_->Peek(0x00300000u, 12), words);
    EXPECT_NE(Program(0x00300000u, std::vector<uint8_t>(16, 0)), 0u);
    // Connect read-back in each read mode, plain.
    for (uint32_t mode : {4u, 9u, 10u}) {
      ASSERT_EQ(flash_->Init(0, 0, mode), 0u) << mode;
      std::vector<uint8_t> back(12);
      ASSERT_EQ(flash_->ReadPageEx(0x00300000u, 12, back.data(), nullptr, false, true), 0);
      EXPECT_EQ(back, words);
      ASSERT_EQ(flash_->UnInit(mode), 0u);
    }
    EXPECT_NE(flash_->Init(0, 0, 77), 0u);
  } catch (const CICEException& e) {
    FAIL() << e.GetText();
  }
}

// The exchange runs again and again on the same chip (each connect does one).
TEST_F(ImageRecords, KeyExchangeRepeats) {
  SKIP_WITHOUT_IMAGES();
  AttachChip(ZelvixChip());
  CAxf_M0 rnd(ice_.get());
  ASSERT_TRUE(rnd.LoadFile(ImageFile("RandAlgorithm_CoreM85.a")));
  try {
    std::vector<std::array<uint8_t, 16>> keys;
    for (int i = 0; i < 3; ++i) {
      ASSERT_TRUE(rnd.DownloadToRam(0x20000000u, 0x20000u, 192, 36));
      keys.push_back(Exchange(rnd));
      ASSERT_EQ(lastTargetKey_, std::vector<uint8_t>(keys.back().begin(), keys.back().end())) << i;
    }
    EXPECT_NE(keys[0], keys[1]);
  } catch (const CICEException& e) {
    FAIL() << e.GetText();
  }
}

// The KPROM of a Jozrek chip (the part's own chip) through the family's image: the
// record written at the KPROM guards the flash from the next reset on, the key
// submission at 0x311800 tells a refusal in its reply block, and the chip's status
// and counters follow each try.
TEST_F(ImageRecords, JozrekKpromKeySubmissionGuardsTheFlash) {
  SKIP_WITHOUT_IMAGES();
  auto profile = sim::PartChip("Jozrek");
  ASSERT_TRUE(profile);
  const sim::ChipRegion* kprom = profile->FindRegion("KPROM");
  ASSERT_NE(kprom, nullptr);
  ASSERT_EQ(kprom->base, 0x00311000u);
  const uint32_t isp = profile->ispBase;
  const uint32_t key[3] = {0x0BADF00Du, 0x12345678u, 0x9ABCDEF0u};
  auto open = [&] {
    for (uint8_t b : profile->unlockSequence) ChipWrite(profile->peripheralBase + SYS_REG_REGLCTL, b);
    ASSERT_EQ(flash_->Init(0, 0, 2), 0u);
  };
  try {
    Start(*profile, "FlashAlgorithm_Jozrek.a", 0x20000000u, 0x10000u, 100);
    open();
    // Two power-ons with a wrong key, two wrong keys each; KPROM, LDROM and APROM.
    const auto record = Bytes({key[0], key[1], key[2], 2, 2, 0xA5});
    ASSERT_EQ(Program(0x00311000u, record), 0u);
    EXPECT_EQ(chip_->Peek(0x00311000u, 24), record);
    EXPECT_EQ(ChipWord(isp + ISP_REG_KPROM_STS), KPROM_STS_ENABLED | KPROM_STS_UNLOCKED);

    chip_->ResetChip(true);
    open();
    EXPECT_EQ(ChipWord(isp + ISP_REG_KPROM_STS), KPROM_STS_ENABLED | KPROM_STS_KEY_NEEDED);
    EXPECT_NE(Program(0x1000, std::vector<uint8_t>(16, 0)), 0u);
    EXPECT_EQ(chip_->Peek(0x1000, 16), std::vector<uint8_t>(16, 0xFF));
    EXPECT_EQ(ChipWord(0x00311000u), std::nullopt);  // the key does not read out

    const uint32_t reply = flash_->GetBufferAddress();
    EXPECT_NE(Program(0x00311800u, Bytes({key[0], key[1], key[2] ^ 1u, reply})), 0u);
    EXPECT_EQ(ChipWord(reply), 0xF0F0000Bu);
    EXPECT_EQ(ChipWord(reply + 4), KPROM_STS_ENABLED | KPROM_STS_KEY_NEEDED);
    EXPECT_EQ(ChipWord(reply + 8), 0x02010201u);  // KP 1 of 2, KE 1 of 2
    // The block before programming carries the same status and counters.
    ASSERT_EQ(flash_->Init(reply, 0, 0), 0u);
    EXPECT_EQ(ChipWord(reply + 24), KPROM_STS_ENABLED | KPROM_STS_KEY_NEEDED);
    EXPECT_EQ(ChipWord(reply + 28), 0x02010201u);

    ASSERT_EQ(Program(0x00311800u, Bytes({key[0], key[1], key[2], reply})), 0u);
    EXPECT_EQ(ChipWord(isp + ISP_REG_KPROM_STS), KPROM_STS_ENABLED | KPROM_STS_UNLOCKED);
    const auto data = RandomBytes(16, 7);
    ASSERT_EQ(Program(0x1000, data), 0u);
    EXPECT_EQ(chip_->Peek(0x1000, 16), data);

    // Three wrong keys in one power-on: the third finds the chip locked out.
    chip_->ResetChip(true);
    open();
    for (int i = 0; i < 3; ++i) EXPECT_NE(Program(0x00311800u, Bytes({0, 0, 0, reply})), 0u);
    EXPECT_EQ(ChipWord(reply + 4).value_or(0) & KPROM_STS_LOCKED_OUT, KPROM_STS_LOCKED_OUT);
    EXPECT_NE(Program(0x00311800u, Bytes({key[0], key[1], key[2], reply})), 0u);
  } catch (const CICEException& e) {
    FAIL() << e.GetText();
  }
}

// The Tixmar parts check the key through the image's KeyCompare (the Rexmol image),
// the chip doing the comparison.
TEST_F(ImageRecords, KeyCompareAsksTheChip) {
  SKIP_WITHOUT_IMAGES();
  struct Case {
    const char* family;
    catalogue::ChipKind kind;
    uint32_t part;  // device id of a part with a KPROM
    const char* image;
  };
  for (const Case& c : {Case{"Tixmar", catalogue::ChipKind::Rexmol, 0x3470u, "FlashAlgorithm_Rexmol.a"}}) {
    SCOPED_TRACE(c.family);
    std::optional<sim::ChipProfile> profile;
    for (const catalogue::KnownChip& k : catalogue::KnownChips())
      if (k.kind == c.kind && k.deviceId == c.part && (profile = sim::ChipForPart(k))) break;
    ASSERT_TRUE(profile);
    const sim::ChipRegion* kprom = profile->FindRegion("KPROM");
    ASSERT_NE(kprom, nullptr);
    const uint32_t key[3] = {0x01020304u, 0x05060708u, 0x090A0B0Cu};
    // A KPROM written in an earlier session: the chip guards its flash after reset.
    ASSERT_TRUE(profile->FindRegion("APROM"));
    AttachChip(*profile);
    ASSERT_TRUE(chip_->Load(kprom->base, Bytes({key[0], key[1], key[2], 2, 3, 0xFF})));
    chip_->ResetChip(true);
    flash_ = std::make_unique<CAxf_M0>(ice_.get());
    ASSERT_TRUE(flash_->LoadFile(ImageFile(c.image))) << flash_->GetLoadError();
    try {
      ASSERT_TRUE(flash_->DownloadToRam(0x20000000u, 0x2000u, 1024, 36));
      const uint32_t isp = profile->ispBase;
      EXPECT_EQ(ChipWord(isp + ISP_REG_KPROM_STS), KPROM_STS_ENABLED | KPROM_STS_KEY_NEEDED);
      EXPECT_NE(flash_->KeyCompare(key[0], key[1] ^ 8u, key[2]), 0u);
      EXPECT_EQ(ChipWord(isp + ISP_REG_KPROM_KE), 0x0301u);
      EXPECT_EQ(flash_->KeyCompare(key[0], key[1], key[2]), 0u);
      EXPECT_EQ(ChipWord(isp + ISP_REG_KPROM_STS), KPROM_STS_ENABLED | KPROM_STS_UNLOCKED);
    } catch (const CICEException& e) {
      FAIL() << e.GetText();
    }
  }
}

// The Rozvek root-of-trust key through the family's image into the key store of the
// part's own chip: each 40-byte record fills one slot, after a reset as well (the
// image brings the store up itself), and the host reads the store's state as the
// family does.
TEST_F(ImageRecords, RozvekKeyRecordsFillTheKeyStore) {
  SKIP_WITHOUT_IMAGES();
  auto profile = sim::PartChip("Rozvek");
  ASSERT_TRUE(profile);
  auto record = [](uint32_t slot, uint8_t fill) {
    auto r = Bytes({0x3u, (slot << 20) | 0x80040610u});
    for (uint32_t i = 0; i < 32; ++i) r.push_back(uint8_t(fill + i));
    return r;
  };
  try {
    Start(*profile, "FlashAlgorithm_Rozvek.a", 0x20000000u, 0x8000u, 36);
    ASSERT_EQ(Program(0x40035000u, record(0, 0x10)), 0u);
    chip_->ResetChip(true);
    ASSERT_EQ(flash_->Init(0, 0, 2), 0u);
    ASSERT_EQ(Program(0x40035000u, record(1, 0x50)), 0u);
    EXPECT_NE(Program(0x40035000u, record(1, 0x90)), 0u);  // written already
    for (uint32_t slot : {0u, 1u}) {
      auto s = chip_->KeyStoreSlot(slot);
      ASSERT_TRUE(s) << slot;
      EXPECT_EQ(s->meta, (slot << 20) | 0x80040610u);
      EXPECT_EQ(s->key[0], slot ? 0x53525150u : 0x13121110u);
    }
    // The state word after programming: the clock bit, the start-up, both ROTPK
    // slots in the low bits.
    ChipWrite(0x40000204u, ChipWord(0x40000204u).value_or(0) | 0x2000u);
    if (!(ChipWord(0x40035008u).value_or(0) & 0x80u)) ChipWrite(0x40035000u, 0x101u);
    // The start-up keeps the store busy for a moment.
    for (int i = 0; i < 10000 && (ChipWord(0x40035008u).value_or(0) & 0x4u); ++i) {
    }
    EXPECT_EQ(ChipWord(0x40035008u).value_or(0) & 0x84u, 0x80u);
    const uint32_t state = (ChipWord(0x40035040u).value_or(0) & 0xFFFFu) | (ChipWord(0x40035008u).value_or(0) << 16);
    EXPECT_EQ(state & 3u, 3u);
  } catch (const CICEException& e) {
    FAIL() << e.GetText();
  }
}

// The Ixtral XOM records through the family's image on the part's own chip: the
// 32-byte block lands in the information page, the region is active from the next
// reset, and the image's XOM erase (function 1) ends it with its record.
TEST_F(ImageRecords, IxtralXomRecordsMakeARegionItsEraseEnds) {
  SKIP_WITHOUT_IMAGES();
  auto profile = sim::PartChip("Ixtral");
  ASSERT_TRUE(profile);
  const uint32_t isp = profile->ispBase;
  auto open = [&](uint32_t fnc) { Open(*profile, fnc); };
  try {
    Start(*profile, "FlashAlgorithm_Ixtral.a", 0x20000000u, 0x8000u, 36);
    open(2);
    const auto records = Bytes({0x2000u, 3, 0x12, 0xFFFFFFFFu, 0xFFFFFFFFu, 0, 0x5A, 0xFFFFFFFFu});
    EXPECT_NE(Program(0x0F200000u, Bytes({0, 0, 0, 0, 0, 0, 0, 0, 0})), 0u);  // more than two records
    ASSERT_EQ(Program(0x0F200000u, records), 0u);
    EXPECT_EQ(chip_->Peek(0x0F200000u, 32), records);
    const auto code = RandomBytes(0x600, 9);
    ASSERT_EQ(Program(0x2000u, code), 0u);
    chip_->ResetChip(true);
    open(2);
    EXPECT_EQ(ChipWord(isp + ISP_REG_XOM_STS), 1u);
    EXPECT_EQ(ChipWord(isp + 0xD0u), 0x2000u);
    EXPECT_EQ(ChipWord(isp + 0xD4u), 3u);
    EXPECT_EQ(ChipWord(0x2000u), std::nullopt);
    // Neither a program nor a page erase reaches into it; its own erase does.
    EXPECT_NE(Program(0x2200u, std::vector<uint8_t>(16, 0)), 0u);
    uint32_t page = 0x2200u;
    ASSERT_EQ(flash_->Init(0, 0, 1), 0u);
    EXPECT_NE(flash_->EraseSectorEx(&page, 1, 0, 0), 0u);
    EXPECT_EQ(chip_->Peek(0x2000u, 0x600), code);
    uint32_t base = 0x2000u;
    ASSERT_EQ(flash_->EraseSectorEx(&base, 1, 0, 1), 0u);
    EXPECT_EQ(ChipWord(isp + ISP_REG_XOM_STS), 0u);
    EXPECT_EQ(chip_->Peek(0x2000u, 0x600), std::vector<uint8_t>(0x600, 0xFF));
    EXPECT_EQ(chip_->Peek(0x0F200000u, 16), std::vector<uint8_t>(16, 0xFF));
  } catch (const CICEException& e) {
    FAIL() << e.GetText();
  }
}

// The execute-only settings of the families whose hosts send one record per region
// ({index, base, pages, flag}) or a single 12-byte one, through each family's image
// on the part's own chip: the region stands from the next reset and goes with the
// erase the family's host asks for.
struct ImageXomCase {
  const char* family;
  const char* image;
  std::vector<uint32_t> record, second;  // second: another region's record sent later
  uint32_t index, base, bytes;
  uint32_t eraseItem;  // the erase list item and extra argument the host sends
  int32_t eraseExtra;
  uint32_t key;  // left in the controller's data register first (0: none)
};

class ImageXom : public ImageRecords, public ::testing::WithParamInterface<ImageXomCase> {};

TEST_P(ImageXom, RecordsMakeTheRegionTheFamilysEraseEndsIt) {
  SKIP_WITHOUT_IMAGES();
  const ImageXomCase& c = GetParam();
  auto profile = sim::PartChip(c.family);
  ASSERT_TRUE(profile);
  const uint32_t isp = profile->ispBase;
  auto open = [&](uint32_t fnc) { Open(*profile, fnc); };
  try {
    Start(*profile, c.image, 0x20000000u, 0x8000u, 36);
    open(2);
    EXPECT_NE(Program(0x200000u, std::vector<uint8_t>(c.record.size() * 4 + 4, 0)), 0u) << "a broken record";
    ASSERT_EQ(Program(0x200000u, Bytes(c.record)), 0u);
    if (!c.second.empty()) {
      ASSERT_EQ(Program(0x200000u, Bytes(c.second)), 0u) << "a second region's record beside the first";
    }
    const auto code = RandomBytes(c.bytes, 11);
    ASSERT_EQ(Program(c.base, code), 0u);
    chip_->ResetChip(true);
    open(2);
    const uint32_t second = c.second.empty() ? 0u : 1u << c.second[0];
    EXPECT_EQ(ChipWord(isp + ISP_REG_XOM_STS), (1u << c.index) | second);
    EXPECT_EQ(ChipWord(c.base), std::nullopt);
    EXPECT_EQ(ChipWord(c.base + c.bytes - 4), std::nullopt);
    EXPECT_NE(Program(c.base, std::vector<uint8_t>(16, 0)), 0u);
    EXPECT_EQ(chip_->Peek(c.base, c.bytes), code);

    ASSERT_EQ(flash_->Init(0, 0, 1), 0u);
    if (c.key) ChipWrite(isp + ISP_REG_DAT, c.key);
    uint32_t item = c.eraseItem;
    ASSERT_EQ(flash_->EraseSectorEx(&item, 1, 0, c.eraseExtra), 0u);
    EXPECT_EQ(ChipWord(isp + ISP_REG_XOM_STS), second);
    EXPECT_EQ(chip_->Peek(c.base, c.bytes), std::vector<uint8_t>(c.bytes, 0xFF));
    chip_->ResetChip(true);
    EXPECT_EQ(ChipWord(isp + ISP_REG_XOM_STS), second) << "the record went with the region";
    EXPECT_TRUE(ChipWord(c.base).has_value());
  } catch (const CICEException& e) {
    FAIL() << e.GetText();
  }
}

INSTANTIATE_TEST_SUITE_P(Families, ImageXom,
                         ::testing::Values(
                             // The execute-only erase (extra 1) names the region by its base.
                             ImageXomCase{"Jozrek",
                                          "FlashAlgorithm_Jozrek.a",
                                          {2, 0x4000u, 2, 1},
                                          {0, 0x10000u, 1, 0},
                                          2,
                                          0x4000u,
                                          0x1000u,
                                          0x4000u,
                                          1,
                                          0},
                             // A plain erase list names the region as its base | 0x200000.
                             ImageXomCase{"Vexlin",
                                          "FlashAlgorithm_Wozrik.a",
                                          {1, 0x8000u, 1, 0},
                                          {},
                                          1,
                                          0x8000u,
                                          0x1000u,
                                          0x8000u | 0x200000u,
                                          -1,
                                          0},
                             // A page erase of the base with the key in the data register.
                             ImageXomCase{"Drazmir",
                                          "FlashAlgorithm_Drazmir.a",
                                          {0x2000u, 2, 0xA5},
                                          {},
                                          0,
                                          0x2000u,
                                          0x400u,
                                          0x2000u,
                                          -1,
                                          0x1642FD87u}),
                         [](const auto& info) { return std::string(info.param.family); });

// The other kind of the Uzvarn series has its SPROM where the Vexlin kind keeps
// its records: the same image programs it there as plain data.
TEST_F(ImageRecords, WozrikKindTakesDataAtTheSpromAddress) {
  SKIP_WITHOUT_IMAGES();
  auto profile = sim::PartChip("Wozrik");
  ASSERT_TRUE(profile);
  ASSERT_TRUE(profile->FindRegion("SPROM"));
  try {
    Start(*profile, "FlashAlgorithm_Wozrik.a", 0x20000000u, 0x8000u, 36);
    Open(*profile, 2);
    const auto data = RandomBytes(80, 12);
    ASSERT_EQ(Program(0x200000u, data), 0u);
    EXPECT_EQ(chip_->Peek(0x200000u, 80), data);
  } catch (const CICEException& e) {
    FAIL() << e.GetText();
  }
}

// The Yoxmer chips' SPI-memory window: the family's SPIM image programs the flash
// on the part's board at 0x82000000 + offset, and the chip reads it in place there.
TEST_F(ImageRecords, YoxmerSpimWindowStartsAt0x82000000) {
  SKIP_WITHOUT_IMAGES();
  auto profile = sim::PartChip("Yoxmer");
  ASSERT_TRUE(profile);
  AttachChip(*profile);
  ASSERT_TRUE(chip_->ExternalFlash());
  flash_ = std::make_unique<CAxf_M0>(ice_.get());
  ASSERT_TRUE(flash_->LoadFile(ImageFile("FlashAlgorithm_Yoxmer_SPIM.a"))) << flash_->GetLoadError();
  EXPECT_EQ(flash_->GetFlashDevice()->devAdr, 0x82000000u);
  try {
    ASSERT_TRUE(flash_->DownloadToRam(0x20000000u, 0x8000u, 1024, 100));
    EXPECT_EQ(flash_->Init(0x82000000u, 0, 0), 22u);  // log2 of the 4 MiB flash on the board
    uint32_t sector = 0x82001000u;
    ASSERT_EQ(flash_->EraseSectorEx(&sector, 1, 0, 0), 0u);
    const auto data = RandomBytes(256, 21);
    ASSERT_EQ(flash_->ProgramPage(0x82001000u, 256, data.data()), 0u);
    EXPECT_EQ(chip_->ExternalFlash()->Read(0x1000u, 256), data);
    EXPECT_EQ(chip_->Peek(0x82001000u, 256), data);
    EXPECT_EQ(ChipWord(0x82001000u),
              uint32_t(data[0]) | uint32_t(data[1]) << 8 | uint32_t(data[2]) << 16 | uint32_t(data[3]) << 24);
    // Below the window there is nothing of the flash.
    EXPECT_NE(flash_->ProgramPage(0x81FFF000u, 256, data.data()), 0u);
  } catch (const CICEException& e) {
    FAIL() << e.GetText();
  }
}

}  // namespace
}  // namespace quillon::test
