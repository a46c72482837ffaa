#include "flows/connect.hpp"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <span>
#include <thread>
#include <utility>

#include "catalogue/part_names.hpp"
#include "catalogue/part_tables.hpp"
#include "catalogue/series.hpp"
#include "flows/dpm_session.hpp"
#include "flows/families/registry.hpp"
#include "flows/flow_texts.hpp"
#include "flows/identify_recipe.hpp"
#include "flows/region_transfer.hpp"
#include "link/protocol.hpp"
#include "platform/text/string_ids.hpp"

namespace quillon::flows {
namespace {

constexpr uint32_t kCpuIdAddress = 0xE000ED00u;

// A chip whose protection took a password keeps its sides open only through
// the debugger's own kind of reset.
ResetRequest IdentifyReset(const FamilyDescription& d) {
  ResetRequest r = d.identifyReset;
  if (d.dpm && d.dpm->AnyOpened()) r.method = 2;
  return r;
}

// Regions read at connect, in order, with the read-back kind they fill.
constexpr int kReadOrder[] = {kRegionAprom,   kRegionAprom1,     kRegionLdrom,          kRegionSprom,
                              kRegionSprom1,  kRegionSprom2,     kRegionDataFlash,      kRegionDataFlashInAprom,
                              kRegionApromNs, kRegionApromNs1,   kRegionDataFlashBank1, kRegionOtpOption,
                              kRegionOtpKey,  kRegionDataFlash1, kRegionEeprom,         kRegionDataFlash1Ns,
                              kRegionEepromNs};

// The words written around one region's whole read: the `before` values at
// once, the `after` values by Restore, or when the read ends early (a failure
// there then gives way to the read's own).
class ReadAround {
 public:
  ReadAround(CICE& ice, const std::vector<FamilyDescription::ReadAroundWord>& words, int kind) : ice_(ice) {
    for (const FamilyDescription::ReadAroundWord& w : words)
      if (w.kind == kind) words_.push_back(w);
    for (const FamilyDescription::ReadAroundWord& w : words_) ice_.WriteMemWord(w.address, w.before);
  }
  ReadAround(const ReadAround&) = delete;
  ReadAround& operator=(const ReadAround&) = delete;
  ~ReadAround() {
    try {
      Restore();
    } catch (const CICEException&) {
    }
  }
  void Restore() {
    std::vector<FamilyDescription::ReadAroundWord> words = std::exchange(words_, {});
    for (const FamilyDescription::ReadAroundWord& w : words)
      if (w.after) ice_.WriteMemWord(w.address, *w.after);
  }

