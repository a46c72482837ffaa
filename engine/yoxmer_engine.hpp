#pragma once
// The Yoxmer engine: the secure Cortex-M55 parts with two banks, a secure and
// a non-secure APROM, LDROM, OTP, a key store and the SPIM flash. It runs the
// Yoxmer record through the one session (the family's connect, password
// exchange and algorithm placement are the record's), adding the engine's own
// clocks, chip text, the nine region keys of its front ends and the program of
// the regions and settings the configuration selects.
#include <cstdint>
#include <string>

#include "engine/session_engine.hpp"

namespace quillon::engine {

class CChipProgrammerYoxmer : public CChipProgrammerSession {
 public:
  CChipProgrammerYoxmer(CAppConfig_All* settings, int familyId, int displaySeriesId, flows::FamilySeries series);
  std::string ClassName() const override { return "CChipProgrammerYoxmer"; }

  // With a region selected in the configuration: every selected region from
  // its file, the serial number, the chip settings, the key store and the SPIM
  // device, as one run; else the request's image into the main flash.
  bool Program(const ProgramRequest& request, std::string& err) override;
  bool ProgramRegion(const std::string& region, const std::string& imageFile, bool eraseFirst, bool verifyAfter,
                     std::string& err, unsigned offset = 0) override;
  bool ReadRegion(const std::string& region, const std::string& outputFile, std::string& err) override;
  bool VerifyRegion(const std::string& region, const std::string& imageFile, std::string& err,
                    unsigned offset = 0) override;
  std::string GetChipInfo() override;
  RegionList GetRegions() override;

  // Asks the open adapter for its information; true (and linked) when it answers.
  bool QueryAdapter() { return QueryAdapterFirmware(); }
  // Whether the configuration selects any of the ten regions and settings.
  bool HasSelectedRegion() const;

 protected:
  void ReportChip(const flows::ChipLayout& chip) override;

 private:
  bool ProgramRegions(const ProgramRequest& request, ChipOperation& op, std::string& err);
};

// The record's row name an engine region key of the Yoxmer front ends names
// ("APROMBank1" -> "APROM BANK1"); other keys are returned as given.
std::string YoxmerRowName(const std::string& region);

}  // namespace quillon::engine
