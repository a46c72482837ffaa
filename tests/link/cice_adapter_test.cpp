#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>

#include "link/scoped_flash_mode.hpp"
#include "sim/target/sim_target.hpp"
#include "sim_fixture.hpp"

namespace quillon::test {
namespace {

using link::proto::kFlashModeOffline;
using link::proto::kOfflinePasswordMask;

class CiceAdapterTest : public HubFixture {};

TEST_F(CiceAdapterTest, OpenFindsNothingWithoutThrowing) {
  CICE ice;
  ice.Open(0);
  EXPECT_FALSE(ice.IsOpen());
  EXPECT_EQ(ice.GetDeviceCount(), 0u);
  EXPECT_EQ(ThrownText([&] { ice.OpenOrThrow(); }), "No ICE Device Found. Please Check the Link!");
  EXPECT_EQ(ThrownText([&] { ice.Get_PortState(); }), "ICE: protocol error - Get_PortState!");
  EXPECT_EQ(ThrownText([&] { ice.GetAdapterInputs(); }), "There is no Varrow connected to a USB port.");
  EXPECT_FALSE(ice.IsTargetConnected());
  EXPECT_EQ(ice.GetAdapterId(), 0u);
}

TEST_F(CiceAdapterTest, GenerationsIdsAndIdentity) {
  struct Case {
    int gen;
    uint32_t fw;
    bool pro;
    uint32_t id;
    uint32_t expectExtra;
    const char* model;
  };
  const Case cases[] = {
      {0, 6000, false, 0x11111111, 0xFFFFFFFFu, "Varrow"},
      {1, 6459, false, 0x22222222, 256 * 1024, "Varrow2"},
      {2, 8062, true, 0x7788ABCD, 256 * 1024, "Varrow3 Pro"},
  };
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    sim::SimAdapterConfig cfg;
    cfg.generation = cases[i].gen;
    cfg.firmwareVersion = cases[i].fw;
    cfg.pro = cases[i].pro;
    cfg.adapterId = cases[i].id;
    cfg.voltageMask = cases[i].pro ? 15 : 4;
    AddAdapter("a" + std::to_string(i), cfg);
  }
  CICE ice;
  ice.Open(0);
  ASSERT_EQ(ice.GetDeviceCount(), std::size(cases));
  EXPECT_EQ(ice.GetSelectedDevice(), 0);
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    SCOPED_TRACE(i);
    const Case& c = cases[i];
    ice.SelectDevice(static_cast<unsigned>(i));
    EXPECT_EQ(ice.Get_PortState(), c.gen);
    uint32_t pid = 0, extra = 0;
    uint8_t pro = 9;
    uint16_t r1 = 0xAAAA, r2 = 0xAAAA;
    AdapterModelInfo model;
    char suffix[5] = {};
    EXPECT_EQ(ice.GetAdapterInfo(8062, &pid, &pro, &r1, &r2, &extra, &model, suffix), c.fw);
    EXPECT_EQ(pid, link::proto::ProductIdForGeneration(c.gen));
    EXPECT_EQ(pro, c.pro ? 1 : 0);
    EXPECT_EQ(extra, c.expectExtra);
    EXPECT_EQ(model.voltageMask, c.pro ? 15u : 4u);
    EXPECT_EQ(model.modelName, c.model);
    EXPECT_STREQ(suffix, "r");
    if (c.pro) {
      EXPECT_EQ(r2, 5000);
    } else {
      EXPECT_EQ(r1, 0xAAAA);  // readings only come from a Pro adapter
    }
    EXPECT_EQ(ice.GetAdapterId(), c.id);
  }
}

// The ports are the process's, but an adapter object that goes closes only
// what no other object holds: another object's adapter stays open and usable
// (several engines in one process each keep their own).
TEST_F(CiceAdapterTest, PortsAreSharedAndAnObjectClosesOnlyWhatNoOtherHolds) {
  AddAdapter("a");
  AddAdapter("b");
  CICE first;
  first.Open(0);
  ASSERT_EQ(first.GetDeviceCount(), 2u);
  first.SelectDevice(5);  // beyond the count: nothing changes
  EXPECT_EQ(first.GetSelectedDevice(), 0);
  {
    CICE second;
    second.Open(0);  // finds the open ports
    EXPECT_EQ(second.GetDeviceCount(), 2u);
    second.SelectDevice(1);
    EXPECT_EQ(second.GetSelectedDevice(), 1);
  }
  EXPECT_TRUE(first.IsOpen());
  EXPECT_EQ(first.GetDeviceCount(), 1u);
  EXPECT_EQ(ThrownText([&] { first.GetAdapterInputs(); }), "");
  first.Close();
  EXPECT_FALSE(first.IsOpen());
  EXPECT_EQ(ThrownText([&] { first.GetAdapterInputs(); }), "There is no Varrow connected to a USB port.");
  // A caller that waits for a lost adapter learns of it from the identity request too.
  EXPECT_EQ(ThrownText([&] { first.GetAdapterInfo(8062); }), "There is no Varrow connected to a USB port.");
}

