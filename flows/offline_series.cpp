// Which series a chip stored in an offline header belongs to: the header names
// it by a chip-family code and the part id. Each code's rules are tried in
// order; the first whose masked id matches names the series. Most codes are a
// family's chip type; the others name chips of no family class here.
#include <initializer_list>

#include "catalogue/family_facts.hpp"
#include "flows/offline_area.hpp"
#include "platform/text/string_ids.hpp"
#include "platform/text/string_table.hpp"

namespace quillon::flows {

namespace {

struct SeriesRule {
  uint32_t mask;  // 0: matches any id (the code's default)
  uint32_t value;
  unsigned textId;  // 0: no series (empty text)
  const char* name;
};

#define SERIES(id) id, #id
// A code that is a family's chip type is read from the family's chip facts.
#define CODE(family) catalogue::ChipTypeCode(family)
constexpr uint32_t kAny = 0;
// Rules several codes share.
#define BEXLORN_RULE \
  { 0x0FFFF000u, 0x295000u, SERIES(IDS_BEXLORN_SERIES) }

struct CodeRules {
  uint32_t code;
  std::initializer_list<SeriesRule> rules;
};

// The one composite text: two series a code-1 part may belong to.
constexpr unsigned kFozrelOrSezmir = 1;

const CodeRules kCodes[] = {
    {1,
     {BEXLORN_RULE,
      {0xFFFFFF00u, 0x10051800u, SERIES(IDS_UXMIRA_SERIES)},
      {0xFFFFFF00u, 0x32000u, SERIES(IDS_LORZEVIN_SERIES)},
      {0xFFFFFF00u, 0x11413100u, SERIES(IDS_QEZMOR_SERIES)},
      {0xFFFFFF00u, 0x100A8600u, SERIES(IDS_KOLZERAN_SERIES)},
      {kAny, 0, kFozrelOrSezmir, nullptr}}},
    {3,
     {BEXLORN_RULE,
      {0xFFFFFFFFu, 0x30005810u, SERIES(IDS_EXZOLT_SERIES)},
      {0xFFFFFFFFu, 0x30005A10u, SERIES(IDS_EXZOLT_SERIES)},
      {kAny, 0, SERIES(IDS_TAZREN_SERIES)}}},
    {CODE("Klozar"), {{kAny, 0, SERIES(IDS_KLOZAR)}}},
    {CODE("Rexmol"), {{0xFFFFFF00u, 0x110300u, SERIES(IDS_TIXMAR_SERIES)}, {kAny, 0, SERIES(IDS_REXMOL_SERIES)}}},
    {CODE("Axmoor"),
     {{0xFFFFFFFFu, 0x0C01230Bu, SERIES(IDS_TOLVAZER_SERIES)},
      {0xFFFFFF00u, 0x12100u, SERIES(IDS_IVREX_SERIES)},
      {0xFFFFFF00u, 0x12500u, SERIES(IDS_IVREX_SERIES)},
      {0xFFFFFF00u, 0x0C051000u, SERIES(IDS_TOLVAZER_SERIES)},
      {0xFFFFFF00u, 0x0C012300u, SERIES(IDS_YAZREL_SERIES)},
      {0xFFFFFF00u, 0x0C112400u, SERIES(IDS_KELVOZAR_SERIES)},
      {0xFFFFF000u, 0x295000u, SERIES(IDS_BEXLORN_SERIES)},
      {0xFFFFF000u, 0x605000u, SERIES(IDS_XORVIM_SERIES)},
      {0xFFFFF000u, 0x682000u, SERIES(IDS_PELZOVAR_SERIES)},
      {0xFFFFF000u, 0xB81000u, SERIES(IDS_OVRAZEL_SERIES)},
      {0xFFFFF000u, 0xB05000u, SERIES(IDS_DYZMAR_SERIES)},
      {0xFFFFF000u, 0xB01000u, SERIES(IDS_WEXLOR_SERIES)},
      {kAny, 0, SERIES(IDS_AXMOOR_SERIES)}}},
    {CODE("Ryxvol"), {{0xFFFFFF00u, 0x51900u, SERIES(IDS_URVAZOL_SERIES)}, {kAny, 0, SERIES(IDS_FEXMAR_SERIES)}}},
    {260,
     {{0xFFFFFFFFu, 0x100002u, SERIES(IDS_DOVREX_SERIES)},
      {0xFFFFFFFFu, 0x100005u, SERIES(IDS_HEXLAN9000_SERIES)},
      {0xFFFFFFFFu, 0x100008u, SERIES(IDS_ELZARA_SERIES)},
      {0xFFFFFFFFu, 0x400001u, SERIES(IDS_ZOLVARIN_SERIES)},
      {0xFFFFFFFFu, 0x500001u, SERIES(IDS_ZOLVARIN_SERIES)},
      {0xFFFFFFFFu, 0x600002u, SERIES(IDS_NAXVOL_SERIES)},
      {0xFFFFFFFFu, 0x600003u, SERIES(IDS_NAXVOL_SERIES)},
      {0xFFFFFFFFu, 0x600006u, SERIES(IDS_NAXVOL_SERIES)},
      {0xFFFFFFFFu, 0x600004u, SERIES(IDS_ROZVELIN_SERIES)},
      {0xFFFFFFFFu, 0x600005u, SERIES(IDS_ROZVELIN_SERIES)},
      {0xFFFFFFFFu, 0x800001u, SERIES(IDS_INZVORAL_SERIES)},
      {0xFFFFFFFFu, 0x800002u, SERIES(IDS_INZVORAL_SERIES)},
      {kAny, 0, SERIES(IDS_GRIZVO_SERIES)}}},
    {CODE("Sylvex"), {{kAny, 0, SERIES(IDS_SYLVEX_SERIES)}}},
    {298, {{kAny, 0, SERIES(IDS_SYLVEX_SERIES)}}},
    {CODE("Gorzak"), {{kAny, 0, SERIES(IDS_GORZAK_SERIES)}}},
    {CODE("Brixol"), {{kAny, 0, SERIES(IDS_BRIXOL_SERIES)}}},
    {CODE("Rizvol"), {{0xFFFFFF00u, 0x1191600u, SERIES(IDS_QUORVANE_SERIES)}, {kAny, 0, SERIES(IDS_RIZVOL_SERIES)}}},
    {276,
     {{0xFFFFFFFFu, 0x600001u, SERIES(IDS_BEXTORAL_SERIES)},
      {0xFFFFFFFFu, 0x700001u, SERIES(IDS_BEXTORAL_SERIES)},
      {kAny, 0, SERIES(IDS_CAZMIR_SERIES)}}},
    {CODE("Azkelor"),
     {BEXLORN_RULE,
      {0xFFFFFF00u, 0xC05200u, SERIES(IDS_LOZRIN_SERIES)},
      {0xFFFFFF00u, 0x1205200u, SERIES(IDS_LOZRIN_SERIES)},
      {0xFFFFFF00u, 0x1812600u, SERIES(IDS_LOZRIN_SERIES)},
      {0x0FFFF000u, 0x1D12000u, SERIES(IDS_NEZVAR_SERIES)},
      {kAny, 0, SERIES(IDS_AZKELOR_SERIES)}}},
    {CODE("Drazmir"),
     {{0xFFFFF000u, 0x6204000u, SERIES(IDS_XANTREL_SERIES)},
      {0xFFFFF000u, 0x6225000u, SERIES(IDS_XANTREL_SERIES)},
      {kAny, 0, SERIES(IDS_DRAZMIR_SERIES)}}},
    {CODE("Zymvex"), {{kAny, 0, SERIES(IDS_ZYMVEX_SERIES)}}},
    {CODE("Crozen"), {{0xFu, 1u, SERIES(IDS_WILTRAX_SERIES)}, {kAny, 0, SERIES(IDS_CROZEN_SERIES)}}},
    {CODE("Gluvex"), {{kAny, 0, SERIES(IDS_GLUVEX_SERIES)}}},
    {CODE("Ixtral"), {{0x0F000000u, 0x06000000u, SERIES(IDS_ZAMVORN_SERIES)}, {kAny, 0, SERIES(IDS_IXTRAL_SERIES)}}},
    // The TrustZone Cortex-M33 parts: Ozlenar by its product ids, Abzirel by
    // its 0x06 group, the rest Novrix.
    {CODE("Novrix"),
     {{0xFFFFFF00u, 0x03302100u, SERIES(IDS_OZLENAR_SERIES)},
      {0xFFFFFF00u, 0x03303100u, SERIES(IDS_OZLENAR_SERIES)},
      {0x0F000000u, 0x06000000u, SERIES(IDS_ABZIREL_SERIES)},
      {kAny, 0, SERIES(IDS_NOVRIX_SERIES)}}},
    {CODE("Jozrek"),
     {{0xFFFFF000u, 0x235000u, SERIES(IDS_JOZREK_SERIES)}, {0xFFFF0000u, 0x260000u, SERIES(IDS_FRAZZIK_SERIES)}}},
    {CODE("Krivax"), {{kAny, 0, SERIES(IDS_KRIVAX_SERIES)}}},
    {1025, {{kAny, 0, SERIES(IDS_UXLOR_SERIES)}}},
    {CODE("Pravex"), {{kAny, 0, SERIES(IDS_PRAVEX_SERIES)}}},
    {CODE("Trezmo"), {{kAny, 0, SERIES(IDS_TREZMO_SERIES)}}},
    {CODE("Wozrik"),
     {{0xFFFFFF00u, 0x1347900u, SERIES(IDS_MERVOZAL_SERIES)},
      {0x0FFFFF00u, 0x1343300u, SERIES(IDS_LAVRIXEN_SERIES)},
      {kAny, 0, SERIES(IDS_UZVARN_SERIES)}}},
    {CODE("Fyndor"),
     {{0xFFFFFFFFu, 0x100006u, SERIES(IDS_QUIVORAL_SERIES)},
      {0xFFFFFFFFu, 0x700002u, SERIES(IDS_OXVIRA_SERIES)},
      {kAny, 0, SERIES(IDS_FYNDOR_SERIES)}}},
    {CODE("Rozvek"), {{0xFFFFFF00u, 0x1F31000u, SERIES(IDS_HOZMAR_SERIES)}, {kAny, 0, SERIES(IDS_ROZVEK_SERIES)}}},
    {CODE("Wazrel"), {{kAny, 0, SERIES(IDS_WAZREL_SERIES)}}},
    {CODE("Pexlor"),
     {{0x0FF00000u, 0x08400000u, SERIES(IDS_GAVZORN_SERIES)},
      {0x0FF00000u, 0x08700000u, SERIES(IDS_QUZANE_SERIES)},
      {kAny, 0, SERIES(IDS_PEXLORAB_SERIES)}}},
    // Ids below 0x10000000 have top bits 0 and fall to the default.
    {CODE("Xezvol"),
     {{0xF0000000u, 0x10000000u, SERIES(IDS_NOZVARIL_SERIES)},
      {0xF0000000u, 0x20000000u, SERIES(IDS_VASKORN_SERIES)},
      {kAny, 0, SERIES(IDS_XEZVOL_SERIES)}}},
    {2065, {{kAny, 0, SERIES(IDS_QUAVEX_SERIES)}}},
};
#undef BEXLORN_RULE
#undef SERIES
#undef CODE

CString SeriesText(const SeriesRule& rule) {
  if (rule.textId != kFozrelOrSezmir) return CString(text::Load(rule.textId, rule.name));
  return CString(text::Load(IDS_FOZREL_SERIES, "IDS_FOZREL_SERIES") + " " + text::Load(IDS_OR, "IDS_OR") + " " +
                 text::Load(IDS_SEZMIR_SERIES, "IDS_SEZMIR_SERIES"));
}

}  // namespace

CString FormatOfflineChipSeries(uint32_t chipFamilyCode, uint32_t partId) {
  for (const CodeRules& code : kCodes) {
    if (code.code != chipFamilyCode) continue;
    for (const SeriesRule& rule : code.rules)
      if ((partId & rule.mask) == rule.value) return SeriesText(rule);
    return {};
  }
  return {};
}

}  // namespace quillon::flows
