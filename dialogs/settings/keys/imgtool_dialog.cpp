/*
 * Runs the window for making keys, signing and verifying: it moves values between controls and
 * members, asks for paths, and passes the jobs to the functions of imgtool_model, whose message
 * ids it shows. OnCommand routes each event to a handler. The handlers start with UpdateData(TRUE)
 * so that they work on what is on screen, and those that change members write them back with
 * UpdateData(FALSE). ApplyEnabling reads the members, not the controls, so it must run after an
 * exchange.
 */
#include "dialogs/settings/keys/imgtool_dialog.hpp"

#include <vector>

#include "dialogs/base/file_choice.hpp"
#include "dialogs/settings/keys/imgtool_model.hpp"
#include "platform/text/string_ids.hpp"
#include "platform/ui/res_strings.hpp"

namespace {

// ShowMessage searches the table of these by id, so an id without a row shows nothing.
struct MessageText {
  UINT id;
  const char* name;
  bool error;
};

// Every message the tool shows: failures with the error icon, successes plain.
constexpr MessageText kMessages[] = {
    {IDS_GENERATE_KEYPAIR_OK, "IDS_GENERATE_KEYPAIR_OK", false},
    {IDS_GENERATE_KEYPAIR_FAILED, "IDS_GENERATE_KEYPAIR_FAILED", true},
    {IDS_TOO_LARGE_FILE, "IDS_TOO_LARGE_FILE", true},
    {IDS_FILE_NOT_LOAD, "IDS_FILE_NOT_LOAD", true},
    {IDS_ERROR_INCORRECT_IMAGE, "IDS_ERROR_INCORRECT_IMAGE", true},
    {IDS_SIGN_IMAGE_OK, "IDS_SIGN_IMAGE_OK", false},
    {IDS_SIGN_IMAGE_FAILED, "IDS_SIGN_IMAGE_FAILED", true},
    {IDS_SIGN_OUTPUT_IS_KEY, "IDS_SIGN_OUTPUT_IS_KEY", true},
    {IDS_SIGN_OUTPUT_IS_IMAGE, "IDS_SIGN_OUTPUT_IS_IMAGE", true},
    {IDS_PARSE_PUBKEY_FAILED, "IDS_PARSE_PUBKEY_FAILED", true},
    {IDS_VERIFY_IMAGE_OK, "IDS_VERIFY_IMAGE_OK", false},
    {IDS_VERIFY_IMAGE_FAILED, "IDS_VERIFY_IMAGE_FAILED", true},
};

// The list position is kept in m_nKeyType and cast to ImgKeyType in OnGenerate, so this order must
// match the values of that enum.
constexpr const char* kKeyTypeNames[] = {"ECDSA P256", "RSA 2048", "RSA 3072", "ED25519"};
// Enabled only when m_nFullMode is exactly 1. The counter edit is not listed because it follows
// the counter check instead.
constexpr int kFullModeOnly[] = {
    CDialogImgtool::kPrivateKeyButton,
    CDialogImgtool::kImageButton,
    CDialogImgtool::kMajor,
    CDialogImgtool::kMinor,
    CDialogImgtool::kRevision,
    CDialogImgtool::kBuild,
    CDialogImgtool::kUseCounter,
    CDialogImgtool::kSign,
    CDialogImgtool::kPublicKeyButton,
    CDialogImgtool::kVerify,
};

// ApplyEnabling greys the hash check by this answer, and OnKeyTypeChanged clears it.
bool HasKeyHash(int keyType) {
  return keyType == static_cast<int>(ImgKeyType::kRsa2048) || keyType == static_cast<int>(ImgKeyType::kRsa3072);
}

}  // namespace

CDialogImgtool::CDialogImgtool(int fullMode, int counterPreset, std::uint32_t imageBase, CWnd* parent)
    : CDialog(kTemplateId, parent), m_nFullMode(fullMode), m_uImageBase(imageBase), m_nUseCounter(counterPreset) {}

