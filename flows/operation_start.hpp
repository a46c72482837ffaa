#pragma once
// The checks an operation start runs before any state changes: a selection and an
// operation must be chosen, and the user confirms a lettered list of what looks
// unusual.
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "flows/family_description.hpp"

namespace quillon::flows {

struct StartSelection {
  bool anyRegion = false;  // a region (CONFIG counts) is selected
  bool erase = false;
  bool program = false;
  bool verify = false;
  bool offline = false;  // offline mode (the option, or an image file)
  bool offlineToFile = false;
  // A one-time area is chosen: an erase alone cannot take it.
  bool otpSelected = false;
  // What an offline image file cannot carry: a software serial number, and the
  // offline mode's password or count limit (the adapter keeps those, a file
  // has no counter).
  bool serialNumber = false;
  bool offlinePasswordOrLimit = false;
  // The offline mode's password is used and longer than the 32 bytes an image
  // keeps of it (a settings file or project that the Options never checked).
  bool offlinePasswordTooLong = false;
  // A family whose image file is built without them (no serial number, no
  // password, no count) writes the file as asked instead of refusing.
  bool imageFileRefusesSerialAndLimits = true;
  // The window's options link reads "Program Options": the refusal of a Start
  // without Erase and Program names it so.
  bool programOptionsLink = false;
  // Verify alone is an operation: each region is compared with erased bytes.
  bool verifyAlone = false;
  // The confirmation names a Start without verification (a window whose chips
  // are read back otherwise leaves it out).
  bool confirmNoVerify = true;
  std::string configWarning;  // non-empty: the CONFIG words need a second look
  // CONFIG is erased but not written: the pins start as the old words set them
  // until the chip's next configuration.
  bool configEraseNote = false;
  // The whole chip is erased: the remark stands first ("a)"), or alone as a
  // notice when nothing else needs confirming.
  bool chipEraseRemark = false;
  // The family's notes on its keys (before the CONFIG note) and on the locks its
  // CONFIG words enable (after it).
  std::string keyNote, lockNote;
  // The family's own items: one before all others, some after the offline
  // note and some after the CONFIG note.
  std::string leadWarning;
  // The family's own offline-mode note in place of the common one ("": the common one).
  std::string offlineWarning;
  std::vector<std::string> familyWarnings;
  std::vector<std::string> lastWarnings;
};

// The execute-only regions a Start sets up, against what else it writes: the
// serial number's four bytes ("The SN address overlaps XOM region."), then the
// data flash [base, base + size) ("The XOM region overlaps with the Data
// Flash."); "" when neither meets one.
std::string XomStartRefusal(const std::vector<XomSpan>& spans, std::optional<uint32_t> serialAddress,
                            std::optional<std::pair<uint32_t, uint32_t>> dataFlash);

// CONFIG words that enable the key store's protection lock (CONFIG2 bits 8-15
// not 0x5A) need a root-of-trust key in slots 0 and 1 (key bits 0 and 1: the
// key the run writes, else the key store's state): the refusal, or "".
std::string KeyStoreLockRefusal(uint32_t config2, uint32_t keyBits);

// The refusal text for a selection that cannot start, or "" when it can: what
// an image file cannot carry, an adapter image's password it cannot keep, then
// no selection, no operation, and an erase alone of a one-time area.
std::string StartRefusal(const StartSelection& s);

// The confirmation items, in their order.
std::vector<std::string> ConfirmationItems(const StartSelection& s);

// "a) ...\n\nb) ...\n\n" followed by "Continue anyway?"; "" for no items.
std::string ConfirmationText(const std::vector<std::string>& items);

// The chip-erase notice shown alone (OK only) when the remark is the only item;
// "" otherwise.
std::string ChipEraseNotice(const StartSelection& s);

}  // namespace quillon::flows
