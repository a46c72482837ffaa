// The bank window's menu commands that follow the worker: Export and Create
// Offline USB/SD File by state, Erase Whole Target Chip by the chip information,
// and the settings saved once a program run used serial numbers.
#include <algorithm>

#include "dialogs/base/project_io.hpp"
#include "dialogs/families/common/bank_window.hpp"

namespace quillon::families {
namespace {

enum class MenuRule { Off, On, NotBatch };

struct MenuRow {
  quillon::dlg::StateId state;
  MenuRule exportProject, offlineFile;
};

// Export needs an open adapter and no operation running; the image file also a
// connected chip. A batch keeps both away: the next chip is programmed as the
// last one was. States without a row leave the commands as they are.
constexpr MenuRow kMenuRows[] = {
    {kStateIdle, MenuRule::Off, MenuRule::Off},
    {kStateDisconnected, MenuRule::Off, MenuRule::Off},
    {kStateNoAdapter, MenuRule::Off, MenuRule::Off},
    {kStateReadAdapterData, MenuRule::Off, MenuRule::Off},
    {kStateCheckTarget, MenuRule::NotBatch, MenuRule::Off},
    {kStateConnect, MenuRule::Off, MenuRule::Off},
    {kStateConnected, MenuRule::NotBatch, MenuRule::NotBatch},
    {kStateProgram, MenuRule::Off, MenuRule::Off},
    {kStateCreateOffline, MenuRule::Off, MenuRule::Off},
    {kStateEraseChip, MenuRule::Off, MenuRule::Off},
};

}  // namespace

void CBankWindow::AddMenuCommands(UiProfile& p, StateId state) const {
  const auto row =
      std::find_if(std::begin(kMenuRows), std::end(kMenuRows), [state](const MenuRow& r) { return r.state == state; });
  if (row == std::end(kMenuRows)) return;
  std::erase_if(p.commands,
                [](const auto& c) { return c.first == ID_PROJECT_EXPORT || c.first == ID_TOOL_OFFLINE_FILE; });
  auto on = [this](MenuRule rule) { return rule == MenuRule::On || (rule == MenuRule::NotBatch && !m_batch); };
  p.commands.emplace_back(ID_PROJECT_EXPORT, on(row->exportProject));
  p.commands.emplace_back(ID_TOOL_OFFLINE_FILE, on(row->offlineFile));
}

void CBankWindow::EnableEraseChipCommand(bool hasPartText) {
  // Without a chip text the command stays usable while the worker looks for or
  // watches a chip; it is greyed only while the window waits for Connect.
  Lock();
  const StateId s = GetState();
  Unlock();
  const bool on = hasPartText || (s != kStateDisconnected && s != kStateIdle);
  if (CMenu* menu = GetMenu())
    menu->EnableMenuItem(ID_OPERATION_ERASE_CHIP, MF_BYCOMMAND | (on ? MF_ENABLED : MF_GRAYED));
}

void CBankWindow::GreyWorkerCommands() {
  if (CMenu* menu = GetMenu())
    for (UINT id : {ID_PROJECT_EXPORT, ID_OPERATION_ERASE_CHIP, ID_TOOL_OFFLINE_FILE})
      menu->EnableMenuItem(id, MF_BYCOMMAND | MF_GRAYED);
}

void CBankWindow::OnSerialNumbersUsed(uint32_t count) {
  (m_pConfig->*m_series.keys->snStart) += count;
  SaveSettings(false);
  // A start with the project open reads the counter from the project: it is
  // counted there too, or the next start hands the same numbers out again.
  StoreCountersInProject();
}

}  // namespace quillon::families
