#pragma once
// Dialog and menu templates and string tables kept as text data. The built-in
// (English) set is compiled into the program from resources/; language packs
// are files of the same string format read from the program's folder.
#include <map>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "platform/ui/win_types.hpp"

namespace ui {

enum class ControlKind {
    Window, Dialog, Static, PushButton, DefPushButton, CheckBox, AutoCheckBox, RadioButton, AutoRadioButton,
    GroupBox, Edit, RichEdit, ComboBox, ListBox, Spin, Tab, Progress, Icon, ListCtrl, TreeCtrl,
};
const char* ControlKindName(ControlKind kind);
bool IsButtonKind(ControlKind kind);
bool IsRadioKind(ControlKind kind);
bool IsCheckKind(ControlKind kind);

// One control of a dialog template; the rectangle is in dialog units.
struct ControlTemplate {
    ControlKind kind = ControlKind::Static;
    int id = 0;
    std::string text;
    CRect rect;
    DWORD style = WS_CHILD | WS_VISIBLE;
};

struct DialogTemplate {
    int id = 0;
    std::string caption;
    CRect rect;  // dialog units
    DWORD style = 0;
    std::string fontFace = "MS Sans Serif";
    int fontSize = 8;
    int menuId = 0;
    std::vector<ControlTemplate> controls;  // creation order
};

struct MenuItemTemplate {
    UINT id = 0;  // 0 with popup empty: separator
    std::string text;
    UINT flags = 0;
    std::vector<MenuItemTemplate> popup;
    bool isPopup = false;
};
struct MenuTemplate {
    int id = 0;
    std::vector<MenuItemTemplate> items;
};

struct StringEntry {
    std::string name;  // symbolic IDS_ name
    std::string text;
};
using StringTableData = std::map<UINT, StringEntry>;

// A language pack: the strings, and the texts of dialog controls (control 0 is
// the caption), menu commands and popup titles (by position path "1" or "1.2")
// that replace the built-in ones while the pack is current.
struct LanguagePack {
    StringTableData strings;
    std::map<std::pair<int, int>, std::string> dialogTexts;
    std::map<std::pair<int, UINT>, std::string> menuTexts;
    std::map<std::pair<int, std::string>, std::string> popupTexts;
};

class ResourceError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Parsers of the text formats; they throw ResourceError naming the source and line.
std::vector<DialogTemplate> ParseDialogTemplates(std::string_view text, const std::string& source);
std::vector<MenuTemplate> ParseMenuTemplates(std::string_view text, const std::string& source);
StringTableData ParseStringTable(std::string_view text, const std::string& source);
LanguagePack ParseLanguagePack(std::string_view text, const std::string& source);

// Built-in resources (parsed on first use; a malformed built-in file throws).
const DialogTemplate* FindDialogTemplate(int id);
const MenuTemplate* FindMenuTemplate(int id);
const StringTableData& BuiltInStrings();
// Adds or replaces templates at run time (tests and generated dialogs).
void RegisterDialogTemplate(DialogTemplate tmpl);
void RegisterMenuTemplate(MenuTemplate tmpl);

// Dialog units to pixels for the template's font (the classic MS Sans Serif 8
// base units: 6 x 13 pixels per 4 x 8 dialog units).
CRect DialogUnitsToPixels(const CRect& dlu);

}  // namespace ui
