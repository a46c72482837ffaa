#pragma once
// The key store of the chips that keep their root key and OTP keys in one-time
// slots: clocked, started once after a reset, and asked which slots hold a key.
// The start is waited for with a limit: a store that never reports ready (no
// clock, a chip that went away) ends the wait with an error, not a hang.
#include <chrono>
#include <cstdint>

#include "link/cice.hpp"

namespace quillon::flows {

struct KeyStorePlace {
  uint32_t base = 0;           // control word; status at +8, written slots at +0x40
  uint32_t clockRegister = 0;  // the word whose bit brings the store's clock up
  uint32_t clockBit = 0;
};

// The Krivax chips' store.
inline constexpr KeyStorePlace kKrivaxKeyStore{0x40035000u, 0x40000204u, 13};

// Clocks the store, starts it unless it is started already, waits until it is
// ready and not busy, and returns the mask of the slots that hold a key. Throws
// "The key store of the chip does not get ready." (failureCode) after the limit.
uint32_t StartKeyStore(CICE& ice, const KeyStorePlace& place,
                       std::chrono::milliseconds limit = std::chrono::milliseconds(1000), int failureCode = 1);

}  // namespace quillon::flows
