#include "dialogs/families/hozmar/dialog_hozmar.hpp"

#include "flows/families/hozmar.hpp"

namespace quillon::families {
namespace {

// The Sylvex window's controls; the SPROM row holds the OTP file.
constexpr auto kHozmarControls = BankWindowControls(flows::kRegionDataFlashInAprom, flows::kRegionOtp);

// The "Last Byte: 0x" label beside the SPROM's last byte.
constexpr int kLastByteLabel = 1294;

// Two rows, the same only when all eleven words are.
constexpr size_t kHozmarHistoryRows = 2;
constexpr uint32_t kHozmarHistoryCompared = 0x7FFu;

}  // namespace

CDialog_Hozmar::CDialog_Hozmar(CAppConfig_All* settings, std::string* projectPath, uint32_t seriesId,
                               uint32_t displaySeriesId, CWnd* parent)
    : CDialog_Sylvex(settings, projectPath, seriesId, displaySeriesId, kHozmarTemplate,
                     flows::FamilyOfDialog("CDialog_Hozmar"), kHozmarControls, parent) {
  m_historyKey = &CAppConfig_All::hozmar_config_history;
  m_historyRows = kHozmarHistoryRows;
  m_historyCompared = kHozmarHistoryCompared;
  m_defaultPart = {flows::kHozmarDefaultPartCode, flows::kHozmarDefaultProductId};
  StartWorkerThread();
}

CDialog_Hozmar::~CDialog_Hozmar() { StopWorkerThread(); }

BOOL CDialog_Hozmar::OnInitDialog() {
  const BOOL result = CDialog_Sylvex::OnInitDialog();
  // The OTP row has no last byte of its own.
  for (int id : {static_cast<int>(IDC_SY_SPROM_LAST_BYTE), kLastByteLabel})
    if (CWnd* w = GetDlgItem(id)) w->ShowWindow(SW_HIDE);
  return result;
}

std::optional<flows::OfflineFamilyFacts> CDialog_Hozmar::OfflineFamily() const {
  flows::OfflineFamilyFacts f;
  f.familyCode = 1178;
  f.defaultProductId = flows::kHozmarDefaultProductId;
  f.defaultPartCode = flows::kHozmarDefaultPartCode;
  f.seriesName = "Hozmar Series";
  f.table = &flows::HozmarOfflineTable();
  f.rules = m_desc.program;
  return f;
}

}  // namespace quillon::families
