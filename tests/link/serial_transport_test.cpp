#include <gtest/gtest.h>
#include <pty.h>
#include <unistd.h>

#include "link/serial_transport.hpp"
#include "link/slip.hpp"
#include "sim/serial_server.hpp"
#include "sim_fixture.hpp"

namespace quillon::test {
namespace {

using namespace link;

TEST(SlipTest, RoundTripsEveryByteValueAndDropsDamage) {
  std::vector<uint8_t> payload(300);
  for (std::size_t i = 0; i < payload.size(); ++i) payload[i] = static_cast<uint8_t>(i);  // holds 0xC0 and 0xDB
  auto frame = proto::EncodeFrame(0, 42, payload);
  auto wire = slip::Encode(frame);
  slip::Decoder d;
  std::optional<std::vector<uint8_t>> got;
  for (uint8_t b : wire)
    if (auto f = d.Feed(b)) got = f;
  ASSERT_TRUE(got);
  EXPECT_EQ(*got, frame);
  // One flipped bit: the CRC rejects the frame, the next good one still decodes.
  auto damaged = wire;
  damaged[20] ^= 0x04;
  damaged.insert(damaged.end(), wire.begin(), wire.end());
  int frames = 0;
  for (uint8_t b : damaged)
    if (auto f = d.Feed(b)) {
      ++frames;
      EXPECT_EQ(*f, frame);
    }
  EXPECT_EQ(frames, 1);
}

class SerialTest : public HubFixture {};

// The whole link over a pseudo-terminal: the simulator sits on the master side.
TEST_F(SerialTest, AdapterAnswersThroughAPseudoTerminal) {
  int master = -1, slave = -1;
  char name[128] = {};
  ASSERT_EQ(::openpty(&master, &slave, name, nullptr, nullptr), 0);
  sim::SimAdapterConfig cfg;
  cfg.generation = 2;
  cfg.adapterId = 0x7788CAFE;
  auto adapter = std::make_shared<sim::SimAdapter>(cfg);
  sim::SerialServer server(master, adapter);
  PortRegistry::Instance().SetTransports({std::make_shared<SerialTransport>(std::vector<std::string>{name})});
  SetTimeoutPercentForTesting(100);
  {
    CICE ice;
    ice.Open(0);
    ASSERT_TRUE(ice.IsOpen());
    EXPECT_EQ(ice.Get_PortState(), 2);
    EXPECT_EQ(ice.GetAdapterInfo(8062), 8062u);
    EXPECT_EQ(ice.GetAdapterId(), 0x7788CAFEu);
    std::vector<uint8_t> data(4000);
    for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<uint8_t>(i ^ 0xC0);
    ice.WriteFlashBuffer(0x800, data.data(), static_cast<uint32_t>(data.size()));
    std::vector<uint8_t> back(data.size());
    ice.ReadFlashBuffer(0x800, back.data(), static_cast<uint32_t>(back.size()));
    EXPECT_EQ(back, data);
    EXPECT_EQ(dynamic_cast<sim::PlainTargetMemory&>(adapter->Target()).Peek(0x800, 4000), data);
  }
  PortRegistry::Instance().CloseAll();
  ::close(slave);
}

TEST_F(SerialTest, ALineWithoutAnAdapterIsNotListed) {
  int master = -1, slave = -1;
  char name[128] = {};
  ASSERT_EQ(::openpty(&master, &slave, name, nullptr, nullptr), 0);
  SerialTransport t({name});
  EXPECT_TRUE(t.Enumerate(false).empty());  // nobody answers on the master side
  ::close(master);
  ::close(slave);
}

}  // namespace
}  // namespace quillon::test
