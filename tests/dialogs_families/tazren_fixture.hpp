#pragma once
// The Tazren/Fozrel and Azkelor dialogs on a simulated adapter with a simulated
// chip of their series (built from the catalogue's first part of the series),
// through the headless host; one case per dialog.
#include "catalogue/part_tables.hpp"
#include "dialogs/families/tazren_fozrel/dialog_tazren_group.hpp"
#include "tests/dialogs_families/sylvex_fixture.hpp"

namespace quillon::test {

struct GroupCase {
  const char* name;
  uint32_t seriesId;
  int seriesIndex;  // of the catalogue part the chip is built from
  bool azkelor;
  const char* typedOffset;
  const char* shownOffset;
};

class TazrenGroupDialogTest : public SylvexDialogTest, public ::testing::WithParamInterface<GroupCase> {
 protected:
  void SetUp() override {
    SylvexDialogTest::SetUp();
    link::InProcessHub::Instance().DetachAll();
    // The first catalogue part of the series.
    std::optional<sim::ChipProfile> profile;
    for (const catalogue::KnownChip& k : catalogue::KnownChips())
      if (k.seriesIndex == GetParam().seriesIndex && (profile = sim::ChipForPart(k))) break;
    ASSERT_TRUE(profile.has_value());
    chip = std::make_shared<sim::SimTarget>(*profile);
    sim::SimAdapterConfig cfg;
    adapter = std::make_shared<sim::SimAdapter>(cfg, chip);
    link::InProcessHub::Instance().Attach("a0", adapter);
    const fs::path bin(QUILLON_BINARY_DIR);
    config.ryxvol_algorithm = (bin / "FlashAlgorithm_Ryxvol.a").string();
    config.ryxvol_algorithm_rnd = (bin / "RandAlgorithm_Ryxvol.a").string();
    config.azkelor_algorithm = (bin / "FlashAlgorithm_Azkelor.a").string();
    config.azkelor_algorithm_rnd = (bin / "RandAlgorithm_Azkelor.a").string();
    for (auto* p : {&config.ryxvol_program_option_erase, &config.ryxvol_program_option_write,
                    &config.ryxvol_program_option_verify, &config.azkelor_program_option_erase,
                    &config.azkelor_program_option_write, &config.azkelor_program_option_verify})
      *p = true;
    config.ryxvol_program_option_offline_specific_program = false;
    config.azkelor_program_option_offline_specific_program = false;
    config.ryxvol_io_voltage_mv = config.azkelor_io_voltage_mv = 3300;
  }
  bool HaveGroupImages() { return fs::exists(fs::path(QUILLON_BINARY_DIR) / "FlashAlgorithm_Azkelor.a"); }

  std::unique_ptr<families::CFlowFamilyDialog> NewDialog() {
    const GroupCase& c = GetParam();
    if (c.azkelor) return std::make_unique<families::CDialogTazrenGroup>(&config, nullptr, c.seriesId, c.seriesId);
    return std::make_unique<families::CDialogTazrenGroup>(&config, nullptr, c.seriesId, c.seriesId);
  }
  std::string WriteBin(const char* name, const std::vector<uint8_t>& data) {
    const fs::path p = home_ / name;
    std::ofstream(p, std::ios::binary)
        .write(reinterpret_cast<const char*>(data.data()), static_cast<std::streamsize>(data.size()));
    return p.string();
  }
  // Chooses a region's file through its button.
  void Choose(CDialog& d, int button, const std::string& file) {
    host.AnswerFileDialog(file);
    ui::ClickDlgItem(d, button);
  }
  // Types the APROM offset and leaves the field.
  static void TypeOffset(CDialog& d, const char* text) {
    ASSERT_TRUE(ui::ClickDlgItem(d, families::IDC_TZ_APROM_OFFSET));
    d.SetDlgItemText(families::IDC_TZ_APROM_OFFSET, text);
    ui::ClickDlgItem(d, families::IDC_FAMILY_PART_NO);
  }
  bool Connect(families::CFlowFamilyDialog& d) {
    ui::ClickDlgItem(d, IDC_CONNECT);
    // The connected state's controls shown: the caption alone already reads
    // "Disconnect" while the connect runs.
    return PumpUntil([&] {
      return PostsHandled() && d.IsState(kStateConnected) && Text(d, IDC_CONNECT) == "Disconnect" &&
             d.GetDlgItem(families::IDC_FAMILY_START)->IsWindowEnabled();
    });
  }
  bool Finished(families::CFlowFamilyDialog& d, size_t boxes) {
    return PumpUntil([&] {
      return host.MessageBoxes().size() >= boxes && (d.IsState(kStateConnected) || d.IsState(kStateNoAdapter)) &&
             !d.IsState(kStateProgram);
    });
  }
};

inline void PrintTo(const GroupCase& c, std::ostream* os) { *os << c.name; }

inline auto TazrenGroupCases() {
  return ::testing::Values(GroupCase{"Tazren", families::kSeriesTazren, 2, false, "1234", "1200"},
                           GroupCase{"Azkelor", families::kSeriesAzkelor, 24, true, "1FFF", "1800"});
}

}  // namespace quillon::test
