#include "flows/families/xezvol.hpp"

// The file is read as UTF-8 with ICU, as the other setting files are.
#define SI_CONVERT_ICU
#include <SimpleIni.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <memory>
#include <optional>
#include <set>
#include <thread>

#include "catalogue/decoders.hpp"
#include "catalogue/lookup.hpp"
#include "catalogue/part_names.hpp"
#include "catalogue/series.hpp"
#include "flows/families/xezvol_offline.hpp"
#include "flows/family_job.hpp"
#include "flows/flow_texts.hpp"
#include "flows/icp_port.hpp"
#include "flows/plan.hpp"
#include "flows/plan_executor.hpp"
#include "flows/session.hpp"
#include "platform/text/string_ids.hpp"

namespace quillon::flows {
namespace {

using C = CAppConfig_All;

// The adapter's type code of the 8051 chips, sent with clock and power.
constexpr int kXezvolChipType = 0x800;
constexpr uint32_t kXezvolClockKHz = 1000;
// Identity selectors of the adapter's device-id command.
constexpr uint32_t kSelectDeviceId = 0, kSelectProductId = 2, kSelectUid = 256, kSelectUcid = 288;
// Part record flags: a unique id, a customer id.
constexpr uint32_t kFlagPid = 1u << 4, kFlagUid = 1u << 5, kFlagUcid = 1u << 6;
// Part record flag: the adapter can check the part's APROM by its CRC-8.
constexpr uint32_t kFlagCrc8 = 1u << 25;
constexpr const char* kCrcOffsetRefusal = "If APROM CRC Verify is used, APROM offset must be aligned to 256 Bytes.";
constexpr unsigned kConnectAttempts = 3;
constexpr uint32_t kXezvolEraseBatch = 8;
// The reset that lets the chip run again at the disconnect.
constexpr ResetRequest kRelease8051{5, 4, 0, 0};

const RegionRow kXezvolRegions[] = {
    {kRegionAprom, "APROM", 0x10000, IDS_CAN_NOT_LOAD_APROM_PROGRAMMING, "IDS_CAN_NOT_LOAD_APROM_PROGRAMMING",
     &C::Pyzrel_file_aprom, &C::Pyzrel_program_aprom, false, "<APROM>", &C::Pyzrel_name_aprom, nullptr, PortKind::Icp},
    {kRegionLdrom, "LDROM", 4096, IDS_CAN_NOT_LOAD_LDROM_PROGRAMMING, "IDS_CAN_NOT_LOAD_LDROM_PROGRAMMING",
     &C::Pyzrel_file_ldrom, &C::Pyzrel_program_ldrom, false, "<LDROM>", &C::Pyzrel_name_ldrom, nullptr, PortKind::Icp},
    {kRegionSprom, "SPROM", 128, IDS_CAN_NOT_LOAD_SPROM_PROGRAMMING, "IDS_CAN_NOT_LOAD_SPROM_PROGRAMMING",
     &C::Pyzrel_file_sprom, &C::Pyzrel_program_sprom, false, "<SPROM>", &C::Pyzrel_name_sprom, nullptr, PortKind::Icp},
};

}  // namespace

uint32_t XezvolDefaultPartId(uint32_t seriesId) {
  switch (seriesId) {
    case kSeriesNozvaril:
      return 0x1D004B21u;
    case kSeriesVaskorn:
      return 0x20006721u;
    default:
      return 0x00003650u;
  }
}

namespace {

uint32_t DefaultPartId(uint32_t seriesId) { return XezvolDefaultPartId(seriesId); }

int SeriesIndexOf(uint32_t seriesId) { return catalogue::FindSeriesIndexById(seriesId); }

void Send(CICE& ice, const std::vector<ResetRequest>& resets) {
  for (const ResetRequest& r : resets) ice.MCU_RESET(r.method, r.type, r.value, r.extra);
}

std::vector<ResetRequest> SpromIn() { return {{6, 5, 0, 0}, {5, 5, 1, 0}}; }
// Back from SPROM mode: the part's SPROM mode flag, then programming mode at the margin level.
std::vector<ResetRequest> SpromOut(uint32_t spromMode, uint32_t margin) {
  return {{6, 5, static_cast<int>(spromMode), 0}, {5, 5, static_cast<int>(margin << 8), 0}};
}

// Resets whose failure is not the one to tell.
void SendQuietly(CICE& ice, const std::vector<ResetRequest>& resets) {
  for (const ResetRequest& r : resets) try {
      ice.MCU_RESET(r.method, r.type, r.value, r.extra);
    } catch (const CICEException&) {
    }
}

// The connect's read function as the chip's margin level: 9 and 10 are the
// program- and erase-verify margins, anything else the normal read.
uint32_t XezvolMarginOf(uint32_t readFunction) { return readFunction == 9 || readFunction == 10 ? readFunction : 0; }

uint32_t Word(const uint8_t* p) { return p[0] | p[1] << 8 | p[2] << 16 | uint32_t(p[3]) << 24; }

// Reads [base, base + size) in whole buffer pieces.
void ReadBytes(CICE& ice, uint32_t base, uint32_t size, uint8_t* out, uint32_t chunk = kXezvolChunk) {
  for (uint32_t done = 0; done < size; done += chunk)
    ice.ReadFlashBuffer(base + done, out + done, std::min(chunk, size - done));
}

ConnectResult ReadBackRegions(const Icp8051Chips& chips, CICE& ice, const ChipLayout& layout, const ConnectOptions& o,
                              FlowEvents& events, ReadBackBuffers* out) {
  // What a whole read takes of each region: a span of its own, else all of it.
  // An APROM span may reach on into the flash after the APROM: the CONFIG
  // words the caller writes may give the APROM that flash, and the offset
  // kept there is read where it lies, not dropped.
  auto spanOf = [&o, &layout](const RegionLayout& r) -> std::pair<uint32_t, uint32_t> {
    const auto s = o.readSpans.find(r.kind);
    if (s == o.readSpans.end()) return {0, r.size};
    const uint32_t flash = layout.record.flashSize > r.base ? layout.record.flashSize - r.base : 0;
    const uint32_t reach = r.kind == kRegionAprom ? std::max(r.size, flash) : r.size;
    const uint32_t from = std::min(s->second.first, reach);
    return {from, std::min(s->second.second, reach - from)};
  };
  uint64_t total = 0;
  for (const RegionLayout& r : layout.regions)
    if (r.kind != kRegionConfig) total += o.readBack ? spanOf(r).second : r.size;
  uint64_t done = 0;
  // The read's share of the connect: 10 % on, after each piece.
  auto post = [&](uint64_t read) {
    if (o.readBack) events.Post(ProgressEvent::ReadPercent, uint32_t(10 + read * 90 / std::max<uint64_t>(total, 1)));
  };
  for (const RegionLayout& r : layout.regions) {
    if (r.kind == kRegionConfig) continue;
    if (events.Stopped()) return ConnectResult::Stopped;
    const auto [from, length] = o.readBack ? spanOf(r) : std::pair<uint32_t, uint32_t>{0, r.size};
    const uint32_t n = o.readBack ? length : std::min(r.size, r.pageSize);
    std::vector<uint8_t> bytes(n, 0xFF);
    auto read = [&] {
      for (uint32_t at = 0; at < n; at += chips.chunk) {
        if (events.Stopped()) return false;
        ice.ReadFlashBuffer(r.base + from + at, bytes.data() + at, std::min(chips.chunk, n - at));
        post(done + std::min(n, at + chips.chunk));
      }
      return true;
    };
    bool whole = true;
    if (r.kind == kRegionSprom) {
      const uint32_t margin = XezvolMarginOf(o.readFunction);
      Send(ice, SpromIn());
      // A failed or stopped read leaves the chip as it is.
      whole = read();
      if (!whole) return ConnectResult::Stopped;
      Send(ice, SpromOut(layout.record.spromMode, margin));
    } else {
      whole = read();
    }
    if (!whole) return ConnectResult::Stopped;
    if (!o.readBack) bytes.clear();
    if (out) (*out)[r.kind] = std::move(bytes);
    done += o.readBack ? length : r.size;
  }
  return ConnectResult::Connected;
}

// The device-id word names a part of the window's table (its readable mark aside).
bool KnownDeviceId(const Icp8051Chips& chips, uint32_t did) {
  return did != 0 && did != 0xFFFFFFFFu && chips.knowsPart(did);
}

// The decoder set of the window's series check for 8051 chips.
constexpr int kDetect8051Mode = 1;

}  // namespace

bool KnowsPart8051(uint32_t deviceId) {
  return FindPartRecord8051(static_cast<uint16_t>(deviceId & 0xFFFFu), nullptr) != nullptr;
}

bool KnowsPartQuavex(uint32_t deviceId) { return FindPartRecord_Quavex(deviceId & 0xFFFFu, nullptr); }

ConnectResult Connect8051(const Icp8051Chips& chips, CICE& ice, ChipLayout& into, const ConnectOptions& o,
                          FlowEvents& events, ReadBackBuffers* readBack) {
  const uint32_t seriesId = chips.seriesId;
  std::string failure;
  // Each attempt enters programming mode (the margin-read level the options
  // chose reads the chip at that margin); a chip that holds the mode is in it
  // from the probe (or the erase) that put it there, and entered again only
  // after an attempt that left it, or where nothing put it there (the
  // engine's attach). The clock and power are the probe's. Only an unknown or a locked
  // chip is let out of the mode here: after a failed read the next attempt's
  // reset restarts the chip anyway, and a stop leaves it as it is.
  bool enter = !chips.holdsMode || !chips.held->inMode;
  for (unsigned attempt = 0; attempt < kConnectAttempts; ++attempt) {
    if (events.Stopped()) return ConnectResult::Stopped;
    try {
      if (enter) {
        Send(ice, chips.enter(XezvolMarginOf(o.readFunction)));
        enter = !chips.holdsMode;
        chips.held->inMode = chips.holdsMode;
      }
      const uint32_t did = ice.Get_DeviceID(kSelectDeviceId);
      const bool known = KnownDeviceId(chips, did), readable = ((did >> 16) & 0xFFu) == kXezvolReadableMark;
      if (!known || !readable) {
        SendQuietly(ice, chips.leave());
        chips.held->identified = false;
        chips.held->inMode = false;
        enter = true;
      }
      // A device id the part table lacks may be a word misread: tried again
      // as any failed read is, then the erase question.
      if (!known) QFLOW_FAIL(IDS_UNKNOWN_DID);
      // A locked chip reads its flash as nothing: offered the whole-chip erase.
      if (!readable) QFLOW_FAIL(IDS_FLASH_LOCK_PROTECTED, 2);
      chips.held->identified = true;
      const uint32_t pid = chips.identity ? ice.Get_DeviceID(kSelectProductId) : 0;
      // The part's CONFIG bytes (four or eight), erased past them.
      ChipFlashInfo record;
      if (!GetPartInfo_Xezvol(did & 0xFFFFu, pid, 0xFFFFFFFFu, &record)) QFLOW_FAIL(IDS_UNKNOWN_DID);
      const uint32_t configSize = std::min<uint32_t>(record.config.size ? record.config.size : 8, 8);
      uint8_t configBytes[8];
      std::fill(std::begin(configBytes), std::end(configBytes), uint8_t{0xFF});
      ReadBytes(ice, kXezvolConfigBase, configSize, configBytes, chips.configChunk);
      std::array<uint32_t, 4> config{Word(configBytes), Word(configBytes + 4), 0xFFFFFFFFu, 0xFFFFFFFFu};
      if (!GetPartInfo_Xezvol(did & 0xFFFFu, pid, config[0], &record)) QFLOW_FAIL(IDS_UNKNOWN_DID);
      if (record.seriesIndex != SeriesIndexOf(seriesId)) {
        // The window's series check names the series and remembers it for the
        // switch (by the product id and the part id); without a window the
        // record's own series is named.
        std::string text;
        if (const std::optional<std::string> found =
                events.DetectedSeries(pid, did & 0xFFFFu, std::string(), kDetect8051Mode)) {
          if (*found == QFLOW_TEXT(IDS_UNKNOWN_DID)) {
            events.Tell(*found, Icon::Error);
            events.Post(ProgressEvent::OperationEnd);
            return ConnectResult::Disconnect;
          }
          text = *found;
          const std::string confirm = QFLOW_TEXT(IDS_CONFIRM_CHIPS), question = QFLOW_TEXT(IDS_SWITCH_CHIPS);
          for (size_t at = text.find(confirm); at != std::string::npos; at = text.find(confirm, at + question.size()))
            text.replace(at, confirm.size(), question);
        } else {
          const catalogue::SeriesEntry* other = catalogue::GetSeries(record.seriesIndex);
          const std::string name = other && other->name ? other->name : record.seriesName;
          text = QFLOW_TEXT(IDS_DETECTED_CHIPS) + " " + name + QFLOW_TEXT(IDS_SWITCH_CHIPS);
        }
        // Asked in batch mode too: a chip of another series ends the batch
        // unless the user switches to its series.
        const bool yes = events.Ask(text, Buttons::YesNo, Icon::Warning) == Answer::Yes;
        if (yes) {
          events.Post(ProgressEvent::SwitchToDetected);
          std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        events.Post(ProgressEvent::OperationEnd);
        return yes ? ConnectResult::SwitchSeries : ConnectResult::Disconnect;
      }
      ChipLayout layout;
      // The part id: the product id (parts that have one) over the device id;
      // the device-id word's readable mark is no part of it.
      const uint32_t pidHalf = pid > 0xFFFFu ? pid >> 16 : pid;
      layout.partCode = (did & 0xFFFFu) | ((record.flags8051 & kFlagPid) ? (pidHalf & 0xFFFFu) << 16 : 0u);
      // Chips without a product id to read are known by their part id: an
      // identified chip always has one.
      layout.productId = chips.identity ? pid : layout.partCode;
      // Parts with a unique id (the custom serial number's source) and a customer id.
      if (record.flags8051 & kFlagUid)
        for (uint32_t i = 0; i < 3; ++i) layout.uid[i] = ice.Get_DeviceID(kSelectUid + 4 * i);
      if (record.flags8051 & kFlagUcid)
        for (uint32_t i = 0; i < 4; ++i) layout.ucid[i] = ice.Get_DeviceID(kSelectUcid + 4 * i);
      XezvolLayout(record, config, layout, chips.dataFlash);
      events.Post(ProgressEvent::ReadPercent, 10);
      // What the caller reads of each region, as this chip lays them out.
      ConnectOptions shaped = o;
      if (o.spansForChip) o.spansForChip(layout, shaped.readSpans);
      const ConnectResult r = ReadBackRegions(chips, ice, layout, shaped, events, readBack);
      if (r != ConnectResult::Connected) return r;
      // A chip that holds the mode stays in it while it is connected.
      if (!chips.holdsMode) Send(ice, chips.leave());
      into = std::move(layout);
      events.Post(ProgressEvent::ReadPercent, 100);
      events.Post(ProgressEvent::OperationEnd);
      return ConnectResult::Connected;
    } catch (const CICEException& e) {
      if (events.Stopped()) return ConnectResult::Stopped;
      if (!ice.IsOpen()) {
        events.Tell(e.GetText(), Icon::Error);
        events.Post(ProgressEvent::OperationEnd);
        return ConnectResult::Disconnect;
      }
      failure = e.GetText();
      // A read that failed is tried again; a failure with a code of its own
      // (a locked chip) goes to the erase question at once.
      if (e.GetCode() == 0 && attempt + 1 < kConnectAttempts) continue;
      break;
    }
  }
  ConnectResult result = ConnectResult::EraseChip;
  if (!o.batch) {
    const Answer answer =
        events.Ask(TextWithText(IDS_CHIPERASE_MSG, "IDS_CHIPERASE_MSG", failure), Buttons::YesNoCancel, Icon::Error);
    result = answer == Answer::Yes  ? ConnectResult::EraseChip
             : answer == Answer::No ? ConnectResult::Reconnect
                                    : ConnectResult::Disconnect;
  }
  events.Post(ProgressEvent::OperationEnd);
  return result;
}

// The whole-chip erase: the chip in its erase mode (a locked chip as well;
// a chip held in programming mode and identified is in it already), the
// adapter's erase command, the chip out of programming mode again (one that
// holds the mode put back in it for the connect that follows). A round that
// fails is tried again until one is sent or the caller stops it (the window's
// Disconnect or close, the command line's interrupt): the chip may take the
// erase only once it is powered off and on as the warning asks. A link that
// closed ends it with its failure, and so does a minute of failed rounds
// unless the caller has a user to stop it (the window outside a batch): a
// command line run or a batch with nobody at the board must not wait for ever.
EraseResult EraseChip8051(const Icp8051Chips& chips, CICE& ice, FlowEvents& events, bool untilStopped) {
  constexpr auto kGiveUpAfter = std::chrono::seconds(60);
  constexpr auto kBetweenRounds = std::chrono::milliseconds(100);
  const auto giveUp = std::chrono::steady_clock::now() + kGiveUpAfter;
  for (bool first = true;; first = false) {
    if (events.Stopped()) return EraseResult::Stopped;
    if (!first) std::this_thread::sleep_for(kBetweenRounds);
    try {
      if (!chips.holdsMode || !chips.held->identified) Send(ice, chips.eraseEnter);
      ice.Erase_FlashChip(0, 0, 0);
      chips.held->inMode = false;
      Send(ice, chips.leave());
      if (chips.holdsMode) Send(ice, chips.enter(0));
      chips.held->inMode = chips.holdsMode;
      events.Trace("Erase OK!\n");
      events.Post(ProgressEvent::WriteConfigPercent, 100);
      return EraseResult::Erased;
    } catch (const CICEException&) {
      if (!ice.IsOpen() || (!untilStopped && std::chrono::steady_clock::now() >= giveUp)) throw;
    }
  }
}

void Release8051(const Icp8051Chips& chips, CICE& ice) {
  const bool identified = chips.held->identified.exchange(false);
  chips.held->inMode = false;
  if (chips.holdsMode && !identified) return;
  SendQuietly(ice, {kRelease8051});
}

bool Probe8051(const Icp8051Chips& chips, CICE& ice, uint32_t voltageMv, bool power) {
  ice.SetClockAndPower(kXezvolClockKHz, voltageMv, power);
  Send(ice, chips.enter(0));
  chips.held->inMode = chips.holdsMode;
  // Only a chip the part table knows is one to connect: anything else (no chip
  // answers with an id of all ones), the poll goes on. A failed request is no
  // answer about the chip: it ends the search (the caller's to tell), the
  // chip left as it is (the next look's reset starts it again).
  const uint32_t did = ice.Get_DeviceID(kSelectDeviceId);
  const bool known = KnownDeviceId(chips, did);
  // A chip that holds the mode stays in it: the connect goes on from there.
  if (!chips.holdsMode)
    Send(ice, chips.leave());
  else if (known)
    chips.held->identified = true;
  return known;
}

TargetAnswer Present8051(const Icp8051Chips& chips, CICE& ice) {
  // A chip that holds the mode is in it already, and stays in it. A failed
  // request leaves the chip as it is: the look that follows resets it.
  if (!chips.holdsMode) Send(ice, chips.enter(0));
  const uint32_t did = ice.Get_DeviceID(kSelectDeviceId);
  if (!chips.holdsMode) Send(ice, chips.leave());
  if (KnownDeviceId(chips, did)) return TargetAnswer::Present;
  chips.held->identified = false;
  return TargetAnswer::Gone;
}

std::vector<FamilyHooks::ChipPort> Ports8051(const Icp8051Chips& chips, CICE& ice, const ChipLayout& chip) {
  // A chip that holds the mode is in it already: the ports leave it there.
  std::shared_ptr<IcpMode> mode;
  if (!chips.holdsMode) {
    mode = std::make_shared<IcpMode>();
    mode->enter = chips.enter(0);
    mode->leave = chips.leave();
  }
  std::vector<FamilyHooks::ChipPort> ports;
  for (const RegionLayout& r : chip.regions) {
    const bool config = r.kind == kRegionConfig;
    auto port = std::make_shared<IcpPort>(ice, chips.chunk, mode);
    port->SetPadded(!config);
    port->SetCloseWrites(!config || chips.closeConfigWrites);
    // The CONFIG bytes go as the chips take them (one at a time on some).
    if (config) port->SetWriteUnit(chips.configChunk);
    // The flash pages go eight to an erase command.
    if (r.kind == kRegionAprom || r.kind == kRegionLdrom || r.kind == kRegionDataFlash)
      port->SetEraseBatch(r.pageSize, kXezvolEraseBatch);
    // The CONFIG bytes go with the flash page they sit in, the SPROM as a
    // whole: each erase names the range it clears.
    if (config) port->SetEraseLength(chip.record.pageSize ? chip.record.pageSize : 128);
    if (r.kind == kRegionSprom) port->SetEraseLength(r.size);
    // The SPROM is reached in SPROM mode, entered and left around its erase,
    // and once around its write with the compare that follows it.
    if (r.kind == kRegionSprom) port->SetStepResets(SpromIn(), SpromOut(chip.record.spromMode, chips.held->runMargin));
    // Pages are erased whole; the bytes travel in whole buffers.
    ports.push_back({r.kind, std::move(port), r.pageSize, std::min(r.pageSize, config ? r.size : chips.chunk)});
  }
  return ports;
}

bool WholeChipErase8051(const FamilyJob& job) {
  return job.action == JobAction::Program && job.erase && !job.partialErase;
}

std::array<uint32_t, 4> Config8051ForJob(const ChipLayout& chip, const FamilyJob& job) {
  constexpr std::array<uint32_t, 4> kErased{0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu};
  if (job.action != JobAction::Program) return chip.config;
  if (job.config && job.program) {
    // The bytes as they reach the chip: the bits no option of the part uses set.
    std::array<uint32_t, 4> config = *job.config;
    config[0] |= chip.record.configFixedMask;
    config[1] |= chip.record.configFixedMaskHigh;
    return config;
  }
  // The whole-chip erase takes the CONFIG bytes, and a partial erase with
  // CONFIG chosen erases their page; without an erase they stay as they are.
  if (WholeChipErase8051(job) || (job.config && job.erase)) return kErased;
  return chip.config;
}

ChipLayout Layout8051ForJob(const ChipLayout& chip, const FamilyJob& job, bool dataFlash) {
  const std::array<uint32_t, 4> config = Config8051ForJob(chip, job);
  if (config == chip.config) return chip;
  ChipFlashInfo record;
  if (!GetPartInfo_Xezvol(chip.record.deviceId & 0xFFFFu, chip.record.productId, config[0], &record)) return chip;
  ChipLayout out = chip;
  XezvolLayout(record, config, out, dataFlash);
  return out;
}

void Run8051::Prepare(FamilyRunContext& run) {
  // The serial number is this run's own step after the plan: the plan is left
  // to the regions' ports alone (the chip runs no algorithm that would write it).
  ProgramOptions& o = run.request.options;
  serial_.reset();
  held_ = false;
  portsMode_.reset();
  // The run's ports are made next: at the run's margin level.
  chips_.held->runMargin = XezvolMarginOf(run.job.marginLevel);
  if (o.serialNumber && run.job.action == JobAction::Program && run.job.program)
    serial_ = std::pair{o.serialAddress, o.serialValue};
  o.serialNumber = false;
  if (run.job.action != JobAction::Program || !run.chip.record.deviceId) return;
  // The CONFIG words the run leaves place its regions: a part they do not
  // name is refused before anything is erased.
  const std::array<uint32_t, 4> config = Config8051ForJob(run.chip, run.job);
  ChipFlashInfo record;
  if (!GetPartInfo_Xezvol(run.chip.record.deviceId & 0xFFFFu, run.chip.record.productId, config[0], &record))
    QFLOW_FAIL(IDS_UNKNOWN_DID, 1);
}

RunNext Run8051::BeforePlan(FamilyRunContext& run, ProgramPlan& plan) {
  if (!run.session.ice || run.events.Stopped()) return RunNext::Plan;
  CICE& ice = *run.session.ice;
  if (!chips_.holdsMode && !held_) {
    // The ports' steps, the serial numbers and the erase all run in the one
    // programming mode entered here.
    Send(ice, chips_.enter(XezvolMarginOf(run.job.marginLevel)));
    held_ = true;
    if (run.ports)
      for (const auto& [kind, port] : *run.ports)
        if (const auto* icp = dynamic_cast<const IcpPort*>(port); icp && icp->Mode()) {
          portsMode_ = icp->Mode();
          ++portsMode_->opened;
          break;
        }
  }
  // The SPROM's write keeps SPROM mode for its compare when the plan has one.
  if (run.ports)
    if (const auto sprom = run.ports->find(kRegionSprom); sprom != run.ports->end())
      if (auto* icp = dynamic_cast<IcpPort*>(sprom->second))
        icp->KeepStepModeForVerify(std::ranges::any_of(plan.steps, [](const Step& s) {
          const auto* v = std::get_if<step::Verify>(&s);
          return v && v->kind == kRegionSprom;
        }));
  if (!WholeChipErase8051(run.job)) return RunNext::Plan;
  // The adapter's whole-chip erase in programming mode (CONFIG bytes too):
  // the pages the plan would erase for the images are erased already.
  run.events.Erasing();
  ice.Erase_FlashChip(0, 0, 0);
  run.events.Post(ProgressEvent::WriteConfigPercent, 100);
  // The SPROM is none of the flash the chip erase reaches: its page is erased as planned.
  std::erase_if(plan.steps, [](const Step& s) {
    const auto* e = std::get_if<step::Erase>(&s);
    return e && e->kind != kRegionSprom;
  });
  return RunNext::Plan;
}

void Run8051::AfterPlan(FamilyRunContext& run, ProgramOutcome& out) {
  chips_.held->runMargin = 0;
  WriteSerial(run, out);
  AfterSerial(run, out);
  // A run stopped on the way leaves the mode as well; a failure has not come here.
  if (!held_) return;
  held_ = false;
  if (portsMode_) --portsMode_->opened;
  portsMode_.reset();
  if (run.session.ice) SendQuietly(*run.session.ice, chips_.leave());
}

void Run8051::WriteSerial(FamilyRunContext& run, ProgramOutcome& out) {
  if (!out.completed || !serial_ || !run.session.ice || run.events.Stopped()) return;
  const auto [address, value] = *serial_;
  CICE& ice = *run.session.ice;
  uint32_t pageSize = 0;
  for (const RegionLayout& r : run.layout.regions)
    if (r.Contains(address, 1)) pageSize = r.pageSize;
  if (!pageSize)
    if (const RegionLayout* aprom = run.layout.Find(kRegionAprom)) pageSize = aprom->pageSize;
  if (!pageSize) pageSize = 128;
  const uint8_t bytes[4] = {uint8_t(value), uint8_t(value >> 8), uint8_t(value >> 16), uint8_t(value >> 24)};
  // Each page the four bytes touch is read, erased and written back whole with
  // them in it: the rest of the page keeps what the run (or anything before) put there.
  for (uint32_t at = address; at < address + 4;) {
    const uint32_t page = at - at % pageSize;
    std::vector<uint8_t> data(pageSize, 0xFF);
    ReadBytes(ice, page, pageSize, data.data(), chips_.chunk);
    for (; at < address + 4 && at < page + pageSize; ++at) data[at - page] = bytes[at - address];
    ice.Erase_Flash(page, pageSize);
    for (uint32_t o = 0; o < pageSize; o += chips_.chunk)
      ice.WriteFlashBuffer(page + o, data.data() + o, std::min(chips_.chunk, pageSize - o));
  }
  ice.SetFlashMode(link::proto::kFlashModeClose);
  if (run.job.verify) {
    uint8_t back[4];
    ReadBytes(ice, address, 4, back, chips_.chunk);
    if (!std::equal(std::begin(back), std::end(back), std::begin(bytes))) QFLOW_FAIL(IDS_FAILED_TO_VERIFY_SN, 1);
  }
  CopySerialNumber(out.layout, address, value, out);
}

void WholeRegions8051(const ChipLayout& layout, ProgramRequest& request) {
  for (RegionImage& image : request.images) {
    if (image.kind != kRegionAprom && image.kind != kRegionLdrom && image.kind != kRegionSprom &&
        image.kind != kRegionDataFlash)
      continue;
    const RegionLayout* region = layout.Find(image.kind);
    if (!region || !region->size) continue;
    // Erased bytes over the whole region stand for it: the run erases and
    // checks the span an image takes.
    image.hex = false;
    image.start = region->base;
    image.segments = {{0, std::vector<uint8_t>(region->size, 0xFF)}};
    request.options.offsets.erase(image.kind);
  }
}

void Config8051AsImage(const ChipLayout& layout, ProgramRequest& request) {
  if (!request.options.config) return;
  const RegionLayout* region = layout.Find(kRegionConfig);
  const uint32_t size = std::min<uint32_t>(region ? region->size : kXezvolConfigSize, 8);
  std::array<uint32_t, 4> words = *request.options.config;
  // Bits no option of the part uses read as 1: written so.
  words[0] |= layout.record.configFixedMask;
  words[1] |= layout.record.configFixedMaskHigh;
  std::vector<uint8_t> bytes(size);
  for (uint32_t i = 0; i < size; ++i) bytes[i] = uint8_t(words[i / 4] >> (8 * (i % 4)));
  RegionImage image;
  image.kind = kRegionConfig;
  image.name = "CONFIG";
  image.segments = {{0, std::move(bytes)}};
  request.images.push_back(std::move(image));
  request.options.config.reset();
  request.options.configTail.clear();
}

namespace {

// The family step that checks the APROM by the adapter's CRC-8 of it.
constexpr int kCrc8Step = 0x8051;
constexpr uint32_t kCrcUnit = 256;

// The CRC-8 check is asked for a run that writes, on a part that has it.
bool Crc8Chosen(const FamilyRunContext& run) {
  const CAppConfig_All* c = run.session.settings;
  return (run.layout.record.flags8051 & kFlagCrc8) && run.job.action == JobAction::Program && run.job.program &&
         (run.job.checksumVerify || (c && c->Xezvol_program_option_crc8_verify));
}

// The check itself is a verify: it runs only with the verify chosen, and only
// after a whole-chip erase; with the partial erase the bytes are compared.
bool Crc8Wanted(const FamilyRunContext& run) { return Crc8Chosen(run) && run.job.verify && !run.job.partialErase; }

// The CRC-8 the adapter computes over the APROM image's span, in whole
// 256-byte units from its start: the image's bytes, erased bytes in the pages
// the run erased, the chip's own bytes past them.
void RunCrc8Step(StepContext& c) {
  uint64_t from = UINT64_MAX, to = 0;
  uint32_t erasedTo = 0;
  for (const Step& s : c.plan.steps) {
    if (const auto* p = std::get_if<step::Program>(&s); p && p->kind == kRegionAprom) {
      from = std::min<uint64_t>(from, p->address);
      to = std::max<uint64_t>(to, uint64_t(p->address) + p->bytes.size());
    }
    if (const auto* v = std::get_if<step::Verify>(&s); v && v->kind == kRegionAprom) {
      from = std::min<uint64_t>(from, v->address);
      to = std::max<uint64_t>(to, uint64_t(v->address) + v->length);
    }
    if (const auto* e = std::get_if<step::Erase>(&s); e && e->kind == kRegionAprom)
      erasedTo = std::max(erasedTo, e->address + e->size);
  }
  if (from >= to) return;
  const uint32_t base = static_cast<uint32_t>(from);
  const uint32_t length = XezvolCrcLength(to - from);
  std::vector<uint8_t> expected(length, 0xFF);
  for (const Step& s : c.plan.steps) {
    const std::vector<ImageSegment>* segments = nullptr;
    std::vector<ImageSegment> one;
    if (const auto* p = std::get_if<step::Program>(&s); p && p->kind == kRegionAprom) {
      one = {{p->address, p->bytes}};
      segments = &one;
    } else if (const auto* v = std::get_if<step::Verify>(&s); v && v->kind == kRegionAprom) {
      segments = &v->expected;
    }
    if (!segments) continue;
    for (const ImageSegment& g : *segments)
      for (size_t i = 0; i < g.bytes.size(); ++i)
        if (uint64_t at = uint64_t(g.address) + i - base; at < length) expected[at] = g.bytes[i];
  }
  // The bytes past the image that no erase of this run reached are the chip's.
  const uint64_t known = std::max<uint64_t>(to, erasedTo);
  if (known < uint64_t(base) + length) {
    const uint32_t at = static_cast<uint32_t>(known);
    const uint32_t n = base + length - at;
    ReadBytes(c.ice, at, n, expected.data() + (at - base));
  }
  const uint8_t want = XezvolCrc8(expected, length);
  const uint8_t got = static_cast<uint8_t>(c.ice.Read_Checksum(base, length) & 0xFFu);
  if (got != want) {
    char detail[96];
    std::snprintf(detail, sizeof detail, "\nCRC-8 of 0x%X bytes at 0x%08X: 0x%02X, expected 0x%02X.", length, base, got,
                  want);
    throw CICEException(QFLOW_TEXT(IDS_FAILED_TO_VERIFY_APROM) + detail, 1);
  }
}

bool CustomSnWanted(const FamilyRunContext& run) {
  const CAppConfig_All* c = run.session.settings;
  return c && run.job.action == JobAction::Program && run.job.program && (run.chip.record.flags8051 & kFlagUid) &&
         (c->Xezvol_custom_sn_write_flag & 0xFFFu);
}

// Writes the custom serial-number bytes by 32-byte chunks of flash, each
// chunk once in one buffer command, erased bytes around them: the pages were
// erased for them by the run (the whole chip, or their pages with the images'),
// so the bytes beside them stay as they are. With the verify each chunk is read
// back and its bytes compared.
void WriteCustomSn(CICE& ice, const Icp8051Chips& chips, const std::vector<XezvolSnByte>& bytes, bool verify) {
  std::vector<std::pair<uint32_t, std::vector<uint8_t>>> chunks;
  for (const XezvolSnByte& b : bytes) {
    const uint32_t chunk = b.address - b.address % kXezvolChunk;
    auto it = std::find_if(chunks.begin(), chunks.end(), [&](const auto& c) { return c.first == chunk; });
    if (it == chunks.end()) it = chunks.insert(chunks.end(), {chunk, std::vector<uint8_t>(kXezvolChunk, 0xFF)});
    it->second[b.address - chunk] = b.value;
  }
  // In the run's programming mode.
  for (const auto& [chunk, data] : chunks) ice.WriteFlashBuffer(chunk, data.data(), kXezvolChunk);
  ice.SetFlashMode(link::proto::kFlashModeClose);
  if (!verify) return;
  for (const auto& [chunk, data] : chunks) {
    std::vector<uint8_t> back(kXezvolChunk, 0xFF);
    ReadBytes(ice, chunk, kXezvolChunk, back.data(), chips.chunk);
    for (const XezvolSnByte& b : bytes)
      if (b.address - b.address % kXezvolChunk == chunk && back[b.address - chunk] != b.value) {
        char where[48];
        std::snprintf(where, sizeof where, "\nFirst difference at 0x%08X.", b.address);
        throw CICEException(QFLOW_TEXT(IDS_FAILED_TO_VERIFY_SN) + where, 1);
      }
  }
}

class XezvolRun : public Run8051 {
 private:
  // A partial erase erases the pages of the custom serial-number bytes with
  // the images' pages: each page once, one page to a command, in the order the
  // bytes name them; a page the images' erase takes already is left to it.
  static void AddCustomSnErases(FamilyRunContext& run, ProgramPlan& plan) {
    std::set<uint32_t> erased;
    size_t after = 0;
    uint64_t total = 0;
    for (size_t i = 0; i < plan.steps.size(); ++i)
      if (const auto* e = std::get_if<step::Erase>(&plan.steps[i])) {
        after = i + 1;
        total = std::max(total, e->total);
        if (e->kind == kRegionAprom || e->kind == kRegionLdrom) erased.insert(e->pages.begin(), e->pages.end());
      }
    std::vector<step::Erase> erases;
    for (const XezvolSnByte& b : XezvolCustomSnBytes(*run.session.settings, run.chip.uid)) {
      for (int kind : {kRegionAprom, kRegionLdrom}) {
        const RegionLayout* r = run.layout.Find(kind);
        if (!r || !r->Contains(b.address, 1) || !r->pageSize) continue;
        const uint32_t page = b.address - b.address % r->pageSize;
        if (!erased.insert(page).second) break;
        step::Erase e;
        e.kind = kind;
        e.name = "custom serial number";
        e.address = page;
        e.size = r->pageSize;
        e.pages = {page};
        e.unit = r->pageSize;
        e.done = total;
        total += r->pageSize;
        erases.push_back(std::move(e));
        break;
      }
    }
    if (erases.empty()) return;
    // The erase's progress runs over these pages as well.
    for (Step& s : plan.steps)
      if (auto* e = std::get_if<step::Erase>(&s)) e->total = total;
    for (step::Erase& e : erases) e.total = total;
    plan.steps.insert(plan.steps.begin() + static_cast<ptrdiff_t>(after), erases.begin(), erases.end());
  }

 public:
  explicit XezvolRun(Icp8051Chips chips) : Run8051(std::move(chips)) {}
  void Prepare(FamilyRunContext& run) override {
    Run8051::Prepare(run);
    if (CustomSnWanted(run)) {
      // Every byte goes into the APROM or the LDROM of the part as connected:
      // refused before anything is touched.
      for (const XezvolSnByte& b : XezvolCustomSnBytes(*run.session.settings, run.chip.uid)) {
        bool inside = false;
        for (int kind : {kRegionAprom, kRegionLdrom})
          if (const RegionLayout* r = run.layout.Find(kind))
            inside = inside || (b.address >= r->base && uint64_t(b.address) < uint64_t(r->base) + r->size);
        if (!inside) {
          char text[120];
          std::snprintf(text, sizeof text, "The custom serial-number address 0x%X lies outside the APROM and LDROM.",
                        b.address);
          throw CICEException(text, 1);
        }
      }
    }
    if (!Crc8Chosen(run)) return;
    // The adapter's CRC-8 counts whole 256-byte units from where the image starts.
    const RegionLayout* aprom = run.layout.Find(kRegionAprom);
    const auto offset = run.request.options.offsets.find(kRegionAprom);
    uint32_t start = offset == run.request.options.offsets.end() ? 0 : offset->second;
    for (const RegionImage& image : run.request.images) {
      if (image.kind != kRegionAprom || !aprom) continue;
      if (!image.hex && image.start) start = image.start - aprom->base;
      if (image.hex && !image.segments.empty()) start = image.segments.front().address - aprom->base;
    }
    if (start % kCrcUnit) throw CICEException(kCrcOffsetRefusal, 1);
  }
  void AfterSerial(FamilyRunContext& run, ProgramOutcome& out) override {
    // The serial number first, then the custom bytes (in a page of their own
    // or beside it, they are not erased by its rewrite).
    if (!out.completed || !CustomSnWanted(run) || !run.session.ice || run.events.Stopped()) return;
    WriteCustomSn(*run.session.ice, chips_, XezvolCustomSnBytes(*run.session.settings, run.chip.uid), run.job.verify);
  }
  RunNext BeforePlan(FamilyRunContext& run, ProgramPlan& plan) override {
    if (CustomSnWanted(run) && run.job.erase && run.job.partialErase) AddCustomSnErases(run, plan);
    if (Crc8Wanted(run)) {
      // The adapter's CRC-8 is the APROM's check: it takes the place of the
      // byte compare, after the APROM's last write.
      size_t last = plan.steps.size();
      for (size_t i = 0; i < plan.steps.size(); ++i) {
        const Step& s = plan.steps[i];
        const auto* p = std::get_if<step::Program>(&s);
        const auto* v = std::get_if<step::Verify>(&s);
        if ((p && p->kind == kRegionAprom) || (v && v->kind == kRegionAprom)) last = i;
      }
      if (last < plan.steps.size()) {
        plan.steps.insert(plan.steps.begin() + static_cast<ptrdiff_t>(last) + 1,
                          step::Family{kCrc8Step, "APROM CRC-8", kRegionAprom});
        std::erase_if(plan.steps, [](const Step& s) {
          const auto* v = std::get_if<step::Verify>(&s);
          return v && v->kind == kRegionAprom;
        });
      }
    }
    return Run8051::BeforePlan(run, plan);
  }
};

FamilyKeys KeysOf(uint32_t) {
  FamilyKeys k = Keys8051(8188);
  k.checksumVerify = &C::Xezvol_program_option_crc8_verify;
  return k;
}

}  // namespace

FamilyKeys Keys8051(uint32_t defaultSnAddress) {
  using C = CAppConfig_All;
  return FamilyKeys{&C::Pyzrel_program_config,
                    &C::Pyzrel_program_option_erase,
                    nullptr,
                    &C::Pyzrel_program_option_write,
                    &C::Pyzrel_program_option_verify,
                    &C::Pyzrel_program_option_serial_number,
                    &C::Pyzrel_program_option_reset_after_program,
                    &C::Pyzrel_program_option_offline_mode,
                    &C::Pyzrel_program_option_offline_external_trigger,
                    &C::Pyzrel_program_option_sn_start,
                    &C::Pyzrel_program_option_sn_address,
                    &C::Pyzrel_program_option_use_offline_mode_password,
                    &C::Pyzrel_program_option_offline_mode_password,
                    &C::Pyzrel_program_option_offline_limit,
                    &C::Pyzrel_program_option_offline_count,
                    &C::Pyzrel_program_option_offline_auto,
                    &C::Pyzrel_program_option_offline_specific_program,
                    &C::Pyzrel_suppy_power,
                    &C::Pyzrel_io_voltage_mv,
                    nullptr,
                    nullptr,
                    nullptr,
                    nullptr,
                    3300,
                    defaultSnAddress,
                    14};
}

std::vector<ResetRequest> XezvolEnterMode(uint32_t margin) {
  return {{0, 5, 0, 0}, {5, 5, static_cast<int>(margin << 8), 0}};
}

std::vector<ResetRequest> XezvolLeaveMode() { return {{6, 5, 0, 0}, {0, 4, 1, 0}}; }

void XezvolLayout(const ChipFlashInfo& record, const std::array<uint32_t, 4>& config, ChipLayout& out, bool dataFlash) {
  const uint32_t page = record.pageSize ? record.pageSize : 128;
  out.record = record;
  out.config = config;
  out.ramSize = 0;
  out.regions.clear();
  if (record.aprom.size) out.regions.push_back({kRegionAprom, record.aprom.base, record.aprom.size, page});
  if (dataFlash && record.dataFlash.size)
    out.regions.push_back({kRegionDataFlash, record.dataFlash.base, record.dataFlash.size, page});
  if (record.ldrom.size) out.regions.push_back({kRegionLdrom, record.ldrom.base, record.ldrom.size, page});
  // The SPROM and the CONFIG bytes erase as one page of their own size.
  if (record.sprom[0].size)
    out.regions.push_back({kRegionSprom, record.sprom[0].base, record.sprom[0].size, record.sprom[0].size});
  const uint32_t configSize = record.config.size ? std::min<uint32_t>(record.config.size, 8) : kXezvolConfigSize;
  out.regions.push_back({kRegionConfig, kXezvolConfigBase, configSize, configSize});
}

uint8_t XezvolCrc8(const std::vector<uint8_t>& bytes, uint32_t length) {
  uint8_t crc = 0;
  for (uint32_t i = 0; i < length; ++i) {
    crc ^= i < bytes.size() ? bytes[i] : 0xFF;
    for (int b = 0; b < 8; ++b) crc = static_cast<uint8_t>(crc & 0x80 ? (crc << 1) ^ 0x07 : crc << 1);
  }
  return crc;
}

uint32_t XezvolApromOffset(uint32_t typed, uint32_t apromSize, uint32_t pageSize) {
  if (typed >= apromSize) return 0;
  return pageSize ? typed - typed % pageSize : typed;
}

std::string XezvolCrcOffsetRefusal(const ChipFlashInfo& record, bool program, bool crc8Verify, bool apromSelected,
                                   uint32_t offset) {
  if (!program || !(record.flags8051 & kFlagCrc8) || !crc8Verify || !apromSelected || (offset & 0xFFu) == 0) return {};
  return kCrcOffsetRefusal;
}

std::array<uint32_t, 4> XezvolConfigToWrite(uint32_t partId, std::array<uint32_t, 2> words) {
  uint32_t low = words[0];
  if (((partId >> 8) & 0xFFu) == 0x57) {
    const uint32_t config2 = (low >> 16) & 0xFFu;
    if (((config2 >> 4) & 7u) <= 1u) low |= 0x70u << 16;
  }
  return {low, 0xFFFFFF00u | (words[1] & 0xFFu), 0xFFFFFFFFu, 0xFFFFFFFFu};
}

uint32_t XezvolPollIntervalMs(const std::filesystem::path& folder) {
  std::ifstream in(folder / "8051.ini", std::ios::binary);
  if (!in) return kXezvolPollMs;
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (text.size() > 0x10000) return kXezvolPollMs;
  CSimpleIniA ini;
  if (ini.LoadData(text) < 0) return kXezvolPollMs;
  const long value = ini.GetLongValue("CONNECT", "Interval_ms", 0);
  // Any period the file gives is the one polled at. A negative one, or one
  // past what the poll's wait holds (2^31 - 1 ms), is no period: taken as one
  // it would poll without a pause, so it counts as none.
  if (value <= 0 || value > 0x7FFFFFFFL) return kXezvolPollMs;
  return static_cast<uint32_t>(value);
}

std::vector<XezvolSnByte> XezvolCustomSnBytes(const CAppConfig_All& c, const std::array<uint32_t, 3>& uid) {
  const uint32_t CAppConfig_All::*const addresses[12] = {
      &C::Xezvol_custom_sn_addr0, &C::Xezvol_custom_sn_addr1, &C::Xezvol_custom_sn_addr2,  &C::Xezvol_custom_sn_addr3,
      &C::Xezvol_custom_sn_addr4, &C::Xezvol_custom_sn_addr5, &C::Xezvol_custom_sn_addr6,  &C::Xezvol_custom_sn_addr7,
      &C::Xezvol_custom_sn_addr8, &C::Xezvol_custom_sn_addr9, &C::Xezvol_custom_sn_addr10, &C::Xezvol_custom_sn_addr11};
  const uint8_t ops[3] = {c.Xezvol_custom_sn_operator0, c.Xezvol_custom_sn_operator1, c.Xezvol_custom_sn_operator2};
  const uint8_t values[3] = {c.Xezvol_custom_sn_value0, c.Xezvol_custom_sn_value1, c.Xezvol_custom_sn_value2};
  std::vector<XezvolSnByte> out;
  for (uint32_t i = 0; i < 12; ++i) {
    if (!(c.Xezvol_custom_sn_write_flag & (1u << i))) continue;
    uint8_t v = static_cast<uint8_t>(uid[i / 4] >> (8 * (i % 4)));
    for (int j = 0; j < 3; ++j) {
      switch (ops[j]) {
        case 0:
          v = static_cast<uint8_t>(v + values[j]);
          break;
        case 1:
          v = static_cast<uint8_t>(v - values[j]);
          break;
        case 2:
          v = static_cast<uint8_t>(v | values[j]);
          break;
        case 3:
          v = static_cast<uint8_t>(v & values[j]);
          break;
        default:
          v = static_cast<uint8_t>(v ^ values[j]);
          break;
      }
    }
    out.push_back({c.*addresses[i], v});
  }
  return out;
}

std::string FormatChipInfoText8051(const ChipFlashInfo& r, const std::array<uint32_t, 3>& uid,
                                   const std::array<uint32_t, 4>& ucid, bool withUid) {
  const uint32_t flags = r.flags8051;
  std::string text = "APROM:" + FormatMemorySize(r.aprom.size);
  if (!(flags & (1u << 31))) text += ", Data:" + FormatMemorySize(r.dataFlash.size);
  text += ", LDROM:" + FormatMemorySize(r.ldrom.size);
  if ((flags & (1u << 31)) && (flags & (1u << 24))) text += ", SPROM:" + FormatMemorySize(r.sprom[0].size);
  text += ", RAM:" + FormatMemorySize(256) + ", XRAM:" + FormatMemorySize(r.xramSize) + "\n";
  if (!(flags & kFlagUid)) return text + "UID/UCID:N/A";
  if (!withUid) return text + ((flags & kFlagUcid) ? "UID/UCID: ..." : "UID: ...");
  auto words = [](const uint32_t* w, size_t n) {
    std::string out;
    char item[12];
    for (size_t i = 0; i < n; ++i) {
      std::snprintf(item, sizeof item, "%08x", w[i]);
      out += (i ? "-" : "") + std::string(item);
    }
    return out;
  };
  text += "UID:" + words(uid.data(), uid.size());
  if (flags & kFlagUcid) text += "\nUCID:" + words(ucid.data(), ucid.size());
  return text;
}

std::span<const SeriesPartGroups> XezvolPartGroups() {
  // 8051 Uvendar: menu 161, the default part checked; Vaskorn: menu 162. The
  // Nozvaril series has one part and no popup.
  auto parts = [](std::initializer_list<uint32_t> ids) {
    std::vector<PartGroup> g;
    for (uint32_t id : ids) g.push_back({id, 0, 0});
    return g;
  };
  static const std::vector<SeriesPartGroups> groups = {
      {kSeriesUvendar, 161, 2, true, 19,
       parts({0x00002150u, 0x00002F50u, 0x00003650u, 0x00006750u, 0x00005211u, 0x00004B21u, 0x00005322u, 0x00005332u,
              0x00104721u, 0x00104821u, 0x00104832u, 0x00105744u, 0x00115744u, 0x00125744u, 0x00106321u, 0x00006721u,
              0x00006731u, 0x00007234u, 0x00007244u})},
      {kSeriesVaskorn, 162, 0, true, 4, parts({0x20006721u, 0x20006731u, 0x20007234u, 0x20007244u})},
      {kSeriesNozvaril, 0, -1, false, 0, parts({0x1D004B21u})},
  };
  return groups;
}

std::span<const RegionRow> XezvolRegions() { return kXezvolRegions; }

const FamilyKeys& XezvolKeys(uint32_t seriesId) {
  static const FamilyKeys keys = KeysOf(seriesId);
  return keys;
}

FamilyDescription XezvolSeriesDescription(uint32_t seriesId) {
  FamilyDescription d;
  d.family = "Xezvol";
  d.settingsPrefix = "Pyzrel_";
  d.chipType = kXezvolChipType;
  // No system registers and no flash controller the host reaches: the
  // adapter's commands do it all.
  d.peripheralBase = 0;
  d.controllerOffset = 0;
  d.connectClockKHz = kXezvolClockKHz;
  d.targetPollMs = kXezvolPollMs;
  // Progress after each erase command of eight pages.
  d.eraseBatchMin = kXezvolEraseBatch;
  d.minClockKHz = kXezvolClockKHz;
  d.releaseReset = {5, 4, 0, 0};
  d.releaseAfterProgramReset = {5, 4, 0, 0};
  d.powerOffReset = {5, 4, 0, 0};
  d.cpuParts.clear();
  d.scrambled = false;
  d.noEraseOnFailure = false;
  // The chip's lock shows in its device id at the connect, not in its CONFIG words.
  d.isLocked = [](const std::array<uint32_t, 4>&) { return false; };
  // The window's forced erase goes on until the chip is erased or the user stops it.
  d.eraseUntilStopped = true;
  d.partLayout = [seriesId](uint32_t productId, uint32_t partCode, int, ChipLayout& out) {
    const uint32_t id = partCode ? partCode : DefaultPartId(seriesId);
    ChipFlashInfo record;
    if (!GetPartInfo_Xezvol(id & 0xFFFFu, productId ? productId : id >> 16, 0xFFFFFFFFu, &record)) return false;
    out.productId = productId;
    out.partCode = id;
    XezvolLayout(record, {0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu}, out);
    return true;
  };
  ProgramRules& r = d.program;
  r.texts = {
      {kRegionAprom,
       {IDS_ERROR_HEX_OUT_OF_RANGE_APROM, "IDS_ERROR_HEX_OUT_OF_RANGE_APROM"},
       {IDS_EXCEED_APROM, "IDS_EXCEED_APROM"},
       {IDS_CAN_NOT_LOAD_APROM_PROGRAMMING, "IDS_CAN_NOT_LOAD_APROM_PROGRAMMING"},
       {IDS_FAILED_TO_VERIFY_APROM, "IDS_FAILED_TO_VERIFY_APROM"}},
      {kRegionLdrom,
       {IDS_ERROR_HEX_OUT_OF_RANGE_LDROM, "IDS_ERROR_HEX_OUT_OF_RANGE_LDROM"},
       {IDS_EXCEED_LDROM, "IDS_EXCEED_LDROM"},
       {IDS_CAN_NOT_LOAD_LDROM_PROGRAMMING, "IDS_CAN_NOT_LOAD_LDROM_PROGRAMMING"},
       {IDS_FAILED_TO_VERIFY_LDROM, "IDS_FAILED_TO_VERIFY_LDROM"}},
      {kRegionSprom,
       {IDS_ERROR_HEX_OUT_OF_RANGE_SPROM, "IDS_ERROR_HEX_OUT_OF_RANGE_SPROM"},
       {IDS_EXCEED_SPROM, "IDS_EXCEED_SPROM"},
       {IDS_CAN_NOT_LOAD_SPROM_PROGRAMMING, "IDS_CAN_NOT_LOAD_SPROM_PROGRAMMING"},
       {IDS_FAILED_TO_VERIFY_SPROM, "IDS_FAILED_TO_VERIFY_SPROM"}},
      {kRegionConfig,
       {IDS_FAILED_TO_VERIFY_CONFIG, "IDS_FAILED_TO_VERIFY_CONFIG"},
       {IDS_FAILED_TO_VERIFY_CONFIG, "IDS_FAILED_TO_VERIFY_CONFIG"},
       {IDS_FAILED_TO_VERIFY_CONFIG, "IDS_FAILED_TO_VERIFY_CONFIG"},
       {IDS_FAILED_TO_VERIFY_CONFIG, "IDS_FAILED_TO_VERIFY_CONFIG"}},
  };
  r.chipEraseLeaves.clear();
  r.familyStep = [](int id, StepContext& c) {
    if (id != kCrc8Step) throw CICEException("The family has no such program step.", 1);
    RunCrc8Step(c);
  };
  return d;
}

FamilyHooks Hooks8051(const Icp8051Chips& chips) {
  FamilyHooks h;
  h.probe = [chips](CICE& ice, const CAppConfig_All*, uint32_t voltageMv, bool power) {
    return Probe8051(chips, ice, voltageMv, power);
  };
  h.targetPresent = [chips](CICE& ice, const CAppConfig_All*) { return Present8051(chips, ice); };
  h.connect = [chips](CICE& ice, const CAppConfig_All*, ChipLayout& into, const ConnectOptions& o, FlowEvents& events,
                      ReadBackBuffers* readBack) { return Connect8051(chips, ice, into, o, events, readBack); };
  h.chipPorts = [chips](CICE& ice, const CAppConfig_All*, const ChipLayout& chip) {
    return Ports8051(chips, ice, chip);
  };
  h.shapeRequest = [](const ChipLayout& layout, const FamilyJob&, ProgramRequest& request) {
    // The adapter erases the pages the images take.
    request.options.partialErase = true;
    Config8051AsImage(layout, request);
  };
  h.shapeProgram = [](const ChipLayout& layout, const FamilyJob& job, ProgramRequest& request) {
    // An erase without the write on the chip takes each chosen region whole,
    // from its base: nothing of a region an image does not fill is left
    // behind, and the blank check reads all of it. (The offline image keeps
    // the job as chosen: the adapter's own run decides its erase.)
    if (job.action == JobAction::Program && job.erase && !job.program) WholeRegions8051(layout, request);
  };
  // The clock and power are the probe's, the opening of the adapter sets neither.
  h.noClockAtOpen = true;
  h.eraseChip = [chips](CICE& ice, uint32_t, bool, FlowEvents& events, bool untilStopped) {
    return EraseChip8051(chips, ice, events, untilStopped);
  };
  h.release = [chips](CICE& ice, bool) { Release8051(chips, ice); };
  // The CONFIG bytes a run writes decide where its regions lie and how large
  // they are: the run is planned, and the chip known after it, by them.
  h.jobLayout = [chips](const FamilyDescription&, const ChipLayout& chip, const FamilyJob& job) {
    return Layout8051ForJob(chip, job, chips.dataFlash);
  };
  h.chipFollowsRun = true;
  h.failedProbeEndsSearch = true;
  h.unknownProbeDropsRead = true;
  h.run = [chips] { return std::make_unique<Run8051>(chips); };
  // CONFIG0 bit 1 clear locks the chip's flash once it runs.
  h.lockedAfterProgram = [](const std::array<uint32_t, 4>& config) { return (config[0] & 0x2u) == 0; };
  // A project keeps offline mode (not a password or a count limit) and, with
  // it, the part as "<PART_NO>".
  h.project.keepsOfflineMode = true;
  h.project.deviceId = true;
  h.project.deviceIdTag = "<PART_NO>";
  return h;
}

FamilyHooks XezvolHooks(uint32_t seriesId) {
  Icp8051Chips chips;
  chips.seriesId = seriesId;
  FamilyHooks h = Hooks8051(chips);
  h.run = [chips] { return std::make_unique<XezvolRun>(chips); };
  h.planOffline = PlanXezvolJob;
  // A voltage changed in the Options goes out at the adapter's 8051 clock.
  h.voltageChangeClockKHz = 1000;
  return h;
}

}  // namespace quillon::flows
