#pragma once
// What the user chose for a program operation, with no window: the regions and
// their files, offsets, what the operation does, CONFIG words, the key that
// opens a guarded chip, the serial number, the offline settings. A window fills
// one from its settings and controls, quillon-prog from its command line;
// Session::Program(job) runs it on the connected chip, Session::CreateOffline(job)
// builds it into the adapter's offline image.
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
  // The board device the choices are for (kRegionExternalFlash1: the board's
  // second device).
  int kind = kRegionExternalFlash;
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
  // Its sectors erased before they are written, whether or not the job erases
  // the chip's regions (none: as the job erases).
  std::optional<bool> erase;
  // The verified bytes are saved here (empty: not saved); files the operation
  // reads, which the output may replace none of.
  std::filesystem::path outputFile;
  std::vector<std::filesystem::path> inputs;
};

// What the Offline dialog holds and where the image goes: the adapter's
// offline flash, or an image file the adapter reads from removable storage.
struct JobOffline {
  bool imageFile = false;
  std::filesystem::path folder;  // the image file's folder; its name is the adapter generation's
  bool usePassword = false;
  std::string password;
  bool limit = false;
  uint32_t limitCount = 0;
  bool autoStart = false;  // the adapter starts a run when a chip is seated
  bool supplyPower = true;
  bool powerOffAfter = false;  // the adapter cuts the target's supply after each run
  // Programming straight from the adapter's flash without a PC command.
  bool directProgramming = false;
  uint16_t voltageMv = 3300;
  uint32_t stackSize = 1024, randomStackSize = 1024;
  bool verify = true;  // every part read back as it is written
  // The part-number text the image names (the chip's, or the part the window
  // shows when no chip was identified).
  std::string partName;
  // The part an image built without a chip is for (the window's part).
  uint32_t defaultProductId = 0, defaultPartCode = 0;
  // The part variant whose algorithms such an image takes, where the window's
  // choice names one and its part does not (0: none).
  char variant = 0;
  int checkPid = 0;  // how that part's product id is checked
  // The CONFIG words as the window shows them (CONFIG0 first) and whether the
  // image programs them.
  std::vector<uint32_t> shownConfig;
  bool programConfig = false;
  // The first n shown words, erased words after them.
  template <size_t N>
  std::array<uint32_t, N> Shown() const {
    std::array<uint32_t, N> w;
    w.fill(0xFFFFFFFFu);
    for (size_t i = 0; i < N && i < shownConfig.size(); ++i) w[i] = shownConfig[i];
    return w;
  }
  // Regions that program a file list, by kind: the 16-bit sum the list gives
  // (its first file's), which an image records for such a region where its
  // family says so.
  std::map<int, uint16_t> listSums;
  // The family's own values of an image that its window holds beside the
  // settings (a key as loaded, the words a page shows), of the type its
  // record's offline hook takes.
  std::any family;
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
  // The pin set of the chip's SPI port a board's SPI flash hangs on (none:
  // the family's default).
  std::optional<uint32_t> spiPinSet;
  // How much of a board's flash a connect reads into the views, from the
  // kRegionExternalFlash offset.
  uint32_t boardFlashReadSize = 0;
  // CONFIG chosen: the words to write (and those after the first four).
  std::optional<std::array<uint32_t, 4>> config;
  std::vector<uint32_t> configTail;
  // The Chip Setting ticked for this job (a window's, or a front end's that
  // programs what its configuration selects): the protection, boundary and
  // life-cycle choices the settings keep join a program run. A command-line
  // job never carries them: the settings file it reads is the window's too,
  // and a debug lock or a life-cycle step cannot be undone.
  bool chipSetting = false;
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
  // Further regions closed by a last byte of their own, by kind.
  std::map<int, uint8_t> lastBytes;
  // A batch of chips: the chip is let go with the batch flag.
  bool batch = false;
  // The margin level the 8051 chips' programming mode is entered at for the
  // run (0: the normal read; 9, 10: the program- and erase-verify margins).
  uint32_t marginLevel = 0;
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
  JobOffline offline;
};

