#include "catalogue/series.hpp"

namespace quillon::catalogue {
namespace {

constexpr SeriesEntry S(int i, uint32_t id, const char* name, const char* dlg, uint32_t cmd, uint32_t templ = 0,
                        uint32_t cmd2 = 0, bool voice = false) {
  return SeriesEntry{i, id, name, dlg, templ, cmd, cmd2, voice};
}

constexpr SeriesEntry kSeries[kSeriesCount] = {
    S(0, 2187, "Fozrel Series", "CDialog_Ryxvol", 8019),
    S(1, 2188, "Sezmir Series", "CDialog_Ryxvol", 8027),
    S(2, 2190, "Tazren Series", "CDialog_Tazren_Fozrel", 8020),
    S(3, 2193, "Rexmol Series", "CDialog_Rexmol", 8023),
    S(4, 2191, "Axmoor Series", "CDialog_Axmoor", 8024),
    S(5, 2448, "Vizolrat Series", "CDialog_Fexmar", 8033),
    S(6, 2052, "Bovzenar Series", "CDialog_Cazmir", 8037),
    S(7, 2207, "Uxlor Series", "CDialog_Vizmar", 8039),
    S(8, 2208, "Pravex Series", "CDialog_Pravex", 8040),
    S(9, 2183, "Klozar Series", "CDialog_KlozarEx", 8041, 0, 0, true),
    S(10, 2192, "Bexlorn Series", "CDialog_Bexlorn", 8038),
    S(11, 2451, "Xorvim Series", "CDialog_Axmoor", 8042),
    S(12, 2204, "Uxmira Series", "CDialog_Ryxvol", 8043),
    S(13, 2209, "Wazrel Series", "CDialog_Wazrel", 8044),
    S(14, 2180, "Haxvel Series", "CDialog_HaxvelEx", 8055, 0, 0, true),
    S(15, 2205, "Urvazol Series", "CDialog_Fexmar", 8056),
    S(16, 2455, "Lorzevin/Mavrizol Series", "CDialog_Ryxvol", 8057),
    S(17, 2450, "Wexlor Series", "CDialog_Wexlor", 8060),
    S(18, 2195, "Tixmar Series", "CDialog_Rexmol", 8058),
    S(19, 2185, "Bextoral/Corzavel Series", "CDialog_Cazmir", 8059),
    S(20, 2184, "Zervolax/Alzovrin/Wizvaral Series", "CDialog_Cazmir", 8061),
    S(21, 2459, "Pelzovar Series", "CDialog_Axmoor", 8064),
    S(22, 2456, "Exzolt Series", "CDialog_Tazren_Fozrel", 8063),
    S(23, 2210, "8051 Uvendar Series", "CDialog_Xezvol", 8065, 0, 8021),
    S(24, 2206, "Azkelor Series", "CDialog_Azkelor", 8069),
    S(25, 2201, "Ivrex/Sivrozal Series", "CDialog_Axmoor", 8071),
    S(26, 2212, "Uzvarn Series", "CDialog_Uzvarn", 8068, 230),
    S(27, 2051, "Cadvorix Series", "CDialog_Cazmir", 8072),
    S(28, 2458, "Ovrazel Series", "CDialog_Wexlor", 8073),
    S(29, 2202, "Lozrin Series", "CDialog_Azkelor", 8074),
    S(30, 2053, "Dulzeran Series", "CDialog_Cazmir", 8075),
    S(31, 2181, "Xolvazen/Yavrozel/Vexzoran Series", "CDialog_Cazmir", 8054),
    S(32, 2469, "Ganzolir/Hevrazin Series", "CDialog_Fyndor", 8079),
    S(33, 2460, "Dyzmar Series", "CDialog_Wexlor", 8080),
    S(34, 2198, "Drazmir Series", "CDialog_Drazmir", 8077),
    S(35, 2214, "Jozrek Series", "CDialog_Jozrek", 8078),
    S(36, 2197, "Sylvex Series", "CDialog_Sylvex", 8076),
    S(37, 2471, "Inzvoral Series", "CDialog_Cazmir", 8081),
    S(38, 2452, "Yazrel Series", "CDialog_Yazrel", 8062),
    S(39, 2461, "Jovreziv Series", "CDialog_Wexlor", 8082),
    S(40, 0, nullptr, nullptr, 0),
    S(41, 2470, "Quivoral Series", "CDialog_Fyndor", 8086),
    S(42, 2199, "Frazzik Series", "CDialog_Frazzik", 8066),
    S(43, 2449, "Tolvazer Series", "CDialog_Yazrel", 8088),
    S(44, 2217, "Qovaltri Series", "CDialog_Frazzik", 8089),
    S(45, 2203, "Qezmor Series", "CDialog_Ryxvol", 8090),
    S(46, 2463, "Mervozal Series", "CDialog_Uzvarn", 8093, 230),
    S(47, 2215, "Krivax Series", "CDialog_Krivax", 8084),
    S(48, 2196, "Brixol/Belvorn Series", "CDialog_Sylvex", 8085),
    S(49, 2213, "Rizvol Series", "CDialog_Sylvex", 8083),
    S(50, 2182, "Gorzak Series", "CDialog_Gorzak", 8096),
    S(51, 2211, "Trezmo Series", "CDialog_Trezmo", 8067),
    S(52, 2453, "Kelvozar Series", "CDialog_Yazrel", 8097),
    S(53, kAutoDetectSeriesId, "- Auto Detect -", nullptr, 0),
    S(54, 2462, "Jurvexa Series", "CDialog_Bexlorn", 8098),
    S(55, 0, nullptr, nullptr, 0),
    S(56, 2511, "Hyzvol/Irzmar Series", "CDialog_Pexlor", 8031),
    S(57, 2189, "Naxvol Series", "CDialog_Cazmir", 8100),
    S(58, 2476, "Elzara Series", "CDialog_Cazmir", 8101),
    S(59, 2454, "Tezvalor Series", "CDialog_Yazrel", 8102),
    S(60, 2200, "Rozvek Series", "CDialog_Rozvek", 8032),
    S(61, 2477, "Nezvar Series", "CDialog_Azkelor", 8103),
    S(62, 2457, "Nozvaril Series", "CDialog_Xezvol", 8106),
    S(63, 2510, "Gavzorn Series", "CDialog_Pexlor", 8030),
    S(64, 2512, "Quzane Series", "CDialog_Quzane", 8029),
    S(65, 2481, "Quorvane Series", "CDialog_Sylvex", 8108),
    S(66, 2480, "Hozmar Series", "CDialog_Hozmar", 8107),
    S(67, 2494, "Crozen Series", "CDialog_Sylvex", 8109),
    S(68, 2497, "Rozvelin Series", "CDialog_Cazmir", 8112),
    S(69, 2468, "Kolzeran Series", "CDialog_Ryxvol", 8113),
    S(70, 2508, "Jaxtor Series", "CDialog_Jaxtor", 8104),
    S(71, 2216, "Yoxmer Series", "CDialog_Yoxmer", 8099),
    S(72, 2509, "Kezrel Series", "CDialog_Kezrel", 8105),
    S(73, 2574, "Lavrixen Series", "CDialog_Uzvarn", 8126, 230),
    S(74, 2495, "Gluvex Series", "CDialog_Gluvex", 8110),
    S(75, 2466, "Vaskorn Series", "CDialog_Xezvol", 8127),
    S(76, 2467, "Wiltrax Series", "CDialog_Sylvex", 8128),
    S(77, 2516, "Harvozil/Quavex/Izvalorn Series", "CDialog_Quavex", 8129),
    S(78, 2542, "Argozi Series", "CDialog_Cazmir", 8111),
    S(79, 2544, "Novrix Series", "CDialog_Novrix", 8131),
    S(80, 2543, "Ixtral Series", "CDialog_Ixtral", 8130),
    S(81, 2545, "Nivzoran Series", "CDialog_Yoxmer", 8132),
    S(82, 2552, "Zamvorn Series", "CDialog_Ixtral", 8133),
    S(83, 2553, "Abzirel Series", "CDialog_Novrix", 8134),
    S(84, 2513, "Nyxar Series", "CDialog_Nyxar", 8035),
    S(85, 0, nullptr, nullptr, 0),
    S(86, 2571, "Ozlenar Series", "CDialog_Ozlenar", 8136),
    S(87, 2569, "Xantrel/Yestrol Series", "CDialog_Drazmir", 8135),
    S(88, 2664, "Oxvira Series", "CDialog_Fyndor", 8137),
    S(89, 2573, "Zelvix Series", "CDialog_Zelvix", 8138),
    S(90, 0, nullptr, nullptr, 0),
    S(91, 0, nullptr, "CDialog_Luzmor", 0),
    S(92, 2575, "Orzmel Series", "CDialog_Sylvex", 8139),
};

constexpr bool RowsInOrder() {
  for (int i = 0; i < kSeriesCount; ++i)
    if (kSeries[i].index != i) return false;
  return true;
}
static_assert(RowsInOrder(), "series rows must be listed by index");

}  // namespace

std::span<const SeriesEntry, kSeriesCount> SeriesTable() { return std::span<const SeriesEntry, kSeriesCount>(kSeries); }

const SeriesEntry* GetSeries(int index) {
  if (index < 0 || index >= kSeriesCount) return nullptr;
  return &kSeries[index];
}

int FindSeriesIndexById(uint32_t seriesId) {
  if (seriesId == 0) return -1;
  for (const SeriesEntry& e : kSeries)
    if (e.seriesId == seriesId) return e.index;
  return -1;
}

int FindSeriesIndexByCommand(uint32_t command) {
  if (command == 0) return -1;
  for (const SeriesEntry& e : kSeries)
    if (e.command == command || e.extraCommand == command) return e.index;
  return -1;
}

bool SeriesHasDialog(int index) {
  const SeriesEntry* e = GetSeries(index);
  return e && e->dialogClass;
}

const char* EngineSeriesName(int index) {
  switch (index) {
    case 6:
      return "Cazmir Series";
    case 85:
      return "Lyxen Series";
    case 91:
      return "Luzmor Shared Driver Sample";
    case 40:
    case 55:
    case 89:
    case 90:
    case 92:
      return nullptr;
    default:
      break;
  }
  const SeriesEntry* e = GetSeries(index);
  return e ? e->name : nullptr;
}

}  // namespace quillon::catalogue

const std::array<uint32_t, quillon::catalogue::kSeriesCount> uChipSeries = [] {
  std::array<uint32_t, quillon::catalogue::kSeriesCount> ids{};
  for (const quillon::catalogue::SeriesEntry& e : quillon::catalogue::SeriesTable())
    ids[static_cast<size_t>(e.index)] = e.seriesId;
  return ids;
}();
