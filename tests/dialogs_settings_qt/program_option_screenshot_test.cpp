// The program option dialog with real widgets, offscreen, for its screenshot.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPushButton>
#include <QWidget>
#include <cctype>
#include <cstdlib>
#include <string>
#include <vector>
#include <filesystem>

#include "dialogs/settings/options/dialog_program_option.hpp"
#include "platform/qt/qt_host.hpp"
#include "offscreen_host.hpp"
#include "platform/ui/ui.hpp"

namespace {

namespace fs = std::filesystem;

quillon::ui::QtHost& OptionHost() { return OffscreenHost(); }

// DoModal does not return until the dialog closes, so the checks that need a live window sit in a
// task queued beforehand. That task takes the picture and clicks Cancel, and the IDCANCEL result
// shows that the click reached the dialog.
TEST(ProgramOptionScreenshot, OfflineModeWithPassword) {
  quillon::ui::SetHost(&OptionHost());
  quillon::text::UseBuiltInLanguage();
  const fs::path dir = fs::path(QUILLON_BINARY_DIR) / "test-output" / "screenshots";
  fs::create_directories(dir);
  quillon::settings::ProgramOptions r;
  r.erase = r.program = r.verify = r.offlineMode = r.useOfflinePassword = true;
  r.limitOfflineCount = true;
  r.maxOfflineCount = 100;
  r.targetVoltage = 3300;
  r.supplyPowerAfterDisconnect = true;
  r.offlinePassword = "secret";
  CDialogProgramOption dlg(r, {8062, 0xF, 0x10a, 0, 0});
  bool saved = false;
  // The captures are by reference, which holds because the task runs inside DoModal, while dlg,
  // dir and saved are still alive. The window handle is read only then, once the window exists.
  quillon::ui::PostTask([&] {
    saved = OptionHost().SaveScreenshot(dlg.m_hWnd, (dir / "program_option.png").string());
    QWidget* root = OptionHost().WidgetOf(dlg.m_hWnd);
    ASSERT_NE(root, nullptr);
    // Each child widget is found by its control id in decimal as the Qt object name, so the click
    // takes the path of a real button press.
    root->findChild<QPushButton*>(QString::number(IDCANCEL))->click();
  });
  EXPECT_EQ(dlg.DoModal(), IDCANCEL);
  EXPECT_TRUE(saved);
  quillon::ui::PumpPending();
  quillon::ui::SetHost(nullptr);
}

// Keys pressed on the real line edits reach the digit-only fields; the chip type
// shows the key words of the key-protected ROM.
TEST(ProgramOptionScreenshot, NumberFieldsTypedOnTheKeyboard) {
  using M = quillon::settings::ProgramOptionModel;
  quillon::ui::SetHost(&OptionHost());
  quillon::text::UseBuiltInLanguage();
  const fs::path dir = fs::path(QUILLON_BINARY_DIR) / "test-output" / "screenshots";
  fs::create_directories(dir);
  quillon::settings::ProgramOptions r;
  r.erase = r.program = r.writeSerialNumber = r.offlineMode = r.limitOfflineCount = true;
  r.maxOfflineCount = 100;
  r.targetVoltage = 3300;
  CDialogProgramOption dlg(r, {8062, 0xF, 0x411, 0, 0});
  // One field to drive: its control id, the raw keystrokes, and the text the field should hold
  // afterwards.
  struct Case {
    int id;
    const char* typed;
    std::string shown;
  };
  // Rejected characters are dropped and the rest are kept: the key field takes hex digits, so only
  // Z goes, while the decimal count field also refuses the a in 9a8.
  std::vector<Case> cases{
      {M::kKey0, "c0ffeeZ1", "C0FFEE1"}, {M::kSnStart, "x12g34", "1234"}, {M::kMaxCount, "9a8", "98"}};
  std::vector<std::string> widgetTexts;
  bool saved = false;
  quillon::ui::PostTask([&] {
    QWidget* root = OptionHost().WidgetOf(dlg.m_hWnd);
    ASSERT_NE(root, nullptr);
    for (const Case& c : cases) {
      auto* line = root->findChild<QLineEdit*>(QString::number(c.id));
      ASSERT_NE(line, nullptr);
      // Empties the field first, or the starting value, such as the count of 100, would mix with
      // the typed digits.
      dlg.SetDlgItemText(c.id, "");
      line->setFocus();
      for (const char* k = c.typed; *k; ++k) {
        const char up = static_cast<char>(std::toupper(static_cast<unsigned char>(*k)));
        // Qt numbers its letter and digit keys consecutively, so c becomes Key_A + 2 and 4 becomes
        // Key_0 + 4.
        const int code = (up >= 'A' && up <= 'Z') ? Qt::Key_A + (up - 'A') : Qt::Key_0 + (*k - '0');
        // The event text keeps the typed lower case, so the capitals in C0FFEE1 come from the
        // field and not from this loop.
        QKeyEvent press(QEvent::KeyPress, code, Qt::NoModifier, QString(QChar(*k)));
        // sendEvent delivers at once and does not take ownership, so the event may live on the
        // stack and the text is complete after the loop.
        QCoreApplication::sendEvent(line, &press);
      }
      widgetTexts.push_back(line->text().toStdString());
    }
    saved = OptionHost().SaveScreenshot(dlg.m_hWnd, (dir / "program_option_number_fields.png").string());
    root->findChild<QPushButton*>(QString::number(IDOK))->click();
  });
  ASSERT_EQ(dlg.DoModal(), IDOK);
  EXPECT_TRUE(saved);
  // The sizes must match before the loop indexes both vectors; a failed assertion inside the task
  // would leave this one short.
  ASSERT_EQ(widgetTexts.size(), cases.size());
  for (size_t i = 0; i < cases.size(); ++i) EXPECT_EQ(widgetTexts[i], cases[i].shown) << cases[i].id;
  // The key and the serial number are read back as hexadecimal, the count as decimal.
  EXPECT_EQ(dlg.Options().kpromKeys[0], 0xC0FFEE1u);
  EXPECT_EQ(dlg.Options().serialNumberStart, 0x1234u);
  EXPECT_EQ(dlg.Options().maxOfflineCount, 98u);
  quillon::ui::PumpPending();
  quillon::ui::SetHost(nullptr);
}

}  // namespace
