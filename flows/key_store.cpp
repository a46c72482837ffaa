#include "flows/key_store.hpp"

#include <thread>

#include "flows/flow_texts.hpp"
#include "platform/text/string_ids.hpp"

namespace quillon::flows {
namespace {

constexpr uint32_t kStatus = 0x08u, kSlots = 0x40u;
constexpr uint32_t kInit = 0x101u;
constexpr uint32_t kReady = 0x80u, kBusy = 0x04u;

}  // namespace

uint32_t StartKeyStore(CICE& ice, const KeyStorePlace& place, std::chrono::milliseconds limit, int failureCode) {
  ice.WriteMemWord(place.clockRegister, ice.ReadMemWord(place.clockRegister, false) | (1u << place.clockBit));
  if (!(ice.ReadMemWord(place.base + kStatus, false) & kReady)) ice.WriteMemWord(place.base, kInit);
  const auto until = std::chrono::steady_clock::now() + limit;
  for (;;) {
    if ((ice.ReadMemWord(place.base + kStatus, false) & (kReady | kBusy)) == kReady) break;
    if (std::chrono::steady_clock::now() >= until) QFLOW_FAIL(IDS_KEY_STORE_NOT_READY, failureCode);
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return ice.ReadMemWord(place.base + kSlots, false);
}

}  // namespace quillon::flows
