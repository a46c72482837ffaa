#include "dialogs/families/gluvex/dialog_gluvex.hpp"

#include "catalogue/lookup.hpp"
#include "dialogs/settings/security/classic_containers.hpp"
#include "flows/families/gluvex.hpp"

namespace quillon::families {
namespace {

// The bank window's controls; the data flash is the one CONFIG places in the
// APROM flash.
constexpr auto kGluvexControls = BankWindowControls(flows::kRegionDataFlashInAprom, flows::kRegionSprom);

// Two rows, the same when CONFIG0, 1, 2, 8 and 10 are.
constexpr size_t kGluvexHistoryRows = 2;
constexpr uint32_t kGluvexHistoryCompared = (1u << 0) | (1u << 1) | (1u << 2) | (1u << 8) | (1u << 10);

// A set of words in the box: CONFIG0 to 2, then CONFIG8 to 10.
constexpr ConfigBoxLine kGluvexBoxLines[] = {{"0-2:   ", 0, 3}, {"8-10: ", 8, 3}};

}  // namespace

CDialog_Gluvex::CDialog_Gluvex(CAppConfig_All* settings, std::string* projectPath, uint32_t seriesId,
                               uint32_t displaySeriesId, CWnd* parent)
    : CElevenConfigWindow(settings, projectPath, seriesId, displaySeriesId, kGluvexTemplate,
                          flows::FamilyOfDialog("CDialog_Gluvex"), kGluvexControls, flows::kGluvexConfigFacts, parent) {
  m_historyKey = &CAppConfig_All::hozmar_config_history;
  m_historyRows = kGluvexHistoryRows;
  m_historyCompared = kGluvexHistoryCompared;
  m_boxLayout = {kGluvexBoxLines};
  m_defaultPart = {flows::kGluvexDefaultPartCode, flows::kGluvexDefaultProductId};
  StartWorkerThread();
}

CDialog_Gluvex::~CDialog_Gluvex() { StopWorkerThread(); }

bool CDialog_Gluvex::RunChipSettingDialog(const PartGroup& part, bool identified, flows::ConfigWords11& words) {
  Lock();
  ChipFlashInfo record = m_layout.record;
  Unlock();
  if (!identified) {
    record = ChipFlashInfo{};
    LookupPartInfo(part.productId, part.partCode, 0xFF, 0xFFFFFFFFu, 0, &record, 0);
  }
  const unsigned pageSize = record.pageSize ? record.pageSize : 1u << (record.pageExp & 31);
  settings::CDialogChipSetting_Gluvex dlg(record.flashSize, pageSize, part.productId, part.partCode,
                                          static_cast<int>(m_uChipSeries), this);
  std::copy(words.begin(), words.end(), dlg.m_uConfig);
  dlg.m_uTabMask = 3;
  if (dlg.DoModal() != IDOK) return false;
  std::copy(std::begin(dlg.m_uConfig), std::end(dlg.m_uConfig), words.begin());
  return true;
}

}  // namespace quillon::families
