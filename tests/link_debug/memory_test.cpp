// Word, batch and block access to target memory through the link.
#include <numeric>

#include "debug_fixture.hpp"

namespace quillon::test {
namespace {

class MemoryTest : public DebugLinkTest {
 protected:
  void SetUp() override {
    DebugLinkTest::SetUp();
    AttachChip(sim::ProfileCortexM0());
    ice_.Open(0);
    ice_.MCU_RESET(0, 0, 0, 0);
  }
  CICE_M0_Cache ice_;
};

TEST_F(MemoryTest, KeepMaskWritesReportBeforeAndAfter) {
  struct Case {
    uint32_t old, value, keep, expect;
  };
  const Case cases[] = {
      {0x11223344u, 0xAABBCCDDu, 0x00000000u, 0xAABBCCDDu},  // plain write
      {0x11223344u, 0xAABBCCDDu, 0xFFFF0000u, 0x1122CCDDu},  // low half only
      {0x11223344u, 0xAABBCCDDu, 0x00FF00FFu, 0xAA22CC44u},  // every other byte
      {0x11223344u, 0x00000000u, 0xFFFFFFFEu, 0x11223344u},  // bit 0 already clear
      {0xFFFFFFFFu, 0x00000000u, 0x7FFFFFFFu, 0x7FFFFFFFu},  // one bit
      {0x11223344u, 0xAABBCCDDu, 0xFFFFFFFFu, 0x11223344u},  // everything kept: no write
  };
  for (size_t i = 0; i < std::size(cases); ++i) {
    SCOPED_TRACE(i);
    const Case& c = cases[i];
    uint32_t address = kDataBase + 4 * static_cast<uint32_t>(i);
    ice_.WriteMemWord(address, c.old);
    uint32_t after = 0, before = 0;
    ice_.WriteMemWord(address, c.value, false, &after, &before, c.keep);
    EXPECT_EQ(before, c.old);
    EXPECT_EQ(after, c.expect);
    EXPECT_EQ(WordOf(chip_->Peek(address, 4)), c.expect);
  }
}

TEST_F(MemoryTest, BatchesLargerThanOneRequestKeepTheirOrder) {
  constexpr uint32_t kCount = 300;  // several requests at 1024 bytes a transfer
  std::vector<uint32_t> addresses(kCount), values(kCount), masks(kCount, 0), after(kCount), before(kCount);
  for (uint32_t i = 0; i < kCount; ++i) {
    addresses[i] = kDataBase + 4 * i;
    values[i] = 0xA5000000u + i;
  }
  ice_.AccessWords(kCmdWordAccess, kCount, addresses.data(), values.data(), masks.data(), after.data(), before.data());
  auto mem = chip_->Peek(kDataBase, 4 * kCount);
  for (uint32_t i = 0; i < kCount; ++i) {
    ASSERT_EQ(after[i], values[i]);
    ASSERT_EQ(before[i], 0u);
    ASSERT_EQ(WordOf(mem, 4 * i), values[i]);
  }
  // Reads and masked writes mixed in one batch, against the same words.
  std::fill(masks.begin(), masks.end(), 0xFFFFFFFFu);
  for (uint32_t i = 0; i < kCount; i += 3) masks[i] = 0xFFFFFF00u, values[i] = 0x5A;
  ice_.AccessMemWords(kCount, addresses.data(), values.data(), masks.data(), after.data(), nullptr);
  for (uint32_t i = 0; i < kCount; ++i) {
    uint32_t expect = i % 3 == 0 ? ((0xA5000000u + i) & 0xFFFFFF00u) | 0x5A : 0xA5000000u + i;
    ASSERT_EQ(after[i], expect) << i;
  }
  EXPECT_EQ(ThrownText([&] { ice_.AccessWords(161, 1, addresses.data(), values.data(), masks.data()); }),
            "ICE: protocol error - AccessWords!");
}

TEST_F(MemoryTest, BlocksRoundTripAcrossTransferSizes) {
  for (uint32_t length : {1u, 3u, 4u, 1015u, 1016u, 1017u, 5000u}) {
    SCOPED_TRACE(length);
    std::vector<uint8_t> data(length);
    for (uint32_t i = 0; i < length; ++i) data[i] = static_cast<uint8_t>(i * 7 + length);
    ice_.Write_Block(kDataBase + 1, length, data.data());
    EXPECT_EQ(chip_->Peek(kDataBase + 1, length), data);
    std::vector<uint8_t> back(length);
    EXPECT_EQ(ice_.Read_Block(kDataBase + 1, length, back.data(), 0), length);
    EXPECT_EQ(back, data);
  }
  // Memory that is not there.
  uint8_t b[4];
  EXPECT_EQ(ThrownText([&] { ice_.Read_Block(0x60000000u, 4, b, 0); }), "ICE: memory access fault!");
  EXPECT_EQ(ThrownText([&] { ice_.ReadMemWord(0x60000000u); }), "ICE: memory access fault!");
}

// An adapter that answers fewer bytes than asked: the read fails instead of passing
// for a shorter success.
TEST_F(MemoryTest, ShortBlockReplyIsAnError) {
  adapter_->SetShortBlockReads(1);
  for (uint32_t length : {1u, 4u, 5000u}) {
    SCOPED_TRACE(length);
    std::vector<uint8_t> back(length);
    EXPECT_EQ(ThrownText([&] { ice_.Read_Block(kDataBase, length, back.data(), 0); }),
              "ICE: protocol error - Read_Block!");
  }
  adapter_->SetShortBlockReads(0);
  uint8_t b[4];
  EXPECT_EQ(ice_.Read_Block(kDataBase, 4, b, 0), 4u);
}

TEST_F(MemoryTest, SoftwareBreakpointsAreHiddenOnRequestAndRestoredWhenCleared) {
  const uint8_t code[8] = {0x10, 0x11, 0x12, 0x13, 0x14, 0x15, 0x16, 0x17};
  ice_.Write_Block(kCodeBase, 8, code);
  ice_.SetBreakPoint(kCodeBase + 2, CICE::kBpSoftware);
  ice_.SetBreakPoint(kCodeBase + 4, CICE::kBpSoftware);
  ASSERT_TRUE(ice_.CommitBreakPoints());
  const std::vector<uint8_t> planted = {0x10, 0x11, 0x00, 0xBE, 0x00, 0xBE, 0x16, 0x17};
  EXPECT_EQ(chip_->Peek(kCodeBase, 8), planted);
  uint8_t back[8];
  ice_.Read_Block(kCodeBase, 8, back, 0);
  EXPECT_EQ(std::vector<uint8_t>(back, back + 8), planted);
  ice_.Read_Block(kCodeBase, 8, back, 1);
  EXPECT_EQ(std::vector<uint8_t>(back, back + 8), std::vector<uint8_t>(code, code + 8));
  EXPECT_EQ(ice_.ReadMemWord(kCodeBase, true), 0x13121110u);
  EXPECT_EQ(ice_.ReadMemWord(kCodeBase, false), 0xBE001110u);
  // A hidden write keeps the instruction and changes what it will give back.
  uint32_t after = 0;
  ice_.WriteMemWord(kCodeBase, 0xA3A2A1A0u, true, &after);
  EXPECT_EQ(after, 0xA3A2A1A0u);
  EXPECT_EQ(WordOf(chip_->Peek(kCodeBase, 4)), 0xBE00A1A0u);
  ice_.ClearAllBreakPoints();
  EXPECT_EQ(chip_->Peek(kCodeBase, 8), (std::vector<uint8_t>{0xA0, 0xA1, 0xA2, 0xA3, 0x14, 0x15, 0x16, 0x17}));
}

TEST_F(MemoryTest, NewCodeOverAPlantedBreakpointIsNeverUndone) {
  // A second routine downloaded over the first one's return breakpoint.
  ice_.WriteMemWord(kCodeBase, 0x11111111u);
  ice_.SetBreakPoint(kCodeBase, CICE::kBpSoftware);
  ASSERT_TRUE(ice_.CommitBreakPoints());
  const uint8_t code[4] = {0x22, 0x22, 0x33, 0x33};
  ice_.Write_Block(kCodeBase, 4, code);
  ice_.ClearAllBreakPoints();
  EXPECT_EQ(WordOf(chip_->Peek(kCodeBase, 4)), 0x33332222u);
  // The same through a word write, and a commit after it plants over the new bytes.
  ice_.SetBreakPoint(kCodeBase + 2, CICE::kBpSoftware);
  ASSERT_TRUE(ice_.CommitBreakPoints());
  ice_.WriteMemWord(kCodeBase, 0x44445555u);
  EXPECT_EQ(ice_.ReadMemWord(kCodeBase, true), 0x44445555u);
  ASSERT_TRUE(ice_.CommitBreakPoints());
  EXPECT_EQ(WordOf(chip_->Peek(kCodeBase, 4)), 0xBE005555u);
  ice_.ClearAllBreakPoints();
  EXPECT_EQ(WordOf(chip_->Peek(kCodeBase, 4)), 0x44445555u);
  // A write that keeps the breakpoint's bytes leaves it planted.
  ice_.SetBreakPoint(kCodeBase + 2, CICE::kBpSoftware);
  ASSERT_TRUE(ice_.CommitBreakPoints());
  ice_.WriteMemWord(kCodeBase, 0x00006666u, false, nullptr, nullptr, 0xFFFF0000u);
  ice_.ClearAllBreakPoints();
  EXPECT_EQ(WordOf(chip_->Peek(kCodeBase, 4)), 0x44446666u);
}

// A loader's return word holds BKPT itself: the breakpoint planted there
// changed nothing, and clearing it writes nothing back, not even once the
// bytes there have become the chip's own again (the loader placed elsewhere).
TEST_F(MemoryTest, ABreakpointOverABkptAlreadyThereIsClearedWithoutAWrite) {
  const uint8_t returnWord[4] = {0x00, 0xBE, 0x00, 0xBE};
  ice_.Write_Block(kCodeBase, 4, returnWord);
  ice_.SetBreakPoint(kCodeBase, CICE::kBpSoftware);
  ASSERT_TRUE(ice_.CommitBreakPoints());
  const std::vector<uint8_t> chipsOwn = {0x31, 0x32, 0x33, 0x34};
  ASSERT_TRUE(chip_->Load(kCodeBase, chipsOwn));
  chip_->RecordRamWrites(true);
  ice_.ClearAllBreakPoints();
  EXPECT_TRUE(chip_->RamWrites().empty());
  chip_->RecordRamWrites(false);
  EXPECT_EQ(chip_->Peek(kCodeBase, 4), chipsOwn);
}

TEST_F(MemoryTest, SoftwareBreakpointInFlashIsRefused) {
  ice_.SetBreakPoint(0x200, CICE::kBpSoftware);
  uint32_t failed = 0;
  EXPECT_FALSE(ice_.CommitBreakPoints(&failed));
  EXPECT_EQ(failed, 0x200u);
  EXPECT_EQ(WordOf(chip_->Peek(0x200, 4)), 0xFFFFFFFFu);
}

// An adapter that answers block reads with more bytes than were asked for.
class LongBlockReplies : public link::proto::FrameEndpoint {
 public:
  explicit LongBlockReplies(std::shared_ptr<sim::SimAdapter> inner) : inner_(std::move(inner)) {}
  std::vector<std::vector<uint8_t>> OnFrame(std::span<const uint8_t> frame) override {
    auto request = DecodeFrame(frame);
    auto replies = inner_->OnFrame(frame);
    if (request && WordAt(request->payload, 0) == kCmdReadBlock && !replies.empty()) {
      auto reply = DecodeFrame(replies[0]);
      uint32_t n = WordAt(reply->payload, 1) + 4;
      StoreU32(reply->payload.data() + 4, n);
      reply->payload.insert(reply->payload.end(), 4, 0xEE);
      replies[0] = EncodeFrame(reply->flags, reply->seq, reply->payload);
    }
    return replies;
  }
  int Generation() const override { return inner_->Generation(); }
  bool InLoader() const override { return inner_->InLoader(); }
  uint32_t Epoch() const override { return inner_->Epoch(); }

 private:
  std::shared_ptr<sim::SimAdapter> inner_;
};

TEST_F(DebugLinkTest, LongerBlockReplyIsRefusedWithoutOverrunningTheBuffer) {
  chip_ = std::make_shared<sim::SimTarget>(sim::ProfileCortexM0());
  adapter_ = std::make_shared<sim::SimAdapter>(sim::SimAdapterConfig{}, chip_);
  link::InProcessHub::Instance().Attach("a0", std::make_shared<LongBlockReplies>(adapter_));
  CICE_M0 ice;
  ice.Open(0);
  std::vector<uint8_t> buffer(8, 0x11);
  EXPECT_EQ(ThrownText([&] { ice.Read_Block(kDataBase, 4, buffer.data(), 0); }), "ICE: Read_Block buffer overflow!");
  EXPECT_EQ(buffer[4], 0x11);
}

}  // namespace
}  // namespace quillon::test
