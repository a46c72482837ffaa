/*
 * Turns line-based text into dialog and menu templates and keeps them in one registry, looked up
 * by id. Lookups and registrations go through GetRegistry, which on first use parses the embedded
 * .dlg and .mnu files under the registry's mutex. PreloadTemplates can start that same parse early
 * on another thread; a lookup that comes meanwhile waits on the mutex. Both parsers work a line at
 * a time and remember what is open, so each block must be closed with END.
 */
#include "platform/ui/resources.hpp"

#include <cstdlib>
#include <future>
#include <mutex>

#include "platform/ui/embedded_resources.hpp"

namespace quillon::ui {
namespace {

using text::FailAt;
using text::ForEachLine;
using text::ParseNumber;
using text::Token;
using text::Tokenize;

const std::map<std::string, ControlKind>& KindNames() {
  static const std::map<std::string, ControlKind> names = {
      {"STATIC", ControlKind::Static},
      {"PUSHBUTTON", ControlKind::PushButton},
      {"DEFPUSHBUTTON", ControlKind::DefPushButton},
      {"CHECKBOX", ControlKind::CheckBox},
      {"AUTOCHECKBOX", ControlKind::AutoCheckBox},
      {"RADIO", ControlKind::RadioButton},
      {"AUTORADIO", ControlKind::AutoRadioButton},
      {"GROUPBOX", ControlKind::GroupBox},
      {"EDIT", ControlKind::Edit},
      {"RICHEDIT", ControlKind::RichEdit},
      {"COMBOBOX", ControlKind::ComboBox},
      {"LISTBOX", ControlKind::ListBox},
      {"SPIN", ControlKind::Spin},
      {"TAB", ControlKind::Tab},
      {"PROGRESS", ControlKind::Progress},
      {"ICON", ControlKind::Icon},
      {"LISTCTRL", ControlKind::ListCtrl},
      {"TREECTRL", ControlKind::TreeCtrl},
  };
  return names;
}

const std::map<std::string, DWORD>& StyleFlags() {
  static const std::map<std::string, DWORD> flags = {
      {"GROUP", WS_GROUP},     {"TABSTOP", WS_TABSTOP}, {"BORDER", WS_BORDER},           {"VSCROLL", WS_VSCROLL},
      {"HSCROLL", WS_HSCROLL}, {"NOTIFY", SS_NOTIFY},   {"READONLY", ES_READONLY},       {"MULTILINE", ES_MULTILINE},
      {"CENTER", SS_CENTER},   {"RIGHT", SS_RIGHT},     {"CENTERIMAGE", SS_CENTERIMAGE}, {"FLAT", BS_FLAT},
  };
  return flags;
}

// Gives 0 for a word that is not in the table, which the control parser takes as unknown. So a
// flag whose value is 0 can't be added to the table: its word would be refused.
DWORD StyleFlag(const std::string& word) {
  const auto& flags = StyleFlags();
  const auto it = flags.find(word);
  return it == flags.end() ? 0 : it->second;
}

struct Registry {
  std::mutex mutex;
  bool loaded = false;
  std::map<int, DialogTemplate> dialogs;
  std::map<int, MenuTemplate> menus;
};

Registry& RegistryObject() {
  static Registry registry;
  return registry;
}

// Keeps the mutex locked for the whole parse, so two threads can't parse at once and none sees
// half-filled maps. The lock is released on return, and callers take it again for their own
// access, since one thread can't lock a std::mutex twice.
Registry& GetRegistry() {
  Registry& registry = RegistryObject();
  std::lock_guard<std::mutex> lock(registry.mutex);
  if (!registry.loaded) {
    for (size_t i = 0; i < detail::kEmbeddedFileCount; ++i) {
      const text::EmbeddedFile& f = detail::kEmbeddedFiles[i];
      const std::string_view text(reinterpret_cast<const char*>(f.data), f.size);
      const std::string name = f.name;
      if (name.ends_with(".dlg")) {
        // A later template replaces an earlier one with the same id. A second attempt after a
        // failed parse thus writes over the entries the first one left.
        for (auto& d : ParseDialogTemplates(text, name)) registry.dialogs[d.id] = std::move(d);
      } else if (name.ends_with(".mnu")) {
        for (auto& m : ParseMenuTemplates(text, name)) registry.menus[m.id] = std::move(m);
      }
    }
    // Only once all of them are in: a parse that failed is tried again, and
    // fails again, where the template is asked for.
    registry.loaded = true;
  }
  return registry;
}

}  // namespace

// Searches the keyword table backwards, from kind to word. The pointer stays valid because the
// table is static and isn't changed once built. Window and Dialog have no keyword and get their
// names from the last line.
const char* ControlKindName(ControlKind kind) {
  for (const auto& [name, k] : KindNames())
    if (k == kind) return name.c_str();
  return kind == ControlKind::Dialog ? "DIALOG" : "WINDOW";
}
bool IsRadioKind(ControlKind k) { return k == ControlKind::RadioButton || k == ControlKind::AutoRadioButton; }
bool IsCheckKind(ControlKind k) { return k == ControlKind::CheckBox || k == ControlKind::AutoCheckBox; }
bool IsButtonKind(ControlKind k) {
  return k == ControlKind::PushButton || k == ControlKind::DefPushButton || IsRadioKind(k) || IsCheckKind(k) ||
         k == ControlKind::GroupBox;
}

std::vector<DialogTemplate> ParseDialogTemplates(std::string_view text, const std::string& source) {
  std::vector<DialogTemplate> out;
  // Points at the last element of out while its block is open. The pointer holds only because out
  // can't grow meanwhile: a DIALOG line before END is refused, so nothing reallocates the vector
  // under it.
  DialogTemplate* open = nullptr;
  ForEachLine(text, [&](std::string_view line, int lineNo) {
    const auto tokens = Tokenize(line, source, lineNo);
    if (tokens.empty()) return;
    const std::string& head = tokens[0].text;
    if (head == "DIALOG") {
      if (open) FailAt(source, lineNo, "DIALOG inside DIALOG");
      if (tokens.size() < 6) FailAt(source, lineNo, "DIALOG id x y w h expected");
      DialogTemplate d;
      d.id = static_cast<int>(ParseNumber(tokens[1], source, lineNo));
      const int x = ParseNumber(tokens[2], source, lineNo), y = ParseNumber(tokens[3], source, lineNo);
      // The text gives a width and a height, CRect wants edges: 10 20 100 50 becomes left 10, top
      // 20, right 110, bottom 70.
      d.rect = CRect(x, y, x + ParseNumber(tokens[4], source, lineNo), y + ParseNumber(tokens[5], source, lineNo));
      for (size_t i = 6; i < tokens.size(); ++i) {
        const std::string& w = tokens[i].text;
        // Steps i onto the value, so the loop goes on after it. The reference w was bound before
        // the step and still names the attribute in the error.
        auto next = [&]() -> const Token& {
          if (i + 1 >= tokens.size()) FailAt(source, lineNo, w + " needs a value");
          return tokens[++i];
        };
        if (w == "CAPTION")
          d.caption = next().text;
        else if (w == "STYLE")
          d.style |= static_cast<DWORD>(ParseNumber(next(), source, lineNo));
        else if (w == "CHILD")
          d.style |= WS_CHILD;
        else if (w == "MENU")
          d.menuId = static_cast<int>(ParseNumber(next(), source, lineNo));
        else if (w == "FONT") {
          d.fontFace = next().text;
          d.fontSize = static_cast<int>(ParseNumber(next(), source, lineNo));
        } else
          FailAt(source, lineNo, "unknown DIALOG attribute '" + w + "'");
      }
      out.push_back(std::move(d));
      open = &out.back();
      return;
    }
    if (head == "END") {
      if (!open) FailAt(source, lineNo, "END without DIALOG");
      open = nullptr;
      return;
    }
    if (!open) FailAt(source, lineNo, "control outside DIALOG");
    const auto kind = KindNames().find(head);
    if (kind == KindNames().end()) FailAt(source, lineNo, "unknown control kind '" + head + "'");
    // The quotes are demanded so that a forgotten text is caught, rather than the x coordinate
    // being taken for it.
    if (tokens.size() < 7 || !tokens[2].quoted) FailAt(source, lineNo, head + " id \"text\" x y w h expected");
    ControlTemplate c;
    c.kind = kind->second;
    c.id = static_cast<int>(ParseNumber(tokens[1], source, lineNo));
    c.text = tokens[2].text;
    const int x = ParseNumber(tokens[3], source, lineNo), y = ParseNumber(tokens[4], source, lineNo);
    c.rect = CRect(x, y, x + ParseNumber(tokens[5], source, lineNo), y + ParseNumber(tokens[6], source, lineNo));
    for (size_t i = 7; i < tokens.size(); ++i) {
      const std::string& w = tokens[i].text;
      // Attributes act from left to right on a style that starts as child and visible. A STYLE
      // number after HIDDEN is ORed in and can thus set the visible bit again.
      if (w == "HIDDEN")
        c.style &= ~WS_VISIBLE;
      else if (w == "DISABLED")
        c.style |= WS_DISABLED;
      else if (w == "STYLE") {
        if (i + 1 >= tokens.size()) FailAt(source, lineNo, "STYLE needs a value");
        c.style |= static_cast<DWORD>(ParseNumber(tokens[++i], source, lineNo));
      } else if (const DWORD f = StyleFlag(w))
        c.style |= f;
      else
        FailAt(source, lineNo, "unknown control attribute '" + w + "'");
    }
    // Ids must be unique within a dialog, since controls are found by id. The values -1 and 0xFFFF
    // are exempt, so several controls can share them.
    for (const auto& other : open->controls)
      if (other.id == c.id && c.id != -1 && c.id != 0xFFFF)
        FailAt(source, lineNo, "duplicate control id " + std::to_string(c.id));
    open->controls.push_back(std::move(c));
  });
  if (open) FailAt(source, 0, "DIALOG " + std::to_string(open->id) + " lacks END");
  return out;
}

std::vector<MenuTemplate> ParseMenuTemplates(std::string_view text, const std::string& source) {
  std::vector<MenuTemplate> out;
  // The item lists now open, innermost last: MENU and POPUP push one, END pops one. A list grows
  // only while it is on top, and by then the popups inside it are closed, so no pointer on the
  // stack refers into an element that a reallocation moves.
  std::vector<std::vector<MenuItemTemplate>*> stack;
  ForEachLine(text, [&](std::string_view line, int lineNo) {
    const auto tokens = Tokenize(line, source, lineNo);
    if (tokens.empty()) return;
    const std::string& head = tokens[0].text;
    if (head == "MENU") {
      if (!stack.empty()) FailAt(source, lineNo, "MENU inside MENU");
      if (tokens.size() != 2) FailAt(source, lineNo, "MENU id expected");
      out.push_back(MenuTemplate{static_cast<int>(ParseNumber(tokens[1], source, lineNo)), {}});
      stack.push_back(&out.back().items);
    } else if (head == "END") {
      if (stack.empty()) FailAt(source, lineNo, "END without MENU or POPUP");
      stack.pop_back();
    } else if (stack.empty()) {
      FailAt(source, lineNo, "item outside MENU");
    } else if (head == "SEPARATOR") {
      MenuItemTemplate sep;
      sep.flags = MF_SEPARATOR;
      stack.back()->push_back(sep);
    } else if (head == "POPUP") {
      if (tokens.size() < 2 || !tokens[1].quoted) FailAt(source, lineNo, "POPUP \"text\" expected");
      MenuItemTemplate p;
      p.isPopup = true;
      p.text = tokens[1].text;
      p.flags = MF_POPUP;
      stack.back()->push_back(std::move(p));
      // Takes the address inside the stored item, not of p, which has just been moved from.
      stack.push_back(&stack.back()->back().popup);
    } else if (head == "ITEM") {
      if (tokens.size() < 3 || !tokens[2].quoted) FailAt(source, lineNo, "ITEM id \"text\" expected");
      MenuItemTemplate item;
      item.id = static_cast<UINT>(ParseNumber(tokens[1], source, lineNo));
      item.text = tokens[2].text;
      for (size_t i = 3; i < tokens.size(); ++i) {
        if (tokens[i].text == "GRAYED")
          item.flags |= MF_GRAYED;
        else if (tokens[i].text == "CHECKED")
          item.flags |= MF_CHECKED;
        else
          FailAt(source, lineNo, "unknown ITEM attribute '" + tokens[i].text + "'");
      }
      stack.back()->push_back(std::move(item));
    } else {
      FailAt(source, lineNo, "unknown menu line '" + head + "'");
    }
  });
  if (!stack.empty()) FailAt(source, 0, "MENU lacks END");
  return out;
}

void PreloadTemplates() {
  // Everything the parse on the thread reads is made first, so that it
  // outlives the waiter below: statics go in the reverse order they were
  // made, and a program that ends while the parse still runs (a project
  // refused at start-up) must not pull the tables from under it.
  RegistryObject();
  KindNames();
  StyleFlags();
  static struct Preload {
    std::future<void> done;
    ~Preload() {
      if (done.valid()) done.wait();
    }
  } preload;
  if (preload.done.valid()) return;
  preload.done = std::async(std::launch::async, [] {
    try {
      GetRegistry();
    } catch (...) {
      // Raised again where the template is asked for.
    }
  });
}

// The pointer outlives the lock: nothing here erases from the map, and std::map doesn't move its
// nodes on insertion. Registering the same id again assigns into the same object, so a holder of
// the pointer then sees the new content.
const DialogTemplate* FindDialogTemplate(int id) {
  Registry& r = GetRegistry();
  std::lock_guard<std::mutex> lock(r.mutex);
  const auto it = r.dialogs.find(id);
  return it == r.dialogs.end() ? nullptr : &it->second;
}

const MenuTemplate* FindMenuTemplate(int id) {
  Registry& r = GetRegistry();
  std::lock_guard<std::mutex> lock(r.mutex);
  const auto it = r.menus.find(id);
  return it == r.menus.end() ? nullptr : &it->second;
}

// GetRegistry loads the built-in files first, so their parse can't later overwrite what is
// registered here.
void RegisterDialogTemplate(DialogTemplate tmpl) {
  Registry& r = GetRegistry();
  std::lock_guard<std::mutex> lock(r.mutex);
  r.dialogs[tmpl.id] = std::move(tmpl);
}

void RegisterMenuTemplate(MenuTemplate tmpl) {
  Registry& r = GetRegistry();
  std::lock_guard<std::mutex> lock(r.mutex);
  r.menus[tmpl.id] = std::move(tmpl);
}

// Converts the edges, not the size, so controls that touch in dialog units still touch in pixels.
// Multiplying before dividing keeps the fraction until the end. Top 7 and bottom 21 give 91/8 = 11
// and 273/8 = 34, a height of 23, while 14 units on their own would give 22.
CRect DialogUnitsToPixels(const CRect& dlu) {
  auto x = [](int v) { return v * 6 / 4; };
  auto y = [](int v) { return v * 13 / 8; };
  return CRect(x(dlu.left), y(dlu.top), x(dlu.right), y(dlu.bottom));
}

}  // namespace quillon::ui
