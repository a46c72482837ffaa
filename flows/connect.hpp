#pragma once
// Connect and identify: the frame every family's connect runs. Retries a link
// fault at halving clocks; refuses a foreign core, an unknown chip or one of
// another series (offering the switch); turns a locked chip or any other failure
// into the erase question; downloads the flash algorithm and reads the chip back
// (or probes each region with one piece).
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "flows/algorithms.hpp"
#include "flows/family_description.hpp"
#include "flows/flow_events.hpp"

namespace quillon::flows {

struct FamilyJob;

struct ConnectOptions {
  uint32_t voltageMv = 3300;
  bool batch = false;  // no questions: a failure goes to the erase state
  // A batch erases a chip it cannot connect only when its operation erases;
  // otherwise the failure is told and the chip let go untouched.
  bool batchErase = true;
  bool readBack = false;      // read every region whole (else one piece each)
  uint32_t readFunction = 4;  // Init/UnInit function code of the read
  bool power = true;          // the adapter supplies the target
  // A chip with debug protection passes its gate (the passwords asked for);
  // off, its protection is left to refuse what it refuses.
  bool dpmCheck = false;
  // Regions a whole read-back reads from an offset into them over a length of
  // their own ({offset, length}, by region kind; cut to the region), the
  // others whole.
  std::map<int, std::pair<uint32_t, uint32_t>> readSpans;
  // The spans worked out again once the chip is identified and its regions
  // placed, before anything is read: the ones above were worked out for the
  // part known before the connect, which may be laid out otherwise. The 8051
  // connect lets an APROM span reach past the APROM into the chip's flash
  // after it (flash the CONFIG words the caller writes give the APROM).
  // Null: the spans stand.
  std::function<void(const ChipLayout& chip, std::map<int, std::pair<uint32_t, uint32_t>>& spans)> spansForChip;
  // The part-number text the window shows: what the series check of a chip
  // without readable customer ids is given.
  std::string shownPartNumber;
  // The chip is only identified: no algorithm is downloaded and no region
  // read (families whose chips tell what they are only to their flash
  // algorithm still run it for that).
  bool identifyOnly = false;
  // What the caller knows a region holds, as it was placed when it learnt it
  // (a Start's verified writes and erased regions): a whole read-back takes
  // those bytes for a region the chip still places there, whole and readable,
  // and reads the rest. Null: every region is read.
  const ChipLayout* knownLayout = nullptr;
  const std::map<int, std::vector<uint8_t>>* knownBytes = nullptr;
  // The job whose board flash the family's connect step looks at (its
  // interface, its span): its algorithm is checked as the family says.
  const FamilyJob* boardJob = nullptr;
  // Hears what the adapter tells of itself at each attempt, for a family whose
  // attempts ask it (FamilyDescription::attemptAsksAdapter): its firmware
  // build and Pro flag.
  std::function<void(uint32_t firmware, uint8_t pro)> adapterTold;
};

enum class ConnectResult {
  Connected,
  Disconnect,    // foreign core, unknown chip, declined switch, Cancel
  SwitchSeries,  // the user accepted the switch (code 24 was posted)
  EraseChip,     // Yes to the erase question, or batch mode
  Reconnect,     // No to the erase question: reopen and check the target again
  Stopped,       // another state was installed (between steps, or during the read-back)
};

// Region contents as read at connect, by region kind.
using ReadBackBuffers = std::map<int, std::vector<uint8_t>>;

// clockKHz is the clock to start at and keeps the clock of the last attempt.
// The algorithm files must be loaded (LoadAlgorithmFiles) before.
ConnectResult ConnectTarget(CICE& ice, const FamilyDescription& d, Algorithms& algorithms, ChipLayout& layout,
                            uint32_t& clockKHz, const ConnectOptions& options, FlowEvents& events,
                            ReadBackBuffers* readBack);

// The runs {offset, length} of [base, base + length) outside the chip's active
// execute-only regions, page by page (the whole range when it has none): what
// the debugger may read there.
std::vector<std::pair<uint32_t, uint32_t>> ReadableRuns(const ChipLayout& layout, uint32_t base, uint32_t length,
                                                        uint32_t pageSize);

// Lays the regions a run read back over the buffers shown: each region read
// takes the run's bytes. A region the family shows joined to another (its
// second data-flash range) lands in the first's buffer at their distance; the
// parts of the joined buffer the run did not read keep what was shown, or,
// after a whole-chip erase, are erased.
void MergeRunReadBack(const ChipLayout& layout, const FamilyDescription& d, ReadBackBuffers&& run,
                      ReadBackBuffers& shown, bool chipErased);

// Resets the chip (with the family's unlock codes where it takes them with a
// run's reset), opens its protected registers and quietens its watchdog;
// nonSecureOnly: the reset alone, the debugger cannot reach those registers.
void PrepareTarget(CICE& ice, const FamilyDescription& d, bool nonSecureOnly = false);

}  // namespace quillon::flows
