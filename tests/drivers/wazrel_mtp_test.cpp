// The Wazrel chip's MTP key area and the cipher in front of the SPI flash on its
// board, driven the way the Wazrel dialog drives them: reset into its programming
// mode, id word, MTP requests, 4 KiB erases, 256-byte writes and reads, with the
// flash on the board checked byte for byte.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "catalogue/decoders.hpp"
#include "catalogue/part_names.hpp"
#include "drivers/family_target.hpp"
#include "link/ice_m4.hpp"
#include "link/protocol.hpp"
#include "sim/parts/part_chip.hpp"
#include "sim/sim_adapter.hpp"
#include "sim/target/sim_target.hpp"
#include "tests/drivers/test_support.hpp"

namespace quillon::test {
namespace {

using WazrelIce = CICE_Wazrel<CICE_M4_Cache>;
constexpr uint32_t kValid = 0x2, kLoaded = 0x4, kLocked = 0x8, kWriteFailed = 0x10;
constexpr uint32_t kBootBlock = 0x4000;

std::vector<uint8_t> MtpPattern(std::size_t n, uint32_t seed) {
  std::vector<uint8_t> v(n);
  for (auto& b : v) {
    seed = seed * 1103515245u + 12345u;
    b = static_cast<uint8_t>(seed >> 16);
  }
  return v;
}

class WazrelMtpTest : public HubTest {
 protected:
  void SetUp() override {
    const std::optional<sim::ChipProfile> profile = sim::PartChip("Wazrel");
    ASSERT_TRUE(profile);
    chip = std::make_shared<sim::SimTarget>(*profile);
    link::InProcessHub::Instance().Attach("a0", std::make_shared<sim::SimAdapter>(sim::SimAdapterConfig{}, chip));
    ice = std::make_unique<WazrelIce>();
    ice->Open(0);
    ASSERT_TRUE(ice->IsOpen());
    ice->GetAdapterInfo(link::proto::kHostBuildNumber);
    ASSERT_TRUE(ice->SetClockAndPower(4000, 3300, true));
  }
  // The reset into the programming mode and the id word after it.
  uint32_t ResetAndIdentify() {
    ice->MCU_RESET(1, 5, 0, 0);
    return ice->Get_DeviceID(0);
  }
  uint32_t Mtp(uint32_t mode, uint32_t key0 = 0, uint32_t key1 = 0,
               uint32_t constant = link::proto::kMtpRequestConstant) {
    MtpRequest r;
    r.words = {key0, key1, 0x5A5A0001u, 0x100u, 0, 0, 0, 0, 0x3u, constant};
    return ice->Set_MTP_Key(r, static_cast<int>(mode));
  }
  uint32_t Status() { return Mtp(4); }
  // The program step: erase the code area in 4 KiB blocks, then write it in
  // 256-byte blocks; while no key is loaded a short image fills the 16 KiB boot
  // block. With the cipher disabled and no key loaded one read at 0 comes first.
  void ProgramCode(const std::vector<uint8_t>& code, uint32_t status, bool cipherDisabled) {
    const bool loaded = status & kLoaded;
    uint32_t length = static_cast<uint32_t>(code.size());
    const uint32_t written = (!loaded && length < kBootBlock) ? kBootBlock : length;
    for (uint32_t a = 0; a < ((written + 0xFFF) & ~0xFFFu); a += 0x1000) ice->Erase_Flash(a, 0x1000);
    if (cipherDisabled && !loaded) {
      uint8_t discard[256];
      ice->ReadFlashBuffer(0, discard, 256);
    }
    for (uint32_t off = 0; off < written; off += 256) {
      uint8_t block[256];
      std::fill(std::begin(block), std::end(block), 0xFF);
      if (off < length) std::copy_n(code.begin() + off, std::min<uint32_t>(256, length - off), block);
      ice->WriteFlashBuffer(off, block, 256);
    }
    ice->SetFlashMode(link::proto::kFlashModeClose);
  }
  std::vector<uint8_t> ReadBack(uint32_t length) {
    std::vector<uint8_t> out((length + 255) & ~255u);
    for (uint32_t off = 0; off < length; off += 256) ice->ReadFlashBuffer(off, out.data() + off, 256);
    out.resize(length);
    return out;
  }
  std::vector<uint8_t> OnBoard(uint32_t length) { return chip->ExternalFlash()->Read(0, length); }

