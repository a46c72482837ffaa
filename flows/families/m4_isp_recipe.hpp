#pragma once
// The identification the Cortex-M4 chips with the ISP controller at 0x4000C000
// share (the Uzvarn and Vizmar families): the watchdog quietened, the product
// id at 0x40000000, four CONFIG words from 0x300000, the unique ids read before
// the part is decoded (the customer id vouches for the link), and the part
// decoded from the product id, the part code and CONFIG0/1. A family adds
// which parts are its series' and how it takes them.
#include "flows/identify_recipe.hpp"

namespace quillon::flows {

// The watchdog stopped (bits 31 and 7 cleared); one that stays enabled gets its
// longest period and reset mode.
void QuietM4IspWatchdog(CICE& ice);

IdentifyRecipe M4IspRecipe();
// The same for the series whose chips' unique ids are not theirs to show: the
// ids an earlier chip left in the layout are cleared before the new one is read.
IdentifyRecipe M4IspRecipeWithoutIds();

}  // namespace quillon::flows
