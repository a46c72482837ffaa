/*
 * Forwards both calls unchanged to the drivers and flows code, whose exceptions pass through.
 */
#include "engine/password_exchange.hpp"

#include "drivers/pow_mod.hpp"

namespace quillon::engine {

void PowMod128(const uint32_t base[4], const uint32_t modulus[4], const uint32_t exponent[4], uint32_t result[4]) {
  // Without the qualifier this would call itself endlessly.
  drivers::PowMod128(base, modulus, exponent, result);
}

flows::TransferKey ExchangePassword(CAxf& randomAlgorithm) { return flows::RunRandomAlgorithm(randomAlgorithm); }

}  // namespace quillon::engine
