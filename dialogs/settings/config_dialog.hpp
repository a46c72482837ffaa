#pragma once
// The per-family configuration dialogs as data: each family's dialog is a
// field table over its words (the codec), its radio groups and combos, its
// data-flash rule, the lines of its configuration warning and the few
// changes its window makes when it opens. ConfigSession runs a dialog's steps
// (open, click, type, leave the base edit, step the base, OK) without a
// window, so the window classes and the tests drive one and the same logic.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "dialogs/settings/codec.hpp"

namespace quillon::settings {

// Control ids the dialogs share.
inline constexpr int kIdWordText0 = 1637;
inline constexpr int kIdWordText1 = 1639;
inline constexpr int kIdWordText2 = 1641;
inline constexpr int kIdWordText3 = 1643;
inline constexpr int kIdWordText4 = 1645;
inline constexpr int kIdDataFlashSize = 3083;
inline constexpr int kIdDataFlashSpin = 3084;

// One line of a configuration warning: shown when (word & mask) == value.
struct WarningRule {
    int word = 0;
    std::uint32_t mask = 0;
    std::uint32_t value = 0;
    unsigned stringId = 0;
    const char* symbol = "";  // shown when the string table lacks the text
    bool indent = true;       // three blanks before the text
};
// The warning text of the rules that hold for words, in order; empty when none holds.
std::string BuildConfigWarning(const std::vector<WarningRule>& rules, const Words& words);
// The most common rule: the security lock off (CONFIG0 bit 1 set).
WarningRule SecurityLockOffWarning();

// How the data-flash base and size controls follow the words.
struct DialogDataFlash {
    enum class Place {
        Keep,       // the base is shown as stored; out of range the size is 0
        Recompute,  // with the data flash on the base is moved to limit - size; out of range one page
        Clamp,      // with the data flash on a base outside [page, flash) becomes the last page,
                    // then is kept to what the stored field can hold (`fieldTop`)
    };
    enum class Fixed {
        None,
        Size,          // flag set: the size shows `fixedSize`, base edit and spin disabled
        Locked,        // flag set: as Size, and the "Data Flash" box is disabled and clear
        VariableBit,   // CONFIG0 bit 2 clear ("Data Flash Variable Size") switches Size off
    };
    std::uint64_t flash = 0;
    std::uint64_t extra = 0;     // added to the limit when `extraBit` of CONFIG0 equals `extraWhen`
    int extraBit = -1;           // -1: `extra` is always added
    int extraWhen = 0;
    std::uint64_t page = 512;
    std::uint32_t baseMask = 0xFFFFF;
    Place place = Place::Keep;
    std::uint64_t fieldTop = 0xFFFFFFFFu;  // Clamp: the highest base the stored field represents
    bool rawWhenOff = false;     // Clamp: with the data flash off the base shows CONFIG1 unmasked
    Fixed fixed = Fixed::None;
    bool fixedFlag = false;      // Size / Locked: the part's flag
    std::uint64_t fixedSize = 0;
    bool editAlwaysEnabled = false;

    // The end of the area the data flash may occupy, for the words.
    std::uint64_t Limit(const Words& words) const;
};

// The controls of a data-flash block as fields: "Data Flash" (3080), the base
// edit (3082, which encodes CONFIG1), the size (3083), the spin (3084, its
// enabling) and the CONFIG1 display (1639). The base text written back is the
// one shown, so a base the dialog moved is stored by the next click or OK.
std::vector<Field> DataFlashFields(const DialogDataFlash& rule);

// A text that shows a word ("0x%08X", or "0x%02X" for byte rows).
Field WordText(int id, int word, int digits = 8);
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

// What the window changes when it opens, before the first decoding.
struct DialogInit {
    std::vector<int> hide;
    std::vector<int> disable;
    std::vector<std::pair<int, std::string>> captions;  // string-table ids are resolved by `captionIds`
    std::vector<std::pair<int, unsigned>> captionIds;
    // Moves `controls` up by bottom(`removedGroup`) - bottom(`aboveGroup`) and
    // shortens the window by as much (the removed group is hidden).
    struct Shift {
        int removedGroup = 0;
        int aboveGroup = 0;
        std::vector<int> controls;
    };
    std::optional<Shift> shift;
    // Bits set in the caller's words before the first decoding.
    std::vector<std::pair<int, std::uint32_t>> setBits;
    // Words replaced before the first decoding.
    std::vector<std::pair<int, std::uint32_t>> setWords;
};

struct ConfigDialogTable {
    const char* name = "";  // the family of CDialogConfiguration_<name>
    int templateId = 0;
    bool page = false;      // a child page of a tabbed container (no OK/Cancel)
    WordCodec codec{{}, {}};
    int wordDigits = 8;
    std::vector<RadioGroup> radios;
    std::vector<int> combos;  // list-only drop-downs; field id = combo id
    std::optional<DialogDataFlash> dataFlash;
    std::vector<WarningRule> warning;
    DialogInit init;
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

// The dialog's steps without a window.
class ConfigSession {
public:
    ConfigSession(ConfigDialogTable table, Words callerWords);

    const ConfigDialogTable& Table() const { return table_; }
    const Words& WordsNow() const { return words_; }
    const ControlState& State() const { return state_; }
    // The field of control id (a radio group answers for each of its buttons).
    const FieldValue& Control(int id) const;
    bool Enabled(int id) const;

    // A click on a check box (value 0/1) or radio button/combo (the index).
    // The watchdog pair's boxes 3092 and 3093 set their own bit of the pair.
    void Click(int id, std::int64_t value);
    // A radio button by its own id.
    void ClickButton(int buttonId);
    void Type(int id, std::string text);
    void LeaveBase();      // kill focus of the base edit
    void StepBase(int delta);
    Words Ok();

private:
    FieldValue& Mutable(int id);
    void RoundTrip(int changedId);
    std::uint64_t Limit() const;

    ConfigDialogTable table_;
    Words words_;
    ControlState state_;
};

}  // namespace quillon::settings
