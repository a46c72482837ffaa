#pragma once
// Which series a connected chip may belong to when the family dialog's own
// decoders refuse it, and the part-number choice of the one series that offers
// two part groups. Window-free: the family dialog base shows the message, runs
// the chooser and switches the series.
#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

#include "catalogue/chooser_models.hpp"
#include "config/app_config.hpp"
#include "platform/os/cstring.hpp"
#include "platform/ui/win_types.hpp"

namespace quillon::dialogs {

// Decoder sets of CheckDetectedSeries.
enum DetectedSeriesMode { kDetectCortexAndAudio = 0, kDetect8051 = 1, kDetectKeyCode = 2 };

struct DetectedSeries {
  // The series names the message offers, in the order the decoders found them.
  std::vector<UINT> candidates;
  // The series to switch to when the user agrees: the last candidate's, or the
  // current series when there is none. Never a series the message does not name.
  int seriesIndex = 0;
  // IDS_UNKNOWN_DID, or IDS_DETECTED_CHIPS with the candidates and IDS_CONFIRM_CHIPS.
  CString message;
};

// Runs the catalogue's part decoders of the mode over the two identification
// words the family read (word0, word1), the part name text and the decoders'
// extra words (may be null).
DetectedSeries CheckDetectedSeries(uint32_t word0, uint32_t word1, const CString& partName, const uint32_t* extra,
                                   int mode, int currentSeries);
// The message for a candidate list.
CString FormatDetectedSeriesMessage(const std::vector<UINT>& candidates);

// The part-number choice table row with this key and choice index.
bool GetPartNumberChoices(uint32_t key, uint32_t choiceIndex, catalogue::PartNumberChoice* out);

// The series whose part numbers are chosen, and the chooser's template.
inline constexpr uint32_t kPartNumberSeriesId = 2461;
inline constexpr UINT kPartNumberChooserTemplate = 245;

// The part-number choice at a family dialog's start. askChoice runs the
// chooser and gives the chosen choice index, or nothing when cancelled. The
// settings' display series and part-number index are updated; the result is
// the series index to switch to (-1: stay).
int SelectPartNumber(CAppConfig_All& settings, uint32_t displaySeriesId, uint32_t seriesId,
                     const std::function<std::optional<int>()>& askChoice);

// The text of a chip's unique-id words (empty-free), or "[%08X]" of the id.
CString GetPartNameText(uint32_t id, const uint32_t* uidWords);

}  // namespace quillon::dialogs
