#include "dialogs/families/azkelor/dialog_azkelor.hpp"

#include "drivers/family_target.hpp"
#include "link/ice_m0.hpp"

namespace quillon::families {
namespace {

// The azkelor_ settings block.
const FamilyKeys kKeys =
    QUILLON_FAMILY_KEYS(azkelor_, azkelor_algorithm, azkelor_algorithm_rnd, 5000, 0x00100010, 0);

const RegionFileRow kRegionFiles[] = {
    QUILLON_TAZREN_ROWS(azkelor_, 0x40000),
    {flows::kRegionSprom, "SPROM", IDC_TZ_SPROM_FILE, IDC_TZ_SPROM_PATH, IDC_TZ_SPROM_SIZE, IDC_TZ_CHECK_SPROM, 0x800,
     IDS_CAN_NOT_LOAD_SPROM_FILE, "IDS_CAN_NOT_LOAD_SPROM_FILE", &CAppConfig_All::azkelor_file_sprom,
     &CAppConfig_All::azkelor_program_sprom, false, "<SPROM>", &CAppConfig_All::azkelor_name_sprom},
};

// Series names.
struct AzkelorSeriesRow {
  uint32_t seriesId;
  const char* text;
};
constexpr AzkelorSeriesRow kSeries[] = {
    {kSeriesAzkelor, "Azkelor Series"},
    {kSeriesLozrin, "Lozrin Series"},
    {kSeriesNezvar, "Nezvar Series"},
};

const AzkelorSeriesRow& SeriesRow(uint32_t seriesId) {
  for (const auto& r : kSeries)
    if (r.seriesId == seriesId) return r;
  return kSeries[0];
}

}  // namespace

CDialog_Azkelor::CDialog_Azkelor(CAppConfig_All* settings, std::string* projectPath, uint32_t seriesId,
                                 uint32_t displaySeriesId, CWnd* parent)
    : CDialogTazrenGroup(settings, projectPath, seriesId, displaySeriesId, kAzkelorTemplate, flows::AzkelorGroup(),
                         kKeys, kRegionFiles, parent) {
  m_historyKey = &CAppConfig_All::azkelor_config_history;
  ChooseInitialGroup();
  StartWorkerThread();
}

CDialog_Azkelor::~CDialog_Azkelor() { StopWorkerThread(); }

std::unique_ptr<CICE> CDialog_Azkelor::NewAdapter() const { return std::make_unique<CICE_Azkelor<CICE_M0_Cache>>(); }

std::string CDialog_Azkelor::SeriesText() const { return SeriesRow(m_uChipSeries).text; }

const CDialogTazrenGroup::ConfigDialogRules& CDialog_Azkelor::ConfigRules() const {
  // The part's sizes are used unchecked (an unknown part gives 0); without a
  // chip the dialog edits for the chosen group's device id.
  static const ConfigDialogRules rules{{"Azkelor", "Azkelor", "Myxol", "Nezvar"}, "Azkelor", 0, 0, false};
  return rules;
}

int CDialog_Azkelor::ConfigKind(uint32_t, uint32_t d) const {
  if (d == 0) return m_uChipSeries == kSeriesNezvar ? 3 : -1;
  const uint32_t cls = d & 0xFF00u;
  return cls == 0x5E00u ? 2 : cls == 0x6B00u ? 3 : 0;
}

}  // namespace quillon::families
