#include "dialogs/families/common/jozrek_chip_setting.hpp"

namespace quillon::families {

void LoadJozrekChipSetting(const CAppConfig_All& c, const ChipFlashInfo& part, const std::array<uint32_t, 4>& chipXom,
                           settings::CDialogChipSetting_Jozrek& dlg) {
  dlg.m_uXomStart = part.xomStart;
  dlg.m_uXomEnd = part.xomEnd;
  dlg.m_uXomMaxPages = part.xomMaxPages;
  dlg.m_uKpromKey[0] = c.jozrek_kprom_option_key0;
  dlg.m_uKpromKey[1] = c.jozrek_kprom_option_key1;
  dlg.m_uKpromKey[2] = c.jozrek_kprom_option_key2;
  dlg.m_uKpromPowerOnLimit = static_cast<unsigned>(c.jozrek_kprom_option_kpmax);
  dlg.m_uKpromPerPowerOnLimit = static_cast<unsigned>(c.jozrek_kprom_option_kemax);
  dlg.m_uKpromProtect = c.jozrek_kprom_option_keyen;
  dlg.m_bKpromShow = c.jozrek_kprom_option_showkey;
  dlg.m_bKpromRecord = c.jozrek_kprom_option_record;
  dlg.m_bKpromUpdate = c.jozrek_program_kprom;
  dlg.m_uXomFlags = c.jozrek_xom_write_flag;
  const uint32_t settingsXom[4] = {c.jozrek_xom_setting0, c.jozrek_xom_setting1, c.jozrek_xom_setting2,
                                   c.jozrek_xom_setting3};
  for (uint32_t i = 0; i < 4; ++i)
    dlg.m_uXomRegion[i] = (c.jozrek_xom_write_flag & (1u << i)) ? settingsXom[i] : chipXom[i];
  dlg.m_bAllLock = c.jozrek_all_region_lock;
}

void StoreJozrekChipSetting(CAppConfig_All& c, const settings::CDialogChipSetting_Jozrek& dlg) {
  c.jozrek_kprom_option_key0 = dlg.m_uKpromKey[0];
  c.jozrek_kprom_option_key1 = dlg.m_uKpromKey[1];
  c.jozrek_kprom_option_key2 = dlg.m_uKpromKey[2];
  c.jozrek_kprom_option_kpmax = static_cast<int>(dlg.m_uKpromPowerOnLimit);
  c.jozrek_kprom_option_kemax = static_cast<int>(dlg.m_uKpromPerPowerOnLimit);
  c.jozrek_kprom_option_keyen = dlg.m_uKpromProtect;
  c.jozrek_kprom_option_showkey = dlg.m_bKpromShow != 0;
  c.jozrek_kprom_option_record = dlg.m_bKpromRecord != 0;
  c.jozrek_program_kprom = dlg.m_bKpromUpdate != 0;
  c.jozrek_xom_write_flag = dlg.m_uXomFlags;
  c.jozrek_xom_setting0 = dlg.m_uXomRegion[0];
  c.jozrek_xom_setting1 = dlg.m_uXomRegion[1];
  c.jozrek_xom_setting2 = dlg.m_uXomRegion[2];
  c.jozrek_xom_setting3 = dlg.m_uXomRegion[3];
  c.jozrek_all_region_lock = dlg.m_bAllLock != 0;
}

}  // namespace quillon::families
