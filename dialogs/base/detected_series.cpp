#include "dialogs/base/detected_series.hpp"

#include <cctype>
#include <cstring>
#include <initializer_list>
#include <string>

#include "catalogue/decoders.hpp"
#include "catalogue/lookup.hpp"
#include "catalogue/part_names.hpp"
#include "catalogue/series.hpp"
#include "platform/text/string_ids.hpp"
#include "platform/ui/res_strings.hpp"

namespace quillon::dialogs {

namespace {

constexpr uint32_t kNotKnown = 0xFFFFFFFFu;

// How a decoder's reported family name selects a row.
enum class Match {
  Names,        // equals one of the names
  Prefix,       // begins with the name
  NameAndPart,  // equals the name, and the part name begins (any case) with partPrefix
  Any,          // any name the decoder reports
};

struct NameRule {
  Match match;
  std::initializer_list<const char*> names;
  const char* partPrefix;
  UINT textId;
  int series;
};

struct Candidate {
  UINT textId;
  int series;
};

bool Matches(const NameRule& rule, const std::string& family, const std::string& part) {
  switch (rule.match) {
    case Match::Any:
      return true;
    case Match::Prefix:
      return family.compare(0, std::strlen(*rule.names.begin()), *rule.names.begin()) == 0;
    case Match::NameAndPart:
      return family == *rule.names.begin() && StartsWithNoCase(part, rule.partPrefix);
    case Match::Names:
      for (const char* n : rule.names)
        if (family == n) return true;
      return false;
  }
  return false;
}

// The first part number of the chooser's series, as the part names begin.
constexpr const char* kJovrezivPart = "Jovre";

const NameRule kRyxvolRules[] = {
    {Match::Names, {"Fozrel", "Kyzmoran", "Pozvix"}, nullptr, IDS_FOZREL_SERIES, 0},
    {Match::Names, {"Qezmor"}, nullptr, IDS_QEZMOR_SERIES, 45},
    {Match::Names, {"Sezmir"}, nullptr, IDS_SEZMIR_SERIES, 1},
    {Match::Names, {"Vizolrat"}, nullptr, IDS_FEXMAR_SERIES, 5},
    {Match::Prefix, {"Jurvexa"}, nullptr, IDS_JURVEXA_SERIES, 54},
    {Match::Prefix, {"Bexlor"}, nullptr, IDS_BEXLORN_SERIES, 10},  // the Bexlorn name less its last letter
    {Match::Names, {"Uxmira"}, nullptr, IDS_UXMIRA_SERIES, 12},
    {Match::Names, {"Urvazol"}, nullptr, IDS_URVAZOL_SERIES, 15},
    {Match::Names, {"Lorzevin"}, nullptr, IDS_LORZEVIN_SERIES, 16},
    {Match::Names, {"Lozrin"}, nullptr, IDS_LOZRIN_SERIES, 29},
    {Match::Names, {"Nezvar"}, nullptr, IDS_NEZVAR_SERIES, 61},
    {Match::Names, {"Azkelor"}, nullptr, IDS_AZKELOR_SERIES, 24},
    {Match::Names, {"Kolzeran"}, nullptr, IDS_KOLZERAN_SERIES, 69},
};
const NameRule kPravexRules[] = {
    {Match::Names, {"Uxlor"}, nullptr, IDS_UXLOR_SERIES, 7},
    {Match::NameAndPart, {"Drazmir"}, kJovrezivPart, IDS_JOVREZIV_SERIES, 39},
    {Match::Names, {"Drazmir"}, nullptr, IDS_DRAZMIR_SERIES, 34},
    {Match::Names, {"Xantrel"}, nullptr, IDS_XANTREL_SERIES, 87},
    {Match::Names, {"Lavrixen"}, nullptr, IDS_LAVRIXEN_SERIES, 73},
    {Match::Names, {"Mervozal"}, nullptr, IDS_MERVOZAL_SERIES, 46},
    {Match::Names, {"Wozrik", "Vexlin"}, nullptr, IDS_UZVARN_SERIES, 26},
    {Match::Names, {"Fyndor"}, nullptr, IDS_FYNDOR_SERIES, 32},
    {Match::Names, {"Quivoral"}, nullptr, IDS_QUIVORAL_SERIES, 41},
    {Match::Names, {"Oxvira"}, nullptr, IDS_OXVIRA_SERIES, 88},
};
const NameRule kKlozarRules[] = {{Match::Any, {}, nullptr, IDS_KLOZAR, 9}};
const NameRule kTazrenRules[] = {
    {Match::Names, {"Tazren"}, nullptr, IDS_TAZREN_SERIES, 2},
    {Match::Names, {"Bexlorn"}, nullptr, IDS_BEXLORN_SERIES, 10},
    {Match::Names, {"Exzolt"}, nullptr, IDS_EXZOLT_SERIES, 22},
};
const NameRule kRexmolRules[] = {
    {Match::Names, {"Tixmar"}, nullptr, IDS_TIXMAR_SERIES, 18},
    {Match::Any, {}, nullptr, IDS_REXMOL_SERIES, 3},
};
const NameRule kAxmoorRules[] = {
    {Match::Names, {"Xorvim"}, nullptr, IDS_XORVIM_SERIES, 11},
    {Match::Names, {"Axmoor"}, nullptr, IDS_AXMOOR_SERIES, 4},
    {Match::Names, {"Bexlorn"}, nullptr, IDS_BEXLORN_SERIES, 10},
    {Match::Names, {"Pelzovar"}, nullptr, IDS_PELZOVAR_SERIES, 21},
    {Match::Names, {"Ivrex"}, nullptr, IDS_IVREX_SERIES, 25},
};
const NameRule kHexlanRules[] = {
    {Match::Names, {"Zervolax", "Alzovrin", "Wizvaral"}, nullptr, IDS_GRIZVO_SERIES, 20},
    {Match::Names, {"Zolvarin", "Grizvo"}, nullptr, IDS_ZOLVARIN_SERIES, 31},
    {Match::Names, {"Hexlan9000"}, nullptr, IDS_HEXLAN9000_SERIES, 27},
    {Match::Names, {"Dovrex"}, nullptr, IDS_DOVREX_SERIES, 30},
    {Match::Names, {"Bextoral", "Corzavel"}, nullptr, IDS_BEXTORAL_SERIES, 19},
    {Match::Prefix, {"Inzvoral"}, nullptr, IDS_INZVORAL_SERIES, 37},
    {Match::Prefix, {"Elzara"}, nullptr, IDS_ELZARA_SERIES, 58},
    {Match::Prefix, {"Naxvol"}, nullptr, IDS_NAXVOL_SERIES, 57},
    {Match::Prefix, {"Rozvelin"}, nullptr, IDS_ROZVELIN_SERIES, 68},
    {Match::Prefix, {"Zymvex"}, nullptr, IDS_ZYMVEX_SERIES, 78},
    {Match::Any, {}, nullptr, IDS_CAZMIR_SERIES, 6},
};
const NameRule kWexlorRules[] = {
    {Match::Names, {"Ovrazel"}, nullptr, IDS_OVRAZEL_SERIES, 28},
    {Match::NameAndPart, {"Dyzmar"}, kJovrezivPart, IDS_JOVREZIV_SERIES, 39},
    // The name a Jovreziv part's UCID gives it: the Dyzmar window refuses it.
    {Match::NameAndPart, {"Dyzmar"}, "Nalzeri", IDS_JOVREZIV_SERIES, 39},
    {Match::Names, {"Dyzmar"}, nullptr, IDS_DYZMAR_SERIES, 33},
    {Match::Names, {"Tolvazer"}, nullptr, IDS_TOLVAZER_SERIES, 43},
    {Match::Names, {"Yazrel"}, nullptr, IDS_YAZREL_SERIES, 38},
    {Match::Names, {"Tezvalor"}, nullptr, IDS_TEZVALOR_SERIES, 59},
    {Match::Names, {"Kelvozar"}, nullptr, IDS_KELVOZAR_SERIES, 52},
    {Match::Any, {}, nullptr, IDS_WEXLOR_SERIES, 17},
};
const NameRule kJozrekRules[] = {
    {Match::Names, {"Jozrek"}, nullptr, IDS_JOZREK_SERIES, 35},
    {Match::NameAndPart, {"Frazzik"}, "Qovaltri", IDS_QOVALTRI_SERIES, 44},
    {Match::Names, {"Frazzik"}, nullptr, IDS_FRAZZIK_SERIES, 42},
    {Match::Names, {"Krivax"}, nullptr, IDS_KRIVAX_SERIES, 47},
};

// Series a lookup reports by index, and the names they are offered under.
const Candidate kLookupSeries[] = {
    {IDS_RIZVOL_SERIES, 49},  {IDS_SYLVEX_SERIES, 36},  {IDS_QUORVANE_SERIES, 65}, {IDS_BRIXOL_SERIES, 48},
    {IDS_PRAVEX_SERIES, 8},   {IDS_ROZVEK_SERIES, 60},  {IDS_TREZMO_SERIES, 51},   {IDS_CROZEN_SERIES, 67},
    {IDS_GLUVEX_SERIES, 74},  {IDS_HOZMAR_SERIES, 66},  {IDS_IXTRAL_SERIES, 80},   {IDS_ORZMEL_SERIES, 92},
    {IDS_WILTRAX_SERIES, 76}, {IDS_ZAMVORN_SERIES, 82},
};
const Candidate kLookupTzSeries[] = {
    {IDS_KRIVAX_SERIES, 47},   {IDS_NOVRIX_SERIES, 79}, {IDS_OZLENAR_SERIES, 86}, {IDS_YOXMER_SERIES, 71},
    {IDS_NIVZORAN_SERIES, 81}, {IDS_ZELVIX_SERIES, 89}, {IDS_ABZIREL_SERIES, 83},
};
const Candidate kXezvolSeries[] = {{IDS_XEZVOL_SERIES, 23}, {IDS_NOZVARIL_SERIES, 62}, {IDS_VASKORN_SERIES, 75}};
const Candidate kIzmoraSeries[] = {{IDS_PEXLORAB_SERIES, 56},
                                   {IDS_GAVZORN_SERIES, 63},
                                   {IDS_QUZANE_SERIES, 64},
                                   {IDS_JAXTOR_SERIES, 70},
                                   {IDS_KEZREL_SERIES, 72}};
const Candidate kNyxarSeries[] = {{IDS_NYXAR_SERIES, 84}};

class Collector {
 public:
  explicit Collector(int current) { result_.seriesIndex = current; }

