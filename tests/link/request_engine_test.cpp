#include <gtest/gtest.h>

#include <atomic>

#include "sim_fixture.hpp"

namespace quillon::test {
namespace {

using namespace link::proto;

// Wraps a simulated adapter and spoils its answers in chosen ways.
class FaultyEndpoint : public FrameEndpoint {
 public:
  enum class Fault { kNone, kStaleFirst, kGarbageFirst, kSilent, kWrongAck };
  explicit FaultyEndpoint(std::shared_ptr<sim::SimAdapter> inner) : inner_(std::move(inner)) {}
  std::atomic<Fault> fault{Fault::kNone};

  std::vector<std::vector<uint8_t>> OnFrame(std::span<const uint8_t> frame) override {
    auto replies = inner_->OnFrame(frame);
    auto req = DecodeFrame(frame);
    switch (fault.load()) {
      case Fault::kNone:
        return replies;
      case Fault::kStaleFirst: {
        // A late answer of an earlier request, with a plausible payload, comes first.
        std::vector<uint8_t> p;
        PutU32(p, AckFor(kCmdGetInputs));
        PutU32(p, 0xDEAD);
        replies.insert(replies.begin(), EncodeFrame(kFlagReply, req->seq - 1, p));
        return replies;
      }
      case Fault::kGarbageFirst:
        replies.insert(replies.begin(), std::vector<uint8_t>{0x12, 0x34, 0x56});
        return replies;
      case Fault::kSilent:
        return {};
      case Fault::kWrongAck: {
        std::vector<uint8_t> p;
        PutU32(p, AckFor(kCmdGetInputs + 1));
        PutU32(p, 0);
        return {EncodeFrame(kFlagReply, req->seq, p)};
      }
    }
    return replies;
  }
  int Generation() const override { return inner_->Generation(); }
  bool InLoader() const override { return inner_->InLoader(); }
  uint32_t Epoch() const override { return inner_->Epoch(); }

