#pragma once
// The adapter factory: a fresh adapter object of a family's class, over the
// debug core its traits row names. The session, the detection and the family
// records make their adapter objects here.
#include <memory>
#include <string_view>

#include "link/cice.hpp"

namespace quillon::drivers {

// nullptr for a family without an adapter class of its own.
std::unique_ptr<CICE> NewFamilyAdapter(std::string_view family);

}  // namespace quillon::drivers