TEST_F(CiceAdapterTest, IdentifyGoesOutTwice) {
  auto a = AddAdapter("a");
  CICE ice;
  ice.Open(0);
  auto before = a->SeenSequenceNumbers().size();
  ice.GetAdapterInfo(0xFFFFFFFFu);
  auto seqs = a->SeenSequenceNumbers();
  ASSERT_EQ(seqs.size(), before + 2);
  EXPECT_NE(seqs[seqs.size() - 1], seqs[seqs.size() - 2]);
}

TEST_F(CiceAdapterTest, ClockPowerAndConfig) {
  sim::SimAdapterConfig cfg;
  cfg.generation = 2;
  cfg.pro = true;
  auto a = AddAdapter("a", cfg);
  CICE ice;
  ice.Open(0);
  uint16_t readings[3] = {};
  uint8_t powered = 0;
  ASSERT_TRUE(ice.SetClockAndPower(5000, 3300, true, readings, &powered));
  EXPECT_EQ(powered, 1);
  EXPECT_EQ(readings[0], 3300);
  EXPECT_TRUE(a->TargetPowered());
  unsigned clock = 0;
  int second = -1;
  short mv = 0;
  ASSERT_TRUE(ice.Get_Config(&clock, &second, &mv));
  EXPECT_EQ(clock, a->ClockKHz());
  EXPECT_LE(clock, 5000u);  // quantised down, never above what was asked
  EXPECT_EQ(mv, 3300);
  // 8051 chip types take the clock word as it is.
  ASSERT_TRUE(ice.Set_Config(12345, 0x811, 5000, false, nullptr, 0, true, nullptr));
  EXPECT_EQ(a->ClockKHz(), 12345u);
}

TEST_F(CiceAdapterTest, LedsInputsOptionsAndDeviceId) {
  sim::SimAdapterConfig cfg;
  cfg.generation = 0;
  cfg.inputs = 0x2;
  auto a = AddAdapter("a", cfg);
  CICE ice;
  ice.Open(0);
  ice.BlinkAdapterLeds(15, 70, 7);
  ASSERT_EQ(a->Blinks().size(), 1u);
  EXPECT_EQ(a->Blinks()[0].count, 7u);
  EXPECT_EQ(ice.GetAdapterInputs(), 0x2u);
  ice.SetOption("FlashSelect", "LDROM");
  EXPECT_EQ(ice.GetOption("FlashSelect"), "LDROM");
  EXPECT_EQ(ice.Get_DeviceID(0), 0x2BA01477u);
  EXPECT_TRUE(ice.IsTargetConnected());
  a->SetTargetPresent(false);
  EXPECT_FALSE(ice.IsTargetConnected());
  EXPECT_EQ(ThrownText([&] { ice.Get_DeviceID(0); }), "ICE: Device ID not found!");
  // Types 3 and 4 swallow every error; type 0 does not.
  EXPECT_NO_THROW(ice.MCU_RESET(1, 3, 0, 0));
  EXPECT_NO_THROW(ice.MCU_RESET(6, 4, 3, 0));
  EXPECT_THROW(ice.MCU_RESET(1, 0, 0, 0), CICEException);
}

TEST_F(CiceAdapterTest, AdapterErrorsCarryTheirCode) {
  AddAdapter("a");
  CICE ice;
  ice.Open(0);
  EXPECT_EQ(ThrownText([&] { ice.GetOfflineError(nullptr, nullptr); }), "ICE: no offline error recorded!");
  EXPECT_EQ(ice.GetLastCmdError(), 13);
  EXPECT_EQ(ice.GetAdapterInputs(), 0u);
  EXPECT_EQ(ice.GetLastCmdError(), 0);
}

