#include "flows/families/wazrel.hpp"

#include <algorithm>
#include <cstdio>
#include <memory>
#include <vector>

#include "catalogue/decoders.hpp"
#include "catalogue/part_names.hpp"
#include "common/stream_files.hpp"
#include "flows/adapter_spi_port.hpp"
#include "flows/family_job.hpp"
#include "flows/flow_texts.hpp"
#include "flows/plan.hpp"
#include "flows/plan_executor.hpp"
#include "flows/session.hpp"
#include "link/protocol.hpp"
#include "platform/text/string_ids.hpp"

namespace quillon::flows {
namespace {

using C = CAppConfig_All;

// The adapter's type code of the Wazrel chips, and the reset into their
// programming mode (its value: the flash selection, internal or external).
constexpr int kWazrelChipType = 0x500;
constexpr uint32_t kWazrelClockKHz = 500;
constexpr int kResetMethod = 1, kResetType = 5;
constexpr uint32_t kWazrelPollMs = 100;

const RegionRow kWazrelRegions[] = {
    {kRegionAprom, "Code", kWazrelUsableLimit, IDS_CAN_NOT_LOAD_CODE_PROGRAMMING, "IDS_CAN_NOT_LOAD_CODE_PROGRAMMING",
     &C::wazrel_file_aprom, &C::wazrel_program_aprom, false, "<Code>", &C::wazrel_name_aprom, "Code Area",
     PortKind::AdapterSpi},
    {kRegionDataFlash, "Data", kWazrelUsableLimit, IDS_CAN_NOT_LOAD_DATA_PROGRAMMING,
     "IDS_CAN_NOT_LOAD_DATA_PROGRAMMING", &C::wazrel_file_nvm, &C::wazrel_program_nvm, false, "<Data>",
     &C::wazrel_name_nvm, "Data Area", PortKind::AdapterSpi},
};

// The family's own plan steps.
constexpr int kWholeChipErase = 0x500;

int ExtMode(const CAppConfig_All* settings) { return settings ? settings->wazrel_ext_mode : 0; }

uint32_t QueryMtp(CICE& ice) {
  return ice.Set_MTP_Key(WazrelMtpQuery(), static_cast<int>(WazrelMtpMode(false, false)));
}

// The reset into the programming mode and the id word it answers with.
uint32_t ResetAndIdentify(CICE& ice, const CAppConfig_All* settings) {
  ice.MCU_RESET(kResetMethod, kResetType, ExtMode(settings), 0);
  return ice.Get_DeviceID(0);
}

// The chip's areas: the code from 0, the data from its base, both to the end
// of the flash a transfer reaches.
void PlaceAreas(ChipLayout& layout, uint32_t dataBase) {
  const uint32_t usable = WazrelUsableSize(layout.record.externalFlashSize);
  layout.regions.clear();
  if (!usable) return;
  layout.regions.push_back({kRegionAprom, 0, usable, AdapterSpiPort::kBlock});
  if (dataBase < usable)
    layout.regions.push_back({kRegionDataFlash, dataBase, usable - dataBase, AdapterSpiPort::kBlock});
}

ChipLayout LayoutOf(uint32_t idWord, uint32_t status, uint32_t dataBase) {
  ChipLayout layout;
  ChipFlashInfo record;
  if (!DecodeChipInfo_Wazrel(idWord >> 16, idWord, &record)) {
    // A size the id word does not tell: the chip is there, its flash unknown.
    record = ChipFlashInfo{};
    record.productId = idWord >> 16;
    record.deviceId = idWord;
    record.ramSize = kWazrelRamSize;
    record.externalFlashSize = 0;
    record.seriesName = record.familyName = "Wazrel";
  }
  layout.record = record;
  layout.productId = idWord >> 16;
  layout.partCode = idWord;
  layout.ramSize = kWazrelRamSize;
  layout.keyStoreStatus = status;
  PlaceAreas(layout, WazrelDataBase(dataBase, record.externalFlashSize));
  return layout;
}

ConnectResult ConnectWazrel(CICE& ice, const CAppConfig_All* settings, ChipLayout& into, const ConnectOptions& o,
                            FlowEvents& events, ReadBackBuffers* readBack) {
  try {
    ice.SetClockAndPower(kWazrelClockKHz, o.voltageMv, o.power);
    const uint32_t id = ResetAndIdentify(ice, settings);
    if (id == kWazrelArmDebugPort) {
      events.Tell(QFLOW_TEXT(IDS_PLS_SWITCH_MODE), Icon::Error);
      events.Post(ProgressEvent::OperationEnd);
      return ConnectResult::Disconnect;
    }
    if ((id >> 16) != kWazrelPartHalf) QFLOW_FAIL(IDS_NO_LINK, 1);
    const uint32_t status = QueryMtp(ice);
    ChipLayout layout = LayoutOf(id, status, settings ? settings->wazrel_spi_data_base_address : 0);
    events.Post(ProgressEvent::ReadPercent, 0);
    // Read sizes the flash cannot hold are refused. The chip is sought again,
    // and the window reads nothing back until it is connected.
    const uint32_t usable = WazrelUsableSize(layout.record.externalFlashSize);
    const auto span = [&o](int kind) {
      const auto s = o.readSpans.find(kind);
      return s == o.readSpans.end() ? 0u : s->second.second;
    };
    const uint32_t dataBase =
        WazrelDataBase(settings ? settings->wazrel_spi_data_base_address : 0, layout.record.externalFlashSize);
    const uint32_t codeSpan = span(kRegionAprom), dataSpan = span(kRegionDataFlash);
    if (codeSpan > usable || (dataSpan && uint64_t(dataBase) + dataSpan > usable)) {
      events.Tell(QFLOW_TEXT(IDS_EXCEED_SPIFLASH), Icon::Error);
      events.Post(ProgressEvent::OperationEnd);
      return ConnectResult::Reconnect;
    }
    // The areas read back when asked, each over the read size the window gives
    // it or whole; else one block each.
    auto lengthOf = [&o](const RegionLayout& r) -> uint32_t {
      if (!o.readBack) return std::min(r.size, AdapterSpiPort::kBlock);
      const auto s = o.readSpans.find(r.kind);
      return s == o.readSpans.end() ? r.size : std::min(s->second.second, r.size);
    };
    uint64_t total = 0;
    for (const RegionLayout& r : layout.regions) total += lengthOf(r);
    uint64_t done = 0;
    for (const RegionLayout& r : layout.regions) {
      if (events.Stopped()) return ConnectResult::Stopped;
      const uint32_t n = lengthOf(r);
      std::vector<uint8_t> bytes(n, 0xFF);
      for (uint32_t at = 0; at < n; at += AdapterSpiPort::kBlock) {
        if (events.Stopped()) return ConnectResult::Stopped;
        const uint32_t piece = std::min(AdapterSpiPort::kBlock, n - at);
        AdapterSpiPort::ReadBlocks(ice, r.base + at, piece, bytes.data() + at);
        done += piece;
        if (o.readBack) events.Post(ProgressEvent::ReadPercent, uint32_t(done * 100 / std::max<uint64_t>(total, 1)));
      }
      if (!o.readBack) bytes.clear();
      if (readBack) (*readBack)[r.kind] = std::move(bytes);
    }
    into = std::move(layout);
    events.Post(ProgressEvent::ReadPercent, 100);
    events.Post(ProgressEvent::OperationEnd);
    return ConnectResult::Connected;
  } catch (const CICEException& e) {
    // A chip that stopped answering, or an adapter error: told, and the
    // adapter is sought afresh.
    if (events.Stopped()) return ConnectResult::Stopped;
    events.Tell(e.GetText(), Icon::Error);
    events.Post(ProgressEvent::OperationEnd);
    return ConnectResult::Reconnect;
  }
}

bool ProbeWazrel(CICE& ice, const CAppConfig_All* settings, uint32_t voltageMv, bool power) {
  // The adapter that fails the clock and power, or is gone, is told: the
  // window disconnects rather than wait for a chip.
  ice.SetClockAndPower(kWazrelClockKHz, voltageMv, power);
  try {
    const uint32_t id = ResetAndIdentify(ice, settings);
    // A chip outside its programming mode answers as an Arm debug port: it is
    // there, and the connect tells the user to switch it.
    if ((id >> 16) == kWazrelPartHalf || id == kWazrelArmDebugPort) return true;
  } catch (const CICEException&) {
  }
  if (!ice.IsOpen()) QFLOW_FAIL(IDS_NO_USB_LINK, 1);
  return false;
}

// The connected chip still in its programming mode: its id word. A failed
// request is tried once more after the chip is woken again; that a wake-up
// fails too (the adapter gone with it) is the caller's to tell.
TargetAnswer WazrelPresent(CICE& ice, const CAppConfig_All* settings) {
  try {
    return (ice.Get_DeviceID(0) >> 16) == kWazrelPartHalf ? TargetAnswer::Present : TargetAnswer::Gone;
  } catch (const CICEException&) {
  }
  ice.SetClockAndPower(kWazrelClockKHz, settings ? static_cast<uint32_t>(settings->wazrel_io_voltage_mv) : 3300,
                       !settings || settings->wazrel_suppy_power);
  return (ResetAndIdentify(ice, settings) >> 16) == kWazrelPartHalf ? TargetAnswer::Present
                                                                    : TargetAnswer::GoneAfterWakeUp;
}

std::vector<FamilyHooks::ChipPort> WazrelPorts(CICE& ice, const ChipLayout& chip) {
  const uint32_t usable = WazrelUsableSize(chip.record.externalFlashSize);
  std::vector<FamilyHooks::ChipPort> ports;
  for (int kind : {static_cast<int>(kRegionAprom), static_cast<int>(kRegionDataFlash)}) {
    auto port = std::make_shared<AdapterSpiPort>(ice, usable, QFLOW_TEXT(IDS_EXCEED_SPIFLASH));
    ports.push_back({kind, std::move(port), AdapterSpiPort::kSector, AdapterSpiPort::kBlock});
  }
  return ports;
}

// Where an image's data ends, counted from the flash's first byte (its start
// when it has none).
uint32_t ImageEnd(const RegionImage& image, uint32_t regionBase) {
  uint64_t end = 0;
  for (const ImageSegment& s : image.segments)
    end = std::max<uint64_t>(
        end, uint64_t(s.address) + s.bytes.size() + (image.hex ? 0 : (image.start ? image.start : regionBase)));
  return static_cast<uint32_t>(std::min<uint64_t>(end, 0xFFFFFFFFu));
}

RegionImage* ImageOf(ProgramRequest& request, int kind) {
  for (RegionImage& image : request.images)
    if (image.kind == kind && !NormalizeSegments(image.segments).empty()) return &image;
  return nullptr;
}

// What one program run on the chip does beside the plan's transfers: the
// layout refused before anything is touched, the MTP key written or locked,
// the boot block, the whole-chip erase, the serial number, the cipher output.
class WazrelRun : public FamilyRun {
 public:
  void Prepare(FamilyRunContext& run) override {
    const CAppConfig_All* c = run.session.settings;
    CICE* ice = run.session.ice.get();
    status_ = run.chip.keyStoreStatus;
    const auto* choice = std::any_cast<WazrelJobChoice>(&run.job.family);
    mtp_ = c ? WazrelMtpOf(*c) : WazrelMtpChoice{};
    mtp_.program = mtp_.program && choice && choice->programMtp;
    cipherDisabled_ = c && c->wazrel_program_option_disable_cipher;
    outputFile_ = choice ? choice->cipherOutput : std::string();
    mtpFurther_ = choice ? choice->mtpFurther : std::array<uint32_t, 4>{};
    codeReadSize_ = choice ? choice->codeReadSize : std::nullopt;
    dataReadSize_ = choice ? choice->dataReadSize : std::nullopt;
    auto chosen = [&run](int kind) {
      return std::any_of(run.job.regions.begin(), run.job.regions.end(),
                         [kind](const JobRegion& r) { return r.kind == kind; });
    };
    codeChosen_ = chosen(kRegionAprom);
    dataChosen_ = chosen(kRegionDataFlash);
    const bool program = run.job.action == JobAction::Program;
    if (ice && program) {
      // The chip as it is now: the same chip in its programming mode, its key
      // area's state read afresh.
      const uint32_t id = ResetAndIdentify(*ice, c);
      if ((id >> 16) != kWazrelPartHalf) QFLOW_FAIL(IDS_NO_LINK, 1);
      status_ = QueryMtp(*ice);
    }
    const uint32_t spi = run.chip.record.externalFlashSize;
    usable_ = WazrelUsableSize(spi);
    // One data base for the whole operation: the settings' value as the chip
    // takes it, for the erase, the write and the checks alike.
    dataBase_ = WazrelDataBase(c ? c->wazrel_spi_data_base_address : 0, spi);
    PlaceAreas(run.layout, dataBase_);
    RegionImage* code = ImageOf(run.request, kRegionAprom);
    RegionImage* data = ImageOf(run.request, kRegionDataFlash);
    // A binary code image the job places at an offset (FILE@OFFSET) starts there.
    const auto offset = run.request.options.offsets.find(kRegionAprom);
    const uint32_t codeOffset =
        code && !code->hex && !code->start && offset != run.request.options.offsets.end() ? offset->second : 0;
    codeLength_ = code ? ImageEnd(*code, codeOffset) : 0;
    codeStart_ = 0;
    if (code && code->hex) {
      const std::vector<ImageSegment> segments = NormalizeSegments(code->segments);
      codeStart_ = segments.empty() ? 0 : segments.front().address;
    } else if (code) {
      codeStart_ = code->start ? code->start : codeOffset;
    }
    const uint32_t dataEnd = data ? ImageEnd(*data, dataBase_) : 0;
    dataLength_ = dataEnd > dataBase_ ? dataEnd - dataBase_ : 0;
    if (data && dataEnd <= dataBase_ && dataEnd) QFLOW_FAIL(IDS_EXCEED_SPIFLASH, 1);
    ProgramOptions& o = run.request.options;
    serial_.reset();
    // Written by a run that programs: an erase or a blank check leaves the
    // flash blank, and the next chip would get the same number.
    if (o.serialNumber && program && o.program) serial_ = FamilyJob::SerialNumber{o.serialAddress, o.serialValue};
    // The serial number is the family's own step, on the SPI flash.
    o.serialNumber = false;
    bootBlock_ = !MtpKeyLoaded(status_) || (mtp_.program && !(status_ & kMtpLocked));
    // While no key is in use a short code image is written as the whole boot
    // block, the rest erased bytes: the code then takes the whole block.
    const bool padBootBlock = program && o.program && code && !MtpKeyLoaded(status_) && codeStart_ == 0 &&
                              codeLength_ && codeLength_ < kWazrelBootBlock;
    if (program && (o.program || o.erase)) {
      const bool partial = o.erase && o.partialErase;
      // The code reaches as far as the run writes or erases it: data or a
      // serial number inside the padded boot block would be written into
      // bytes the code's compare expects erased, so such a layout is refused
      // before anything is touched, whichever way the flash is erased.
      const uint32_t written = padBootBlock ? kWazrelBootBlock : codeLength_;
      const uint32_t codeSpan = partial ? std::max(WazrelCodeEraseLength(codeLength_, bootBlock_), written) : written;
      const uint32_t dataSpan = partial ? (dataLength_ + 0xFFFu) & ~0xFFFu : dataLength_;
      WazrelCheckLayout(codeSpan, dataSpan ? dataSpan : dataLength_, dataBase_, usable_,
                        serial_ ? std::optional<uint32_t>(serial_->address) : std::nullopt);
    }
    if (padBootBlock) {
      const uint32_t base = code->hex ? 0 : code->start;
      code->segments.push_back({codeLength_ - base, std::vector<uint8_t>(kWazrelBootBlock - codeLength_, 0xFF)});
      code->segments = NormalizeSegments(code->segments);
    }
    // Without a key in use the chip's cipher session, begun by the run's
    // first write, gives the written bytes back as the flash holds them, not
    // as the chip will run them; a key this run writes goes into use only at
    // the next reset, whatever key the chip uses now. The compare is made
    // after the writes, on the chip reset into its programming mode as a new
    // run finds it: what -V reads.
    const bool newKey = mtp_.program && mtp_.write && !MtpClosed(status_);
    compareAfterReset_ = program && o.program && o.verify && (newKey || (!MtpKeyLoaded(status_) && !cipherDisabled_));
    compares_ = ProgramPlan{};
  }

