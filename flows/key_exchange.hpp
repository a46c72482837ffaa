#pragma once
// The key exchange with the random-algorithm image: a Diffie-Hellman agreement
// over the fixed 128-bit modulus. The target draws its secret from its timer at
// moments the host picks at random; the host draws its own from the system's
// random source. Neither secret nor the agreed key ever crosses the link: only
// the two public powers do.
#include <array>
#include <cstdint>

#include "drivers/axf.hpp"

namespace quillon::flows {

// The agreed 128-bit value, least significant byte first.
using TransferKey = std::array<uint8_t, 16>;

// Runs the exchange on a runner whose random-algorithm image is already in
// target RAM (CAxf::DownloadToRam) and returns the host's copy of the key.
// Runner and adapter errors pass as CICEException; so does a failing system
// random source.
TransferKey RunRandomAlgorithm(CAxf& randomAlgorithm);

// The exchange as above, then a check that the target holds the same key,
// made without the key crossing the link: the target raises the generator to
// the power of its key (a one-way value the host computes as well), then
// computes its key again in place from the host's public power. True when
// the two sides agree; key is the host's copy either way.
bool RunCheckedExchange(CAxf& randomAlgorithm, TransferKey& key);

}  // namespace quillon::flows
