#pragma once
// The 8051 chips of the Xezvol window (the 8051 Uvendar, Nozvaril and Vaskorn
// series). They have no debug core and run no flash algorithm: the adapter
// reaches them by its own in-circuit commands, in the chip's programming
// mode, and programs, reads and checks their memories itself.
#include <array>
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "flows/families/family_keys.hpp"
#include "flows/families/family_record.hpp"
#include "flows/family_description.hpp"

namespace quillon::flows {

struct FamilyJob;
struct IcpMode;

enum XezvolSeries : uint32_t {
  kSeriesUvendar = 2210,
  kSeriesNozvaril = 2457,
  kSeriesVaskorn = 2466,
};

// Bytes one buffer command moves.
inline constexpr uint32_t kXezvolChunk = 32;
inline constexpr uint32_t kXezvolConfigBase = 0x30000;
inline constexpr uint32_t kXezvolConfigSize = 8;
// The CONFIG bytes the window edits (CONFIG0 to CONFIG4); the others are written erased.
inline constexpr size_t kXezvolConfigTexts = 5;
// The byte of the device id that reads 0xDA while the flash is readable.
inline constexpr uint32_t kXezvolReadableMark = 0xDA;

// The resets around the chip's programming mode, at a margin level (0: none).
std::vector<ResetRequest> XezvolEnterMode(uint32_t margin);
std::vector<ResetRequest> XezvolLeaveMode();

// The chip's regions as its part record and CONFIG bytes lay them out (a data
// flash of its own too, for the windows that show one).
void XezvolLayout(const ChipFlashInfo& record, const std::array<uint32_t, 4>& config, ChipLayout& out,
                  bool dataFlash = false);

// Whether a window's part table knows a device id's part (its low 16 bits):
// the 8051 table of the Xezvol window, the two rows of the Quavex window.
bool KnowsPart8051(uint32_t deviceId);
bool KnowsPartQuavex(uint32_t deviceId);

// What sets the chips of one 8051 window apart on the adapter's in-circuit
// commands; the connect, the ports and the whole-chip erase read it.
// What the states of one window's session know of its 8051 chip between
// them: whether the chip held in programming mode was identified (the release
// at the disconnect and the whole-chip erase go by it). Shared by the copies
// of one series' hooks.
struct Held8051 {
  std::atomic<bool> identified{false};
  // A chip that holds the mode was put in it by this session and not let out.
  std::atomic<bool> inMode{false};
  // The margin level of the run under way (0 outside a run): its ports switch
  // back from SPROM mode to programming mode at it.
  std::atomic<uint32_t> runMargin{0};
};

struct Icp8051Chips {
  uint32_t seriesId = 0;
  // The part table the probe and the connect know a chip by.
  bool (*knowsPart)(uint32_t deviceId) = KnowsPart8051;
  std::vector<ResetRequest> (*enter)(uint32_t margin) = XezvolEnterMode;
  std::vector<ResetRequest> (*leave)() = XezvolLeaveMode;
  // The resets that put a chip, a locked one as well, where the adapter's
  // whole-chip erase reaches it (the leave resets follow the erase).
  std::vector<ResetRequest> eraseEnter = {{0, 5, 3, 0}, {5, 5, 0, 0}};
  uint32_t chunk = kXezvolChunk;        // bytes one buffer command moves
  uint32_t configChunk = kXezvolChunk;  // CONFIG bytes one command moves
  // The CONFIG bytes' writes are closed as a write sequence of their own, as
  // the images' are (not where they go one byte at a time).
  bool closeConfigWrites = true;
  // The product id and the unique ids the part record names are read.
  bool identity = true;
  // The data flash is a region of its own.
  bool dataFlash = false;
  // The chip is kept in programming mode from the probe's reset that finds it
  // to the release at the disconnect: the connect, the looks at the connected
  // chip and the runs send no mode resets of their own (each would restart
  // the chip). Otherwise every step enters the mode and leaves it again.
  bool holdsMode = false;
  std::shared_ptr<Held8051> held = std::make_shared<Held8051>();
};

ConnectResult Connect8051(const Icp8051Chips& chips, CICE& ice, ChipLayout& into, const ConnectOptions& o,
                          FlowEvents& events, ReadBackBuffers* readBack);
// The look for a chip: clock and power, the reset into programming mode and
// the device id; a chip that holds the mode stays in it.
bool Probe8051(const Icp8051Chips& chips, CICE& ice, uint32_t voltageMv, bool power);
// The connected chip's look: its device id read in programming mode; a part
// the window's table does not know (another chip, or none answering) is a
// chip gone. A failed request throws.
TargetAnswer Present8051(const Icp8051Chips& chips, CICE& ice);
std::vector<FamilyHooks::ChipPort> Ports8051(const Icp8051Chips& chips, CICE& ice, const ChipLayout& chip);
// The whole-chip erase, tried again until it is sent or the caller stops it
// (a closed link ends it with its failure).
EraseResult EraseChip8051(const Icp8051Chips& chips, CICE& ice, FlowEvents& events, bool untilStopped = false);
// The release at the disconnect: the chip let run, without the debug port's
// link test (a chip that holds the mode: only one identified).
void Release8051(const Icp8051Chips& chips, CICE& ice);
// The CONFIG words a program job leaves on the chip, which place its regions:
// the words it writes; erased words where its erase takes the chip's (the
// whole-chip erase, or the CONFIG page of a partial erase); else the chip's.
std::array<uint32_t, 4> Config8051ForJob(const ChipLayout& chip, const FamilyJob& job);
// Whether a program job erases the whole chip first (erase chosen, partial
// erase not).
bool WholeChipErase8051(const FamilyJob& job);
// The chip as a job leaves it: the part record and the regions as those words
// lay them out, the words as the chip's CONFIG (the chip unchanged for a part
// the words do not name: the run refuses it before it touches the chip).
ChipLayout Layout8051ForJob(const ChipLayout& chip, const FamilyJob& job, bool dataFlash);
// An erase without the write: each chosen flash region's image becomes the
// whole region from its base (erased bytes), so the run erases and checks it all.
void WholeRegions8051(const ChipLayout& layout, ProgramRequest& request);
// The CONFIG bytes a job writes, as an image of the chip's CONFIG region with
// the bits the part keeps set raised.
void Config8051AsImage(const ChipLayout& layout, ProgramRequest& request);

// The CRC-8 an image's span holds (polynomial 0x07, start 0), erased bytes
// past the image up to the length the adapter checks.
uint8_t XezvolCrc8(const std::vector<uint8_t>& bytes, uint32_t length);
// The length the adapter's checksum command covers for an image: whole 256-byte units.
inline uint32_t XezvolCrcLength(uint64_t imageLength) {
  return static_cast<uint32_t>((imageLength + 255) & ~uint64_t{255});
}

// The APROM offset as the chip can take it: whole pages down, 0 when it is not
// inside the APROM (a setting kept raw may say anything).
uint32_t XezvolApromOffset(uint32_t typed, uint32_t apromSize, uint32_t pageSize);

// The refusal of a Start whose APROM offset the part's CRC-8 check cannot
// take: the check counts whole 256-byte units from the offset ("" for none).
std::string XezvolCrcOffsetRefusal(const ChipFlashInfo& record, bool program, bool crc8Verify, bool apromSelected,
                                   uint32_t offset);
// The CONFIG words a write puts on a part (CONFIG0-3, CONFIG4 in the low byte
// of the second word, the rest of which is erased): the 0x57 parts keep
// CONFIG2 bits 4-6 from the two codings that would stop them.
std::array<uint32_t, 4> XezvolConfigToWrite(uint32_t partId, std::array<uint32_t, 2> words);

// How often the 8051 Uvendar window looks at the chip: "8051.ini" of the
// folder given (the one the program was started from), section CONNECT, Interval_ms: any positive
// period; 500 ms without one, for 0, and for a negative one or one past 2^31 - 1 ms.
inline constexpr uint32_t kXezvolPollMs = 500;
uint32_t XezvolPollIntervalMs(const std::filesystem::path& folder);

// The custom serial number: byte i (0-11) of the chip's 96-bit unique id
// (its three words little-endian one after the other) passed through the
// settings' three operations (0 add, 1 subtract, 2 or, 3 and, any other
// exclusive or; 8-bit), for each bit i of the write flags, at its address.
struct XezvolSnByte {
  uint32_t address;
  uint8_t value;
  bool operator==(const XezvolSnByte&) const = default;
};
std::vector<XezvolSnByte> XezvolCustomSnBytes(const CAppConfig_All& settings, const std::array<uint32_t, 3>& uid);

// The chip-information text of an 8051 part: its memories by the record's
// flags, then its unique ids (withUid: their values; otherwise only what it has).
std::string FormatChipInfoText8051(const ChipFlashInfo& record, const std::array<uint32_t, 3>& uid,
                                   const std::array<uint32_t, 4>& ucid, bool withUid);

// The hooks every 8051 family shares: probe, connect, ports, the request's
// CONFIG bytes as an image (the adapter erasing the pages the images take),
// the chip erase, and the project keeping offline mode and the part.
FamilyHooks Hooks8051(const Icp8051Chips& chips);
// The run's steps every 8051 family shares: the part the job's CONFIG words
// name checked before anything is touched, and the whole-chip erase that
// leads a run which asks for it.
// The serial number is the run's own step too: written after the regions by
// the adapter's commands (its page read, erased and written back whole), as
// no flash algorithm runs on these chips; a run that programs nothing writes
// none.
class Run8051 : public FamilyRun {
 public:
  explicit Run8051(Icp8051Chips chips) : chips_(std::move(chips)) {}
  void Prepare(FamilyRunContext& run) override;
  RunNext BeforePlan(FamilyRunContext& run, ProgramPlan& plan) override;
  void AfterPlan(FamilyRunContext& run, ProgramOutcome& out) override;
  // A failed run leaves programming mode as the failure found it.
  void Failed(FamilyRunContext&, ChipLayout&) override { chips_.held->runMargin = 0; }

