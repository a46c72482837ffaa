#pragma once
// The execute-only settings that the Wozrik block keeps for the windows whose
// classic CONFIG dialog has an XOM page (Trezmo, Rozvek, Hozmar): the write
// flag (bit i: region i is written, bit 24 + i: with the second control word)
// and one word per region (base << 8 | pages).
#include <cstdint>

#include "config/app_config.hpp"
#include "dialogs/settings/security/container_members.hpp"

namespace quillon::families {

// The dialog's XOM page shows the settings.
void LoadWozrikXom(const CAppConfig_All& c, settings::ClassicXomMembers& dialog);
// What the dialog confirmed for a part with xomCount regions: the flag of those
// regions and their words; the settings of regions the part lacks are unset.
void StoreWozrikXom(CAppConfig_All& c, const settings::ClassicXomMembers& dialog, uint32_t xomCount);

}  // namespace quillon::families