TEST_F(CiceAdapterTest, OfflineErrorIsReported) {
  auto a = AddAdapter("a");
  a->SetOfflineError(7, 0x100, 0x200);
  CICE ice;
  ice.Open(0);
  int w1 = 0, w2 = 0;
  EXPECT_EQ(ice.GetOfflineError(&w1, &w2), 7);
  EXPECT_EQ(w1, 0x100);
  EXPECT_EQ(w2, 0x200);
}

TEST_F(CiceAdapterTest, WriteReadFlashReachesTheChipInMaxBlockPieces) {
  auto a = AddAdapter("a");
  CICE ice;
  ice.Open(0);
  std::vector<uint8_t> data(5000 + 3);  // not a whole number of pieces, not a whole word
  for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<uint8_t>(i * 7 + 1);
  auto before = a->SeenSequenceNumbers().size();
  ice.WriteFlashBuffer(0x1000, data.data(), static_cast<uint32_t>(data.size()));
  std::size_t pieces = (data.size() + ice.GetMaxBlockData() - 1) / ice.GetMaxBlockData();
  EXPECT_EQ(a->SeenSequenceNumbers().size() - before, pieces);
  auto* mem = dynamic_cast<sim::PlainTargetMemory*>(&a->Target());
  ASSERT_NE(mem, nullptr);
  EXPECT_EQ(mem->Peek(0x1000, static_cast<uint32_t>(data.size())), data);
  EXPECT_EQ(mem->Peek(0x1000 + static_cast<uint32_t>(data.size()), 1)[0], 0xFF);  // padding left erased
  std::vector<uint8_t> back(data.size());
  ice.ReadFlashBuffer(0x1000, back.data(), static_cast<uint32_t>(back.size()));
  EXPECT_EQ(back, data);
  uint32_t sum = 0;
  for (uint8_t b : data) sum += b;
  EXPECT_EQ(ice.Read_Checksum(0x1000, static_cast<uint32_t>(data.size())), sum);
  // A whole-chip erase keeps the CONFIG words it is given.
  uint32_t keep = 0xFFFFFBFBu;
  ice.Erase_FlashChip(1, &keep, 0);
  EXPECT_EQ(mem->Peek(0x1000, 4), std::vector<uint8_t>(4, 0xFF));
  EXPECT_EQ(mem->Peek(0x300000, 4), (std::vector<uint8_t>{0xFB, 0xFB, 0xFF, 0xFF}));
  EXPECT_EQ(ThrownText([&] { ice.ReadFlashBuffer(0x7FFFFF00, back.data(), 16); }), "ICE: flash address out of range!");
}

TEST_F(CiceAdapterTest, MaxTransferAndBlockData) {
  AddAdapter("a");
  CICE ice;
  ice.Open(0);
  EXPECT_EQ(ice.GetMaxTransfer() % 4, 0);
  EXPECT_EQ(ice.GetMaxBlockData(), ice.GetMaxTransfer() - 12);
}

// The adapter's offline flash: mode 1 opens it by the password of the stored
// header, wrong password requests count, and the data is erased after too many.
std::array<uint8_t, 32> PasswordBlock(const std::string& pw) {
  std::array<uint8_t, 32> b;
  b.fill(0xFF);
  std::memcpy(b.data(), pw.data(), std::min<std::size_t>(pw.size(), 32));
  return b;
}

