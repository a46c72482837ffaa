#include "flows/families/tazren_program.hpp"

#include <algorithm>
#include <cstdio>

#include "flows/connect.hpp"
#include "flows/families/sylvex.hpp"
#include "flows/flow_texts.hpp"
#include "flows/region_transfer.hpp"
#include "platform/ui/string_ids.hpp"

namespace quillon::flows {
namespace {

// The controller word the group's chips get 0 in before the algorithms are
// loaded again and before the chip is let go.
constexpr uint32_t kControllerWord = 0x5000C01Cu;
// The progress code of reading the bytes before the APROM offset: no bar moves.
constexpr int kCodeQuietRead = 23;

struct GroupTexts {
  int kind;
  unsigned cannotLoad;
  const char* cannotLoadName;
  unsigned exceeds;
  const char* exceedsName;
  unsigned hexOut;
  const char* hexOutName;
  unsigned verify;
  const char* verifyName;
};

#define QT(id) id, #id
const GroupTexts kTexts[] = {
    {kRegionLdrom, QT(IDS_CAN_NOT_LOAD_LDROM_FILE), QT(IDS_EXCEED_LDROM), QT(IDS_ERROR_HEX_OUT_OF_RANGE_LDROM),
     QT(IDS_FAILED_TO_VERIFY_LDROM)},
    {kRegionAprom, QT(IDS_CAN_NOT_LOAD_APROM_FILE), QT(IDS_EXCEED_APROM), QT(IDS_ERROR_HEX_OUT_OF_RANGE_APROM),
     QT(IDS_FAILED_TO_VERIFY_APROM)},
    {kRegionDataFlashInAprom, QT(IDS_CAN_NOT_LOAD_NVM_FILE), QT(IDS_EXCEED_NVM), QT(IDS_ERROR_HEX_OUT_OF_RANGE_NVM),
     QT(IDS_FAILED_TO_VERIFY_NVM)},
    {kRegionSprom, QT(IDS_CAN_NOT_LOAD_SPROM_FILE), QT(IDS_EXCEED_SPROM), QT(IDS_ERROR_HEX_OUT_OF_RANGE_SPROM),
     QT(IDS_FAILED_TO_VERIFY_SPROM)},
};
#undef QT

const GroupTexts& TextsOf(int kind) {
  for (const GroupTexts& t : kTexts)
    if (t.kind == kind || (kind == kRegionDataFlash && t.kind == kRegionDataFlashInAprom)) return t;
  return kTexts[1];
}

// Region kinds in the order the program step takes them.
constexpr int kProgramOrder[] = {kRegionLdrom, kRegionAprom, kRegionDataFlashInAprom, kRegionSprom};

// One selected region as the operation sees it.
struct Selected {
  const RegionRequest* request = nullptr;
  RegionLayout bounds;
  uint32_t start = 0;      // where the image goes (program) or the check starts (erase only)
  uint32_t length = 0;     // bytes programmed
  uint32_t eraseFrom = 0;  // partial erase: first address
  std::vector<uint8_t> image;  // SPROM: the whole SPROM with its last byte
};

class GroupOperation {
 public:
  GroupOperation(CICE& ice, const TazrenGroup& g, const FamilyDescription& d, Algorithms& a, ChipLayout& layout,
                 const TazrenProgramRequest& req, FlowEvents& events)
      : ice_(ice), g_(g), d_(d), a_(a), layout_(layout), req_(req), plan_(req.plan), events_(events) {}

  ProgramOutcome Run();

 private:
  bool Stopped() { return events_.Stopped(); }
  uint32_t Page() const {
    const uint32_t p = a_.flash ? a_.flash->GetFlashDevice()->szPage : 0;
    return p ? p : 512;
  }
  void LoadAlgorithms() {
    DownloadAlgorithms(ice_, d_, a_, layout_.ramSize, false);
  }
  void QuietWatchdog();
  void Reidentify();
  std::vector<Selected> Select();
  bool EraseRegion(uint32_t address, uint32_t size, uint64_t done, uint64_t total, const std::string& name);
  bool WholeChipErase(const std::vector<Selected>& regions);
  bool PartialErase(const std::vector<Selected>& regions);
  bool Program(std::vector<Selected>& regions);
  bool EraseOnlyCheck(const std::vector<Selected>& regions);
  // Ends the algorithm's Init and switches the controller off; errors ignored.
  void EndAlgorithm();
  void Finish();
  RegionTransfer& T() { return *transfer_; }

