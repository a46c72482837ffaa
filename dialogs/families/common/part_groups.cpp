#include "dialogs/families/common/part_groups.hpp"

#include "dialogs/families/azkelor/dialog_azkelor.hpp"
#include "dialogs/families/tazren_fozrel/dialog_tazren_fozrel.hpp"
#include "flows/families/axmoor.hpp"
#include "flows/families/drazmir.hpp"
#include "flows/families/drazmir_offline.hpp"
#include "flows/families/gluvex.hpp"
#include "flows/families/hozmar.hpp"
#include "flows/families/ixtral.hpp"
#include "flows/families/pravex.hpp"
#include "flows/families/sylvex.hpp"
#include "flows/families/tazren_azkelor.hpp"
#include "platform/ui/window.hpp"

namespace quillon::families {
namespace {

constexpr UINT kFirst = kPartGroupCommandFirst;

// Groups that differ only in their part (code, product id).
std::vector<PartGroup> Parts(std::initializer_list<PartGroup> parts) { return parts; }

// Groups that each open a kind of configuration dialog for a device id.
std::vector<PartGroup> Kinds(std::initializer_list<std::pair<int, uint32_t>> kinds) {
  std::vector<PartGroup> out;
  for (auto [kind, deviceId] : kinds) out.push_back({deviceId, 0, kind, false});
  return out;
}

const std::vector<SeriesPartGroups>& Table() {
  static const std::vector<SeriesPartGroups> table = [] {
    std::vector<SeriesPartGroups> t;
    // The Sylvex window's series: item n sends 8000 + n, every command up to
    // 8009 exists and one past the list chooses the series' last part. The
    // chosen item stays checked.
    const auto sylvex = [&](int series, UINT menu, int checked, std::vector<PartGroup> parts) {
      t.push_back({static_cast<uint32_t>(series), menu, menu ? checked : -1, menu != 0, kPartGroupCommandLast,
                   std::move(parts)});
    };
    sylvex(flows::kSeriesSylvex, 149, 0,
           Parts({{0x4F93, 0x01130000},
                  {0x4E71, 0x01130000},
                  {0x4653, 0x01130000},
                  {0x4542, 0x01130000},
                  {0x5542, 0x01130000},
                  {0x4532, 0x01130000},
                  {0x5532, 0x01130000},
                  {0x4431, 0x01130000},
                  {0x5631, 0x01130000},
                  {0x4320, 0x01130000}}));
    sylvex(flows::kSeriesBrixol, 148, 0, Parts({{0x5833, 0x015A2000}, {0x5823, 0x015A2000}}));
    sylvex(flows::kSeriesRizvol, 147, 1,
           Parts({{0x5930, 0x01129600},
                  {0x5941, 0x01130600},
                  {0x5930, 0x01130600},
                  {0x6042, 0x01131600},
                  {0x6031, 0x01131600}}));
    sylvex(flows::kSeriesQuorvane, 261, 0, Parts({{0x6042, 0x01191600}, {0x6032, 0x01191600}}));
    sylvex(flows::kSeriesCrozen, 263, 2,
           Parts({{0x7BBF, 0x03205031},
                  {0x7B9F, 0x03205032},
                  {0x7970, 0x03202000},
                  {0x7A50, 0x03203000},
                  {0x7A40, 0x03203001},
                  {0x6E30, 0x01F03C00},
                  {0x6E30, 0x01F03CFF}}));
    sylvex(flows::kSeriesWiltrax, 274, 0,
           Parts({{0x7970, 0x06202000}, {0x7A50, 0x06203000}, {0x7A40, 0x06203001}, {0x6E30, 0x01F03C01}}));
    // Orzmel has one part and no popup.
    sylvex(flows::kSeriesOrzmel, 0, 0, Parts({{0x7F42, 0x03200000}}));

    // Tazren/Fozrel: commands 8000-8003 open the configuration dialog of kind
    // 0-3, 8004 the Falvrix parts' (kind 4); menu 154 offers 8000, 8003, 8001,
    // 8002 and nothing sends 8004. The Exzolt series always edits kind 1 and
    // shows no popup. The part code is the one an image without a chip names.
    std::vector<PartGroup> tazren;
    for (int kind = 0; kind <= 4; ++kind) tazren.push_back({flows::TazrenDefaultPartCode(kind), 0, kind, kind == 4});
    t.push_back({kSeriesTazren, 154, -1, false, kFirst + 4, tazren});
    t.push_back({kSeriesExzolt, 0, -1, false, kFirst + 4, tazren});

    // Azkelor: command 8000 + k opens kind k for the device id of the group;
    // there are no commands 8003 and 8004. The confirmed item is radio-checked.
    t.push_back({kSeriesAzkelor, 151, 0, true, kFirst + 1, Kinds({{0, 0x3390}, {1, 0x3380}})});
    t.push_back({kSeriesLozrin, 160, 0, true, kFirst + 2, Kinds({{0, 0x4D90}, {1, 0x4D80}, {2, 0x5E5D}})});
    // Nezvar: no popup; its one dialog (kind 3) edits for its one device id.
    t.push_back({kSeriesNezvar, 0, -1, false, kFirst - 1, Kinds({{3, 0x6B40}})});

    // Axmoor: command 8000 + k opens kind k for its group's part; menu 155
    // offers 8000, 8002, 8001, 8003. The other series show no popup and edit
    // their one kind for their default part.
    t.push_back(
        {flows::kSeriesAxmoor, 155, -1, false, kFirst + 3,
         Parts({{0x1700, 0x00012000, 0}, {0x3000, 0x00013000, 1}, {0x2600, 0x00012010, 2}, {0x3800, 0x00014000, 3}})});
    t.push_back({flows::kSeriesXorvim, 0, -1, false, kFirst - 1, Parts({{0x2A00, 0x00605000, 3}})});
    t.push_back({flows::kSeriesPelzovar, 0, -1, false, kFirst - 1, Parts({{0x2A00, 0x00682000, 3}})});
    t.push_back({flows::kSeriesIvrex, 0, -1, false, kFirst - 1, Parts({{0x3800, 0x00012100, 4}})});
    // Ixtral and Zamvorn: one sub-series an item, the first radio-checked; the
    // confirmed choice becomes the checked item.
    t.push_back({flows::kSeriesIxtral, 283, 0, true, kFirst + 3,
                 Parts({{0x7470, 0x03200100}, {0x7450, 0x03200101}, {0x7440, 0x03201000}, {0x7530, 0x03201002}})});
    t.push_back({flows::kSeriesZamvorn, 284, 0, true, kFirst + 2,
                 Parts({{0x7470, 0x06200100}, {0x7450, 0x06200101}, {0x7440, 0x06200000}})});
    // Gluvex and Hozmar: one part an item, the first radio-checked; the
    // confirmed choice becomes the checked item.
    t.push_back({flows::kSeriesGluvex, 264, 0, true, kFirst + 2,
                 Parts({{0x7170, 0x02100000}, {0x7150, 0x02100001}, {0x7140, 0x02100002}})});
    t.push_back({flows::kSeriesHozmar, 260, 0, true, kFirst + 7,
                 Parts({{0x6C90, 0x01F31000},
                        {0x6C70, 0x01F31001},
                        {0x6D70, 0x01F31002},
                        {0x6D50, 0x01F31003},
                        {0x6D40, 0x01F31004},
                        {0x8160, 0x01F31005},
                        {0x8150, 0x01F31006},
                        {0x8140, 0x01F31007}})});
    // Drazmir and Xantrel/Yestrol: command 8000 + k opens configuration page
    // variant k; the part code is the one an image without a chip names. The
    // confirmed item is radio-checked.
    std::vector<PartGroup> drazmir, xantrel;
    for (int variant = 0; variant <= 4; ++variant)
      drazmir.push_back({flows::DrazmirOfflinePartCode(flows::kSeriesDrazmir, variant), 0, variant, false});
    for (int variant = 0; variant <= 1; ++variant)
      xantrel.push_back({flows::DrazmirOfflinePartCode(flows::kSeriesXantrel, variant), 0, variant, false});
    t.push_back({flows::kSeriesDrazmir, 145, 0, true, kFirst + 4, drazmir});
    t.push_back({flows::kSeriesXantrel, 294, 0, true, kFirst + 1, xantrel});
    // Pravex, Trezmo and Rozvek: one sub-series an item, the first
    // radio-checked; the confirmed choice becomes the checked item.
    t.push_back({flows::kSeriesPravex, 158, 0, true, kFirst + 4,
                 Parts({{0x2990, 0x00845000},
                        {0x2980, 0x00845100},
                        {0x2B71, 0x00945000},
                        {0x2B61, 0x00945100},
                        {0x3C80, 0x00845400}})});
    t.push_back({flows::kSeriesTrezmo, 146, 0, true, kFirst + 3,
                 Parts({{0x5C90, 0x01647102}, {0x5C71, 0x01647103}, {0x3C80, 0x01647100}, {0x3C70, 0x01647101}})});
    t.push_back({flows::kSeriesRozvek, 159, 0, true, kFirst + 2,
                 Parts({{0x61B0, 0x01B46300}, {0x6190, 0x01B46400}, {0x6670, 0x01C46000}})});
    return t;
  }();
  return table;
}

}  // namespace

const SeriesPartGroups* FindSeriesPartGroups(uint32_t seriesId) {
  for (const SeriesPartGroups& s : Table())
    if (s.seriesId == seriesId) return &s;
  return nullptr;
}

const PartGroup* PartGroupOfCommand(uint32_t seriesId, UINT command) {
  const SeriesPartGroups* s = FindSeriesPartGroups(seriesId);
  if (!s || s->groups.empty() || command < kFirst || command > s->lastCommand) return nullptr;
  const size_t n = command - kFirst;
  return n < s->groups.size() ? &s->groups[n] : &s->groups.back();
}

const PartGroup* PartGroupOfKind(uint32_t seriesId, int configKind) {
  const SeriesPartGroups* s = FindSeriesPartGroups(seriesId);
  if (!s) return nullptr;
  for (const PartGroup& g : s->groups)
    if (g.configKind == configKind) return &g;
  return nullptr;
}

void CPartGroupPopup::Load(uint32_t seriesId) {
  m_seriesId = seriesId;
  m_row = FindSeriesPartGroups(seriesId);
  m_menu.CreatePopupMenu();
  if (!m_row || !m_row->menuId || !m_menu.LoadMenu(m_row->menuId)) return;
  CMenu* items = m_menu.GetSubMenu(0);
  if (items && m_row->checked >= 0 && m_row->checked < items->GetMenuItemCount())
    items->CheckMenuRadioItem(0, static_cast<UINT>(items->GetMenuItemCount() - 1), static_cast<UINT>(m_row->checked),
                              MF_BYPOSITION);
}

const CMenu* CPartGroupPopup::Items() const { return m_menu.GetSubMenu(0); }

bool CPartGroupPopup::HasPopup() const { return Items() != nullptr; }

void CPartGroupPopup::Show(CWnd* owner) const {
  const CMenu* items = Items();
  if (!items) return;
  POINT at{0, 0};
  GetCursorPos(&at);
  items->TrackPopupMenu(TPM_LEFTALIGN, at.x, at.y, owner);
}

const PartGroup* CPartGroupPopup::Choice(UINT command) const { return PartGroupOfCommand(m_seriesId, command); }

void CPartGroupPopup::Confirmed(UINT command) {
  CMenu* items = m_menu.GetSubMenu(0);
  if (!items || !m_row || !m_row->checkChoice) return;
  for (int p = 0; p < items->GetMenuItemCount(); ++p)
    if (items->GetMenuItemID(p) == command) {
      items->CheckMenuRadioItem(0, static_cast<UINT>(items->GetMenuItemCount() - 1), static_cast<UINT>(p),
                                MF_BYPOSITION);
      return;
    }
}

int CPartGroupPopup::CheckedPosition() const {
  const CMenu* items = Items();
  if (!items) return -1;
  for (int p = 0; p < items->GetMenuItemCount(); ++p)
    if (items->GetMenuState(static_cast<UINT>(p), MF_BYPOSITION) & MF_CHECKED) return p;
  return -1;
}

std::vector<UINT> CPartGroupPopup::Commands() const {
  std::vector<UINT> out;
  if (const CMenu* items = Items())
    for (int p = 0; p < items->GetMenuItemCount(); ++p) out.push_back(items->GetMenuItemID(p));
  return out;
}

}  // namespace quillon::families
