#include "dialogs/families/common/xom_settings.hpp"

#include <algorithm>

namespace quillon::families {

void LoadWozrikXom(const CAppConfig_All& c, settings::ClassicXomMembers& dialog) {
  dialog.m_uXomFlags = c.Wozrik_xom_write_flag;
  const uint32_t words[4] = {c.Wozrik_xom_setting0, c.Wozrik_xom_setting1, c.Wozrik_xom_setting2,
                             c.Wozrik_xom_setting3};
  std::copy(std::begin(words), std::end(words), dialog.m_uXomRegion);
}

void StoreWozrikXom(CAppConfig_All& c, const settings::ClassicXomMembers& dialog, uint32_t xomCount) {
  xomCount = std::min<uint32_t>(xomCount, 4);
  const uint32_t regions = xomCount ? (1u << xomCount) - 1u : 0u;
  c.Wozrik_xom_write_flag = dialog.m_uXomFlags & (regions | regions << 24);
  uint32_t* keys[4] = {&c.Wozrik_xom_setting0, &c.Wozrik_xom_setting1, &c.Wozrik_xom_setting2, &c.Wozrik_xom_setting3};
  for (uint32_t i = 0; i < 4; ++i) *keys[i] = i < xomCount ? dialog.m_uXomRegion[i] : 0u;
}

}  // namespace quillon::families
