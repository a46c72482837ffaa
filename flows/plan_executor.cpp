#include "flows/plan_executor.hpp"

#include <algorithm>
#include <numeric>
#include <cstdio>
#include <memory>
#include <optional>
#include <set>

#include "flows/connect.hpp"
#include "flows/flow_texts.hpp"
#include "flows/region_transfer.hpp"
#include "platform/text/string_ids.hpp"

namespace quillon::flows {
namespace {

// The flash algorithm's functions, for algorithms started per transfer.
constexpr uint32_t kFunctionErase = 1, kFunctionProgram = 2, kFunctionRead = 4;

[[noreturn]] void ThrowDifference(const std::string& text, uint32_t address) {
  char where[48];
  std::snprintf(where, sizeof where, "\nFirst difference at 0x%08X.", address);
  throw VerifyMismatch(text + where, address);
}

// Whether a step works the chip's own flash (its region kind has no port of its own).
bool OnChip(const Step& s, const PortMap& ports) {
  int kind = -1;
  std::visit(
      [&](const auto& x) {
        if constexpr (requires { x.kind; }) kind = x.kind;
      },
      s);
  return kind < 0 || !ports.count(kind);
}

uint32_t Word(const uint8_t* p) { return p[0] | p[1] << 8 | p[2] << 16 | uint32_t(p[3]) << 24; }

class Run {
 public:
  Run(CICE& ice, const FamilyDescription& d, Algorithms& a, const ProgramPlan& plan, FlowEvents& events,
      const PortMap& ports)
      : ice_(ice), d_(d), a_(a), plan_(plan), events_(events), ports_(ports) {
    // A plan of port steps alone needs no flash algorithm.
    if (a.flash) {
      main_.emplace(ice, *a.flash, d, a.transferKey);
      t_.emplace(*main_, d, events);
      const RegionLayout* aprom = plan.layout.Find(kRegionAprom);
      t_->ApromBase = aprom ? aprom->base : 0;
    }
    out_.layout = plan.layout;
    for (const Step& s : plan.steps)
      if (const auto* p = std::get_if<step::Program>(&s)) lastProgram_ = p;
  }
  ~Run() {
    for (auto& [kind, open] : opened_) try {
        open.port->Close();
      } catch (const CICEException&) {
        // The run's own failure is the one told.
      }
  }
  Run(const Run&) = delete;
  Run& operator=(const Run&) = delete;

  ProgramOutcome Go() {
    for (const Step& s : plan_.steps) {
      if (events_.Stopped()) return std::move(out_);
      if (!opened_.empty() && IsChipStep(s)) CloseSidePorts();
      if (!t_ && IsChipStep(s)) QFLOW_FAIL(IDS_CAN_NOT_LOAD_ALGORITHM, 1);
      if (!std::visit([this](const auto& x) { return Do(x); }, s)) return std::move(out_);
    }
    CloseSidePorts();
    // Spans an erase removed were kept (emptied) so that the steps' masks still
    // named the same spans; the layout the run leaves has them no more.
    std::erase_if(out_.layout.xom, [](const XomSpan& x) { return x.length == 0; });
    // The regions the new settings set up stand in place of those of the same
    // number: the run's layout is the chip's, not the one the connect read.
    for (const XomSpan& taken : plan_.xomTaken) {
      std::erase_if(out_.layout.xom, [&](const XomSpan& x) { return x.index == taken.index; });
      out_.layout.xom.push_back(taken);
    }
    std::sort(out_.layout.xom.begin(), out_.layout.xom.end(),
              [](const XomSpan& a, const XomSpan& b) { return a.index < b.index; });
    if (d_.program.layoutFor) {
      // The regions as the CONFIG words the chip now holds place them.
      ChipLayout after;
      if (d_.program.layoutFor(out_.layout, out_.layout.config, after)) out_.layout = std::move(after);
    }
    out_.completed = true;
    return std::move(out_);
  }

