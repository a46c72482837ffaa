// The adapter windows and the Sylvex window with real widgets, offscreen, saved as
// images under test-output/screenshots for a person to look at. Each run is
// driven from a helper thread through the window thread, as a user would click.
#include <gtest/gtest.h>

#include <atomic>
#include <cctype>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "app/family_factory.hpp"
#include "catalogue/chooser_models.hpp"
#include "catalogue/series.hpp"
#include "config/app_config.hpp"
#include "config/config.hpp"
#include "dialogs/base/dialog_message.hpp"
#include "dialogs/base/export_option.hpp"
#include "dialogs/base/project_io.hpp"
#include "dialogs/base/net_version.hpp"
#include "dialogs/base/update_fw.hpp"
#include "dialogs/base/varrow_select.hpp"
#include "dialogs/families/axmoor/dialog_axmoor.hpp"
#include "dialogs/families/tazren_fozrel/dialog_tazren_group.hpp"
#include "dialogs/families/gluvex/dialog_gluvex.hpp"
#include "dialogs/families/hozmar/dialog_hozmar.hpp"
#include "dialogs/families/ixtral/dialog_ixtral.hpp"
#include "dialogs/families/jozrek/dialog_jozrek_group.hpp"
#include "dialogs/families/novrix/dialog_novrix.hpp"
#include "dialogs/families/pravex/dialog_pravex_group.hpp"
#include "dialogs/families/rozvek/dialog_rozvek.hpp"
#include "dialogs/families/sylvex/dialog_sylvex.hpp"
#include "dialogs/families/voice/voice_frm_dialogs.hpp"
#include "dialogs/families/voice/voice_range_dialogs.hpp"
#include "dialogs/settings/options/dialog_file_list.hpp"
#include "dialogs/families/uzvarn/dialog_uzvarn.hpp"
#include "dialogs/families/wexlor/dialog_wexlor.hpp"
#include "dialogs/families/zelvix/dialog_zelvix.hpp"
#include "dialogs/settings/config_windows.hpp"
#include "dialogs/settings/options/dialog_option_tabs.hpp"
#include "dialogs/settings/options/program_option_model.hpp"
#include "flows/adapter_firmware.hpp"
#include "flows/families/gluvex.hpp"
#include "flows/families/hozmar.hpp"
#include "flows/families/registry.hpp"
#include "flows/families/sylvex.hpp"
#include "flows/families/zelvix.hpp"
#include "link/hub_transport.hpp"
#include "link/port_registry.hpp"
#include "platform/os/registry.hpp"
#include "platform/qt/qt_host.hpp"
#include "platform/text/string_ids.hpp"
#include "platform/ui/res_strings.hpp"
#include "platform/ui/ui.hpp"
#include "sim/firmware_image.hpp"
#include "sim/parts/part_chip.hpp"
#include "sim/sim_adapter.hpp"
#include "sim/target/sim_target.hpp"
#include "tests/dialogs_families/gate_endpoint.hpp"
#include "tests/support/posts_handled.hpp"

// Qt last: its keyword macros would clash with names in the headers above.
#include <QApplication>
#include <QTimer>
#include <QWidget>

