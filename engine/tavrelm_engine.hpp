#pragma once
// The Tavrel M family engine: one engine for the families whose differences
// are data (a profile made from the family's record and the hooks that read its
// chips). It is the session engine of the family's record with that profile on
// top, so every operation runs the one session, job, plan and executor the
// family windows run; the profile adds the region descriptors, the CONFIG
// words, the chip's geometry as the family's hook reads it, and the region
// files of a multi-region run.
#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <type_traits>
#include <vector>

#include "engine/session_engine.hpp"
#include "engine/tavrelm_hooks.hpp"
#include "engine/tavrelm_profile.hpp"

namespace quillon::engine {

// One region of a multi-region run, ready to program.
struct RegionImage {
  std::string name;
  uint32_t address = 0;
  std::vector<uint8_t> data;  // never longer than the region
  bool verify = true;         // all but the CONFIG words are read back
  // The region's file and its image as the one image reader read it (null:
  // the data came from the settings, the CONFIG words); a HEX image's
  // records keep their own addresses (address is its lowest).
  std::string file;
  std::shared_ptr<const CHexBinFile> image;
};

struct MemoryRange {
  uint32_t base = 0;
  uint32_t size = 0;  // 0: the chip has no such region
};

// Takes the facts the series' record holds into the profile: whether the random
// algorithm runs (the record's scrambled transfers), the images' RAM base,
// stacks and reserved areas, placed as the session places them with the
// block's settings.
void ProfileFromRecord(TavrelMProfile& profile, const flows::FamilySeries& series, const CAppConfig_All* cfg);
// The profile's algorithm facts into the description an operation runs.
void PlaceAlgorithmsOfProfile(const TavrelMProfile& profile, flows::FamilyDescription& d);

class CChipProgrammerTavrelMCore : public CChipProgrammerSession {
 public:
  CChipProgrammerTavrelMCore(CAppConfig_All* cfg, int familyId, int value, const TavrelMProfile& profile,
                             flows::FamilySeries series);
  ~CChipProgrammerTavrelMCore() override;

  RegionList GetRegions() override;
  std::string ClassName() const override { return "CChipProgrammerTavrelM<" + adapterClass + ">"; }
  // The adapter class the engine reaches its chips through ("CICE_Pravex<CICE_M4_Cache>").
  std::string adapterClass = "CICE";
  bool DetectGeometry(ChipGeometry& geometry, std::string& err) override;
  bool ReadIdentity(ChipIdentity& identity, std::string& err) override;
  bool ReadChecksum(unsigned address, unsigned size, unsigned& checksum, std::string& err) override;

  // Reads the chip's geometry with the profile's hook and keeps it (linking
  // first when no adapter is open). Every attach runs it once the family's
  // connect has identified the chip.
  bool ReadTargetGeometry(std::string& err);
  // Keeps a geometry the hook returned.
  void ApplyGeometry(const TavrelMGeometry& g);

  // The enabled regions with their data, in descriptor order; false only when
  // a region file cannot be opened or read. A region the chip lacks, without
  // data or a file, or with an empty file is skipped with a warning; data
  // longer than its region (the chip's, no larger than the family's row takes)
  // refuses the collection (a cut image would program less than the file
  // holds and still report success). Files are read as every image file is,
  // Intel HEX decoded, no further than the region takes.
  bool CollectRegionFiles(const ProgramRequest& request, std::vector<RegionImage>& out, std::string& err);
  // A whole image file (Intel HEX decoded, as every image file is read), as
  // long as its image is; false when it cannot be opened or read.
  static bool LoadFileBytes(const std::string& path, std::vector<uint8_t>& out, std::string& err);
  // A region file's image, padded with 0xFF to whole words; an empty path is
  // no file.
  static bool ReadRegionFile(const std::string& path, std::vector<uint8_t>& out, std::string& err);
  static bool ParseRegionName(const std::string& name, int& index) { return engine::ParseRegionName(name, index); }

 protected:
  bool ChipIdentified(std::string& reason) override;
  // The geometry the profile's hook read is what the operations work from:
  // whether the debugger reaches the chip's secure side, and where the
  // algorithms run when the hook found a RAM base of its own.
  void TakeGeometry(flows::ChipLayout& chip) override;

