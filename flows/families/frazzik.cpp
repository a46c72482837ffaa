#include "flows/families/frazzik.hpp"

#include "flows/family_job.hpp"

#include <algorithm>
#include <cctype>
#include <memory>
#include <optional>
#include <utility>
#include <variant>
#include <cstdio>
#include <string>
#include <string_view>

#include "catalogue/family_facts.hpp"
#include "catalogue/decoders.hpp"
#include "catalogue/part_names.hpp"
#include "flows/algorithms.hpp"
#include "flows/flow_texts.hpp"
#include "flows/identify_recipe.hpp"
#include "flows/families/jozrek_offline.hpp"
#include "flows/kprom_gate.hpp"
#include "flows/plan.hpp"
#include "flows/plan_executor.hpp"
#include "flows/session.hpp"
#include "drivers/family_target.hpp"
#include "link/ice_m4.hpp"
#include "platform/text/string_ids.hpp"

namespace quillon::flows {
namespace {

// Watchdog off and its reload word, after each reset; offline images of family
// code 801 whose part ids lie in the 0x26xxxx block; at most 16 CONFIG bytes.
const JozrekGroup kFrazzik{"Frazzik",
                           "CDialog_Frazzik",
                           catalogue::ChipTypeCode("Frazzik"),
                           catalogue::FamilyFactsOf("Frazzik").boundaryWord,
                           {{0x40000, 0x700}, {0x40008, 0x5AA5}},
                           {0, 0, 0, 0},
                           {5, 0, 0, 0},
                           {0x00260000u},
                           0xFFFF0000u,
                           true};

// The window's files: APROM (its pages without data are left alone), LDROM and
// the OTP area (which has no view).
const RegionRow kRegions[] = {
    {kRegionAprom, "APROM", 0x80000, IDS_CAN_NOT_LOAD_APROM_PROGRAMMING, "IDS_CAN_NOT_LOAD_APROM_PROGRAMMING",
     &CAppConfig_All::jozrek_file_aprom, &CAppConfig_All::jozrek_program_aprom, true, "<APROM>",
     &CAppConfig_All::jozrek_name_aprom},
    {kRegionLdrom, "LDROM", 0x1000, IDS_CAN_NOT_LOAD_LDROM_PROGRAMMING, "IDS_CAN_NOT_LOAD_LDROM_PROGRAMMING",
     &CAppConfig_All::jozrek_file_ldrom, &CAppConfig_All::jozrek_program_ldrom, false, "<LDROM>",
     &CAppConfig_All::jozrek_name_ldrom},
    {kRegionOtp, "OTP", 0x1000, IDS_CAN_NOT_LOAD_OTP_PROGRAMMING, "IDS_CAN_NOT_LOAD_OTP_PROGRAMMING",
     &CAppConfig_All::jozrek_file_otp, &CAppConfig_All::jozrek_program_otp, false, "<OTP>",
     &CAppConfig_All::jozrek_name_otp},
};

// The catalogue's series index of the parts a series' window takes.
int SeriesIndexOf(uint32_t seriesId) { return seriesId == kSeriesQovaltri ? 44 : 42; }

constexpr uint32_t kDhcsr = 0xE000EDF0u, kSecureDebugEnabled = 0x00100000u;
constexpr uint32_t kOtpBase = 0x310000u, kOtpSize = 0x1000u;

bool StartsWithNoCase(const std::string& text, std::string_view prefix) {
  if (text.size() < prefix.size()) return false;
  for (size_t i = 0; i < prefix.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(text[i])) != std::tolower(static_cast<unsigned char>(prefix[i])))
      return false;
  return true;
}

// The part name the chip goes by: the name its customer id carries, else the
// catalogue's name of its part id.
std::string PartNameOf(uint32_t partId, const std::array<uint32_t, 4>& ucid) {
  const std::string customer = CPartNum().FormatUid(ucid.data(), partId);
  return customer.empty() || customer.front() == '[' ? CPartNum().GetPartName(partId) : customer;
}

// The chips tell what they are through the algorithm's chip-information block.
IdentifyRecipe FrazzikRecipe(uint32_t seriesId) {
  IdentifyRecipe r;
  // Without secure debug the algorithm cannot reach the chip's secure flash.
  r.prepare = [](CICE& ice, ChipLayout&) -> std::optional<IdentifyResult> {
    if ((ice.ReadMemWord(kDhcsr, false) & kSecureDebugEnabled) == 0) QFLOW_FAIL(IDS_UNKNOWN_TARGET, 1);
    return std::nullopt;
  };
  r.readInfoBlock = ReadJozrekChipInfo;
  // A customer id that is no plain part id: the link is not to be trusted.
  r.checkInfo = [](CICE&, ChipLayout& out) -> std::optional<IdentifyResult> {
    if (!IsPlainPartId(out.chipInfo[19])) return IdentifyResult{Identity::LinkRefused, {}};
    return std::nullopt;
  };
  r.decode = [](CICE&, const FamilyDescription&, const ChipIdReader*, const ChipLayout& ids,
                const std::array<uint32_t, 2>*, ChipFlashInfo& record) {
    return DecodeChipInfo_Jozrek(ids.chipInfo[0], ids.chipInfo[1], 0xFFFFFFFFu, 1, 0, 0, &record) != nullptr &&
           record.familyName && std::string_view(record.familyName) == "Frazzik";
  };
  // A Qovaltri part goes by its name; every other part of the family is a Frazzik one.
  r.seriesOfChip = [seriesId](const ChipFlashInfo&, const ChipLayout& out) -> std::optional<std::string> {
    const bool qovaltri = StartsWithNoCase(PartNameOf(out.chipInfo[0], out.ucid), "Qovaltri");
    if (qovaltri == (seriesId == kSeriesQovaltri)) return std::nullopt;
    return qovaltri ? "Qovaltri" : "Frazzik";
  };
  r.take = [](CICE&, const FamilyDescription&, const ChipIdReader*, ChipFlashInfo& record, ChipLayout& out) {
    const std::vector<uint32_t>& w = out.chipInfo;
    // The chip's own flash must hold the part's APROM.
    if (w[5] < record.aprom.size) QFLOW_FAIL(IDS_UNKNOWN_TARGET, 1);
    out.config = {w[12], 0xFFFFFFFFu, 0xFFFFFFFFu, w[15]};
    out.record = record;
    out.ramSize = record.ramSize;
    JozrekLayoutFromRecord(record, out);
    out.regions.push_back({kRegionOtp, kOtpBase, kOtpSize, kOtpSize});
    out.xom = FrazzikXomSpans({w[8], w[9], w[10], w[11]});
  };
  return r;
}

}  // namespace

