#include "dialogs/families/pravex/dialog_pravex_group.hpp"

#include <stdexcept>
#include <string_view>

#include "config/config.hpp"
#include "flows/families/pravex.hpp"
#include "platform/ui/res_strings.hpp"

namespace quillon::families {
namespace {

// The group window's controls of each region kind; a record's region rows
// choose theirs, in the record's order. The APROM banks share the APROM row;
// bank 1 has its own check box. A data flash inside APROM and a separate one
// (Trezmo's DATAROM) share the data-flash row.
constexpr RegionControls kGroupControls[] = {
    {flows::kRegionAprom, IDC_PV_APROM_FILE, IDC_PV_APROM_PATH, IDC_PV_APROM_SIZE, IDC_PV_CHECK_APROM},
    {flows::kRegionDataFlashInAprom, IDC_PV_DFLASH_FILE, IDC_PV_DFLASH_PATH, IDC_PV_DFLASH_SIZE, IDC_PV_CHECK_DFLASH},
    {flows::kRegionDataFlash, IDC_PV_DFLASH_FILE, IDC_PV_DFLASH_PATH, IDC_PV_DFLASH_SIZE, IDC_PV_CHECK_DFLASH},
    {flows::kRegionLdrom, IDC_PV_LDROM_FILE, IDC_PV_LDROM_PATH, IDC_PV_LDROM_SIZE, IDC_PV_CHECK_LDROM},
    {flows::kRegionSprom, IDC_PV_SPROM_FILE, IDC_PV_SPROM_PATH, IDC_PV_SPROM_SIZE, IDC_PV_CHECK_SPROM},
    {flows::kRegionAprom1, IDC_PV_APROM_FILE, IDC_PV_APROM_PATH, IDC_PV_APROM_SIZE, IDC_PV_CHECK_BANK1},
};

// The group's row of the family the record is for.
const flows::PravexFamilyRow& RowOf(const flows::FamilyRecord& family) {
  for (const flows::PravexFamilyRow* r : {&flows::PravexRow(), &flows::TrezmoRow()})
    if (std::string_view(r->dialogClass) == family.dialogClass) return *r;
  throw std::logic_error("the family is not a member of the Pravex group");
}

}  // namespace

CDialogPravexGroup::CDialogPravexGroup(CAppConfig_All* settings, std::string* projectPath, uint32_t seriesId,
                                       uint32_t displaySeriesId, CWnd* parent)
    : CBankOffsetWindow(settings, projectPath, seriesId, displaySeriesId, RecordOfSeries(seriesId),
                        RowOf(RecordOfSeries(seriesId)), kGroupControls, parent) {
  StartWorkerThread();
}

CDialogPravexGroup::~CDialogPravexGroup() { StopWorkerThread(); }

void CDialogPravexGroup::ClearSpromTick() {
  if (m_row.seriesId != flows::kSeriesPravex) return;
  for (size_t f = 0; f < m_rows.size() && f < m_files.size(); ++f)
    if (m_rows[f].kind == flows::kRegionSprom) m_files[f].program = false;
}

void CDialogPravexGroup::LoadSettings() {
  CBankOffsetWindow::LoadSettings();
  ClearSpromTick();
}

void CDialogPravexGroup::StoreSettings() {
  ClearSpromTick();
  CBankOffsetWindow::StoreSettings();
  if (m_row.seriesId == flows::kSeriesPravex) m_pConfig->pravex_program_sprom = false;
  if (m_row.seriesId == flows::kSeriesTrezmo) m_pConfig->Wozrik_program_securekey = false;
}

BOOL CDialogPravexGroup::OnInitDialog() {
  CBankOffsetWindow::OnInitDialog();
  if (m_row.seriesId == flows::kSeriesTrezmo)
    if (CWnd* options = GetDlgItem(IDC_FAMILY_OPTIONS)) options->EnableWindow(TRUE);
  return TRUE;
}

UiProfile CDialogPravexGroup::UiForState(StateId state) {
  UiProfile p = CBankOffsetWindow::UiForState(state);
  if (m_row.seriesId == flows::kSeriesPravex)
    p.Enable({IDC_PV_SPROM_FILE, IDC_PV_NAME_SPROM, IDC_PV_SPROM_SIZE, IDC_PV_SPROM_PATH, IDC_PV_CHECK_SPROM,
              IDC_PV_LAST_BYTE},
             false);
  // Trezmo builds an offline image only of a chip it identified.
  if (m_row.seriesId == flows::kSeriesTrezmo && state == kStateCheckTarget) p.Command({ID_TOOL_OFFLINE_FILE}, false);
  // Once the chip is identified its image can be built (Trezmo's unless a batch
  // holds the window).
  if (state == kStateConnected) p.Command({ID_TOOL_OFFLINE_FILE}, m_row.seriesId == flows::kSeriesPravex || !m_batch);
  // Trezmo's options are the user's from the window's opening and while it
  // looks for an adapter.
  if (m_row.seriesId == flows::kSeriesTrezmo && (state == kStateIdle || state == kStateNoAdapter))
    p.Enable({IDC_FAMILY_OPTIONS}, true);
  return p;
}

bool CDialogPravexGroup::HasBanks() const { return m_row.seriesId != flows::kSeriesPravex; }

std::string CDialogPravexGroup::StartConfigWarning(bool program) const {
  // Trezmo asks by its connect's lock test: CONFIG0 bit 11 alone does not make
  // the words leave the chip open.
  if (!program || m_row.seriesId != flows::kSeriesTrezmo) return CBankOffsetWindow::StartConfigWarning(program);
  const flows::ChipLayout part = PartLayout();
  const bool config2Lock = part.record.config2Lock && part.record.config.size >= 12;
  if (flows::PravexLockedAtConnect(m_row, ConfigToProgram(), config2Lock)) return {};
  return "   " + LoadResString(IDS_DISABLE_SECURITY_LOCK, "IDS_DISABLE_SECURITY_LOCK").str();
}

std::string CDialogPravexGroup::FamilyStartRefusal(const flows::StartSelection& sel) const {
  if (m_row.seriesId == flows::kSeriesTrezmo && sel.program) {
    const CAppConfig_All& c = *m_pConfig;
    const flows::PravexXomChoice xom{
        c.Wozrik_xom_write_flag,
        {c.Wozrik_xom_setting0, c.Wozrik_xom_setting1, c.Wozrik_xom_setting2, c.Wozrik_xom_setting3}};
    const std::optional<uint32_t> serial = c.*m_keys.serialNumber ? std::optional(c.*m_keys.snAddress) : std::nullopt;
    if (std::string refusal = flows::TrezmoStartRefusal(PartLayout().record, m_programConfig, xom, serial);
        !refusal.empty())
      return refusal;
  }
  return CBankOffsetWindow::FamilyStartRefusal(sel);
}

std::span<const CBankOffsetWindow::ProjectRecordTag> CDialogPravexGroup::ProjectRecords() const {
  if (m_row.seriesId == flows::kSeriesPravex) return {};
  return CBankOffsetWindow::ProjectRecords();
}

std::unique_ptr<settings::CDialogChipSetting_Tavrel> CDialogPravexGroup::ChipSettingDialog(
    const PartGroup& part, const ChipFlashInfo& record) {
  const bool pravexPage =
      m_row.seriesId == flows::kSeriesPravex || (record.seriesName && std::string(record.seriesName) == "Pravex");
  const int series = pravexPage ? static_cast<int>(flows::kSeriesPravex) : static_cast<int>(flows::kSeriesTrezmo);
  return std::make_unique<settings::CDialogChipSetting_Tavrel>(part.productId, part.partCode, series, this);
}

}  // namespace quillon::families
