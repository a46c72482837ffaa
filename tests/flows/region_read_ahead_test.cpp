// How a region read is cut into calls when the port reads ahead: the calls cover
// the range once and in order, each names the piece that follows it, and nothing
// past the range is ever asked for (the bytes after a region may be execute-only
// or another memory's).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <vector>

#include "flows/region_transfer.hpp"
#include "tests/flows/flow_fixture.hpp"

namespace quillon::test {
namespace {

constexpr uint32_t kAheadBuffer = 0x1000, kAheadPiece = 0x7EC;

class ReadAheadPort : public flows::FlashPort {
 public:
  struct ReadCall {
    uint32_t address, size, next;
    bool ahead;
  };
  uint32_t BufferSize() const override { return kAheadBuffer; }
  uint32_t ReadAheadSize() const override { return aheadSize; }
  uint32_t Erase(const uint32_t*, uint32_t) override { return 0; }
  uint32_t ErasePage(uint32_t) override { return 0; }
  uint32_t Program(uint32_t, uint32_t, const uint8_t*, bool, bool) override { return 0; }
  uint32_t Read(uint32_t address, uint32_t size, uint8_t* out, bool) override {
    calls.push_back({address, size, 0, false});
    Fill(address, size, out);
    return 0;
  }
  uint32_t ReadAhead(uint32_t address, uint32_t size, uint8_t* out, bool, uint32_t next) override {
    calls.push_back({address, size, next, true});
    Fill(address, size, out);
    return 0;
  }
  uint32_t aheadSize = kAheadPiece;
  std::vector<ReadCall> calls;

 private:
  static void Fill(uint32_t address, uint32_t size, uint8_t* out) {
    for (uint32_t i = 0; i < size; ++i) out[i] = uint8_t((address + i) * 131u >> 3);
  }
};

TEST(RegionReadAhead, CallsCoverTheRangeAndNeverReachPastIt) {
  struct Case {
    uint32_t length, pageSize;
    bool ahead;  // more than one buffer: read ahead
  };
  const Case cases[] = {
      {0x800, 0x100, false}, {kAheadBuffer, 0x100, false}, {kAheadBuffer + 4, 0x100, true},
      {0x2345, 0x100, true}, {0x2A00, 0x100, true},        {0x5000, 0x200, true},
      {0x3002, 0x80, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "length 0x" << std::hex << c.length << " page 0x" << c.pageSize);
    ReadAheadPort port;
    flows::FamilyDescription d;
    RecordingEvents events;
    flows::RegionTransfer t(port, d, events);
    const uint32_t base = 0x00010000u;
    std::vector<uint8_t> out(c.length, 0);
    ASSERT_TRUE(t.ReadRegion(base, c.length, c.pageSize, out.data(), {0, c.length}, flows::ProgressEvent::VerifyPercent,
                             false, "APROM"));
    for (uint32_t i = 0; i < c.length; ++i) ASSERT_EQ(out[i], uint8_t((base + i) * 131u >> 3)) << i;
    ASSERT_FALSE(port.calls.empty());
    uint32_t at = base;
    for (size_t i = 0; i < port.calls.size(); ++i) {
      const auto& call = port.calls[i];
      EXPECT_EQ(call.ahead, c.ahead) << i;
      EXPECT_EQ(call.address, at) << i;
      if (c.ahead) {
        EXPECT_LE(call.size, kAheadPiece / c.pageSize * c.pageSize) << i;
        EXPECT_EQ(call.next, i + 1 < port.calls.size() ? port.calls[i + 1].size : 0u) << i;
      }
      at += call.size;
      EXPECT_LE(uint64_t(at) + call.next, uint64_t(base) + c.length) << i;
    }
    EXPECT_EQ(at, base + c.length);
    EXPECT_EQ(events.posts.back().second, 100u);
  }
}

// A port whose half buffer holds no whole page reads as before, the whole buffer
// per call; so does one that does not read ahead.
TEST(RegionReadAhead, NoWholePageAheadReadsTheWholeBuffer) {
  for (uint32_t aheadSize : {0u, 0x3F0u}) {
    ReadAheadPort port;
    port.aheadSize = aheadSize;
    flows::FamilyDescription d;
    RecordingEvents events;
    flows::RegionTransfer t(port, d, events);
    std::vector<uint8_t> out(0x3000);
    ASSERT_TRUE(
        t.ReadRegion(0, 0x3000, 0x400, out.data(), {0, 0x3000}, flows::ProgressEvent::ReadPercent, false, "APROM"));
    ASSERT_EQ(port.calls.size(), 3u) << aheadSize;
    for (const auto& call : port.calls) {
      EXPECT_FALSE(call.ahead);
      EXPECT_EQ(call.size, kAheadBuffer);
    }
  }
}

}  // namespace
}  // namespace quillon::test
