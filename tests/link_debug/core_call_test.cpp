// The adapter's own waiting for the core and calls in one request.
#include "debug_fixture.hpp"

namespace quillon::test {
namespace {

class CoreCallTest : public DebugLinkTest {
 protected:
  void Open(sim::SimAdapterConfig cfg = {}) {
    AttachChip(sim::ProfileCortexM0(), cfg);
    ice_.Open(0);
    ice_.GetAdapterInfo(kHostBuildNumber);
    ice_.MCU_RESET(0, 0, 0, 0);
  }
  CICE::CoreCallResult CallAt(uint32_t entry, std::vector<uint32_t> args, uint32_t flags, uint32_t waitMs) {
    std::vector<uint32_t> ids, values;
    for (uint32_t i = 0; i < args.size(); ++i) ids.push_back(kRegR0 + i), values.push_back(args[i]);
    for (auto [id, v] : {std::pair{kRegSP, kStackTop}, {kRegLR, kReturnWord | 1u}, {kRegPC, kCodeBase + entry}})
      ids.push_back(id), values.push_back(v);
    CICE::CoreCall call;
    call.flags = flags;
    call.waitMs = waitMs;
    call.expectPc = kReturnWord;
    call.ids = ids;
    call.values = values;
    return ice_.CallCore(call);
  }
  CICE_M0_Cache ice_;
};

// One request starts a routine and answers with its result; the next can wait for
// the previous call and start only after its success.
TEST_F(CoreCallTest, CallAnswersWithTheResultAndChainsOnSuccessOnly) {
  Open();
  ASSERT_TRUE(ice_.HasCoreCalls());
  Download(ice_);
  auto r = CallAt(kFillSum, {kDataBase, 10, 4}, kCallHalt | kCallAwait, 1000);
  ASSERT_TRUE(r.started);
  ASSERT_TRUE(r.after.stopped);
  EXPECT_FALSE(r.after.lockup);
  EXPECT_EQ(r.after.pc, kReturnWord);
  EXPECT_EQ(r.after.r0, 10u + 11 + 12 + 13);
  EXPECT_EQ(WordOf(chip_->Peek(kDataBase + 12, 4)), 13u);

  // Bytes written with the call reach memory before the core starts.
  CICE::CoreCall withBytes;
  const uint8_t word[4] = {0x78, 0x56, 0x34, 0x12};
  const uint32_t ids[] = {kRegR0, kRegSB, kRegSP, kRegLR, kRegPC};
  const uint32_t values[] = {5, kStaticBase, kStackTop, kReturnWord | 1u, kCodeBase + kAddStatic};
  withBytes.flags = kCallHalt | kCallAwait;
  withBytes.waitMs = 1000;
  withBytes.ids = ids;
  withBytes.values = values;
  withBytes.writeAddress = kStaticBase;
  withBytes.bytes = word;
  r = ice_.CallCore(withBytes);
  EXPECT_EQ(r.after.r0, 0x12345678u + 5);

  // A previous call that returned non-zero: the next one is not started.
  r = CallAt(kFillSum, {kDataBase, 1, 1}, kCallHalt, 0);
  ASSERT_TRUE(r.started);
  r = CallAt(kFillSum, {kDataBase + 64, 7, 1}, kCallWait | kCallIfSucceeded, 1000);
  EXPECT_FALSE(r.started);
  EXPECT_TRUE(r.before.stopped);
  EXPECT_EQ(r.before.r0, 1u);
  EXPECT_EQ(WordOf(chip_->Peek(kDataBase + 64, 4)), 0u);
}

// A core that keeps running: the wait ends at its time-out, a call without the halt
// flag starts nothing, one with it halts the core first.
TEST_F(CoreCallTest, RunningCoreEndsTheWaitAtItsTimeOut) {
  Open();
  Download(ice_);
  auto r = CallAt(kSpin, {}, kCallHalt | kCallAwait, 30);
  ASSERT_TRUE(r.started);
  EXPECT_FALSE(r.after.stopped);
  auto t0 = std::chrono::steady_clock::now();
  EXPECT_FALSE(ice_.WaitCoreStop(50).stopped);
  EXPECT_GE(std::chrono::steady_clock::now() - t0, std::chrono::milliseconds(50));
  r = CallAt(kFillSum, {kDataBase, 2, 1}, kCallWait, 10);
  EXPECT_FALSE(r.started);
  EXPECT_FALSE(r.before.stopped);
  r = CallAt(kFillSum, {kDataBase, 2, 1}, kCallHalt | kCallAwait, 1000);
  ASSERT_TRUE(r.started);
  EXPECT_EQ(r.after.r0, 2u);
  EXPECT_TRUE(ice_.WaitCoreStop(0).stopped);
}

// First-generation adapters and older firmware know neither request.
TEST_F(CoreCallTest, OlderAdaptersRefuseTheNewRequests) {
  for (auto [gen, fw] : {std::pair{0, 8062u}, {1, 8000u}, {2, 7000u}}) {
    SCOPED_TRACE(gen);
    sim::SimAdapterConfig cfg;
    cfg.generation = gen;
    cfg.firmwareVersion = fw;
    Open(cfg);
    EXPECT_FALSE(ice_.HasCoreCalls());
    EXPECT_EQ(ThrownText([&] { ice_.WaitCoreStop(0); }), "ICE: unknown command!");
    EXPECT_EQ(ThrownText([&] { CallAt(kSpin, {}, kCallHalt, 0); }), "ICE: unknown command!");
    ice_.Close();
    link::InProcessHub::Instance().DetachAll();
  }
}

}  // namespace
}  // namespace quillon::test
