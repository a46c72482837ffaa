#pragma once
// Message maps as tables: each class lists the messages, commands (ids and id
// ranges, with their notification code) and WM_NOTIFY codes it handles; a map
// chains to its base class's map. The macros keep the familiar shape:
//
//   BEGIN_MESSAGE_MAP(CMyDialog, CDialog)
//       ON_BN_CLICKED(1096, &CMyDialog::OnRefresh)
//       ON_WM_SIZE()
//   END_MESSAGE_MAP()
#include <functional>
#include <vector>

#include "platform/ui/win_types.hpp"

class CCmdTarget;
class CWnd;
class CScrollBar;

namespace quillon::ui {

struct MessageMapEntry {
  enum class Type { Message, Command, Notify } type = Type::Message;
  UINT code = 0;  // message number, command notification code or WM_NOTIFY code
  UINT idFirst = 0;
  UINT idLast = 0;
  bool reflect = false;  // handled by the control that sent the notification
  std::function<bool(CCmdTarget&, UINT id, WPARAM, LPARAM, LRESULT&)> fn;
};

struct MessageMap {
  const MessageMap* base = nullptr;
  std::vector<MessageMapEntry> entries;
};

template <class C>
MessageMapEntry MapControl(UINT code, UINT first, UINT last, void (C::*fn)()) {
  return {
      MessageMapEntry::Type::Command, code, first, last, false, [fn](CCmdTarget& t, UINT, WPARAM, LPARAM, LRESULT& r) {
        (static_cast<C&>(t).*fn)();
        r = 0;
        return true;
      }};
}
template <class C>
MessageMapEntry MapControlRange(UINT code, UINT first, UINT last, void (C::*fn)(UINT)) {
  return {MessageMapEntry::Type::Command,
          code,
          first,
          last,
          false,
          [fn](CCmdTarget& t, UINT id, WPARAM, LPARAM, LRESULT& r) {
            (static_cast<C&>(t).*fn)(id);
            r = 0;
            return true;
          }};
}
template <class C>
MessageMapEntry MapReflect(UINT code, void (C::*fn)()) {
  return {MessageMapEntry::Type::Command, code, 0, 0xFFFF, true, [fn](CCmdTarget& t, UINT, WPARAM, LPARAM, LRESULT& r) {
            (static_cast<C&>(t).*fn)();
            r = 0;
            return true;
          }};
}
template <class C>
MessageMapEntry MapNotify(UINT code, UINT first, UINT last, void (C::*fn)(NMHDR*, LRESULT*)) {
  return {
      MessageMapEntry::Type::Notify, code, first, last, false, [fn](CCmdTarget& t, UINT, WPARAM, LPARAM l, LRESULT& r) {
        r = 0;
        (static_cast<C&>(t).*fn)(reinterpret_cast<NMHDR*>(l), &r);
        return true;
      }};
}
template <class C>
MessageMapEntry MapMessage(UINT msg, LRESULT (C::*fn)(WPARAM, LPARAM)) {
  return {MessageMapEntry::Type::Message, msg, 0, 0, false, [fn](CCmdTarget& t, UINT, WPARAM w, LPARAM l, LRESULT& r) {
            r = (static_cast<C&>(t).*fn)(w, l);
            return true;
          }};
}
template <class C>
MessageMapEntry MapTimer(void (C::*fn)(UINT_PTR)) {
  return {
      MessageMapEntry::Type::Message, WM_TIMER, 0, 0, false, [fn](CCmdTarget& t, UINT, WPARAM w, LPARAM, LRESULT& r) {
        (static_cast<C&>(t).*fn)(w);
        r = 0;
        return true;
      }};
}
template <class C>
MessageMapEntry MapSize(void (C::*fn)(UINT, int, int)) {
  return {
      MessageMapEntry::Type::Message, WM_SIZE, 0, 0, false, [fn](CCmdTarget& t, UINT, WPARAM w, LPARAM l, LRESULT& r) {
        (static_cast<C&>(t).*fn)(static_cast<UINT>(w), static_cast<short>(LOWORD(static_cast<std::uintptr_t>(l))),
                                 static_cast<short>(HIWORD(static_cast<std::uintptr_t>(l))));
        r = 0;
        return true;
      }};
}
template <class C>
MessageMapEntry MapChar(void (C::*fn)(UINT, UINT, UINT)) {
  return {
      MessageMapEntry::Type::Message, WM_CHAR, 0, 0, false, [fn](CCmdTarget& t, UINT, WPARAM w, LPARAM l, LRESULT& r) {
        (static_cast<C&>(t).*fn)(static_cast<UINT>(w), static_cast<UINT>(l & 0xFFFF),
                                 static_cast<UINT>((l >> 16) & 0xFFFF));
        r = 0;
        return true;
      }};
}
template <class C>
MessageMapEntry MapContextMenu(void (C::*fn)(CWnd*, CPoint));
template <class C>
MessageMapEntry MapScroll(UINT msg, void (C::*fn)(UINT, UINT, CScrollBar*)) {
  return {MessageMapEntry::Type::Message, msg, 0, 0, false, [fn](CCmdTarget& t, UINT, WPARAM w, LPARAM, LRESULT& r) {
            (static_cast<C&>(t).*fn)(LOWORD(w), static_cast<short>(HIWORD(w)), nullptr);
            r = 0;
            return true;
          }};
}
template <class C>
MessageMapEntry MapMouseWheel(BOOL (C::*fn)(UINT, short, CPoint)) {
  return {MessageMapEntry::Type::Message,
          WM_MOUSEWHEEL,
          0,
          0,
          false,
          [fn](CCmdTarget& t, UINT, WPARAM w, LPARAM l, LRESULT& r) {
            const auto ul = static_cast<std::uintptr_t>(l);
            r = (static_cast<C&>(t).*fn)(LOWORD(w), static_cast<short>(HIWORD(w)),
                                         CPoint(static_cast<short>(LOWORD(ul)), static_cast<short>(HIWORD(ul))));
            return true;
          }};
}
template <class C>
MessageMapEntry MapGetMinMaxInfo(void (C::*fn)(MINMAXINFO*)) {
  return {MessageMapEntry::Type::Message,
          WM_GETMINMAXINFO,
          0,
          0,
          false,
          [fn](CCmdTarget& t, UINT, WPARAM, LPARAM l, LRESULT& r) {
            (static_cast<C&>(t).*fn)(reinterpret_cast<MINMAXINFO*>(l));
            r = 0;
            return true;
          }};
}
template <class C>
MessageMapEntry MapMouse(UINT msg, void (C::*fn)(UINT, CPoint)) {
  return {MessageMapEntry::Type::Message, msg, 0, 0, false, [fn](CCmdTarget& t, UINT, WPARAM w, LPARAM l, LRESULT& r) {
            const auto ul = static_cast<std::uintptr_t>(l);
            (static_cast<C&>(t).*fn)(static_cast<UINT>(w),
                                     CPoint(static_cast<short>(LOWORD(ul)), static_cast<short>(HIWORD(ul))));
            r = 0;
            return true;
          }};
}
template <class C>
MessageMapEntry MapSysCommand(void (C::*fn)(UINT, LPARAM)) {
  return {MessageMapEntry::Type::Message,
          WM_SYSCOMMAND,
          0,
          0,
          false,
          [fn](CCmdTarget& t, UINT, WPARAM w, LPARAM l, LRESULT& r) {
            (static_cast<C&>(t).*fn)(static_cast<UINT>(w), l);
            r = 0;
            return true;
          }};
}
template <class C>
MessageMapEntry MapVoid(UINT msg, void (C::*fn)()) {
  return {MessageMapEntry::Type::Message, msg, 0, 0, false, [fn](CCmdTarget& t, UINT, WPARAM, LPARAM, LRESULT& r) {
            (static_cast<C&>(t).*fn)();
            r = 0;
            return true;
          }};
}

}  // namespace quillon::ui

