#pragma once
// CElevenConfigWindow: the bank window's controls for chips with eleven
// CONFIG words (Gluvex, Hozmar). The window's CONFIG texts hold all eleven (it
// shows those it has a text for); Setting opens the family's CONFIG dialog over
// all eleven, the history keeps all eleven, and a Start with Config writes them.
#include <array>

#include "dialogs/families/config_history.hpp"
#include "dialogs/families/common/bank_window.hpp"
#include "flows/families/eleven_config.hpp"

namespace quillon::families {

class CElevenConfigWindow : public CBankWindow {
 public:
  BOOL OnInitDialog() override;
  // Setting: the family's CONFIG dialog for the identified chip; without one
  // the part popup first chooses the part, which the window works for once the
  // dialog is confirmed.
  void OnElevenSetting();
  // The eleven words as the window shows them.
  flows::ConfigWords11 ElevenConfigShown();

  DECLARE_MESSAGE_MAP()

 protected:
  CElevenConfigWindow(CAppConfig_All* settings, std::string* projectPath, uint32_t seriesId, uint32_t displaySeriesId,
                      UINT templateId, const flows::FamilyRecord& family, std::span<const RegionControls> controls,
                      const flows::ElevenConfigFacts& facts, CWnd* parent);
  // The family's CONFIG dialog over the words, for the part (the identified
  // chip when `identified`); false when it is cancelled.
  virtual bool RunChipSettingDialog(const PartGroup& part, bool identified, flows::ConfigWords11& words) = 0;
  void OnPartGroup(UINT command, const PartGroup& group) override;
  // All eleven words are the texts', the box rows' and the history's.
  size_t ConfigWordsShown() const override { return flows::kElevenConfigWords; }
  // The box shows the chip's, the adapter's and the history's eleven words in
  // the family's lines; words neither the chip nor the adapter gave are the
  // family's erased ones.
  ConfigBoxLayout ConfigLayout() const override { return m_boxLayout; }
  ConfigSet ChipConfigSet() const override { return WordsOver(m_facts.erased, m_layout.configArea); }
  ConfigSet AdapterConfigSet() const override { return WordsOver(m_facts.erased, m_adapterWords); }
  // A row holds the words the family sets; the others stay erased.
  ConfigSet HistoryRowOf(const ConfigSet& words) const override {
    return flows::ElevenConfigToWrite(m_facts, words, true);
  }
  std::array<uint32_t, 4> ConfigToProgram() const override;
  // CONFIG4 to CONFIG10 go with the first four.
  void FillJob(flows::FamilyJob& job) const override;
  // The files a Start writes, bank 1 checked right after bank 0.
  CString ProgramFilesRefusal(bool program) const override;
  // The shown words (under the lock).
  flows::ConfigWords11 ShownWords() const;

  // How the family's box lays out a set of words (set by the family's window).
  ConfigBoxLayout m_boxLayout;

 private:
  void OpenElevenConfig(UINT command, const PartGroup* group);

  flows::ElevenConfigFacts m_facts;
};

}  // namespace quillon::families
