#pragma once
// What the user chose for a program operation, with no window: the regions and
// their files, offsets, what the operation does, CONFIG words, the key that
// opens a guarded chip, the serial number. A window fills one from its settings
// and controls, quillon-prog from its command line; Session::Program(job) runs
// it on the connected chip.
#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "flows/families/family_record.hpp"
#include "flows/plan.hpp"

namespace quillon::flows {

// One chosen region: its file, read when the job is run, or an image already
// loaded (segments at their addresses for a HEX image, else from offset 0).
struct JobRegion {
  int kind = kRegionAprom;
  std::string file;
  std::optional<std::vector<ImageSegment>> segments;
  bool hex = false;
};

enum class JobAction {
  Program,  // erase what the images need, program, verify as chosen
  Compare,  // the images compared with the chip, nothing written
};

struct FamilyJob {
  JobAction action = JobAction::Program;
  std::vector<JobRegion> regions;
  bool erase = true;
  bool partialErase = true;  // only the pages the images need
  bool program = true;
  bool verify = true;
  bool resetAfter = true;  // the chip runs the new program at the end
  // A region's offset from its base, by kind: where a binary image goes.
  std::map<int, uint32_t> offsets;
  // CONFIG chosen: the words to write (and those after the first four).
  std::optional<std::array<uint32_t, 4>> config;
  std::vector<uint32_t> configTail;
  std::optional<std::array<uint32_t, 3>> unlockKey;
  struct SerialNumber {
    uint32_t address = 0;
    uint32_t value = 0;
  };
  std::optional<SerialNumber> serialNumber;
};

// The region row of a family by the name a user gives it, letter case, spaces,
// '_' and '-' ignored: its row name ("APROM", "Data Flash", "APROM_NS") or its
// project tag without the brackets ("DATA"); null when the family has none.
const RegionRow* FindRegionRow(const FamilyRecord& family, const std::string& name);

// The kind a region of the job is programmed as on the chip: a chip that grants
// only its non-secure side offers its non-secure application flash where the
// secure one is asked for, as the windows place the application there.
int ChipRegionKind(const ChipLayout& chip, int kind);

// The program request of a job on the chip: files loaded (a file that does not
// load, or is larger than its region takes, throws the region's text), each
// region placed on the chip's side.
ProgramRequest RequestOf(const FamilyRecord& family, const FamilyJob& job, const ChipLayout& chip);

}  // namespace quillon::flows
