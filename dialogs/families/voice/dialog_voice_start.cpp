// What a Start of the voice windows takes as the identified part allows it:
// the Haxvel parts' own rules over the choice, the question before a chosen
// file that holds nothing, and the CONFIG editors of the Setting button.
#include "dialogs/families/voice/dialog_voice.hpp"
#include "dialogs/settings/config_windows.hpp"
#include "platform/text/safe_format.hpp"
#include "platform/text/string_ids.hpp"
#include "platform/ui/res_strings.hpp"

namespace quillon::families {
namespace {

CString StartRes(UINT id, const char* name) { return LoadResString(id, name); }
#define SRES(id) StartRes(::id, #id)

}  // namespace

const flows::VoiceVariant& CDialogVoiceEx::Variant() const {
  const flows::VoiceVariant* v = flows::VoiceVariantOf(m_uChipSeries);
  return v ? *v : flows::KlozarVariant();
}

flows::VoiceStartChoice CDialogVoiceEx::StartChoiceOf(bool offline, bool largeOfflineStorage) const {
  const flows::VoiceStartChoice chosen{m_files[kVcFileAprom].program != FALSE, m_files[kVcFileSpi].program != FALSE,
                                       m_programConfig != FALSE, offline};
  return flows::ApplyVoiceStartRules(Variant(), m_layout, chosen, largeOfflineStorage);
}

void CDialogVoiceEx::ShapeStartSelection(flows::StartSelection& sel) {
  // An image file is what the user asked for by name; the rules are about a
  // Start on the connected part.
  if (sel.offlineToFile) return;
  const flows::VoiceStartChoice chosen{m_files[kVcFileAprom].program != FALSE, m_files[kVcFileSpi].program != FALSE,
                                       m_programConfig != FALSE, sel.offline};
  const flows::VoiceStartChoice kept = StartChoiceOf(sel.offline);
  if (kept.aprom == chosen.aprom && kept.config == chosen.config && kept.offline == chosen.offline) return;
  m_files[kVcFileAprom].program = kept.aprom;
  m_programConfig = kept.config;
  if (!kept.offline) sel.offline = sel.offlinePasswordOrLimit = false;
  sel.anyRegion = kept.aprom || kept.spi || kept.config;
}

UiProfile CDialogVoiceEx::UiForState(StateId state) {
  UiProfile p = CFlowFamilyDialog::UiForState(state);
  // The APROM of a part that keeps its program in the board's flash is not
  // this window's to write: its box is off and cleared.
  if (state == kStateConnected && !flows::VoiceApromRefusal(Variant(), m_layout).empty()) {
    p.controls.emplace_back(IDC_VC_CHECK_APROM, false);
    p.familyFlags |= kVoiceApromBoxCleared;
  }
  return p;
}

bool CDialogVoiceEx::FileHoldsData(int file) {
  RefreshFile(file);
  Lock();
  const CHexBinFile& image = m_files[file].image;
  const bool data = image.IsLoaded() && image.m_length != 0;
  Unlock();
  return data;
}

bool CDialogVoiceEx::AskForFile(int file, const std::string& lead) {
  if (FileHoldsData(file)) return true;
  Lock();
  const std::string path = m_files[file].name.str();
  Unlock();
  const std::string empty = text::SafeFormat(SRES(IDS_FILE_EMPTY).str(), path);
  MessageBox((lead + "\n" + empty).c_str(), nullptr, MB_ICONWARNING);
  OnRegionFile(file);
  if (FileHoldsData(file)) return true;
  Lock();
  const std::string chosen = m_files[file].name.str();
  Unlock();
  MessageBox(text::SafeFormat(SRES(IDS_FILE_EMPTY).str(), chosen).c_str(), nullptr, MB_ICONERROR);
  return false;
}

std::string CDialogVoiceEx::StartConfigCheck() const {
  // The Klozar parts are checked by their editor's rules, the Haxvel parts by
  // the series' lock rule; a part without either is not questioned.
  std::string editor = "Klozar";
  if (!Haxvel()) {
    const std::string& part = m_layout.record.partName;
    if (part == "Lexvorn" || part == "Worvazil")
      editor = "Lexvorn";
    else if (part == "Mizrok" || part == "Xivrozal" || part == "Yozvaril")
      editor = "Mizrok";
    else
      return {};
  }
  const ConfigSet shown = ConfigTextSet();
  return settings::GetConfigWarning(editor, settings::Words(shown.begin(), shown.begin() + 5));
}

void CDialogVoiceEx::OnStart() {
  // A chosen region whose file holds nothing is asked for before anything
  // else: the user may choose the file now.
  Lock();
  const bool offline = m_pConfig->klozar_program_option_offline_mode, write = m_pConfig->klozar_program_option_write;
  m_files[kVcFileAprom].program = IsDlgButtonChecked(IDC_VC_CHECK_APROM) == BST_CHECKED;
  m_files[kVcFileSpi].program = IsDlgButtonChecked(IDC_VC_CHECK_SPI) == BST_CHECKED;
  m_programConfig = IsDlgButtonChecked(IDC_FAMILY_CHECK_CONFIG) == BST_CHECKED;
  const flows::VoiceStartChoice choice = StartChoiceOf(offline, flows::OfflineSpiCapable(m_adapter));
  const std::string configWarning = choice.config && write ? StartConfigCheck() : std::string();
  std::string device;
  const std::string storage = flows::GetStorageNames(m_pConfig->klozar_default_extstorage_type, Channel(), &device);
  Unlock();
  // Words that lock the chip (or that its part's editor would question) are
  // looked at once more before anything else is asked.
  if (!configWarning.empty() && MessageBox(text::SafeFormat(SRES(IDS_CHECK_CONFIG).str(), configWarning).c_str(),
                                           nullptr, MB_YESNO | MB_ICONWARNING | MB_DEFBUTTON2) != IDYES)
    return;
  // The Haxvel windows build an offline image from the APROM file; the
  // Klozar windows ask for it where it is written.
  const bool apromWanted = Haxvel() ? choice.offline || choice.aprom : choice.aprom && write;
  if (apromWanted && !AskForFile(kVcFileAprom, SRES(IDS_LOAD_APROM_FILE).str())) return;
  const bool spiWanted = choice.spi && !choice.offline && (Haxvel() || write);
  if (spiWanted && !AskForFile(kVcFileSpi, "\n" + storage + " " + device + ":")) return;
  CFlowFamilyDialog::OnStart();
}

void CDialogVoiceEx::OnSetting() {
  Lock();
  const std::string editor = flows::VoiceConfigEditor(Variant(), m_layout);
  const ConfigSet shown = ConfigTextSet();
  Unlock();
  // The parts of the Haxvel series have no editor of their own.
  if (editor.empty()) return;
  const auto dlg = settings::MakeConfigWindow(editor, {}, this);
  dlg->m_uConfig.assign(shown.begin(), shown.begin() + 5);
  if (dlg->DoModal() != IDOK) return;
  ConfigSet words = shown;
  for (size_t i = 0; i < 5 && i < dlg->m_uConfig.size(); ++i) words[i] = dlg->m_uConfig[i];
  UpdateData(TRUE);
  StoreSettings();
  // Shown and moved to the front of the history.
  TakeConfigSet(words);
  LoadSettings();
  UpdateData(FALSE);
}

}  // namespace quillon::families