 public:
  // The adapter's retry budget, the SWD clock and the adapter failure text are
  // the session's (openRetryBudget, swdClockKHz, adapterError): the link it
  // runs sets them, and they start from the profile's lowest clock.
  const TavrelMProfile profile;
  // The key the last exchange agreed with the chip's random algorithm. It
  // outlives a closed adapter (the next exchange replaces it), as the
  // geometry does; an exchange that ends in a mismatch and the engine's end
  // forget it.
  std::array<uint8_t, 16> exchangeKey{};
  bool secureDebug = true;
  uint32_t ramBaseOverride = 0;
  bool geometryValid = false;
  uint32_t pid = 0;
  uint32_t did = 0;
  uint32_t initClock = 0;
  std::array<MemoryRange, kRegionIndexCount> memoryMap{};
  uint32_t pageSize = 0;
  uint32_t ramSize = 0;

 protected:
  std::optional<std::vector<uint32_t>> SelectedConfigWords() const override;
  void KeyAgreed(const std::array<uint8_t, 16>& key) override { exchangeKey = key; }
  void KeyDropped() override { exchangeKey.fill(0); }
  // The algorithms run and are placed as the profile says, in the RAM the
  // geometry hook reads as soon as the family's connect has identified the chip.
  bool PlaceAlgorithms(flows::FamilyDescription& d) override;
  // The profile's images, the non-secure ones for a chip that keeps its
  // secure side from the debugger (where the profile names them).
  std::optional<flows::Session::AlgorithmImages> OwnAlgorithmImages(std::optional<bool> nonSecure) const override;
  // A multi-region Program writes what the profile's region list selects.
  std::optional<bool> ChosenRegions(const ProgramRequest& request, std::vector<ChosenRegion>& out,
                                    std::string& err) override;

 private:
  // The hook's answer of the current connect, read once the family's connect
  // identified the chip (none: not read there).
  std::optional<bool> hookAnswered_;
  // The last geometry read found a chip the hook's part table does not know.
  bool geometryUnknown_ = false;
};

// The engine over a family's adapter class: the adapter object it opens is
// one of that class, the class its hooks read the chip through.
template <class ICE>
class CChipProgrammerTavrelM : public CChipProgrammerTavrelMCore {
  static_assert(std::is_base_of_v<CICE, ICE>, "the engine runs over an adapter class");

 public:
  using Adapter = ICE;
  using CChipProgrammerTavrelMCore::CChipProgrammerTavrelMCore;

 protected:
  std::unique_ptr<CICE> NewAdapter() const override { return std::make_unique<ICE>(); }
};

// The profile of a family-template key made from the family's record and the
// settings (null: the built-in image names, no regions, no overrides); false
// for a key that is not one of the template's.
bool MakeTavrelMProfile(const std::string& key, CAppConfig_All* cfg, TavrelMProfile& profile);
// The two TrustZone families' profiles, with the configured image names
// (empty: the built-in ones).
TavrelMProfile MakeNovrixProfile(const char* key, CAppConfig_All* cfg, const std::string& flashAlgorithm,
                                 const std::string& randAlgorithm);

// The engines of the two TrustZone families over their adapter classes, with
// the family key and the configured image names (empty: the built-in ones).
std::unique_ptr<CChipProgrammer>& CreateNovrixProgrammerBody(std::unique_ptr<CChipProgrammer>& out, CAppConfig_All* cfg,
                                                             int familyId, int value, const char* key,
                                                             const std::string& flashAlgorithm,
                                                             const std::string& randAlgorithm);
std::unique_ptr<CChipProgrammer>& CreateOzlenarProgrammerBody(std::unique_ptr<CChipProgrammer>& out,
                                                              CAppConfig_All* cfg, int familyId, int value,
                                                              const char* key, const std::string& flashAlgorithm,
                                                              const std::string& randAlgorithm);

// The engine of a family-template key (null: not a template key, or no record
// serves the id).
std::unique_ptr<CChipProgrammer> CreateTavrelMEngine(const std::string& key, CAppConfig_All* cfg, int familyId,
                                                     int value);
// The keys the template serves.
const std::vector<std::string>& TavrelMKeys();

}  // namespace quillon::engine
