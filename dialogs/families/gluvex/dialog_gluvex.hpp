#pragma once
// CDialog_Gluvex: the main window of the Gluvex series. Its files, banks,
// multi-file lists, SPROM last byte and offsets are those of the bank window;
// its record, CONFIG words and history and part differ.
#include "dialogs/families/gluvex/eleven_config_window.hpp"

namespace quillon::families {

inline constexpr UINT kGluvexTemplate = 273;

class CDialog_Gluvex : public CElevenConfigWindow {
 public:
  CDialog_Gluvex(CAppConfig_All* settings, std::string* projectPath, uint32_t seriesId, uint32_t displaySeriesId,
                 CWnd* parent = nullptr);
  ~CDialog_Gluvex() override;

 protected:
  bool HasBanks() const override { return true; }
  // A file too large for its region is refused with the other file checks,
  // once the confirmation and the batch question are answered, in the
  // region's text alone.
  bool RefusesTooLargeFileAfterQuestions() const override { return true; }
  bool FileRefusalSaysWhy() const override { return false; }
  // The Gluvex CONFIG dialog (CONFIG 0-2 and 8-10) for the part's flash and page.
  bool RunChipSettingDialog(const PartGroup& part, bool identified, flows::ConfigWords11& words) override;
};

}  // namespace quillon::families

using quillon::families::CDialog_Gluvex;