// Serves both directions. A member changed in code is lost at the next UpdateData(TRUE) unless
// UpdateData(FALSE) has put it on screen first.
void CDialogImgtool::DoDataExchange(CDataExchange* dx) {
  DDX_CBIndex(dx, kKeyType, m_nKeyType);
  DDX_Check(dx, kGenPublic, m_nGenPublic);
  DDX_Check(dx, kGenHash, m_nGenHash);
  DDX_Text(dx, kPrivateKeyPath, m_strPrivateKey);
  DDX_Check(dx, kSignPublic, m_nSignPublic);
  DDX_Text(dx, kImagePath, m_strImage);
  DDX_Text(dx, kMajor, m_strMajor);
  DDX_Text(dx, kMinor, m_strMinor);
  DDX_Text(dx, kRevision, m_strRevision);
  DDX_Text(dx, kBuild, m_strBuild);
  DDX_Check(dx, kUseCounter, m_nUseCounter);
  DDX_Text(dx, kCounter, m_strCounter);
  DDX_Text(dx, kPublicKeyPath, m_strPublicKey);
}

BOOL CDialogImgtool::OnInitDialog() {
  m_editMajor.SubclassDlgItem(kMajor, this);
  m_editMinor.SubclassDlgItem(kMinor, this);
  m_editRevision.SubclassDlgItem(kRevision, this);
  m_editBuild.SubclassDlgItem(kBuild, this);
  m_editCounter.SubclassDlgItem(kCounter, this);
  if (auto* types = static_cast<CComboBox*>(GetDlgItem(kKeyType))) {
    for (const char* name : kKeyTypeNames) types->AddString(name);
  }
  // The base call runs the first exchange, so the combo box must be filled by now: the index in
  // m_nKeyType can select only an item that exists.
  CDialog::OnInitDialog();
  if (m_nFullMode == 1 && m_tips.Create(this)) {
    m_tips.AddTool(GetDlgItem(kUseCounter),
                   LoadResString(IDS_TIP_SECURITY_COUNTER, "IDS_TIP_SECURITY_COUNTER").c_str());
    m_tips.SetTipTextColor(RGB(0, 0, 0));
    m_tips.SetDelayTime(200, 5000);
    m_tips.Activate(TRUE);
    // Set only once the tooltip window exists, because PreTranslateMessage relays messages to it
    // whenever this is true.
    m_bTips = true;
  }
  ApplyEnabling();
  return TRUE;
}

BOOL CDialogImgtool::PreTranslateMessage(MSG* msg) {
  if (m_bTips) m_tips.RelayEvent(msg);
  return CDialog::PreTranslateMessage(msg);
}

void CDialogImgtool::ApplyEnabling() {
  for (const int id : kFullModeOnly) {
    if (CWnd* w = GetDlgItem(id)) w->EnableWindow(m_nFullMode == 1);
  }
  if (CWnd* w = GetDlgItem(kGenHash)) w->EnableWindow(HasKeyHash(m_nKeyType));
  if (CWnd* w = GetDlgItem(kCounter)) w->EnableWindow(m_nUseCounter != 0);
}

void CDialogImgtool::ShowMessage(UINT id) {
  for (const MessageText& m : kMessages) {
    if (m.id == id) {
      MessageBox(LoadResString(m.id, m.name).c_str(), nullptr, m.error ? MB_ICONERROR : MB_OK);
      return;
    }
  }
}

BOOL CDialogImgtool::OnCommand(WPARAM wParam, LPARAM lParam) {
  const int id = LOWORD(wParam);
  const UINT code = HIWORD(wParam);
  if (code == CBN_SELCHANGE && id == kKeyType) {
    OnKeyTypeChanged();
    return TRUE;
  }
  // Numbers are tidied when the field is left, not at each keystroke, so a half-typed value is not
  // rewritten under the user's hands.
  if (code == EN_KILLFOCUS) {
    if (id == kMajor || id == kMinor || id == kRevision || id == kBuild) {
      OnVersionLeft();
      return TRUE;
    }
    if (id == kCounter) {
      OnCounterLeft();
      return TRUE;
    }
  }
  if (code == BN_CLICKED) {
    switch (id) {
      case kUseCounter:
        // The new state of the check must reach m_nUseCounter before ApplyEnabling reads it.
        UpdateData(TRUE);
        ApplyEnabling();
        return TRUE;
      case kPrivateKeyButton:
        Browse(m_strPrivateKey, "keypair file (*.pem)|*.pem||", "pem");
        return TRUE;
      case kImageButton:
        Browse(m_strImage, "image file (*.bin)|*.bin||", "bin");
        return TRUE;
      case kPublicKeyButton:
        Browse(m_strPublicKey, "Public key file (*.c)|*.c||", "c");
        return TRUE;
      case kGenerate:
        OnGenerate();
        return TRUE;
      case kSign:
        OnSign();
        return TRUE;
      case kVerify:
        OnVerify();
        return TRUE;
      default:
        break;
    }
  }
  // Whatever was not handled above, OK and Cancel included, is left to the base class.
  return CDialog::OnCommand(wParam, lParam);
}