#define DECLARE_MESSAGE_MAP()                                  \
 public:                                                       \
  static const ::quillon::ui::MessageMap* GetThisMessageMap(); \
  const ::quillon::ui::MessageMap* GetMessageMap() const override;

#define BEGIN_MESSAGE_MAP(theClass, baseClass)                                                     \
  const ::quillon::ui::MessageMap* theClass::GetMessageMap() const { return GetThisMessageMap(); } \
  const ::quillon::ui::MessageMap* theClass::GetThisMessageMap() {                                 \
    using ThisClass [[maybe_unused]] = theClass;                                                   \
    static const ::quillon::ui::MessageMap map {                                                   \
      baseClass::GetThisMessageMap(), {
#define END_MESSAGE_MAP() \
  }                       \
  }                       \
  ;                       \
  return &map;            \
  }

#define ON_COMMAND(id, fn) ::quillon::ui::MapControl(0u, static_cast<UINT>(id), static_cast<UINT>(id), fn),
#define ON_COMMAND_RANGE(first, last, fn) \
  ::quillon::ui::MapControlRange(0u, static_cast<UINT>(first), static_cast<UINT>(last), fn),
#define ON_CONTROL(code, id, fn) \
  ::quillon::ui::MapControl(static_cast<UINT>(code), static_cast<UINT>(id), static_cast<UINT>(id), fn),
