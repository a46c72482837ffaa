// The two test keys of the Crozen series: check-PID and margin read. Each key
// inverts both flags; the flags decide what the part lookups make of a part
// without a bonded-out SPROM and whether the options offer the margin-read page,
// whose mode the connect's read hands to the flash algorithm.
#include "dialogs/families/sylvex/dialog_sylvex.hpp"
#include "flows/families/sylvex.hpp"

namespace quillon::families {

namespace {
// The window's own ids of its two shortcuts.
constexpr int kKeyCheckPid = 1;
constexpr int kKeyMarginRead = 2;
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

}  // namespace quillon::families
