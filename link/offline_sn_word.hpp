#pragma once
// Word 40 of an offline image's information block, the software serial
// number's place, as the host writes it and the adapter reads it: the address
// in bits 0-28 and, in bits 29-31, the page the adapter rewrites to put the
// number in, as (page exponent + 1) mod 8. The three bits tell the pages of
// 256 bytes (1) to 16 KB (7) apart; a page outside them has no field (0 and 8
// would read alike).
#include <cstdint>

namespace quillon::link::proto::mcu {

constexpr uint32_t kSnAddressMask = 0x1FFFFFFFu, kSnPageShift = 29;
constexpr uint32_t kSnPageLeastExponent = 8, kSnPageMostExponent = 14;
constexpr uint32_t SnPageField(uint32_t pageExponent) { return (pageExponent + 1u) & 7u; }
// The page a field names; 0 for no page.
constexpr uint32_t SnPageSize(uint32_t field) { return field == 0 || field > 7 ? 0u : 1u << (field + 7u); }

}  // namespace quillon::link::proto::mcu