 protected:
  // The family's own writes after the serial number, still in the run's programming mode.
  virtual void AfterSerial(FamilyRunContext&, ProgramOutcome&) {}
  Icp8051Chips chips_;

 private:
  void WriteSerial(FamilyRunContext& run, ProgramOutcome& out);
  // The serial number this run writes (none: the option is off, or nothing is programmed).
  std::optional<std::pair<uint32_t, uint32_t>> serial_;
  // The run enters programming mode once, before its erase, and leaves it once
  // at its end (a failed run leaves the chip as the failure found it): the
  // ports' shared mode is kept open meanwhile, so none of them enters or leaves it.
  bool held_ = false;
  std::shared_ptr<IcpMode> portsMode_;
};

// The settings keys every 8051 family shares; the serial number's default address by the family.
FamilyKeys Keys8051(uint32_t defaultSnAddress);

// The series' part before a chip tells its own (product id over device id).
uint32_t XezvolDefaultPartId(uint32_t seriesId);
// The parts the Setting popup offers while no chip is identified.
std::span<const SeriesPartGroups> XezvolPartGroups();

std::span<const RegionRow> XezvolRegions();
const OfflineFamilyTable& XezvolOfflineTable();
FamilyDescription XezvolSeriesDescription(uint32_t seriesId);
FamilyHooks XezvolHooks(uint32_t seriesId);
const FamilyKeys& XezvolKeys(uint32_t seriesId);

}  // namespace quillon::flows
