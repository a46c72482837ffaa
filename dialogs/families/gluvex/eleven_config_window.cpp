#include "dialogs/families/gluvex/eleven_config_window.hpp"

#include <algorithm>
#include <vector>

#include "dialogs/families/config_history.hpp"
#include "flows/region_kind.hpp"

namespace quillon::families {

BEGIN_MESSAGE_MAP(CElevenConfigWindow, CBankWindow)
ON_BN_CLICKED(IDC_SY_SETTING, &CElevenConfigWindow::OnElevenSetting)
END_MESSAGE_MAP()

CElevenConfigWindow::CElevenConfigWindow(CAppConfig_All* settings, std::string* projectPath, uint32_t seriesId,
                                         uint32_t displaySeriesId, UINT templateId, const flows::FamilyRecord& family,
                                         std::span<const RegionControls> controls,
                                         const flows::ElevenConfigFacts& facts, CWnd* parent)
    : CBankWindow(settings, projectPath, seriesId, displaySeriesId, templateId, family, controls, parent),
      m_facts(facts) {}

BOOL CElevenConfigWindow::OnInitDialog() {
  const BOOL result = CBankWindow::OnInitDialog();
  // The newest history row (as the box shows it) gives all eleven words;
  // without one the erased set.
  InitConfigTextSet(m_facts.erased);
  FillConfigHistory();
  return result;
}

flows::ConfigWords11 CElevenConfigWindow::ShownWords() const {
  flows::ConfigWords11 words = ConfigTextSet();
  // Words the window has no text for are not the user's.
  for (size_t i = 0; i < words.size(); ++i)
    if (!(m_facts.editedMask & (1u << i))) words[i] = m_facts.erased[i];
  return words;
}

flows::ConfigWords11 CElevenConfigWindow::ElevenConfigShown() {
  Lock();
  const flows::ConfigWords11 words = ShownWords();
  Unlock();
  return words;
}

std::array<uint32_t, 4> CElevenConfigWindow::ConfigToProgram() const {
  const flows::ConfigWords11 w = flows::ElevenConfigToWrite(m_facts, ShownWords(), m_pConfig->*m_series.keys->write);
  return {w[0], w[1], w[2], w[3]};
}

void CElevenConfigWindow::FillJob(flows::FamilyJob& job) const {
  CBankWindow::FillJob(job);
  if (!job.config) return;
  const flows::ConfigWords11 w = flows::ElevenConfigToWrite(m_facts, ShownWords(), job.program);
  job.config = std::array<uint32_t, 4>{w[0], w[1], w[2], w[3]};
  job.configTail.assign(w.begin() + 4, w.end());
}

void CElevenConfigWindow::OnElevenSetting() {
  Lock();
  const bool identified = m_layout.productId != 0;
  Unlock();
  if (identified || !m_partGroupPopup.HasPopup()) return OpenElevenConfig(0, nullptr);
  m_partGroupPopup.Show(this);
}

void CElevenConfigWindow::OnPartGroup(UINT command, const PartGroup& group) { OpenElevenConfig(command, &group); }

void CElevenConfigWindow::OpenElevenConfig(UINT command, const PartGroup* group) {
  Lock();
  const bool identified = m_layout.productId != 0;
  if (identified) group = nullptr;
  PartGroup part = group ? *group : PartGroup{PartLayout().partCode, PartLayout().productId};
  if (identified) part = {m_layout.partCode, m_layout.productId};
  if (!part.productId) part.productId = m_defaultPart.productId;
  if (!part.partCode) part.partCode = m_defaultPart.partCode;
  flows::ConfigWords11 words = ShownWords();
  Unlock();
  if (!RunChipSettingDialog(part, identified, words)) return;
  if (group) {
    m_partGroupPopup.Confirmed(command);
    if (SwitchPart(*group, PartSource::Chosen)) ShowSwitchedPart(PartSource::Chosen);
  }
  TakeConfigSet(words);
}

CString CElevenConfigWindow::ProgramFilesRefusal(bool program) const {
  if (!program) return {};
  // Both banks of APROM are one region to the user: its two files are
  // refused first, then the other regions in the order of their rows.
  std::vector<size_t> order;
  for (int kind : {flows::kRegionAprom, flows::kRegionAprom1})
    for (size_t f = 0; f < m_rows.size(); ++f)
      if (m_rows[f].kind == kind) order.push_back(f);
  for (size_t f = 0; f < m_rows.size(); ++f)
    if (std::find(order.begin(), order.end(), f) == order.end()) order.push_back(f);
  for (size_t f : order)
    if (m_files[f].program)
      if (CString refusal = FileRefusal(f); !refusal.IsEmpty()) return refusal;
  return {};
}

}  // namespace quillon::families
