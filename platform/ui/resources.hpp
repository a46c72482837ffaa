#pragma once
// Dialog and menu templates kept as text data, compiled into the program from
// resources/dialogs and resources/menus. Their translations come with the
// language packs of the text service (platform/text).
#include <map>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "platform/text/string_files.hpp"
#include "platform/ui/win_types.hpp"

namespace quillon::ui {

enum class ControlKind {
  Window,
  Dialog,
  Static,
  PushButton,
  DefPushButton,
  CheckBox,
  AutoCheckBox,
  RadioButton,
  AutoRadioButton,
  GroupBox,
  Edit,
  RichEdit,
  ComboBox,
  ListBox,
  Spin,
  Tab,
  Progress,
  Icon,
  ListCtrl,
  TreeCtrl,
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

// Parsers of the template formats; they throw text::ResourceError naming the source and line.
std::vector<DialogTemplate> ParseDialogTemplates(std::string_view text, const std::string& source);
std::vector<MenuTemplate> ParseMenuTemplates(std::string_view text, const std::string& source);

// Built-in resources (parsed on first use; a malformed built-in file throws).
// PreloadTemplates parses them on a thread of its own, for a program that
// shows its first window soon: that window then need not wait for the parse.
void PreloadTemplates();
const DialogTemplate* FindDialogTemplate(int id);
const MenuTemplate* FindMenuTemplate(int id);
// Adds or replaces templates at run time (tests and generated dialogs).
void RegisterDialogTemplate(DialogTemplate tmpl);
void RegisterMenuTemplate(MenuTemplate tmpl);

// Dialog units to pixels for the template's font (the classic MS Sans Serif 8
// base units: 6 x 13 pixels per 4 x 8 dialog units).
CRect DialogUnitsToPixels(const CRect& dlu);

}  // namespace quillon::ui
