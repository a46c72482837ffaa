#pragma once
// CDialog_Gluvex: the main window of the Gluvex series. Its files, banks,
// multi-file lists, SPROM last byte and offsets are those of the Sylvex window;
// its record, CONFIG history and part differ.
#include "dialogs/families/sylvex/dialog_sylvex.hpp"

namespace quillon::families {

inline constexpr UINT kGluvexTemplate = 273;

class CDialog_Gluvex : public CDialog_Sylvex {
 public:
  CDialog_Gluvex(CAppConfig_All* settings, std::string* projectPath, uint32_t seriesId, uint32_t displaySeriesId,
                 CWnd* parent = nullptr);
  ~CDialog_Gluvex() override;

 protected:
  bool HasBanks() const override { return true; }
  std::optional<flows::OfflineFamilyFacts> OfflineFamily() const override;
};

}  // namespace quillon::families

using quillon::families::CDialog_Gluvex;