void CDialogImgtool::OnKeyTypeChanged() {
  UpdateData(TRUE);
  // Only RSA keys have a hash text.
  if (!HasKeyHash(m_nKeyType)) m_nGenHash = 0;
  UpdateData(FALSE);
  ApplyEnabling();
}

// Rewrites all four fields as plain numbers within their limits: "300" in the major field becomes
// "255", "007" becomes "7" and an empty field "0".
void CDialogImgtool::OnVersionLeft() {
  UpdateData(TRUE);
  m_strMajor = DecimalFieldText(m_strMajor, 255);
  m_strMinor = DecimalFieldText(m_strMinor, 255);
  m_strRevision = DecimalFieldText(m_strRevision, 65535);
  m_strBuild = DecimalFieldText(m_strBuild);
  UpdateData(FALSE);
}

void CDialogImgtool::OnCounterLeft() {
  UpdateData(TRUE);
  m_strCounter = DecimalFieldText(m_strCounter);
  UpdateData(FALSE);
}

// On cancel the member keeps its earlier path. The exchange at the start saves what was typed in
// the other fields, which the write back would otherwise replace with older member values.
void CDialogImgtool::Browse(CString& member, const char* filter, const char* extension) {
  UpdateData(TRUE);
  if (auto path = ChooseExistingFile(this, filter, extension)) {
    member = CString(*path);
    UpdateData(FALSE);
  }
}

void CDialogImgtool::OnGenerate() {
  UpdateData(TRUE);
  const auto path = ChooseSaveFile(this, "keyair file (*.pem)|*.pem||", "pem");
  if (!path) return;
  const GenerateResult r =
      GenerateKeyPair(static_cast<ImgKeyType>(m_nKeyType), CString(*path), m_nGenPublic != 0, m_nGenHash != 0);
  if (r.messageId == 0) return;  // a C text could not be written: no message, nothing more
  ShowMessage(r.messageId);
  // The new key becomes the signing key at once. Outside full mode signing is disabled, so the
  // path is left alone.
  if (r.generated && m_nFullMode == 1) {
    m_strPrivateKey = CString(*path);
    UpdateData(FALSE);
  }
}

void CDialogImgtool::OnSign() {
  UpdateData(TRUE);
  std::vector<std::uint8_t> image;
  // The image is loaded and checked before the save box opens, so a refused image does not first
  // cost the user a choice of output. A return of 0 means no refusal.
  if (const UINT refusal = LoadImageToSign(m_strImage, m_uImageBase, &image)) {
    ShowMessage(refusal);
    return;
  }
  const auto out = ChooseSaveFile(this, "Signed Image file (*.bin)|*.bin||", "bin");
  if (!out) return;
  // The save box's overwrite question does not protect the tool's own inputs.
  if (const UINT refusal = SignedImageOutputRefusal(CString(*out), m_strPrivateKey, m_strImage)) {
    ShowMessage(refusal);
    return;
  }
  SignOptions options;
  // Each version number is cut to the width of its header field.
  options.version.major = static_cast<std::uint8_t>(DecimalFieldValue(m_strMajor));
  options.version.minor = static_cast<std::uint8_t>(DecimalFieldValue(m_strMinor));
  options.version.revision = static_cast<std::uint16_t>(DecimalFieldValue(m_strRevision));
  options.version.build = DecimalFieldValue(m_strBuild);
  options.useCounter = m_nUseCounter != 0;
  options.counter = DecimalFieldValue(m_strCounter);
  options.exportPublic = m_nSignPublic != 0;
  // An id of 0 matches no row of kMessages, so an image that was signed but whose public key text
  // failed ends without a message.
  ShowMessage(SignImage(image, m_strPrivateKey, CString(*out), options).messageId);
}

void CDialogImgtool::OnVerify() {
  UpdateData(TRUE);
  const auto signedImage = ChooseExistingFile(this, "Signed Image file (*.bin)|*.bin||", "bin");
  if (!signedImage) return;
  const VerifyResult r = VerifySignedImage(CString(*signedImage), m_strPublicKey);
  // Without a parsed key no check is run, and this message is followed by the one for the outcome.
  if (!r.keyParsed) ShowMessage(IDS_PARSE_PUBKEY_FAILED);
  ShowMessage(r.valid ? IDS_VERIFY_IMAGE_OK : IDS_VERIFY_IMAGE_FAILED);
}
