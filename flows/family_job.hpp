#pragma once
// What the user chose for a program operation, with no window: the regions and
// their files, offsets, what the operation does, CONFIG words, the key that
// opens a guarded chip, the serial number. A window fills one from its settings
// and controls, quillon-prog from its command line; Session::Program(job) runs
// it on the connected chip.
#include <any>
#include <array>
#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "flows/families/family_record.hpp"
#include "flows/job_files.hpp"
#include "flows/plan.hpp"
#include "flows/plan_executor.hpp"

namespace quillon::flows {

// One chosen region: its file, read when the job is run, or an image already
// loaded (segments at their addresses for a HEX image, else from offset 0).
struct JobRegion {
  int kind = kRegionAprom;
  std::string file;
  std::optional<std::vector<ImageSegment>> segments;
  bool hex = false;
  // Not HEX: where the image's offset 0 goes (0: the region's base plus the
  // region's offset); with fromRegionBase, counted from the base the region has
  // on the chip the job is planned on (an APROM bank's list of files, a bank's
  // typed offset).
  uint32_t start = 0;
  bool fromRegionBase = false;
  // The segments are ranges the file names itself (a bank's list of files).
  bool namedRanges = false;
};

// How the job reaches the board's SPI flash (a region of kRegionExternalFlash,
// at the job's offset for that kind): the choices beside its image.
struct JobSpiFlash {
  // The algorithm that drives it (empty: the family's settings name it).
  std::filesystem::path algorithm;
  // The span an erase takes from the image's start (none: the image's sectors).
  std::optional<uint32_t> eraseLength;
  // The data goes through the chip's cipher with these key words (it then
  // reads back otherwise than written and is not compared).
  bool cipher = false;
  std::array<uint32_t, 2> cipherKeys{};
  // Compared after it is written (none: as the job verifies).
  std::optional<bool> verify;
  // The verified bytes are saved here (empty: not saved); files the operation
  // reads, which the output may replace none of.
  std::filesystem::path outputFile;
  std::vector<std::filesystem::path> inputs;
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
  // Each verified region checked once more by the controller's checksum.
  bool checksumVerify = false;
  // The SPROM then runs to its end, closed by this byte.
  std::optional<uint8_t> spromLastByte;
  // A batch of chips: the chip is let go with the batch flag.
  bool batch = false;
  std::optional<JobSpiFlash> spiFlash;
  // Records the user's settings write with the CONFIG words (written after
  // them, in order).
  std::vector<AreaWrite> areas;
  // The files the user chose beside the region images (a key, an OTP image, the
  // board's SPI flash image): the family's steps read them when the run starts.
  std::map<JobFileKind, JobFile> files;
  const JobFile* File(JobFileKind kind) const {
    const auto f = files.find(kind);
    return f == files.end() ? nullptr : &f->second;
  }
  // The family's own choices its hooks read (a key, records the chip files
  // elsewhere), of the type its record's hooks take.
  std::any family;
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

// The chip a job is planned on: the family's jobLayout hook, else the chip.
ChipLayout JobLayout(const FamilySeries& series, const FamilyDescription& d, const FamilyJob& job,
                     const ChipLayout& chip);

// A job as a series places it: the chip it is planned on and its request
// shaped by the family's shapeRequest hook and, for a program run on the chip
// (program), its shapeProgram hook.
struct PlannedJob {
  ChipLayout layout;
  ProgramRequest request;
};
PlannedJob PlanJob(const FamilySeries& series, const FamilyDescription& d, const FamilyJob& job, const ChipLayout& chip,
                   bool program = true);

// The chip as a program run leaves it, as the session keeps it: the execute-only
// regions the run left, the CONFIG words it wrote (or a whole-chip erase
// cleared) and the key store's status its steps read; its regions as they were.
ChipLayout ChipAfterRun(const ChipLayout& chip, const ProgramOptions& options, const ProgramOutcome& out,
                        const FamilyDescription& d, bool followsRun = false);

}  // namespace quillon::flows