TEST_F(CiceAdapterTest, OfflinePasswordCountsAndErases) {
  sim::SimAdapterConfig cfg;
  cfg.offlineAttemptLimit = 3;
  auto a = AddAdapter("a", cfg);
  CICE ice;
  ice.Open(0);
  const std::vector<uint8_t> payload = {1, 2, 3, 4, 5, 6, 7, 8};
  {
    ScopedFlashMode guard(&ice, kFlashModeOffline, "secret");
    ASSERT_FALSE(guard.failed);
    ice.Erase_FlashChip();
    ice.WriteFlashBuffer(0, payload.data(), static_cast<uint32_t>(payload.size()));
  }
  EXPECT_EQ(a->FlashMode(), 0);
  EXPECT_EQ(a->OfflineFlash(0, 8), payload);

  auto ask = PasswordBlock("");
  EXPECT_EQ(ice.Check_User_Password(ask.data(), 0) & 0xFF, kOfflinePasswordMask);  // 0 failures
  EXPECT_EQ(ice.Check_User_Password(PasswordBlock("secret").data(), 1) & 0xFF, kOfflinePasswordMask);

  ice.Check_User_Password(PasswordBlock("guess1").data(), 1);
  EXPECT_EQ((ice.Check_User_Password(ask.data(), 0) ^ kOfflinePasswordMask) & 0xFF, 1u);
  uint32_t answer = ice.Check_User_Password(PasswordBlock("guess2").data(), 1);
  EXPECT_EQ((answer ^ kOfflinePasswordMask) & 0xFF, 2u);
  EXPECT_EQ(answer & link::proto::kOfflineErasedBit, 0u);
  EXPECT_EQ(a->OfflineFlash(0, 8), payload);

  answer = ice.Check_User_Password(PasswordBlock("guess3").data(), 1);  // the third failure
  EXPECT_NE(answer & link::proto::kOfflineErasedBit, 0u);
  EXPECT_EQ(a->OfflineFlash(0, 8), std::vector<uint8_t>(8, 0xFF));
  EXPECT_EQ(a->StoredOfflinePassword(), "");
  // Erased data has no password any more.
  ScopedFlashMode open(&ice, kFlashModeOffline, "anything");
  EXPECT_FALSE(open.failed);
}

// A refused open of the offline flash is only refused: the adapter counts the
// attempts of its password command alone. Every window opens the offline flash
// with the password it kept when it meets an adapter, so a counted refusal would
// erase a protected adapter's data after a few connects nobody typed anything in.
TEST_F(CiceAdapterTest, RefusedOfflineOpensAreNotCounted) {
  auto a = AddAdapter("a");
  // The delays that slow guessing are the simulator's own test; here a clock
  // that only the delays move keeps the refusals from being waited out.
  struct Clock {
    std::mutex mutex;
    std::chrono::steady_clock::time_point now = std::chrono::steady_clock::now();
  };
  auto clock = std::make_shared<Clock>();
  a->SetGuessClock({[clock] {
                      std::lock_guard lock(clock->mutex);
                      return clock->now;
                    },
                    [clock](std::chrono::milliseconds ms) {
                      std::lock_guard lock(clock->mutex);
                      clock->now += ms;
                    }});
  CICE ice;
  ice.Open(0);
  const std::vector<uint8_t> payload = {9, 8, 7, 6, 5, 4, 3, 2};
  a->StoreOfflineHeader("7391");
  {
    ScopedFlashMode guard(&ice, kFlashModeOffline, "7391");
    ASSERT_FALSE(guard.failed);
    ice.Erase_FlashChip();
    ice.WriteFlashBuffer(0, payload.data(), static_cast<uint32_t>(payload.size()));
  }
  const auto ask = PasswordBlock("");
  for (uint32_t n = 1; n <= 3 * link::proto::kDefaultOfflineAttemptLimit; ++n) {
    ScopedFlashMode wrong(&ice, kFlashModeOffline, n % 2 ? "" : "0000");
    EXPECT_TRUE(wrong.failed);
  }
  EXPECT_EQ(a->FailedAttempts(), 0u);
  EXPECT_EQ((ice.Check_User_Password(ask.data(), 0) ^ kOfflinePasswordMask) & 0xFF, 0u);
  EXPECT_EQ(a->OfflineFlash(0, 8), payload);
  EXPECT_EQ(a->StoredOfflinePassword(), "7391");
  {
    ScopedFlashMode right(&ice, kFlashModeOffline, "7391");
    ASSERT_FALSE(right.failed);
    std::vector<uint8_t> back(8);
    ice.ReadFlashBuffer(0, back.data(), 8);
    EXPECT_EQ(back, payload);
  }
  // The password command still counts, and erases at its limit.
  for (uint32_t n = 1; n <= link::proto::kDefaultOfflineAttemptLimit; ++n)
    ice.Check_User_Password(PasswordBlock("0000").data(), 1);
  EXPECT_EQ(a->OfflineFlash(0, 8), std::vector<uint8_t>(8, 0xFF));
  EXPECT_EQ(a->StoredOfflinePassword(), "");
}

