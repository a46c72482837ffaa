#include "flows/algorithms.hpp"

#include <chrono>
#include <random>
#include <thread>

#include "drivers/pow_mod.hpp"
#include "flows/flow_texts.hpp"
#include "platform/ui/string_ids.hpp"

namespace quillon::flows {

void LoadAlgorithmFiles(CICE& ice, Algorithms& a, const std::filesystem::path& randomFile,
                        const std::filesystem::path& flashFile) {
  a.random = std::make_unique<CAxf_M0>(&ice);
  a.flash = std::make_unique<CAxf_M0>(&ice);
  a.keyFresh = false;
  if (!a.random->LoadFile(randomFile) || !a.flash->LoadFile(flashFile)) {
    a.random.reset();
    a.flash.reset();
    QFLOW_FAIL(IDS_CAN_NOT_PARSE_ALGORITHM, 1);
  }
}

void DownloadAlgorithms(CICE& ice, const FamilyDescription& d, Algorithms& a, uint32_t ramSize, bool withRandom) {
  if (!a.Loaded()) QFLOW_FAIL(IDS_CAN_NOT_LOAD_ALGORITHM, 1);
  const ResetRequest& r = d.algorithmReset;
  ice.MCU_RESET(r.method, r.type, r.value, r.extra);
  if (withRandom) {
    if (!a.random->DownloadToRam(d.ramBase, ramSize, d.randomStackSize, d.reservedSize))
      QFLOW_FAIL(IDS_CAN_NOT_LOAD_ALGORITHM, 1);
    a.transferKey = ExchangeTransferKey(ice, *a.random);
    a.keyFresh = true;
  }
  if (!a.flash->DownloadToRam(d.ramBase, ramSize, d.stackSize, d.reservedSize))
    QFLOW_FAIL(IDS_CAN_NOT_LOAD_ALGORITHM, 1);
}

std::array<uint8_t, 16> ExchangeTransferKey(CICE& ice, CAxf& random) {
  using namespace drivers;
  uint8_t secret[16];
  // The key protects the data on the wire: no made-up secret when the source fails.
  if (!DrawExchangeSecret(secret)) throw CICEException("No random source for the key exchange.", 1);
  const uint32_t at = random.GetReservedAddress() + 16;
  random.StartRand();
  // Irregular pauses between the target's draws make its numbers depend on timing
  // the host does not know in advance.
  std::minstd_rand pause(secret[0] | (uint32_t(secret[1]) << 8));
  for (uint32_t i = 0; i < 16; ++i) {
    random.BusyLoop();
    std::this_thread::sleep_for(std::chrono::microseconds(50 + pause() % 200));
    random.StoreRand(at + i);
    uint8_t b;
    ice.Read_Block(at + i, 1, &b);
  }
  U128 hostSecret{};
  for (int i = 0; i < 16; ++i) hostSecret[i / 4] |= uint32_t(secret[i]) << (8 * (i % 4));
  const U128 g = {kExchangeGenerator, 0, 0, 0};
  random.PowMod(16, g.data(), kExchangeModulus.data(), at);
  U128 hostPublic = PowMod128(g, kExchangeModulus, hostSecret);
  uint8_t targetPublic[16];
  random.WaitPowModResult(targetPublic);
  U128 b{};
  for (int i = 0; i < 16; ++i) b[i / 4] |= uint32_t(targetPublic[i]) << (8 * (i % 4));
  random.PowMod(16, hostPublic.data(), kExchangeModulus.data(), at);
  U128 key = PowMod128(b, kExchangeModulus, hostSecret);
  uint8_t targetKey[16];
  random.WaitPowModResult(targetKey);
  std::array<uint8_t, 16> out{};
  for (int i = 0; i < 16; ++i) out[i] = uint8_t(key[i / 4] >> (8 * (i % 4)));
  if (!std::equal(out.begin(), out.end(), targetKey)) throw CICEException("Key exchange with the target failed.", 0);
  std::fill(std::begin(secret), std::end(secret), 0);
  return out;
}

}  // namespace quillon::flows