 private:
  // A step of the kind reached [address, address + length): the kind's image
  // span goes into spans; a kind without one takes the steps' own span.
  void Cover(std::map<int, RegionSpan>& spans, int kind, uint32_t address, uint64_t length) const {
    if (const auto image = plan_.imageSpans.find(kind); image != plan_.imageSpans.end()) {
      spans[kind] = image->second;
      return;
    }
    if (length == 0) return;
    const auto [at, added] = spans.try_emplace(kind, RegionSpan{address, length});
    if (added) return;
    RegionSpan& span = at->second;
    const uint64_t end = std::max(uint64_t(span.address) + span.length, uint64_t(address) + length);
    span.address = std::min(span.address, address);
    span.length = end - span.address;
  }
  // A region on a port of its own: the port opened before its first step (the
  // span the plan's steps need checked against what the port finds), and a
  // transfer over it. Null for the chip's own regions.
  struct OpenPort {
    FlashPort* port = nullptr;
    // The description the port's transfers follow, where it is not the chip's.
    std::unique_ptr<FamilyDescription> own;
    std::unique_ptr<RegionTransfer> transfer;
  };
  OpenPort* SidePort(int kind) {
    const auto p = ports_.find(kind);
    if (p == ports_.end()) return nullptr;
    if (auto open = opened_.find(kind); open != opened_.end()) return &open->second;
    // Each board device's algorithm takes the target RAM the other's had: the
    // port in use is closed before another is opened (and opened again when
    // its steps come back).
    CloseSidePorts();
    uint64_t reach = 0;
    for (const Step& s : plan_.steps) {
      if (const auto* x = std::get_if<step::Program>(&s); x && x->kind == kind)
        reach = std::max<uint64_t>(reach, uint64_t(x->address) + x->bytes.size());
      if (const auto* x = std::get_if<step::Verify>(&s); x && x->kind == kind)
        reach = std::max<uint64_t>(reach, uint64_t(x->address) + x->length);
      if (const auto* x = std::get_if<step::BlankCheck>(&s); x && x->kind == kind)
        reach = std::max<uint64_t>(reach, uint64_t(x->base) + x->size);
    }
    OpenPort& open = opened_[kind];
    open.port = p->second;
    // The slices of an erase list are the chip's flash algorithm's: a board
    // device erases in batches, between which a stop is taken.
    if (d_.eraseSlices) {
      open.own = std::make_unique<FamilyDescription>(d_);
      open.own->eraseSlices = 0;
    }
    open.transfer = std::make_unique<RegionTransfer>(*open.port, open.own ? *open.own : d_, events_);
    const uint32_t size = open.port->Open();
    if (size && reach > size) throw CICEException(open.port->ReachText(), 1);
    sizes_[kind] = size;
    return &open;
  }
  // The side ports closed once their steps are done, before the chip's own
  // steps download the flash algorithm over theirs.
  void CloseSidePorts() {
    for (auto& [kind, open] : opened_) open.port->Close();
    opened_.clear();
  }
  // A port's work around one step; a failed step is told to the port.
  struct PortGuard {
    FlashPort* port = nullptr;
    PortWork work = PortWork::Read;
    bool done = false;
    PortGuard(FlashPort* p, PortWork w) : port(p), work(w) {
      if (port) port->Begin(work);
    }
    void Finish() {
      if (port && !done) port->End(work, false);
      done = true;
    }
    ~PortGuard() {
      if (port && !done) try {
          port->End(work, true);
        } catch (const CICEException&) {
        }
    }
    PortGuard(const PortGuard&) = delete;
    PortGuard& operator=(const PortGuard&) = delete;
  };
  bool IsChipStep(const Step& s) const { return OnChip(s, ports_); }
  // The word the part's record gives the algorithm's Init (its clock; 0 where
  // the record names none).
  uint32_t InitClock() const { return out_.layout.record.algoInitArg; }

  // Starts the algorithm for one transfer where the family's algorithm takes
  // the operation when it starts; the guard closes it.
  void Start(std::optional<ScopedAxfInit>& guard, uint32_t address, uint32_t function) {
    if (!d_.program.startPerStep) return;
    StartRunner(*a_.flash, address, function, InitClock());
    guard.emplace(a_.flash.get(), function);
  }

  // The bytes kept before the erase over those of [address, address + bytes).
  void PutBackKept(uint32_t address, std::vector<uint8_t>& bytes) const {
    for (const ImageSegment& k : kept_) {
      const uint64_t from = std::max<uint64_t>(k.address, address);
      const uint64_t to = std::min<uint64_t>(k.End(), uint64_t(address) + bytes.size());
      for (uint64_t at = from; at < to; ++at) bytes[at - address] = k.bytes[at - k.address];
    }
  }

  void Load(uint32_t function = kFunctionErase) {
    DownloadAlgorithms(ice_, d_, a_, out_.layout.ramSize, d_.scrambled, out_.layout.ramBase);
    if (d_.program.startPerStep) return;
    CheckAlgorithmInit(a_.flash->Init(0, InitClock(), function));
    if (plan_.uninitAtExit && !uninit_) uninit_.emplace(a_.flash.get(), *plan_.uninitAtExit);
  }

