#include "dialogs/families/voice/voice_range_dialogs.hpp"

#include <algorithm>
#include <array>
#include <cinttypes>
#include <cstdio>

#include "platform/os/crt_random.hpp"
#include "platform/text/string_ids.hpp"
#include "platform/ui/res_strings.hpp"

namespace quillon::families {
namespace {

CString Res(UINT id, const char* name) { return LoadResString(id, name); }
#define RES(id) Res(::id, #id)

// Numbers above a 16 MiB read are refused: the read lands in one buffer.
constexpr uint64_t kLargestRead = 0x1000000u;

}  // namespace

uint64_t ReadEditNumber(const std::string& text, bool hex) {
  std::string s = text;
  unsigned long long value = 0;
  if (hex) {
    if (s.size() >= 2 && s[0] == '0' && (s[1] == 'x' || s[1] == 'X')) s = s.substr(2);
    if (std::sscanf(s.c_str(), "%llx", &value) != 1) return 0;
    return value;
  }
  long long signedValue = 0;
  if (std::sscanf(s.c_str(), "%lld", &signedValue) != 1) return 0;
  return static_cast<uint64_t>(signedValue);
}

std::string HexNumberText(uint64_t value) {
  char text[24];
  std::snprintf(text, sizeof text, "0x%llX", static_cast<unsigned long long>(value));
  return text;
}

std::string PartialReadRefusal(uint64_t start, uint64_t length, uint64_t last) {
  if (length == 0) return RES(IDS_EXTSTORAGE_RLEN_ZERO).str();
  if (length > kLargestRead) return "ReadLen is too large";
  // An end past the largest address (or one that wraps) does not fit the flash.
  const uint64_t end = start + length - 1;
  if (end < start || end > last) return RES(IDS_EXCEED_EXTSTORAGE).str();
  return {};
}

// ---- partial read ----

CDialog_PartialRead_Klozar_ExtStorage::CDialog_PartialRead_Klozar_ExtStorage(uint64_t start, uint64_t length,
                                                                             uint64_t last, bool fixedStart,
                                                                             CWnd* parent)
    : CDialog(kTemplateId, parent),
      m_start(fixedStart ? 0 : start),
      m_length(length),
      m_last(last),
      m_fixedStart(fixedStart) {
  if (m_length == 0 && m_last >= m_start) m_length = m_last - m_start + 1;
}

BOOL CDialog_PartialRead_Klozar_ExtStorage::OnInitDialog() {
  CDialog::OnInitDialog();
  m_editStart.SetWidth(10);
  m_editLength.SetWidth(10);
  m_editStart.SubclassDlgItem(kAddress, this);
  m_editLength.SubclassDlgItem(kLength, this);
  SetDlgItemText(kAddress, HexNumberText(m_start).c_str());
  SetDlgItemText(kLength, HexNumberText(m_length).c_str());
  if (m_fixedStart) {
    GetDlgItem(kAddress)->EnableWindow(FALSE);
    GetDlgItem(IDCANCEL)->EnableWindow(FALSE);
  }
  return TRUE;
}

void CDialog_PartialRead_Klozar_ExtStorage::OnOK() {
  const uint64_t start = ReadEditNumber(m_editStart.GetWindowTextString().str(), m_editStart.IsHex());
  const uint64_t length = ReadEditNumber(m_editLength.GetWindowTextString().str(), m_editLength.IsHex());
  const std::string refusal = PartialReadRefusal(start, length, m_last);
  if (!refusal.empty()) {
    AfxMessageBox(refusal.c_str(), MB_ICONERROR);
    return;
  }
  m_start = start;
  m_length = length;
  m_end = start + length - 1;
  EndDialog(IDOK);
}

// ---- program configuration ----

std::optional<OtpVariant> FindOtpVariant(uint32_t otpWord) {
  // Each group: one APROM size, three RAM sizes with three consecutive words.
  struct Group {
    uint32_t firstWord, apromSize, fromAddress;
    const char* text;
  };
  static constexpr Group kGroups[] = {
      {0x0E61, 0x8000, 0, ""},         {0x0E64, 0xC000, 0, ""},         {0x0E71, 0x10000, 0, ""},
      {0x2E61, 0x8000, 0, ""},         {0x2E64, 0xC000, 0, ""},         {0x2E71, 0x10000, 0, ""},
      {0x2E74, 0x12000, 0, ""},        {0x1E61, 0x8000, 0, "32K OTP"},  {0x1E64, 0xC000, 0, "48K OTP"},
      {0x1E71, 0x10000, 0, "64K OTP"}, {0x1E74, 0x12000, 0, "72K OTP"}, {0x1E77, 0x12000, 1, "64K OTP+8K Flash"},
  };
  static constexpr std::array<uint32_t, 3> kRam{0x1000, 0x1800, 0x2000};
  for (const Group& g : kGroups)
    for (uint32_t i = 0; i < kRam.size(); ++i)
      if (g.firstWord + i == otpWord) return OtpVariant{g.apromSize, kRam[i], otpWord, g.fromAddress, g.text};
  return std::nullopt;
}

CDialog_Option_ProgramConfiguration_Klozar::CDialog_Option_ProgramConfiguration_Klozar(bool batch, bool fromAddress,
                                                                                       int otpKind, uint32_t otpInfo,
                                                                                       CWnd* parent)
    : CDialog(kTemplateId, parent),
      m_batch(batch),
      m_fromAddress(fromAddress),
      m_otpKind(otpKind),
      m_otpInfo(otpInfo) {}

void CDialog_Option_ProgramConfiguration_Klozar::DoDataExchange(CDataExchange* dx) {
  DDX_Check(dx, kBatch, m_batch);
  DDX_Check(dx, kFromAddress, m_fromAddress);
}

BOOL CDialog_Option_ProgramConfiguration_Klozar::OnInitDialog() {
  CDialog::OnInitDialog();
  auto hide = [this](int id) {
    GetDlgItem(id)->EnableWindow(FALSE);
    GetDlgItem(id)->ShowWindow(SW_HIDE);
  };
  if (m_otpKind == 0) {
    SetDlgItemText(kPrompt, RES(IDS_OTPPROMPT_NONE).c_str());
    hide(kFromAddress);
    GetDlgItem(kHint)->ShowWindow(SW_HIDE);
  } else if (m_otpKind == 1) {
    const std::optional<OtpVariant> v = FindOtpVariant(m_otpInfo);
    SetDlgItemText(kPrompt, ui::FormatRes(::IDS_OTPPROMPT, "Current configuration of on-board chip is\n[%s]",
                                          std::string(v ? v->text : ""))
                                .c_str());
    if (v && v->fromAddress == 1) {
      hide(kHint);
    } else {
      hide(kFromAddress);
      GetDlgItem(kHint)->ShowWindow(SW_SHOW);
      SetDlgItemText(kHint, RES(IDS_CONTINUE_PROGRAM).c_str());
    }
  }
  UpdateData(FALSE);
  return TRUE;
}

// ---- the SPI range of a Start ----

std::string SpiProgramSettingRefusal(const SpiProgramSetting& s) {
  if (s.writeLength == 0) return RES(IDS_EXTSTORAGE_WLEN_ZERO).str();
  if (s.fileOffset >= s.fileSize) return RES(IDS_FILEOFFSET_EXCEED_FILESIZE).str();
  if (s.writeOffset >= s.flashSize) return RES(IDS_EXTSTORAGEWOFFSET_EXCEED_EXTSTORAGESIZE).str();
  if (s.writeLength > s.flashSize - s.writeOffset) return RES(IDS_EXCEED_EXTSTORAGE).str();
  if (s.writeLength > s.fileSize - s.fileOffset) return RES(IDS_EXCEED_EXTSTORAGE_FILE).str();
  return {};
}

SpiProgramSetting SpiProgramDefaults(const SpiProgramSetting& s) {
  SpiProgramSetting d = s;
  d.fileOffset = d.writeOffset = 0;
  d.writeLength = std::min(s.flashSize, s.fileSize);
  d.retain = false;
  return d;
}

CDialogProgramSetting_ExtStorage_Klozar::CDialogProgramSetting_ExtStorage_Klozar(const SpiProgramSetting& setting,
                                                                                 bool enabled, CWnd* parent)
    : CDialog(kTemplateId, parent), m_setting(setting), m_enabled(enabled) {}

BOOL CDialogProgramSetting_ExtStorage_Klozar::OnInitDialog() {
  CDialog::OnInitDialog();
  const int ids[] = {kFileOffset, kWriteOffset, kWriteLength};
  const uint64_t values[] = {m_setting.fileOffset, m_setting.writeOffset, m_setting.writeLength};
  // Without a flash, or with the SPI flash not chosen, the range is only shown.
  const bool editable = m_enabled && m_setting.flashSize != 0;
  for (int i = 0; i < 3; ++i) {
    m_edits[i].SetWidth(10);
    m_edits[i].SubclassDlgItem(static_cast<UINT>(ids[i]), this);
    SetDlgItemText(ids[i], HexNumberText(values[i]).c_str());
    m_edits[i].EnableWindow(editable);
  }
  SetDlgItemText(kFileSize, HexNumberText(m_setting.fileSize).c_str());
  SetDlgItemText(kFlashSize, HexNumberText(m_setting.flashSize).c_str());
  CheckDlgButton(kRetain, m_setting.retain ? BST_CHECKED : BST_UNCHECKED);
  GetDlgItem(kRetain)->EnableWindow(editable);
  return TRUE;
}

void CDialogProgramSetting_ExtStorage_Klozar::Show(const SpiProgramSetting& s) {
  if (!m_hWnd) return;
  const int ids[] = {kFileOffset, kWriteOffset, kWriteLength};
  const uint64_t values[] = {s.fileOffset, s.writeOffset, s.writeLength};
  for (int i = 0; i < 3; ++i) SetDlgItemText(ids[i], HexNumberText(values[i]).c_str());
  CheckDlgButton(kRetain, s.retain ? BST_CHECKED : BST_UNCHECKED);
}

SpiProgramSetting CDialogProgramSetting_ExtStorage_Klozar::Read() const {
  SpiProgramSetting s = m_setting;
  if (!m_hWnd) return s;
  uint64_t* fields[] = {&s.fileOffset, &s.writeOffset, &s.writeLength};
  for (int i = 0; i < 3; ++i) *fields[i] = ReadEditNumber(m_edits[i].GetWindowTextString().str(), m_edits[i].IsHex());
  s.retain = IsDlgButtonChecked(kRetain) == BST_CHECKED;
  return s;
}

BEGIN_MESSAGE_MAP(CDialogProgramSetting_TargetBlock_Klozar, CTabContainer)
ON_BN_CLICKED(CDialogProgramSetting_TargetBlock_Klozar::kDefault, &CDialogProgramSetting_TargetBlock_Klozar::OnDefault)
END_MESSAGE_MAP()

CDialogProgramSetting_TargetBlock_Klozar::CDialogProgramSetting_TargetBlock_Klozar(
    const settings::PageOptions& options, const settings::OptionPageContext& context, const SpiProgramSetting& spi,
    bool spiEnabled, CWnd* parent)
    : CTabContainer(kTemplateId, parent),
      m_options(options),
      m_spi(spi),
      m_context(context),
      m_spiEnabled(spiEnabled) {}

BOOL CDialogProgramSetting_TargetBlock_Klozar::OnInitDialog() {
  CDialogResize::OnInitDialog();
  m_optionPage = &AddPage("Program Option",
                          std::make_unique<COptionPage>(settings::OptionPageKind::Klozar, m_options, m_context, this));
  m_spiPage = &AddPage("SPIFlash Program Setting",
                       std::make_unique<CDialogProgramSetting_ExtStorage_Klozar>(m_spi, m_spiEnabled, this));
  ShowTab(m_spiEnabled ? 1 : 0);
  FitWindowToScreen();
  return TRUE;
}

void CDialogProgramSetting_TargetBlock_Klozar::OnOK() {
  TakeFocus();
  m_optionPage->ReadControls();
  auto& model = m_optionPage->Model();
  if (auto refusal = model.Check(0)) {
    m_optionPage->ShowControls();
    MessageBox(refusal->text.c_str(), nullptr, refusal->errorIcon ? MB_ICONERROR : MB_OK);
    return;
  }
  m_options = model.Record();
  if (m_spiEnabled && m_spi.flashSize != 0) {
    const SpiProgramSetting read = m_spiPage->Read();
    if (const std::string refusal = SpiProgramSettingRefusal(read); !refusal.empty()) {
      MessageBox(refusal.c_str(), nullptr, MB_ICONERROR);
      return;
    }
    m_spi = read;
  }
  CTabContainer::OnOK();
}

void CDialogProgramSetting_TargetBlock_Klozar::OnDefault() {
  TakeFocus();
  CDialog* shown = PageAt(CurrentTab());
  if (shown == m_optionPage) {
    m_optionPage->ReadControls();
    // Sixteen random bits: the generator gives fifteen a draw.
    m_optionPage->Model().Default(
        [] { return (static_cast<unsigned>(os::Rand()) << 1) ^ static_cast<unsigned>(os::Rand()); });
    m_optionPage->ShowControls();
  } else if (shown == m_spiPage && m_spiEnabled) {
    m_spiPage->Show(SpiProgramDefaults(m_spiPage->Read()));
  }
}

}  // namespace quillon::families
