/*
 * Copies the family's option record into the option page's record and back. PageOptionsOf and
 * TakePageOptions do this for a caller that runs the page itself, and RunTavrelTabbedOptions does
 * it around its own modal dialog. Both paths use SharedOptionFields for fields that match one to
 * one and handle the inverted choices beside it.
 */
#include "dialogs/families/common/tabbed_options.hpp"

#include "dialogs/settings/options/dialog_option_tabs.hpp"

namespace quillon::families {
namespace {

// Pages of the tabbed options: the program options, and the margin read too.
constexpr int kProgramOptionPage = 1;
// The values are bits of pageMask: 3 keeps bit 0 of the program options and adds bit 1.
constexpr int kPagesWithMarginRead = 3;

// The fields the family's option record and the tabbed page's record share, as
// pairs (the family's, the page's).
template <typename Pair>
void SharedOptionFields(settings::ProgramOptions& o, settings::PageOptions& p, Pair pair) {
  // The callback decides the direction, so one list serves both ways and a field added here is
  // copied to the page and back. The family's field comes first in each pair.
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

// Modes 9 and 10 pass through only with readBack set: (9, true) gives 9, while (9, false) and (0,
// true) give 4.
uint32_t MarginReadFunction(int marginMode, bool readBack) {
  if (readBack && (marginMode == kMarginProgramVerify || marginMode == kMarginEraseVerify))
    return static_cast<uint32_t>(marginMode);
  return 4;
}

settings::PageOptions PageOptionsOf(const settings::ProgramOptions& o) {
  settings::PageOptions p;
  p.eraseWholeChip = !o.partialErase;
  // The page names the power choice by what it turns off.
  p.disablePowerAfterDisconnect = !o.supplyPowerAfterDisconnect;
  // The defaults only go to the page; TakePageOptions does not bring them back.
  p.defaultTargetVoltage = o.defaultTargetVoltage;
  p.defaultSerialNumberAddress = o.defaultSerialNumberAddress;
  // SharedOptionFields takes both records by non-const reference, so a const source has to be
  // copied first.
  settings::ProgramOptions copy = o;
  SharedOptionFields(copy, p, [](auto& from, auto& to) { to = from; });
  return p;
}

void TakePageOptions(settings::ProgramOptions& o, const settings::PageOptions& page) {
  settings::PageOptions p = page;
  SharedOptionFields(o, p, [](auto& to, auto& from) { to = from; });
  o.partialErase = !p.eraseWholeChip;
  o.supplyPowerAfterDisconnect = !p.disablePowerAfterDisconnect;
}

bool RunTavrelTabbedOptions(CWnd* parent, settings::ProgramOptions& o, const settings::ProgramOptionContext& context,
                            bool marginPage, int& marginMode) {
  CDialogProgramOptionTab_Tavrel dlg(context.firmwareVersion, context.adapterVoltageMask, context.chipType,
                                     context.voltageChoiceMask, parent);
  settings::TabbedOptions& r = dlg.Record();
  r.pageMask = marginPage ? kPagesWithMarginRead : kProgramOptionPage;
  r.marginReadMode = marginMode;
  r.options.eraseWholeChip = !o.partialErase;
  // The page names the power choice by what it turns off.
  r.options.disablePowerAfterDisconnect = !o.supplyPowerAfterDisconnect;
  r.options.defaultTargetVoltage = o.defaultTargetVoltage;
  r.options.defaultSerialNumberAddress = o.defaultSerialNumberAddress;
  SharedOptionFields(o, r.options, [](auto& from, auto& to) { to = from; });
  // The edits live in the dialog's record until here, so leaving now touches neither o nor
  // marginMode.
  if (dlg.DoModal() != IDOK) return false;
  settings::TabbedOptions& back = dlg.Record();
  SharedOptionFields(o, back.options, [](auto& to, auto& from) { to = from; });
  o.partialErase = !back.options.eraseWholeChip;
  o.supplyPowerAfterDisconnect = !back.options.disablePowerAfterDisconnect;
  marginMode = back.marginReadMode;
  return true;
}

}  // namespace quillon::families
