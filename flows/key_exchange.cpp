#include "flows/key_exchange.hpp"

#include <chrono>
#include <thread>

#include "drivers/pow_mod.hpp"
#include "platform/os/crt_random.hpp"

namespace quillon::flows {

namespace {

drivers::U128 FromBytes(const uint8_t* bytes) {
  drivers::U128 x{};
  for (int i = 0; i < 16; ++i) x[i / 4] |= uint32_t(bytes[i]) << (8 * (i % 4));
  return x;
}

// Wipes a secret so it does not linger on the stack after the exchange.
void Wipe(void* p, std::size_t n) {
  volatile uint8_t* b = static_cast<volatile uint8_t*>(p);
  while (n--) *b++ = 0;
}

}  // namespace

TransferKey RunRandomAlgorithm(CAxf& rnd) {
  using namespace drivers;
  const uint32_t targetSecret = rnd.GetReservedAddress() + 16;
  rnd.StartRand();
  uint8_t h[16];
  if (!DrawExchangeSecret(h)) throw CICEException("Can not get random numbers from the system.");
  for (uint32_t i = 0; i < 16; ++i) {
    rnd.BusyLoop();
    // The pause decides which timer value the target keeps; it needs no secrecy.
    std::this_thread::sleep_for(std::chrono::milliseconds(os::Rand() % 5));
    // StoreRand returns once the target has stored the byte; nobody reads it back.
    rnd.StoreRand(targetSecret + i);
  }
  U128 hostSecret = FromBytes(h);
  Wipe(h, sizeof h);
  const U128 g = {kExchangeGenerator, 0, 0, 0};
  rnd.PowMod(16, g.data(), kExchangeModulus.data(), targetSecret);
  const U128 a = PowMod128(g, kExchangeModulus, hostSecret);
  uint8_t bBytes[16];
  rnd.WaitPowModResult(bBytes);  // the target's public power g^t
  rnd.PowMod(16, a.data(), kExchangeModulus.data(), targetSecret);
  U128 key = PowMod128(FromBytes(bBytes), kExchangeModulus, hostSecret);
  Wipe(hostSecret.data(), sizeof hostSecret);
  // The target's result is the key itself: wait for it, never fetch it.
  rnd.WaitPowModDone();
  TransferKey out{};
  for (int i = 0; i < 16; ++i) out[i] = uint8_t(key[i / 4] >> (8 * (i % 4)));
  Wipe(key.data(), sizeof key);
  return out;
}

}  // namespace quillon::flows