// Erasing the offline flash in mode 1 sets the password to the name the mode was
// opened with, in the header in the adapter's own flash.
TEST_F(CiceAdapterTest, OfflineEraseSetsThePasswordOfTheOpenedMode) {
  for (int generation : {0, 1, 2}) {
    SCOPED_TRACE(generation);
    sim::SimAdapterConfig cfg;
    cfg.generation = generation;
    const std::string name = "erase" + std::to_string(generation);
    auto a = AddAdapter(name, cfg);
    CICE ice;
    ice.Open(0);
    ASSERT_EQ(a->StoredOfflinePassword(), "");
    {
      ScopedFlashMode open(&ice, kFlashModeOffline, "fresh-pw");
      ASSERT_FALSE(open.failed);
      ice.Erase_FlashChip();
    }
    EXPECT_EQ(a->StoredOfflinePassword(), "fresh-pw");
    {
      ScopedFlashMode stale(&ice, kFlashModeOffline, "other");
      EXPECT_TRUE(stale.failed);
    }
    EXPECT_EQ(a->FailedAttempts(), 0u);  // a refused open is no attempt of the password command
    {
      ScopedFlashMode again(&ice, kFlashModeOffline, "fresh-pw");
      ASSERT_FALSE(again.failed);
      ice.Erase_FlashChip();
    }
    EXPECT_EQ(a->StoredOfflinePassword(), "fresh-pw");
    ice.Close();
    link::InProcessHub::Instance().Detach(name);
  }
}

// A download with a new password opens with the old one, erases, writes and stores
// the new header; its verify opens with the new password and the old one is refused.
TEST_F(CiceAdapterTest, OfflinePasswordIsTheStoredHeaders) {
  for (int generation : {0, 1, 2}) {
    SCOPED_TRACE(generation);
    sim::SimAdapterConfig cfg;
    cfg.generation = generation;
    auto a = AddAdapter("gen" + std::to_string(generation), cfg);
    CICE ice;
    ice.Open(0);
    a->StoreOfflineHeader("old");
    {
      ScopedFlashMode open(&ice, kFlashModeOffline, "old");
      ASSERT_FALSE(open.failed);
      ice.Erase_FlashChip();
    }
    EXPECT_EQ(a->StoredOfflinePassword(), "old");  // erasing the data keeps the header
    a->StoreOfflineHeader("new");
    {
      ScopedFlashMode verify(&ice, kFlashModeOffline, "new");
      EXPECT_FALSE(verify.failed);
    }
    {
      ScopedFlashMode stale(&ice, kFlashModeOffline, "old");
      EXPECT_TRUE(stale.failed);
    }
    EXPECT_EQ(a->FailedAttempts(), 0u);  // a refused open is no attempt of the password command
    ice.Close();
    link::InProcessHub::Instance().Detach("gen" + std::to_string(generation));
  }
}

TEST_F(CiceAdapterTest, ScopedFlashModeReturnsToZeroOnUnwind) {
  auto a = AddAdapter("a");
  CICE ice;
  ice.Open(0);
  try {
    ScopedFlashMode guard(&ice, link::proto::kFlashModeSpiByte0, "435A4250");
    ASSERT_FALSE(guard.failed);
    EXPECT_EQ(a->FlashMode(), 6);
    throw CICEException("boom");
  } catch (const CICEException&) {
  }
  EXPECT_EQ(a->FlashMode(), 0);
  EXPECT_EQ(ice.GetFlashMode(), 0);
}

// A switch the adapter refuses (or an image file that cannot be opened) leaves the
// flash commands pointing at the target chip: the erase and writes that were meant
// for the other flash are refused until a switch succeeds, and the chip keeps its data.
TEST_F(CiceAdapterTest, FlashChangesAreRefusedAfterAFailedModeSwitch) {
  struct Case {
    const char* name;
    int mode;
    const char* text;
  };
  const Case cases[] = {
      {"offline flash, wrong password", kFlashModeOffline, "guess"},
      {"image file in a missing folder", link::proto::kFlashModeImageFile, "/nonexistent-quillon/x/Varrow3.us"},
  };
  auto a = AddAdapter("a");
  CICE ice;
  ice.Open(0);
  {
    ScopedFlashMode offline(&ice, kFlashModeOffline, "secret");
    ASSERT_FALSE(offline.failed);
    ice.Erase_FlashChip();
  }
  a->StoreOfflineHeader("secret");
  auto& chip = dynamic_cast<sim::PlainTargetMemory&>(a->Target());
  const std::vector<uint8_t> firmware(512, 0x5A);
  ice.WriteFlashBuffer(0, firmware.data(), 512);
  const std::vector<uint8_t> image(64, 0x12);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    {
      ScopedFlashMode guard(&ice, c.mode, c.text);
      ASSERT_TRUE(guard.failed);
      EXPECT_EQ(ThrownText([&] { ice.Erase_FlashChip(); }), "ICE: protocol error - Erase_FlashChip!");
      EXPECT_EQ(ice.GetLastCmdError(), link::proto::kErrRefused);
      EXPECT_EQ(ThrownText([&] { ice.Erase_Flash(0, 512); }), "ICE: protocol error - Erase_Flash!");
      EXPECT_EQ(ThrownText([&] { ice.WriteFlashBuffer(0, image.data(), 64); }),
                "ICE: protocol error - WriteFlashBuffer!");
    }
    EXPECT_EQ(chip.Peek(0, 512), firmware);
    EXPECT_EQ(a->OfflineFlash(0, 64), std::vector<uint8_t>(64, 0xFF));
    EXPECT_EQ(a->FlashMode(), 0);
  }
  // Back in mode 0 by a switch that succeeded, the chip is programmed again.
  std::vector<uint8_t> next(4, 0x00);
  ice.WriteFlashBuffer(0, next.data(), 4);
  EXPECT_EQ(chip.Peek(0, 4), next);
}

