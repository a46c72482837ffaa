#pragma once
// CDialog_Tazren_Fozrel: the main window of the Tazren and Exzolt series (LDROM,
// APROM, data flash and two CONFIG words).
#include "dialogs/families/tazren_fozrel/dialog_tazren_group.hpp"

namespace quillon::families {

inline constexpr UINT kTazrenTemplate = 101;
inline constexpr uint32_t kSeriesTazren = 2190, kSeriesExzolt = 2456;

class CDialog_Tazren_Fozrel : public CDialogTazrenGroup {
 public:
  CDialog_Tazren_Fozrel(CAppConfig_All* settings, std::string* projectPath, uint32_t seriesId, uint32_t displaySeriesId,
                        CWnd* parent = nullptr);
  ~CDialog_Tazren_Fozrel() override;

 protected:
  const ConfigDialogRules& ConfigRules() const override;
  int ConfigKind(uint32_t productId, uint32_t deviceId) const override;
};

}  // namespace quillon::families

using quillon::families::CDialog_Tazren_Fozrel;