  bool Do(const step::Prepare&) {
    PrepareTarget(ice_, d_, out_.layout.nonSecureOnly);
    return true;
  }
  bool Do(const step::Family& s) {
    if (!d_.program.familyStep) throw CICEException("The family has no step \"" + s.what + "\".", 1);
    StepContext context{ice_, d_, a_, events_, plan_, out_.layout};
    d_.program.familyStep(s.id, context);
    return true;
  }
  bool Do(const step::ShowProgress&) {
    events_.Post(ProgressEvent::OperationStart);
    return true;
  }
  bool Do(const step::ChipErase& s) {
    // A failed chip erase throws: nothing is programmed over a chip in an unknown state.
    out_.chipErased = true;
    events_.Erasing();
    if (d_.runChipErase) {
      // The chip's own erase is an erase to the user; the algorithms are
      // loaded after it for the programming that follows.
      events_.Post(ProgressEvent::ErasePercent, 10);
      d_.runChipErase(ice_);
      events_.Post(ProgressEvent::ErasePercent, 100);
      out_.layout.xom.clear();
      DownloadAlgorithms(ice_, d_, a_, out_.layout.ramSize, d_.scrambled, out_.layout.ramBase);
      CheckAlgorithmInit(a_.flash->Init(0, InitClock(), kFunctionProgram));
      if (plan_.uninitAtExit && !uninit_) uninit_.emplace(a_.flash.get(), *plan_.uninitAtExit);
      return true;
    }
    const ResetRequest& r = d_.algorithmReset;
    ice_.MCU_RESET(r.method, r.type, r.value, r.extra);
    events_.Post(ProgressEvent::WriteConfigPercent, 30);
    OperationChipErase(ice_, d_, out_.layout, s.keepWords ? &*s.keepWords : nullptr);
    // The whole-chip erase takes the execute-only regions with the flash.
    out_.layout.xom.clear();
    events_.Post(ProgressEvent::WriteConfigPercent, 60);
    DownloadAlgorithms(ice_, d_, a_, out_.layout.ramSize, d_.scrambled, out_.layout.ramBase);
    events_.Post(ProgressEvent::WriteConfigPercent, 100);
    CheckAlgorithmInit(a_.flash->Init(0, InitClock(), 1));
    if (plan_.uninitAtExit && !uninit_) uninit_.emplace(a_.flash.get(), *plan_.uninitAtExit);
    return true;
  }
  bool Do(const step::LoadAlgorithm& s) {
    Load(s.function);
    return true;
  }
  bool Do(const step::Keep& s) {
    OpenPort* side = SidePort(s.kind);
    PortGuard work(side ? side->port : nullptr, PortWork::Read);
    std::optional<ScopedAxfInit> guard;
    if (!side) Start(guard, s.address, kFunctionRead);
    RegionTransfer& t = side ? *side->transfer : *t_;
    std::vector<uint8_t> bytes((s.length + 3) & ~3u, 0xFF);
    if (!t.ReadRegion(s.address, s.length, s.pageSize, bytes.data(), {0, s.length}, ProgressEvent::ReadPercent, false,
                      s.name))
      return false;
    if (side) work.Finish();
    bytes.resize(s.length);
    kept_.push_back({s.address, std::move(bytes)});
    return true;
  }
  bool Do(const step::Erase& s) {
    // A list left empty (every page in an execute-only span) erases nothing.
    if (s.pages.empty()) return true;
    if (OpenPort* side = SidePort(s.kind)) {
      // Pages past the end of what the port found are not there to erase.
      std::vector<uint32_t> pages = s.pages;
      if (const uint32_t size = sizes_[s.kind]) std::erase_if(pages, [&](uint32_t p) { return p >= size; });
      if (pages.empty()) return true;
      Progress p{s.done, s.total};
      PortGuard work(side->port, PortWork::Erase);
      if (!side->transfer->EraseSectors(pages, s.unit, p, s.name)) return false;
      work.Finish();
      for (uint32_t page : pages) out_.erased[s.kind].push_back({page, s.unit});
      return true;
    }
    Progress p{s.done, s.total};
    std::optional<ScopedAxfInit> guard;
    if (!s.pages.empty()) Start(guard, s.pages.front(), kFunctionErase);
    std::vector<uint32_t> pages = s.pages;
    try {
      if (!s.readFirst.empty()) {
        // A page whose file pieces all read erased needs no erase.
        std::set<uint32_t> holding;
        for (const auto& [address, length] : s.readFirst) {
          std::vector<uint8_t> bytes((length + 15) & ~15u, 0xFF);
          if (!t_->ReadRegion(address, static_cast<uint32_t>(bytes.size()), s.unit, bytes.data(), {0, 0},
                              ProgressEvent::QuietRead, d_.scrambled, s.name))
            return false;
          if (std::any_of(bytes.begin(), bytes.begin() + length, [](uint8_t b) { return b != 0xFF; }))
            holding.insert(address - address % s.unit);
        }
        std::erase_if(pages, [&](uint32_t page) {
          if (holding.count(page)) return false;
          return std::any_of(s.readFirst.begin(), s.readFirst.end(), [&](const std::pair<uint32_t, uint32_t>& x) {
            return x.first - x.first % s.unit == page;
          });
        });
        if (pages.empty()) return true;
      }
      if (s.function) {
        if (events_.Stopped()) return false;
        events_.Erasing();
        const uint32_t r = a_.flash->EraseSectorEx(s.pages.data(), static_cast<uint32_t>(s.pages.size()),
                                                   s.timeoutUnits, static_cast<int32_t>(s.function));
        if (r != 0) {
          char text[128];
          std::snprintf(text, sizeof text, "Failed to erase %s at 0x%08X (flash algorithm result %u).", s.name.c_str(),
                        s.pages.front(), r);
          throw CICEException(text, 1);
        }
        events_.Post(ProgressEvent::ErasePercent, s.total ? 100 : 0);
      } else if (!t_->EraseSectors(pages, s.unit, p, s.name)) {
        return false;
      }
    } catch (const CICEException&) {
      // A failed erase may have taken the algorithm with it: no closing call.
      if (guard) guard->armed = false;
      throw;
    }
    if (s.function) {
      // The list names whole execute-only spans.
      for (size_t j = 0; j < out_.layout.xom.size() && j < 32; ++j)
        if (s.xomErased & (1u << j))
          out_.erased[s.kind].push_back({out_.layout.xom[j].base, out_.layout.xom[j].length});
    } else {
      for (uint32_t page : pages) out_.erased[s.kind].push_back({page, s.unit});
    }
    for (size_t j = 0; j < out_.layout.xom.size() && j < 32; ++j)
      if (s.xomErased & (1u << j)) out_.layout.xom[j].length = 0;
    if (s.trace) {
      char line[96];
      std::snprintf(line, sizeof line, "erase %x %x %x %x %x\n", s.address, s.size,
                    static_cast<unsigned>(s.pages.size()), static_cast<unsigned>(s.done),
                    static_cast<unsigned>(s.total));
      events_.Trace(line);
    }
    return true;
  }
  bool Do(const step::WriteWords& s) {
    const uint32_t r = a_.flash->ProgramPageEx(s.address, static_cast<uint32_t>(s.bytes.size()), s.bytes.data(),
                                               a_.transferKey.data(), false, !d_.scrambled);
    if (r != 0 && !s.failure.empty()) throw CICEException(s.failure, 1);
    if (r != 0) {
      char text[128];
      std::snprintf(text, sizeof text, "Failed to program %s at 0x%08X (flash algorithm result %u).", s.name.c_str(),
                    s.address, r);
      throw CICEException(text, 1);
    }
    return true;
  }
  bool Do(const step::WriteRegister& s) {
    try {
      ice_.WriteMemWord(s.address, s.value);
    } catch (const CICEException&) {
      if (!s.ignoreFailure) throw;
    }
    return true;
  }
  bool Do(const step::Program& s) {
    events_.Programming(s.kind);
    if (OpenPort* side = SidePort(s.kind)) {
      PortGuard work(side->port, PortWork::Program);
      std::vector<uint8_t> kept;
      if (s.keep) PutBackKept(s.address, kept = s.bytes);
      const std::vector<uint8_t>& bytes = s.keep ? kept : s.bytes;
      if (!side->transfer->ProgramRegion(s.address, static_cast<uint32_t>(bytes.size()), s.pageSize, bytes.data(),
                                         nullptr, {s.done, s.total}, s.name))
        return false;
      work.Finish();
      Cover(out_.written, s.kind, s.address, bytes.size());
      return true;
    }
    std::optional<ScopedAxfInit> guard;
    Start(guard, s.address, kFunctionProgram);
    std::vector<uint8_t> kept;
    if (s.keep) PutBackKept(s.address, kept = s.bytes);
    const std::vector<uint8_t>& bytes = s.keep ? kept : s.bytes;
    try {
      const bool sent = s.whole ? t_->ProgramWhole(s.address, static_cast<uint32_t>(bytes.size()), bytes.data(),
                                                   {s.done, s.total}, s.name)
                                : t_->ProgramRegion(s.address, static_cast<uint32_t>(bytes.size()), s.pageSize,
                                                    bytes.data(), nullptr, {s.done, s.total}, s.name);
      if (!sent) return false;
    } catch (const CICEException& e) {
      // A write the chip refuses (a key slot taken) is named as the area's.
      if (s.failure.empty()) throw;
      throw CICEException(s.failure, e.GetCode());
    }
    Cover(out_.written, s.kind, s.address, bytes.size());
    // Pages without data after the last piece were planned out, not skipped by
    // the transfer: the bar still ends at the end of the step.
    if (&s == lastProgram_ && s.done + s.bytes.size() < s.total) events_.Post(ProgressEvent::ProgramPercent, 100);
    if (s.kind == kRegionConfig) {
      for (size_t i = 0; i + 4 <= s.bytes.size() && i / 4 < out_.layout.config.size(); i += 4)
        out_.layout.config[i / 4] = Word(&s.bytes[i]);
      for (size_t i = 0; i + 4 <= s.bytes.size() && i / 4 < out_.layout.configArea.size(); i += 4)
        out_.layout.configArea[i / 4] = Word(&s.bytes[i]);
    }
    return true;
  }
  bool Do(const step::Verify& s) {
    OpenPort* side = SidePort(s.kind);
    PortGuard work(side ? side->port : nullptr, PortWork::Read);
    RegionTransfer& t = side ? *side->transfer : *t_;
    std::optional<ScopedAxfInit> guard;
    if (!side) Start(guard, s.address, kFunctionRead);
    // The flash is read in whole words: a span starting or ending inside one
    // is read from the word's start to the last word's end, which lie inside
    // the region as its bounds do (a read from the span's own start would run
    // past a region's end).
    const uint32_t wordStart = s.address & ~3u, lead = s.address - wordStart;
    const uint32_t rounded = (lead + s.length + 3) & ~3u;
    std::vector<uint8_t> back(rounded, 0xFF);
    // Pages of an active execute-only span cannot be read: they stay erased
    // bytes here, and an image byte there fails the compare.
    const std::vector<std::pair<uint32_t, uint32_t>> runs =
        side ? std::vector<std::pair<uint32_t, uint32_t>>{{0, rounded}}
             : ReadableRuns(out_.layout, wordStart, rounded, s.pageSize);
    for (const auto& [from, length] : runs)
      if (!t.ReadRegion(wordStart + from, length, s.pageSize, back.data() + from, {s.done + from, s.total},
                        ProgressEvent::VerifyPercent, d_.scrambled, s.name))
        return false;
    back.erase(back.begin(), back.begin() + lead);
    back.resize(s.length);
    std::vector<ImageSegment> withKept;
    if (s.keep) {
      withKept = s.expected;
      for (ImageSegment& e : withKept) PutBackKept(e.address, e.bytes);
    }
    VerifyResult result;
    result.kind = s.kind;
    // Whole runs at a time: a byte at a time took a millisecond per 512 KiB.
    for (const ImageSegment& e : s.expected)
      result.sum = static_cast<uint16_t>(result.sum + std::accumulate(e.bytes.begin(), e.bytes.end(), uint64_t{0}));
    for (const ImageSegment& e : s.keep ? withKept : s.expected) {
      // The image's bytes that fall inside what was read back; a byte outside
      // it differs.
      const uint64_t offset = uint64_t(e.address) - s.address;
      const size_t inside = e.address < s.address || offset >= back.size()
                                ? 0
                                : static_cast<size_t>(std::min<uint64_t>(e.bytes.size(), back.size() - offset));
      const size_t same =
          static_cast<size_t>(std::mismatch(e.bytes.begin(), e.bytes.begin() + static_cast<ptrdiff_t>(inside),
                                            back.begin() + static_cast<ptrdiff_t>(inside ? offset : 0))
                                  .first -
                              e.bytes.begin());
      if (same < e.bytes.size()) {
        result.matched = false;
        result.failure = s.failure;
        events_.Verified(result);
        ThrowDifference(s.failure, static_cast<uint32_t>(e.address + same));
      }
    }
    events_.Verified(result);
    Cover(out_.checked, s.kind, s.address, s.length);
    // The bytes below the image as they are, when the buffer starts lower.
    std::vector<uint8_t> buffer(s.address - std::min(s.bufferStart, s.address), 0xFF);
    if (!buffer.empty() && !t.ReadRegion(s.bufferStart, static_cast<uint32_t>(buffer.size()), s.pageSize, buffer.data(),
                                         {s.done, s.total}, ProgressEvent::QuietRead, false, s.name))
      return false;
    work.Finish();
    // Without bytes below the image the read-back is the buffer itself, not a copy.
    if (buffer.empty())
      buffer = std::move(back);
    else
      buffer.insert(buffer.end(), back.begin(), back.end());
    out_.readBack[s.kind] = std::move(buffer);
    out_.readBackStart[s.kind] = std::min(s.bufferStart, s.address);
    return true;
  }
  bool Do(const step::SerialNumber& s) {
    // The serial number's page is read and written through the algorithm, which
    // a family that starts it per step may not have started since it was
    // downloaded: a run of the board's flash alone writes no other page of the chip.
    std::optional<ScopedAxfInit> guard;
    Start(guard, s.pageSize ? s.address - s.address % s.pageSize : s.address, kFunctionRead);
    // The page is read, patched and written as the chip stores it.
    uint32_t stored = s.value;
    if (s.scrambleKey)
      for (uint32_t i = 0; i < 4; ++i) stored ^= ((*s.scrambleKey >> (8 * ((s.address + i) % 4))) & 0xFFu) << (8 * i);
    if (!t_->WriteSerialNumber(s.address, stored, s.pageSize, s.pageVerify, QFLOW_TEXT(IDS_FAILED_TO_VERIFY_SN)))
      return false;
    CopySerialNumber(out_.layout, s.address, s.value, out_);
    out_.serialNumber = {s.address, s.value};
    if (!s.wordVerify) return true;
    const uint32_t at = s.address & ~3u;
    uint8_t back[8];
    if (!t_->ReadRegion(at, 8, s.pageSize, back, {0, 0}, ProgressEvent::VerifyPercent, false, "serial number"))
      return false;
    for (uint32_t i = 0; i < 4; ++i)
      if (back[s.address - at + i] != uint8_t(stored >> (8 * i)))
        throw CICEException(QFLOW_TEXT(IDS_FAILED_TO_VERIFY_SN), 1);
    return true;
  }
  bool Do(const step::BlankCheck& s) {
    OpenPort* side = SidePort(s.kind);
    PortGuard work(side ? side->port : nullptr, PortWork::Read);
    RegionTransfer& t = side ? *side->transfer : *t_;
    std::optional<ScopedAxfInit> guard;
    if (!side) Start(guard, s.base, kFunctionRead);
    std::vector<uint8_t> back(s.size, 0xFF);
    if (!t.ReadRegion(s.base, s.size, s.pageSize, back.data(), {s.done, s.total}, ProgressEvent::VerifyPercent, false,
                      s.name))
      return false;
    work.Finish();
    const size_t from = std::min<size_t>(s.from > s.base ? s.from - s.base : 0, back.size());
    if (s.refuse) {
      // Word by word: blank, or already what the run writes there.
      for (size_t w = from & ~size_t{3}; w < back.size(); w += 4) {
        const size_t n = std::min<size_t>(4, back.size() - w);
        const bool blank = std::all_of(back.begin() + w, back.begin() + w + n, [](uint8_t b) { return b == 0xFF; });
        const bool same = w + n <= s.writes.size() && std::equal(back.begin() + w, back.begin() + w + n,
                                                                 s.writes.begin() + static_cast<ptrdiff_t>(w));
        if (blank || same) continue;
        char where[96];
        std::snprintf(where, sizeof where, " is already programmed at 0x%08X!", s.base + static_cast<uint32_t>(w));
        throw CICEException(s.failure + where, 1);
      }
      return true;
    }
    const auto bad =
        std::find_if(back.begin() + static_cast<ptrdiff_t>(from), back.end(), [](uint8_t b) { return b != 0xFF; });
    if (bad != back.end()) ThrowDifference(s.failure, s.base + static_cast<uint32_t>(bad - back.begin()));
    Cover(out_.checked, s.kind, s.base, s.size);
    out_.readBack[s.kind] = std::move(back);
    out_.readBackStart[s.kind] = s.base;
    return true;
  }
  bool Do(const step::ConfigBlankCheck& s) {
    std::vector<uint8_t> bytes(4 * s.words, 0xFF);
    if (!t_->ReadRegion(s.address, static_cast<uint32_t>(bytes.size()), s.pageSize, bytes.data(), {0, 0},
                        ProgressEvent::VerifyPercent, false, "CONFIG"))
      return false;
    auto erased = [&](unsigned i) { return i < s.erased.size() ? s.erased[i] : 0xFFFFFFFFu; };
    auto checked = [&](unsigned i) { return !s.checked || (i < 32 && (s.checked >> i) & 1u); };
    for (unsigned i = 0; i < s.words; ++i)
      if (checked(i) && Word(&bytes[4 * i]) != erased(i))
        throw CICEException(VerifyFailureText(d_.program, kRegionConfig), 1);
    // The chip's words are the ones read.
    for (unsigned i = 0; i < s.words && i < out_.layout.config.size(); ++i) out_.layout.config[i] = Word(&bytes[4 * i]);
    return true;
  }
  bool Do(const step::ChipReset& s) {
    try {
      if (s.request)
        ice_.MCU_RESET((*s.request)[0], (*s.request)[1], (*s.request)[2], (*s.request)[3]);
      else
        ice_.ChipReset();
    } catch (const CICEException&) {
      // The chip may drop the link while it restarts.
    }
    if (s.counts) out_.chipReset = true;
    return true;
  }
  bool Do(const step::Release& s) {
    // Without a controller word the family lets the chip go by the reset alone.
    if (s.controllerWord) try {
        a_.flash->UnInit(s.uninitFunction);
        ice_.WriteMemWord(s.controllerWord, 0);
      } catch (const CICEException&) {
      }
    try {
      ice_.MCU_RESET(s.reset.method, s.reset.type, s.reset.value, s.reset.extra);
    } catch (const CICEException&) {
    }
    return true;
  }