const JozrekGroup& FrazzikFamilyGroup() { return kFrazzik; }

std::vector<XomSpan> FrazzikXomSpans(const std::array<uint32_t, 4>& words) { return JozrekXomSpans(words); }

uint32_t FrazzikXomMask(const std::array<uint32_t, 4>& words) {
  uint32_t mask = 0;
  for (uint32_t i = 0; i < 4; ++i)
    if (words[i] != 0) mask |= 1u << i;
  return mask;
}

std::string FrazzikKpromText(uint32_t keyStatus, uint32_t counters) {
  if ((keyStatus & 0x10u) == 0) return {};
  char text[64];
  std::snprintf(text, sizeof text, "KE: (%u/%u)\nKP: (%u/%u)", counters & 0x1Fu, (counters >> 8) & 0x1Fu,
                (counters >> 16) & 0x7u, (counters >> 24) & 0x7u);
  return text;
}

void TakeFrazzikOtpAsArea(ProgramRequest& request) {
  std::optional<std::vector<uint8_t>> bytes = TakeImageBytes(request.images, kRegionOtp);
  if (!bytes) return;
  if (bytes->size() > kOtpSize) QFLOW_FAIL(IDS_INVALID_OTP_FILE, 1);
  AreaWrite otp;
  otp.name = "OTP";
  otp.address = kOtpBase;
  otp.bytes = std::move(*bytes);
  // A one-time area is written once: nothing erases it, and it is not read back.
  otp.verify = false;
  // Its words are written only where blank (or already the file's): bytes
  // over a written word would leave both ANDed.
  otp.oneTime = true;
  // A compare reads the area back as the chip holds it.
  otp.verifyFailure = {IDS_FAILED_TO_VERIFY_OTP, "IDS_FAILED_TO_VERIFY_OTP"};
  if (request.options.compareOnly) {
    if (!otp.bytes.empty()) request.options.compareAreas.push_back(std::move(otp));
  } else if (request.options.program) {
    request.options.areas.insert(request.options.areas.begin(), std::move(otp));
  }
}