  RunNext BeforePlan(FamilyRunContext& run, ProgramPlan& plan) override {
    if (run.job.action != JobAction::Program) return RunNext::Plan;
    const ProgramOptions& o = run.request.options;
    if (o.erase && !o.partialErase) {
      // The whole flash goes by the adapter's chip erase, not sector by sector.
      std::vector<Step> steps;
      bool erased = false;
      for (Step& s : plan.steps) {
        if (const auto* e = std::get_if<step::Erase>(&s);
            e && (e->kind == kRegionAprom || e->kind == kRegionDataFlash)) {
          if (!erased) steps.push_back(step::Family{kWholeChipErase, "whole-chip erase", e->kind});
          erased = true;
          continue;
        }
        steps.push_back(std::move(s));
      }
      if (!erased && !o.program)
        steps.insert(steps.begin(), step::Family{kWholeChipErase, "whole-chip erase", kRegionAprom});
      plan.steps = std::move(steps);
    } else if (o.erase && bootBlock_ && codeLength_ && codeStart_ == 0) {
      // The boot block is erased whole with the code that begins it (code
      // placed further on leaves it as it is).
      for (Step& s : plan.steps)
        if (auto* e = std::get_if<step::Erase>(&s); e && e->kind == kRegionAprom) {
          for (uint32_t at = 0; at < kWazrelBootBlock; at += AdapterSpiPort::kSector)
            if (std::find(e->pages.begin(), e->pages.end(), at) == e->pages.end()) e->pages.push_back(at);
          std::sort(e->pages.begin(), e->pages.end());
          e->address = e->pages.front();
          e->size = static_cast<uint32_t>(e->pages.size()) * AdapterSpiPort::kSector;
        }
    }
    if (!o.program && o.erase && o.verify) BlankCheckOverReadSizes(plan);
    if (compareAfterReset_) {
      // The compares wait until everything is written; the data is written
      // in the same cipher session as the code.
      compares_.layout = plan.layout;
      for (Step& s : plan.steps)
        if (const auto* v = std::get_if<step::Verify>(&s);
            v && (v->kind == kRegionAprom || v->kind == kRegionDataFlash))
          compares_.steps.push_back(std::move(s));
      std::erase_if(plan.steps, [](const Step& s) {
        const auto* v = std::get_if<step::Verify>(&s);
        return v && (v->kind == kRegionAprom || v->kind == kRegionDataFlash);
      });
    }
    // The cipher's output is read over the read sizes after programming: sizes
    // the flash cannot hold are refused before anything is written.
    if (o.program && CipherOutputWanted(run)) CheckReadSizes();
    CICE& ice = *run.session.ice;
    if (o.program) {
      // The key area, once every range was found sound.
      // A chip whose key area is closed cannot take the key the run was
      // asked to write (a later chip of a batch): no run says OK without it.
      if (mtp_.program && mtp_.write && MtpClosed(status_)) QFLOW_FAIL(IDS_FAILED_TO_PROGRAM_MTP, 1);
      if (mtp_.program && mtp_.lock && MtpClosed(status_) && !(status_ & kMtpLocked))
        QFLOW_FAIL(IDS_FAILED_TO_LOCK_MTP, 1);
      if (mtp_.program && !MtpClosed(status_)) {
        const bool keyInUse = MtpKeyLoaded(status_);
        status_ = ice.Set_MTP_Key(WazrelMtpRequest(*run.session.settings, mtpFurther_),
                                  static_cast<int>(WazrelMtpMode(mtp_.write, mtp_.lock)));
        if (mtp_.write && (status_ & kMtpWriteFailed)) QFLOW_FAIL(IDS_FAILED_TO_PROGRAM_MTP, 1);
        if (mtp_.lock && !(status_ & kMtpLocked)) QFLOW_FAIL(IDS_FAILED_TO_LOCK_MTP, 1);
        if (!(status_ & kMtpKeyValidBits)) QFLOW_FAIL(IDS_FAILED_TO_LOAD_MTP, 1);
        if (mtp_.write && keyInUse) {
          // The chip enciphers through the key in use until its next reset,
          // and reads through the new one from then on: written now, the
          // image would come back as noise. The reset puts the new key in
          // use before the first byte goes to the flash.
          const uint32_t id = ResetAndIdentify(ice, run.session.settings);
          if ((id >> 16) != kWazrelPartHalf) QFLOW_FAIL(IDS_NO_LINK, 1);
          status_ = QueryMtp(ice);
        }
      }
      // With the cipher disabled and no key in use, a read first keeps the
      // chip's cipher out of the writes that follow.
      if (cipherDisabled_ && !MtpKeyLoaded(status_)) {
        uint8_t discard[AdapterSpiPort::kBlock];
        ice.ReadFlashBuffer(0, discard, AdapterSpiPort::kBlock);
      }
    }
    return RunNext::Plan;
  }