  CICE& ice_;
  const FamilyDescription& d_;
  Algorithms& a_;
  const ProgramPlan& plan_;
  FlowEvents& events_;
  std::optional<AlgorithmPort> main_;
  std::optional<RegionTransfer> t_;
  const PortMap& ports_;
  std::map<int, OpenPort> opened_;
  std::map<int, uint32_t> sizes_;
  std::optional<ScopedAxfInit> uninit_;
  ProgramOutcome out_;
  const step::Program* lastProgram_ = nullptr;
  std::vector<ImageSegment> kept_;
};

}  // namespace

void CheckAlgorithmInit(uint32_t result) {
  if (result == 0) return;
  char text[96];
  std::snprintf(text, sizeof text, "Failed to start the flash algorithm (result %u).", result);
  throw CICEException(text, 1);
}

void StartRunner(CAxf_M0& flash, uint32_t address, uint32_t function, uint32_t clock) {
  CheckAlgorithmInit(flash.Init(address, clock, function));
  // A runner that sizes the flash itself learns it before the transfer.
  if (flash.FindKnownSymbol("GetFlashSize")) flash.GetFlashSize();
}

void CopySerialNumber(const ChipLayout& layout, uint32_t address, uint32_t value, ProgramOutcome& outcome) {
  for (int kind : {kRegionAprom, kRegionAprom1, kRegionDataFlash, kRegionDataFlashInAprom, kRegionLdrom, kRegionApromNs,
                   kRegionApromNs1}) {
    const RegionLayout* r = layout.Find(kind);
    auto buffer = outcome.readBack.find(kind);
    if (!r || buffer == outcome.readBack.end() || !r->Contains(address, 4)) continue;
    const auto start = outcome.readBackStart.find(kind);
    const uint32_t first = start == outcome.readBackStart.end() ? r->base : start->second;
    for (uint32_t i = 0; i < 4; ++i) {
      const uint64_t at = uint64_t(address) + i;
      if (at < first || at - first >= buffer->second.size()) continue;
      buffer->second[static_cast<size_t>(at - first)] = static_cast<uint8_t>(value >> (8 * i));
    }
  }
}

namespace {

bool Named(const std::vector<int>& kinds, int kind) {
  return std::find(kinds.begin(), kinds.end(), kind) != kinds.end();
}

// Regions a whole-chip erase never takes: the one-time areas, the board's own
// flash, and what is no flash region of the chip.
bool ChipEraseNeverTakes(int kind) {
  switch (kind) {
    case kRegionOtp:
    case kRegionOtpOption:
    case kRegionOtpKey:
    case kRegionConfig:
    case kRegionSerialNumber:
    case kRegionExternalFlash:
    case kRegionExternalFlash1:
    case kRegionArea:
    case kRegionSecureKey:
      return true;
    default:
      return false;
  }
}

// The flash regions the family's whole-chip erase is known to wipe.
bool ChipEraseWipes(const FamilyDescription& d, int kind) {
  return !ChipEraseNeverTakes(kind) && !Named(d.program.chipEraseLeaves, kind) &&
         !Named(d.program.chipEraseUnknown, kind);
}

}  // namespace

void ShowRunReadBack(const ChipLayout& layout, const FamilyDescription& d, const ProgramOutcome& out,
                     ReadBackBuffers& shown) {
  ReadBackBuffers run = out.readBack;
  if (out.chipErased) {
    // Flash regions the run wrote but did not read back (wiped and written,
    // or erased page by page and written), and those no one knows the erase
    // of: what they hold now is known only from a read.
    std::set<int> unknown;
    for (const auto& [kind, span] : out.written)
      if (!ChipEraseNeverTakes(kind) && !run.count(kind)) unknown.insert(kind);
    for (int kind : d.program.chipEraseUnknown)
      if (!run.count(kind)) unknown.insert(kind);
    // So is a region the erase did not wipe that took the serial number.
    if (out.serialNumber)
      for (const RegionLayout& r : layout.regions)
        if (r.Present() && !ChipEraseNeverTakes(r.kind) && !ChipEraseWipes(d, r.kind) && !run.count(r.kind) &&
            out.serialNumber->first - r.base < r.size)
          unknown.insert(r.kind);
    for (const auto& [first, second] : d.connectReadJoins)
      if (unknown.count(first) || unknown.count(second)) unknown.insert({first, second});
    // What the chip no longer has, or what is unknown, is not shown.
    for (auto it = shown.begin(); it != shown.end();) {
      const bool gone = ChipEraseWipes(d, it->first) && !layout.Find(it->first) && !run.count(it->first);
      it = gone || unknown.count(it->first) ? shown.erase(it) : std::next(it);
    }
    // The serial number's bytes in a region's buffer from its byte `from` on.
    const auto serial = [&](const RegionLayout& r, std::vector<uint8_t>& bytes, size_t from) {
      if (!out.serialNumber) return;
      for (uint32_t i = 0; i < 4; ++i) {
        const uint64_t at = uint64_t(out.serialNumber->first) + i;
        if (at >= uint64_t(r.base) + from && at - r.base < bytes.size())
          bytes[static_cast<size_t>(at - r.base)] = static_cast<uint8_t>(out.serialNumber->second >> (8 * i));
      }
    };
    for (const RegionLayout& r : layout.regions) {
      if (!r.Present() || !ChipEraseWipes(d, r.kind) || unknown.count(r.kind)) continue;
      const auto read = run.find(r.kind);
      if (read == run.end()) {
        std::vector<uint8_t> erased(r.size, 0xFF);
        serial(r, erased, 0);
        run[r.kind] = std::move(erased);
        continue;
      }
      // A region read back from its base up to the end of its image: the
      // erase left the rest of it erased.
      const auto start = out.readBackStart.find(r.kind);
      std::vector<uint8_t>& bytes = read->second;
      if ((start != out.readBackStart.end() && start->second != r.base) || bytes.size() >= r.size) continue;
      const size_t from = bytes.size();
      bytes.resize(r.size, 0xFF);
      serial(r, bytes, from);
    }
  } else {
    // A flash region the run wrote but did not read back holds what only a
    // read can tell.
    std::set<int> unknown;
    for (const auto& [kind, span] : out.written)
      if (!ChipEraseNeverTakes(kind) && !run.count(kind)) unknown.insert(kind);
    for (const auto& [first, second] : d.connectReadJoins)
      if (unknown.count(first) || unknown.count(second)) unknown.insert({first, second});
    for (int kind : unknown) shown.erase(kind);
  }
  // The pages the run erased of a region it did not read back are erased now;
  // a joined region's pages lie in the first one's buffer.
  for (const auto& [kind, spans] : out.erased) {
    if (run.count(kind)) continue;
    int into = kind;
    for (const auto& [first, second] : d.connectReadJoins)
      if (second == kind) into = first;
    const auto buffer = shown.find(into);
    const RegionLayout* r = layout.Find(kind);
    const RegionLayout* base = layout.Find(into);
    if (buffer == shown.end() || !r || !base || r->base < base->base) continue;
    std::vector<uint8_t>& bytes = buffer->second;
    bool whole = false;
    for (const RegionSpan& span : spans) {
      const uint64_t from = std::max<uint64_t>(span.address, r->base);
      const uint64_t to = std::min<uint64_t>(uint64_t(span.address) + span.length, uint64_t(r->base) + r->size);
      if (from >= to) continue;
      if (from == r->base && to == uint64_t(r->base) + r->size) whole = true;
      const uint64_t at = from - base->base;
      const uint64_t end = std::min<uint64_t>(to - base->base, bytes.size());
      if (at < end)
        std::fill(bytes.begin() + static_cast<std::ptrdiff_t>(at), bytes.begin() + static_cast<std::ptrdiff_t>(end),
                  0xFF);
    }
    // A region erased whole shows whole, however little the connect read.
    if (whole && into == kind && bytes.size() < r->size) bytes.resize(r->size, 0xFF);
  }
  MergeRunReadBack(layout, d, std::move(run), shown, out.chipErased);
}

ProgramOutcome RunPlan(CICE& ice, const FamilyDescription& given, Algorithms& a, const ProgramPlan& plan,
                       FlowEvents& events, const PortMap& ports) {
  FamilyDescription chipKind;
  if (given.forChip) {
    chipKind = given;
    given.forChip(chipKind, plan.layout);
    // The chip's description keeps the caller's policy for the key exchange.
    chipKind.exchangeAttempts = given.exchangeAttempts;
    chipKind.exchangeMismatch = given.exchangeMismatch;
    chipKind.checkedExchange = given.checkedExchange;
  }
  const FamilyDescription& d = given.forChip ? chipKind : given;
  // The random image is needed only for the key exchange of scrambled
  // transfers; the flash algorithm only for the chip's own steps.
  const bool chipSteps =
      std::any_of(plan.steps.begin(), plan.steps.end(), [&](const Step& s) { return OnChip(s, ports); });
  if (chipSteps && (!a.flash || (d.scrambled && !a.random))) QFLOW_FAIL(IDS_CAN_NOT_LOAD_ALGORITHM, 1);
  Run run(ice, d, a, plan, events, ports);
  return run.Go();
}

}  // namespace quillon::flows