 private:
  CICE& ice_;
  std::vector<FamilyDescription::ReadAroundWord> words_;
};

// Puts the second region's read bytes into the first's buffer at their
// distance from the first's base; the bytes between stay erased.
void JoinRead(const ChipLayout& layout, int first, int second, ReadBackBuffers& out) {
  const auto part = out.find(second);
  if (part == out.end()) return;
  std::vector<uint8_t> bytes = std::move(part->second);
  out.erase(part);
  const RegionLayout* a = layout.Find(first);
  const RegionLayout* b = layout.Find(second);
  if (bytes.empty() || !a || !b || b->base < a->base) return;
  std::vector<uint8_t>& into = out[first];
  const size_t at = b->base - a->base;
  if (into.size() < at + bytes.size()) into.resize(at + bytes.size(), 0xFF);
  std::copy(bytes.begin(), bytes.end(), into.begin() + static_cast<std::ptrdiff_t>(at));
}

}  // namespace

void MergeRunReadBack(const ChipLayout& layout, const FamilyDescription& d, ReadBackBuffers&& run,
                      ReadBackBuffers& shown, bool chipErased) {
  for (const auto& [first, second] : d.connectReadJoins) {
    const auto one = run.find(first);
    const auto two = run.find(second);
    if (one == run.end() && two == run.end()) continue;
    const RegionLayout* a = layout.Find(first);
    const RegionLayout* b = layout.Find(second);
    std::vector<uint8_t> before = std::move(shown[first]);
    // After a whole-chip erase nothing shown before holds.
    if (chipErased) before.clear();
    const size_t at = a && b && b->base >= a->base ? b->base - a->base : before.size();
    // Each range as the run read it, else as shown before.
    std::vector<uint8_t> joined;
    if (one != run.end())
      joined = std::move(one->second);
    else
      joined.assign(before.begin(), before.begin() + static_cast<std::ptrdiff_t>(std::min(at, before.size())));
    const std::vector<uint8_t> none;
    const std::vector<uint8_t>& part = two != run.end() ? two->second : none;
    const auto from =
        two != run.end() ? part.begin() : before.begin() + static_cast<std::ptrdiff_t>(std::min(at, before.size()));
    const auto to = two != run.end() ? part.end() : before.end();
    if (from != to) {
      joined.resize(at, 0xFF);
      joined.insert(joined.end(), from, to);
    }
    shown[first] = std::move(joined);
    shown.erase(second);
    if (one != run.end()) run.erase(one);
    if (two != run.end()) run.erase(two);
  }
  for (auto& [kind, bytes] : run) shown[kind] = std::move(bytes);
}

namespace {

// The bytes the caller knows region r holds: only where it knew them for the
// region at the same place and of the same size, and no execute-only page of
// the chip keeps a read from seeing them all.
const std::vector<uint8_t>* KnownRegion(const ChipLayout& layout, const RegionLayout& r, const ConnectOptions& o) {
  if (!o.knownLayout || !o.knownBytes) return nullptr;
  const RegionLayout* was = o.knownLayout->Find(r.kind);
  const auto bytes = o.knownBytes->find(r.kind);
  if (!was || bytes == o.knownBytes->end() || was->base != r.base || was->size != r.size ||
      bytes->second.size() != r.size)
    return nullptr;
  const auto runs = ReadableRuns(layout, r.base, r.size, r.pageSize);
  if (runs.size() != 1 || runs[0].first != 0 || runs[0].second != r.size) return nullptr;
  return &bytes->second;
}

ConnectResult ReadBack(CICE& ice, const FamilyDescription& d, Algorithms& a, const ChipLayout& layout,
                       const ConnectOptions& o, FlowEvents& events, ReadBackBuffers* out, bool keyed = false) {
  RegionTransfer t(ice, *a.flash, d, a.transferKey, events);
  const auto reads = [&](int kind) { return !d.readsAtConnect || d.readsAtConnect(layout, kind); };
  const std::span<const int> order =
      d.connectReadOrder.empty() ? std::span<const int>(kReadOrder) : std::span<const int>(d.connectReadOrder);
  uint64_t total = 0;
  for (int kind : order)
    if (const RegionLayout* r = layout.Find(kind); r && reads(kind)) total += r->size;
  // The part's record gives the word the algorithm's Init takes as its clock.
  if (uint32_t r = a.flash->Init(0, layout.record.algoInitArg, o.readFunction); r != 0) {
    char text[96];
    std::snprintf(text, sizeof text, "Failed to start the flash algorithm (result %u).", r);
    throw CICEException(text, 1);
  }
  ScopedAxfInit uninit(a.flash.get(), o.readFunction);
  // The piece a probe reads of each region.
  uint32_t chunk = 0;
  if (d.probeReadsChunk)
    if (const auto* device = a.flash->GetFlashDevice(); device && device->szPage)
      chunk = a.flash->GetBufferSize() / device->szPage * device->szPage;
  Progress p{0, total};
  for (int kind : order) {
    const RegionLayout* r = layout.Find(kind);
    if (!r) continue;
    std::vector<uint8_t> buf;
    if (!reads(kind)) {
      if (out) (*out)[kind].clear();
      continue;
    }
    if (kind == kRegionSprom && (layout.controllerStatus & 0x80000000u)) {
      // A secured SPROM reads as zeros; asking would only fail.
      if (o.readBack) buf.assign(r->size, 0x00);
    } else if (const std::vector<uint8_t>* known = o.readBack ? KnownRegion(layout, *r, o) : nullptr) {
      buf = *known;
    } else {
      uint32_t n = o.readBack ? r->size : std::min(r->size, chunk ? chunk : r->pageSize);
      if (!o.readBack)
        for (const auto& [probed, bytes] : d.probeBytes)
          if (probed == kind) n = std::min(n, bytes);
      buf.assign((n + 3) & ~3u, 0xFF);
      Progress quiet{p.done, o.readBack ? total : 0};
      ReadAround around(
          ice,
          (o.readBack || d.readAroundProbe) && n ? d.wholeReadAround : std::vector<FamilyDescription::ReadAroundWord>{},
          kind);
      const bool regionKeyed = keyed && !(d.connectReadsPlain && d.connectReadsPlain(layout, kind));
      // Pages of an active execute-only region are not read: they stay erased
      // bytes in the buffer.
      for (const auto& [from, length] : ReadableRuns(layout, r->base, n, r->pageSize))
        if (length && !t.ReadRegion(r->base + from, length, r->pageSize, buf.data() + from,
                                    Progress{quiet.done + from, quiet.total}, ProgressEvent::ReadPercent, regionKeyed,
                                    "the chip"))
          return ConnectResult::Stopped;
      around.Restore();
      buf.resize(n);
      if (!o.readBack) buf.clear();
    }
    if (out) (*out)[kind] = std::move(buf);
    p.done += r->size;
    if (o.readBack) events.Post(ProgressEvent::ReadPercent, uint32_t(p.done * 80 / std::max<uint64_t>(total, 1) + 20));
  }
  if (out)
    for (const auto& [first, second] : d.connectReadJoins) JoinRead(layout, first, second, *out);
  if (d.afterConnectRead) {
    uninit.armed = false;
    try {
      a.flash->UnInit(o.readFunction);
      ice.WriteMemWord(d.afterConnectRead->first, d.afterConnectRead->second);
    } catch (const CICEException&) {
    }
  }
  return ConnectResult::Connected;
}

bool CoreAccepted(CICE& ice, const FamilyDescription& d, uint32_t part) {
  if (std::find(d.cpuParts.begin(), d.cpuParts.end(), part) != d.cpuParts.end()) return true;
  for (const auto& [core, address] : d.cpuProbes) {
    if (core != part) continue;
    try {
      ice.ReadMemWord(address, true);
      return true;
    } catch (const CICEException&) {
      return false;
    }
  }
  return false;
}

// Whether the target still answers as it did when the core was checked: a
// failure that leaves the link standing is the chip's answer, not a link fault
// that a slower clock could cure.
bool LinkHolds(CICE& ice, uint32_t cpuId) {
  try {
    return ice.IsTargetConnected() && ice.ReadMemWord(kCpuIdAddress, false) == cpuId;
  } catch (const CICEException&) {
    return false;
  }
}

// Prepares and identifies the chip with the family's hook. Unless the family
// prepares every chip before asking for its ids (preparesBeforeProductId: the
// chips its window meets keep their system registers where its own do), the
// chip first shows that it has the family's system registers: the product id,
// their first word, reads as an id. A chip of another family keeps other
// registers there (or none): writing the family's watchdog and driving its flash
// controller there would only wait for a controller that is not there. Failures
// of a chip the link still reaches are the chip's: it is not one this family can
// identify.
IdentifyResult PrepareAndIdentify(CICE& ice, const FamilyDescription& d, Algorithms& a, ChipLayout& layout,
                                  uint32_t cpuId) {
  try {
    if (!d.preparesBeforeProductId) {
      const uint32_t systemBase = d.locateSystem ? d.locateSystem(ice) : d.peripheralBase;
      const bool hidden = d.identifyRecipe && d.identifyRecipe->productIdHidesBreakpoints;
      const uint32_t productId = ice.ReadMemWord(systemBase, hidden);
      if (productId == 0 || productId == 0xFFFFFFFFu) return {Identity::Unknown, {}};
    }
    AlgorithmPlace place;
    if (d.placeAlgorithms) {
      const ResetRequest r = IdentifyReset(d);
      ice.MCU_RESET(r.method, r.type, r.value, r.extra);
      place = d.placeAlgorithms(ice);
      if (!place.refusal.empty()) return {Identity::Refused, place.refusal};
    }
    layout.nonSecureOnly = !place.secure;
    a.nonSecureSide = !place.secure;
    layout.ramBase = place.ramBase;
    if (place.ramSize) layout.ramSize = place.ramSize;
    PrepareTarget(ice, d, !place.secure);
    if (d.identifyByAlgorithm) {
      layout.ramSize = place.ramSize;
      DownloadAlgorithms(ice, d, a, place.ramSize ? place.ramSize : d.identifyRamSize, false, place.ramBase);
      return d.identifyByAlgorithm(ice, d, a, layout);
    }
    return d.identify(ice, d, layout);
  } catch (const CICEException& e) {
    // A family that identifies its chip through its algorithm knows the chip
    // by its core alone: an algorithm the chip does not take (a locked chip
    // refuses the debugger its RAM) is retried, then ends in the erase question.
    if (e.GetCode() != 0 || d.identifyFailureRetries || !LinkHolds(ice, cpuId) || d.identifyByAlgorithm) throw;
    return {Identity::Unknown, {}};
  }
}

// The part-number text a chip's ids give: the name its customer id carries,
// else the catalogue's name of the part; the window's text as it stands when
// the chip has no customer id to read.
std::string ChipPartNumberText(const FamilyDescription& d, const ChipLayout& layout, const ConnectOptions& o) {
  if (!d.detectedSeriesNamesPart) return {};
  const IdentifyRecipe* r = d.identifyRecipe.get();
  if (r && r->hasUniqueIds && !r->hasUniqueIds(layout.partCode)) return o.shownPartNumber;
  const std::string customer = CPartNum().FormatUid(layout.ucid.data(), layout.productId);
  return customer.empty() ? CPartNum().GetPartName(layout.productId) : customer;
}

// The question for a chip the family refused: the series the window's decoders
// offer for it, ending in the switch question; empty when no series knows it.
// The window switches only to a series its own check named, so there the
// check's word is final. Without a window's decoders the family's own finding
// is asked about.
std::string OtherSeriesQuestion(const FamilyDescription& d, const ChipLayout& layout, const IdentifyResult& id,
                                const ConnectOptions& o, FlowEvents& events) {
  const std::optional<std::string> found =
      events.DetectedSeries(layout.productId, layout.partCode, ChipPartNumberText(d, layout, o), d.detectedSeriesMode);
  if (found) {
    // A chip that gave no id words has nothing the decoders could name.
    if (layout.productId == 0 && layout.partCode == 0) return {};
    if (*found == QFLOW_TEXT(IDS_UNKNOWN_DID)) return {};
    std::string text = *found;
    const std::string confirm = QFLOW_TEXT(IDS_CONFIRM_CHIPS);
    if (const size_t at = text.find(confirm); at != std::string::npos)
      text.replace(at, confirm.size(), QFLOW_TEXT(IDS_SWITCH_CHIPS));
    return text;
  }
  if (id.identity == Identity::OtherSeries)
    return QFLOW_TEXT(IDS_DETECTED_CHIPS) + " " + id.detectedSeries + QFLOW_TEXT(IDS_SWITCH_CHIPS);
  return {};
}

// The product id of a chip whose ids do not lie where the family keeps them:
// read where the other families' chips keep theirs, as far as the catalogue
// knows the word read there (0: nowhere).
uint32_t ProductIdElsewhere(CICE& ice, const std::vector<catalogue::KnownChip>& known) {
  std::vector<uint32_t> bases;
  for (const FamilyRecord& f : Families()) {
    const std::vector<uint32_t> ids = SeriesIdsOf(f);
    if (ids.empty()) continue;
    const uint32_t base = SeriesOf(f, ids.front()).description.peripheralBase;
    if (std::find(bases.begin(), bases.end(), base) == bases.end()) bases.push_back(base);
  }
  for (uint32_t base : bases) {
    uint32_t word = 0;
    try {
      word = ice.ReadMemWord(base, false);
    } catch (const CICEException&) {
      continue;
    }
    if (word == 0 || word == 0xFFFFFFFFu) continue;
    for (const catalogue::KnownChip& k : known)
      if (k.productId == word) return word;
  }
  return 0;
}

// What the catalogue knows of a chip the family does not take: its part and
// series, so that the user can choose the window that takes it.
std::string FoundChipText(CICE& ice, const ChipLayout& layout) {
  const std::vector<catalogue::KnownChip> known = catalogue::KnownChips();
  const uint32_t productId = layout.productId ? layout.productId : ProductIdElsewhere(ice, known);
  if (productId == 0) return {};
  for (const catalogue::KnownChip& k : known) {
    if (k.productId != productId) continue;
    const catalogue::SeriesEntry* series = catalogue::GetSeries(k.seriesIndex);
    return " The chip attached is " + k.partName +
           (series && series->name ? std::string(" of the ") + series->name : std::string()) +
           ", not one of this window's series: choose its series in the Chips menu.";
  }
  char id[16];
  std::snprintf(id, sizeof id, "0x%08X", productId);
  return std::string(" The chip attached gives the product id ") + id + ", which no series of this program knows.";
}

// The choice after a failed connect on a chip with debug protection: its
// life-cycle stage decides what can still help.
ConnectResult ProtectedChipChoice(const DpmSession& dpm, const CICEException& e, const ConnectOptions& o,
                                  FlowEvents& events) {
  switch (dpm.LastStage()) {
    case 0:
    case 1: {
      if (o.batch && o.batchErase) return ConnectResult::EraseChip;
      if (o.batch) {
        // Nobody was asked: the chip's flash is not given up unless the
        // operation erases anyway.
        events.Tell(e.GetText(), Icon::Error);
        return ConnectResult::Disconnect;
      }
      const Answer answer = events.Ask(TextWithText(IDS_CHIPERASE_MSG, "IDS_CHIPERASE_MSG", e.GetText()),
                                       Buttons::YesNoCancel, Icon::Error);
      return answer == Answer::Yes  ? ConnectResult::EraseChip
             : answer == Answer::No ? ConnectResult::Reconnect
                                    : ConnectResult::Disconnect;
    }
    case kPlmDeployed:
      events.Tell(e.GetText(), Icon::Error);
      return ConnectResult::Disconnect;
    case kPlmRma:
      events.Tell(TextWithText(IDS_RMA_DISCONNECT_MSG, "IDS_RMA_DISCONNECT_MSG", e.GetText()), Icon::Error);
      return ConnectResult::Disconnect;
    default:
      if (o.batch) return ConnectResult::Disconnect;
      return events.Ask(TextWithText(IDS_CONNECT_DISCONNECT_MSG, "IDS_CONNECT_DISCONNECT_MSG", e.GetText()),
                        Buttons::YesNo, Icon::Error) == Answer::Yes
                 ? ConnectResult::Reconnect
                 : ConnectResult::Disconnect;
  }
}

}  // namespace

std::vector<std::pair<uint32_t, uint32_t>> ReadableRuns(const ChipLayout& layout, uint32_t base, uint32_t length,
                                                        uint32_t pageSize) {
  if (layout.xom.empty() || pageSize == 0) return {{0, length}};
  std::vector<std::pair<uint32_t, uint32_t>> runs;
  for (uint32_t o = 0; o < length; o += pageSize) {
    const uint32_t n = std::min(pageSize, length - o);
    const uint64_t a = uint64_t{base} + o;
    if (FindXomOverlap(layout.xom, a, n)) continue;
    if (!runs.empty() && runs.back().first + runs.back().second == o)
      runs.back().second += n;
    else
      runs.push_back({o, n});
  }
  return runs;
}

void PrepareTarget(CICE& ice, const FamilyDescription& d, bool nonSecureOnly) {
  if (d.operationUnlock) {
    d.operationUnlock(ice);
  } else {
    const ResetRequest r = IdentifyReset(d);
    ice.MCU_RESET(r.method, r.type, r.value, r.extra);
  }
  if (d.dpm) d.dpm->Resend(ice);
  if (nonSecureOnly) return;
  ice.UnlockRegisters();
  for (const RegisterWrite& w : d.watchdogWrites) ice.WriteMemWord(d.peripheralBase + w.offset, w.value);
}

ConnectResult ConnectTarget(CICE& ice, const FamilyDescription& d, Algorithms& a, ChipLayout& layout,
                            uint32_t& clockKHz, const ConnectOptions& o, FlowEvents& events,
                            ReadBackBuffers* readBack) {
  if (d.dpm) d.dpm->BeginConnect();
  unsigned retries = 0;
  bool clockSent = false;
  for (;;) {
    // A stop ends the connect between its steps; the chip is left as the reset
    // of the next connect finds it.
    if (events.Stopped()) return ConnectResult::Stopped;
    try {
      if (d.attemptAsksAdapter) {
        uint8_t pro = 0;
        const uint32_t firmware = ice.GetAdapterInfo(link::proto::kHostBuildNumber, nullptr, &pro);
        if (o.adapterTold) o.adapterTold(firmware, pro);
      }
      if (!d.attemptSendsNoClock && (!clockSent || !d.retryKeepsLinkClock)) {
        clockSent = true;
        ice.SetClockAndPower(clockKHz, o.voltageMv, o.power);
      }
      try {
        if (d.connectUnlock) {
          d.connectUnlock(ice);
        } else {
          const ResetRequest& r = d.connectReset;
          ice.MCU_RESET(r.method, r.type, r.value, r.extra);
        }
      } catch (const CICEException&) {
        if (d.connectResetFailureFails) throw;
        const ResetRequest& r = d.heldProbeReset;
        ice.MCU_RESET(r.method, r.type, r.value, r.extra);
      }
      if (!ice.IsTargetConnected()) QFLOW_FAIL(IDS_NO_LINK, 0);
      // A chip moved on to its RMA stage is connected afresh.
      if (d.dpm && o.dpmCheck && d.dpm->Admit(ice, events)) continue;
      uint32_t cpuId = ice.ReadMemWord(kCpuIdAddress, d.cpuIdHidesBreakpoints);
      // A core hidden behind a key shows itself once the key is presented.
      if (cpuId == 0 && d.openDebug) {
        if (!d.openDebug(ice)) Fail(d.hiddenCoreText, d.hiddenCoreName, 1);
        cpuId = ice.ReadMemWord(kCpuIdAddress, false);
        if (cpuId == 0) Fail(d.hiddenCoreText, d.hiddenCoreName, 1);
      }
      const uint32_t part = cpuId & 0xFFF0u;
      if (!CoreAccepted(ice, d, part)) {
        if (d.foreignCoreAsks) Fail(d.foreignCoreText, d.foreignCoreName, 2);
        events.Tell(Text(d.foreignCoreText, d.foreignCoreName), Icon::Error);
        return ConnectResult::Disconnect;
      }
      if (!d.identify && !d.identifyByAlgorithm) QFLOW_FAIL(IDS_UNKNOWN_DID, 1);
      IdentifyResult id = PrepareAndIdentify(ice, d, a, layout, cpuId);
      if (id.identity == Identity::LinkRefused) QFLOW_FAIL(IDS_NO_LINK, 0);
      if (id.identity == Identity::Refused) {
        events.Tell(id.detectedSeries, Icon::Error);
        events.Post(ProgressEvent::OperationEnd);
        return ConnectResult::Disconnect;
      }
      if ((id.identity == Identity::Unknown || id.identity == Identity::OtherSeries) && d.otherSeriesAsksErase) {
        const std::optional<std::string> found = events.DetectedSeries(
            layout.productId, layout.partCode, ChipPartNumberText(d, layout, o), d.detectedSeriesMode);
        std::string text = found ? *found : QFLOW_TEXT(IDS_UNKNOWN_DID);
        if (!found && id.identity == Identity::OtherSeries)
          text = QFLOW_TEXT(IDS_DETECTED_CHIPS) + " " + id.detectedSeries + QFLOW_TEXT(IDS_CONFIRM_CHIPS);
        ConnectResult result = ConnectResult::Disconnect;
        if (o.batch) {
          // Nobody chose to give up what the chip holds: it is let go untouched.
          events.Tell(text, Icon::Error);
        } else {
          const Answer answer =
              events.Ask(TextWithText(IDS_CHIPERASE_MSG, "IDS_CHIPERASE_MSG", text), Buttons::YesNoCancel, Icon::Error);
          result = answer == Answer::Yes  ? ConnectResult::EraseChip
                   : answer == Answer::No ? ConnectResult::Reconnect
                                          : ConnectResult::Disconnect;
        }
        events.Post(ProgressEvent::OperationEnd);
        return result;
      }
      if (id.identity == Identity::Unknown || id.identity == Identity::OtherSeries) {
        std::string text = OtherSeriesQuestion(d, layout, id, o, events);
        if (text.empty()) {
          events.Tell(
              QFLOW_TEXT(IDS_UNKNOWN_DID) + (d.unknownChipTextAlone ? std::string() : FoundChipText(ice, layout)),
              Icon::Error);
          events.Post(ProgressEvent::OperationEnd);
          return ConnectResult::Disconnect;
        }
        Answer answer = events.Ask(text, Buttons::YesNo, Icon::Warning);
        if (answer == Answer::Yes) {
          events.Post(ProgressEvent::SwitchToDetected);
          std::this_thread::sleep_for(std::chrono::milliseconds(100));
          events.Post(ProgressEvent::OperationEnd);
          return ConnectResult::SwitchSeries;
        }
        events.Post(ProgressEvent::OperationEnd);
        return ConnectResult::Disconnect;
      }
      if (d.isLocked && d.isLocked(layout.config)) QFLOW_FAIL(IDS_FLASH_LOCK_PROTECTED, 2);
      if (events.Stopped()) return ConnectResult::Stopped;
      if (o.identifyOnly) {
        events.Post(ProgressEvent::OperationEnd);
        return ConnectResult::Connected;
      }
      events.Post(ProgressEvent::ReadPercent, 10);
      // A kind of chip that moves its data through the transfer key (where the
      // family reads the rest of its chips plain) takes part in the key
      // exchange at connect too, and its regions are read through the key,
      // but for those the family reads plain on it.
      FamilyDescription chipKind;
      bool keyed = false;
      if (d.forChip && !d.scrambled) {
        chipKind = d;
        d.forChip(chipKind, layout);
        keyed = chipKind.scrambled;
      }
      DownloadAlgorithms(ice, keyed ? chipKind : d, a, layout.ramSize, keyed, layout.ramBase);
      events.Post(ProgressEvent::ReadPercent, 20);
      ConnectResult r = ReadBack(ice, keyed ? chipKind : d, a, layout, o, events, readBack, keyed);
      if (r != ConnectResult::Connected) return r;
      if (d.connectCheck) d.connectCheck(ice, layout);
      if (!d.connectEndsAtLastPiece) events.Post(ProgressEvent::ReadPercent, 100);
      char line[64];
      std::snprintf(line, sizeof line, "Read with m_uICEFreqKHz = %u\n", clockKHz);
      events.Trace(line);
      events.Post(ProgressEvent::OperationEnd);
      return ConnectResult::Connected;
    } catch (const CICEException& e) {
      // A failure after a stop is no reason to retry or to ask.
      if (events.Stopped()) return ConnectResult::Stopped;
      if (!ice.IsOpen() && !d.lostLinkFailsAsTheChip) {
        // The adapter itself is gone or stopped answering (the link closed its
        // ports): no slower clock or erase helps the chip, the user needs the
        // link's own error.
        events.Tell(e.GetText(), Icon::Error);
        events.Post(ProgressEvent::OperationEnd);
        return ConnectResult::Disconnect;
      }
      // A chip that showed its protection unit refuses for that, not for the clock.
      if (e.GetCode() == 0 && !(d.dpm && d.dpm->Identified(ice))) {
        if (d.sameClockRetries != 0) {
          if (retries < d.sameClockRetries) {
            ++retries;
            continue;
          }
        } else if (clockKHz >= d.minClockKHz) {
          clockKHz /= 2;
          continue;
        }
      }
      ConnectResult result;
      if (d.onlyReconnectOnFailure) {
        result =
            !o.batch && events.Ask(TextWithText(IDS_CONNECT_DISCONNECT_MSG, "IDS_CONNECT_DISCONNECT_MSG", e.GetText()),
                                   Buttons::YesNo, Icon::Error) == Answer::Yes
                ? ConnectResult::Reconnect
                : ConnectResult::Disconnect;
      } else if (d.dpm) {
        result = ProtectedChipChoice(*d.dpm, e, o, events);
      } else if (d.failureDisconnects) {
        // Told in a batch too: a chip of the run that will not connect is the
        // operator's to see, whichever answer, as nothing goes on without one.
        events.Ask(e.GetText(), Buttons::OkCancel, Icon::Error);
        result = ConnectResult::Disconnect;
      } else if (d.noEraseOnFailure) {
        if (e.GetCode() == 1) {
          events.Tell(e.GetText(), Icon::Error);
          result = ConnectResult::Disconnect;
        } else if (o.batch) {
          result = ConnectResult::Disconnect;
        } else {
          result = events.Ask(TextWithText(IDS_CONNECT_DISCONNECT_MSG, "IDS_CONNECT_DISCONNECT_MSG", e.GetText()),
                              Buttons::YesNo, Icon::Error) == Answer::Yes
                       ? ConnectResult::Reconnect
                       : ConnectResult::Disconnect;
        }
      } else if (o.batch && o.batchErase) {
        result = ConnectResult::EraseChip;
      } else if (o.batch) {
        // Nobody was asked: the chip's flash is not given up unless the
        // operation erases anyway.
        events.Tell(e.GetText(), Icon::Error);
        result = ConnectResult::Disconnect;
      } else {
        Answer answer = events.Ask(TextWithText(IDS_CHIPERASE_MSG, "IDS_CHIPERASE_MSG", e.GetText()),
                                   Buttons::YesNoCancel, Icon::Error);
        result = answer == Answer::Yes  ? ConnectResult::EraseChip
                 : answer == Answer::No ? ConnectResult::Reconnect
                                        : ConnectResult::Disconnect;
      }
      events.Post(ProgressEvent::OperationEnd);
      return result;
    }
  }
}

}  // namespace quillon::flows
