#pragma once
// The part a family's simulated chip is, as the part tables name it: its
// product id and the part code the tables key it by (the first part of the
// family, the one its window stands for before a chip is identified). The
// part tables and the simulator's chip rows read it from here; plain data, so
// the simulator reads it without linking the catalogue.
#include <cstdint>
#include <span>
#include <stdexcept>
#include <string_view>

namespace quillon::catalogue {

struct ReferencePart {
  std::string_view family;  // the family class name, as the chip facts name it
  uint32_t productId;
  uint32_t partCode;
};

inline constexpr ReferencePart kReferenceParts[] = {
    {"Krivax", 0xA0514000u, 0x5140u},
    {"Novrix", 0x03300000u, 0x7640u},
    {"Ozlenar", 0x03302100u, 0x9510u},
};

inline constexpr std::span<const ReferencePart> ReferenceParts() { return kReferenceParts; }

// The part of a family the table names; a name it lacks stops a constant
// evaluation.
inline constexpr const ReferencePart& ReferencePartOf(std::string_view family) {
  for (const ReferencePart& p : kReferenceParts)
    if (p.family == family) return p;
  throw std::out_of_range("no reference part for that family");
}

}  // namespace quillon::catalogue
