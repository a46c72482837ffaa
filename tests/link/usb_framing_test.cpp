/*
 * Drives the HID and bulk framing against an in-memory device, then checks how reads behave on a
 * stream without frames and how the USB id text is parsed. In the first test a request goes from
 * CICE through a channel into a fake Io object, which hands whole frames to the simulated adapter;
 * the replies queue up in FakeUsbDevice until the channel reads them back. Everything runs
 * synchronously, so a reply is already queued when the write that caused it returns. The fakes
 * hold the device by reference, so it has to outlive the link that uses them.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <deque>

#include "link/usb_framing.hpp"
#include "link/usb_ids.hpp"
#include "sim_fixture.hpp"

namespace quillon::test {
namespace {

using namespace link;

// A device that is a simulated adapter behind HID reports or bulk transfers. The
// fake reassembles requests itself, so the test checks the framing on both sides.
class FakeUsbDevice {
 public:
  explicit FakeUsbDevice(std::shared_ptr<sim::SimAdapter> a) : adapter_(std::move(a)) {}
  // One request may yield several reply frames; they are queued in order, and each stays a
  // separate entry so that the readers keep the frame boundaries.
  void Deliver(std::vector<uint8_t> frame) {
    for (auto& r : adapter_->OnFrame(frame)) replies_.push_back(std::move(r));
  }
  std::shared_ptr<sim::SimAdapter> adapter_;
  std::deque<std::vector<uint8_t>> replies_;
  int writes = 0;
};

class FakeHidIo : public HidReportIo {
 public:
  explicit FakeHidIo(FakeUsbDevice& d) : d_(d) {}
  bool WriteReport(const uint8_t* report) override {
    ++d_.writes;
    EXPECT_GE(report[0], 1);
    EXPECT_LE(report[0], 63);
    in_.insert(in_.end(), report + 1, report + 1 + report[0]);
    // The header is read only once enough bytes are there to hold it. The sizes must match
    // exactly, so a frame has to end with its report: if a report also carried the start of the
    // next frame, the count would pass the length and nothing would be delivered.
    if (in_.size() >= proto::kFrameHeaderSize && in_.size() == proto::FrameLengthFromHeader(in_)) {
      d_.Deliver(in_);
      in_.clear();
    }
    return true;
  }
  // Returns 0 at once when no reply is queued instead of waiting out the time-out, since no later
  // event could add one during the call.
  int ReadReport(uint8_t* report, int) override {
    while (out_.empty()) {
      if (d_.replies_.empty()) return 0;
      auto f = std::move(d_.replies_.front());
      d_.replies_.pop_front();
      // Cuts the reply into 63-byte pieces behind a length byte: a 150-byte frame becomes reports
      // of 63, 63 and 24 bytes, the last one padded with zeros.
      for (std::size_t at = 0; at < f.size(); at += 63) {
        std::array<uint8_t, 64> r{};
        std::size_t n = std::min<std::size_t>(63, f.size() - at);
        r[0] = static_cast<uint8_t>(n);
        std::memcpy(r.data() + 1, f.data() + at, n);
        out_.push_back(r);
      }
      // A stray report of another kind (length 0) between frames is ignored.
      out_.push_front(std::array<uint8_t, 64>{});
    }
    std::memcpy(report, out_.front().data(), 64);
    out_.pop_front();
    return 1;
  }
  void Close() override {}

 private:
  FakeUsbDevice& d_;
  std::vector<uint8_t> in_;
  std::deque<std::array<uint8_t, 64>> out_;
};

class FakeBulkIo : public BulkIo {
 public:
  FakeBulkIo(FakeUsbDevice& d, int chunk) : d_(d), chunk_(chunk) {}
  // Takes each transfer as one complete frame, without reassembly, so the write count equals the
  // number of request frames.
  int Out(const uint8_t* data, int length, int) override {
    ++d_.writes;
    d_.Deliver(std::vector<uint8_t>(data, data + length));
    return length;
  }
  int In(uint8_t* data, int capacity, int) override {
    // The next reply is fetched only when the current one is used up, so one read never joins two
    // frames. With enough capacity and a chunk of 512, a 1300-byte reply arrives as 512, 512 and
    // 276.
    if (pending_.empty()) {
      if (d_.replies_.empty()) return 0;
      pending_ = std::move(d_.replies_.front());
      d_.replies_.pop_front();
    }
    // Replies come in pieces no larger than the device's transfer size.
    int n = std::min({capacity, chunk_, static_cast<int>(pending_.size())});
    std::memcpy(data, pending_.data(), n);
    pending_.erase(pending_.begin(), pending_.begin() + n);
    return n;
  }
  void Close() override {}

 private:
  FakeUsbDevice& d_;
  int chunk_;
  std::vector<uint8_t> pending_;
};

class FakeUsbTransport : public ITransport {
 public:
  FakeUsbTransport(bool hid, FakeUsbDevice& d) : hid_(hid), d_(d) {}
  const char* Kind() const override { return hid_ ? "hid" : "bulk"; }
  std::vector<DeviceInfo> Enumerate(bool loader) override {
    if (loader) return {};
    DeviceInfo info;
    info.path = hid_ ? "fake-hid" : "fake-bulk";
    info.generation = 1;
    return {info};
  }
  // Each open gets a new Io object, so half-assembled reports do not carry over, while the replies
  // queued in the device do.
  std::unique_ptr<IChannel> Open(const DeviceInfo&) override {
    if (hid_) return std::make_unique<HidChannel>(std::make_unique<FakeHidIo>(d_));
    return std::make_unique<BulkChannel>(std::make_unique<FakeBulkIo>(d_, 512));
  }

 private:
  bool hid_;
  FakeUsbDevice& d_;
};

class UsbFramingTest : public ::testing::TestWithParam<bool> {
 protected:
  void TearDown() override { PortRegistry::Instance().CloseAll(); }
};

TEST_P(UsbFramingTest, WholeCommandsCrossTheFraming) {
  const bool hid = GetParam();
  sim::SimAdapterConfig cfg;
  cfg.adapterId = 0x7788F00D;
  FakeUsbDevice dev(std::make_shared<sim::SimAdapter>(cfg));
  PortRegistry::Instance().SetTransports({std::make_shared<FakeUsbTransport>(hid, dev)});
  CICE ice;
  ice.Open(0);
  ASSERT_TRUE(ice.IsOpen());
  EXPECT_EQ(ice.GetAdapterId(), 0x7788F00Du);
  std::vector<uint8_t> data(2500);
  // As 5 is odd, the pattern runs through all 256 byte values before it repeats, so data shifted
  // by one 63-byte report would not compare equal.
  for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<uint8_t>(i * 5);
  // Drops the writes made by opening and by the id request, leaving only those of the flash write.
  dev.writes = 0;
  ice.WriteFlashBuffer(0x400, data.data(), static_cast<uint32_t>(data.size()));
  if (hid) {
    // Every report but the last of a frame is full: 63 frame bytes each.
    uint32_t frames = (2500 + ice.GetMaxBlockData() - 1) / ice.GetMaxBlockData();
    // Each frame is counted with 24 bytes besides its data. For three frames that is 2572 bytes,
    // and 2572 / 63 + 3 allows 43 reports: the full ones plus one partly filled report per frame.
    uint32_t bytes = 2500 + frames * (12 + 12);
    EXPECT_LE(static_cast<uint32_t>(dev.writes), bytes / 63 + frames);
  } else {
    EXPECT_EQ(dev.writes, 3);  // one transfer per frame
  }
  std::vector<uint8_t> back(data.size());
  ice.ReadFlashBuffer(0x400, back.data(), static_cast<uint32_t>(back.size()));
  EXPECT_EQ(back, data);
  // Looks at the target memory directly, because a write and a read that were wrong in the same
  // way would still agree with each other.
  EXPECT_EQ(dynamic_cast<sim::PlainTargetMemory&>(dev.adapter_->Target()).Peek(0x400, 2500), data);
}

INSTANTIATE_TEST_SUITE_P(HidAndBulk, UsbFramingTest, ::testing::Values(true, false),
                         [](const auto& info) { return info.param ? "Hid" : "Bulk"; });

// A device that answers every read at once with something that is never a frame:
// HID reports with a zero first byte, or bulk bytes whose header is wrong. Past a
// generous limit it fails the read, so a reader that ignores its deadline makes the
// test fail instead of hanging it.
class Babbler {
 public:
  // The limit counts from construction, so the object is made just before the read it watches.
  explicit Babbler(std::chrono::milliseconds limit) : until_(std::chrono::steady_clock::now() + limit) {}
  bool Overran() {
    if (std::chrono::steady_clock::now() < until_) return false;
    overran = true;
    return true;
  }
  bool overran = false;

 private:
  std::chrono::steady_clock::time_point until_;
};

class BabblingHidIo : public HidReportIo {
 public:
  explicit BabblingHidIo(Babbler& b) : b_(b) {}
  bool WriteReport(const uint8_t*) override { return true; }
  // Never reports "nothing yet", so a reader that looks at its deadline only after an empty read
  // would keep going until the limit.
  int ReadReport(uint8_t* report, int) override {
    if (b_.Overran()) return -1;
    std::memset(report, 0x5A, kHidReportSize);
    report[0] = 0;  // not one of ours
    return 1;
  }
  void Close() override {}

 private:
  Babbler& b_;
};

class BabblingBulkIo : public BulkIo {
 public:
  explicit BabblingBulkIo(Babbler& b) : b_(b) {}
  int Out(const uint8_t*, int length, int) override { return length; }
  int In(uint8_t* data, int capacity, int) override {
    if (b_.Overran()) return -1;
    int n = std::min(capacity, 64);
    std::memset(data, 0x33, static_cast<std::size_t>(n));  // no frame magic
    return n;
  }
  void Close() override {}

 private:
  Babbler& b_;
};

TEST(UsbFramingDeadlineTest, ANonFrameStreamEndsAtTheDeadline) {
  for (bool hid : {true, false}) {
    SCOPED_TRACE(hid ? "hid" : "bulk");
    Babbler babbler(std::chrono::seconds(3));
    std::unique_ptr<IChannel> channel;
    if (hid)
      channel = std::make_unique<HidChannel>(std::make_unique<BabblingHidIo>(babbler));
    else
      channel = std::make_unique<BulkChannel>(std::make_unique<BabblingBulkIo>(babbler));
    std::vector<uint8_t> frame;
    // Starts as true so that a LinkIoError, swallowed below to let the other case run, still fails
    // the last check: the read has to return false by itself.
    bool got = true;
    try {
      // The 100 ms deadline lies far below the 3 s limit, so a slow host does not trip the overrun
      // check.
      got = channel->ReadFrame(frame, std::chrono::milliseconds(100));
    } catch (const LinkIoError&) {
    }
    EXPECT_FALSE(babbler.overran) << "the read went on far past its deadline";
    EXPECT_FALSE(got);
  }
}

TEST(UsbIdsTest, TableParsesAndRefusesBadText) {
  std::vector<UsbId> ids;
  ASSERT_TRUE(ParseUsbIds("1234:abcd:hid:1,1234:abce:loader:-1", ids));
  ASSERT_EQ(ids.size(), 2u);
  EXPECT_EQ(ids[0].vid, 0x1234);
  EXPECT_EQ(ids[0].pid, 0xABCD);
  EXPECT_EQ(ids[0].kind, UsbKind::kHid);
  EXPECT_EQ(ids[1].kind, UsbKind::kLoader);
  for (const char* bad :
       {"", "1234", "1234:abcd:hid", "12345:abcd:hid:1", "1234:abcd:modem:1", "1234:abcd:hid:7", "zz:abcd:hid:1"}) {
    // The copy already holds two entries, which shows that a refused text neither empties the list
    // nor adds the entries it had parsed.
    std::vector<UsbId> keep = ids;
    EXPECT_FALSE(ParseUsbIds(bad, keep)) << bad;
    EXPECT_EQ(keep.size(), 2u);
  }
  EXPECT_FALSE(UsbIdTable().empty());
}

}  // namespace
}  // namespace quillon::test
