#include "flows/families/m4_isp_recipe.hpp"

#include "catalogue/decoders.hpp"
#include "drivers/family_target.hpp"
#include "drivers/flash_isp.hpp"
#include "link/ice_m4.hpp"

namespace quillon::flows {

namespace {
using M4Target = drivers::FamilyTarget<CICE_M4_Cache>;
constexpr uint32_t kWatchdog = 0x40040000u;
}  // namespace

void QuietM4IspWatchdog(CICE& ice) {
  uint32_t after = 0;
  ice.WriteMemWord(kWatchdog, 0, false, &after, nullptr, 0x7FFFFF7Fu);
  if (after & 0x80u) ice.WriteMemWord(kWatchdog, 0x701u, false, nullptr, nullptr, 0xFFFFF8FEu);
}

IdentifyRecipe M4IspRecipe() {
  IdentifyRecipe r;
  r.prepare = [](CICE& ice, ChipLayout&) -> std::optional<IdentifyResult> {
    QuietM4IspWatchdog(ice);
    return std::nullopt;
  };
  r.productIdAt = 0x40000000u;
  r.openController = [](CICE& ice, const FamilyDescription&, const ChipLayout&) {
    auto* target = dynamic_cast<M4Target*>(&ice);
    if (!target) throw CICEException("The adapter object is not one of a Cortex-M4 family.", 1);
    return IspIdReader(std::make_shared<CFlash_Vizmar<M4Target>>(target));
  };
  r.configBase = 0x300000u;
  r.configWords = 4;
  r.uniqueIds = UniqueIdsStep::BeforeDecode;
  r.trustCustomerId = true;
  r.decode = [](CICE&, const FamilyDescription&, const ChipIdReader*, const ChipLayout& ids,
                const std::array<uint32_t, 2>* config, ChipFlashInfo& record) {
    return DecodeChipInfo_Pravex(ids.productId, ids.partCode, (*config)[0], (*config)[1], &record) != nullptr;
  };
  return r;
}

IdentifyRecipe M4IspRecipeWithoutIds() {
  IdentifyRecipe r = M4IspRecipe();
  r.prepare = [](CICE& ice, ChipLayout& out) -> std::optional<IdentifyResult> {
    QuietM4IspWatchdog(ice);
    out.uid = {};
    out.ucid = {};
    return std::nullopt;
  };
  return r;
}

}  // namespace quillon::flows