  void AfterPlan(FamilyRunContext& run, ProgramOutcome& out) override {
    if (!out.completed || run.job.action != JobAction::Program || !run.session.ice) return;
    if (run.events.Stopped()) {
      // Stopped before the compare: nothing may pass for compared.
      if (!compares_.steps.empty()) out.completed = false;
      return;
    }
    CICE& ice = *run.session.ice;
    if (serial_) WriteSerialNumber(ice, *serial_);
    if (!compares_.steps.empty()) {
      // The chip afresh, its key (one this run wrote too) in use: the areas
      // are read as the chip gives them from now on.
      if ((ResetAndIdentify(ice, run.session.settings) >> 16) != kWazrelPartHalf) QFLOW_FAIL(IDS_NO_LINK, 1);
      ProgramOutcome compared = run.session.RunPlan(compares_, run.events, run.ports ? *run.ports : PortMap{});
      compares_.steps.clear();
      for (auto& [kind, bytes] : compared.readBack) out.readBack.insert_or_assign(kind, std::move(bytes));
      for (const auto& [kind, start] : compared.readBackStart) out.readBackStart.insert_or_assign(kind, start);
      if (!compared.completed) {
        out.completed = false;
        return;
      }
    }
    const ProgramOptions& o = run.request.options;
    if (o.program && CipherOutputWanted(run)) WriteCipherOutput(ice, run.events);
    // The key area's state after the run, for the window's MTP line.
    out.layout.keyStoreStatus = QueryMtp(ice);
  }

