#include "flows/key_exchange.hpp"

#include <chrono>

#include "drivers/pow_mod.hpp"
#include "link/transport.hpp"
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

namespace {

// The exchange; publicOut (when given) receives the host's public power, which
// the check needs to have the target compute its key again.
TransferKey Exchange(CAxf& rnd, drivers::U128* publicOut) {
  using namespace drivers;
  const uint32_t targetSecret = rnd.GetReservedAddress() + 16;
  rnd.StartRand();
  uint8_t h[16];
  if (!DrawExchangeSecret(h)) throw CICEException("Can not get random numbers from the system.");
  for (uint32_t i = 0; i < 16; ++i) {
    rnd.BusyLoop();
    // The pause decides which timer value the target keeps; it needs no secrecy.
    // The tests waive it with a chip's settle pauses: the host's half of the
    // secret comes from the system either way, and a simulated chip needs no
    // spread in its own half.
    link::SettlePause(std::chrono::milliseconds(os::Rand() % 5));
    // StoreRand returns once the target has stored the byte; nobody reads it back.
    rnd.StoreRand(targetSecret + i);
  }
  U128 hostSecret = FromBytes(h);
  Wipe(h, sizeof h);
  const U128 g = {kExchangeGenerator, 0, 0, 0};
  rnd.PowMod(16, g.data(), kExchangeModulus.data(), targetSecret);
  const U128 a = PowMod128(g, kExchangeModulus, hostSecret);
  if (publicOut) *publicOut = a;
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

}  // namespace

TransferKey RunRandomAlgorithm(CAxf& rnd) { return Exchange(rnd, nullptr); }

bool RunCheckedExchange(CAxf& rnd, TransferKey& key) {
  using namespace drivers;
  U128 hostPublic{};
  key = Exchange(rnd, &hostPublic);
  const uint32_t keyAddress = rnd.GetReservedAddress();
  const U128 g = {kExchangeGenerator, 0, 0, 0};
  // The target's g^K over its key (the image reads the exponent before it
  // writes its result), compared with the host's.
  rnd.PowMod(16, g.data(), kExchangeModulus.data(), keyAddress);
  U128 k = FromBytes(key.data());
  const U128 expected = PowMod128(g, kExchangeModulus, k);
  Wipe(k.data(), sizeof k);
  uint8_t seen[16];
  rnd.WaitPowModResult(seen);
  const bool agreed = FromBytes(seen) == expected;
  // The key back in its place for the flash algorithm: the same power of the
  // host's public value with the target's secret as before.
  rnd.PowMod(16, hostPublic.data(), kExchangeModulus.data(), keyAddress + 16);
  rnd.WaitPowModDone();
  return agreed;
}

}  // namespace quillon::flows
