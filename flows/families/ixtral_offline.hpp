#pragma once
// The Ixtral window's offline image: the Sylvex group's layout (APROM, bank 1,
// the data flash carved out of APROM, LDROM; APROM and bank 1 page by page with
// a page map) with the family's own words: family 650, its region word, the
// CONFIG words 0, 1, 2, 8 and 10 among twelve, the execute-only regions it
// sets up and its option bits. Window-free: planned from the job alone.
#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "flows/family_description.hpp"
#include "flows/offline_image.hpp"
#include "flows/plan.hpp"

namespace quillon::flows {

struct OfflineBuild;
// The image of a job (the record's planOffline hook): for the part the window
// shows (the build's part), with the CONFIG words as shown and the
// execute-only regions the settings set up. Throws the region's range text, or
// the serial-number range text, before anything is written.
OfflinePlan PlanIxtralOffline(const OfflineBuild& b);

}  // namespace quillon::flows
