#pragma once
// Which attached adapter a family dialog talks to: the adapter id list, the claim
// (ClaimAdapter, SelectAdapter) and the logic of the adapter chooser, with no window.
// The chooser itself is reached through IAdapterChooser, which the dialog implements.
#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "link/cice.hpp"
#include "link/ice_global_mutex.hpp"

namespace quillon::flows {

// Results of ClaimAdapter.
enum ClaimResult : int {
  kClaimChosen = 0,     // an adapter is chosen and its id is set in the holder
  kClaimNone = 1,       // no adapter, or the chooser ended without a valid choice
  kClaimCancelled = 2,  // the user cancelled, or the chooser showed an error
  kClaimLost = 3,       // the adapter went away while the chooser was open
};

// Adapters the chooser offers at most (one radio each).
inline constexpr int kChooserRadios = 10;

// What the chooser window reports after its modal run.
struct AdapterChoice {
  bool workerError = false;
  bool cancelled = false;
  int radio = -1;
};

class IAdapterChooser {
 public:
  virtual ~IAdapterChooser() = default;
  // Shows the chooser for ids (in device-index order) modally, preselecting initial
  // (-1: the first enabled one).
  virtual AdapterChoice Choose(CICE* ice, CICEGlobalMutex* holder, const std::vector<uint32_t>& ids, int initial) = 0;
};

// Ids of all attached adapters, in device-index order, under the enumeration lock.
// An adapter whose id fails to read is listed as 0, so entry i is always
// adapter i; the selected device is kept.
std::vector<uint32_t> ListAdapterIds(CICE* ice);
// Selects device index under the enumeration lock when it is inside ids.
void SelectAdapterIndex(CICE* ice, int index, const std::vector<uint32_t>& ids);
bool HasDuplicateIds(const std::vector<uint32_t>& ids);
// Chooses the adapter (asking through chooser when the choice is not obvious) and
// records its id in the holder. cancelled/failed (may be null) tell why it did not.
bool SelectAdapter(CICE* ice, CICEGlobalMutex* holder, IAdapterChooser& chooser, bool* cancelled, bool* failed);
// SelectAdapter as a ClaimResult.
int ClaimAdapter(CICE* ice, CICEGlobalMutex* holder, IAdapterChooser& chooser);

// "ID: %08x"
std::string AdapterIdText(uint32_t id);

// What the chooser shows when it opens.
struct ChooserView {
  bool error = false;     // only errorText and OK are shown
  std::string errorText;  // IDS_DUP_ICE_ID or IDS_TOO_MANY_ICE
  struct Radio {
    bool shown = false;
    bool enabled = false;
    std::string text;
  };
  std::array<Radio, kChooserRadios> radios{};
  int preselect = -1;
};
// inUse tells an adapter another owner holds (CICEGlobalMutex::IsIdInUse).
ChooserView BuildChooserView(const std::vector<uint32_t>& ids, int initial, const std::function<bool(uint32_t)>& inUse);

// The chooser's worker: makes the adapter at the active index show itself by its
// lights until stop is set. An adapter-layer error sets workerError, calls
// onError (the window then closes itself) and the loop waits for stop.
struct BlinkLoop {
  CICE* ice = nullptr;
  CICEGlobalMutex* holder = nullptr;
  std::vector<uint32_t> ids;
  std::function<int()> active;  // the index to work on (-1: none)
  std::atomic<bool>* stop = nullptr;
  std::atomic<bool>* workerError = nullptr;
  std::function<void()> onError;
  std::chrono::milliseconds roundPause{300};
  std::chrono::milliseconds errorPause{350};
  void Run();
  // One round for index (previous: the index of the round before); false after an error.
  bool Round(int index, int previous);
};

}  // namespace quillon::flows