namespace quillon::test {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// The Qt host with nobody at the screen: boxes are recorded and take their first
// button.
class ShotHost : public ui::QtHost {
 public:
  int MessageBox(HWND, const std::string& text, const std::string&, UINT type) override {
    {
      std::lock_guard lock(mutex);
      boxes.push_back(text);
    }
    if (onBox) onBox(text);
    switch (type & 0xF) {
      case MB_YESNO:
      case MB_YESNOCANCEL:
        return IDYES;
      default:
        return IDOK;
    }
  }
  // A popup is shown, pictured into popupShot when that is set, closed, and
  // answered with popupAnswer.
  UINT TrackPopupMenu(const CMenu& menu, HWND owner, CPoint p) override {
    if (popupShot.empty()) return ui::QtHost::TrackPopupMenu(menu, owner, p);
    QTimer::singleShot(50, [this] {
      if (QWidget* w = QApplication::activePopupWidget()) {
        popupSaved = w->grab().toImage().save(QString::fromStdString(popupShot), "PNG");
        w->close();
      }
    });
    ui::QtHost::TrackPopupMenu(menu, owner, p);
    return popupAnswer;
  }
  void ModalStarted(CDialog& dialog) override {
    ui::QtHost::ModalStarted(dialog);
    if (onModal) onModal(dialog);
  }
  std::vector<std::string> Boxes() {
    std::lock_guard lock(mutex);
    return boxes;
  }
  // File dialogs take the queued answers first.
  bool FileDialog(ui::FileDialogRequest& request) override {
    {
      std::lock_guard lock(mutex);
      if (!fileAnswers.empty()) {
        request.path = fileAnswers.front();
        fileAnswers.erase(fileAnswers.begin());
        return true;
      }
    }
    return ui::QtHost::FileDialog(request);
  }
  std::mutex mutex;
  std::vector<std::string> boxes;
  std::vector<std::string> fileAnswers;
  std::function<void(const std::string&)> onBox;
  std::string popupShot;
  UINT popupAnswer = 0;
  bool popupSaved = false;
  std::function<void(CDialog&)> onModal;
};

ShotHost& Host() {
  static ShotHost* host = [] {
    // A screen as tall as the run script's: on the offscreen default a tall
    // family window is fitted to it and its last lines are cut off.
    const fs::path screen = fs::path(QUILLON_BINARY_DIR) / "test-output" / "screenshot_screen.json";
    fs::create_directories(screen.parent_path());
    std::ofstream(screen) << R"({"screens":[{"name":"shots","x":0,"y":0,"width":1920,"height":1200,"logicalDpi":96}]})"
                          << "\n";
    setenv("QT_QPA_PLATFORM", ("offscreen:configfile=" + screen.string()).c_str(), 1);
    return new ShotHost;
  }();
  return *host;
}

fs::path ShotDir() {
  const fs::path dir = fs::path(QUILLON_BINARY_DIR) / "test-output" / "screenshots";
  fs::create_directories(dir);
  return dir;
}

std::string Text(CWnd& w, int id) {
  CString s;
  w.GetDlgItemText(id, s);
  return s.str();
}

// Runs fn on the window thread of hwnd; false once the window is gone.
bool OnWindow(HWND hwnd, const std::function<void()>& fn) { return ui::SendTask(hwnd, fn); }

// Asks the window thread until done() holds there, or the limit passes. It
// asks only once the window has handled its posts, so that what done() sees is
// what the worker last published, not a state it has already left.
bool WaitOnWindow(HWND hwnd, const std::function<bool()>& done, int limitMs = 20000) {
  const auto end = Clock::now() + std::chrono::milliseconds(limitMs);
  while (Clock::now() < end) {
    bool ok = false;
    if (!OnWindow(hwnd, [&] { ok = PostsHandled() && done(); })) return false;
    if (ok) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return false;
}

class ScreenshotTest : public ::testing::Test {
 protected:
  void SetUp() override {
    home_ = fs::temp_directory_path() / ("quillon-shots-" + std::to_string(::getpid()));
    fs::create_directories(home_);
    setenv("XDG_CONFIG_HOME", home_.c_str(), 1);
    ui::SetHost(&Host());
    text::UseBuiltInLanguage();
    Host().boxes.clear();
    Host().fileAnswers.clear();
    Host().onBox = nullptr;
    Host().onModal = nullptr;
    Host().popupShot.clear();
    registry_ = std::make_shared<os::MemoryRegistryStore>();
    os::SetCurrentUserRegistry(registry_);
    link::InProcessHub::Instance().DetachAll();
    link::PortRegistry::Instance().SetTransports({std::make_shared<link::HubTransport>()});
  }
  void TearDown() override {
    if (driver_.joinable()) driver_.join();
    ui::PumpPending();
    link::PortRegistry::Instance().CloseAll();
    link::InProcessHub::Instance().DetachAll();
    os::SetCurrentUserRegistry(nullptr);
    flows::SetAdapterFirmwareFolder({});
    Host().onBox = nullptr;
    ui::SetHost(nullptr);
    std::error_code ec;
    fs::remove_all(home_, ec);
  }
  std::shared_ptr<sim::SimAdapter> Attach(const std::string& name, sim::SimAdapterConfig cfg,
                                          std::shared_ptr<sim::TargetMemory> chip = nullptr) {
    auto a = chip ? std::make_shared<sim::SimAdapter>(cfg, chip) : std::make_shared<sim::SimAdapter>(cfg);
    link::InProcessHub::Instance().Attach(name, a);
    return a;
  }
  // Starts the helper that drives the window once it exists.
  void Drive(CDialog& dlg, std::function<void(HWND)> script) {
    ui::PostTask([this, &dlg, script] { driver_ = std::thread([h = dlg.m_hWnd, script] { script(h); }); });
  }
  bool Shot(HWND hwnd, const std::string& name) {
    bool saved = false;
    OnWindow(hwnd, [&] { saved = Host().SaveScreenshot(hwnd, (ShotDir() / name).string()); });
    return saved;
  }
  // Runs the family window: Connect, once a Start is possible `connected` on
  // the window's thread and the shot, then the window closed. True when saved.
  // ready: what the connect's later updates must have shown as well (empty:
  // nothing more); a slow machine may show them after the connected state.
  bool ShotConnected(CDialogMain& d, const std::string& name, const std::function<void()>& connected,
                     const std::function<bool()>& ready = {}) {
    bool shot = false;
    Drive(d, [&](HWND h) {
      OnWindow(h, [&] { ui::ClickDlgItem(d, IDC_CONNECT); });
      if (WaitOnWindow(h, [&] {
            return d.IsState(kStateConnected) && d.GetDlgItem(families::IDC_FAMILY_START)->IsWindowEnabled() &&
                   Text(d, IDC_VERSION_TEXT).rfind("Build: ", 0) == 0 && (!ready || ready());
          })) {
        OnWindow(h, connected);
        shot = Shot(h, name);
      }
      OnWindow(h, [&] { d.EndDialog(IDOK); });
    });
    d.DoModal();
    if (driver_.joinable()) driver_.join();
    return shot;
  }

  fs::path home_;
  std::shared_ptr<os::MemoryRegistryStore> registry_;
  std::thread driver_;
};

TEST_F(ScreenshotTest, AdapterChooserWithThreeAdapters) {
  std::vector<uint32_t> ids;
  for (uint32_t i = 0; i < 3; ++i) {
    sim::SimAdapterConfig cfg;
    cfg.adapterId = sim::ProcessAdapterId(1 + i);
    Attach("a" + std::to_string(i), cfg);
    ids.push_back(cfg.adapterId);
  }
  CICE ice;
  ice.Open(0);
  ASSERT_TRUE(ice.IsOpen());
  CICEGlobalMutex holder;
  CDialogVarrowSelect dlg(&ice, &holder, ids, 1);
  bool saved = false;
  std::string second;
  Drive(dlg, [&](HWND h) {
    saved = Shot(h, "adapter_chooser.png");
    OnWindow(h, [&] {
      second = Text(dlg, CDialogVarrowSelect::kFirstRadio + 1);
      ui::ClickDlgItem(dlg, IDOK);
    });
  });
  EXPECT_EQ(dlg.DoModal(), IDOK);
  EXPECT_TRUE(saved);
  EXPECT_EQ(second, flows::AdapterIdText(ids[1]));
  EXPECT_EQ(dlg.m_nRadio, 1);
  EXPECT_FALSE(dlg.m_bWorkerError.load());
}

TEST_F(ScreenshotTest, FirmwareUpdateAskingForTheReplug) {
  const fs::path folder = home_ / "Varrow";
  ASSERT_TRUE(sim::firmware_image::WriteFolder(folder, flows::kProgramFirmwareVersion, "r"));
  sim::SimAdapterConfig cfg;
  cfg.generation = 2;
  cfg.firmwareVersion = 8000;
  auto adapter = Attach("a0", cfg);
  flows::UpdateOptions fast;
  fast.folder = folder;
  fast.pollStep = std::chrono::milliseconds(2);
  fast.settle = std::chrono::milliseconds(2);
  fast.waitLimit = std::chrono::milliseconds(10000);
  CDialogUpdateFW dlg(nullptr, nullptr, fast);
  const std::string plug = LoadResString(IDS_PLUGOUTIN_USB, "IDS_PLUGOUTIN_USB").str();
  bool saved = false;
  Drive(dlg, [&](HWND h) {
    // The window that tells the user to plug the adapter out and in; then the user does.
    if (WaitOnWindow(h, [&] { return Text(dlg, 1117) == plug; })) saved = Shot(h, "firmware_update.png");
    adapter->Unplug();
    adapter->Replug();
  });
  dlg.DoModal();
  EXPECT_TRUE(saved);
  EXPECT_TRUE(dlg.Succeeded());
  EXPECT_EQ(adapter->FirmwareVersion(), flows::kProgramFirmwareVersion);
  EXPECT_EQ(Host().Boxes(), std::vector<std::string>{LoadResString(IDS_UPDATE_FIRMWARE_OK, "x").str()});
}

TEST_F(ScreenshotTest, LatestVersionWindowOfferingANewerBuild) {
  NetVersionResult r;
  r.latestVersion = 8100;
  r.subVersion = "r";
  r.titleCount = 2;
  r.titles[0] = "Release notes";
  r.links[0] = "https://www.ostrel.example/quillon/notes";
  r.titles[1] = "Download";
  r.links[1] = "https://www.ostrel.example/quillon/download";
  CDialogNetVersion dlg(r.latestVersion, 8062, r.subVersion, "r", "Quillon", r);
  bool saved = false;
  Drive(dlg, [&](HWND h) {
    saved = Shot(h, "latest_version.png");
    OnWindow(h, [&] { ui::ClickDlgItem(dlg, 1627); });
  });
  dlg.DoModal();
  EXPECT_TRUE(saved);
}

// Connected, then after a programming run of a HEX file: the window as the user
// sees it at both moments.
// Every family window once, connected to the simulated chip of the first
// series the chooser lists for it (a window several series share is pictured
// for the first), as family_<series>.png: a person looks at them all.
TEST_F(ScreenshotTest, EveryFamilyWindowConnected) {
  if (!fs::exists(fs::path(QUILLON_BINARY_DIR) / "FlashAlgorithm_TavrelM0.a"))
    GTEST_SKIP() << "target images not built";
  const auto list = catalogue::BuildSeriesChooserList(
      [](int, uint32_t seriesId) { return LoadResString(seriesId, "uChipSeries[i]").str(); });
  std::set<std::pair<std::string, uint32_t>> pictured;
  const CFamilyFactory factory;
  for (const auto& entry : list) {
    const catalogue::SeriesEntry* row = catalogue::GetSeries(entry.seriesIndex);
    if (!row || !row->dialogClass || !pictured.insert({row->dialogClass, row->templateId}).second) continue;
    SCOPED_TRACE(entry.name);
    link::InProcessHub::Instance().DetachAll();
    if (auto profile = sim::SeriesChip(entry.seriesIndex)) {
      Attach("a0", sim::SimAdapterConfig{}, std::make_shared<sim::SimTarget>(*profile));
    } else {
      std::string name = entry.name;
      if (const size_t at = name.find(" Series"); at != std::string::npos) name.erase(at);
      const auto part8051 = sim::Part8051Chip(name);
      ASSERT_TRUE(part8051.has_value()) << name;
      sim::SimAdapterConfig cfg;
      cfg.only8051 = true;
      cfg.chip8051 = *part8051;
      Attach("a0", cfg);
    }
    CAppConfig_All config;
    ASSERT_TRUE(config.Load(GetDefaultConfigPath(0).c_str(), ""));
    std::string projectPath;
    std::unique_ptr<CDialog> window = factory.Create(entry.seriesIndex, &config, &projectPath, row->seriesId);
    auto* d = dynamic_cast<CDialogMain*>(window.get());
    ASSERT_NE(d, nullptr);
    std::string file = "family_" + entry.name;
    for (char& c : file)
      if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
    // The part-group question some windows ask as they open keeps the series.
    Host().onModal = [d](CDialog& shown) {
      if (&shown != d) ui::PostTask([&shown] { shown.EndDialog(IDCANCEL); });
    };
    EXPECT_TRUE(ShotConnected(*d, file + ".png", [] {}));
    Host().onModal = nullptr;
    window.reset();
    ui::PumpPending();
  }
}

TEST_F(ScreenshotTest, SylvexConnectedAndAfterProgramming) {
  const fs::path bin(QUILLON_BINARY_DIR);
  if (!fs::exists(bin / "FlashAlgorithm_TavrelM0.a")) GTEST_SKIP() << "target images not built";
  auto profile = sim::PartChip("Sylvex");
  ASSERT_TRUE(profile.has_value());
  auto chip = std::make_shared<sim::SimTarget>(*profile);
  Attach("a0", sim::SimAdapterConfig{}, chip);
  const fs::path hex = home_ / "blinky.hex";
  fs::copy_file(fs::path(QUILLON_SOURCE_DIR) / "resources" / "samples" / "blinky.hex", hex);

  CAppConfig_All config;
  config.TavrelM0_algorithm = (bin / "FlashAlgorithm_TavrelM0.a").string();
  config.TavrelM0_algorithm_rnd = (bin / "RandAlgorithm_TavrelM0.a").string();
  config.axmoor_file_aprom = hex.string();
  config.axmoor_program_aprom = true;
  config.axmoor_program_option_erase = true;
  config.axmoor_program_option_write = true;
  config.axmoor_program_option_verify = true;
  config.axmoor_io_voltage_mv = 3300;
  CDialog_Sylvex d(&config, nullptr, flows::kSeriesSylvex, flows::kSeriesSylvex);
  // A user who said No to batch mode before and ticked the box.
  d.m_bBatchQuestionSuppressed = 1;
  std::atomic<bool> ok{false};
  Host().onBox = [&](const std::string& text) { ok = ok || text == "Programming flash, OK!"; };
  bool connectedShot = false, programmedShot = false, onBoardShot = false, multiFileShot = false,
       disconnectedShot = false;
  const fs::path second = home_ / "second.bin";
  std::ofstream(second, std::ios::binary) << std::string(0x40, '\x5A');
  Drive(d, [&](HWND h) {
    auto startEnabled = [&] { return d.GetDlgItem(families::IDC_SY_START)->IsWindowEnabled() != FALSE; };
    // Start is enabled while the adapter looks for a chip too (for an offline
    // image): connected is the connected state's controls.
    auto connected = [&] {
      return d.IsState(kStateConnected) && Text(d, IDC_CONNECT) == "Disconnect" && startEnabled();
    };
    OnWindow(h, [&] { ui::ClickDlgItem(d, IDC_CONNECT); });
    if (WaitOnWindow(h, connected)) connectedShot = Shot(h, "sylvex_connected.png");
    OnWindow(h, [&] { ui::ClickDlgItem(d, families::IDC_SY_START); });
    // After the result box, once the window is handed back and shows the build again.
    if (WaitOnWindow(h, [&] {
          return ok.load() && startEnabled() && Text(d, IDC_VERSION_TEXT).rfind("Build: ", 0) == 0 &&
                 !d.GetDlgItem(IDC_PROGRESS)->IsWindowVisible();
        }))
      programmedShot = Shot(h, "sylvex_programmed.png");
    // The chip's APROM as read back, beside the file's.
    OnWindow(h, [&] {
      families::RegionViews& v = d.Views();
      ui::SelectTab(d.GetDlgItem(families::IDC_REGION_TABS)->m_hWnd, v.TabOf(families::ViewGroup::OnBoard, 0));
    });
    if (WaitOnWindow(h, [&] { return !d.Views().Shown(families::ViewGroup::OnBoard, 0).empty(); }))
      onBoardShot = Shot(h, "sylvex_onboard_flash.png");
    // Bank 0 in Multi-File Mode with a list of two files: the file view, the name
    // and the size line show what the bank programs.
    OnWindow(h, [&] {
      d.Views().Select(d.Views().TabOf(families::ViewGroup::File, 0));
      ui::ClickDlgItem(d, families::IDC_SY_MULTI_FILE);
      std::lock_guard lock(Host().mutex);
      Host().fileAnswers = {hex.string(), second.string()};
    });
    HWND list = nullptr;
    OnWindow(h, [&] { Host().onModal = [&](CDialog& c) { list = c.m_hWnd; }; });
    ui::PostTask(h, [&] { ui::ClickDlgItem(d, families::IDC_SY_APROM_FILE); });
    WaitOnWindow(h, [&] { return list != nullptr; });
    if (list) {
      using FL = CFileListDialog;
      OnWindow(list, [&] {
        CWnd& l = *CWnd::FromHandle(list);
        ui::ClickDlgItem(l, FL::kAddFile);
        ui::ClickDlgItem(l, FL::kAddFile);
        l.SetDlgItemText(FL::kOffset, "400");
        ui::ClickDlgItem(l, FL::kModify);
        ui::ClickDlgItem(l, FL::kOk);
      });
    }
    OnWindow(h, [&] { Host().onModal = nullptr; });
    if (WaitOnWindow(h, [&] { return Text(d, families::IDC_SY_APROM_PATH) == "blinky.hex, second.bin"; }))
      multiFileShot = Shot(h, "sylvex_multi_file.png");
    // Disconnected: the status line turns red.
    OnWindow(h, [&] { ui::ClickDlgItem(d, IDC_CONNECT); });
    if (WaitOnWindow(h, [&] { return d.IsState(kStateDisconnected) && Text(d, IDC_CONNECT) == "Connect"; }))
      disconnectedShot = Shot(h, "sylvex_disconnected.png");
    OnWindow(h, [&] { d.EndDialog(IDOK); });
  });
  d.DoModal();
  EXPECT_TRUE(connectedShot);
  EXPECT_TRUE(programmedShot);
  EXPECT_TRUE(onBoardShot);
  EXPECT_TRUE(multiFileShot);
  EXPECT_TRUE(disconnectedShot);
  EXPECT_TRUE(ok.load());
}

// The Sylvex window opened on a project made for another part of the series:
// bank 1 of that part starts half way up its 256 KiB, and the SPROM's last byte is
// the project's.
TEST_F(ScreenshotTest, SylvexProjectOfAnotherPart) {
  const fs::path project = home_ / "board.icp";
  const CString container(project.string());
  CAppConfig_All config;
  config.axmoor_file_aprom = config.axmoor_file_aprom_bank1 = config.axmoor_file_sprom = project.string();
  config.axmoor_name_aprom = "<APROM>";
  config.axmoor_name_aprom_bank1 = "<APROM BANK1>";
  config.axmoor_name_sprom = "<SPROM>";
  config.axmoor_program_aprom = config.axmoor_program_aprom_bank1 = config.axmoor_program_sprom = true;
  std::vector<uint8_t> sprom(0x800, 0x11);
  sprom.back() = 0x3C;
  ASSERT_TRUE(dialogs::ExportBytes(container, "<APROM>", std::vector<uint8_t>(0x900, 0x22)));
  ASSERT_TRUE(dialogs::ExportBytes(container, "<APROM BANK1>", std::vector<uint8_t>(0x600, 0x33)));
  ASSERT_TRUE(dialogs::ExportBytes(container, "<SPROM>", sprom));
  ASSERT_TRUE(dialogs::ExportBytes(container, "<DEVICE_ID>", std::vector<uint8_t>{0x71, 0x4E, 0, 0}));
  ASSERT_TRUE(config.SaveProject(project.c_str(), dialogs::kProjectSettingsEntry));
  std::string projectPath = project.string();
  CDialog_Sylvex d(&config, &projectPath, flows::kSeriesSylvex, flows::kSeriesSylvex);
  bool shot = false;
  std::string base;
  Drive(d, [&](HWND h) {
    if (WaitOnWindow(h, [&] { return Text(d, families::IDC_SY_SPROM_LAST_BYTE) == "3C"; })) {
      OnWindow(h, [&] {
        ui::ClickDlgItem(d, families::IDC_SY_BANK1);
        base = Text(d, families::IDC_SY_BASE);
      });
      shot = Shot(h, "sylvex_project_part.png");
    }
    OnWindow(h, [&] { d.EndDialog(IDOK); });
  });
  d.DoModal();
  EXPECT_TRUE(shot);
  EXPECT_EQ(base, "00020000");
}

// The Sylvex window with an APROM file that does not read as HEX: its size line
// says so and why, with the file's name and line.
TEST_F(ScreenshotTest, SylvexApromFileThatDoesNotLoad) {
  const fs::path file = home_ / "blinky.hex";
  std::ofstream(file) << ":020000040000FA\n:0100000001FE\n:0100100001EF\n:00000001FF\n";
  CAppConfig_All config;
  config.axmoor_file_aprom = file.string();
  config.axmoor_program_aprom = true;
  CDialog_Sylvex d(&config, nullptr, flows::kSeriesSylvex, flows::kSeriesSylvex);
  bool shot = false;
  std::string size;
  Drive(d, [&](HWND h) {
    OnWindow(h, [&] { size = Text(d, families::IDC_SY_APROM_SIZE); });
    shot = Shot(h, "sylvex_aprom_not_loaded.png");
    OnWindow(h, [&] { d.EndDialog(IDOK); });
  });
  d.DoModal();
  EXPECT_TRUE(shot);
  EXPECT_EQ(size, "File not load. blinky.hex line 3: checksum mismatch");
}

// The Yazrel window connected to its chip with the SPROM row on the third page:
// that page's file, its own last-byte edit and its data on the SPROM tab.
TEST_F(ScreenshotTest, WexlorWindowOnTheThirdSpromPage) {
  const fs::path bin(QUILLON_BINARY_DIR);
  if (!fs::exists(bin / "FlashAlgorithm_Wexlor.a")) GTEST_SKIP() << "target images not built";
  auto profile = sim::PartChip("YZR123SE3AE");
  ASSERT_TRUE(profile.has_value());
  Attach("a0", sim::SimAdapterConfig{}, std::make_shared<sim::SimTarget>(*profile));
  CAppConfig_All config;
  config.Wexlor_algorithm = (bin / "FlashAlgorithm_Wexlor.a").string();
  config.Wexlor_algorithm_rnd = (bin / "RandAlgorithm_Wexlor.a").string();
  config.Wexlor_io_voltage_mv = 3300;
  std::vector<char> page(512);
  for (size_t i = 0; i < page.size(); ++i) page[i] = static_cast<char>(i * 7);
  const fs::path file = home_ / "sprom_page2.bin";
  std::ofstream(file, std::ios::binary).write(page.data(), static_cast<std::streamsize>(page.size()));
  config.Wexlor_file_sprom3 = file.string();
  CDialog_Yazrel d(&config, nullptr, flows::kSeriesYazrel, flows::kSeriesYazrel);
  std::string shownFile, lastByte;
  EXPECT_TRUE(ShotConnected(
      d, "wexlor_sprom_page2.png",
      [&] {
        ui::ClickDlgItem(d, families::IDC_WX_SPROM_PAGE2);
        d.Views().Select(d.Views().TabOf(families::ViewGroup::File, families::kTzFileSprom));
        shownFile = Text(d, families::IDC_TZ_SPROM_PATH);
        lastByte = Text(d, families::IDC_WX_LAST_BYTE2);
      },
      [&] { return Text(d, families::IDC_WX_LAST_BYTE2) == "F9"; }));
  EXPECT_EQ(shownFile, file.string());
  // The connect took the page's last byte from its file, which fills the page.
  EXPECT_EQ(lastByte, "F9");
}

// The Tazren/Fozrel and Azkelor windows connected to their chips, an APROM file
// chosen and shown on its tab, the CONFIG words from the history; then the chip
// read whole by Refresh on its on-board APROM tab.
TEST_F(ScreenshotTest, TazrenGroupWindowsConnected) {
  const fs::path bin(QUILLON_BINARY_DIR);
  if (!fs::exists(bin / "FlashAlgorithm_Azkelor.a")) GTEST_SKIP() << "target images not built";
  for (const bool azkelor : {false, true}) {
    auto profile = sim::PartChip(azkelor ? "Azkelor" : "Tazren_Fozrel");
    ASSERT_TRUE(profile.has_value());
    link::InProcessHub::Instance().DetachAll();
    Attach("a0", sim::SimAdapterConfig{}, std::make_shared<sim::SimTarget>(*profile));
    CAppConfig_All config;
    config.ryxvol_algorithm = (bin / "FlashAlgorithm_Ryxvol.a").string();
    config.ryxvol_algorithm_rnd = (bin / "RandAlgorithm_Ryxvol.a").string();
    config.azkelor_algorithm = (bin / "FlashAlgorithm_Azkelor.a").string();
    config.azkelor_algorithm_rnd = (bin / "RandAlgorithm_Azkelor.a").string();
    config.ryxvol_io_voltage_mv = config.azkelor_io_voltage_mv = 3300;
    const fs::path hex = home_ / "blinky.hex";
    if (!fs::exists(hex)) fs::copy_file(fs::path(QUILLON_SOURCE_DIR) / "resources" / "samples" / "blinky.hex", hex);
    config.ryxvol_file_aprom = config.azkelor_file_aprom = hex.string();
    config.ryxvol_config_history =
        config.azkelor_config_history = {{0xFFFFFF7Fu, 0xFFFFFFFFu}, {0xFFFFFFFFu, 0x0001F000u}};
    std::unique_ptr<families::CFlowFamilyDialog> d;
    if (azkelor)
      d = std::make_unique<families::CDialogTazrenGroup>(&config, nullptr, families::kSeriesAzkelor,
                                                         families::kSeriesAzkelor);
    else
      d = std::make_unique<families::CDialogTazrenGroup>(&config, nullptr, families::kSeriesTazren,
                                                         families::kSeriesTazren);
    bool shot = false, onBoardShot = false;
    Drive(*d, [&](HWND h) {
      OnWindow(h, [&] { ui::ClickDlgItem(*d, IDC_CONNECT); });
      // Connected, once the read's progress gave way to the build text.
      if (WaitOnWindow(h, [&] {
            return d->IsState(kStateConnected) && d->GetDlgItem(families::IDC_FAMILY_START)->IsWindowEnabled() &&
                   Text(*d, IDC_VERSION_TEXT).rfind("Build: ", 0) == 0;
          })) {
        OnWindow(h, [&] { d->Views().Select(d->Views().TabOf(families::ViewGroup::File, families::kTzFileAprom)); });
        shot = Shot(h, azkelor ? "azkelor_connected.png" : "tazren_connected.png");
        OnWindow(h, [&] { d->PostMessage(WM_PROGRESS, kCodeReloadRegions, 0); });
        if (WaitOnWindow(h, [&] {
              return d->IsState(kStateConnected) && Text(*d, IDC_CONNECT) == "Disconnect" &&
                     d->GetDlgItem(families::IDC_FAMILY_START)->IsWindowEnabled() &&
                     !d->Views().Shown(families::ViewGroup::OnBoard, families::kTzFileAprom).empty() &&
                     Text(*d, IDC_VERSION_TEXT).rfind("Build: ", 0) == 0;
            })) {
          OnWindow(h,
                   [&] { d->Views().Select(d->Views().TabOf(families::ViewGroup::OnBoard, families::kTzFileAprom)); });
          onBoardShot = Shot(h, azkelor ? "azkelor_onboard_flash.png" : "tazren_onboard_flash.png");
        }
      }
      OnWindow(h, [&] { d->EndDialog(IDOK); });
    });
    d->DoModal();
    if (driver_.joinable()) driver_.join();
    EXPECT_TRUE(shot) << azkelor;
    EXPECT_TRUE(onBoardShot) << azkelor;
  }
}

// The Azkelor window under its result boxes: an APROM image larger than one
// algorithm call at the end of its verify step under the OK box; then a Start
// over flash left unerased under its error box, at the step that failed; then
// the chip connected again.
TEST_F(ScreenshotTest, AzkelorUnderItsResultBoxes) {
  const fs::path bin(QUILLON_BINARY_DIR);
  if (!fs::exists(bin / "FlashAlgorithm_Azkelor.a")) GTEST_SKIP() << "target images not built";
  auto profile = sim::PartChip("Azkelor");
  ASSERT_TRUE(profile.has_value());
  auto chip = std::make_shared<sim::SimTarget>(*profile);
  Attach("a0", sim::SimAdapterConfig{}, chip);
  const auto* ldrom = chip->Profile().FindRegion("LDROM");
  ASSERT_NE(ldrom, nullptr);
  const fs::path aprom = home_ / "aprom.bin", ldromFile = home_ / "ldrom.bin";
  std::ofstream(aprom, std::ios::binary) << std::string(0x2400, '\x3C');
  std::ofstream(ldromFile, std::ios::binary) << std::string(0x400, '\x5A');
  CAppConfig_All config;
  config.azkelor_algorithm = (bin / "FlashAlgorithm_Azkelor.a").string();
  config.azkelor_algorithm_rnd = (bin / "RandAlgorithm_Azkelor.a").string();
  config.azkelor_io_voltage_mv = 3300;
  config.azkelor_file_aprom = aprom.string();
  config.azkelor_file_ldrom = ldromFile.string();
  config.azkelor_program_aprom = true;
  config.azkelor_program_option_erase = config.azkelor_program_option_write = true;
  config.azkelor_program_option_verify = true;
  config.azkelor_program_option_offline_specific_program = false;
  families::CDialogTazrenGroup d(&config, nullptr, families::kSeriesAzkelor, families::kSeriesAzkelor);
  d.m_bBatchQuestionSuppressed = d.m_bConfirmSuppressed = 1;
  std::atomic<bool> okShot{false}, errorShot{false};
  std::atomic<int> boxes{0};
  Host().onBox = [&](const std::string& text) {
    // On the window thread, with the box up.
    const bool ok = text == "Programming flash, OK!";
    const fs::path shot = ShotDir() / (ok ? "azkelor_ok_box.png" : "azkelor_error_box.png");
    const bool saved = Host().SaveScreenshot(d.m_hWnd, shot.string());
    (ok ? okShot : errorShot) = saved;
    ++boxes;
  };
  bool reconnectedShot = false;
  Drive(d, [&](HWND h) {
    auto ready = [&] {
      return d.IsState(kStateConnected) && d.GetDlgItem(families::IDC_FAMILY_START)->IsWindowEnabled() &&
             Text(d, IDC_VERSION_TEXT).rfind("Build: ", 0) == 0;
    };
    OnWindow(h, [&] { ui::ClickDlgItem(d, IDC_CONNECT); });
    if (WaitOnWindow(h, ready)) {
      OnWindow(h, [&] { ui::ClickDlgItem(d, families::IDC_FAMILY_START); });
      WaitOnWindow(h, [&] { return boxes.load() == 1 && ready(); });
      // LDROM over a byte the image needs ones in, without an erase.
      chip->Load(ldrom->base + 0x100, std::vector<uint8_t>{0x00});
      OnWindow(h, [&] {
        config.azkelor_program_option_erase = false;
        ui::ClickDlgItem(d, families::IDC_TZ_CHECK_LDROM);
        ui::ClickDlgItem(d, families::IDC_FAMILY_START);
      });
      if (WaitOnWindow(h, [&] { return boxes.load() == 2 && ready(); }))
        reconnectedShot = Shot(h, "azkelor_after_failure.png");
    }
    OnWindow(h, [&] { d.EndDialog(IDOK); });
  });
  d.DoModal();
  if (driver_.joinable()) driver_.join();
  Host().onBox = nullptr;
  EXPECT_TRUE(okShot.load());
  EXPECT_TRUE(errorShot.load());
  EXPECT_TRUE(reconnectedShot);
  EXPECT_EQ(Host().Boxes(), (std::vector<std::string>{"Programming flash, OK!",
                                                      "Failed to verify LDROM!\nFirst difference at 0x00100100."}));
}

// The Tazren window without a chip: Setting offers the part groups, and the
// group chosen opens its configuration dialog over the window.
TEST_F(ScreenshotTest, TazrenPartGroupPopupAndItsDialog) {
  CAppConfig_All config;
  families::CDialogTazrenGroup d(&config, nullptr, families::kSeriesTazren, families::kSeriesTazren);
  Host().popupShot = (ShotDir() / "tazren_part_groups.png").string();
  Host().popupSaved = false;
  Host().popupAnswer = families::kPartGroupCommandFirst + 2;
  std::string opened;
  bool dialogShot = false;
  Host().onModal = [&](CDialog& c) {
    auto* frame = dynamic_cast<settings::CDialogConfiguration*>(&c);
    if (!frame) return;
    opened = frame->Table().name;
    ui::PostTask([&, h = c.m_hWnd] {
      dialogShot = Host().SaveScreenshot(h, (ShotDir() / "tazren_part_group_dialog.png").string());
      c.EndDialog(IDCANCEL);
    });
  };
  Drive(d, [&](HWND h) {
    OnWindow(h, [&] {
      d.GetDlgItem(families::IDC_FAMILY_SETTING)->EnableWindow(TRUE);
      ui::ClickDlgItem(d, families::IDC_FAMILY_SETTING);
    });
    OnWindow(h, [&] { d.EndDialog(IDOK); });
  });
  d.DoModal();
  if (driver_.joinable()) driver_.join();
  Host().onModal = nullptr;
  Host().popupShot.clear();
  EXPECT_TRUE(Host().popupSaved);
  EXPECT_EQ(opened, "Vorzel");
  EXPECT_TRUE(dialogShot);
}

// The export options of a series that can lock its projects, the lock chosen.
TEST_F(ScreenshotTest, ExportOptionWithTheLock) {
  CDialogExportOption dlg(flows::kSeriesSylvex);
  bool saved = false;
  Drive(dlg, [&](HWND h) {
    OnWindow(h, [&] { ui::ClickDlgItem(dlg, CDialogExportOption::kLockProject); });
    saved = Shot(h, "export_option.png");
    OnWindow(h, [&] { ui::ClickDlgItem(dlg, IDOK); });
  });
  EXPECT_EQ(dlg.DoModal(), IDOK);
  EXPECT_TRUE(saved);
  EXPECT_EQ(dlg.m_bLockProject, 1);
}

// A voice chip's order form with the board's SPI flash; the voice windows'
// options on the SPI range tab.
TEST_F(ScreenshotTest, VoiceOrderForm) {
  CAppConfig_All config;
  config.klozar_frm_customer = "Acme";
  config.klozar_frm_file = "/tmp/order.frm";
  families::CDialogExportFRM::Input in;
  in.imageChecksum = 0x12345;
  in.map2 = 0x0B720001u;
  in.spiLength = 0x300000;
  in.spiSum = 0x1234;
  in.withSpi = true;
  in.image.assign(0x12000, 0xFF);
  families::CDialogExportFRM_Mizrok frm(&config, in);
  bool savedForm = false;
  Drive(frm, [&](HWND h) {
    savedForm = Shot(h, "voice_order_form.png");
    OnWindow(h, [&] { ui::ClickDlgItem(frm, IDCANCEL); });
  });
  EXPECT_EQ(frm.DoModal(), IDCANCEL);
  EXPECT_TRUE(savedForm);
}

TEST_F(ScreenshotTest, VoiceOptionsOnTheSpiTab) {
  families::SpiProgramSetting spi{0x100, 0x1000, 0x2000, 0x400000, 0x4000, true};
  families::CDialogProgramSetting_TargetBlock_Klozar options({}, {}, spi, true);
  bool savedOptions = false;
  Drive(options, [&](HWND h) {
    savedOptions = Shot(h, "voice_options_spi.png");
    OnWindow(h, [&] { ui::ClickDlgItem(options, IDCANCEL); });
  });
  EXPECT_EQ(options.DoModal(), IDCANCEL);
  EXPECT_TRUE(savedOptions);
}

// The Tazren window before a chip is connected (Options waits for the adapter),
// and the Nezvar window connected to its Cortex-M23 chip.
TEST_F(ScreenshotTest, TazrenDisconnectedAndNezvarConnected) {
  const fs::path bin(QUILLON_BINARY_DIR);
  if (!fs::exists(bin / "FlashAlgorithm_Azkelor.a")) GTEST_SKIP() << "target images not built";
  CAppConfig_All config;
  config.azkelor_algorithm = (bin / "FlashAlgorithm_Azkelor.a").string();
  config.azkelor_algorithm_rnd = (bin / "RandAlgorithm_Azkelor.a").string();
  config.ryxvol_io_voltage_mv = config.azkelor_io_voltage_mv = 3300;
  {
    families::CDialogTazrenGroup d(&config, nullptr, families::kSeriesTazren, families::kSeriesTazren);
    bool shot = false, optionsOn = true;
    Drive(d, [&](HWND h) {
      OnWindow(h, [&] { optionsOn = d.GetDlgItem(families::IDC_FAMILY_OPTIONS)->IsWindowEnabled() != FALSE; });
      shot = Shot(h, "tazren_disconnected.png");
      OnWindow(h, [&] { d.EndDialog(IDOK); });
    });
    d.DoModal();
    if (driver_.joinable()) driver_.join();
    EXPECT_TRUE(shot);
    EXPECT_FALSE(optionsOn);
  }
  auto profile = sim::PartChip("NZV120SG3AE");
  ASSERT_TRUE(profile.has_value());
  Attach("a0", sim::SimAdapterConfig{}, std::make_shared<sim::SimTarget>(*profile));
  families::CDialogTazrenGroup d(&config, nullptr, families::kSeriesNezvar, families::kSeriesNezvar);
  bool shot = false;
  std::string part;
  Drive(d, [&](HWND h) {
    OnWindow(h, [&] { ui::ClickDlgItem(d, IDC_CONNECT); });
    if (WaitOnWindow(h, [&] {
          return d.IsState(kStateConnected) && d.GetDlgItem(families::IDC_FAMILY_START)->IsWindowEnabled() &&
                 Text(d, IDC_VERSION_TEXT).rfind("Build: ", 0) == 0 && !Text(d, families::IDC_FAMILY_PART_NO).empty();
        })) {
      OnWindow(h, [&] { part = Text(d, families::IDC_FAMILY_PART_NO); });
      shot = Shot(h, "nezvar_connected.png");
    }
    OnWindow(h, [&] { d.EndDialog(IDOK); });
  });
  d.DoModal();
  if (driver_.joinable()) driver_.join();
  EXPECT_TRUE(shot);
  EXPECT_EQ(part, "NZV120SG3AE");
  EXPECT_TRUE(Host().Boxes().empty());
}

// The Sylvex window after Disconnect was pressed in the middle of programming:
// the line says it was stopped.
TEST_F(ScreenshotTest, SylvexStoppedWhileProgramming) {
  const fs::path bin(QUILLON_BINARY_DIR);
  if (!fs::exists(bin / "FlashAlgorithm_TavrelM0.a")) GTEST_SKIP() << "target images not built";
  auto profile = sim::PartChip("Sylvex");
  ASSERT_TRUE(profile.has_value());
  auto chip = std::make_shared<sim::SimTarget>(*profile);
  auto gate = std::make_shared<GateEndpoint>(std::make_shared<sim::SimAdapter>(sim::SimAdapterConfig{}, chip));
  link::InProcessHub::Instance().Attach("a0", gate);
  std::vector<uint8_t> data(0x20000);
  for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<uint8_t>(i * 7 + (i >> 8));
  const fs::path image = home_ / "large.bin";
  std::ofstream(image, std::ios::binary)
      .write(reinterpret_cast<const char*>(data.data()), static_cast<std::streamsize>(data.size()));
  const std::vector<uint8_t> head(data.begin(), data.begin() + 16);

  CAppConfig_All config;
  config.TavrelM0_algorithm = (bin / "FlashAlgorithm_TavrelM0.a").string();
  config.TavrelM0_algorithm_rnd = (bin / "RandAlgorithm_TavrelM0.a").string();
  config.axmoor_file_aprom = image.string();
  config.axmoor_program_aprom = true;
  config.axmoor_program_option_erase = true;
  config.axmoor_program_option_write = true;
  config.axmoor_program_option_verify = true;
  config.axmoor_io_voltage_mv = 3300;
  CDialog_Sylvex d(&config, nullptr, flows::kSeriesSylvex, flows::kSeriesSylvex);
  d.m_bBatchQuestionSuppressed = 1;
  bool stoppedShot = false;
  Drive(d, [&](HWND h) {
    OnWindow(h, [&] { ui::ClickDlgItem(d, IDC_CONNECT); });
    WaitOnWindow(h, [&] {
      return d.IsState(kStateConnected) && Text(d, IDC_CONNECT) == "Disconnect" &&
             d.GetDlgItem(families::IDC_SY_START)->IsWindowEnabled() != FALSE;
    });
    OnWindow(h, [&] {
      gate->Arm([&] { return d.IsState(kStateProgram) && chip->Peek(0, 16) == head; });
      ui::ClickDlgItem(d, families::IDC_SY_START);
    });
    for (int i = 0; i < 1000 && !gate->Held(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    OnWindow(h, [&] { ui::ClickDlgItem(d, IDC_CONNECT); });
    gate->Release();
    if (WaitOnWindow(h, [&] {
          return d.IsState(kStateDisconnected) && Text(d, IDC_STATUS_TEXT) == "Stopped." &&
                 !d.GetDlgItem(IDC_PROGRESS)->IsWindowVisible();
        }))
      stoppedShot = Shot(h, "sylvex_stopped.png");
    OnWindow(h, [&] { d.EndDialog(IDOK); });
  });
  d.DoModal();
  gate->Release();
  EXPECT_TRUE(stoppedShot);
  EXPECT_TRUE(Host().Boxes().empty()) << Host().Boxes().front();
}

// Options of a connected Sylvex window with real widgets: the voltage chosen on the
// program-option page reaches the adapter through the worker while the window runs,
// and a disconnect follows.
TEST_F(ScreenshotTest, SylvexOptionsSetTheVoltageWhileConnected) {
  const fs::path bin(QUILLON_BINARY_DIR);
  if (!fs::exists(bin / "FlashAlgorithm_TavrelM0.a")) GTEST_SKIP() << "target images not built";
  auto profile = sim::PartChip("Sylvex");
  ASSERT_TRUE(profile.has_value());
  sim::SimAdapterConfig cfg;
  cfg.pro = true;
  cfg.voltageMask = 0xF;
  auto adapter = Attach("a0", cfg, std::make_shared<sim::SimTarget>(*profile));
  CAppConfig_All config;
  config.TavrelM0_algorithm = (bin / "FlashAlgorithm_TavrelM0.a").string();
  config.TavrelM0_algorithm_rnd = (bin / "RandAlgorithm_TavrelM0.a").string();
  config.axmoor_io_voltage_mv = 3300;
  config.axmoor_program_option_erase = config.axmoor_program_option_write = true;
  CDialog_Sylvex d(&config, nullptr, flows::kSeriesSylvex, flows::kSeriesSylvex);
  bool optionsShot = false, answered = false;
  Host().onModal = [&](CDialog& c) {
    auto* tabs = dynamic_cast<COptionTabs*>(&c);
    if (!tabs || !tabs->OptionsPage()) return;
    ui::PostTask([&, tabs] {
      ui::ClickDlgItem(*tabs->OptionsPage(), ::quillon::settings::ProgramOptionModel::kVoltage50);
      optionsShot = Host().SaveScreenshot(tabs->m_hWnd, (ShotDir() / "sylvex_options_connected.png").string());
      ui::ClickDlgItem(*tabs, IDOK);
      // A refused OK leaves the dialog open: it ends all the same, so nothing waits on it.
      answered = Host().Boxes().empty();
      if (!answered) tabs->EndDialog(IDCANCEL);
    });
  };
  Drive(d, [&](HWND h) {
    auto connected = [&] {
      return d.IsState(kStateConnected) && Text(d, IDC_CONNECT) == "Disconnect" &&
             d.GetDlgItem(families::IDC_SY_START)->IsWindowEnabled() != FALSE;
    };
    OnWindow(h, [&] { ui::ClickDlgItem(d, IDC_CONNECT); });
    if (WaitOnWindow(h, connected)) {
      ui::PostTask(h, [&] { ui::ClickDlgItem(d, families::IDC_SY_OPTIONS); });
      WaitOnWindow(h, [&] { return answered && adapter->TargetVoltageMv() == 5000u; });
    }
    OnWindow(h, [&] { ui::ClickDlgItem(d, IDC_CONNECT); });
    WaitOnWindow(h, [&] { return d.IsState(kStateDisconnected); });
    OnWindow(h, [&] { d.EndDialog(IDOK); });
  });
  d.DoModal();
  if (driver_.joinable()) driver_.join();
  Host().onModal = nullptr;
  EXPECT_TRUE(optionsShot);
  EXPECT_EQ(adapter->TargetVoltageMv(), 5000u);
  EXPECT_EQ(config.axmoor_io_voltage_mv, 5000);
}

// A Start of the Tazren window with Config selected, Program off and CONFIG words
// that leave the security lock off: the confirmation lists both notes.
TEST_F(ScreenshotTest, TazrenConfirmationOfAnErasedConfig) {
  CAppConfig_All config;
  config.ryxvol_config_history = {{0xFFFFFFFFu, 0xFFFFFFFFu}};
  config.ryxvol_program_config = true;
  config.ryxvol_program_option_erase = config.ryxvol_program_option_verify = true;
  config.ryxvol_program_option_write = false;
  families::CDialogTazrenGroup d(&config, nullptr, families::kSeriesTazren, families::kSeriesTazren);
  std::string text;
  bool shot = false;
  Host().onModal = [&](CDialog& c) {
    if (!dynamic_cast<CDialogMessage*>(&c)) return;
    ui::PostTask([&, h = c.m_hWnd] {
      text = Text(c, 1104);
      shot = Host().SaveScreenshot(h, (ShotDir() / "tazren_config_confirmation.png").string());
      c.EndDialog(IDCANCEL);
    });
  };
  Drive(d, [&](HWND h) {
    OnWindow(h, [&] { d.OnStart(); });
    OnWindow(h, [&] { d.EndDialog(IDOK); });
  });
  d.DoModal();
  if (driver_.joinable()) driver_.join();
  Host().onModal = nullptr;
  EXPECT_TRUE(shot);
  EXPECT_NE(text.find("b) After erasing config"), std::string::npos) << text;
}

// The Axmoor window connected to a ClyvexDE part: an APROM file on its tab, the
// chip texts, and the SPROM row with its last byte, which this part has.
TEST_F(ScreenshotTest, AxmoorWindowConnected) {
  const fs::path bin(QUILLON_BINARY_DIR);
  if (!fs::exists(bin / "FlashAlgorithm_Axmoor.a")) GTEST_SKIP() << "target images not built";
  auto profile = sim::PartChip("CLV130DE2AE");
  ASSERT_TRUE(profile.has_value());
  link::InProcessHub::Instance().DetachAll();
  Attach("a0", sim::SimAdapterConfig{}, std::make_shared<sim::SimTarget>(*profile));
  CAppConfig_All config;
  config.axmoor_algorithm = (bin / "FlashAlgorithm_Axmoor.a").string();
  config.axmoor_algorithm_rnd = (bin / "RandAlgorithm_Axmoor.a").string();
  config.axmoor_io_voltage_mv = 3300;
  const fs::path hex = home_ / "blinky.hex";
  if (!fs::exists(hex)) fs::copy_file(fs::path(QUILLON_SOURCE_DIR) / "resources" / "samples" / "blinky.hex", hex);
  config.axmoor_file_aprom = hex.string();
  config.axmoor_config_history = {{0xFFFFFF7Fu, 0xFFFFFFFFu}};
  CDialog_Axmoor d(&config, nullptr, families::kSeriesAxmoor, families::kSeriesAxmoor);
  bool shot = false;
  std::string info;
  Drive(d, [&](HWND h) {
    OnWindow(h, [&] { ui::ClickDlgItem(d, IDC_CONNECT); });
    if (WaitOnWindow(h, [&] {
          return d.IsState(kStateConnected) && d.GetDlgItem(families::IDC_FAMILY_START)->IsWindowEnabled() &&
                 Text(d, IDC_VERSION_TEXT).rfind("Build: ", 0) == 0;
        })) {
      OnWindow(h, [&] {
        d.Views().Select(d.Views().TabOf(families::ViewGroup::File, families::kTzFileAprom));
        info = Text(d, 1020);
      });
      shot = Shot(h, "axmoor_connected.png");
    }
    OnWindow(h, [&] { d.EndDialog(IDOK); });
  });
  d.DoModal();
  if (driver_.joinable()) driver_.join();
  EXPECT_TRUE(shot);
  EXPECT_EQ(info, "LDROM:4K, APROM:32K, Data:0K, SPROM:512 bytes, RAM:4K\nUID/UCID: ...");
}

// The Jozrek window connected to a chip with an execute-only region: the chip
// line gives the part record's sizes, a comma after each but the last, and
// lists what its tool tip shows.
TEST_F(ScreenshotTest, JozrekWindowConnected) {
  const fs::path bin(QUILLON_BINARY_DIR);
  if (!fs::exists(bin / "FlashAlgorithm_Jozrek.a")) GTEST_SKIP() << "target images not built";
  auto profile = sim::PartChip("Jozrek");
  ASSERT_TRUE(profile.has_value());
  auto chip = std::make_shared<sim::SimTarget>(*profile);
  const std::vector<uint8_t> xomRecord{0, 0, 0, 0, 0, 0x10, 0, 0, 2, 0, 0, 0, 0, 0, 0, 0};
  ASSERT_TRUE(chip->Load(0x200000, xomRecord));
  chip->ResetChip(true);
  link::InProcessHub::Instance().DetachAll();
  Attach("a0", sim::SimAdapterConfig{}, chip);
  CAppConfig_All config;
  config.jozrek_algorithm = (bin / "FlashAlgorithm_Jozrek.a").string();
  config.jozrek_algorithm_rnd = (bin / "RandAlgorithm_Jozrek.a").string();
  config.jozrek_io_voltage_mv = 3300;
  const auto series = flows::FindFamilySeries("Jozrek");
  ASSERT_TRUE(series.has_value());
  CDialog_Jozrek d(&config, nullptr, series->seriesId, series->seriesId);
  std::string info;
  EXPECT_TRUE(ShotConnected(d, "jozrek_connected.png", [&] { info = Text(d, 1020); }));
  EXPECT_EQ(info, "APROM:256K, LDROM:8K, RAM:96K\nUID/UCID: ...");
}

// The Krivax window connected to a chip with secure access: its APROM rows with
// their bank radios, Multi-File Mode, base and offset, the second banks'
// program boxes, and the key store's box, operation and OTP key link open.
TEST_F(ScreenshotTest, KrivaxWindowConnected) {
  const fs::path bin(QUILLON_BINARY_DIR);
  if (!fs::exists(bin / "FlashAlgorithm_Krivax.a")) GTEST_SKIP() << "target images not built";
  auto profile = sim::PartChip("Krivax");
  ASSERT_TRUE(profile.has_value());
  link::InProcessHub::Instance().DetachAll();
  Attach("a0", sim::SimAdapterConfig{}, std::make_shared<sim::SimTarget>(*profile));
  CAppConfig_All config;
  config.krivax_algorithm = (bin / "FlashAlgorithm_Krivax.a").string();
  config.krivax_algorithm_rnd = (bin / "RandAlgorithm_Krivax.a").string();
  config.jozrek_io_voltage_mv = 3300;
  const auto series = flows::FindFamilySeries("Krivax");
  ASSERT_TRUE(series.has_value());
  CDialog_Krivax d(&config, nullptr, series->seriesId, series->seriesId);
  std::string base;
  bool keyStoreOpen = false;
  EXPECT_TRUE(ShotConnected(d, "krivax_connected.png", [&] {
    keyStoreOpen = d.GetDlgItem(families::IDC_KV_CHECK_KEYSTORE)->IsWindowEnabled() &&
                   d.GetDlgItem(families::IDC_KV_KEYSTORE_OTPKEY)->IsWindowEnabled();
    ui::ClickDlgItem(d, families::IDC_JZ_APROM_BANK1);
    base = Text(d, families::IDC_JZ_APROM_BASE);
  }));
  EXPECT_TRUE(keyStoreOpen);
  EXPECT_NE(base, "00000000");
}

// The Trezmo window after Start in offline mode: under the box that tells the
// image is in the adapter, then with the stored APROM on its offline tab and
// the stored image described in the information pane.
TEST_F(ScreenshotTest, TrezmoAfterAnOfflineDownload) {
  const fs::path bin(QUILLON_BINARY_DIR);
  if (!fs::exists(bin / "FlashAlgorithm_TavrelM4.a")) GTEST_SKIP() << "target images not built";
  auto profile = sim::FindChip("Trezmo");
  ASSERT_TRUE(profile.has_value());
  Attach("a0", sim::SimAdapterConfig{}, std::make_shared<sim::SimTarget>(*profile));
  const fs::path aprom = home_ / "aprom.bin", ldromFile = home_ / "ldrom.bin";
  std::ofstream(aprom, std::ios::binary) << std::string(0x1400, '\x3C');
  std::ofstream(ldromFile, std::ios::binary) << std::string(0x200, '\x5A');
  CAppConfig_All config;
  config.TavrelM4_algorithm = (bin / "FlashAlgorithm_TavrelM4.a").string();
  config.TavrelM4_algorithm_rnd = (bin / "RandAlgorithm_TavrelM4.a").string();
  config.Wozrik_io_voltage_mv = 3300;
  config.Wozrik_file_aprom = aprom.string();
  config.Wozrik_file_ldrom = ldromFile.string();
  config.Wozrik_program_aprom = config.Wozrik_program_ldrom = true;
  config.Wozrik_program_option_erase = config.Wozrik_program_option_write = true;
  config.Wozrik_program_option_verify = true;
  config.Wozrik_program_option_offline_mode = true;
  families::CDialogPravexGroup d(&config, nullptr, flows::kSeriesTrezmo, flows::kSeriesTrezmo);
  d.m_bBatchQuestionSuppressed = d.m_bConfirmSuppressed = 1;
  std::atomic<bool> boxShot{false};
  std::atomic<int> boxes{0};
  Host().onBox = [&](const std::string&) {
    boxShot = Host().SaveScreenshot(d.m_hWnd, (ShotDir() / "trezmo_offline_ok_box.png").string());
    ++boxes;
  };
  bool offlineShot = false;
  Drive(d, [&](HWND h) {
    auto ready = [&] {
      return d.IsState(kStateConnected) && d.GetDlgItem(families::IDC_FAMILY_START)->IsWindowEnabled() &&
             Text(d, IDC_VERSION_TEXT).rfind("Build: ", 0) == 0;
    };
    OnWindow(h, [&] { ui::ClickDlgItem(d, IDC_CONNECT); });
    if (WaitOnWindow(h, ready)) {
      OnWindow(h, [&] { ui::ClickDlgItem(d, families::IDC_FAMILY_START); });
      if (WaitOnWindow(h, [&] {
            return boxes.load() == 1 && ready() && !d.Views().Shown(families::ViewGroup::Offline, 0).empty();
          })) {
        OnWindow(h, [&] { d.Views().Select(d.Views().TabOf(families::ViewGroup::Offline, 0)); });
        offlineShot = Shot(h, "trezmo_offline_aprom.png");
      }
    }
    OnWindow(h, [&] { d.EndDialog(IDOK); });
  });
  d.DoModal();
  if (driver_.joinable()) driver_.join();
  Host().onBox = nullptr;
  EXPECT_TRUE(boxShot.load());
  EXPECT_TRUE(offlineShot);
  EXPECT_EQ(Host().Boxes(), (std::vector<std::string>{"Programming offline flash, OK!"}));
}

// The Zelvix window after a Start that programmed APROM and the data flash:
// every tab of its region views (file data, the chip's flash read back and the
// adapter's image, the data flash beside LDROM on each), then the information
// pane, each saved as its own image.
TEST_F(ScreenshotTest, ZelvixEveryTabAfterProgramming) {
  const fs::path bin(QUILLON_BINARY_DIR);
  if (!fs::exists(bin / "FlashAlgorithm_Zelvix.a")) GTEST_SKIP() << "target images not built";
  auto profile = sim::PartChip("Zelvix");
  ASSERT_TRUE(profile.has_value());
  Attach("a0", sim::SimAdapterConfig{}, std::make_shared<sim::SimTarget>(*profile));
  const fs::path aprom = home_ / "zx_aprom.bin", data = home_ / "zx_data.bin";
  std::ofstream(aprom, std::ios::binary) << std::string(0x1400, '\x3C');
  std::ofstream(data, std::ios::binary) << std::string(0x600, '\xA5');
  CAppConfig_All config;
  config.zelvix_algorithm_s = (bin / "FlashAlgorithm_Zelvix.a").string();
  config.zelvix_algorithm_rnd_s = (bin / "RandAlgorithm_Zelvix.a").string();
  config.zelvix_algorithm_ns = (bin / "FlashAlgorithm_Zelvix_NS.a").string();
  config.zelvix_algorithm_rnd_ns = (bin / "RandAlgorithm_Zelvix_NS.a").string();
  config.TavrelM55_io_voltage_mv = 3300;
  config.TavrelM55_file_aprom = aprom.string();
  config.TavrelM55_file_nvm = data.string();
  config.TavrelM55_program_aprom = config.TavrelM55_program_nvm = true;
  config.TavrelM55_program_option_erase = config.TavrelM55_program_option_write = true;
  config.TavrelM55_program_option_verify = true;
  config.TavrelM55_program_option_erase_all = false;
  config.TavrelM55_program_option_reset_after_program = false;
  CDialog_Zelvix d(&config, nullptr, flows::kSeriesZelvix, flows::kSeriesZelvix);
  d.m_bBatchQuestionSuppressed = d.m_bConfirmSuppressed = 1;
  std::atomic<int> boxes{0};
  Host().onBox = [&](const std::string&) { ++boxes; };
  int tabs = 0, saved = 0;
  Drive(d, [&](HWND h) {
    auto ready = [&] {
      return d.IsState(kStateConnected) && d.GetDlgItem(families::IDC_FAMILY_START)->IsWindowEnabled() &&
             Text(d, IDC_VERSION_TEXT).rfind("Build: ", 0) == 0;
    };
    OnWindow(h, [&] { ui::ClickDlgItem(d, IDC_CONNECT); });
    if (WaitOnWindow(h, ready)) {
      OnWindow(h, [&] { ui::ClickDlgItem(d, families::IDC_FAMILY_START); });
      if (WaitOnWindow(h, [&] { return boxes.load() == 1 && ready(); })) {
        OnWindow(h, [&] { tabs = d.Views().InfoTab() + 1; });
        for (int tab = 0; tab < tabs; ++tab) {
          OnWindow(h, [&] { d.Views().Select(tab); });
          const std::string name = "zelvix_tab_" + std::string(tab < 10 ? "0" : "") + std::to_string(tab) + ".png";
          if (Shot(h, name)) ++saved;
        }
      }
    }
    OnWindow(h, [&] { d.EndDialog(IDOK); });
  });
  d.DoModal();
  if (driver_.joinable()) driver_.join();
  Host().onBox = nullptr;
  EXPECT_EQ(Host().Boxes(), (std::vector<std::string>{"Programming flash, OK!"}));
  EXPECT_GT(tabs, 0);
  EXPECT_EQ(saved, tabs);
}

// The Uzvarn window connected to a standard chip (its SPI-flash controls open)
// and to a Vexlin chip (SPROM and SPI controls off).
TEST_F(ScreenshotTest, UzvarnWindowConnectedToEachKind) {
  const fs::path bin(QUILLON_BINARY_DIR);
  if (!fs::exists(bin / "FlashAlgorithm_Wozrik.a")) GTEST_SKIP() << "target images not built";
  for (const char* kind : {"Uzvarn", "Vexlin"}) {
    auto profile = sim::FindChip(kind);
    ASSERT_TRUE(profile.has_value());
    link::InProcessHub::Instance().DetachAll();
    Attach("a0", sim::SimAdapterConfig{}, std::make_shared<sim::SimTarget>(*profile));
    CAppConfig_All config;
    config.Wozrik_algorithm = (bin / "FlashAlgorithm_Wozrik.a").string();
    config.Wozrik_algorithm_rnd = (bin / "RandAlgorithm_Wozrik.a").string();
    config.Wozrik_io_voltage_mv = 3300;
    CDialog_Uzvarn d(&config, nullptr, families::kSeriesUzvarn, families::kSeriesUzvarn);
    bool shot = false;
    Drive(d, [&](HWND h) {
      OnWindow(h, [&] { ui::ClickDlgItem(d, IDC_CONNECT); });
      if (WaitOnWindow(h, [&] {
            return d.IsState(kStateConnected) && d.GetDlgItem(families::IDC_FAMILY_START)->IsWindowEnabled() &&
                   Text(d, IDC_VERSION_TEXT).rfind("Build: ", 0) == 0;
          }))
        shot = Shot(h, std::string("uzvarn_connected_") + kind + ".png");
      OnWindow(h, [&] { d.EndDialog(IDOK); });
    });
    d.DoModal();
    if (driver_.joinable()) driver_.join();
    EXPECT_TRUE(shot) << kind;
  }
}

// The Hozmar window connected to its chip, with the root key's row and box.
TEST_F(ScreenshotTest, HozmarConnectedWithItsKeyRow) {
  const fs::path bin(QUILLON_BINARY_DIR);
  if (!fs::exists(bin / "FlashAlgorithm_Hozmar.a")) GTEST_SKIP() << "target images not built";
  auto profile = sim::PartChip("Hozmar");
  ASSERT_TRUE(profile.has_value());
  Attach("a0", sim::SimAdapterConfig{}, std::make_shared<sim::SimTarget>(*profile));
  const fs::path key = home_ / "rotpk.bin";
  std::ofstream(key, std::ios::binary) << std::string(64, '\x11');
  CAppConfig_All config;
  config.hozmar_algorithm = (bin / "FlashAlgorithm_Hozmar.a").string();
  config.TavrelM23_algorithm_rnd = (bin / "RandAlgorithm_TavrelM23.a").string();
  config.Wozrik_io_voltage_mv = 3300;
  config.rozvek_file_rotpk = key.string();
  config.Wozrik_program_securekey = true;
  CDialog_Hozmar d(&config, nullptr, flows::kSeriesHozmar, flows::kSeriesHozmar);
  d.m_bBatchQuestionSuppressed = 1;
  bool connectedShot = false, lineShot = false;
  Drive(d, [&](HWND h) {
    OnWindow(h, [&] { ui::ClickDlgItem(d, IDC_CONNECT); });
    if (WaitOnWindow(h, [&] {
          return d.IsState(kStateConnected) && Text(d, IDC_CONNECT) == "Disconnect" &&
                 d.GetDlgItem(families::IDC_HZ_CHECK_ROTPK)->IsWindowEnabled() != FALSE;
        }))
      connectedShot = Shot(h, "hozmar_connected.png");
    // The history box on the first of the chip's three lines, its longest.
    OnWindow(h, [&] { d.GetDlgItem(families::IDC_FAMILY_CONFIG_HISTORY)->SendMessage(CB_SETCURSEL, 2); });
    lineShot = Shot(h, "hozmar_history_line.png");
    OnWindow(h, [&] { d.EndDialog(IDOK); });
  });
  d.DoModal();
  if (driver_.joinable()) driver_.join();
  EXPECT_TRUE(connectedShot);
  EXPECT_TRUE(lineShot);
}

// The Gluvex window connected to its chip, with CONFIG8 and CONFIG10 beside the
// first three words.
TEST_F(ScreenshotTest, GluvexConnectedWithItsConfigWords) {
  const fs::path bin(QUILLON_BINARY_DIR);
  if (!fs::exists(bin / "FlashAlgorithm_TavrelM23.a")) GTEST_SKIP() << "target images not built";
  auto profile = sim::PartChip("Gluvex");
  if (!profile) profile = sim::FindChip("Gluvex");
  ASSERT_TRUE(profile.has_value());
  Attach("a0", sim::SimAdapterConfig{}, std::make_shared<sim::SimTarget>(*profile));
  CAppConfig_All config;
  config.TavrelM23_algorithm = (bin / "FlashAlgorithm_TavrelM23.a").string();
  config.TavrelM23_algorithm_rnd = (bin / "RandAlgorithm_TavrelM23.a").string();
  config.axmoor_io_voltage_mv = 3300;
  config.hozmar_config_history.push_front({0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFF5Au, 0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu,
                                           0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFF0u, 0xFFFFFFFFu, 0xFFFFFF0Fu});
  CDialog_Gluvex d(&config, nullptr, flows::kSeriesGluvex, flows::kSeriesGluvex);
  d.m_bBatchQuestionSuppressed = 1;
  bool connectedShot = false, lineShot = false;
  Drive(d, [&](HWND h) {
    OnWindow(h, [&] { ui::ClickDlgItem(d, IDC_CONNECT); });
    if (WaitOnWindow(h, [&] { return d.IsState(kStateConnected) && Text(d, IDC_CONNECT) == "Disconnect"; }))
      connectedShot = Shot(h, "gluvex_connected.png");
    // The history box on the second of the chip's two lines.
    OnWindow(h, [&] { d.GetDlgItem(families::IDC_FAMILY_CONFIG_HISTORY)->SendMessage(CB_SETCURSEL, 3); });
    lineShot = Shot(h, "gluvex_history_line.png");
    OnWindow(h, [&] { d.EndDialog(IDOK); });
  });
  d.DoModal();
  if (driver_.joinable()) driver_.join();
  EXPECT_TRUE(connectedShot);
  EXPECT_TRUE(lineShot);
}

// The Novrix window connected to its chip, with all eleven CONFIG words from
// its history's newest row; the box lists each set in three lines.
TEST_F(ScreenshotTest, NovrixConnectedWithElevenConfigWords) {
  const fs::path bin(QUILLON_BINARY_DIR);
  if (!fs::exists(bin / "FlashAlgorithm_Novrix.a")) GTEST_SKIP() << "target images not built";
  auto profile = sim::PartChip("Novrix");
  if (!profile) profile = sim::FindChip("Novrix");
  ASSERT_TRUE(profile.has_value());
  Attach("a0", sim::SimAdapterConfig{}, std::make_shared<sim::SimTarget>(*profile));
  CAppConfig_All config;
  config.novrix_algorithm_s = (bin / "FlashAlgorithm_Novrix.a").string();
  config.novrix_algorithm_rnd_s = (bin / "RandAlgorithm_Novrix.a").string();
  config.novrix_algorithm_ns = (bin / "FlashAlgorithm_Novrix_NS.a").string();
  config.novrix_algorithm_rnd_ns = (bin / "RandAlgorithm_Novrix_NS.a").string();
  config.TavrelM33_io_voltage_mv = 3300;
  config.TavrelM33_config_history.push_front({0xFFFFFFFEu, 0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFF5Au, 0xFFFFFFF0u,
                                              0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFF0Fu, 0xFFFFFFFFu,
                                              0x12345678u});
  CDialog_Novrix d(&config, nullptr, flows::kSeriesNovrix, flows::kSeriesNovrix);
  d.m_bBatchQuestionSuppressed = 1;
  bool connectedShot = false;
  std::vector<std::string> rows;
  Drive(d, [&](HWND h) {
    OnWindow(h, [&] { ui::ClickDlgItem(d, IDC_CONNECT); });
    if (WaitOnWindow(h, [&] { return d.IsState(kStateConnected) && Text(d, IDC_CONNECT) == "Disconnect"; }))
      connectedShot = Shot(h, "novrix_connected.png");
    OnWindow(h, [&] {
      auto* box = static_cast<CComboBox*>(d.GetDlgItem(families::IDC_FAMILY_CONFIG_HISTORY));
      for (int i = 0; i < box->GetCount(); ++i) {
        CString row;
        box->GetLBText(i, row);
        rows.push_back(row.str());
      }
      d.EndDialog(IDOK);
    });
  });
  d.DoModal();
  if (driver_.joinable()) driver_.join();
  EXPECT_TRUE(connectedShot);
  ASSERT_EQ(rows.size(), 13u);
  EXPECT_EQ(rows[10], "0-3:   0xFFFFFFFE 0xFFFFFFFF 0xFFFFFFFF 0xFFFFFF5A");
  EXPECT_EQ(rows[12], "8-10: 0xFFFFFF0F 0xFFFFFFFF 0x12345678");
}

// The Rozvek window connected, with its OTP, ROTPK and SPIM rows filled from the
// settings and the SPIM start and size shown in hexadecimal.
TEST_F(ScreenshotTest, RozvekSecurityRowsConnected) {
  const fs::path bin(QUILLON_BINARY_DIR);
  if (!fs::exists(bin / "FlashAlgorithm_Rozvek.a")) GTEST_SKIP() << "target images not built";
  auto profile = sim::FindChip("Rozvek");
  ASSERT_TRUE(profile.has_value());
  link::InProcessHub::Instance().DetachAll();
  Attach("a0", sim::SimAdapterConfig{}, std::make_shared<sim::SimTarget>(*profile));
  const fs::path spi = home_ / "board.bin", otp = home_ / "otp.bin", key = home_ / "rotpk.bin";
  std::ofstream(spi, std::ios::binary) << std::string(0x1234, '\x3C');
  std::ofstream(otp, std::ios::binary) << std::string(0x20, '\x11');
  std::ofstream(key, std::ios::binary) << std::string(64, '\x22');
  CAppConfig_All config;
  config.rozvek_algorithm = (bin / "FlashAlgorithm_Rozvek.a").string();
  config.TavrelM4_algorithm_rnd = (bin / "RandAlgorithm_TavrelM4.a").string();
  config.Wozrik_io_voltage_mv = 3300;
  config.Wozrik_file_spi = spi.string();
  config.Wozrik_file_otp = otp.string();
  config.rozvek_file_rotpk = key.string();
  config.Wozrik_program_spi = config.Wozrik_program_otp = true;
  config.rozvek_spim_flash_base = 0x201000u;
  CDialog_Rozvek d(&config, nullptr, flows::kSeriesRozvek, flows::kSeriesRozvek);
  bool shot = false;
  std::string start, size;
  Drive(d, [&](HWND h) {
    OnWindow(h, [&] { ui::ClickDlgItem(d, IDC_CONNECT); });
    if (WaitOnWindow(h, [&] {
          return d.IsState(kStateConnected) && d.GetDlgItem(families::IDC_FAMILY_START)->IsWindowEnabled() &&
                 Text(d, IDC_VERSION_TEXT).rfind("Build: ", 0) == 0;
        })) {
      OnWindow(h, [&] {
        start = Text(d, families::IDC_RZ_SPIM_START);
        size = Text(d, families::IDC_RZ_SPIM_SIZE);
      });
      shot = Shot(h, "rozvek_security_rows.png");
    }
    OnWindow(h, [&] { d.EndDialog(IDOK); });
  });
  d.DoModal();
  if (driver_.joinable()) driver_.join();
  EXPECT_TRUE(shot);
  EXPECT_EQ(start, "201000");
  EXPECT_EQ(size, "1234");
}

// The Ixtral window connected to its chip, with the APROM row's bank radios and
// the bank's offset edit; then the history box on a line of its history row
// (three lines a set, CONFIG2 with only its lock bits of the lowest byte).
TEST_F(ScreenshotTest, IxtralConnectedWithABankOffset) {
  const fs::path bin(QUILLON_BINARY_DIR);
  if (!fs::exists(bin / "FlashAlgorithm_Ixtral.a")) GTEST_SKIP() << "target images not built";
  CAppConfig_All config;
  config.ixtral_algorithm = (bin / "FlashAlgorithm_Ixtral.a").string();
  config.TavrelM23_algorithm_rnd = (bin / "RandAlgorithm_TavrelM23.a").string();
  config.axmoor_io_voltage_mv = 3300;
  config.hozmar_config_history.push_front({0xFFFFFFFFu, 0xFFFFFFFFu, 0x1234567Au, 0xFFFFFFFFu, 0xFFFFFFF4u, 0xFFFFFFFFu,
                                           0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFF0u, 0xFFFFFFFFu, 0xFFFFFF0Fu});
  auto profile = sim::PartChip("IXT470KG3AE");
  ASSERT_TRUE(profile.has_value());
  Attach("a0", sim::SimAdapterConfig{}, std::make_shared<sim::SimTarget>(*profile));
  CDialog_Ixtral d(&config, nullptr, flows::kSeriesIxtral, flows::kSeriesIxtral);
  bool shot = false, offsetOn = false, lineShot = false;
  Drive(d, [&](HWND h) {
    OnWindow(h, [&] { ui::ClickDlgItem(d, IDC_CONNECT); });
    if (WaitOnWindow(h, [&] {
          return d.IsState(kStateConnected) && d.GetDlgItem(families::IDC_FAMILY_START)->IsWindowEnabled() &&
                 !Text(d, families::IDC_FAMILY_PART_NO).empty();
        })) {
      OnWindow(h, [&] {
        offsetOn = d.GetDlgItem(families::IDC_IX_OFFSET)->IsWindowEnabled() != FALSE;
        d.SetDlgItemText(families::IDC_IX_OFFSET, "1000");
      });
      shot = Shot(h, "ixtral_connected.png");
      // The history box on the first line of its history row.
      OnWindow(h, [&] { d.GetDlgItem(families::IDC_FAMILY_CONFIG_HISTORY)->SendMessage(CB_SETCURSEL, 10); });
      lineShot = Shot(h, "ixtral_history_line.png");
    }
    OnWindow(h, [&] { d.EndDialog(IDOK); });
  });
  d.DoModal();
  if (driver_.joinable()) driver_.join();
  EXPECT_TRUE(shot);
  EXPECT_TRUE(lineShot);
  EXPECT_TRUE(offsetOn);
  EXPECT_TRUE(Host().Boxes().empty());
}

}  // namespace
}  // namespace quillon::test
