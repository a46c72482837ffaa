#pragma once
// The engine of the Krivax and Luzmor series: TrustZone parts with a secure
// and a non-secure flash, execute-only regions, debug protection, a life-cycle
// stage, OTP and a key store. It runs the Krivax record through the one
// session; the chip settings it writes are the record's areas, written by the
// family's flash algorithm (its result checked) and read back or checked on
// the chip afterwards where the chip shows them.
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "engine/tavrelm_engine.hpp"
#include "drivers/family_target.hpp"
#include "link/ice_m4.hpp"

namespace quillon::engine {

// The Krivax chips' family engine with the chip settings the Luzmor sample
// writes.
class CChipProgrammerLuzmor : public CChipProgrammerTavrelM<CICE_Krivax<CICE_M4_Cache>> {
 public:
  using CChipProgrammerTavrelM<CICE_Krivax<CICE_M4_Cache>>::CChipProgrammerTavrelM;
  std::string ClassName() const override { return "CChipProgrammerLuzmor"; }

  // The template's regions and the three of the family: "APROMNS", "OTP",
  // "ROTPK".
  RegionList GetRegions() override;

  // APROMNS, OTP and ROTPK (OTPKEY, SECUREKEY) are this engine's; every other
  // name goes to the session's regions.
  bool ProgramRegion(const std::string& region, const std::string& imageFile, bool eraseFirst, bool verifyAfter,
                     std::string& err, unsigned offset = 0) override;
  bool ReadRegion(const std::string& region, const std::string& outputFile, std::string& err) override;
  bool VerifyRegion(const std::string& region, const std::string& imageFile, std::string& err,
                    unsigned offset = 0) override;

  // Erases pages of APROM, APROMNS, LDROM or NVM (offset from the region's
  // base, pageCount 0: to its end), or the execute-only regions (XOM, XOM0..3).
  bool EraseRegion(const std::string& region, unsigned offset, unsigned pageCount, std::string& err) override;
  // Opens one side's debug protection with its password (four words).
  bool InputDPMPassword(bool secure, const std::vector<uint32_t>& password, std::string& err) override;

  bool ReadDPM(std::string& state, std::string& err) override;
  bool ReadPLM(std::string& stage, std::string& err) override;
  // mode 0 lock, 1 disable, 2 new password, 3 new password and disable.
  bool WriteDPM(bool secure, int mode, const std::vector<uint32_t>& password, std::string& err) override;
  // Moves the life-cycle stage forward to 1, 3 or 7.
  bool WritePLM(int stage, std::string& err) override;
  // The non-secure boundary: bits 0-30 the boundary as an offset from the
  // APROM base (an absolute address is taken too), bit 31 when asked. It is
  // written only over the erased word and takes effect at the next reset.
  bool WriteNSCBA(unsigned boundary, bool bit31, std::string& err) override;

  bool ReadXOM(int index, std::string& status, std::string& err) override;
  bool WriteXOM(int index, unsigned base, unsigned pageCount, bool debugMode, std::string& err) override;
  // A 32-byte key into one key-store OTP slot (0-7).
  bool WriteOTPKey(const std::string& keyFile, int slot, uint32_t metadata, std::string& err) override;
  // A 64-byte P-256 public key (X||Y) into key-store slots 0 and 1.
  bool WriteROTPK(const std::string& keyFile, unsigned attribute, std::string& err) override;
  // A 32-bit number into erased flash, read back.
  bool WriteSerialNumber(unsigned address, unsigned value, std::string& err) override;

  // "APROMNS", "OTP" or "ROTPK" for a special region name (any case; OTPKEY
  // and SECUREKEY are ROTPK); false and empty for any other name.
  static bool NormalizeSpecialRegion(const std::string& name, std::string& normalised);

  // The metadata words a key-store key is written with (before the slot
  // number in bits 20-25).
  static uint32_t OtpKeyMetadata(uint32_t metadata);
  static uint32_t RotpkMetadata(unsigned attribute) { return 0x80040610u + 4u * attribute; }
  // The 36-byte DPM control block of a write to one side.
  static std::vector<uint8_t> DpmControlBlock(bool secure, int mode, const std::vector<uint32_t>& password);

 private:
  // One operation on the chip attached afresh; with `secureOnly`, refused with
  // that text unless the debugger reaches the chip's secure side.
  bool RunAttached(const char* operation, const char* prefix, const char* secureOnly, std::string& err,
                   const std::function<bool(ChipOperation&)>& body);
  bool ProgramAPROMNS(const std::string& file, bool erase, bool verify, std::string& err);
  bool ReadAPROMNS(const std::string& file, std::string& err);
  bool VerifyAPROMNS(const std::string& file, std::string& err);
  bool ProgramOTP(const std::string& file, std::string& err);
  bool ReadOTP(const std::string& file, std::string& err);
  bool VerifyOTP(const std::string& file, std::string& err);
  bool EraseXom(int index, std::string& err);
  // Checks the non-secure area of the attached chip and gives its size
  // (false with the reason: no boundary, an empty area, or a boundary not in
  // effect until the next power cycle).
  // loading: the line the algorithm load logs (a run that writes the chip
  // exchanges the password as it loads).
  bool CheckAPROMNS(const char* prefix, std::string& err, uint32_t* size = nullptr,
                    const char* loading = "Loading algorithm...");
  // Runs an operation that follows CheckAPROMNS on the chip the check just
  // attached.
  bool AfterCheck(const std::function<bool()>& operation);
  // One key of the store written through the algorithm; an adapter failure
  // is told as the key store's.
  bool WriteKeyStoreKey(ChipOperation& op, int slot, uint32_t metadata, const uint8_t* key, std::string& err);
};

}  // namespace quillon::engine