// Everything a family's offline hook plans its image from: the job, the
// chip it is built for, the request as the job places it there, and the
// parts every image shares.
struct OfflineBuild {
  const FamilySeries* series = nullptr;
  const FamilyDescription* description = nullptr;
  const CAppConfig_All* settings = nullptr;
  const FamilyJob* job = nullptr;
  int generation = 1;
  bool imageFile = false;
  // The chip the job is planned on (the family's jobLayout hook over the
  // connected chip), whether a chip was identified, and the part the window
  // shows (the chip, or the window's part when none was identified).
  ChipLayout chip;
  bool chipRead = false;
  ChipLayout part;
  ChipLayout connected;  // the chip as the last connect left it
  ProgramRequest request;
  OfflineCommonInput common;
  // The adapter, for an algorithm of the family's own the image carries.
  CICE* ice = nullptr;
  // The KPROM key the connected chip last took in this session (none: none
  // taken): an image whose build asks for none hands it to each chip.
  std::optional<std::array<uint32_t, 3>> kpromKey;
  // The family's own steps of the session, with what its last connect found
  // (null: none).
  const FamilyRun* steps = nullptr;
  const JobOffline& Offline() const { return job->offline; }
  const CAppConfig_All& Settings() const { return *settings; }
};

// Fills a family planner's input with what every image takes alike: the
// output, the regions, the options as a Start takes them and the image's own.
template <class Input>
void TakeOfflineBuild(const OfflineBuild& b, Input& in) {
  const ProgramOptions& o = b.request.options;
  in.generation = b.generation;
  in.imageFile = b.imageFile;
  in.regions = b.request.images;
  in.resetAfter = o.resetAfter;
  in.serialNumber = o.serialNumber;
  in.partialErase = o.partialErase;
  in.snStart = o.serialValue;
  in.snAddress = o.serialAddress;
  in.offlineAuto = b.Offline().autoStart;
  in.supplyPower = b.Offline().supplyPower;
  in.common = b.common;
}

// The region row of a family by the name a user gives it, letter case, spaces,
// '_' and '-' ignored: its row name ("APROM", "Data Flash", "APROM_NS") or its
// project tag without the brackets ("DATA"); null when the family has none.
const RegionRow* FindRegionRow(const FamilyRecord& family, const std::string& name);

// The row of the flash a series' main job programs: the one its hooks name
// (mainRegion), else its APROM, else, for a chip that keeps its program in the
// flash on its board, that flash; null when the family has none of them.
const RegionRow* MainRegionRow(const FamilyRecord& family, int mainRegion);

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

// A one-time area the family writes beside its regions, not as one of them,
// is a region of the job's chip for a read or compare that names it: at the
// part's address and size (a layout that has the area, or a part without one,
// stays as it is).
ChipLayout WithOtpForJob(ChipLayout layout, const FamilyJob& job, uint32_t base, uint32_t size);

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

// Whether a run wrote every CONFIG word the chip's record keeps, so that the
// chip as ChipAfterRun gives it holds the chip's words, and the regions they
// place, as the chip now has them: after a whole-chip erase nothing of the
// erased words is left to read (chip: the chip the run was planned on). Where
// the words place regions (the family's layoutFor or jobLayout), only a chip
// that follows the run has them placed as the words now stand.
bool RunWroteTheWholeConfig(const ChipLayout& chip, const ProgramOutcome& out, const FamilyDescription& d,
                            const FamilyHooks& hooks);

// Whether a window reads the chip again after a completed run of the job to
// hold the chip's CONFIG words and the regions they place (a lock or a batch
// aside): after a whole-chip erase that left words the run did not write
// (RunWroteTheWholeConfig), and after any run that chose the CONFIG words of
// a family whose words place its regions where the chip after the run keeps
// the regions it was connected with (ChipAfterRun), page erase or not, when
// the run placed a region otherwise than the window has it.
bool ChipToReadAfterRun(const FamilyJob& job, const ChipLayout& chip, const ProgramOutcome& out,
                        const FamilyDescription& d, const FamilyHooks& hooks);

// What the window knows of the chip after a run, for the read that follows it
// (ConnectOptions::knownLayout): the layout shown, without the regions the run
// placed otherwise, whose bytes it learnt at another place.
ChipLayout KnownAfterRun(const ChipLayout& shown, const ProgramOutcome& out);

}  // namespace quillon::flows
