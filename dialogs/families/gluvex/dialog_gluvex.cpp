#include "dialogs/families/gluvex/dialog_gluvex.hpp"

#include "flows/families/gluvex.hpp"

namespace quillon::families {
namespace {

// The Sylvex window's controls; the data flash is the one CONFIG places in the
// APROM flash.
constexpr auto kGluvexControls = BankWindowControls(flows::kRegionDataFlashInAprom, flows::kRegionSprom);

// Two rows, the same when CONFIG0, 1, 2, 8 and 10 are.
constexpr size_t kGluvexHistoryRows = 2;
constexpr uint32_t kGluvexHistoryCompared = (1u << 0) | (1u << 1) | (1u << 2) | (1u << 8) | (1u << 10);

}  // namespace

CDialog_Gluvex::CDialog_Gluvex(CAppConfig_All* settings, std::string* projectPath, uint32_t seriesId,
                               uint32_t displaySeriesId, CWnd* parent)
    : CDialog_Sylvex(settings, projectPath, seriesId, displaySeriesId, kGluvexTemplate,
                     flows::FamilyOfDialog("CDialog_Gluvex"), kGluvexControls, parent) {
  m_historyKey = &CAppConfig_All::hozmar_config_history;
  m_historyRows = kGluvexHistoryRows;
  m_historyCompared = kGluvexHistoryCompared;
  m_defaultPart = {flows::kGluvexDefaultPartCode, flows::kGluvexDefaultProductId};
  StartWorkerThread();
}

CDialog_Gluvex::~CDialog_Gluvex() { StopWorkerThread(); }

std::optional<flows::OfflineFamilyFacts> CDialog_Gluvex::OfflineFamily() const {
  flows::OfflineFamilyFacts f;
  f.familyCode = 545;
  // An image built without a chip names no product id.
  f.defaultProductId = 0;
  f.defaultPartCode = flows::kGluvexDefaultPartCode;
  f.seriesName = "Gluvex Series";
  f.table = &flows::GluvexOfflineTable();
  f.rules = m_desc.program;
  return f;
}

}  // namespace quillon::families
