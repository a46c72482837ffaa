#include "flows/families/registry.hpp"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <stdexcept>

#include "catalogue/series.hpp"
#include "drivers/family_adapters.hpp"
#include "flows/families/axmoor.hpp"
#include "flows/families/bexlorn.hpp"
#include "flows/families/cazmir.hpp"
#include "flows/families/drazmir.hpp"
#include "flows/families/frazzik.hpp"
#include "flows/families/fyndor.hpp"
#include "flows/families/fexmar.hpp"
#include "flows/families/ixtral.hpp"
#include "flows/families/novrix.hpp"
#include "flows/families/nyxar.hpp"
#include "flows/families/nyxar_offline.hpp"
#include "flows/families/jozrek_krivax.hpp"
#include "flows/families/keycode.hpp"
#include "flows/families/keycode_offline.hpp"
#include "flows/families/gluvex.hpp"
#include "flows/families/gorzak.hpp"
#include "flows/families/hozmar.hpp"
#include "flows/families/offline_tables.hpp"
#include "flows/families/ozlenar.hpp"
#include "flows/families/pravex.hpp"
#include "flows/families/quavex.hpp"
#include "flows/families/rexmol.hpp"
#include "flows/families/ryxvol.hpp"
#include "flows/families/vizmar.hpp"
#include "flows/families/voice_record.hpp"
#include "flows/families/quzane.hpp"
#include "flows/families/quzane_offline.hpp"
#include "flows/families/sylvex.hpp"
#include "flows/families/tazren_azkelor.hpp"
#include "flows/families/uzvarn.hpp"
#include "flows/families/wazrel.hpp"
#include "flows/families/wexlor.hpp"
#include "flows/families/xezvol.hpp"
#include "flows/families/yoxmer.hpp"
#include "flows/families/zelvix.hpp"