  // A decoder that recognised the chip and reported a family name.
  template <std::size_t N>
  void ByName(const ChipFlashInfo* info, const NameRule (&rules)[N], const std::string& part) {
    if (!info) return;
    const std::string family = info->familyName ? info->familyName : "";
    for (const NameRule& rule : rules)
      if (Matches(rule, family, part)) return Add(rule.textId, rule.series);
  }
  // A lookup that recognised the chip and reported a series index. Only a
  // series the message will name is remembered: agreeing to the message must
  // never switch to a series the user was not shown.
  template <std::size_t N>
  void ByIndex(bool recognised, int index, const Candidate (&series)[N]) {
    if (!recognised) return;
    for (const Candidate& c : series)
      if (c.series == index) return Add(c.textId, c.series);
  }
  DetectedSeries Finish() {
    result_.message = FormatDetectedSeriesMessage(result_.candidates);
    return std::move(result_);
  }

 private:
  void Add(UINT textId, int series) {
    result_.candidates.push_back(textId);
    if (series >= 0 && series < catalogue::kSeriesCount) result_.seriesIndex = series;
  }
  DetectedSeries result_;
};

CString SeriesName(UINT id) { return LoadResString(id, ""); }

}  // namespace

CString FormatDetectedSeriesMessage(const std::vector<UINT>& candidates) {
  if (candidates.empty()) return LoadResString(IDS_UNKNOWN_DID, "IDS_UNKNOWN_DID");
  std::string text = LoadResString(IDS_DETECTED_CHIPS, "IDS_DETECTED_CHIPS").str();
  const std::string orText = LoadResString(IDS_OR, "IDS_OR").str();
  for (std::size_t i = 0; i < candidates.size(); ++i) {
    const std::string name = SeriesName(candidates[i]).str();
    if (i > 0 && i + 1 == candidates.size())
      text += " " + orText + " " + name;
    else
      text += " " + name;
  }
  text += LoadResString(IDS_CONFIRM_CHIPS, "IDS_CONFIRM_CHIPS").str();
  return CString(std::move(text));
}

DetectedSeries CheckDetectedSeries(uint32_t word0, uint32_t word1, const CString& partName, const uint32_t* extra,
                                   int mode, int currentSeries) {
  Collector found(currentSeries);
  const std::string& part = partName.str();
  ChipFlashInfo info{};
  switch (mode) {
    case kDetectCortexAndAudio: {
      found.ByName(DecodeChipInfo_Ryxvol(word0, word1, kNotKnown, kNotKnown, &info), kRyxvolRules, part);
      // The Azkelor group's parts (Azkelor, Lozrin, Nezvar) have a decoder of
      // their own; the same rows name their series.
      info = ChipFlashInfo{};
      found.ByName(DecodeChipInfo_Azkelor(word0, word1, kNotKnown, kNotKnown, &info), kRyxvolRules, part);
      found.ByName(DecodeChipInfo_Pravex(word0, word1, kNotKnown, kNotKnown, &info, extra), kPravexRules, part);
      found.ByName(GetPartInfo_Klozar(word0, word1, kNotKnown, &info), kKlozarRules, part);
      found.ByName(DecodeChipInfo_Tazren(word0, word1, kNotKnown, kNotKnown, &info), kTazrenRules, part);
      found.ByName(DecodeChipInfo_Rexmol(word1, kNotKnown, kNotKnown, &info), kRexmolRules, part);
      found.ByName(DecodeChipInfo_Axmoor(word0, word1, kNotKnown, kNotKnown, &info), kAxmoorRules, part);
      const bool hexlan = DecodeChipInfo_Hexlan(word0, word1, kNotKnown, kNotKnown, &info, extra);
      found.ByName(hexlan ? &info : nullptr, kHexlanRules, part);
      found.ByName(DecodeChipInfo_Wexlor(word0, word1, kNotKnown, kNotKnown, &info), kWexlorRules, part);
      found.ByName(DecodeChipInfo_Jozrek(word0, word1, kNotKnown, 1, 0, 0, &info), kJozrekRules, part);
      info = ChipFlashInfo{};
      const bool plain = LookupPartInfo(word0, word1, 255, kNotKnown, 0, &info, 0) == 0;
      found.ByIndex(plain, info.seriesIndex, kLookupSeries);
      info = ChipFlashInfo{};
      const bool tz = LookupPartInfoTZ(word0, word1, kNotKnown, kNotKnown, true, false, false, false, &info) == 0;
      found.ByIndex(tz, info.seriesIndex, kLookupTzSeries);
      break;
    }
    case kDetect8051: {
      const bool known = GetPartInfo_Xezvol(word1, word0, kNotKnown, &info);
      found.ByIndex(known, info.seriesIndex, kXezvolSeries);
      break;
    }
    case kDetectKeyCode: {
      const bool keyCode = DecodeChipInfo_Izmora(word1, word0, &info) == 0;
      found.ByIndex(keyCode, info.seriesIndex, kIzmoraSeries);
      info = ChipFlashInfo{};
      const bool nyxar = GetPartInfo_Nyxar(word0, kNotKnown, kNotKnown, true, &info) == 0;
      found.ByIndex(nyxar, info.seriesIndex, kNyxarSeries);
      break;
    }
    default:
      break;
  }
  return found.Finish();
}

bool GetPartNumberChoices(uint32_t key, uint32_t choiceIndex, catalogue::PartNumberChoice* out) {
  const catalogue::PartNumberChoice* row = catalogue::FindPartNumberChoice(key, choiceIndex);
  if (!row) return false;
  if (out) *out = *row;
  return true;
}

int SelectPartNumber(CAppConfig_All& settings, uint32_t displaySeriesId, uint32_t seriesId,
                     const std::function<std::optional<int>()>& askChoice) {
  if (displaySeriesId != kPartNumberSeriesId || seriesId != kPartNumberSeriesId ||
      settings.default_chip == catalogue::kAutoDetectIndex) {
    settings.default_displaychip = 0;
    return -1;
  }
  const std::optional<int> choice = askChoice ? askChoice() : std::nullopt;
  if (!choice) return -1;
  catalogue::PartNumberChoice row{};
  if (*choice < 0 || !GetPartNumberChoices(kPartNumberSeriesId, static_cast<uint32_t>(*choice), &row)) {
    settings.default_displaychip = 0;
    return -1;
  }
  settings.default_displaychip = static_cast<int32_t>(row.key);
  settings.default_partno_index = static_cast<int32_t>(row.choiceIndex);
  return row.seriesIndex != settings.default_chip ? row.seriesIndex : -1;
}

CString GetPartNameText(uint32_t id, const uint32_t* uidWords) { return CString(CPartNum().FormatUid(uidWords, id)); }

}  // namespace quillon::dialogs