 private:
  // An erase checked without programming reads each chosen area over its read
  // size (the code from 0, the data from its base), not the sectors erased:
  // what lies past the read size is not looked at. Sizes the flash cannot hold
  // are refused before anything is erased.
  void CheckReadSizes() const {
    const uint32_t code = CodeReadSize(), data = DataReadSize();
    if (code > usable_ || (data && uint64_t(dataBase_) + data > usable_)) QFLOW_FAIL(IDS_EXCEED_SPIFLASH, 1);
  }
  void BlankCheckOverReadSizes(ProgramPlan& plan) const {
    CheckReadSizes();
    const uint32_t code = CodeReadSize(), data = DataReadSize();
    auto ours = [](const Step& s) {
      const auto* b = std::get_if<step::BlankCheck>(&s);
      return b && (b->kind == kRegionAprom || b->kind == kRegionDataFlash);
    };
    auto at = std::find_if(plan.steps.begin(), plan.steps.end(), ours);
    if (at == plan.steps.end()) {
      // None planned (an area without an image): the checks follow the erases.
      at = plan.steps.begin();
      for (auto s = plan.steps.begin(); s != plan.steps.end(); ++s)
        if (std::holds_alternative<step::Erase>(*s) || std::holds_alternative<step::Family>(*s)) at = s + 1;
    }
    const auto index = at - plan.steps.begin();
    std::erase_if(plan.steps, ours);
    std::vector<Step> checks;
    const uint64_t total = uint64_t(code) + data;
    if (code)
      checks.push_back(step::BlankCheck{kRegionAprom, "Code", 0, code, 0, AdapterSpiPort::kBlock, 0, total,
                                        QFLOW_TEXT(IDS_FAILED_TO_VERIFY_CODE_AREA)});
    if (data)
      checks.push_back(step::BlankCheck{kRegionDataFlash, "Data", dataBase_, data, dataBase_, AdapterSpiPort::kBlock,
                                        code, total, QFLOW_TEXT(IDS_FAILED_TO_VERIFY_DATA_AREA)});
    plan.steps.insert(plan.steps.begin() + std::min<std::ptrdiff_t>(index, std::ssize(plan.steps)), checks.begin(),
                      checks.end());
  }