namespace quillon::flows {
namespace {

const std::vector<FamilyRecord>& Table() {
  static const std::vector<FamilyRecord> table = {
      {"Sylvex", "CDialog_Sylvex", SylvexRegions(), SylvexOfflineTable, SylvexSeriesDescription, SylvexHooks,
       SylvexKeys, SylvexVariants, nullptr, SylvexPartGroups, nullptr, SylvexPortRegions()},
      {"Tazren_Fozrel", "CDialog_Tazren_Fozrel", TazrenFozrelRegions(), TazrenOfflineTable,
       TazrenFozrelSeriesDescription, TazrenFozrelHooks, TazrenFozrelKeys, nullptr, nullptr, TazrenFozrelPartGroups,
       &TazrenFozrelWindow()},
      {"Azkelor", "CDialog_Azkelor", AzkelorRegions(), AzkelorOfflineTable, AzkelorSeriesDescription, AzkelorHooks,
       AzkelorKeys, nullptr, nullptr, AzkelorPartGroups, &AzkelorWindow()},
      {"Axmoor", "CDialog_Axmoor", AxmoorRegions(), AxmoorOfflineTable, AxmoorSeriesDescription, AxmoorHooks,
       AxmoorKeys, nullptr, nullptr, AxmoorPartGroups},
      {"Bexlorn", "CDialog_Bexlorn", BexlornRegions(), BexlornOfflineTable, BexlornSeriesDescription, BexlornHooks,
       BexlornKeys, BexlornVariants, nullptr, BexlornPartGroups},
      {"Ixtral", "CDialog_Ixtral", IxtralRegions(), IxtralOfflineTable, IxtralSeriesDescription, IxtralHooks,
       IxtralKeys, nullptr, nullptr, IxtralPartGroups},
      {"Novrix", "CDialog_Novrix", NovrixRegions(), NovrixOfflineTable, NovrixSeriesDescription, NovrixHooks,
       NovrixKeys, NovrixVariants},
      {"Jozrek", "CDialog_Jozrek", JozrekRegions(), JozrekOfflineTable, JozrekSeriesDescription, JozrekHooks,
       JozrekKeys, JozrekVariants},
      {"Krivax", "CDialog_Krivax", KrivaxRegions(), KrivaxOfflineTable, KrivaxSeriesDescription, KrivaxHooks,
       KrivaxKeys, KrivaxVariants},
      {"Pravex", "CDialog_Pravex", PravexRegions(), PravexOfflineTable, PravexSeriesDescription, PravexHooks,
       PravexKeys, nullptr, nullptr, PravexPartGroups, &PravexWindow()},
      {"Trezmo", "CDialog_Trezmo", TrezmoRegions(), TrezmoOfflineTable, TrezmoSeriesDescription, TrezmoHooks,
       TrezmoKeys, nullptr, nullptr, TrezmoPartGroups, &TrezmoWindow()},
      {"Rozvek", "CDialog_Rozvek", RozvekRegions(), RozvekOfflineTable, RozvekSeriesDescription, RozvekHooks,
       RozvekKeys, nullptr, nullptr, RozvekPartGroups, nullptr, RozvekPortRegions()},
      {"Gluvex", "CDialog_Gluvex", GluvexRegions(), GluvexOfflineTable, GluvexSeriesDescription, GluvexHooks,
       GluvexKeys, nullptr, nullptr, GluvexPartGroups},
      {"Hozmar", "CDialog_Hozmar", HozmarRegions(), HozmarOfflineTable, HozmarSeriesDescription, HozmarHooks,
       HozmarKeys, nullptr, nullptr, HozmarPartGroups},
      {"Ozlenar", "CDialog_Ozlenar", OzlenarRegions(), OzlenarOfflineTable, OzlenarSeriesDescription, OzlenarHooks,
       OzlenarKeys, OzlenarVariants},
      {"Drazmir", "CDialog_Drazmir", DrazmirRegions(), DrazmirOfflineTable, DrazmirSeriesDescription, DrazmirHooks,
       DrazmirKeys, nullptr, nullptr, DrazmirPartGroups},
      {"Frazzik", "CDialog_Frazzik", FrazzikRegions(), FrazzikOfflineTable, FrazzikSeriesDescription, FrazzikHooks,
       FrazzikKeys, nullptr, "Jozrek"},
      {"Uzvarn", "CDialog_Uzvarn", UzvarnRegions(), UzvarnOfflineTable, UzvarnSeriesDescription, UzvarnHooks,
       UzvarnKeys, nullptr, "Wozrik", nullptr, nullptr, UzvarnPortRegions()},
      {"Fexmar", "CDialog_Fexmar", FexmarRegions(), FexmarOfflineTable, FexmarSeriesDescription, FexmarHooks,
       FexmarKeys, nullptr, "Ryxvol"},
      {"Yoxmer", "CDialog_Yoxmer", YoxmerRegions(), YoxmerOfflineTable, YoxmerSeriesDescription, YoxmerHooks,
       YoxmerKeys, YoxmerVariants, nullptr, nullptr, nullptr, YoxmerPortRegions()},
      {"Nyxar", "CDialog_Nyxar", NyxarRegions(), NyxarOfflineTable, NyxarSeriesDescription, NyxarHooks, NyxarKeys,
       NyxarVariants},
      {"Quzane", "CDialog_Quzane", QuzaneRegions(), QuzaneOfflineTable, QuzaneSeriesDescription, QuzaneHooks,
       QuzaneKeys, nullptr, "Pexlor"},
      {"Zelvix", "CDialog_Zelvix", ZelvixRegions(), ZelvixOfflineTable, ZelvixSeriesDescription, ZelvixHooks,
       ZelvixKeys, ZelvixVariants, nullptr, nullptr, nullptr, YoxmerPortRegions()},
      {"Jaxtor", "CDialog_Jaxtor", JaxtorRegions(), JaxtorOfflineTable, KeyCodeSeriesDescription, KeyCodeHooks,
       KeyCodeKeys, nullptr},
      {"Kezrel", "CDialog_Kezrel", KezrelRegions(), KezrelOfflineTable, KeyCodeSeriesDescription, KeyCodeHooks,
       KeyCodeKeys, nullptr},
      {"Pexlor", "CDialog_Pexlor", PexlorRegions(), PexlorOfflineTable, KeyCodeSeriesDescription, KeyCodeHooks,
       KeyCodeKeys, nullptr},
      {"Rexmol", "CDialog_Rexmol", RexmolRegions(), RexmolOfflineTable, RexmolSeriesDescription, RexmolHooks,
       RexmolKeys, nullptr, nullptr, RexmolPartGroups},
      {"Ryxvol", "CDialog_Ryxvol", RyxvolRegions(), RyxvolOfflineTable, RyxvolSeriesDescription, RyxvolHooks,
       RyxvolKeys, nullptr, nullptr, RyxvolPartGroups, &RyxvolWindow()},
      {"Vizmar", "CDialog_Vizmar", VizmarRegions(), VizmarOfflineTable, VizmarSeriesDescription, VizmarHooks,
       VizmarKeys, nullptr, nullptr, VizmarPartGroups, &VizmarWindow()},
      {"Wexlor", "CDialog_Wexlor", WexlorRegions(), WexlorOfflineTable, WexlorSeriesDescription, WexlorHooks,
       WexlorKeys, nullptr},
      {"Yazrel", "CDialog_Yazrel", WexlorRegions(), WexlorOfflineTable, WexlorSeriesDescription, WexlorHooks,
       WexlorKeys, nullptr},
      {"Cazmir", "CDialog_Cazmir", CazmirRegions(), CazmirOfflineTable, CazmirSeriesDescription, CazmirHooks,
       CazmirKeys, nullptr, nullptr, CazmirPartGroups, nullptr, CazmirPortRegions()},
      {"Fyndor", "CDialog_Fyndor", FyndorRegions(), FyndorOfflineTable, FyndorSeriesDescription, FyndorHooks,
       FyndorKeys, nullptr, nullptr, FyndorPartGroups, nullptr, FyndorPortRegions()},
      {"Gorzak", "CDialog_Gorzak", GorzakRegions(), GorzakOfflineTable, GorzakSeriesDescription, GorzakHooks,
       GorzakKeys, nullptr, nullptr, GorzakPartGroups, nullptr, GorzakPortRegions()},
      {"Xezvol", "CDialog_Xezvol", XezvolRegions(), XezvolOfflineTable, XezvolSeriesDescription, XezvolHooks,
       XezvolKeys, nullptr, nullptr, XezvolPartGroups},
      {"Quavex", "CDialog_Quavex", QuavexRegions(), QuavexOfflineTable, QuavexSeriesDescription, QuavexHooks,
       QuavexKeys, nullptr, nullptr, QuavexPartGroups},
      {"Wazrel", "CDialog_Wazrel", WazrelRegions(), WazrelOfflineTable, WazrelSeriesDescription, WazrelHooks,
       WazrelKeys, nullptr},
      // The voice chips: one record, a variant per series.
      {"Haxvel", "CDialog_HaxvelEx", VoiceRegions(), VoiceOfflineTable, VoiceSeriesDescription, VoiceHooks, VoiceKeys,
       nullptr, nullptr, nullptr, nullptr, VoicePortRegions()},
      {"Klozar", "CDialog_KlozarEx", VoiceRegions(), VoiceOfflineTable, VoiceSeriesDescription, VoiceHooks, VoiceKeys,
       nullptr, nullptr, nullptr, nullptr, VoicePortRegions()},
  };
  return table;
}

std::string Lower(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

// The series table's name without " Series": "Brixol/Belvorn".
std::string ShortName(const char* name) {
  std::string s = name ? name : "";
  constexpr std::string_view kSuffix = " Series";
  if (s.size() > kSuffix.size() && s.compare(s.size() - kSuffix.size(), kSuffix.size(), kSuffix) == 0)
    s.resize(s.size() - kSuffix.size());
  return s;
}

// The names a series answers to: its name with and without " Series", and each
// of the names a slash joins ("Brixol", "Belvorn").
bool SeriesAnswers(const catalogue::SeriesEntry& row, const std::string& lowered) {
  if (!row.name) return false;
  const std::string full = Lower(row.name), brief = Lower(ShortName(row.name));
  if (lowered == full || lowered == brief) return true;
  for (size_t from = 0; from <= brief.size();) {
    const size_t slash = brief.find('/', from);
    const size_t end = slash == std::string::npos ? brief.size() : slash;
    if (brief.compare(from, end - from, lowered) == 0 && end - from == lowered.size()) return true;
    if (slash == std::string::npos) break;
    from = slash + 1;
  }
  return false;
}

}  // namespace

std::span<const FamilyRecord> Families() { return Table(); }

const FamilyRecord* FindFamilyByDialogClass(std::string_view dialogClass) {
  for (const FamilyRecord& f : Table())
    if (dialogClass == f.dialogClass) return &f;
  return nullptr;
}

const FamilyRecord& FamilyOfDialog(std::string_view dialogClass) {
  if (const FamilyRecord* f = FindFamilyByDialogClass(dialogClass)) return *f;
  throw std::out_of_range("no family has the dialog class " + std::string(dialogClass));
}

std::vector<uint32_t> SeriesIdsOf(const FamilyRecord& family) {
  std::vector<uint32_t> ids;
  for (const catalogue::SeriesEntry& row : catalogue::SeriesTable())
    if (row.dialogClass && std::strcmp(row.dialogClass, family.dialogClass) == 0 && row.seriesId != 0 &&
        std::find(ids.begin(), ids.end(), row.seriesId) == ids.end())
      ids.push_back(row.seriesId);
  return ids;
}

FamilySeries SeriesOf(const FamilyRecord& family, uint32_t seriesId) {
  FamilySeries s;
  s.family = &family;
  s.seriesId = seriesId;
  s.seriesIndex = catalogue::FindSeriesIndexById(seriesId);
  if (const catalogue::SeriesEntry* row = catalogue::GetSeries(s.seriesIndex); row && row->name) s.name = row->name;
  s.description = family.describe(seriesId);
  s.hooks = family.hooks(seriesId);
  s.keys = &family.keys(seriesId);
  if (family.variants) s.variants = family.variants(seriesId);
  // Defaults: a chip whose CONFIG0 bit 1 is clear refuses the debugger, and it
  // does so after programming as well.
  if (!s.description.isLocked)
    s.description.isLocked = [](const std::array<uint32_t, 4>& c) { return (c[0] & 0x2u) == 0; };
  if (!s.hooks.lockedAfterProgram) s.hooks.lockedAfterProgram = s.description.isLocked;
  // The adapter object from the factory, of the family the chips are reached through.
  if (!s.hooks.newAdapter)
    s.hooks.newAdapter = [adapter = std::string(family.adapterFamily ? family.adapterFamily : s.description.family)] {
      return drivers::NewFamilyAdapter(adapter);
    };
  return s;
}

std::optional<FamilySeries> SeriesOf(uint32_t seriesId) {
  const int index = catalogue::FindSeriesIndexById(seriesId);
  const catalogue::SeriesEntry* row = catalogue::GetSeries(index);
  if (!row || !row->dialogClass) return std::nullopt;
  const FamilyRecord* family = FindFamilyByDialogClass(row->dialogClass);
  if (!family) return std::nullopt;
  return SeriesOf(*family, seriesId);
}

std::optional<FamilySeries> FindFamilySeries(std::string_view name) {
  const std::string lowered = Lower(name);
  if (lowered.empty()) return std::nullopt;
  for (const FamilyRecord& f : Table()) {
    if (Lower(f.name) != lowered) continue;
    const std::vector<uint32_t> ids = SeriesIdsOf(f);
    if (!ids.empty()) return SeriesOf(f, ids.front());
  }
  for (const catalogue::SeriesEntry& row : catalogue::SeriesTable()) {
    if (!row.dialogClass || row.seriesId == 0 || !SeriesAnswers(row, lowered)) continue;
    if (const FamilyRecord* f = FindFamilyByDialogClass(row.dialogClass)) return SeriesOf(*f, row.seriesId);
  }
  return std::nullopt;
}

std::vector<std::string> FamilyNames() {
  std::vector<std::string> names;
  for (const FamilyRecord& f : Table()) names.emplace_back(f.name);
  for (const FamilyRecord& f : Table())
    for (uint32_t id : SeriesIdsOf(f)) {
      const catalogue::SeriesEntry* row = catalogue::GetSeries(catalogue::FindSeriesIndexById(id));
      if (!row) continue;
      const std::string name = ShortName(row->name);
      // A series named as its family is listed once.
      if (std::none_of(names.begin(), names.end(), [&](const std::string& n) { return Lower(n) == Lower(name); }))
        names.push_back(name);
    }
  return names;
}

}  // namespace quillon::flows
