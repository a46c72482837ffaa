#include "flows/algorithms.hpp"

#include "flows/dpm_session.hpp"
#include "flows/flow_texts.hpp"
#include "flows/key_exchange.hpp"
#include "platform/text/string_ids.hpp"

namespace quillon::flows {

void LoadAlgorithmFiles(CICE& ice, Algorithms& a, const std::filesystem::path& randomFile,
                        const std::filesystem::path& flashFile) {
  // No random image named: none is read (nor run).
  a.random = randomFile.empty() ? nullptr : std::make_unique<CAxf_M0>(&ice);
  a.flash = std::make_unique<CAxf_M0>(&ice);
  a.withoutRandom = randomFile.empty();
  a.keyFresh = false;
  a.nonSecureSide = false;
  a.stackSize = 0;
  if ((a.random && !a.random->LoadFile(randomFile)) || !a.flash->LoadFile(flashFile)) {
    a.random.reset();
    a.flash.reset();
    QFLOW_FAIL(IDS_CAN_NOT_PARSE_ALGORITHM, 1);
  }
}

void DownloadAlgorithms(CICE& ice, const FamilyDescription& d, Algorithms& a, uint32_t ramSize, bool withRandom,
                        uint32_t ramBase) {
  if (!a.flash) QFLOW_FAIL(IDS_CAN_NOT_LOAD_ALGORITHM, 1);
  if (ramSize == 0) ramSize = d.ramSize;
  if (d.flashRamLimit && ramSize > d.flashRamLimit) ramSize = d.flashRamLimit;
  DownloadAlgorithms(ice, d, a, *a.flash, ramSize, withRandom, ramBase);
}

void DownloadAlgorithms(CICE& ice, const FamilyDescription& d, Algorithms& a, CAxf_M0& runner, uint32_t ramSize,
                        bool withRandom, uint32_t ramBase, uint32_t stackSize) {
  const uint32_t base = ramBase ? ramBase : d.ramBase;
  if (ramSize == 0) ramSize = d.ramSize;
  if (withRandom && !a.random) QFLOW_FAIL(IDS_CAN_NOT_LOAD_ALGORITHM, 1);
  const ResetRequest& r = d.algorithmReset;
  ice.MCU_RESET(r.method, r.type, r.value, r.extra);
  // A chip whose protection took a password locks its sides again at a reset.
  if (d.dpm) d.dpm->Resend(ice);
  if (d.unlockForAlgorithm && !a.nonSecureSide) ice.UnlockRegisters();
  if (withRandom) {
    for (int attempt = 1;; ++attempt) {
      if (!a.random->DownloadToRam(base, ramSize, d.randomStackSize, d.reservedSize))
        QFLOW_FAIL(IDS_CAN_NOT_LOAD_ALGORITHM, 1);
      if (d.exchangeAttempts <= 0) {
        a.transferKey = RunRandomAlgorithm(*a.random);
        break;
      }
      const bool agreed = d.checkedExchange ? d.checkedExchange(*a.random, a.transferKey)
                                            : RunCheckedExchange(*a.random, a.transferKey);
      if (agreed) break;
      if (d.exchangeMismatch) d.exchangeMismatch(attempt, d.exchangeAttempts);
      ice.MCU_RESET(r.method, r.type, r.value, r.extra);
      if (attempt >= d.exchangeAttempts) {
        // No key is kept that the target does not share.
        a.transferKey.fill(0);
        a.keyFresh = false;
        throw CICEException("password exchange failed; aborting to avoid corrupt flash reads/writes.", 1);
      }
      if (d.dpm) d.dpm->Resend(ice);
      if (d.unlockForAlgorithm && !a.nonSecureSide) ice.UnlockRegisters();
    }
    a.keyFresh = true;
  }
  const uint32_t reserved = d.flashReservedSize ? d.flashReservedSize : d.reservedSize;
  if (!stackSize) stackSize = a.stackSize ? a.stackSize : d.stackSize;
  if (!runner.DownloadToRam(base, ramSize, stackSize, reserved)) QFLOW_FAIL(IDS_CAN_NOT_LOAD_ALGORITHM, 1);
}

}  // namespace quillon::flows
