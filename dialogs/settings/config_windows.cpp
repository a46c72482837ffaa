#include "dialogs/settings/config_windows.hpp"

#include "dialogs/settings/encodings.hpp"
#include "dialogs/settings/region_math.hpp"

namespace quillon::settings {

namespace {

std::uint32_t Erased(const ConfigDialogTable& table) { return table.wordDigits == 2 ? 0xFFu : 0xFFFFFFFFu; }

}  // namespace

FrameSetup FrameSetupOf(const ConfigDialogTable& table) {
  FrameSetup setup;
  setup.templateId = static_cast<UINT>(table.templateId);
  setup.table = [codec = table.codec](const RegionSizes&) { return codec; };
  setup.words = table.codec.WordCount();
  setup.sizes = table.sizes;
  setup.wordTexts = table.wordTexts;
  setup.wordDigits = table.wordDigits;
  setup.layout = table.layout;
  setup.dataFlash = table.dataFlash;
  setup.setUp = [combos = table.combos](CDialog& window, const RegionSizes&) {
    for (const ComboList& c : combos) {
      CWnd* combo = window.GetDlgItem(c.id);
      if (!combo) continue;
      combo->SendMessage(CB_RESETCONTENT);
      for (const std::string& item : c.items)
        combo->SendMessage(CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(item.c_str()));
    }
  };
  if (!table.buttons.empty()) {
    // Controls whose enabling depends on other fields (pin choices that
    // exclude each other) follow the words after every decode.
    setup.afterShow = [table](CDialog& window, const Words& words, const ControlState& state) {
      for (const ButtonEnable& b : table.buttons)
        if (CWnd* c = window.GetDlgItem(b.control))
          c->EnableWindow(ConfigControlEnabled(table, b.control, words, state) ? TRUE : FALSE);
    };
  }
  return setup;
}

template <class Frame>
CConfigTableWindow<Frame>::CConfigTableWindow(ConfigDialogTable table, CWnd* parent)
    : Frame(FrameSetupOf(table), parent), m_table(std::move(table)) {
  this->m_uConfig.assign(m_table.codec.WordCount(), Erased(m_table));
}

template <class Frame>
BOOL CConfigTableWindow<Frame>::OnInitDialog() {
  // The bits a part forces before the first decoding (a fixed data flash).
  this->m_uConfig.resize(m_table.codec.WordCount(), Erased(m_table));
  for (const auto& [word, bits] : m_table.openSetBits) this->m_uConfig[static_cast<std::size_t>(word)] |= bits;
  for (const auto& [word, value] : m_table.openWords) this->m_uConfig[static_cast<std::size_t>(word)] = value;
  return Frame::OnInitDialog();
}

template class CConfigTableWindow<CConfigDialog>;
template class CConfigTableWindow<CConfigTablePageFrame>;

void CConfigTablePageFrame::ConfigToControls(int changedId) {
  CConfigPage::ConfigToControls(changedId);
  const DataFlashForm& df = m_setup.dataFlash;
  const auto baseWord = static_cast<std::size_t>(df.baseWord);
  if (df.kind != DataFlashForm::Kind::Text || baseWord >= m_uConfig.size()) return;
  const DataFlashShown shown = ShowDataFlashForm(df, m_uConfig, Sizes());
  if (shown.moved) m_uConfig[baseWord] = shown.base;
}

void CConfigTablePageFrame::OnDataFlashBaseDeltaPos(int delta) {
  CConfigPage::OnDataFlashBaseDeltaPos(delta);
  const DataFlashForm& df = m_setup.dataFlash;
  const auto baseWord = static_cast<std::size_t>(df.baseWord);
  if (df.kind != DataFlashForm::Kind::Text || baseWord >= m_uConfig.size() ||
      IsDlgButtonChecked(kIdDataFlashEnable) != BST_CHECKED)
    return;
  CString text;
  GetDlgItemText(kIdDataFlashBase, text);
  m_uConfig[baseWord] = ParseHex(text.str());
}

std::unique_ptr<CConfigFrame> MakeConfigWindow(std::string_view name, const ConfigDialogArgs& args, CWnd* parent) {
  ConfigDialogTable table = MakeConfigDialog(name, args);
  if (table.page) return std::make_unique<CConfigurationPage>(std::move(table), parent);
  return std::make_unique<CDialogConfiguration>(std::move(table), parent);
}

}  // namespace quillon::settings
