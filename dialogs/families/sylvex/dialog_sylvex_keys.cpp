// The two test keys of the Crozen series: check-PID and margin read. Each key
// inverts both flags; the flags decide what the part lookups make of a part
// without a bonded-out SPROM and whether the options offer the margin-read page,
// whose mode the connect's read hands to the flash algorithm.
#include "dialogs/families/sylvex/dialog_sylvex.hpp"
#include "dialogs/settings/options/dialog_option_tabs.hpp"
#include "flows/families/sylvex.hpp"

namespace quillon::families {

namespace {
// The window's own ids of its two shortcuts.
constexpr int kKeyCheckPid = 1;
constexpr int kKeyMarginRead = 2;
// The margin-read modes the flash algorithm takes as its read function code.
constexpr int kMarginProgramVerify = 9;
constexpr int kMarginEraseVerify = 10;
// Pages of the tabbed options: the program options, and the margin read too.
constexpr int kProgramOptionPage = 1;
constexpr int kPagesWithMarginRead = 3;

// The fields the family's option record and the tabbed page's record share, as
// pairs (the family's, the page's).
template <typename Pair>
void SharedOptionFields(::quillon::settings::ProgramOptions& o, ::quillon::settings::PageOptions& p, Pair pair) {
  pair(o.erase, p.erase);
  pair(o.program, p.program);
  pair(o.verify, p.verify);
  pair(o.writeSerialNumber, p.writeSerialNumber);
  pair(o.resetAfterProgramming, p.resetAfterProgramming);
  pair(o.serialNumberStart, p.serialNumberStart);
  pair(o.serialNumberAddress, p.serialNumberAddress);
  pair(o.offlineMode, p.offlineMode);
  pair(o.useOfflinePassword, p.useOfflinePassword);
  pair(o.offlinePassword, p.offlinePassword);
  pair(o.limitOfflineCount, p.limitOfflineCount);
  pair(o.maxOfflineCount, p.maxOfflineCount);
  pair(o.autoProgramming, p.autoProgramming);
  pair(o.directProgrammingMode, p.directProgrammingMode);
  pair(o.targetVoltage, p.targetVoltage);
}
}  // namespace

void CDialog_Sylvex::RegisterTestKeys() {
  if (m_uChipSeries != static_cast<uint32_t>(flows::kSeriesCrozen)) return;
  // A combination another window of the program holds already is left to it.
  ::RegisterHotKey(m_hWnd, kKeyCheckPid, MOD_CONTROL | MOD_ALT, 'J');
  ::RegisterHotKey(m_hWnd, kKeyMarginRead, MOD_CONTROL | MOD_ALT, 'M');
}

LRESULT CDialog_Sylvex::OnHotKey(WPARAM, LPARAM) {
  if (m_uChipSeries != static_cast<uint32_t>(flows::kSeriesCrozen)) return 0;
  Lock();
  const bool marginWasOn = m_marginReadTest;
  m_checkPidTest = !m_checkPidTest;
  m_marginReadTest = !marginWasOn;
  if (marginWasOn) m_marginRead = 0;
  Unlock();
  return 0;
}

uint32_t CDialog_Sylvex::ConnectReadFunction(bool readBack) const {
  const int margin = m_marginRead;
  if (readBack && (margin == kMarginProgramVerify || margin == kMarginEraseVerify)) return uint32_t(margin);
  return 4;
}

bool CDialog_Sylvex::RunOptionDialog(::quillon::settings::ProgramOptions& o,
                                     const ::quillon::settings::ProgramOptionContext& context) {
  // The tabbed options; the margin-read page joins them while the test flag is on.
  CDialogProgramOptionTab_Tavrel dlg(context.firmwareVersion, context.adapterVoltageMask, context.chipType,
                                     context.voltageChoiceMask, this);
  ::quillon::settings::TabbedOptions& r = dlg.Record();
  r.pageMask = m_marginReadTest ? kPagesWithMarginRead : kProgramOptionPage;
  r.marginReadMode = m_marginRead;
  r.options.eraseWholeChip = !o.partialErase;
  // The page names the power choice by what it turns off.
  r.options.disablePowerAfterDisconnect = !o.supplyPowerAfterDisconnect;
  r.options.defaultTargetVoltage = o.defaultTargetVoltage;
  r.options.defaultSerialNumberAddress = o.defaultSerialNumberAddress;
  SharedOptionFields(o, r.options, [](auto& from, auto& to) { to = from; });
  if (dlg.DoModal() != IDOK) return false;
  ::quillon::settings::TabbedOptions& back = dlg.Record();
  SharedOptionFields(o, back.options, [](auto& to, auto& from) { to = from; });
  o.partialErase = !back.options.eraseWholeChip;
  o.supplyPowerAfterDisconnect = !back.options.disablePowerAfterDisconnect;
  m_marginRead = back.marginReadMode;
  return true;
}

}  // namespace quillon::families
