// The adapter firmware update window on a simulated adapter, with its user.
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "dialogs/base/update_fw.hpp"
#include "flows/adapter_firmware.hpp"
#include "platform/text/string_ids.hpp"
#include "platform/ui/res_strings.hpp"
#include "sim/firmware_image.hpp"
#include "sim/sim_adapter.hpp"
#include "support.hpp"
#include "tests/support/hub_link.hpp"
#include "tests/support/temp_folder.hpp"

namespace {

namespace fwi = quillon::sim::firmware_image;
namespace ui = quillon::ui;

class UpdateWindowTest : public WidgetTest {
 protected:
  void SetUp() override {
    WidgetTest::SetUp();
    ASSERT_TRUE(fwi::WriteFolder(folder_.path(), quillon::flows::kProgramFirmwareVersion, "r"));
    quillon::flows::SetAdapterFirmwareFolder(folder_.path());
  }
  void TearDown() override {
    quillon::flows::SetAdapterFirmwareFolder({});
    WidgetTest::TearDown();
  }
  HubLink hub_{100};
  ScopedTempDir folder_{"quillon-update-window"};
};

// The user cannot stop an update: Enter, Escape and the title bar's close,
// tried as the window opens and again while the adapter waits in its boot
// loader, leave the window open. An update cut there would leave the adapter
// in its boot loader, found by no later connect; run to its end, it brings the
// adapter back with the chosen firmware.
TEST_F(UpdateWindowTest, NoWayOfClosingTheWindowCutsTheUpdateShort) {
  quillon::sim::SimAdapterConfig cfg;  // the adapter a user has (and the window sweep's)
  auto adapter = std::make_shared<quillon::sim::SimAdapter>(cfg);
  quillon::link::InProcessHub::Instance().Attach("a0", adapter);
  const auto firmware = fwi::Firmware(8050, "t");
  const std::string image = (folder_ / "chosen.bin").string();
  std::ofstream(image, std::ios::binary)
      .write(reinterpret_cast<const char*>(firmware.data()), static_cast<std::streamsize>(firmware.size()));

  quillon::flows::UpdateOptions options;
  options.pollStep = std::chrono::milliseconds(2);
  options.settle = std::chrono::milliseconds(2);
  options.waitLimit = std::chrono::milliseconds(5000);
  FirmwareCheckWindows windows(options);
  const std::string plug[2] = {LoadResString(IDS_PLUGOUTIN_USB, "IDS_PLUGOUTIN_USB").str(),
                               LoadResString(IDS_FM_UPDATE_PLUGOUTIN_USB_WARNING, "").str()};
  std::vector<std::string> stillOpen;
  bool sawLoader = false;
  host().OnNextModal([&](CDialog& window) {
    const HWND h = window.m_hWnd;
    auto tryToClose = [&](const std::string& when) {
      const std::pair<UINT, WPARAM> ways[] = {
          {WM_COMMAND, IDOK}, {WM_COMMAND, IDCANCEL}, {WM_CLOSE, 0}, {WM_SYSCOMMAND, SC_CLOSE}};
      for (const auto& [message, w] : ways) {
        if (!window.IsModalRunning()) return;
        ::SendMessage(h, message, w, 0);
        ui::PumpPending();
        if (window.IsModalRunning()) stillOpen.push_back(when + " " + std::to_string(message));
      }
    };
    tryToClose("opening");
    // The user beside it: closes it again once the adapter is in its boot
    // loader, and plugs the adapter out and in when the window says so.
    std::string last;
    ui::PumpUntil(
        [&] {
          if (!window.IsModalRunning()) return true;
          if (!sawLoader && adapter->InLoader()) {
            sawLoader = true;
            tryToClose("loader");
          }
          const std::string status = Text(window, 1117);
          if (status != last && (status == plug[0] || status == plug[1])) {
            adapter->Unplug();
            adapter->Replug();
          }
          last = status;
          return !window.IsModalRunning();
        },
        20000);
  });
  windows.RunUpdate(image);
  EXPECT_TRUE(sawLoader);
  EXPECT_EQ(stillOpen.size(), 8u) << "the window closed while it worked";
  EXPECT_FALSE(adapter->InLoader());
  EXPECT_EQ(adapter->FirmwareVersion(), 8050u);
  EXPECT_EQ(adapter->FirmwareSuffix(), "t");
  EXPECT_EQ(adapter->McuBytes(0, static_cast<uint32_t>(firmware.size())), firmware);
  EXPECT_EQ(Boxes(), std::vector<std::string>{LoadResString(IDS_UPDATE_FIRMWARE_OK, "IDS_UPDATE_FIRMWARE_OK").str()});
}

}  // namespace