namespace {

// The image's segments at their addresses in the chip.
std::vector<ImageSegment> AbsoluteSegments(const RegionImage& image, uint32_t apromBase, uint32_t apromOffset) {
  std::vector<ImageSegment> out = NormalizeSegments(image.segments);
  if (image.hex) return out;
  const uint32_t start = image.start ? image.start : apromBase + apromOffset;
  for (ImageSegment& s : out) s.address += start;
  return out;
}

}  // namespace

void PlaceFrazzikKabl2(RegionImage& aprom, const FrazzikKabl2& kabl2, uint32_t apromBase, uint32_t apromOffset) {
  if (!kabl2.InUse()) return;
  std::vector<ImageSegment> segments = AbsoluteSegments(aprom, apromBase, apromOffset);
  const uint64_t from = uint64_t(apromBase) + kabl2.offset, to = from + kabl2.info.size();
  // The record wins where it meets the file's bytes.
  for (ImageSegment& s : segments)
    for (uint64_t a = std::max<uint64_t>(s.address, from); a < std::min<uint64_t>(s.End(), to); ++a)
      s.bytes[static_cast<size_t>(a - s.address)] = kabl2.info[static_cast<size_t>(a - from)];
  segments.push_back({static_cast<uint32_t>(from), kabl2.info});
  aprom.segments = NormalizeSegments(std::move(segments));
  aprom.hex = true;
  aprom.start = 0;
}

void TakeFrazzikKabl2(std::vector<RegionImage>& images, const FrazzikKabl2& kabl2, uint32_t apromBase,
                      uint32_t apromOffset) {
  if (!kabl2.InUse()) return;
  for (RegionImage& image : images)
    if (image.kind == kRegionAprom) return PlaceFrazzikKabl2(image, kabl2, apromBase, apromOffset);
  RegionImage record;
  record.kind = kRegionAprom;
  record.name = "APROM";
  // Its own range: the pages around it are left as they are.
  record.pageMap = record.namedRanges = true;
  PlaceFrazzikKabl2(record, kabl2, apromBase, apromOffset);
  images.push_back(std::move(record));
}

std::string FrazzikStartRefusal(const FrazzikStartInput& in) { return JozrekStartRefusal(in); }

std::span<const RegionRow> FrazzikRegions() { return kRegions; }
const FamilyKeys& FrazzikKeys(uint32_t seriesId) {
  // The jozrek_ block; the options' power choice is its supply flag, and
  // letting the link go with it cleared sends the power-off reset.
  static const FamilyKeys keys = [seriesId] {
    FamilyKeys k = JozrekKeys(seriesId);
    k.powerChoiceInSupplyFlag = true;
    k.powerOffResetAtDisconnect = true;
    return k;
  }();
  return keys;
}

JozrekSecurity FrazzikSecurityFromSettings(const CAppConfig_All& c) {
  JozrekSecurity s = JozrekSecurityFromSettings(c, true);
  s.nsBase.reset();
  s.secureLock = false;
  if (c.jozrek_program_kprom)
    s.kprom = std::array<uint32_t, 6>{c.jozrek_kprom_option_key0,
                                      c.jozrek_kprom_option_key1,
                                      c.jozrek_kprom_option_key2,
                                      static_cast<uint32_t>(c.jozrek_kprom_option_kpmax),
                                      static_cast<uint32_t>(c.jozrek_kprom_option_kemax),
                                      c.jozrek_kprom_option_keyen};
  return s;
}

