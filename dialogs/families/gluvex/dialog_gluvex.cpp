#include "dialogs/families/gluvex/dialog_gluvex.hpp"

#include "flows/families/gluvex.hpp"

namespace quillon::families {
namespace {

// The Sylvex window's controls; the data flash is the one CONFIG places in the
// APROM flash.
const RegionControls kGluvexControls[kFileCount] = {
    {flows::kRegionAprom, IDC_SY_APROM_FILE, IDC_SY_APROM_PATH, IDC_SY_APROM_SIZE, IDC_SY_CHECK_APROM},
    {flows::kRegionDataFlashInAprom, IDC_SY_DFLASH_FILE, IDC_SY_DFLASH_PATH, IDC_SY_DFLASH_SIZE, IDC_SY_CHECK_DFLASH},
    {flows::kRegionLdrom, IDC_SY_LDROM_FILE, IDC_SY_LDROM_PATH, IDC_SY_LDROM_SIZE, IDC_SY_CHECK_LDROM},
    {flows::kRegionSprom, IDC_SY_SPROM_FILE, IDC_SY_SPROM_PATH, IDC_SY_SPROM_SIZE, IDC_SY_CHECK_SPROM},
    {flows::kRegionAprom1, IDC_SY_APROM_FILE, IDC_SY_APROM_PATH, IDC_SY_APROM_SIZE, IDC_SY_CHECK_BANK1},
};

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
