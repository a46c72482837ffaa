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
  sel.verifyAlone = true;
  const flows::VoiceStartChoice chosen{m_files[kVcFileAprom].program != FALSE, m_files[kVcFileSpi].program != FALSE,
                                       m_programConfig != FALSE, sel.offline};
  const flows::VoiceStartChoice kept = StartChoiceOf(sel.offline);
  // An offline image is an operation of its own, built with no region box
  // checked as well.
  sel.anyRegion = kept.aprom || kept.spi || kept.config || kept.offline;
  // A Haxvel image carries what the boxes name; the rules only spare the
  // connected chip's checks.
  if (kept.offline && Haxvel()) return;
  if (kept.aprom == chosen.aprom && kept.config == chosen.config && kept.offline == chosen.offline) return;
  m_files[kVcFileAprom].program = kept.aprom;
  m_programConfig = kept.config;
  if (!kept.offline) sel.offline = sel.offlinePasswordOrLimit = false;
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
  const ConfigSet shown = ShownConfigSet();
  return settings::GetConfigWarning(editor, settings::Words(shown.begin(), shown.begin() + 5));
}

void CDialogVoiceEx::OnStart() {
  const bool anyFile = TakeStartChoices(false);
  flows::StartSelection sel = StartSelectionOf(anyFile, false);
  Lock();
  ShapeStartSelection(sel);
  const bool write = m_pConfig->klozar_program_option_write;
  // The regions the checks below are about, as the part and the adapter's
  // offline storage allow them.
  const flows::VoiceStartChoice choice = StartChoiceOf(sel.offline, flows::OfflineSpiCapable(m_adapter));
  Unlock();
  // Each refusal and question in turn, the first "no" ends the Start: what is
  // chosen, what the options leave out, the CONFIG words, whether a chip is
  // there to take it, then each region's file.
  if (const std::string refusal = flows::StartRefusal(sel); !refusal.empty()) {
    MessageBox(refusal.c_str(), nullptr, MB_ICONERROR);
    return;
  }
  if (!sel.verify) MessageBox(SRES(IDS_NO_VERIFY_NO_READ_BACK).c_str(), nullptr, MB_ICONWARNING);
  if (choice.offline) MessageBox(SRES(IDS_OFFLINEMODE_WARNING_KLOZAR).c_str(), nullptr, MB_ICONWARNING);
  // Words that lock the chip (or that its part's editor would question) are
  // looked at once more.
  Lock();
  const std::string configWarning = choice.config && write ? StartConfigCheck() : std::string();
  Unlock();
  if (!configWarning.empty() && MessageBox(text::SafeFormat(SRES(IDS_CHECK_CONFIG).str(), configWarning).c_str(),
                                           nullptr, MB_YESNO | MB_ICONWARNING | MB_DEFBUTTON2) != IDYES)
    return;
  Lock();
  // A batch takes the chips as they come; anything else needs the chip (an
  // offline image the adapter) now. A batch for the APROM or the CONFIG words
  // waits only once a part was identified (its APROM size is known): before
  // that the Start ends here as well.
  const bool batch = m_batch;
  // Without a chip only the board's flash can be asked about: its size tells
  // whether it was found.
  const bool needsTarget = choice.offline || choice.aprom || choice.config;
  // An offline image is built for the adapter: the chip's part does not
  // matter to it.
  const bool noPartYet = !choice.offline && (choice.aprom || choice.config) && m_layout.record.aprom.size == 0 &&
                         !IsState(kStateConnected);
  // Without a batch, a part identified earlier (its APROM size kept) lets the
  // Start go on for the APROM or the CONFIG words while the window waits for
  // the chip; an offline image needs the adapter, and no Start runs without it.
  const bool noAdapter = !IsState(kStateConnected) && !IsState(kStateCheckTarget);
  const bool notReady =
      batch ? noPartYet
            : (choice.offline && !StartNotReadyRefusal(true).IsEmpty()) || (needsTarget && (noPartYet || noAdapter));
  // The board's flash takes the SPI file only where it was found; an offline
  // image carrying the file is sized by the flash found on the board as well.
  const bool noSpiFlash = choice.spi && m_spiFlashSize == 0;
  std::string device;
  const std::string storage = flows::GetStorageNames(m_pConfig->klozar_default_extstorage_type, Channel(), &device);
  Unlock();
  // Without the chip (an offline image: without the adapter) the Start ends
  // here, as the window's state line already says why. A batch stays chosen
  // all the same and takes the chips that come: the window shows its controls
  // now, as it does for a batch that waits, not only once the worker next
  // shows the state (which may come before this Start or after it).
  if (notReady) {
    if (batch) {
      Lock();
      const StateId state = GetState();
      Unlock();
      PublishStateUi(state);
    }
    return;
  }
  if (noSpiFlash) {
    MessageBox(SRES(IDS_CAN_NOT_DETECT_SPIFLASH_FOR_PROGRAMMING).c_str(), nullptr, MB_ICONERROR);
    return;
  }
  // A chosen region whose file holds nothing is asked for: the user may choose
  // the file now. The Haxvel windows build an offline image from the APROM
  // file; the Klozar windows ask for it where it is written.
  const bool apromWanted = Haxvel() ? choice.offline || choice.aprom : choice.aprom && write;
  if (apromWanted && !AskForFile(kVcFileAprom, SRES(IDS_LOAD_APROM_FILE).str())) return;
  Lock();
  const uint32_t apromSize = m_layout.record.aprom.size;
  const bool apromTooLarge =
      choice.aprom && write && !choice.offline && apromSize != 0 && m_files[kVcFileAprom].image.m_length > apromSize;
  Unlock();
  if (apromTooLarge) {
    MessageBox(SRES(IDS_EXCEED_APROM).c_str(), nullptr, MB_ICONERROR);
    return;
  }
  // A Klozar image on large offline storage carries the SPI file too.
  const bool spiWanted = choice.spi && (Haxvel() || write);
  if (spiWanted && !AskForFile(kVcFileSpi, "\n" + storage + " " + device + ":")) return;
  Lock();
  std::string refusal = FamilyStartRefusal(sel);
  // Whatever else no region takes as it stands (a file beyond its region).
  for (size_t f = 0; f < m_rows.size() && refusal.empty() && sel.program; ++f)
    if (m_files[f].program && m_files[f].image.m_length > m_files[f].image.m_maxSize) refusal = FileRefusal(f).str();
  Unlock();
  if (!refusal.empty()) {
    MessageBox(refusal.c_str(), nullptr, MB_ICONERROR);
    return;
  }
  BeginStart(sel, batch);
}

bool CDialogVoiceEx::StartsWhileWaiting(const flows::StartSelection& selection) const {
  // A part identified earlier keeps its APROM size: the APROM and the CONFIG
  // words are written to the chip that comes back; a board flash found
  // earlier keeps its size, and the SPI file alone goes to it then.
  if (selection.offline || !IsState(kStateCheckTarget)) return false;
  const flows::VoiceStartChoice choice = StartChoiceOf(false, flows::OfflineSpiCapable(m_adapter));
  if (choice.aprom || choice.config) return m_layout.record.aprom.size != 0;
  return choice.spi && m_spiFlashSize != 0;
}

void CDialogVoiceEx::OnSetting() {
  Lock();
  const std::string editor = flows::VoiceConfigEditor(Variant(), m_layout);
  const ConfigSet shown = ShownConfigSet();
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
