// Reading back a simulated adapter's offline image: the input is what the
// adapter's offline flash holds (an information block and the regions after
// it), read for one of the families' tables. The first byte chooses the
// adapter generation, the table and the series, whether the adapter's own
// header describes the stored block (so the description is formatted), whether
// the block's checksum is made to fit (so the fuzzer gets past it) and what the
// password prompt answers.
#include <chrono>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "flows/families/offline_tables.hpp"
#include "flows/families/sylvex.hpp"
#include "flows/offline_area.hpp"
#include "flows/offline_image.hpp"
#include "flows/offline_reader.hpp"
#include "fuzz_target.hpp"
#include "link/cice.hpp"
#include "link/hub_transport.hpp"
#include "link/port_registry.hpp"
#include "link/protocol.hpp"
#include "link/scoped_flash_mode.hpp"
#include "sim/sim_adapter.hpp"

namespace {

using namespace quillon;

class QuietEvents : public flows::FlowEvents {
 public:
  void Post(quillon::flows::ProgressEvent, uint32_t) override {}
  flows::Answer Ask(const std::string&, flows::Buttons, flows::Icon) override { return flows::Answer::Cancel; }
  bool Stopped() override { return false; }
};

void PutWord(std::vector<std::uint8_t>& b, std::uint32_t offset, std::uint32_t value) {
  if (offset + 4 <= b.size()) std::memcpy(b.data() + offset, &value, 4);
}

// The password the block carries, as the reader decodes it.
std::string StoredPassword(const std::uint8_t* info) {
  const std::uint32_t length = flows::InfoHalf(info, flows::offinfo::kPasswordLength);
  const std::uint32_t index = flows::InfoHalf(info, flows::offinfo::kPasswordIndex);
  std::string out;
  if (length == 0 || index + length > flows::kOfflineRandomBlockSize) return out;
  for (std::uint32_t i = 0; i < length; ++i) {
    const std::uint8_t c = info[flows::offinfo::kRandomBlock + index + i] ^ link::proto::kOfflinePasswordMask;
    if (c == 0) break;
    out.push_back(static_cast<char>(c));
  }
  return out;
}

}  // namespace

QUILLON_FUZZ_TARGET(offline_reader) {
  if (size < 2) return 0;
  const std::uint8_t choice = data[0];
  const std::uint8_t how = data[1];
  const int generation = choice % 3;
  // without the pause after a reading, which only spares the adapter
  static const std::vector<flows::OfflineFamilyTable> tables = [] {
    std::vector<flows::OfflineFamilyTable> t = {flows::SylvexOfflineTable(), flows::TazrenOfflineTable(),
                                                flows::AzkelorOfflineTable()};
    for (auto& one : t) one.readPauseMs = 0;
    return t;
  }();
  const flows::OfflineFamilyTable& table = tables[(choice >> 2) % 3];
  const int series[] = {0, flows::kSeriesSylvex, 2206, 2202};
  const int seriesId = series[(choice >> 4) & 3];

  constexpr std::uint32_t kCapacity = 64 * 1024;
  std::vector<std::uint8_t> stored(data + 2, data + std::min<std::size_t>(size, kCapacity + 2));
  if (stored.size() < flows::kOfflineInfoSize) stored.resize(flows::kOfflineInfoSize, 0xFF);
  if (how & 0x01) PutWord(stored, flows::offinfo::kChecksum, flows::InfoChecksum(stored.data()));

  static bool hubReady = [] {
    link::PortRegistry::Instance().SetTransports({std::make_shared<link::HubTransport>()});
    return true;
  }();
  (void)hubReady;
  sim::SimAdapterConfig config;
  config.generation = generation;
  config.offlineCapacity = kCapacity;
  config.spiFlashSize = 4096;  // not read here: a small one keeps each run cheap
  auto adapter = std::make_shared<sim::SimAdapter>(config);
  // The wrong password the prompt may answer first slows the next open down
  // on the adapter's clock, which here only counts.
  auto clock = std::make_shared<std::chrono::steady_clock::time_point>();
  adapter->SetGuessClock({[clock] { return *clock; }, [clock](std::chrono::milliseconds ms) { *clock += ms; }});
  link::InProcessHub::Instance().Attach("fuzz", adapter);
  QuietEvents events;
  CICE ice;
  try {
    ice.Open(0);
    {
      ScopedFlashMode mode(&ice, link::proto::kFlashModeOffline, "");
      if (!mode.failed)
        flows::WriteOfflineFlash(ice, 0, stored.data(), static_cast<std::uint32_t>(stored.size()), 0,
                                 static_cast<std::uint32_t>(stored.size()), events);
    }
    // The adapter's header: its stamp, the block's build and time (the
    // description belongs to the block), and the block's password.
    const std::string password = StoredPassword(stored.data());
    if (how & 0x02) {
      adapter->StoreOfflineHeader((how & 0x04) ? password : std::string());
      const std::uint32_t header = link::proto::mcu::OfflineHeaderAddress(generation);
      adapter->SetMcuWord(header + flows::kOfflineBuildOffset, flows::InfoWord(stored.data(), flows::offinfo::kBuild));
      adapter->SetMcuWord(header + flows::kOfflineTimeOffset, flows::InfoWord(stored.data(), flows::offinfo::kTime));
    }
    std::string work = (how & 0x08) ? password : std::string();
    int asked = 0;
    flows::OfflineReader reader{ice,
                                table,
                                seriesId,
                                (how & 0x10) ? 8062u : 6000u,
                                (how & 0x20) ? 0x800u : 0x200u,
                                work,
                                [&](std::uint32_t) -> std::optional<std::string> {
                                  // a wrong answer first when asked to, then the right one, then cancel
                                  ++asked;
                                  if (asked == 1 && (how & 0x40)) return std::string("wrong");
                                  if (asked <= 2) return password;
                                  return std::nullopt;
                                },
                                events,
                                {}};
    flows::ReadAdapterOfflineData(reader);
  } catch (const CICEException&) {
  }
  ice.Close();
  link::PortRegistry::Instance().CloseAll();
  link::InProcessHub::Instance().Detach("fuzz");
  return 0;
}