  // The serial number: its page erased, its four bytes written in the blocks
  // that hold them (a value may cross from one 256-byte block into the next).
  static void WriteSerialNumber(CICE& ice, const FamilyJob::SerialNumber& sn) {
    const uint32_t page = sn.address & ~(kWazrelSnPage - 1);
    ice.Erase_Flash(page, kWazrelSnPage);
    const uint32_t first = sn.address & ~(AdapterSpiPort::kBlock - 1);
    const uint32_t last = (sn.address + 3) & ~(AdapterSpiPort::kBlock - 1);
    std::vector<uint8_t> blocks(last - first + AdapterSpiPort::kBlock, 0xFF);
    for (uint32_t i = 0; i < 4; ++i) blocks[sn.address - first + i] = static_cast<uint8_t>(sn.value >> (8 * i));
    AdapterSpiPort::WriteBlocks(ice, first, static_cast<uint32_t>(blocks.size()), blocks.data());
    AdapterSpiPort::CloseWrites(ice);
  }

  // The areas over their read sizes as the chip's cipher left them in the
  // flash, read back and written to the output file at their flash addresses
  // (erased bytes between).
  // Written after a run that programs without comparing, while the chip
  // enciphers with a key the run writes or with none in use.
  bool CipherOutputWanted(const FamilyRunContext& run) const {
    return !run.job.verify && !cipherDisabled_ && !outputFile_.empty() && !run.job.batch &&
           (mtp_.program || !MtpKeyLoaded(status_)) && codeChosen_;
  }
  uint32_t CodeReadSize() const { return codeChosen_ ? codeReadSize_.value_or(codeLength_) : 0; }
  uint32_t DataReadSize() const { return dataChosen_ ? dataReadSize_.value_or(dataLength_) : 0; }
  void WriteCipherOutput(CICE& ice, FlowEvents& events) {
    const uint32_t code = CodeReadSize(), data = DataReadSize();
    const uint32_t fileLength = data ? dataBase_ + data : code;
    std::vector<uint8_t> file(fileLength, 0xFF);
    const uint64_t total = uint64_t(code) + data;
    uint64_t done = 0;
    auto read = [&](uint32_t from, uint32_t length) {
      for (uint32_t at = 0; at < length; at += AdapterSpiPort::kBlock) {
        if (events.Stopped()) return false;
        const uint32_t n = std::min(AdapterSpiPort::kBlock, length - at);
        AdapterSpiPort::ReadBlocks(ice, from + at, n, file.data() + from + at);
        done += n;
        events.Post(ProgressEvent::ReadPercent, uint32_t(done * 100 / std::max<uint64_t>(total, 1)));
      }
      return true;
    };
    // Code reaching past the data's end has its own bytes there cut off: the
    // file ends where the data does.
    if (!read(0, std::min(code, fileLength))) return;
    if (data && !read(dataBase_, data)) return;
    // Replaced whole or left as it was: never half a file.
    std::string why;
    if (!WriteOutputFile(outputFile_, file, why)) {
      // The file is the user's: the file system's reason is told, and the run stands.
      events.Tell("Cannot write " + outputFile_ + ": " + why + ".", Icon::Error);
      return;
    }
  }