// A checksum over no bytes reads nothing and sums to 0, wherever it points.
TEST_F(CiceAdapterTest, ZeroLengthChecksumTouchesNothing) {
  auto plain = AddAdapter("a");
  auto chipTarget = std::make_shared<sim::SimTarget>(sim::ProfileCortexM0());
  link::InProcessHub::Instance().Attach("b", std::make_shared<sim::SimAdapter>(sim::SimAdapterConfig{}, chipTarget));
  CICE ice;
  ice.Open(0);
  ASSERT_EQ(ice.GetDeviceCount(), 2u);
  for (unsigned device : {0u, 1u}) {
    SCOPED_TRACE(device);
    ice.SelectDevice(device);
    for (uint32_t address : {0x0u, 0x20000000u, 0xFFFFFFF0u}) EXPECT_EQ(ice.Read_Checksum(address, 0), 0u);
  }
}

TEST_F(CiceAdapterTest, SpiFlashModeRoutesDataAndRangeErase) {
  auto a = AddAdapter("a");
  CICE ice;
  ice.Open(0);
  ScopedFlashMode guard(&ice, link::proto::kFlashModeSpiByte1, "435A425031");
  std::vector<uint8_t> d(300, 0x42);
  ice.WriteFlashBuffer(0x2000, d.data(), 300);
  EXPECT_EQ(a->SpiFlash(0x2000, 300), d);
  ice.WriteFlashBuffer(0x3000, d.data(), 4);
  ice.Erase_Flash(0x2010, 16);  // erases the whole 4 KiB sector around it, nothing more
  EXPECT_EQ(a->SpiFlash(0x2000, 300), std::vector<uint8_t>(300, 0xFF));
  EXPECT_EQ(a->SpiFlash(0x3000, 4), std::vector<uint8_t>(4, 0x42));
}

TEST_F(CiceAdapterTest, RebootIntoLoaderLeavesTheBus) {
  auto a = AddAdapter("a");
  CICE ice;
  ice.Open(0);
  ice.RebootAdapter(1, 1);
  EXPECT_TRUE(a->InLoader());
  EXPECT_FALSE(ice.IsOpen());
  ice.Open(0);
  EXPECT_FALSE(ice.IsOpen());  // only a boot loader is on the bus now
}

TEST_F(CiceAdapterTest, ThreadsSharingOneAdapterNeverReuseASequenceNumber) {
  link::SetTimeoutPercentForTesting(100);  // a busy machine may keep one thread waiting a while
  auto a = AddAdapter("a");
  CICE one;
  one.Open(0);
  CICE two;
  two.Open(0);
  auto work = [](CICE* ice) {
    for (int i = 0; i < 200; ++i) ice->GetAdapterInputs();
  };
  std::thread t1(work, &one), t2(work, &two);
  t1.join();
  t2.join();
  auto seqs = a->SeenSequenceNumbers();
  std::sort(seqs.begin(), seqs.end());
  EXPECT_EQ(std::adjacent_find(seqs.begin(), seqs.end()), seqs.end());
  EXPECT_EQ(a->MaxConcurrentRequests(), 1);
}

}  // namespace
}  // namespace quillon::test
