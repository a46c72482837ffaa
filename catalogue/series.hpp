#pragma once
// The series table: every chip series the program knows, by series index (the
// value of "default_chip", of the command-line chip switch and of the Chips
// menu) and by series id (the string-table id of the series' display name).
#include <array>
#include <cstdint>
#include <span>

namespace quillon::catalogue {

inline constexpr int kSeriesCount = 93;
inline constexpr int kAutoDetectIndex = 53;
inline constexpr uint32_t kAutoDetectSeriesId = 2465;
inline constexpr uint32_t kNotSupportedChipTextId = 2391;  // IDS_NOT_SUPPORTED_CHIP

struct SeriesEntry {
  int index;
  uint32_t seriesId;        // 0 = no name: never listed, no menu command
  const char* name;         // text of seriesId, nullptr when the id is 0
  const char* dialogClass;  // nullptr: no family dialog (auto-detect or not supported)
  uint32_t templateId;      // 0 = the dialog's own template
  uint32_t command;         // Chips-menu command, 0 = none
  uint32_t extraCommand;    // a second command for the same index, 0 = none
  bool voiceChip;           // dialog constructed without a display id, program folder current
};

// The 93 rows, index 0 to 92.
std::span<const SeriesEntry, kSeriesCount> SeriesTable();
// Row of an index, nullptr outside 0..92.
const SeriesEntry* GetSeries(int index);
// Lowest index whose series id is `seriesId`; -1 when none (and for id 0).
int FindSeriesIndexById(uint32_t seriesId);
// Index selected by a Chips-menu command, -1 when the command is not one.
int FindSeriesIndexByCommand(uint32_t command);
// True when the index constructs a family dialog.
bool SeriesHasDialog(int index);
// Name of the index in the programming engine's family table (which calls 6
// "Cazmir Series", has 85 "Lyxen Series" and 91, and lacks 40, 55, 89, 90, 92);
// nullptr when the engine has no row for it.
const char* EngineSeriesName(int index);

}  // namespace quillon::catalogue

// Series ids by series index.
extern const std::array<uint32_t, quillon::catalogue::kSeriesCount> uChipSeries;
