#pragma once
// CDialog_Hozmar: the main window of the Hozmar series. Its files, banks,
// multi-file lists and offsets are those of the Sylvex window; its record, keys,
// CONFIG history, part and the OTP row differ.
#include "dialogs/families/sylvex/dialog_sylvex.hpp"

namespace quillon::families {

inline constexpr UINT kHozmarTemplate = 256;

class CDialog_Hozmar : public CDialog_Sylvex {
 public:
  CDialog_Hozmar(CAppConfig_All* settings, std::string* projectPath, uint32_t seriesId, uint32_t displaySeriesId,
                 CWnd* parent = nullptr);
  ~CDialog_Hozmar() override;

  BOOL OnInitDialog() override;

 protected:
  bool HasBanks() const override { return true; }
  std::optional<flows::OfflineFamilyFacts> OfflineFamily() const override;
};

}  // namespace quillon::families

using quillon::families::CDialog_Hozmar;
