#pragma once
// Reading back the offline image an adapter holds: the description of the stored
// data (settings header, counters, information block), the password questions
// that open protected data, and the regions themselves, unscrambled. The family's
// OfflineFamilyTable says where its regions and CONFIG words lie and which
// blocks belong to the dialog's series.
#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "flows/flow_events.hpp"
#include "flows/offline_image.hpp"
#include "link/cice.hpp"

namespace quillon::flows {

// Asks for the offline password; nullopt when the user cancelled. A count above
// 0 is the adapter's count of failed attempts (the prompt warns with it).
using PasswordPrompt = std::function<std::optional<std::string>(uint32_t failedCount)>;

// The 32-byte field the adapter compares: the password bytes, 0xFF after them;
// a password longer than the field leaves it all 0xFF.
std::array<uint8_t, 32> OfflinePasswordField(const std::string& password);

struct OfflineReadResult;

struct OfflineReader {
  CICE& ice;
  const OfflineFamilyTable& table;
  int seriesId = 0;
  uint32_t firmwareVersion = 0;
  uint32_t pageSize = 0;  // page size of page-wise scrambled regions
  std::string& workText;  // the password that last opened the data
  PasswordPrompt prompt;
  FlowEvents& events;
  // Shows a text in the information pane (and posts the pane's code).
  std::function<void(const std::string&)> showPane;
  // The series the window shows (0: seriesId itself).
  int displaySeriesId = 0;
  // Waits the table's pause before the offline flash is left (null: sleeps).
  std::function<void(uint32_t ms)> pause = nullptr;
  // Takes the reading's result before the pause where the table hands it over
  // first (it may take the regions; the reading returns what it leaves).
  std::function<void(OfflineReadResult&)> handOver = nullptr;
};

// The description of the stored data; empty when the adapter's generation has no
// offline data or the image does not belong to the settings header (the pane
// then shows the statistics line alone). Throws the header reader's errors.
std::string FormatOfflineInfo(OfflineReader& r);
// The statistics lines of the header's counters: the runs and the failed ones
// ("N/A" when the counters give more successes than runs).
std::string StatisticsLine(uint32_t successful, uint32_t total);

// True when the offline flash opens with the work text, asking for the password
// while the adapter refuses it; false when the user cancels. Throws the link's
// error when the adapter is gone. A typed text longer than 32 bytes is answered
// with IDS_OFFLINE_PASSWORD_TOO_LONG and asked again, the adapter never seeing
// it, unless the family's table tries such a text (longPasswordTried).
bool UnlockOfflineData(OfflineReader& r);

// True when the block carries no password or the user knows it (the work text
// becomes it); false when cancelled, when the adapter erased its data, or when
// the adapter fails the check. A typed text longer than 32 bytes is answered
// as in UnlockOfflineData and is no try the adapter counts; where the family's
// table tries it, the adapter is told an erased field and the text is compared
// with the whole stored password.
bool CheckOfflinePassword(OfflineReader& r, const uint8_t* info);

struct OfflineReadResult {
  std::string settingsText;  // FormatOfflineInfo's text
  bool accepted = false;     // the block belongs to the series and opened
  bool completed = false;    // every region was read
  std::array<uint8_t, kOfflineInfoSize> info{};
  std::map<int, std::vector<uint8_t>> regions;  // region kind -> stored bytes, unscrambled
  std::optional<std::array<uint32_t, 4>> config;
  // Every CONFIG word the block holds (empty: none), for families with more than four.
  std::vector<uint32_t> configWords;
};

// The CONFIG words an information block holds, at the family's offsets; empty
// when the block says it carries none.
std::vector<uint32_t> OfflineConfigWords(const OfflineFamilyTable& table, const uint8_t* info);

// Reads the stored image: description, unlock, information block, password
// check, regions, CONFIG words. Throws CICEException (the caller ends the
// reading silently); a refused block or password leaves accepted false.
OfflineReadResult ReadAdapterOfflineData(OfflineReader& r);

}  // namespace quillon::flows
