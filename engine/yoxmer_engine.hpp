#pragma once
// The Yoxmer engine: the secure Cortex-M55 parts with two banks, a secure and
// a non-secure APROM, LDROM, OTP, a key store and the SPIM flash. It runs the
// Yoxmer record through the one session (the family's connect, password
// exchange and algorithm placement are the record's), adding the engine's own
// connect lines, chip text and the nine region keys of its front ends.
#include <string>

#include "engine/session_engine.hpp"

namespace quillon::engine {

class CChipProgrammerYoxmer : public CChipProgrammerSession {
 public:
  using CChipProgrammerSession::CChipProgrammerSession;

  bool Connect(std::string& err) override;
  bool ProgramRegion(const std::string& region, const std::string& imageFile, bool eraseFirst, bool verifyAfter,
                     std::string& err, unsigned offset = 0) override;
  bool ReadRegion(const std::string& region, const std::string& outputFile, std::string& err) override;
  bool VerifyRegion(const std::string& region, const std::string& imageFile, std::string& err,
                    unsigned offset = 0) override;
  std::string GetChipInfo() override;
  RegionList GetRegions() override;
};

// The record's row name an engine region key of the Yoxmer front ends names
// ("APROMBank1" -> "APROM BANK1"); other keys are returned as given.
std::string YoxmerRowName(const std::string& region);

}  // namespace quillon::engine