void ShapeFrazzikProgram(const ChipLayout& layout, const FamilyJob& job, ProgramRequest& request) {
  const auto* choice = std::any_cast<FrazzikJobChoice>(&job.family);
  if (choice && request.options.program) {
    const RegionLayout* aprom = layout.Find(kRegionAprom);
    TakeFrazzikKabl2(request.images, choice->kabl2, aprom ? aprom->base : 0, choice->apromOffset);
  }
  TakeFrazzikOtpAsArea(request);
  if (choice) AddJozrekSecurity(choice->security, layout, request.options);
  // A batch lets each chip it wrote go reset.
  if (request.options.program && request.options.batch) request.options.resetAfter = true;
}

namespace {

// A run that locked every region leaves a chip to connect afresh.
class FrazzikRun : public FamilyRun {
 public:
  void AfterPlan(FamilyRunContext& run, ProgramOutcome& out) override {
    if (out.completed && JozrekLockWritten(run.request.options)) out.reconnect = true;
  }
};

}  // namespace

FamilyHooks FrazzikHooks(uint32_t) {
  FamilyHooks h;
  // The chip settings (the XOM, KPROM and lock records) are written by the
  // window's run alone.
  h.windowOnlyChoices.push_back({"Chip Setting (XOM, KPROM, lock)", &CAppConfig_All::jozrek_program_chipsetting});
  // An adapter lost while the window opens it, reads its data or waits for a
  // chip is sought again without a word; a batch ends disconnected instead.
  h.lostAdapterSoughtQuietly = true;
  h.lostAdapterQuietlyEndsBatch = true;
  // A look that finds no chip drops the whole read a Refresh asked for: the
  // chip that comes next is read as at any connect.
  h.unknownProbeDropsRead = true;
  h.run = [] { return std::make_unique<FrazzikRun>(); };
  h.shapeOptions = ShapeJozrekOptions;
  h.shapeProgram = ShapeFrazzikProgram;
  h.planOffline = [](const OfflineBuild& b) { return PlanJozrekGroupJob(FrazzikFamilyGroup(), b); };
  return h;
}

FamilyDescription FrazzikSeriesDescription(uint32_t seriesId) {
  FamilyDescription d = JozrekGroupDescription(kFrazzik);
  const int index = SeriesIndexOf(seriesId);
  // The chips have no debug protection: a failed connect is answered by the
  // group's question (erase, connect again, disconnect), not by a protection
  // stage they do not have.
  d.dpm = nullptr;
  // The chips tell what they are through the algorithm's chip-information block.
  d.identify = nullptr;
  d.identifyRecipe = nullptr;
  UseIdentifyRecipe(d, FrazzikRecipe(seriesId));
  // The connect has no CONFIG lock test: the KPROM key guards the flash.
  d.isLocked = [](const std::array<uint32_t, 4>&) { return false; };
  UseJozrekSecurityRecords(d.program);
  // The key a chip takes is kept for the images built after it.
  d.kprom = std::make_shared<KpromGateState>();
  UseKpromGate(d.program, d.kprom);
  d.program.configSetBits = kJozrekConfigSetBits;
  // The window's forced erase goes round its clocks until the chip is erased
  // or the user stops it; an attempt whose clock the adapter does not take
  // gives way to the next clock.
  d.eraseUntilStopped = true;
  d.eraseClockInAttempt = true;
  d.partLayout = [index](uint32_t productId, uint32_t partCode, int, ChipLayout& out) {
    ChipFlashInfo record{};
    if (!DecodeChipInfo_Jozrek(productId, partCode, 0xFFFFFFFFu, 1, 0, 0, &record) || record.seriesIndex != index)
      return false;
    out.record = record;
    out.ramSize = record.ramSize;
    JozrekLayoutFromRecord(record, out);
    return true;
  };
  return d;
}

const OfflineFamilyTable& FrazzikOfflineTable() {
  static const OfflineFamilyTable t = JozrekGroupOfflineTable(kFrazzik);
  return t;
}

}  // namespace quillon::flows