  uint32_t status_ = kMtpStatusUnread;
  WazrelMtpChoice mtp_;
  bool cipherDisabled_ = false, bootBlock_ = true;
  uint32_t usable_ = 0, dataBase_ = 0, codeLength_ = 0, dataLength_ = 0;
  uint32_t codeStart_ = 0;  // where the code image begins in the SPI flash
  std::optional<FamilyJob::SerialNumber> serial_;
  std::string outputFile_;
  std::array<uint32_t, 4> mtpFurther_{};
  std::optional<uint32_t> codeReadSize_, dataReadSize_;
  bool codeChosen_ = false, dataChosen_ = false;
  // The compares of a run made on the chip reset after the writes.
  bool compareAfterReset_ = false;
  ProgramPlan compares_;
};

FamilyKeys KeysOf() {
  return FamilyKeys{nullptr,
                    &C::wazrel_program_option_erase,
                    &C::wazrel_program_option_blank_check,
                    &C::wazrel_program_option_write,
                    &C::wazrel_program_option_verify,
                    &C::wazrel_program_option_serial_number,
                    &C::wazrel_program_option_reset_after_program,
                    &C::wazrel_program_option_offline_mode,
                    &C::wazrel_program_option_offline_external_trigger,
                    &C::wazrel_program_option_sn_start,
                    &C::wazrel_program_option_sn_address,
                    &C::wazrel_program_option_use_offline_mode_password,
                    &C::wazrel_program_option_offline_mode_password,
                    &C::wazrel_program_option_offline_limit,
                    &C::wazrel_program_option_offline_count,
                    &C::wazrel_program_option_offline_auto,
                    &C::wazrel_program_option_offline_specific_program,
                    &C::wazrel_suppy_power,
                    &C::wazrel_io_voltage_mv,
                    &C::wazrel_ram_stack_size,
                    &C::wazrel_ram_stack_size_rnd,
                    &C::wazrel_algorithm,
                    &C::wazrel_algorithm_rnd,
                    3300,
                    0x180000,
                    14};
}

}  // namespace

uint32_t WazrelSpiFlashSize(uint32_t idWord) {
  const uint32_t low = idWord & 0xFFFFu, n = idWord & 0xFu;
  if (n == 0 || low == 0 || low == 0xFFFFu) return 0;
  return uint32_t{0x20000} << (n - 1);
}

void WazrelPlaceAreas(ChipLayout& layout, uint32_t typedDataBase) {
  PlaceAreas(layout, WazrelDataBase(typedDataBase, layout.record.externalFlashSize));
}

uint32_t WazrelDataBase(uint32_t typed, uint32_t spiFlashSize) {
  const uint32_t base = typed & ~0xFFu;
  if (spiFlashSize && base >= spiFlashSize) return spiFlashSize / 2;
  return base;
}

uint32_t WazrelMtpMode(bool write, bool lock) { return 4u | (write ? 2u : 0u) | (lock ? 1u : 0u); }

link::MtpRequest WazrelMtpRequest(const CAppConfig_All& c, const std::array<uint32_t, 4>& further) {
  link::MtpRequest r;
  r.words = {c.wazrel_mtp_option_mtp_key0,
             c.wazrel_mtp_option_mtp_key1,
             c.wazrel_mtp_option_mtp_signature,
             c.wazrel_mtp_option_mtp_offset,
             further[0],
             further[1],
             further[2],
             further[3],
             c.wazrel_mtp_option_mtp_option,
             link::proto::kMtpRequestConstant};
  return r;
}

link::MtpRequest WazrelMtpQuery() {
  link::MtpRequest r;
  r.words[9] = link::proto::kMtpRequestConstant;
  return r;
}

std::string WazrelMtpStatusText(uint32_t status) {
  const uint32_t count = MtpCount(status);
  char text[64];
  if (MtpClosed(status)) {
    std::snprintf(text, sizeof text, "MTP: Locked%s", (status & kMtpKeyValidBits) ? "" : ", Key Invalid");
  } else if (status & kMtpKeyValidBits) {
    std::snprintf(text, sizeof text, "MTP Program Count: %u/15", count);
  } else {
    std::snprintf(text, sizeof text, "MTP: Key Invalid (%u/15)", count);
  }
  return text;
}

std::string WazrelChipInfoText(uint32_t idWord, uint32_t status, bool withMtp) {
  std::string text =
      " RAM:" + FormatByteSize(kWazrelRamSize) + ", SPI Flash:" + FormatByteSize(WazrelSpiFlashSize(idWord)) + ",";
  if (!withMtp) return text;
  const std::string count = std::to_string(MtpCount(status));
  if (MtpClosed(status)) {
    text += " MTP: Locked";
    if (!(status & kMtpKeyValidBits)) text += ", Key Invalid";
    text += " (MTP Program Count: " + count + "/15)\n";
  } else if (status & kMtpKeyValidBits) {
    text += " MTP Program Count: " + count + "/15\n";
  } else {
    text += " MTP: Key Invalid (MTP Program Count: " + count + "/15)\n";
  }
  return text;
}

uint32_t WazrelCodeEraseLength(uint32_t length, bool bootBlock) {
  uint32_t span =
      static_cast<uint32_t>(std::min<uint64_t>((uint64_t(length) + 0xFFFu) & ~uint64_t{0xFFFu}, 0xFFFFF000u));
  if (bootBlock && length && span < kWazrelBootBlock) span = kWazrelBootBlock;
  return span;
}

void WazrelCheckLayout(uint32_t code, uint32_t data, uint32_t dataBase, uint32_t usable,
                       std::optional<uint32_t> snAddress) {
  if (code > usable || uint64_t(dataBase) + data > usable) QFLOW_FAIL(IDS_EXCEED_SPIFLASH, 1);
  if (data && code > dataBase) QFLOW_FAIL(IDS_EXCEED_CODE_AREA, 1);
  if (!snAddress) return;
  const uint64_t page = *snAddress & ~(kWazrelSnPage - 1), end = page + kWazrelSnPage;  // [page, end)
  // Its four bytes stay in the page that is erased for them.
  const bool crosses = uint64_t(*snAddress) + 4 > end;
  const bool inCode = code && page < code;
  const bool inData = data && page < uint64_t(dataBase) + data && end > dataBase;
  if (crosses || inCode || inData || end > usable) QFLOW_FAIL(IDS_SN_OVERLAP_EXCEED, 1);
}

uint32_t WazrelDefaultSnAddress(uint32_t spiFlashSize) {
  return spiFlashSize ? spiFlashSize - kWazrelSnPage : 0x180000u;
}

uint32_t WazrelSnAddressShown(uint32_t address, uint32_t spiFlashSize) {
  return spiFlashSize && address >= spiFlashSize ? spiFlashSize - kWazrelSnPage : address;
}

bool WazrelVerifyShown(bool verify, uint32_t status, bool programMtp, bool cipherDisabled, bool offline) {
  if (offline || cipherDisabled) return verify;
  return verify && !programMtp && MtpKeyLoaded(status);
}

bool WazrelMtpChoice::Offered(uint32_t status) const {
  if (MtpClosed(status)) return false;
  auto usable = [](uint32_t w) { return w != 0 && w != 0xFFFFFFFFu; };
  if (write) return usable(key[0]) && usable(key[1]);
  return lock;
}

WazrelMtpChoice WazrelMtpOf(const CAppConfig_All& c) {
  WazrelMtpChoice m;
  m.program = c.wazrel_program_otp;
  m.write = c.wazrel_mtp_option_mtp_write;
  m.lock = c.wazrel_mtp_option_mtp_lock;
  m.key = {c.wazrel_mtp_option_mtp_key0, c.wazrel_mtp_option_mtp_key1};
  return m;
}

std::span<const RegionRow> WazrelRegions() { return kWazrelRegions; }

const FamilyKeys& WazrelKeys(uint32_t) {
  static const FamilyKeys keys = KeysOf();
  return keys;
}

FamilyDescription WazrelSeriesDescription(uint32_t) {
  FamilyDescription d;
  d.family = "Wazrel";
  d.settingsPrefix = "wazrel_";
  // No CONFIG words: the chip's settings live in its MTP key area.
  d.program.configWords = 0;
  d.chipType = kWazrelChipType;
  d.connectClockKHz = kWazrelClockKHz;
  d.minClockKHz = kWazrelClockKHz;
  d.targetPollMs = kWazrelPollMs;
  d.releaseReset = {kResetMethod, kResetType, -1, 0};
  d.releaseAfterProgramReset = {kResetMethod, kResetType, -1, 0};
  d.powerOffReset = {kResetMethod, kResetType, -1, 0};
  d.cpuParts.clear();
  d.scrambled = false;
  d.isLocked = [](const std::array<uint32_t, 4>&) { return false; };
  // The id word the chip answers in its programming mode names the part and
  // its flash; the key area's state is read by the connect.
  d.identify = [](CICE& ice, const FamilyDescription&, ChipLayout& out) -> IdentifyResult {
    const uint32_t id = ResetAndIdentify(ice, nullptr);
    if ((id >> 16) != kWazrelPartHalf) return {Identity::Unknown, {}};
    out = LayoutOf(id, kMtpStatusUnread, 0);
    return {Identity::Belongs, {}};
  };
  d.partLayout = [](uint32_t, uint32_t partCode, int, ChipLayout& out) {
    // Without a chip: the series' first part on the smallest flash.
    const uint32_t id = partCode ? partCode : (kWazrelPartHalf << 16) | 1u;
    out = LayoutOf(id, kMtpStatusUnread, 0);
    return true;
  };
  ProgramRules& r = d.program;
  r.texts = {
      {kRegionAprom,
       {IDS_EXCEED_SPIFLASH, "IDS_EXCEED_SPIFLASH"},
       {IDS_EXCEED_SPIFLASH, "IDS_EXCEED_SPIFLASH"},
       {IDS_CAN_NOT_LOAD_CODE_PROGRAMMING, "IDS_CAN_NOT_LOAD_CODE_PROGRAMMING"},
       {IDS_FAILED_TO_VERIFY_CODE_AREA, "IDS_FAILED_TO_VERIFY_CODE_AREA"}},
      {kRegionDataFlash,
       {IDS_EXCEED_SPIFLASH, "IDS_EXCEED_SPIFLASH"},
       {IDS_EXCEED_SPIFLASH, "IDS_EXCEED_SPIFLASH"},
       {IDS_CAN_NOT_LOAD_DATA_PROGRAMMING, "IDS_CAN_NOT_LOAD_DATA_PROGRAMMING"},
       {IDS_FAILED_TO_VERIFY_DATA_AREA, "IDS_FAILED_TO_VERIFY_DATA_AREA"}},
  };
  r.chipEraseLeaves.clear();
  r.familyStep = [](int id, StepContext& c) {
    if (id != kWholeChipErase) throw CICEException("The family has no such program step.", 1);
    c.ice.Erase_FlashChip(0, nullptr, 0);
    c.events.Post(ProgressEvent::WriteConfigPercent, 100);
  };
  return d;
}

FamilyHooks WazrelHooks(uint32_t) {
  FamilyHooks h;
  h.probe = ProbeWazrel;
  h.connect = ConnectWazrel;
  h.targetPresent = WazrelPresent;
  h.chipPorts = [](CICE& ice, const CAppConfig_All*, const ChipLayout& chip) { return WazrelPorts(ice, chip); };
  h.run = [] { return std::make_unique<WazrelRun>(); };
  // The board's flash is erased whole only by a program run that asks for
  // it; the window's erase item and its resets are none of this family's,
  // and -E is refused.
  h.noChipErase = "A Wazrel chip takes no whole-chip erase: it would erase all of the board's SPI flash.";
  h.noMenuResets = true;
  // The adapter reaches the board's flash through the chip by the family's
  // algorithms when it runs an offline image.
  h.planOffline = PlanWazrelJob;
  h.offlineAlgorithms = true;
  h.imageFileLeavesOutSerialAndLimits = true;
  h.lockedAfterProgram = [](const std::array<uint32_t, 4>&) { return false; };
  return h;
}

}  // namespace quillon::flows
