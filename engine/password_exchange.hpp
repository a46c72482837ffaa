#pragma once
// The host side of the key agreement with the target's random-algorithm image:
// the 128-bit arithmetic and the exchange the windows' connect already runs,
// shared with the engines so there is one implementation of each.
#include <cstdint>

#include "flows/key_exchange.hpp"

namespace quillon::engine {

// result = base ^ exponent mod modulus (the least residue, as the target image
// computes it); the result may not share storage with the inputs.
void PowMod128(const uint32_t base[4], const uint32_t modulus[4], const uint32_t exponent[4], uint32_t result[4]);

// Agrees the 16-byte transfer key with the random algorithm already placed in
// target RAM; adapter and runner errors pass as CICEException.
flows::TransferKey ExchangePassword(CAxf& randomAlgorithm);

}  // namespace quillon::engine
