#pragma once
// A family window whose board carries a SPI flash beside the chip: the part
// on the simulator with a 4 MiB board flash (unless the part brings its own),
// files written under the test's home, and the "&Device" menu's first entry.
#include <algorithm>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "config/config.hpp"
#include "sim/spi_flash.hpp"
#include "sim/target/sim_target.hpp"
#include "tests/dialogs_families/family_window_fixture.hpp"

namespace quillon::test {

class BoardFlashWindowTest : public FamilyWindowTest {
 protected:
  void UseChip(const char* part, uint32_t offlineCapacity = 0) {
    link::InProcessHub::Instance().DetachAll();
    auto profile = sim::FindChip(part);
    ASSERT_TRUE(profile.has_value()) << part;
    chip = std::make_shared<sim::SimTarget>(*profile);
    if (!chip->ExternalFlash()) {
      ASSERT_TRUE(chip->AttachExternalFlash(std::make_shared<sim::SpiFlash>(0x400000u)));
    }
    adapter = std::make_shared<sim::SimAdapter>(sim::SimAdapterConfig{}, chip);
    if (offlineCapacity) adapter->SetOfflineCapacity(offlineCapacity);
    link::InProcessHub::Instance().Attach("a0", adapter);
    ASSERT_TRUE(config.Load(GetDefaultConfigPath(0).c_str(), "project_v1"));
  }
  std::string WriteBin(const char* name, const std::vector<uint8_t>& data) {
    const fs::path p = home_ / name;
    std::ofstream(p, std::ios::binary)
        .write(reinterpret_cast<const char*>(data.data()), static_cast<std::streamsize>(data.size()));
    return p.string();
  }
  // The file as the board's flash keeps it big-endian: padded with erased
  // bytes to whole words, each word's bytes turned.
  static std::vector<uint8_t> WordsTurned(std::vector<uint8_t> bytes) {
    bytes.resize((bytes.size() + 3) & ~size_t(3), 0xFF);
    for (size_t i = 0; i < bytes.size(); i += 4) std::reverse(bytes.begin() + i, bytes.begin() + i + 4);
    return bytes;
  }
  // The window's third menu is "&Device"; its first entry is the board
  // flash's menu (none when either is missing).
  static CMenu* DeviceSpiMenu(CDialog& d) {
    CMenu* bar = d.GetMenu();
    if (!bar) {
      ADD_FAILURE() << "the window has no menu";
      return nullptr;
    }
    CString text;
    bar->GetMenuString(2, text, MF_BYPOSITION);
    EXPECT_EQ(text.str(), "&Device");
    return bar->GetSubMenu(2) ? bar->GetSubMenu(2)->GetSubMenu(0) : nullptr;
  }
};

}  // namespace quillon::test
