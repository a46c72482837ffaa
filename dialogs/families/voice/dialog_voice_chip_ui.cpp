// What the connected voice chip decides of its window: the menu items its
// part and its board's SPI flash allow, and on the Haxvel boards the image key
// of the Ilzmor parts, with the APROM file shown as those parts take it.
#include <algorithm>

#include "common/crypto/rc4.hpp"
#include "dialogs/families/voice/dialog_voice.hpp"
#include "dialogs/families/voice/voice_range_dialogs.hpp"
#include "dialogs/settings/keys/dialog_image_keys.hpp"
#include "platform/text/safe_format.hpp"

namespace quillon::families {

std::vector<std::pair<UINT, bool>> VoiceChipMenuCommands(bool haxvel, const flows::ChipLayout& chip,
                                                         uint32_t spiFlashSize) {
  std::vector<std::pair<UINT, bool>> commands;
  const bool ilzmor = haxvel && flows::IsIlzmor(chip);
  if (haxvel && (chip.productId >> 16) == 0x0B32u) {
    // Only an Ilzmor part boots from SPI; its APROM holds no order form's data.
    commands.emplace_back(ID_VC_BOOT_SPI, ilzmor);
    commands.emplace_back(ID_VC_EXPORT_FRM, !ilzmor);
    commands.emplace_back(ID_VC_EXPORT_FRM_SPI, false);
  }
  const bool flash = spiFlashSize != 0;
  if (flash && !ilzmor) commands.emplace_back(ID_VC_EXPORT_FRM_SPI, true);
  if (!flash) commands.emplace_back(ID_VC_EXPORT_FRM_SPI, false);
  commands.emplace_back(ID_VC_UPLOAD_SPI, flash);
  return commands;
}

void CDialogVoiceEx::CompleteUi(StateId state, UiProfile& profile) {
  CFlowFamilyDialog::CompleteUi(state, profile);
  // Under the lock: the chip as identified and the flash its connect found.
  if (state == kStateConnected)
    for (const auto& command : VoiceChipMenuCommands(Haxvel(), m_layout, m_spiFlashSize))
      profile.commands.push_back(command);
  const bool chipStates = state == kStateCheckTarget || state == kStateConnected;
  if (!Haxvel()) {
    // A Klozar offline image keeps the SPI flash's data only on an adapter
    // whose port state is of a later generation.
    if (chipStates && m_pConfig->klozar_program_option_offline_mode && m_adapter.generation != 1 &&
        m_adapter.generation != 2) {
      profile.controls.emplace_back(IDC_VC_CHECK_SPI, false);
      m_files[kVcFileSpi].program = FALSE;
      profile.familyFlags |= kVoiceSpiCleared;
    }
    return;
  }
  if (chipStates && m_pConfig->klozar_program_option_offline_mode) {
    profile.controls.emplace_back(IDC_VC_CHECK_SPI, false);
    m_files[kVcFileSpi].program = FALSE;
    profile.familyFlags |= kVoiceSpiCleared;
  }
  const bool ilzmor = m_layout.productId != 0 && flows::IsIlzmor(m_layout);
  profile.familyFlags |=
      kVoiceKeySet | (ilzmor ? kVoiceKeyShown : 0u) | (ilzmor && state == kStateConnected ? kVoiceKeyEnabled : 0u);
}

void CDialogVoiceEx::ApplyFamilyUi(const UiProfile& profile) {
  CFlowFamilyDialog::ApplyFamilyUi(profile);
  if (profile.familyFlags & kVoiceSpiCleared) CheckDlgButton(IDC_VC_CHECK_SPI, BST_UNCHECKED);
  if (profile.familyFlags & kVoiceApromBoxCleared) CheckDlgButton(IDC_VC_CHECK_APROM, BST_UNCHECKED);
  if (!(profile.familyFlags & kVoiceKeySet)) return;
  const bool shown = (profile.familyFlags & kVoiceKeyShown) != 0;
  if (CWnd* key = GetDlgItem(IDC_VC_KEY_LIST)) {
    key->ShowWindow(shown ? SW_SHOW : SW_HIDE);
    key->EnableWindow((profile.familyFlags & kVoiceKeyEnabled) ? TRUE : FALSE);
    FitApromName(*key, shown);
  }
  if (shown != m_apromEncryptedShown) {
    m_apromEncryptedShown = shown;
    if (shown) ShowKeyTip();
    ShowApromAsProgrammed();
  }
}

void CDialogVoiceEx::FitApromName(CWnd& key, bool keyShown) {
  // The APROM name leaves room for the key button beside it while that is
  // shown, and is as wide as the SPI flash name below it otherwise.
  CWnd* aprom = GetDlgItem(IDC_VC_APROM_PATH);
  CWnd* spi = GetDlgItem(IDC_VC_SPI_PATH);
  if (!aprom || !spi) return;
  CRect name, below, button;
  aprom->GetWindowRect(&name);
  spi->GetWindowRect(&below);
  key.GetWindowRect(&button);
  ScreenToClient(&name);
  ScreenToClient(&below);
  ScreenToClient(&button);
  // The gap before the button: as the window's layout spaces its rows.
  const int right = keyShown ? button.left - button.Height() / 4 : below.right;
  if (right > name.left && right != name.right)
    aprom->MoveWindow(name.left, name.top, right - name.left, name.Height());
}

void CDialogVoiceEx::AfterOptions() {
  // The state's controls again, as the options now have them: the SPI box of
  // both series follows offline mode.
  PublishStateUi(GetState());
}

void CDialogVoiceEx::RefreshFile(int file, bool notify) {
  CFlowFamilyDialog::RefreshFile(file, notify);
  if (file == kVcFileAprom && m_apromEncryptedShown) ShowApromAsProgrammed();
}

void CDialogVoiceEx::ShowApromAsProgrammed() {
  const size_t view = m_viewOfFile[kVcFileAprom];
  // A file the window does not show (a protected project's) stays unshown.
  if (view == kNoView || m_files.empty()) return;
  Lock();
  const CHexBinFile& image = m_files[kVcFileAprom].image;
  std::vector<uint8_t> bytes;
  if (image.IsLoaded())
    bytes.assign(image.m_data.begin(), image.m_data.begin() + std::min<size_t>(image.m_length, image.m_data.size()));
  std::vector<uint8_t> key;
  m_pConfig->GetRc4Info()->GetKey(key);
  const uint32_t skip = m_pConfig->GetRc4Info()->GetSkipLength();
  Unlock();
  if (bytes.empty() || m_views.Shown(ViewGroup::File, view).empty()) {
    std::fill(key.begin(), key.end(), 0);
    return;
  }
  std::vector<uint8_t> encrypted;
  // Without a key, or with the clear start past the file, the data go as they are.
  if (m_apromEncryptedShown && !key.empty() &&
      Rc4EncryptImage(bytes.data(), static_cast<uint32_t>(bytes.size()), skip, key.data(),
                      static_cast<uint32_t>(key.size()), encrypted) == Rc4ImageResult::kEncrypted)
    bytes = std::move(encrypted);
  std::fill(key.begin(), key.end(), 0);
  m_views.ShowFile(view, std::move(bytes));
}

void CDialogVoiceEx::ShowKeyTip() {
  CWnd* button = GetDlgItem(IDC_VC_KEY_LIST);
  if (!button) return;
  Lock();
  std::vector<uint8_t> key;
  m_pConfig->GetRc4Info()->GetKey(key);
  Unlock();
  const size_t length = key.size();
  std::fill(key.begin(), key.end(), 0);
  // The key is a secret: the tip tells that one is set and how long it is.
  button->SetToolTip(length ? text::SafeFormat("Cypher in OTP: %u key bytes", static_cast<unsigned>(length))
                            : std::string("Cypher in OTP: no key"));
}

void CDialogVoiceEx::OnKeyList() {
  if (!Haxvel()) return;
  Lock();
  CString text = m_pConfig->GetRc4Info()->GetKeyText();
  Unlock();
  CDialog_RC4KeyList dlg(text, this);
  std::fill(text.str().begin(), text.str().end(), '\0');
  if (dlg.DoModal() != IDOK) return;
  Lock();
  // The edit takes hex digits only; a text that still does not parse keeps the key.
  m_pConfig->GetRc4Info()->SetKeyText(dlg.m_strKey);
  Unlock();
  ShowKeyTip();
  m_views.Select(m_views.TabOf(ViewGroup::File, m_viewOfFile[kVcFileAprom]));
  ShowApromAsProgrammed();
}

void CDialogVoiceEx::OnReloadRegions(LPARAM value) {
  const size_t view = m_viewOfFile[kVcFileSpi];
  if (view == kNoView || m_views.Selected() != m_views.TabOf(ViewGroup::OnBoard, view) || !IsState(kStateConnected))
    return CFlowFamilyDialog::OnReloadRegions(value);
  Lock();
  ExtStorageChannel& record = m_pConfig->m_extStorage[Channel()];
  const uint32_t size = m_spiFlashSize;
  const bool read = m_onBoard.count(flows::kRegionExternalFlash) != 0;
  uint64_t start = record.readOffset, length = record.readLength;
  Unlock();
  // No flash found on the device: nothing to read.
  if (size == 0) return;
  if (!Haxvel() || !read) {
    CDialog_PartialRead_Klozar_ExtStorage dlg(start, length, size - 1u, false, this);
    if (dlg.DoModal() != IDOK) return;
    start = dlg.m_start;
    length = dlg.m_length;
  } else if (length == 0) {
    length = size - std::min<uint64_t>(start, size);
  }
  Lock();
  record.readOffset = static_cast<uint32_t>(start);
  record.readLength = static_cast<uint32_t>(length);
  m_spiReadRequest = std::make_pair(record.readOffset, record.readLength);
  // The read runs with a connect, which shows what it read.
  const bool started = ChangeState(kStateConnected, kStateConnect);
  if (!started) m_spiReadRequest.reset();
  Unlock();
}

}  // namespace quillon::families
