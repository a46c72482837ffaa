#pragma once
// What the Cortex-M33 TrustZone designs (Novrix, and the Morzik chips the
// Nyxar window serves) share in their description: the controller where the
// facts place it, the core they answer with, the resets of each step, the
// erase and algorithm room, scrambled transfers, the controller unlocked for
// the algorithms, and the system registers behind the non-secure alias when
// the debugger has no secure access. A record takes these and sets its own
// beside them (its settings, its connect reset, its erase parameter).
#include <cstdint>
#include <string>

#include "flows/family_description.hpp"

namespace quillon::flows {

// family: the facts' and driver traits' name; nsAlias: what the non-secure
// view adds to the system registers' address.
FamilyDescription TrustZoneM33Description(const std::string& family, uint32_t nsAlias);

}  // namespace quillon::flows
