#pragma once
// CDialog_Novrix: the main window of the Novrix and Abzirel series, the
// TrustZone two-bank window over the family's record.
#include <cstdint>
#include <string>

#include "dialogs/families/common/tz_bank_window.hpp"

namespace quillon::families {

class CDialog_Novrix : public CTzBankWindow {
 public:
  CDialog_Novrix(CAppConfig_All* settings, std::string* projectPath, uint32_t seriesId, uint32_t displaySeriesId,
                 CWnd* parent = nullptr);
  ~CDialog_Novrix() override;
};

}  // namespace quillon::families

using quillon::families::CDialog_Novrix;
