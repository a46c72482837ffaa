#include "dialogs/families/xezvol/dialog_xezvol.hpp"

#include <filesystem>
#include <system_error>

#include "catalogue/decoders.hpp"
#include "dialogs/families/common/tabbed_options.hpp"
#include "dialogs/settings/config_windows.hpp"
#include "dialogs/settings/options/dialog_option_tabs.hpp"
#include "flows/families/registry.hpp"
#include "flows/families/xezvol.hpp"
#include "platform/os/os.hpp"
#include "platform/text/safe_format.hpp"

namespace quillon::families {
namespace {

using C = CAppConfig_All;

// The rows in the record's order.
constexpr RegionControls kXezvolControls[] = {
    {flows::kRegionAprom, IDC_XZ_APROM_FILE, IDC_XZ_APROM_PATH, IDC_XZ_APROM_SIZE, IDC_XZ_CHECK_APROM},
    {flows::kRegionLdrom, IDC_XZ_LDROM_FILE, IDC_XZ_LDROM_PATH, IDC_XZ_LDROM_SIZE, IDC_XZ_CHECK_LDROM},
    {flows::kRegionSprom, IDC_XZ_SPROM_FILE, IDC_XZ_SPROM_PATH, IDC_XZ_SPROM_SIZE, IDC_XZ_CHECK_SPROM},
};

// The custom serial-number addresses, byte 0 to 11.
constexpr uint32_t C::*kSnAddressKeys[12] = {
    &C::Xezvol_custom_sn_addr0, &C::Xezvol_custom_sn_addr1, &C::Xezvol_custom_sn_addr2,  &C::Xezvol_custom_sn_addr3,
    &C::Xezvol_custom_sn_addr4, &C::Xezvol_custom_sn_addr5, &C::Xezvol_custom_sn_addr6,  &C::Xezvol_custom_sn_addr7,
    &C::Xezvol_custom_sn_addr8, &C::Xezvol_custom_sn_addr9, &C::Xezvol_custom_sn_addr10, &C::Xezvol_custom_sn_addr11};
constexpr uint8_t C::*kSnOperatorKeys[4] = {&C::Xezvol_custom_sn_operator0, &C::Xezvol_custom_sn_operator1,
                                            &C::Xezvol_custom_sn_operator2, &C::Xezvol_custom_sn_operator3};
constexpr uint8_t C::*kSnValueKeys[4] = {&C::Xezvol_custom_sn_value0, &C::Xezvol_custom_sn_value1,
                                         &C::Xezvol_custom_sn_value2, &C::Xezvol_custom_sn_value3};

// The window's own id of its shortcut.
constexpr int kMarginReadKey = 1;

// The part an offset is kept inside: the part with its CONFIG bytes erased,
// but for the typed CONFIG1 when Config is chosen. An offset beyond what the
// Start then leaves on the chip is the Start's own refusal.
flows::ChipLayout OffsetPart(const flows::ChipLayout& part, bool programConfig, const std::array<uint32_t, 4>& shown) {
  uint32_t word = 0xFFFFFFFFu;
  if (programConfig) {
    const std::array<uint32_t, 4> written = flows::XezvolConfigToWrite(part.partCode, {shown[0], shown[1]});
    word = (word & ~0xFF00u) | (written[0] & 0xFF00u);
  }
  ChipFlashInfo record{};
  if (!GetPartInfo_Xezvol(part.record.deviceId & 0xFFFFu, part.record.productId, word, &record)) return part;
  std::array<uint32_t, 4> config = part.config;
  config[0] = word;
  flows::ChipLayout out = part;
  flows::XezvolLayout(record, config, out, false);
  return out;
}

// A kept offset as whole pages inside that part's APROM (0 past it).
uint32_t OffsetInside(const flows::ChipLayout& offsetPart, uint32_t kept) {
  const flows::RegionLayout* aprom = offsetPart.Find(flows::kRegionAprom);
  return flows::XezvolApromOffset(kept, aprom ? aprom->size : 0, aprom ? aprom->pageSize : 128);
}

// A kept read length as that part takes it from the offset on: 0, or one past
// the APROM, is the rest of the APROM.
uint32_t LengthInside(const flows::ChipLayout& offsetPart, uint32_t offset, uint32_t kept) {
  const flows::RegionLayout* aprom = offsetPart.Find(flows::kRegionAprom);
  const uint32_t size = aprom ? aprom->size : 0;
  const uint32_t rest = size > offset ? size - offset : 0;
  return kept == 0 || kept > rest ? rest : kept;
}

}  // namespace

BEGIN_MESSAGE_MAP(CDialog_Xezvol, CDialog8051)
ON_BN_CLICKED(IDC_CONNECT, &CDialog_Xezvol::OnConnect)
ON_BN_CLICKED(IDC_FAMILY_START, &CDialog_Xezvol::OnStart)
ON_BN_CLICKED(IDC_XZ_APROM_FILE, &CDialog_Xezvol::OnAprom)
ON_BN_CLICKED(IDC_XZ_LDROM_FILE, &CDialog_Xezvol::OnLdrom)
ON_BN_CLICKED(IDC_XZ_SPROM_FILE, &CDialog_Xezvol::OnSprom)
ON_BN_CLICKED(IDC_FAMILY_SETTING, &CDialog_Xezvol::OnSetting)
ON_STN_CLICKED(IDC_FAMILY_OPTIONS, &CDialog_Xezvol::OnOptions)
ON_EN_KILLFOCUS(IDC_XZ_APROM_OFFSET, &CDialog_Xezvol::OnApromOffsetDone)
ON_EN_KILLFOCUS(IDC_XZ_READ_LENGTH, &CDialog_Xezvol::OnApromOffsetDone)
// The Config box decides how large the APROM is: the offset is checked again.
ON_BN_CLICKED(IDC_FAMILY_CHECK_CONFIG, &CDialog_Xezvol::OnConfigBox)
ON_MESSAGE(WM_HOTKEY, &CDialog_Xezvol::OnHotKey)
END_MESSAGE_MAP()

CDialog_Xezvol::CDialog_Xezvol(CAppConfig_All* settings, std::string* projectPath, uint32_t seriesId,
                               uint32_t displaySeriesId, CWnd* parent)
    : CDialog8051(
          settings, projectPath, seriesId, displaySeriesId, kXezvolTemplate, flows::FamilyOfDialog("CDialog_Xezvol"),
          kXezvolControls,
          {{IDC_XZ_NAME_APROM, IDC_XZ_NAME_LDROM, IDC_XZ_NAME_SPROM}, {IDC_XZ_APROM_OFFSET, IDC_XZ_READ_LENGTH}},
          parent) {
  m_defaultPart = PartGroup{flows::XezvolDefaultPartId(seriesId)};
  // The file is looked for in the folder the program was started from.
  if (seriesId == flows::kSeriesUvendar) {
    std::error_code ec;
    const std::filesystem::path here = std::filesystem::current_path(ec);
    if (!ec) m_pollMs = flows::XezvolPollIntervalMs(here);
  }
  StartWorkerThread();
}

CDialog_Xezvol::~CDialog_Xezvol() { StopWorkerThread(); }

void CDialog_Xezvol::InitOwnValues() {
  Lock();
  m_readLength = m_files[kXzFileAprom].image.IsLoaded() ? m_files[kXzFileAprom].image.m_length : 0;
  Unlock();
}

void CDialog_Xezvol::InitOwnWindow() {
  // A combination another window of the program holds already is left to it.
  if (m_uChipSeries == flows::kSeriesUvendar) ::RegisterHotKey(m_hWnd, kMarginReadKey, MOD_CONTROL | MOD_ALT, 'M');
}

flows::ChipLayout CDialog_Xezvol::OffsetLayout() const {
  return OffsetPart(ShownLayout(), m_programConfig, ConfigTextWords());
}

uint32_t CDialog_Xezvol::ClampedOffset(uint32_t typed) const { return OffsetInside(OffsetLayout(), typed); }

uint32_t CDialog_Xezvol::SoundOffset() const { return ClampedOffset(m_pConfig->Xezvol_aprom_offset); }

uint32_t CDialog_Xezvol::SoundReadLength() const { return LengthInside(OffsetLayout(), SoundOffset(), m_readLength); }

uint32_t CDialog_Xezvol::ReadLength() {
  Lock();
  const uint32_t length = SoundReadLength();
  Unlock();
  return length;
}

void CDialog_Xezvol::ClampOwnValues() { m_readLength = SoundReadLength(); }

void CDialog_Xezvol::ShowOffset() {
  // The two values as kept: they are made sound for the part when the chip
  // connects, when an edit is left and when the part or its CONFIG bytes
  // change; a Start and a connect make them sound for the part they meet,
  // whatever the edits show.
  Lock();
  const uint32_t offset = m_pConfig->Xezvol_aprom_offset, length = m_readLength;
  Unlock();
  SetDlgItemText(IDC_XZ_APROM_OFFSET, text::SafeFormat("%X", offset).c_str());
  SetDlgItemText(IDC_XZ_READ_LENGTH, text::SafeFormat("%X", length).c_str());
}

void CDialog_Xezvol::TakeReadLength(const CString& typed) { m_readLength = ParseTypedHex(typed); }

void CDialog_Xezvol::OnConfigBox() {
  CheckOffset();
  SaveSettingsFile();
}

void CDialog_Xezvol::OnApromOffsetDone() {
  CString typed, length;
  GetDlgItemText(IDC_XZ_APROM_OFFSET, typed);
  GetDlgItemText(IDC_XZ_READ_LENGTH, length);
  Lock();
  // The typed offset is checked with the Config box as it is now.
  ReadConfigBox();
  m_pConfig->Xezvol_aprom_offset = ClampedOffset(ParseTypedHex(typed));
  TakeReadLength(length);
  ClampOwnValues();
  Unlock();
  SaveSettingsFile();
  ShowOffset();
}

void CDialog_Xezvol::RegionFileTaken(int file) {
  if (file != kXzFileAprom) return;
  Lock();
  m_readLength = m_files[kXzFileAprom].image.IsLoaded() ? m_files[kXzFileAprom].image.m_length : 0;
  Unlock();
  ShowOffset();
}

void CDialog_Xezvol::ShapeConnect(flows::ConnectOptions& options) const {
  options.readSpans[flows::kRegionAprom] = {SoundOffset(), SoundReadLength()};
  // The part known now may not be the chip's (the series' first part before
  // a chip, or a chip with another LDROM): the span is the chip's own once
  // it is identified, as the window keeps it after the connect.
  const bool programConfig = m_programConfig;
  const std::array<uint32_t, 4> shown = ConfigTextWords();
  const uint32_t offset = m_pConfig->Xezvol_aprom_offset, length = m_readLength;
  options.spansForChip = [programConfig, shown, offset, length](const flows::ChipLayout& chip, auto& spans) {
    const flows::ChipLayout part = OffsetPart(chip, programConfig, shown);
    const uint32_t from = OffsetInside(part, offset);
    spans[flows::kRegionAprom] = {from, LengthInside(part, from, length)};
  };
}

void CDialog_Xezvol::ChipConnected() {
  // The chip is the window's part now: the offset and the read length are
  // kept as it takes them, as its connect read them.
  Lock();
  m_pConfig->Xezvol_aprom_offset = SoundOffset();
  ClampOwnValues();
  Unlock();
}

void CDialog_Xezvol::ReadWindowValues() {
  CString typed;
  GetDlgItemText(IDC_XZ_APROM_OFFSET, typed);
  m_pConfig->Xezvol_aprom_offset = ClampedOffset(ParseTypedHex(typed));
}

std::string CDialog_Xezvol::FileSizeText(int kind, const CHexBinFile& image, uint32_t length) const {
  if (kind != flows::kRegionAprom) return CDialog8051::FileSizeText(kind, image, length);
  // Over whole 256-byte units, the file's bytes and erased bytes after them.
  const std::vector<uint8_t> bytes(image.m_data.begin(),
                                   image.m_data.begin() + std::min<size_t>(length, image.m_data.size()));
  const uint8_t crc = flows::XezvolCrc8(bytes, flows::XezvolCrcLength(length));
  return text::SafeFormat(LoadResString(IDS_PS_CHECKSUM_CRC8_PX, "IDS_PS_CHECKSUM_CRC8_PX").str(), SizeString(length),
                          image.m_checksum & 0xFFFFu, static_cast<unsigned>(crc));
}

std::array<uint32_t, 4> CDialog_Xezvol::ConfigToProgram() const {
  const std::array<uint32_t, 4> shown = ConfigTextWords();
  return flows::XezvolConfigToWrite(ShownLayout().partCode, {shown[0], shown[1]});
}

std::string CDialog_Xezvol::StartConfigWarning(bool program) const {
  // CONFIG0 bit 1 set leaves the chip's flash readable.
  if (!program || (ConfigToProgram()[0] & 0x2u) == 0) return {};
  return "   " + LoadResString(IDS_DISABLE_SECURITY_LOCK, "IDS_DISABLE_SECURITY_LOCK").str();
}

std::string CDialog_Xezvol::FamilyStartRefusal(const flows::StartSelection& selection) const {
  std::string refusal = flows::XezvolCrcOffsetRefusal(ShownLayout().record, selection.program,
                                                      m_pConfig->Xezvol_program_option_crc8_verify,
                                                      m_files[kXzFileAprom].program, m_pConfig->Xezvol_aprom_offset);
  return refusal.empty() ? CDialog8051::FamilyStartRefusal(selection) : refusal;
}

LRESULT CDialog_Xezvol::OnHotKey(WPARAM, LPARAM) {
  if (m_uChipSeries != flows::kSeriesUvendar) return 0;
  Lock();
  m_marginOffered = !m_marginOffered;
  if (!m_marginOffered) m_marginLevel = kMarginReadNormal;
  Unlock();
  return 0;
}

void CDialog_Xezvol::FillJob(flows::FamilyJob& job) const {
  CDialog8051::FillJob(job);
  // The run's programming mode is entered at the level the connect reads at.
  const int level = m_marginLevel;
  job.marginLevel = level == kMarginProgramVerify || level == kMarginEraseVerify ? static_cast<uint32_t>(level) : 0u;
}

uint32_t CDialog_Xezvol::ConnectReadFunction(bool) const {
  // Every read of the connect is at the level: the chip's identity as well.
  return MarginReadFunction(m_marginLevel, true);
}

bool CDialog_Xezvol::RunConfigDialog(const flows::ChipLayout& part) {
  Lock();
  const std::array<uint32_t, 4> shown = ConfigTextWords();
  Unlock();
  std::array<uint32_t, 4> words = flows::XezvolConfigToWrite(part.partCode, {shown[0], shown[1]});
  // The dialog opens on the bytes as the chip will hold them: the bits the
  // part keeps set, set.
  words[0] |= part.record.configFixedMask;
  words[1] |= part.record.configFixedMaskHigh;
  settings::ConfigDialogArgs args;
  args.flashSize = part.record.flashSize;
  args.variant = part.partCode & 0xFFFFu;
  // CONFIG0 to CONFIG4, and the three bytes the chip keeps erased.
  const auto bytes = RunConfigBytes("Xezvol", args, words, 8, 5);
  if (!bytes) return false;
  uint32_t low = 0;
  for (size_t i = 0; i < 4; ++i) low |= ((*bytes)[i] & 0xFFu) << (8 * i);
  TakeConfigWords({low, 0xFFFFFF00u | ((*bytes)[4] & 0xFFu), 0xFFFFFFFFu, 0xFFFFFFFFu});
  return true;
}

bool CDialog_Xezvol::RunOptionDialog(settings::ProgramOptions& o, const settings::ProgramOptionContext& context) {
  CAppConfig_All& c = *m_pConfig;
  Lock();
  const flows::ChipLayout part = ShownLayout();
  Unlock();
  const uint32_t flags = part.record.flags8051;
  const bool crcVerify = (flags & (1u << 25)) != 0, customSn = (flags & (1u << 5)) != 0;
  const flows::RegionLayout* aprom = part.Find(flows::kRegionAprom);
  CDialogProgramOptionTab_Xezvol dlg(context.firmwareVersion, context.adapterVoltageMask, (flags >> 8) & 0xFu,
                                     aprom ? aprom->size : part.record.flashSize, crcVerify ? 1u : 0u, this);
  settings::TabbedOptions& r = dlg.Record();
  r.pageMask = 1 | (customSn ? 2 : 0) | (m_marginOffered ? 4 : 0);
  r.marginReadMode = m_marginLevel;
  settings::PageOptions& p = r.options;
  FillPage(o, p, crcVerify);
  // The chip's unique id shown by the formula page; the formula as kept.
  for (size_t i = 0; i < 12; ++i) r.formula.uid[i] = static_cast<uint8_t>(part.uid[i / 4] >> (8 * (i % 4)));
  for (size_t i = 0; i < 3; ++i) {
    r.formula.operators[i] = c.*kSnOperatorKeys[i];
    r.formula.operands[i] = c.*kSnValueKeys[i];
  }
  r.formula.writeFlags = c.Xezvol_custom_sn_write_flag & 0xFFFu;
  for (size_t i = 0; i < 12; ++i) r.formula.addresses[i] = c.*kSnAddressKeys[i];
  if (dlg.DoModal() != IDOK) return false;
  const settings::TabbedOptions& back = dlg.Record();
  const settings::PageOptions& b = back.options;
  TakePage(b, o, crcVerify);
  Lock();
  c.Pyzrel_suppy_power = b.supplyPower;
  if (m_marginOffered) m_marginLevel = back.marginReadMode;
  if (customSn) {
    c.Xezvol_custom_sn_write_flag = back.formula.writeFlags & 0xFFFu;
    for (size_t i = 0; i < 12; ++i) c.*kSnAddressKeys[i] = back.formula.addresses[i];
    for (size_t i = 0; i < 3; ++i) {
      c.*kSnOperatorKeys[i] = back.formula.operators[i];
      c.*kSnValueKeys[i] = back.formula.operands[i];
    }
  }
  // The formula has three steps: the fourth is kept clear on every part.
  c.*kSnOperatorKeys[3] = 0;
  c.*kSnValueKeys[3] = 0;
  Unlock();
  return true;
}

}  // namespace quillon::families
