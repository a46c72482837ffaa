#pragma once
// A voice window (Haxvel or Klozar) on a simulated adapter with a simulated
// voice chip, through the headless host.
#include <functional>
#include <memory>

#include "dialogs/families/voice/dialog_voice.hpp"
#include "flows/families/voice_record.hpp"
#include "sim/parts/part_chip.hpp"
#include "tests/dialogs_families/family_window_fixture.hpp"
#include "tests/support/posts_handled.hpp"

namespace quillon::test {

class VoiceWindowTest : public FamilyWindowTest {
 protected:
  // Puts the part `chipName` on the adapter "a0". A board without a flash of
  // its own gets one of `boardFlash` bytes (0: it stays without).
  void AttachVoiceChip(const char* chipName, uint32_t boardFlash, const sim::SimAdapterConfig& adapterConfig = {}) {
    link::InProcessHub::Instance().DetachAll();
    auto profile = sim::PartChip(chipName);
    ASSERT_TRUE(profile.has_value()) << chipName;
    chip = std::make_shared<sim::SimTarget>(*profile);
    if (boardFlash && !chip->ExternalFlash()) {
      ASSERT_TRUE(chip->AttachExternalFlash(std::make_shared<sim::SpiFlash>(boardFlash)));
    }
    adapter = std::make_shared<sim::SimAdapter>(adapterConfig, chip);
    link::InProcessHub::Instance().Attach("a0", adapter);
    const fs::path bin(QUILLON_BINARY_DIR);
    config.klozar_algorithm_rom = (bin / "FlashAlgorithm_Klozar_ROM.a").string();
    config.klozar_algorithm_rnd = (bin / "RandAlgorithm_Klozar.a").string();
    config.klozar_ram_address = 0x20000000u;
    config.klozar_ram_size = 4096;
    config.klozar_ram_stack_size = 512;
    config.klozar_ram_stack_size_rnd = 512;
    config.klozar_program_option_erase = true;
    config.klozar_program_option_write = true;
    config.klozar_program_option_verify = true;
    config.klozar_program_option_reset_after_program = true;
    config.klozar_io_voltage_mv = 3300;
    config.klozar_default_extstorage_type = 0;
    config.klozar_default_extstorage_channel = 0;
  }
  std::unique_ptr<families::CDialogVoiceEx> MakeVoiceWindow(uint32_t series) {
    if (series == flows::kSeriesHaxvel) return std::make_unique<CDialog_HaxvelEx>(&config, nullptr, series, series);
    return std::make_unique<CDialog_KlozarEx>(&config, nullptr, series, series);
  }
  // Runs `connected` on the connected window, then disconnects and ends it.
  void WhileConnected(families::CDialogVoiceEx& d, const std::function<void()>& connected) {
    host.OnNextModal([&](CDialog&) {
      ui::ClickDlgItem(d, IDC_CONNECT);
      const bool ok = Connected(d);
      EXPECT_TRUE(ok) << WorkerStateName(d.GetState());
      if (ok) connected();
      ui::ClickDlgItem(d, IDC_CONNECT);
      EXPECT_TRUE(PumpUntil([&] { return d.IsState(kStateDisconnected); }));
      d.EndDialog(IDOK);
    });
    EXPECT_EQ(d.DoModal(), IDOK);
  }
};

}  // namespace quillon::test
