// The adapter's offline-data area, written into and read from the simulated
// adapter's own flash. The test decodes that flash with its own copy of the
// layout, so a shifted offset in the program cannot hide behind a matching reader.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <memory>

#include "flows/offline_area.hpp"
#include "link/cice.hpp"
#include "link/hub_transport.hpp"
#include "link/port_registry.hpp"
#include "platform/os/crt_random.hpp"
#include "platform/text/string_ids.hpp"
#include "platform/text/string_table.hpp"
#include "sim/sim_adapter.hpp"
#include "tests/flows/recording_endpoint.hpp"

namespace quillon::test {
namespace {

namespace mcu = link::proto::mcu;
using flows::kOfflineStamp;

// The area as the adapter's firmware sees it, by generation (offsets below top).
struct AreaSpec {
  const char* name;
  int generation;
  uint32_t page;
  uint32_t header, total, success, further, second, first;
  uint32_t headerSize, readSize, randomAt, passwordAt, totalBitmapAt, bits;
  uint32_t minData;  // smallest data area accepted
};

const AreaSpec kAreas[] = {
    {"gen0", 0, 512, 0x400, 0x800, 0xA00, 0xC00, 0xE00, 0x1000, 512, 84, 84, 116, 52, 128, 0x2400},
    {"gen1", 1, 4096, 0x2000, 0x4000, 0x5000, 0x6000, 0x7000, 0x8000, 852, 852, 420, 452, 164, 1024, 0x14000},
    {"gen2", 2, 8192, 0x4000, 0x8000, 0xA000, 0xC000, 0xE000, 0x10000, 1236, 1236, 804, 836, 292, 2048, 0x28000},
};

void PrintTo(const AreaSpec& a, std::ostream* os) { *os << a.name; }

std::string OfflineText() { return text::Load(IDS_ERROR_OFFLINE_DATA, "IDS_ERROR_OFFLINE_DATA"); }

class OfflineArea : public ::testing::TestWithParam<AreaSpec> {
 protected:
  void SetUp() override {
    link::InProcessHub::Instance().DetachAll();
    link::PortRegistry::Instance().SetTransports({std::make_shared<link::HubTransport>()});
    sim::SimAdapterConfig cfg;
    cfg.generation = GetParam().generation;
    adapter_ = std::make_shared<sim::SimAdapter>(cfg);
    log_ = std::make_shared<RecordingEndpoint>(adapter_);
    link::InProcessHub::Instance().Attach("a0", log_);
    ice_.Open();
    ASSERT_EQ(ice_.Get_PortState(), GetParam().generation);
    // The simulated adapter's data area ends where its flash ends (generation 2
    // reports a layout from 0 to the flash end).
    top_ = mcu::LayoutFor(GetParam().generation).flashSize;
  }
  void TearDown() override {
    link::PortRegistry::Instance().CloseAll();
    link::InProcessHub::Instance().DetachAll();
  }

  // A header as an offline-image builder fills it.
  std::vector<uint8_t> BuilderHeader() const {
    const AreaSpec& a = GetParam();
    std::vector<uint8_t> h(a.headerSize, 0xFF);
    auto put = [&](uint32_t at, uint32_t v) {
      for (int b = 0; b < 4; ++b) h[at + b] = uint8_t(v >> (8 * b));
    };
    put(0, kOfflineStamp);
    put(4, 8062);
    put(8, 0x00012345u);
    std::memset(&h[12], 0, 16);
    std::memcpy(&h[12], "Sylvex Series", 13);
    put(28, 0x5F00AA11u);
    put(32, 0);
    std::fill(h.begin() + 36, h.begin() + a.totalBitmapAt + a.bits / 8, 0xFF);
    std::memcpy(&h[a.passwordAt], "s3cret", 6);
    // Family option words: one in the last unread word after the password, one
    // right after that range.
    put(a.passwordAt + 32 + 12, 0x5A5A5A5Au);
    put(a.passwordAt + 32 + 16, 0xA5A5A5A5u);
    return h;
  }
  std::vector<uint8_t> Flash(uint32_t below, uint32_t n) { return adapter_->McuBytes(top_ - below, n); }
  void SetCounter(uint32_t areaBelow, uint32_t index, uint32_t value) {
    adapter_->Mcu().SetWord(top_ - areaBelow + 4 * index, value);
  }
  std::string Refusal(const std::function<void()>& f) {
    try {
      f();
    } catch (const CICEException& e) {
      return e.GetText();
    }
    return "";
  }
  // Sets where the data area starts (CONFIG1 of the adapter's microcontroller;
  // generation 2 reads the same word at 0x0F300004).
  void SetDataStart(uint32_t address) {
    adapter_->Mcu().SetWord(mcu::LayoutFor(GetParam().generation).configBase + 4, address);
  }

