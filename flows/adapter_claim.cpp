#include "flows/adapter_claim.hpp"
#include "platform/os/trace_log.hpp"

#include <algorithm>
#include <iterator>
#include <cstdio>
#include <thread>

#include "platform/os/named_mutex.hpp"
#include "platform/os/one_instance.hpp"
#include "platform/text/string_ids.hpp"
#include "platform/text/string_table.hpp"

namespace quillon::flows {

namespace {

constexpr const char* kEnumerationLock = "ICEGlobalMutex";
constexpr uint32_t kAnyBuild = 0xFFFFFFFFu;

// No two processes list or switch adapters at once.
class EnumerationLock {
 public:
  EnumerationLock() : mutex_(kEnumerationLock) { mutex_.Lock(os::kInfinite); }
  ~EnumerationLock() {
    try {
      mutex_.UnlockAndClose();
    } catch (const std::exception&) {
      // the lock is given back with its handle all the same
    }
  }

 private:
  COneInstance2 mutex_;
};

void SleepFor(std::chrono::milliseconds d) { std::this_thread::sleep_for(d); }

}  // namespace

std::string AdapterIdText(uint32_t id) {
  char text[16];
  std::snprintf(text, sizeof text, "ID: %08x", id);
  return text;
}

std::vector<uint32_t> ListAdapterIds(CICE* ice) {
  std::vector<uint32_t> ids;
  if (!ice || !ice->IsOpen()) return ids;
  EnumerationLock lock;
  const int selected = ice->GetSelectedDevice();
  for (unsigned i = 0; i < ice->GetDeviceCount(); ++i) {
    uint32_t id = 0;
    try {
      ice->SelectDevice(i);
      ice->GetAdapterInfo(kAnyBuild);
      id = ice->GetAdapterId();
    } catch (const CICEException&) {
      // listed as 0 in its place: entry i stays adapter i
      id = 0;
    }
    ids.push_back(id);
  }
  try {
    if (selected >= 0) ice->SelectDevice(static_cast<unsigned>(selected));
  } catch (const CICEException&) {
  }
  return ids;
}

void SelectAdapterIndex(CICE* ice, int index, const std::vector<uint32_t>& ids) {
  if (!ice || index < 0 || static_cast<std::size_t>(index) >= ids.size()) return;
  EnumerationLock lock;
  ice->SelectDevice(static_cast<unsigned>(index));
}

bool HasDuplicateIds(const std::vector<uint32_t>& ids) {
  // Adapters whose ids did not read are no duplicates of each other.
  std::vector<uint32_t> sorted;
  std::copy_if(ids.begin(), ids.end(), std::back_inserter(sorted), [](uint32_t id) { return id != 0; });
  std::sort(sorted.begin(), sorted.end());
  return std::adjacent_find(sorted.begin(), sorted.end()) != sorted.end();
}

bool SelectAdapter(CICE* ice, CICEGlobalMutex* holder, IAdapterChooser& chooser, bool* cancelled, bool* failed) {
  if (cancelled) *cancelled = false;
  const std::vector<uint32_t> ids = ListAdapterIds(ice);
  if (ids.empty()) {
    holder->ClearAdapterId();
    return false;
  }
  uint32_t held = 0;
  const bool holds = holder->GetAdapterIdHeld(&held);
  if (!holds && ids.size() == 1) {
    // An adapter whose id does not read cannot be claimed.
    if (ids[0] == 0) {
      holder->ClearAdapterId();
      return false;
    }
    holder->lastSeenIds = ids;
    SelectAdapterIndex(ice, 0, ids);
    holder->SetAdapterId(ids[0]);
    return true;
  }
  std::vector<uint32_t> sorted = ids;
  std::sort(sorted.begin(), sorted.end());
  if (holds && sorted == holder->lastSeenIds && !HasDuplicateIds(ids)) {
    // The same adapters as last time: the one chosen then is kept without asking.
    auto it = std::find(ids.begin(), ids.end(), held);
    if (it != ids.end() && !CICEGlobalMutex::IsIdInUse(held)) {
      SelectAdapterIndex(ice, static_cast<int>(it - ids.begin()), ids);
      holder->SetAdapterId(held);
      return true;
    }
  }
  holder->lastSeenIds = sorted;
  const AdapterChoice choice = chooser.Choose(ice, holder, ids, -1);
  if (choice.workerError) {
    if (failed) *failed = true;
    holder->ClearAdapterId();
    return false;
  }
  if (choice.cancelled) {
    if (cancelled) *cancelled = true;
    holder->ClearAdapterId();
    return false;
  }
  if (choice.radio < 0 || static_cast<std::size_t>(choice.radio) >= ids.size() ||
      ids[static_cast<std::size_t>(choice.radio)] == 0) {
    holder->ClearAdapterId();
    return false;
  }
  SelectAdapterIndex(ice, choice.radio, ids);
  holder->SetAdapterId(ids[static_cast<std::size_t>(choice.radio)]);
  return true;
}

int ClaimAdapter(CICE* ice, CICEGlobalMutex* holder, IAdapterChooser& chooser) {
  bool cancelled = false, failed = false;
  if (SelectAdapter(ice, holder, chooser, &cancelled, &failed)) return kClaimChosen;
  if (failed) return kClaimLost;
  if (cancelled) return kClaimCancelled;
  return kClaimNone;
}

ChooserView BuildChooserView(const std::vector<uint32_t>& ids, int initial,
                             const std::function<bool(uint32_t)>& inUse) {
  ChooserView view;
  if (HasDuplicateIds(ids)) {
    view.error = true;
    view.errorText = text::Load(IDS_DUP_ICE_ID, "IDS_DUP_ICE_ID");
    return view;
  }
  if (ids.size() > static_cast<std::size_t>(kChooserRadios)) {
    view.error = true;
    view.errorText = text::Load(IDS_TOO_MANY_ICE, "IDS_TOO_MANY_ICE");
    return view;
  }
  int firstEnabled = -1;
  for (std::size_t i = 0; i < ids.size(); ++i) {
    auto& radio = view.radios[i];
    radio.shown = true;
    radio.text = AdapterIdText(ids[i]);
    // An adapter whose id did not read keeps its place but cannot be chosen.
    radio.enabled = ids[i] != 0 && !inUse(ids[i]);
    if (radio.enabled && firstEnabled < 0) firstEnabled = static_cast<int>(i);
  }
  const bool validInitial = initial >= 0 && static_cast<std::size_t>(initial) < ids.size();
  view.preselect = validInitial ? initial : firstEnabled;
  return view;
}

bool BlinkLoop::Round(int index, int previous) {
  if (index < 0 || static_cast<std::size_t>(index) >= ids.size()) return true;
  try {
    if (index != previous) {
      SelectAdapterIndex(ice, index, ids);
      holder->SetAdapterId(ids[static_cast<std::size_t>(index)]);
      ice->GetAdapterInfo(kAnyBuild);
    }
    // Adapters another process owns are not touched.
    if (holder->IsClaimed()) {
      ice->BlinkAdapterLeds(15, 70, 7);
    } else if (holder->Claim()) {
      try {
        ice->BlinkAdapterLeds(15, 70, 7);
      } catch (...) {
        holder->Release();
        throw;
      }
      holder->Release();
    }
  } catch (const CICEException&) {
    return false;
  }
  return true;
}

void BlinkLoop::Run() {
  int previous = -1;
  while (!stop->load()) {
    const int index = active ? active() : -1;
    if (!Round(index, previous)) {
      workerError->store(true);
      SleepFor(errorPause);
      if (onError) onError();
      while (!stop->load()) SleepFor(std::chrono::milliseconds(100));
      break;
    }
    previous = index;
    // Short steps so that closing the chooser never waits a whole round.
    for (auto waited = std::chrono::milliseconds(0); waited < roundPause && !stop->load();
         waited += std::chrono::milliseconds(20))
      SleepFor(std::min(std::chrono::milliseconds(20), roundPause - waited));
  }
  trace::Line("Thread close");
}

}  // namespace quillon::flows