  CICE& ice_;
  const TazrenGroup& g_;
  const FamilyDescription& d_;
  Algorithms& a_;
  ChipLayout& layout_;
  const TazrenProgramRequest& req_;
  const ProgramPlan& plan_;
  FlowEvents& events_;
  std::unique_ptr<RegionTransfer> transfer_;
  std::array<uint32_t, 2> layoutConfig_{0xFFFFFFFFu, 0xFFFFFFFFu};
  RegionLayout config_;
  ProgramOutcome out_;
};

void GroupOperation::QuietWatchdog() {
  // Bits 31 and 7 cleared, the others kept; a watchdog that stays enabled (bit 7)
  // is at least held off with its longest period and reset mode.
  uint32_t after = 0;
  ice_.WriteMemWord(g_.watchdogAddress, 0, false, &after, nullptr, 0x7FFFFF7Fu);
  if (after & 0x80u) ice_.WriteMemWord(g_.watchdogAddress, 0x701u, false, nullptr, nullptr, 0xFFFFF8FEu);
}

void GroupOperation::Reidentify() {
  ChipLayout again = layout_;
  if (IdentifyTazrenGroupChip(ice_, g_, again, &layoutConfig_).identity != Identity::Belongs)
    QFLOW_FAIL(IDS_UNKNOWN_DID, 1);
  // CONFIG stays where the connect found it; the chip's CONFIG words are still
  // those read at connect.
  again.config = layout_.config;
  for (RegionLayout& r : again.regions)
    if (r.kind == kRegionConfig) r = config_;
  layout_ = std::move(again);
}

std::vector<Selected> GroupOperation::Select() {
  std::vector<Selected> out;
  for (int kind : kProgramOrder) {
    for (const RegionRequest& r : plan_.regions) {
      if (r.kind != kind || (kind == kRegionSprom && !g_.sprom)) continue;
      const GroupTexts& t = TextsOf(kind);
      const RegionLayout* b = RegionBounds(layout_, kind);
      if (!b) throw CICEException(Text(t.exceeds, t.exceedsName), 1);
      Selected s;
      s.request = &r;
      s.bounds = *b;
      const uint32_t offset = kind == kRegionAprom ? std::min(req_.apromOffset, b->size) : 0;
      s.eraseFrom = b->base + offset;
      s.start = s.eraseFrom;
      if (plan_.program) {
        if (r.data.empty()) throw CICEException(Text(t.cannotLoad, t.cannotLoadName), 1);
        s.length = static_cast<uint32_t>(std::min<size_t>(r.data.size(), 0xFFFFFFFFu));
        if (kind == kRegionSprom) {
          // The whole SPROM goes in; its last byte is the dialog's.
          s.image.assign(b->size, 0xFF);
          std::copy_n(r.data.begin(), std::min<size_t>(r.data.size(), b->size), s.image.begin());
          if (r.data.size() > b->size) throw CICEException(Text(t.exceeds, t.exceedsName), 1);
          if (!s.image.empty()) s.image.back() = req_.spromLastByte;
          s.length = b->size;
        }
        if (r.hex) {
          // A HEX image goes where its records say; an LDROM image linked at 0
          // goes to the LDROM base when the part allows it.
          uint64_t at = r.hexStart;
          if (kind == kRegionLdrom && layout_.record.ldromRelative && at < b->size) at += b->base;
          if (at < b->base || at >= uint64_t(b->base) + b->size)
            throw CICEException(TextWithNumber(t.hexOut, t.hexOutName, r.hexStart), 1);
          s.start = static_cast<uint32_t>(at);
          // A partial erase reaches down to where the records begin.
          s.eraseFrom = std::min(s.eraseFrom, s.start - s.start % Page());
        }
        if (uint64_t(s.start) + s.length > uint64_t(b->base) + b->size || (!r.hex && s.length > b->size - offset))
          throw CICEException(Text(t.exceeds, t.exceedsName), 1);
      }
      out.push_back(std::move(s));
    }
  }
  return out;
}

bool GroupOperation::EraseRegion(uint32_t address, uint32_t size, uint64_t done, uint64_t total,
                                 const std::string& name) {
  const uint32_t page = Page();
  std::vector<uint32_t> pages;
  for (uint64_t o = 0; o < size; o += page) pages.push_back(static_cast<uint32_t>(address + o));
  Progress p{done, total};
  if (!T().EraseSectors(pages, page, p, name)) return false;
  if (g_.traceErase) {
    char line[96];
    std::snprintf(line, sizeof line, "erase %x %x %x %x %x\n", address, size, static_cast<unsigned>(pages.size()),
                  static_cast<unsigned>(done), static_cast<unsigned>(total));
    events_.Trace(line);
  }
  if (plan_.config && address == config_.base) {
    // CONFIG0 bits the chip must not run without go back at once, before the
    // rest of the erase: a reset meanwhile finds them as they were.
    const uint32_t word = layoutConfig_[0] | g_.configEraseKeep;
    if (word != 0xFFFFFFFFu) {
      const uint8_t bytes[4] = {uint8_t(word), uint8_t(word >> 8), uint8_t(word >> 16), uint8_t(word >> 24)};
      const uint32_t r = a_.flash->ProgramPageEx(address, 4, bytes, a_.transferKey.data(), false, true);
      if (r != 0) {
        char text[96];
        std::snprintf(text, sizeof text, "Failed to program CONFIG at 0x%08X (flash algorithm result %u).", address,
                      r);
        throw CICEException(text, 1);
      }
    }
  }
  return true;
}

bool GroupOperation::WholeChipErase(const std::vector<Selected>& regions) {
  // The whole-chip erase in line, then the algorithm for what follows.
  const ResetRequest& r = d_.algorithmReset;
  events_.Post(kCodeShowProgress);
  ice_.MCU_RESET(r.method, r.type, r.value, r.extra);
  events_.Post(kCodeWriteConfig, 30);
  ice_.Erase_FlashChip(0, nullptr, 0);
  events_.Post(kCodeWriteConfig, 60);
  LoadAlgorithms();
  events_.Post(kCodeWriteConfig, 100);
  CheckAlgorithmInit(a_.flash->Init(0, 0, 1));
  events_.Post(kCodeShowProgress);
  // The chip erase leaves the SPROM alone.
  for (const Selected& s : regions)
    if (s.request->kind == kRegionSprom && !EraseRegion(s.bounds.base, s.bounds.size, 100, 100, "SPROM"))
      return false;
  return true;
}

bool GroupOperation::PartialErase(const std::vector<Selected>& regions) {
  LoadAlgorithms();
  CheckAlgorithmInit(a_.flash->Init(0, 0, 1));
  auto find = [&](int kind) -> const Selected* {
    for (const Selected& s : regions)
      if (s.request->kind == kind) return &s;
    return nullptr;
  };
  uint64_t total = plan_.config ? config_.size : 0;
  for (const Selected& s : regions) total += s.bounds.base + s.bounds.size - s.eraseFrom;
  uint64_t done = 0;
  for (int kind : g_.eraseOrder) {
    if (kind < 0) break;
    if (Stopped()) return false;
    if (kind == kRegionConfig) {
      if (!plan_.config) continue;
      if (!EraseRegion(config_.base, config_.size, done, total, "CONFIG")) return false;
      done += config_.size;
      // Parts whose CONFIG0 bit 2 changes how the flash answers need the
      // algorithm started afresh before the other regions.
      if (g_.reloadOnOptionFlag && layout_.record.reloadOnConfigBit2 &&
          ((layoutConfig_[0] ^ layout_.config[0]) & 0x4u)) {
        try {
          ice_.WriteMemWord(kControllerWord, 0);
        } catch (const CICEException&) {
        }
        LoadAlgorithms();
        CheckAlgorithmInit(a_.flash->Init(0, 0, 1));
      }
      continue;
    }
    const Selected* s = find(kind);
    if (!s) continue;
    const uint32_t size = s->bounds.base + s->bounds.size - s->eraseFrom;
    if (!EraseRegion(s->eraseFrom, size, done, total, s->request->name)) return false;
    done += size;
  }
  return true;
}

bool GroupOperation::Program(std::vector<Selected>& regions) {
  const uint32_t page = Page();
  uint64_t total = plan_.config ? config_.size : 0;
  for (const Selected& s : regions) total += s.length;
  uint64_t done = 0;
  events_.Post(kCodeShowProgress);
  if (plan_.config) {
    uint8_t words[8];
    for (int i = 0; i < 8; ++i) words[i] = uint8_t(layoutConfig_[i / 4] >> (8 * (i % 4)));
    if (!T().ProgramRegion(config_.base, std::min<uint32_t>(config_.size, 8), page, words, nullptr, {0, total},
                           "CONFIG"))
      return false;
    done += config_.size;
    layout_.config[0] = layoutConfig_[0];
    layout_.config[1] = layoutConfig_[1];
  }
  for (Selected& s : regions) {
    const RegionRequest& r = *s.request;
    const uint8_t* data = s.image.empty() ? r.data.data() : s.image.data();
    if (!T().ProgramRegion(s.start, s.length, page, data, nullptr, {done, total}, r.name)) return false;
    if (plan_.verify) {
      std::vector<uint8_t> back;
      const GroupTexts& t = TextsOf(r.kind);
      if (!T().VerifyRegion(back, s.start, s.length, page, data, nullptr, {done, total},
                            Text(t.verify, t.verifyName), r.name))
        return false;
      // The read-back buffer of a region starts at its base: the bytes before
      // the image are read as they are.
      std::vector<uint8_t> whole(s.start - s.bounds.base, 0xFF);
      if (!whole.empty() &&
          !T().ReadRegion(s.bounds.base, static_cast<uint32_t>(whole.size()), page, whole.data(), {done, total},
                          kCodeQuietRead, false, r.name))
        return false;
      whole.insert(whole.end(), back.begin(), back.end());
      out_.readBack[r.kind] = std::move(whole);
      out_.readBackStart[r.kind] = s.bounds.base;
    }
    done += s.length;
    if (r.kind == kRegionSprom) {
      // The SPROM program leaves the controller as the algorithm cannot use it.
      LoadAlgorithms();
      CheckAlgorithmInit(a_.flash->Init(0, 0, 1));
    }
  }
  if (plan_.serialNumber && !Stopped()) {
    if (!T().WriteSerialNumber(plan_.serialAddress, plan_.serialValue, page, false, std::string())) return false;
    CopySerialNumber(layout_, plan_.serialAddress, plan_.serialValue, out_);
    if (plan_.verify) {
      const uint32_t at = plan_.serialAddress & ~3u;
      uint8_t back[8];
      if (!T().ReadRegion(at, 8, page, back, {0, 0}, kCodeVerify, false, "serial number")) return false;
      const uint32_t k = plan_.serialAddress - at;
      for (uint32_t i = 0; i < 4; ++i)
        if (back[k + i] != uint8_t(plan_.serialValue >> (8 * i)))
          throw CICEException(QFLOW_TEXT(IDS_FAILED_TO_VERIFY_SN), 1);
    }
  }
  return true;
}

bool GroupOperation::EraseOnlyCheck(const std::vector<Selected>& regions) {
  const uint32_t page = Page();
  bool all = plan_.config.has_value();
  for (int kind : {kRegionLdrom, kRegionAprom, kRegionDataFlashInAprom}) {
    bool found = false;
    for (const Selected& s : regions) found = found || s.request->kind == kind;
    all = all && found;
  }
  uint64_t total = 0;
  for (const Selected& s : regions) total += s.bounds.size;
  uint64_t done = 0;
  for (const Selected& s : regions) {
    // A partial erase left the APROM below the offset alone.
    const uint32_t from = s.request->kind == kRegionAprom && !all ? s.eraseFrom : s.bounds.base;
    std::vector<uint8_t> back(s.bounds.size, 0xFF);
    if (!T().ReadRegion(s.bounds.base, s.bounds.size, page, back.data(), {done, total}, kCodeVerify, false,
                        s.request->name))
      return false;
    const auto bad = std::find_if(back.begin() + (from - s.bounds.base), back.end(), [](uint8_t b) { return b != 0xFF; });
    if (bad != back.end()) {
      const GroupTexts& t = TextsOf(s.request->kind);
      char where[48];
      std::snprintf(where, sizeof where, "\nFirst difference at 0x%08X.",
                    s.bounds.base + static_cast<uint32_t>(bad - back.begin()));
      throw CICEException(Text(t.verify, t.verifyName) + where, 1);
    }
    done += s.bounds.size;
    out_.readBack[s.request->kind] = std::move(back);
    out_.readBackStart[s.request->kind] = s.bounds.base;
  }
  // CONFIG was erased when it was selected or the whole chip went.
  if (plan_.config || !plan_.partialErase) {
    uint8_t words[8];
    if (!T().ReadRegion(config_.base, 8, page, words, {0, 0}, kCodeVerify, false, "CONFIG")) return false;
    std::array<uint32_t, 2> read{};
    for (int i = 0; i < 8; ++i) read[i / 4] |= uint32_t(words[i]) << (8 * (i % 4));
    if (read[0] != 0xFFFFFFFFu || read[1] != 0xFFFFFFFFu) throw CICEException(VerifyFailureText(kRegionConfig), 1);
    layout_.config[0] = read[0];
    layout_.config[1] = read[1];
  }
  return true;
}

void GroupOperation::EndAlgorithm() {
  try {
    a_.flash->UnInit(g_.uninitFunction);
    ice_.WriteMemWord(kControllerWord, 0);
  } catch (const CICEException&) {
  }
}

void GroupOperation::Finish() {
  if (plan_.program && plan_.resetAfter) {
    try {
      ice_.ChipReset();
    } catch (const CICEException&) {
      // The chip may drop the link while it restarts.
    }
    out_.chipReset = true;
  } else {
    EndAlgorithm();
    try {
      ice_.MCU_RESET(5, 4, req_.batch ? 1 : 0, 0);
    } catch (const CICEException&) {
    }
  }
  // The part as the chip's CONFIG words now describe it.
  ChipFlashInfo record{};
  if (g_.decode(layout_.productId, layout_.partCode, layout_.config[0], layout_.config[1], &record)) {
    layout_.record = record;
    layout_.ramSize = record.ramSize;
    LayoutFromRecord(record, layout_);
  }
}

ProgramOutcome GroupOperation::Run() {
  if (!a_.Loaded()) QFLOW_FAIL(IDS_CAN_NOT_LOAD_ALGORITHM, 1);
  const RegionLayout* config = layout_.Find(kRegionConfig);
  if (!config) QFLOW_FAIL(IDS_USB_DISCONNECTED, 1);
  config_ = *config;
  ice_.MCU_RESET(0, 0, 0, 0);
  ice_.UnlockRegisters();
  QuietWatchdog();
  // The CONFIG words the operation writes: the chosen ones, erased ones when
  // CONFIG is only erased, else the chip's.
  layoutConfig_ = {layout_.config[0], layout_.config[1]};
  if (plan_.config)
    layoutConfig_ = plan_.program ? std::array<uint32_t, 2>{(*plan_.config)[0], (*plan_.config)[1]}
                                  : std::array<uint32_t, 2>{0xFFFFFFFFu, 0xFFFFFFFFu};
  Reidentify();
  std::vector<Selected> regions = Select();
  transfer_ = std::make_unique<RegionTransfer>(ice_, *a_.flash, d_, a_.transferKey, events_);
  transfer_->ApromBase = layout_.Find(kRegionAprom) ? layout_.Find(kRegionAprom)->base : 0;

  bool ok = true;
  if (plan_.erase && !Stopped())
    ok = plan_.partialErase ? PartialErase(regions) : WholeChipErase(regions);
  if (!plan_.erase) {
    // Without an erase the algorithm is still fresh for this operation: the last
    // one let the chip run.
    LoadAlgorithms();
    CheckAlgorithmInit(a_.flash->Init(0, 0, 1));
  }
  if (ok && plan_.program && !Stopped()) ok = Program(regions);
  else if (ok && plan_.verify && plan_.erase && !Stopped()) ok = EraseOnlyCheck(regions);
  if (!ok || Stopped()) {
    // A stopped operation leaves the algorithm ended and the controller off.
    EndAlgorithm();
    return std::move(out_);
  }
  Finish();
  out_.completed = true;
  return std::move(out_);
}

}  // namespace

ProgramOutcome ProgramTazrenGroupChip(CICE& ice, const TazrenGroup& group, const FamilyDescription& d, Algorithms& a,
                                      ChipLayout& layout, const TazrenProgramRequest& request, FlowEvents& events) {
  GroupOperation op(ice, group, d, a, layout, request, events);
  return op.Run();
}

}  // namespace quillon::flows
