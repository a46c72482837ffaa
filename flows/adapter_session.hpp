#pragma once
// Opening and closing the adapter for a family: open, claim for this process,
// firmware check, identity, clock and power. The claim and the firmware check may
// show dialogs, so the caller supplies them (a dialog runs them on its window
// thread).
#include <cstdint>
#include <functional>
#include <string>

#include "link/adapter_types.hpp"
#include "link/cice.hpp"
#include "link/ice_global_mutex.hpp"
#include "flows/adapter_claim.hpp"
#include "flows/family_description.hpp"
#include "flows/flow_events.hpp"

namespace quillon::flows {

// The claim hook answers with a ClaimResult (flows/adapter_claim.hpp): a
// cancelled choice gives up the session, a lost adapter scans again.

struct SessionHooks {
  std::function<int(CICE& ice, CICEGlobalMutex& owner)> claim;
  std::function<void(CICE& ice)> checkFirmware;  // may be empty (batch programming skips it)
};

struct SessionSettings {
  uint32_t clockKHz = 4000;
  uint32_t voltageMv = 3300;
  bool power = true;
  uint32_t buildNumber = 8062;
  // The clock and the target supply are set as soon as the adapter is open
  // (false: the first look for the chip sets them, at the clock it needs).
  bool setClockAtOpen = true;
};

struct AdapterInfo {
  uint32_t firmwareVersion = 0;
  uint32_t productId = 0;
  uint8_t pro = 0;
  // The extra word the adapter reports with its identity (0xFFFFFFFF from older firmware).
  uint32_t identityWord = 0xFFFFFFFFu;
  AdapterModelInfo model;
  // The adapter is of the second generation (its port state says so).
  bool secondGeneration = false;
  // The adapter's generation (0, 1 or 2) as its port state tells.
  int generation = 0;
  // OpenResult::Lost: the link's error.
  std::string linkError;
};

// Whether the adapter can keep external SPI-flash data in its offline storage:
// a later generation whose identity word gives a storage of at least 8 MiB.
inline bool OfflineSpiCapable(const AdapterInfo& info) {
  return (info.generation == 1 || info.generation == 2) && info.identityWord != 0xFFFFFFFFu &&
         info.identityWord >= 0x800000u;
}

enum class OpenResult {
  Opened,
  NoAdapter,   // nothing usable: try again later
  Disconnect,  // the user gave up choosing, or another program owns the adapter
  Lost,        // an adapter was found but its link failed while opening it (AdapterInfo::linkError)
};

// Opens ice (a fresh family adapter object) for this process. Every failure is
// reported as a result, never thrown; after a failure nothing is claimed and the
// adapter is closed. newAdapter makes a fresh adapter object for a rescan.
OpenResult OpenAdapterSession(CICE*& ice, const std::function<CICE*()>& newAdapter, CICEGlobalMutex& owner,
                              const SessionSettings& settings, const SessionHooks& hooks, FlowEvents& events,
                              AdapterInfo* info);

// Closes the adapter and gives the claim up; safe with nothing open.
void CloseAdapterSession(CICE* ice, CICEGlobalMutex& owner);

}  // namespace quillon::flows