#define ON_CONTROL_RANGE(code, first, last, fn) \
  ::quillon::ui::MapControlRange(static_cast<UINT>(code), static_cast<UINT>(first), static_cast<UINT>(last), fn),
#define ON_CONTROL_REFLECT(code, fn) ::quillon::ui::MapReflect(static_cast<UINT>(code), fn),
#define ON_BN_CLICKED(id, fn) ON_CONTROL(BN_CLICKED, id, fn)
#define ON_STN_CLICKED(id, fn) ON_CONTROL(STN_CLICKED, id, fn)
#define ON_EN_KILLFOCUS(id, fn) ON_CONTROL(EN_KILLFOCUS, id, fn)
#define ON_EN_CHANGE(id, fn) ON_CONTROL(EN_CHANGE, id, fn)
#define ON_EN_UPDATE(id, fn) ON_CONTROL(EN_UPDATE, id, fn)
#define ON_CBN_SELCHANGE(id, fn) ON_CONTROL(CBN_SELCHANGE, id, fn)
#define ON_LBN_SELCHANGE(id, fn) ON_CONTROL(LBN_SELCHANGE, id, fn)
#define ON_NOTIFY(code, id, fn) \
  ::quillon::ui::MapNotify(static_cast<UINT>(code), static_cast<UINT>(id), static_cast<UINT>(id), fn),
#define ON_NOTIFY_RANGE(code, first, last, fn) \
  ::quillon::ui::MapNotify(static_cast<UINT>(code), static_cast<UINT>(first), static_cast<UINT>(last), fn),
#define ON_MESSAGE(msg, fn) ::quillon::ui::MapMessage(static_cast<UINT>(msg), fn),
#define ON_WM_TIMER() ::quillon::ui::MapTimer(&ThisClass::OnTimer),
#define ON_WM_SIZE() ::quillon::ui::MapSize(&ThisClass::OnSize),
#define ON_WM_CHAR() ::quillon::ui::MapChar(&ThisClass::OnChar),
#define ON_WM_CONTEXTMENU() ::quillon::ui::MapContextMenu(&ThisClass::OnContextMenu),
#define ON_WM_VSCROLL() ::quillon::ui::MapScroll(WM_VSCROLL, &ThisClass::OnVScroll),
#define ON_WM_HSCROLL() ::quillon::ui::MapScroll(WM_HSCROLL, &ThisClass::OnHScroll),
#define ON_WM_MOUSEWHEEL() ::quillon::ui::MapMouseWheel(&ThisClass::OnMouseWheel),
#define ON_WM_GETMINMAXINFO() ::quillon::ui::MapGetMinMaxInfo(&ThisClass::OnGetMinMaxInfo),
#define ON_WM_MOUSEMOVE() ::quillon::ui::MapMouse(WM_MOUSEMOVE, &ThisClass::OnMouseMove),
#define ON_WM_LBUTTONUP() ::quillon::ui::MapMouse(WM_LBUTTONUP, &ThisClass::OnLButtonUp),
#define ON_WM_SYSCOMMAND() ::quillon::ui::MapSysCommand(&ThisClass::OnSysCommand),
#define ON_WM_DESTROY() ::quillon::ui::MapVoid(WM_DESTROY, &ThisClass::OnDestroy),
