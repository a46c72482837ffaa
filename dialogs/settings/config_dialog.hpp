#pragma once
// The per-family configuration dialogs as data: each family's dialog is a
// field table over its words (the codec), its radio groups and combos, its
// data-flash rule, the lines of its configuration warning and the few
// changes its window makes when it opens. ConfigSession runs a dialog's steps
// (open, click, type, leave the base edit, step the base, OK) without a
// window, so the window classes and the tests drive one and the same logic.
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "dialogs/settings/codec.hpp"
#include "dialogs/settings/config_frame.hpp"

namespace quillon::settings {

// The controls of a data-flash block of the text form as fields: "Data
// Flash" (3080, bit 0 of CONFIG0, or disabled and clear when `locked`) and
// the base edit (3082), which shows what ShowDataFlashForm shows and encodes
// CONFIG1: the text as typed, all ones when the data flash is off, or when
// `offWhenFixed` and the form's fixed size applies. The base text written
// back is the one shown, so a base the dialog moved is stored by the next
// click or OK. The size (3083) and the spin (3084) are the frame's.
std::vector<Field> DataFlashFields(const DataFlashForm& form, const RegionSizes& sizes, bool offWhenFixed = false,
                                   bool locked = false);

// A control the encoder never reads: enabled exactly when `when` holds.
struct ButtonEnable {
  int control = 0;
  std::function<bool(const Words&)> when;
};

// A radio group: the field's control id and the buttons in index order.
struct RadioGroup {
  int field = 0;
  std::vector<int> buttons;
};

// A list-only drop-down and its items in index order (field id = combo id).
// The user can only pick an item, so the field never sees a typed text.
struct ComboList {
  int id = 0;
  std::vector<std::string> items;
};

struct ConfigDialogTable {
  const char* name = "";  // the family of CDialogConfiguration_<name>
  int templateId = 0;
  bool page = false;  // a child page of a tabbed container (no OK/Cancel)
  WordCodec codec{{}, {}};
  RegionSizes sizes;           // flash size (the data flash's), page size
  std::vector<int> wordTexts;  // read-only displays, one per word (0: none)
  int wordDigits = 8;          // byte rows show "0x%02X"
  std::vector<RadioGroup> radios;
  std::vector<ComboList> combos;
  DataFlashForm dataFlash;
  std::vector<WarningRule> warning;
  LayoutScript layout;  // run when the window opens
  // Bits set in, and words replacing, the caller's words before the first decoding.
  std::vector<std::pair<int, std::uint32_t>> openSetBits;
  std::vector<std::pair<int, std::uint32_t>> openWords;
  std::vector<ButtonEnable> buttons;
  bool okLeavesBase = true;   // OK clamps a typed base before encoding
  bool watchdogPair = false;  // 3092/3093 are the two boxes of one pair field (id 3092)
};

// What the caller knows of the part. Each family takes what its constructor
// takes; a zero size means "no part record" and the family default is used.
struct ConfigDialogArgs {
  std::uint64_t flashSize = 0;
  std::uint64_t ldromSize = 0;
  std::uint64_t dataFlashSize = 0;
  bool fixedDataFlash = false;
  std::uint32_t productId = 0;  // Uzvarn
  std::uint32_t variant = 0;    // Bizrel variant id, Xezvol device code
  int indicator = 0;            // Quavex fixed data-flash indicator
};

// The table of CDialogConfiguration_<name>; throws std::invalid_argument for an unknown name.
ConfigDialogTable MakeConfigDialog(std::string_view name, const ConfigDialogArgs& args = {});
// Every dialog name, in the order the tables are listed.
std::vector<std::string> ConfigDialogNames();
// CDialogConfiguration_<name>::GetConfigWarning; empty rules for a class without a builder.
std::string GetConfigWarning(std::string_view name, const Words& words);

// The field a control belongs to (a radio group answers for each of its
// buttons, the watchdog pair for both boxes); -1 when none.
int ConfigFieldOf(const ConfigDialogTable& table, int id);
// Whether a control of the table is enabled for the words: its button rule
// and its field's enabling rule (a control without either is enabled).
bool ConfigControlEnabled(const ConfigDialogTable& table, int id, const Words& words, const ControlState& state);

// The dialog's steps without a window, as the frame runs them.
class ConfigSession {
 public:
  ConfigSession(ConfigDialogTable table, Words callerWords);

  const ConfigDialogTable& Table() const { return table_; }
  const Words& WordsNow() const { return words_; }
  const ControlState& State() const { return state_; }
  // The field of control id (a radio group answers for each of its buttons,
  // the watchdog pair for both boxes).
  const FieldValue& Control(int id) const;
  // The value a check box, radio group or combo shows (a pair box: its bit).
  std::int64_t Value(int id) const;
  // The text an edit or display shows.
  std::string Text(int id) const;
  bool Enabled(int id) const;

  // A click on a check box (value 0/1) or radio button/combo (the index).
  void Click(int id, std::int64_t value);
  // A radio button by its own id.
  void ClickButton(int buttonId);
  void Type(int id, std::string text);
  void LeaveBase();  // kill focus of the base edit
  void StepBase(int delta);
  Words Ok();

 private:
  FieldValue& Mutable(int id);
  int FieldIndex(int id) const;
  void RoundTrip(int changedId);
  void Show();
  void MoveBase(int delta);

  ConfigDialogTable table_;
  Words words_;
  ControlState state_;
  std::map<int, std::string> texts_;
  std::map<int, bool> enabled_;
};

}  // namespace quillon::settings
