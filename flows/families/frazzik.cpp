#include "flows/families/frazzik.hpp"

#include <algorithm>
#include <cctype>
#include <memory>
#include <optional>
#include <utility>
#include <variant>
#include <cstdio>
#include <string>
#include <string_view>

#include "catalogue/decoders.hpp"
#include "catalogue/part_names.hpp"
#include "flows/algorithms.hpp"
#include "flows/flow_texts.hpp"
#include "flows/plan.hpp"
#include "flows/plan_executor.hpp"
#include "drivers/family_target.hpp"
#include "link/ice_m4.hpp"
#include "platform/text/string_ids.hpp"

namespace quillon::flows {
namespace {

// Watchdog off and its reload word, after each reset; offline images of family
// code 801 whose part ids lie in the 0x26xxxx block; at most 16 CONFIG bytes.
const JozrekGroup kFrazzik{
    "Frazzik",    "CDialog_Frazzik", 801,           0x00200800u, {{0x40000, 0x700}, {0x40008, 0x5AA5}},
    {0, 0, 0, 0}, {5, 0, 0, 0},      {0x00260000u}, 0xFFFF0000u, true};

// The window's files: APROM (its pages without data are left alone), LDROM and
// the OTP area (which has no view).
const RegionRow kRegions[] = {
    {kRegionAprom, "APROM", 0x80000, IDS_CAN_NOT_LOAD_APROM_FILE, "IDS_CAN_NOT_LOAD_APROM_FILE",
     &CAppConfig_All::jozrek_file_aprom, &CAppConfig_All::jozrek_program_aprom, true, "<APROM>",
     &CAppConfig_All::jozrek_name_aprom},
    {kRegionLdrom, "LDROM", 0x1000, IDS_CAN_NOT_LOAD_LDROM_FILE, "IDS_CAN_NOT_LOAD_LDROM_FILE",
     &CAppConfig_All::jozrek_file_ldrom, &CAppConfig_All::jozrek_program_ldrom, false, "<LDROM>",
     &CAppConfig_All::jozrek_name_ldrom},
    {kRegionOtp, "OTP", 0x1000, IDS_CAN_NOT_LOAD_OTP_PROGRAMMING, "IDS_CAN_NOT_LOAD_OTP_PROGRAMMING",
     &CAppConfig_All::jozrek_file_otp, &CAppConfig_All::jozrek_program_otp, false, "<OTP>",
     &CAppConfig_All::jozrek_name_otp},
};

// The catalogue's series index of the parts a series' window takes.
int SeriesIndexOf(uint32_t seriesId) { return seriesId == kSeriesQovaltri ? 44 : 42; }

constexpr uint32_t kDhcsr = 0xE000EDF0u, kSecureDebugEnabled = 0x00100000u;
constexpr uint32_t kChipInfoWords = 20;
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

IdentifyResult IdentifyFrazzik(CICE& ice, Algorithms& a, uint32_t seriesId, ChipLayout& out) {
  // Without secure debug the algorithm cannot reach the chip's secure flash.
  if ((ice.ReadMemWord(kDhcsr, false) & kSecureDebugEnabled) == 0) QFLOW_FAIL(IDS_UNKNOWN_TARGET, 1);
  const uint32_t block = a.flash->GetBufferAddress();
  if (const uint32_t r = a.flash->Init(block, 0, 4); r != 0) QFLOW_FAIL(IDS_NO_LINK, 0);
  std::vector<uint32_t> w(kChipInfoWords);
  for (uint32_t i = 0; i < kChipInfoWords; ++i) w[i] = ice.ReadMemWord(block + 4 * i, false);
  out.productId = w[0];
  out.partCode = w[1];
  out.uid = {w[2], w[3], w[4]};
  out.ucid = {w[16], w[17], w[18], w[19]};
  // A customer id that is no plain part id: the link is not to be trusted.
  if (!IsPlainPartId(w[19])) return {Identity::LinkRefused, {}};
  ChipFlashInfo record{};
  const bool decoded = DecodeChipInfo_Jozrek(w[0], w[1], 0xFFFFFFFFu, 1, 0, 0, &record) != nullptr &&
                       record.familyName && std::string_view(record.familyName) == "Frazzik";
  if (!decoded) return {Identity::Unknown, {}};
  // A Qovaltri part goes by its name; every other part of the family is a Frazzik one.
  const bool qovaltri = StartsWithNoCase(PartNameOf(w[0], out.ucid), "Qovaltri");
  if (qovaltri != (seriesId == kSeriesQovaltri)) return {Identity::OtherSeries, qovaltri ? "Qovaltri" : "Frazzik"};
  // The chip's own flash must hold the part's APROM.
  if (w[5] < record.aprom.size) QFLOW_FAIL(IDS_UNKNOWN_TARGET, 1);
  out.chipInfo = w;
  out.config = {w[12], 0xFFFFFFFFu, 0xFFFFFFFFu, w[15]};
  out.record = record;
  out.ramSize = record.ramSize;
  JozrekLayoutFromRecord(record, out);
  out.regions.push_back({kRegionOtp, kOtpBase, kOtpSize, kOtpSize});
  out.xom = FrazzikXomSpans({w[8], w[9], w[10], w[11]});
  return {Identity::Belongs, {}};
}

// The KPROM key gate. While the chip's keys lock its flash, nothing of APROM or
// LDROM changes before the key was given since the chip's last reset: the gate
// runs after each download of the algorithms (which resets the chip). The first
// asks for the key; the later ones give the key the first took.
constexpr int kKeyGateAsk = 0x200, kKeyGateAgain = 0x201;
constexpr uint32_t kKpromSubmit = 0x00311800u;
constexpr uint32_t kKeyRefused = 0xF0F0000Bu;
// Key status: bit 1 the keys lock the flash, bit 3 no further key is taken.
constexpr uint32_t kKeysLockFlash = 0x2u, kKeyEntryForbidden = 0x8u;

struct KeyGateState {
  std::optional<std::array<uint32_t, 3>> key;
};

// The status and counter words the algorithm leaves at +24 and +28 of its block.
std::pair<uint32_t, uint32_t> KeyWords(StepContext& c) {
  const uint32_t block = c.a.flash->GetBufferAddress();
  if (c.a.flash->Init(block, 0, 0) != 0) throw CICEException(QFLOW_TEXT(IDS_FLASH_KPROM_PROTECTED), 0);
  return {c.ice.ReadMemWord(block + 24, false), c.ice.ReadMemWord(block + 28, false)};
}

// Gives the key to the chip; 0 when it took it, else the reply word, with the
// status and counters after the refusal.
uint32_t SubmitKey(StepContext& c, const std::array<uint32_t, 3>& key, uint32_t* status, uint32_t* counters) {
  const uint32_t reply = c.a.flash->GetBufferAddress();
  uint8_t request[16];
  const uint32_t words[4] = {key[0], key[1], key[2], reply};
  for (int i = 0; i < 16; ++i) request[i] = uint8_t(words[i / 4] >> (8 * (i % 4)));
  if (c.a.flash->ProgramPageEx(kKpromSubmit, sizeof request, request, c.a.transferKey.data()) == 0) return 0;
  const uint32_t word = c.ice.ReadMemWord(reply, false);
  if (word == kKeyRefused) {
    *status = c.ice.ReadMemWord(reply + 4, false);
    *counters = c.ice.ReadMemWord(reply + 8, false);
  }
  return word ? word : 1;
}

void RunKeyGate(KeyGateState& state, bool ask, StepContext& c) {
  if (ask) state.key.reset();
  auto [status, counters] = KeyWords(c);
  if (!(status & kKeysLockFlash)) return;
  if (!ask) {
    // The key this run took, once more after the chip's reset.
    uint32_t s = status, k = counters;
    if (!state.key || SubmitKey(c, *state.key, &s, &k) != 0) QFLOW_FAIL(IDS_FLASH_KPROM_PROTECTED, 0);
    return;
  }
  const uint32_t powerOns = (counters >> 16) & 0x7u, powerOnLimit = (counters >> 24) & 0x7u;
  if (powerOns > powerOnLimit) {
    // Only a whole-chip erase (which empties the KPROM) opens the chip again.
    if (c.events.Ask(QFLOW_TEXT(IDS_POWER_ON_COUNT_EXCEEDED), Buttons::OkCancel, Icon::Error) != Answer::Ok)
      QFLOW_FAIL(IDS_FLASH_KPROM_PROTECTED, 0);
    EraseFlashChip(c.ice, c.d, c.layout);
    return;
  }
  for (;;) {
    const uint32_t errors = counters & 0x1Fu, errorLimit = (counters >> 8) & 0x1Fu;
    if (errors > errorLimit || (status & kKeyEntryForbidden)) QFLOW_FAIL(IDS_EXCEED_KEY_NUMBER, 0);
    const std::optional<std::array<uint32_t, 3>> key = c.events.AskKey(static_cast<int>(errorLimit - errors) + 1);
    if (!key) QFLOW_FAIL(IDS_FLASH_KPROM_PROTECTED, 0);
    const uint32_t result = SubmitKey(c, *key, &status, &counters);
    if (result == 0) {
      state.key = key;
      return;
    }
    if (result == kKeyRefused) {
      if (status & kKeyEntryForbidden) QFLOW_FAIL(IDS_EXCEED_KEY_NUMBER, 0);
      c.events.Tell(QFLOW_TEXT(IDS_KEY_NOT_MATCH), Icon::Error);
    }
  }
}

// The gate follows each download of the algorithms in a run that changes APROM
// or LDROM page by page; a whole-chip erase empties the KPROM and needs none.
void AddKeyGates(ProgramPlan& plan, const ProgramOptions&) {
  auto& steps = plan.steps;
  if (std::any_of(steps.begin(), steps.end(), [](const Step& s) { return std::holds_alternative<step::ChipErase>(s); }))
    return;
  bool first = true;
  for (size_t i = 0; i < steps.size(); ++i) {
    if (!std::holds_alternative<step::LoadAlgorithm>(steps[i])) continue;
    steps.insert(steps.begin() + static_cast<ptrdiff_t>(i + 1),
                 step::Family{first ? kKeyGateAsk : kKeyGateAgain, "KPROM key"});
    first = false;
  }
}

OfflineFamilyTable MakeOfflineTable() {
  OfflineFamilyTable t;
  t.acceptsBlock = [](const uint8_t* block, int) { return CheckJozrekOfflineInfoBlock(kFrazzik, block); };
  return t;
}

}  // namespace

const JozrekGroup& FrazzikFamilyGroup() { return kFrazzik; }

std::vector<XomSpan> FrazzikXomSpans(const std::array<uint32_t, 4>& words) {
  std::vector<XomSpan> spans;
  for (uint32_t i = 0; i < 4; ++i) {
    const uint32_t w = words[i];
    if (w == 0 || w == 1) continue;
    spans.push_back({i, w >> 8, (w & 0xFFu) * kFrazzikXomPage});
  }
  return spans;
}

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

std::span<const RegionRow> FrazzikRegions() { return kRegions; }
const FamilyKeys& FrazzikKeys(uint32_t seriesId) { return JozrekKeys(seriesId); }

FamilyHooks FrazzikHooks(uint32_t) {
  FamilyHooks h;
  h.newAdapter = [] { return std::make_unique<CICE_Jozrek<CICE_M4_Cache>>(); };
  return h;
}

FamilyDescription FrazzikSeriesDescription(uint32_t seriesId) {
  FamilyDescription d = JozrekGroupDescription(kFrazzik);
  const int index = SeriesIndexOf(seriesId);
  // The chips tell what they are through the algorithm's chip-information block.
  d.identify = nullptr;
  d.identifyByAlgorithm = [seriesId](CICE& ice, const FamilyDescription&, Algorithms& a, ChipLayout& out) {
    return IdentifyFrazzik(ice, a, seriesId, out);
  };
  // The connect has no CONFIG lock test: the KPROM key guards the flash.
  d.isLocked = [](const std::array<uint32_t, 4>&) { return false; };
  auto gate = std::make_shared<KeyGateState>();
  d.program.adjust = AddKeyGates;
  d.program.familyStep = [gate](int id, StepContext& c) {
    if (id != kKeyGateAsk && id != kKeyGateAgain) throw CICEException("The family has no such program step.", 1);
    RunKeyGate(*gate, id == kKeyGateAsk, c);
  };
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
  static const OfflineFamilyTable t = MakeOfflineTable();
  return t;
}

}  // namespace quillon::flows
