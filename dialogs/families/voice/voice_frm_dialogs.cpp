#include "dialogs/families/voice/voice_frm_dialogs.hpp"

#include <algorithm>
#include <cstdio>

#include "platform/os/os.hpp"
#include "platform/text/string_ids.hpp"
#include "platform/ui/res_strings.hpp"

namespace quillon::families {
namespace {

std::string Hex(const char* format, uint32_t value) {
  char text[24];
  std::snprintf(text, sizeof text, format, value);
  return text;
}

// The question before a Mizrok form shorter than the part (the table holds no
// text of its own under this id).
constexpr unsigned kExportFrmChecking = 2132;

constexpr CDialogExportFRM::Ids kJivraxIds{1259, 1260, 1261, 1262, 1265, 1266, 0, 1267, 1276,
                                           1263, 1264, 1268, 1275, 1274, 0,    0, 0,    0};
constexpr CDialogExportFRM::Ids kLexvornIds{1105, 1123, 1124, 1125, 1129, 1674, 1131, 1132, 1256,
                                            1127, 1128, 1229, 1213, 1239, 0,    0,    0,    0};
constexpr CDialogExportFRM::Ids kMizrokIds{1214, 1211, 1216, 1217, 1218, 1219, 1220, 1221, 1257,
                                           1222, 1223, 1246, 1252, 1250, 1279, 1277, 1280, 1278};

}  // namespace

CDialogExportFRM::CDialogExportFRM(FrmFamily family, UINT templateId, const Ids& ids, CAppConfig_All* settings,
                                   Input input, CWnd* parent)
    : CDialogResize(templateId, parent),
      m_family(family),
      m_ids(ids),
      m_settings(settings),
      m_in(std::move(input)),
      m_config0(m_in.config0),
      m_map0(m_in.map0),
      m_map2(m_in.map2),
      m_checksum(m_in.imageChecksum) {}

CDialogExportFRM_Jivrax::CDialogExportFRM_Jivrax(CAppConfig_All* settings, Input input, CWnd* parent)
    : CDialogExportFRM(FrmFamily::Jivrax, kTemplateId, kJivraxIds, settings, std::move(input), parent) {}
CDialogExportFRM_Lexvorn::CDialogExportFRM_Lexvorn(CAppConfig_All* settings, Input input, CWnd* parent)
    : CDialogExportFRM(FrmFamily::Lexvorn, kTemplateId, kLexvornIds, settings, std::move(input), parent) {}
CDialogExportFRM_Mizrok::CDialogExportFRM_Mizrok(CAppConfig_All* settings, Input input, CWnd* parent)
    : CDialogExportFRM(FrmFamily::Mizrok, kTemplateId, kMizrokIds, settings, std::move(input), parent) {}

std::string CDialogExportFRM::GetPartNumber(bool* partFlag) const {
  return FrmPartNumber(m_family, m_partIndex, m_alternatives, partFlag);
}

std::optional<uint32_t> CDialogExportFRM::GetSpiPaddingCount() const {
  const SpiMaskRomPart* part = FindSpiMaskRomPart(m_spiPart);
  if (!part) return std::nullopt;
  return SpiPaddingCount(*part, m_in.spiLength);
}

BOOL CDialogExportFRM::OnInitDialog() {
  CDialogResize::OnInitDialog();
  m_showing = true;
  m_partBox.SubclassDlgItem(static_cast<UINT>(m_ids.part), this);
  m_spiBox.SubclassDlgItem(static_cast<UINT>(m_ids.spiCombo), this);
  m_partIndex = 0;
  for (const FrmPartRow& row : FrmPartRows(m_family)) m_partBox.AddString(row.partNumber);
  if (m_family != FrmFamily::Lexvorn) {
    const std::vector<std::string> series = ReadSupportedSeries(os::ExecutableFolder() / "CHIPINFO.ini");
    m_alternatives = std::find(series.begin(), series.end(), "Drovask") != series.end();
    if (m_alternatives)
      for (const std::string& name : FrmAlternativeNames(m_family)) m_partBox.AddString(name.c_str());
  }
  for (const SpiMaskRomPart& part : SpiPartsFor(m_in.spiLength)) m_spiBox.AddString(part.name);
  m_partBox.SetCurSel(0);
  m_spiBox.SetCurSel(0);
  m_map2 = FrmPartRows(m_family)[0].map2Base;
  if (m_family == FrmFamily::Lexvorn) m_map0 = LexvornMap0(FrmPartRows(m_family)[0].partFlag);
  if (m_family == FrmFamily::Mizrok) {
    m_otpBox.SubclassDlgItem(static_cast<UINT>(m_ids.otpCombo), this);
    m_flashBox.SubclassDlgItem(static_cast<UINT>(m_ids.flashCombo), this);
    m_otpBox.AddString("64K OTP+8K Flash");
    m_flashBox.AddString("72K Flash");
    m_otpBox.SetCurSel(0);
    m_flashBox.SetCurSel(0);
    m_map0 = 0xFFFFFFFFu;
    // The part alone decides the size: the option boxes stay hidden.
    for (int id : {m_ids.otpLabel, m_ids.otpCombo, m_ids.flashLabel, m_ids.flashCombo})
      GetDlgItem(id)->ShowWindow(SW_HIDE);
    const MizrokChoice choice = MizrokPartChoice(0, m_map0);
    m_map0 = choice.map0;
    m_imageLength = choice.imageLength;
    m_checksum = ImageSum(m_in.image, m_imageLength);
  }
  m_customer = m_settings->klozar_frm_customer;
  m_customerCode = m_settings->klozar_frm_customer_code;
  m_pKey = m_settings->klozar_frm_private_key;
  m_formPath = m_settings->klozar_frm_file;
  m_map2 = Map2WithPKey(m_map2, m_pKey);
  SetDlgItemText(m_ids.customer, m_customer.c_str());
  SetDlgItemText(m_ids.customerCode, m_customerCode.c_str());
  SetDlgItemText(m_ids.pKey, m_pKey.c_str());
  SetDlgItemText(m_ids.path, m_formPath.c_str());
  // The box starts cleared, whatever the chip's lock bit says.
  CheckDlgButton(m_ids.lock, BST_UNCHECKED);
  OnSpiPart();
  if (m_in.spiLength == 0) m_spiBox.EnableWindow(FALSE);
  if (!m_in.withSpi)
    for (int id : {m_ids.spiGroup, m_ids.spiInfo, m_ids.spiCombo}) {
      GetDlgItem(id)->EnableWindow(FALSE);
      GetDlgItem(id)->ShowWindow(SW_HIDE);
    }
  ShowValues();
  m_showing = false;
  m_bResizeEnabled = TRUE;
  FitWindowToScreen();
  return TRUE;
}

void CDialogExportFRM::ShowValues() {
  const bool was = std::exchange(m_showing, true);
  SetDlgItemText(m_ids.checksum, Hex("0x%06X", m_checksum).c_str());
  SetDlgItemText(m_ids.config, Hex("0x%08X", m_config0).c_str());
  if (m_ids.map0) SetDlgItemText(m_ids.map0, Hex("0x%08X", m_map0).c_str());
  SetDlgItemText(m_ids.map2, Hex("0x%08X", m_map2).c_str());
  m_showing = was;
}

void CDialogExportFRM::OnSpiPart() {
  const int sel = m_spiBox.GetCurSel();
  CString name;
  if (sel >= 0) m_spiBox.GetLBText(sel, name);
  m_spiPart = name.str();
  const SpiMaskRomPart* part = FindSpiMaskRomPart(m_spiPart);
  m_spiChecksum = part && part->checksum;
  const bool was = std::exchange(m_showing, true);
  SetDlgItemText(m_ids.spiInfo, SpiInfoText(part, m_in.spiLength, m_in.spiSum).c_str());
  m_showing = was;
}

void CDialogExportFRM::OnPart() {
  const int sel = m_partBox.GetCurSel();
  if (m_family == FrmFamily::Jivrax) return;  // read at OK
  m_partIndex = sel;
  if (m_family == FrmFamily::Lexvorn) {
    bool flag = false;
    FrmPartNumber(m_family, sel, false, &flag);
    const auto rows = FrmPartRows(m_family);
    m_map0 = LexvornMap0(flag);
    if (sel >= 0 && static_cast<size_t>(sel) < rows.size())
      m_map2 = (m_map2 & 0x0000FFFFu) | rows[static_cast<size_t>(sel)].map2Base;
  } else {
    const MizrokChoice choice = MizrokPartChoice(sel, m_map0);
    m_map0 = choice.map0;
    m_imageLength = choice.imageLength;
    const bool otp = sel == 1 || sel == 2;
    m_otpBox.EnableWindow(otp);
    m_flashBox.EnableWindow(sel == 0);
    m_checksum = ImageSum(m_in.image, m_imageLength);
  }
  ShowValues();
}

void CDialogExportFRM::OnOpen() {
  CFileDialog dlg(FALSE, "frm", nullptr, OFN_OVERWRITEPROMPT | OFN_HIDEREADONLY | OFN_ENABLESIZING,
                  "FRM file (*.frm)|*.frm||", this);
  if (dlg.DoModal() != IDOK) return;
  m_formPath = dlg.GetPathName().str();
  SetDlgItemText(m_ids.path, m_formPath.c_str());
}

void CDialogExportFRM::OnPKeyChanged() {
  CString text;
  GetDlgItemText(m_ids.pKey, text);
  const uint32_t value = PKeyValue(text.str());
  if (m_family != FrmFamily::Mizrok) {
    m_pKey = Hex("%04X", value);
    m_map2 = (m_map2 & 0xFFFF0000u) | value;
    ShowValues();
  } else {
    // The Mizrok word takes the key at OK; only the shown word follows it.
    const bool was = std::exchange(m_showing, true);
    SetDlgItemText(m_ids.map2, Hex("0x%08X", (m_map2 & 0xFFFF0000u) | value).c_str());
    m_showing = was;
  }
}

BOOL CDialogExportFRM::OnCommand(WPARAM wParam, LPARAM lParam) {
  const int id = LOWORD(wParam);
  const UINT code = HIWORD(wParam);
  if (!m_showing) {
    if (code == EN_CHANGE && (id == m_ids.customer || id == m_ids.customerCode)) {
      CString text;
      GetDlgItemText(id, text);
      (id == m_ids.customer ? m_customer : m_customerCode) = text.str();
      return TRUE;
    }
    if (code == EN_CHANGE && id == m_ids.pKey) {
      OnPKeyChanged();
      return TRUE;
    }
    if (code == BN_CLICKED && id == m_ids.lock) {
      m_config0 = Config0WithLock(m_config0, IsDlgButtonChecked(m_ids.lock) == BST_CHECKED);
      ShowValues();
      return TRUE;
    }
    if (code == BN_CLICKED && id == m_ids.open) {
      OnOpen();
      return TRUE;
    }
    if (code == CBN_SELCHANGE && id == m_ids.spiCombo) {
      OnSpiPart();
      return TRUE;
    }
    if (code == CBN_SELCHANGE && id == m_ids.part) {
      OnPart();
      return TRUE;
    }
  }
  return CDialogResize::OnCommand(wParam, lParam);
}

void CDialogExportFRM::OnOK() {
  m_partIndex = m_partBox.GetCurSel();
  CString text;
  GetDlgItemText(m_ids.customer, text);
  m_customer = text.str();
  GetDlgItemText(m_ids.customerCode, text);
  m_customerCode = text.str();
  if (m_family == FrmFamily::Mizrok && m_imageLength < 0x12000u && MizrokImageBeyond(m_in.image, m_imageLength)) {
    bool flag = false;
    const std::string part = GetPartNumber(&flag) + "(" + FrmSizeText(m_imageLength) + ")";
    const std::string question = text::FormatText(
        kExportFrmChecking,
        "The %s form keeps %s (0x%X bytes) of the chip's data: the bytes from there to 0x%X are not all 0xFF and "
        "will not be in the form. Export it anyway?",
        part, FrmSizeText(m_imageLength), m_imageLength, 0x11FFFu);
    if (AfxMessageBox(question.c_str(), MB_YESNO | MB_ICONWARNING | MB_DEFBUTTON2) != IDYES) return;
  }
  GetDlgItemText(m_ids.pKey, text);
  const uint32_t value = PKeyValue(text.str());
  if (!text.IsEmpty()) m_map2 = (m_map2 & 0xFFFF0000u) | value;
  m_pKey = Hex("%04X", value);
  EndDialog(IDOK);
}

}  // namespace quillon::families
