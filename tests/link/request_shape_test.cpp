#include <gtest/gtest.h>

#include <mutex>

#include "link/scoped_flash_mode.hpp"
#include "sim_fixture.hpp"

namespace quillon::test {
namespace {

using namespace link::proto;

// Passes frames through and keeps the request payloads for inspection.
class RecordingEndpoint : public FrameEndpoint {
 public:
  explicit RecordingEndpoint(std::shared_ptr<sim::SimAdapter> a) : a_(std::move(a)) {}
  std::vector<std::vector<uint8_t>> OnFrame(std::span<const uint8_t> frame) override {
    if (auto f = DecodeFrame(frame)) {
      std::lock_guard lock(m_);
      requests_.push_back(f->payload);
    }
    return a_->OnFrame(frame);
  }
  int Generation() const override { return a_->Generation(); }
  bool InLoader() const override { return a_->InLoader(); }
  uint32_t Epoch() const override { return a_->Epoch(); }
  std::vector<uint8_t> Last() {
    std::lock_guard lock(m_);
    return requests_.back();
  }

 private:
  std::shared_ptr<sim::SimAdapter> a_;
  std::mutex m_;
  std::vector<std::vector<uint8_t>> requests_;
};

class RequestShapeTest : public HubFixture {
 protected:
  std::shared_ptr<RecordingEndpoint> Start(int gen, uint32_t fw) {
    sim::SimAdapterConfig cfg;
    cfg.generation = gen;
    cfg.firmwareVersion = fw;
    auto rec = std::make_shared<RecordingEndpoint>(std::make_shared<sim::SimAdapter>(cfg));
    Attach("a", rec);
    ice_.Open(0);
    ice_.GetAdapterInfo(kHostBuildNumber);
    return rec;
  }
  CICE ice_;
};

// The flag byte of the flash-mode command goes only to later adapters with new firmware.
TEST_F(RequestShapeTest, FlashModeFlagByteByGenerationAndFirmware) {
  struct Case {
    int gen;
    uint32_t fw;
    bool flag;
  };
  for (const Case& c : {Case{0, 8062, false}, Case{1, 6837, false}, Case{1, 6838, true}, Case{2, 8062, true}}) {
    SCOPED_TRACE(::testing::Message() << c.gen << "/" << c.fw);
    link::InProcessHub::Instance().DetachAll();
    ice_.Close();
    auto rec = Start(c.gen, c.fw);
    // A first-generation adapter refuses named modes; the request it was sent
    // is what counts here.
    try {
      ice_.SetFlashMode(kFlashModeSpiByte1, "435A425031", nullptr, 0x5A);
      EXPECT_NE(c.gen, 0);
    } catch (const CICEException&) {
      EXPECT_EQ(c.gen, 0);
    }
    auto req = rec->Last();
    ASSERT_EQ(req.size(), 8u + 10);
    EXPECT_EQ(WordAt(req, 0), static_cast<uint32_t>(kCmdSetFlashMode));
    EXPECT_EQ(WordAt(req, 1), c.flag ? 0x5A04u : 0x04u);
    EXPECT_EQ(std::string(req.begin() + 8, req.end()), "435A425031");
    ice_.SetFlashMode(kFlashModeTarget);
  }
}

TEST_F(RequestShapeTest, CommandLayouts) {
  auto rec = Start(1, 8062);
  // Whole-chip erase: the short form without words, the 28-byte form with them.
  ice_.Erase_FlashChip();
  EXPECT_EQ(rec->Last().size(), 4u);
  const uint32_t words[2] = {0xFFFFFBFB, 0x12345678};
  ice_.Erase_FlashChip(2, words, 72800);
  auto req = rec->Last();
  ASSERT_EQ(req.size(), 28u);
  EXPECT_EQ(WordAt(req, 1), 2u);
  EXPECT_EQ(WordAt(req, 2), 0xFFFFFBFBu);
  EXPECT_EQ(WordAt(req, 3), 0x12345678u);
  EXPECT_EQ(WordAt(req, 4), 0xFFFFFFFFu);
  EXPECT_EQ(WordAt(req, 6), 72800u);
  // Count 0 with a word still sends that word.
  ice_.Erase_FlashChip(0, words, 0);
  EXPECT_EQ(WordAt(rec->Last(), 2), 0xFFFFFBFBu);

  uint8_t block[32];
  std::fill(std::begin(block), std::end(block), 0xFF);
  ice_.Check_User_Password(block, 0);
  req = rec->Last();
  ASSERT_EQ(req.size(), 40u);
  EXPECT_EQ(req[0], 235);

  MtpRequest mtp;
  for (uint32_t i = 0; i < 10; ++i) mtp.words[i] = i + 1;
  EXPECT_EQ(ice_.Set_MTP_Key(mtp, 0xFF), 0u);
  req = rec->Last();
  ASSERT_EQ(req.size(), 44u + 4);
  EXPECT_EQ(WordAt(req, 10), 10u);
  EXPECT_EQ(WordAt(req, 11), 7u);  // only the low three bits of the mode

  ice_.Enc_SetVirtualAddress(3, 0x8000);
  req = rec->Last();
  EXPECT_EQ(WordAt(req, 0), static_cast<uint32_t>(kCmdEncSetVirtualAddress));
  EXPECT_EQ(WordAt(req, 1), 3u);
  EXPECT_EQ(WordAt(req, 2), 0x8000u);

  ice_.MCU_RESET(1, 2, 0x100, 0);
  req = rec->Last();
  EXPECT_EQ(WordAt(req, 0), static_cast<uint32_t>(kCmdMcuReset));
  EXPECT_EQ(WordAt(req, 3), 0x100u);

  // Writes go in words: an odd tail is padded with the erased value.
  const uint8_t three[3] = {1, 2, 3};
  ice_.WriteFlashBuffer(0x40, three, 3);
  req = rec->Last();
  ASSERT_EQ(req.size(), 12u + 4);
  EXPECT_EQ(WordAt(req, 2), 4u);
  EXPECT_EQ(req[15], 0xFF);
}

}  // namespace
}  // namespace quillon::test