 private:
  std::shared_ptr<sim::SimAdapter> inner_;
};

class RequestEngineTest : public HubFixture {
 protected:
  void SetUp() override {
    HubFixture::SetUp();
    sim::SimAdapterConfig cfg;
    cfg.generation = 0;
    cfg.inputs = 0x5;
    faulty_ = std::make_shared<FaultyEndpoint>(std::make_shared<sim::SimAdapter>(cfg));
    Attach("a", faulty_);
    ice_.Open(0);
    ASSERT_TRUE(ice_.IsOpen());
  }
  std::shared_ptr<FaultyEndpoint> faulty_;
  CICE ice_;
};

TEST_F(RequestEngineTest, StaleAndGarbageFramesAreDiscarded) {
  for (auto fault : {FaultyEndpoint::Fault::kStaleFirst, FaultyEndpoint::Fault::kGarbageFirst}) {
    faulty_->fault = fault;
    EXPECT_EQ(ice_.GetAdapterInputs(), 0x5u);
    EXPECT_TRUE(ice_.IsOpen());
  }
}

TEST_F(RequestEngineTest, WrongAcknowledgementNamesTheCommand) {
  faulty_->fault = FaultyEndpoint::Fault::kWrongAck;
  EXPECT_EQ(ThrownText([&] { ice_.GetAdapterInputs(); }), "ICE: protocol error - GetAdapterInputs!");
  EXPECT_TRUE(ice_.IsOpen());  // the link itself is in step
}

TEST_F(RequestEngineTest, SilentAdapterTimesOutAndClosesEveryPort) {
  faulty_->fault = FaultyEndpoint::Fault::kSilent;
  EXPECT_EQ(ThrownText([&] { ice_.GetAdapterInputs(); }), "ICE read error or time-out.");
  EXPECT_EQ(ice_.GetLastCmdError(), -1);
  EXPECT_FALSE(ice_.IsOpen());
  // From now on every request fails at once with the texts the recovery looks for.
  EXPECT_EQ(ThrownText([&] { ice_.GetAdapterInputs(); }), "There is no Varrow connected to a USB port.");
  EXPECT_EQ(ThrownText([&] { ice_.Get_PortState(); }), "ICE: protocol error - Get_PortState!");
  // And a fresh Open finds the adapter again.
  faulty_->fault = FaultyEndpoint::Fault::kNone;
  ice_.Open(0);
  EXPECT_EQ(ice_.GetAdapterInputs(), 0x5u);
}

TEST_F(RequestEngineTest, VanishedDeviceIsAWriteError) {
  link::InProcessHub::Instance().Detach("a");
  faulty_.reset();
  EXPECT_EQ(ThrownText([&] { ice_.GetAdapterInputs(); }), "ICE write error.");
  EXPECT_FALSE(ice_.IsOpen());
}

TEST_F(RequestEngineTest, ExceptionTextIsKeptWhole) {
  // A reason naming a long path: its end (the file's name) is the useful part.
  std::string longText = "Cannot open " + std::string(300, 'd') + "/\xC3\xA9t\xC3\xA9.bin";
  CICEException e(longText, 2);
  EXPECT_EQ(std::string(e.GetText()), longText);
  EXPECT_EQ(e.GetCode(), 2);
  CICEException copy = e;
  EXPECT_STREQ(copy.GetText(), e.GetText());
  EXPECT_EQ(CICEException("plain").GetCode(), 0);
}

struct FrameCase {
  const char* name;
  std::vector<uint8_t> bytes;
  bool valid;
};

TEST(FrameTest, DecodeAcceptsOnlyWholeFrames) {
  std::vector<uint8_t> payload = {1, 2, 3, 4, 5};
  auto good = EncodeFrame(kFlagReply, 0x01020304, payload);
  auto badMagic = good;
  badMagic[0] ^= 1;
  auto badVersion = good;
  badVersion[2] = 2;
  auto shortFrame = std::vector<uint8_t>(good.begin(), good.end() - 1);
  auto longFrame = good;
  longFrame.push_back(0);
  auto hugeLength = good;
  StoreU32(hugeLength.data() + 8, 0xFFFFFFF0u);
  const FrameCase cases[] = {
      {"good", good, true},         {"bad magic", badMagic, false}, {"bad version", badVersion, false},
      {"short", shortFrame, false}, {"long", longFrame, false},     {"huge length", hugeLength, false},
      {"empty", {}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto f = DecodeFrame(c.bytes);
    ASSERT_EQ(f.has_value(), c.valid);
    if (c.valid) {
      EXPECT_EQ(f->seq, 0x01020304u);
      EXPECT_EQ(f->flags, kFlagReply);
      EXPECT_EQ(f->payload, payload);
      EXPECT_EQ(FrameLengthFromHeader(c.bytes), c.bytes.size());
    }
  }
  // Little-endian on the wire, byte by byte.
  EXPECT_EQ(good[0], 0xA5);
  EXPECT_EQ(good[1], 0x5A);
  EXPECT_EQ(good[4], 0x04);
  EXPECT_EQ(good[7], 0x01);
}

TEST(FrameTest, SimulatorAnswersGarbageWithNothingAndUnknownWithAnError) {
  sim::SimAdapter a;
  EXPECT_TRUE(a.OnFrame(std::vector<uint8_t>{1, 2, 3}).empty());
  std::vector<uint8_t> p;
  PutU32(p, 999);
  auto replies = a.OnFrame(EncodeFrame(0, 7, p));
  ASSERT_EQ(replies.size(), 1u);
  auto f = DecodeFrame(replies[0]);
  ASSERT_TRUE(f);
  EXPECT_EQ(f->seq, 7u);
  EXPECT_TRUE(f->flags & kFlagError);
  EXPECT_EQ(WordAt(f->payload, 1), static_cast<uint32_t>(kErrUnknownCommand));
}

}  // namespace
}  // namespace quillon::test