  std::shared_ptr<sim::SimTarget> chip;
  std::unique_ptr<WazrelIce> ice;
};

// The id word names the part by its high half, and its low bits give the flash
// on the board.
TEST_F(WazrelMtpTest, IdWordNamesThePartAndItsFlash) {
  const uint32_t id = ResetAndIdentify();
  ASSERT_EQ(id >> 16, 0x0505u);
  int type = 0;
  EXPECT_EQ(CPartNum().GetPartName(id >> 16, false, &type), "WZR001VA1");
  EXPECT_EQ(type, 1);
  ChipFlashInfo info{};
  ASSERT_TRUE(DecodeChipInfo_Wazrel(id >> 16, id, &info));
  EXPECT_EQ(info.partName, "WZR001VA1");
  EXPECT_EQ(info.externalFlashSize, chip->ExternalFlash()->Size());
}

// A key written to the area enciphers what is programmed while it is not yet in
// use (the read-back is the enciphered image a cipher output file holds); after a
// reset the chip uses it, and reads give the image back while the flash keeps the
// enciphered bytes.
TEST_F(WazrelMtpTest, KeyWrittenEnciphersAndAfterAResetDeciphers) {
  ResetAndIdentify();
  EXPECT_EQ(Status(), 0u);  // an erased area: no key, no writes
  const uint32_t written = Mtp(4 | 2, 0x12345678u, 0x9ABCDEF0u);
  EXPECT_EQ(written, kValid | (1u << 16));

  const std::vector<uint8_t> code = MtpPattern(5000, 7);
  ProgramCode(code, written, false);
  const std::vector<uint8_t> enciphered = ReadBack(kBootBlock);
  EXPECT_EQ(enciphered, OnBoard(kBootBlock));
  EXPECT_NE(std::vector<uint8_t>(enciphered.begin(), enciphered.begin() + 5000), code);
  // The rest of the boot block was written as 0xFF and stays erased.
  EXPECT_EQ(std::vector<uint8_t>(enciphered.begin() + 5120, enciphered.end()),
            std::vector<uint8_t>(kBootBlock - 5120, 0xFF));

  ResetAndIdentify();
  const uint32_t status = Status();
  EXPECT_EQ(status, kValid | kLoaded | (1u << 16));
  EXPECT_EQ(ReadBack(5000), code);
  EXPECT_EQ(OnBoard(kBootBlock), enciphered);

  // With the key in use a new image is written as it is long, verifies, and an
  // erased block reads blank.
  const std::vector<uint8_t> next = MtpPattern(5000, 8);
  ProgramCode(next, status, false);
  EXPECT_EQ(ReadBack(5000), next);
  EXPECT_NE(OnBoard(5000), next);
  EXPECT_EQ(OnBoard(0x2000).size(), 0x2000u);
  ice->Erase_Flash(0, 0x1000);
  EXPECT_EQ(ReadBack(0x1000), std::vector<uint8_t>(0x1000, 0xFF));
}

// With the cipher disabled and no key loaded, the read before programming leaves
// the chip's cipher out: the flash holds the image as it is.
TEST_F(WazrelMtpTest, CipherDisabledWritesThePlainImage) {
  ResetAndIdentify();
  ASSERT_EQ(Mtp(4 | 2, 0x11111111u, 0x22222222u) & kLoaded, 0u);
  const std::vector<uint8_t> code = MtpPattern(0x5000, 9);
  ProgramCode(code, Status(), true);
  EXPECT_EQ(OnBoard(0x5000), code);
  EXPECT_EQ(ReadBack(0x5000), code);
}

// The area's own rules: an invalid key leaves no usable key, fifteen writes are
// all it takes, a lock ends writing, and a request without the chip's constant
// is refused.
TEST_F(WazrelMtpTest, KeyAreaCountsLocksAndRefuses) {
  ResetAndIdentify();
  EXPECT_THROW(Mtp(4, 0, 0, 0x12345678u), CICEException);
  struct Step {
    uint32_t mode, key0, key1, status;
  };
  const Step steps[] = {
      {4 | 2, 0x00000000u, 0x12345678u, 1u << 16},  // invalid: the key bits stay clear
      {4 | 2, 0xFFFFFFFFu, 0x12345678u, 2u << 16},  // all ones too
      {4 | 2, 0x0BADF00Du, 0x12345678u, kValid | (3u << 16)},
      {4, 0, 0, kValid | (3u << 16)},                // a query changes nothing
      {4 | 1, 0, 0, kValid | kLocked | (3u << 16)},  // lock without a write
      {4 | 2, 0x01020304u, 0x05060708u, kValid | kLocked | kWriteFailed | (3u << 16)},
  };
  for (const Step& s : steps) {
    SCOPED_TRACE(s.mode);
    EXPECT_EQ(Mtp(s.mode, s.key0, s.key1), s.status);
  }
  // The key written before the lock is the one the chip takes at its reset.
  ResetAndIdentify();
  EXPECT_EQ(Status() & kLoaded, kLoaded);
}

TEST_F(WazrelMtpTest, FifteenWritesAreTheLimit) {
  ResetAndIdentify();
  for (uint32_t n = 1; n <= 15; ++n) ASSERT_EQ(Mtp(4 | 2, 0x1000u + n, 0x2000u), kValid | (n << 16));
  EXPECT_EQ(Mtp(4 | 2, 0x3000u, 0x4000u), kValid | kWriteFailed | (15u << 16));
  // A write that works clears the failure; none can any more, so it stays.
  EXPECT_EQ(Status() & kWriteFailed, kWriteFailed);
}

}  // namespace
}  // namespace quillon::test