  std::shared_ptr<sim::SimAdapter> adapter_;
  std::shared_ptr<RecordingEndpoint> log_;
  CICE ice_;
  uint32_t top_ = 0;
};

TEST_P(OfflineArea, WriterPutsEveryPieceWhereTheAdapterReadsIt) {
  const AreaSpec& a = GetParam();
  // Old data in every page the writer owns (programming only clears bits, so
  // a page left unerased shows), and a neighbour it must not touch.
  for (uint32_t below : {a.header, a.total, a.success, a.further, a.second, a.first})
    adapter_->Mcu().SetWord(top_ - below + 8, 0);
  adapter_->Mcu().SetWord(top_ - a.first - 4, 0x0BADF00Du);
  const auto header = BuilderHeader();
  uint32_t first[128], second[128];
  for (uint32_t i = 0; i < 128; ++i) first[i] = 0x1000u + i, second[i] = 0x2000u + i;
  log_->Clear();
  flows::WriteOfflineInfo(&ice_, a.generation, header.data(), first, second);

  auto written = Flash(a.header, a.headerSize);
  std::vector<uint8_t> random(written.begin() + a.randomAt, written.begin() + a.randomAt + 32);
  EXPECT_FALSE(std::all_of(random.begin(), random.end(), [](uint8_t b) { return b == 0xFF; }));
  std::copy(header.begin() + a.randomAt, header.begin() + a.randomAt + 32, written.begin() + a.randomAt);
  EXPECT_EQ(written, header);  // everything else exactly as given, password in clear where the adapter looks
  EXPECT_EQ(std::string(written.begin() + a.passwordAt, written.begin() + a.passwordAt + 6), "s3cret");
  for (uint32_t below : {a.total, a.success, a.further}) {
    auto page = Flash(below, a.page);
    EXPECT_TRUE(std::all_of(page.begin(), page.end(), [](uint8_t b) { return b == 0xFF; })) << std::hex << below;
  }
  auto blockWord = [&](uint32_t below, uint32_t i) { return adapter_->Mcu().Word(top_ - below + 4 * i); };
  for (uint32_t i : {0u, 1u, 127u}) {
    EXPECT_EQ(blockWord(a.first, i), 0x1000u + i);
    EXPECT_EQ(blockWord(a.second, i), 0x2000u + i);
  }
  EXPECT_EQ(adapter_->Mcu().Word(top_ - a.first - 4), 0x0BADF00Du);
  // The adapter is told to look at its data again and left in normal flash access.
  std::vector<uint32_t> modes;
  for (const auto& r : log_->Requests())
    if (r.command == link::proto::kCmdSetFlashMode) modes.push_back(r.words.at(0) & 0xFF);
  ASSERT_GE(modes.size(), 2u);
  EXPECT_EQ(std::vector<uint32_t>(modes.end() - 2, modes.end()), (std::vector<uint32_t>{2, 0}));
  EXPECT_EQ(adapter_->FlashMode(), 0);

  // A second write draws new random bytes, even with the C generator restarted
  // where it was: they come from the system, not from it.
  os::Srand(1);
  flows::WriteOfflineInfo(&ice_, a.generation, header.data(), first, second);
  const auto seeded = Flash(a.header - a.randomAt, 32);
  os::Srand(1);
  flows::WriteOfflineInfo(&ice_, a.generation, header.data(), nullptr, nullptr);
  auto again = Flash(a.header - a.randomAt, 32);
  EXPECT_NE(again, random);
  EXPECT_NE(again, seeded);
  EXPECT_EQ(blockWord(a.first, 0), 0x1000u);  // no first block given: its page is kept
  EXPECT_EQ(blockWord(a.second, 0), 0xFFFFFFFFu);
}

TEST_P(OfflineArea, ReaderReturnsTheHeaderAndTheCountersTheAdapterAdvanced) {
  const AreaSpec& a = GetParam();
  const auto header = BuilderHeader();
  flows::WriteOfflineInfo(&ice_, a.generation, header.data(), nullptr, nullptr);
  std::vector<uint8_t> got(a.readSize, 0);
  uint32_t ok = 99, all = 99;
  // Freshly written: both counters start at the first (erased) word.
  flows::ReadOfflineHeader(&ice_, a.generation, got.data(), &ok, &all);
  EXPECT_EQ(ok, 0u);
  EXPECT_EQ(all, 0u);
  std::vector<uint8_t> want(header.begin(), header.begin() + a.readSize);
  if (a.generation > 0) std::fill(want.begin() + a.randomAt, want.begin() + a.randomAt + 80, 0xFF);
  EXPECT_EQ(got, want);

  // Runs of the adapter: it programs counter words one after the other; a
  // stale word after the first erased one does not count.
  for (uint32_t i = 0; i < 5; ++i) SetCounter(a.total, i, 11 + i);
  SetCounter(a.total, 6, 999);
  for (uint32_t i = 0; i < 3; ++i) SetCounter(a.success, i, 7 + i);
  log_->Clear();
  flows::ReadOfflineHeader(&ice_, a.generation, got.data(), &ok, &all);
  EXPECT_EQ(ok, 9u);
  EXPECT_EQ(all, 15u);
  // Read as memory, a run at a time: a connect does not pay a controller command
  // (five requests) for every word of the header.
  EXPECT_LT(log_->Requests().size(), 50u);

  // The generation's own entry point reads the same.
  void (*const readers[])(CICE*, uint8_t*, uint32_t*, uint32_t*) = {
      flows::ReadOfflineHeaderV1, flows::ReadOfflineHeaderV2, flows::ReadOfflineHeaderV3};
  std::vector<uint8_t> fixed(a.readSize, 0);
  ok = all = 0;
  readers[a.generation](&ice_, fixed.data(), &ok, &all);
  EXPECT_EQ(fixed, want);
  EXPECT_EQ(ok, 9u);
  EXPECT_EQ(all, 15u);
}

TEST_P(OfflineArea, BitmapsSelectTheCounterWordsLeastSignificantBitFirst) {
  const AreaSpec& a = GetParam();
  auto header = BuilderHeader();
  // Successful runs: only word 9 (byte 1, bit 1). Total runs: only the last word.
  std::fill(header.begin() + 36, header.begin() + a.totalBitmapAt + a.bits / 8, 0x00);
  header[36 + 1] = 0x02;
  header[a.totalBitmapAt + a.bits / 8 - 1] = 0x80;
  flows::WriteOfflineInfo(&ice_, a.generation, header.data(), nullptr, nullptr);
  SetCounter(a.success, 1, 0x55);  // decoys a wrong bit order would find
  SetCounter(a.success, 8, 0x66);
  SetCounter(a.success, 9, 42);
  SetCounter(a.total, a.bits - 1, 77);
  uint32_t ok = 0, all = 0;
  flows::ReadOfflineHeader(&ice_, a.generation, nullptr, &ok, &all);
  EXPECT_EQ(ok, 42u);
  EXPECT_EQ(all, 77u);

  // A bitmap that marks nothing finds no counter: the data is refused.
  std::fill(header.begin() + 36, header.begin() + a.totalBitmapAt + a.bits / 8, 0x00);
  flows::WriteOfflineInfo(&ice_, a.generation, header.data(), nullptr, nullptr);
  EXPECT_EQ(Refusal([&] { flows::ReadOfflineHeader(&ice_, a.generation, nullptr, &ok, &all); }), OfflineText());
}

TEST_P(OfflineArea, RefusesForeignDataOtherGenerationsAndTooSmallAreas) {
  const AreaSpec& a = GetParam();
  const auto header = BuilderHeader();
  uint32_t ok = 0, all = 0;
  // Nothing written: no stamp.
  EXPECT_EQ(Refusal([&] { flows::ReadOfflineHeader(&ice_, a.generation, nullptr, &ok, &all); }), OfflineText());
  // Another generation's functions refuse this adapter without touching it.
  const int other = (a.generation + 1) % 3;
  EXPECT_EQ(Refusal([&] { flows::ReadOfflineHeader(&ice_, other, nullptr, &ok, &all); }), OfflineText());
  EXPECT_EQ(Refusal([&] { flows::WriteOfflineInfo(&ice_, other, header.data(), nullptr, nullptr); }), OfflineText());
  EXPECT_EQ(adapter_->McuBytes(top_ - a.header, 4), (std::vector<uint8_t>(4, 0xFF)));

  // The smallest data area that holds the area is accepted, one page less is not.
  SetDataStart(top_ - a.minData);
  EXPECT_EQ(Refusal([&] { flows::WriteOfflineInfo(&ice_, a.generation, header.data(), nullptr, nullptr); }), "");
  EXPECT_EQ(Refusal([&] { flows::ReadOfflineHeader(&ice_, a.generation, nullptr, &ok, &all); }), "");
  SetDataStart(top_ - a.minData + a.page);
  EXPECT_EQ(Refusal([&] { flows::ReadOfflineHeader(&ice_, a.generation, nullptr, &ok, &all); }), OfflineText());
  EXPECT_EQ(Refusal([&] { flows::WriteOfflineInfo(&ice_, a.generation, header.data(), nullptr, nullptr); }),
            OfflineText());
  EXPECT_EQ(Refusal([&] { flows::EraseAdapterOfflineData(&ice_); }), OfflineText());
}

// The lenient reader tells what it found where the strict one refuses, and
// reads a count log whose first marked word is erased as 0.
TEST_P(OfflineArea, TheLenientReaderTellsWhatItFound) {
  const AreaSpec& a = GetParam();
  uint32_t ok = 7, all = 7;
  EXPECT_EQ(flows::ReadOfflineArea(&ice_, a.generation, nullptr, &ok, &all), flows::OfflineAreaFound::NoData);
  EXPECT_EQ(flows::ProbeOfflineArea(&ice_, a.generation), flows::OfflineAreaFound::Data);

  auto header = BuilderHeader();
  std::fill(header.begin() + 36, header.begin() + a.totalBitmapAt + a.bits / 8, 0x00);
  header[36 + 1] = 0x02;  // word 9 only, still erased
  header[a.totalBitmapAt] = 0x07;
  flows::WriteOfflineInfo(&ice_, a.generation, header.data(), nullptr, nullptr);
  SetCounter(a.total, 0, 5);
  SetCounter(a.total, 1, 6);
  EXPECT_EQ(flows::ReadOfflineArea(&ice_, a.generation, nullptr, &ok, &all), flows::OfflineAreaFound::Data);
  EXPECT_EQ(ok, 0u);
  EXPECT_EQ(all, 6u);
  EXPECT_EQ(Refusal([&] { flows::ReadOfflineHeader(&ice_, a.generation, nullptr, &ok, &all); }), OfflineText());

  SetDataStart(top_ - a.minData + a.page);
  EXPECT_EQ(flows::ReadOfflineArea(&ice_, a.generation, nullptr, &ok, &all), flows::OfflineAreaFound::NoArea);
  EXPECT_EQ(flows::ProbeOfflineArea(&ice_, a.generation), flows::OfflineAreaFound::NoArea);
}

TEST_P(OfflineArea, EraseClearsHeaderAndCountersButKeepsTheBlocks) {
  const AreaSpec& a = GetParam();
  uint32_t block[128];
  for (uint32_t i = 0; i < 128; ++i) block[i] = i;
  flows::WriteOfflineInfo(&ice_, a.generation, BuilderHeader().data(), block, block);
  SetCounter(a.total, 0, 3);
  SetCounter(a.success, 0, 2);
  adapter_->Mcu().SetWord(top_ - a.further, 0x1234u);
  flows::EraseAdapterOfflineData(&ice_);
  for (uint32_t below : {a.header, a.total, a.success, a.further}) {
    auto page = Flash(below, a.page);
    EXPECT_TRUE(std::all_of(page.begin(), page.end(), [](uint8_t b) { return b == 0xFF; })) << std::hex << below;
  }
  EXPECT_EQ(adapter_->Mcu().Word(top_ - a.first + 4), 1u);
  EXPECT_EQ(adapter_->Mcu().Word(top_ - a.second + 4), 1u);
  EXPECT_EQ(adapter_->FlashMode(), 0);
  uint32_t ok = 0, all = 0;
  EXPECT_EQ(Refusal([&] { flows::ReadOfflineHeader(&ice_, a.generation, nullptr, &ok, &all); }), OfflineText());
}

INSTANTIATE_TEST_SUITE_P(Generations, OfflineArea, ::testing::ValuesIn(kAreas),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace quillon::test
