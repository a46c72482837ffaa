#pragma once
// The engine of the Krivax and Luzmor series: TrustZone parts with a secure
// and a non-secure flash, execute-only regions, debug protection, a life-cycle
// stage, OTP and a key store. It runs the Krivax record through the one
// session; the chip settings it writes are the record's areas, written by the
// family's flash algorithm and checked on the chip afterwards.
#include <string>

#include "engine/tavrelm_engine.hpp"
#include "drivers/family_target.hpp"
#include "link/ice_m4.hpp"

namespace quillon::engine {

// The Krivax chips' family engine with the chip settings the Luzmor sample
// writes.
class CChipProgrammerLuzmor : public CChipProgrammerTavrelM<CICE_Krivax<CICE_M4_Cache>> {
 public:
  using CChipProgrammerTavrelM<CICE_Krivax<CICE_M4_Cache>>::CChipProgrammerTavrelM;

  // The non-secure boundary: bits 0-30 the boundary as an offset from the
  // APROM base (an absolute address is taken too), bit 31 when asked. It is
  // written only over the erased word and takes effect at the next reset.
  bool WriteNSCBA(unsigned boundary, bool bit31, std::string& err) override;
};

}  // namespace quillon::engine
