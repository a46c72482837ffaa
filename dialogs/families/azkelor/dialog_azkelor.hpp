#pragma once
// CDialog_Azkelor: the main window of the Azkelor, Lozrin and Nezvar series
// (LDROM, APROM, data flash, SPROM with its last byte, two CONFIG words).
#include "dialogs/families/tazren_fozrel/dialog_tazren_group.hpp"

namespace quillon::families {

inline constexpr UINT kAzkelorTemplate = 202;
inline constexpr uint32_t kSeriesAzkelor = 2206, kSeriesLozrin = 2202, kSeriesNezvar = 2477;

class CDialog_Azkelor : public CDialogTazrenGroup {
 public:
  CDialog_Azkelor(CAppConfig_All* settings, std::string* projectPath, uint32_t seriesId, uint32_t displaySeriesId,
                  CWnd* parent = nullptr);
  ~CDialog_Azkelor() override;

 protected:
  const ConfigDialogRules& ConfigRules() const override;
  int ConfigKind(uint32_t productId, uint32_t deviceId) const override;
};

}  // namespace quillon::families

using quillon::families::CDialog_Azkelor;
