#pragma once
// What the windows whose Setting opens the Jozrek chip-setting dialog (Jozrek,
// Frazzik) give it from the jozrek_ settings and take back on OK: the KPROM
// keys and limits, the execute-only regions (bit i of the write flag: region i
// is written, its word base << 8 | pages) and the all-region lock.
#include <array>
#include <cstdint>

#include "config/app_config.hpp"
#include "dialogs/settings/security/trustzone_containers.hpp"

namespace quillon::families {

// The dialog shows the settings; a region the settings do not write shows the
// chip's word for it. The XOM page's window and its largest region are the
// identified part's.
void LoadJozrekChipSetting(const CAppConfig_All& c, const ChipFlashInfo& part, const std::array<uint32_t, 4>& chipXom,
                           settings::CDialogChipSetting_Jozrek& dialog);
// What the dialog confirmed goes back into the settings.
void StoreJozrekChipSetting(CAppConfig_All& c, const settings::CDialogChipSetting_Jozrek& dialog);

}  // namespace quillon::families
