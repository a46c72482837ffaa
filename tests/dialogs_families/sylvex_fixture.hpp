#pragma once
// The Sylvex dialog on a simulated adapter with a simulated Sylvex chip (built from
// the catalogue's part record), through the headless host.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <initializer_list>
#include <map>
#include <memory>
#include <optional>
#include <random>
#include <span>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "common/file_io.hpp"
#include "common/mfile.hpp"
#include "config/app_config.hpp"
#include "dialogs/base/update_fw.hpp"
#include "dialogs/families/sylvex/dialog_sylvex.hpp"
#include "dialogs/settings/options/dialog_file_list.hpp"
#include "flows/adapter_firmware.hpp"
#include "flows/families/sylvex.hpp"
#include "link/hub_transport.hpp"
#include "link/port_registry.hpp"
#include "platform/os/registry.hpp"
#include "platform/ui/headless_host.hpp"
#include "platform/ui/res_strings.hpp"
#include "platform/ui/ui.hpp"
#include "sim/firmware_image.hpp"
#include "sim/parts/part_chip.hpp"
#include "sim/sim_adapter.hpp"
#include "sim/target/sim_target.hpp"
#include "tests/support/posts_handled.hpp"

namespace quillon::test {

namespace fs = std::filesystem;

// Intel HEX text of data placed at address (32-byte records, extended linear
// address records where the upper half changes).
inline std::string IntelHex(uint32_t address, const std::vector<uint8_t>& data) {
  std::string out;
  char line[96];
  uint32_t upper = 0xFFFFFFFFu;
  for (size_t off = 0; off < data.size(); off += 32) {
    uint32_t a = address + static_cast<uint32_t>(off);
    if ((a >> 16) != upper) {
      upper = a >> 16;
      uint8_t sum = uint8_t(2 + 4 + (upper >> 8) + (upper & 0xFF));
      std::snprintf(line, sizeof line, ":02000004%04X%02X\n", upper, uint8_t(-sum));
      out += line;
    }
    size_t n = std::min<size_t>(32, data.size() - off);
    uint8_t sum = uint8_t(n + ((a >> 8) & 0xFF) + (a & 0xFF));
    std::snprintf(line, sizeof line, ":%02zX%04X00", n, a & 0xFFFF);
    out += line;
    for (size_t i = 0; i < n; ++i) {
      std::snprintf(line, sizeof line, "%02X", data[off + i]);
      out += line;
      sum = uint8_t(sum + data[off + i]);
    }
    std::snprintf(line, sizeof line, "%02X\n", uint8_t(-sum));
    out += line;
  }
  return out + ":00000001FF\n";
}

// The words as the chip keeps them, little-endian.
inline std::vector<uint8_t> Le(std::initializer_list<uint32_t> words) {
  std::vector<uint8_t> out;
  for (uint32_t w : words)
    for (int b = 0; b < 4; ++b) out.push_back(static_cast<uint8_t>(w >> (8 * b)));
  return out;
}

// The bytes of a project container's entry (empty when it has none).
inline std::vector<uint8_t> ProjectEntry(const fs::path& container, const char* tag) {
  MFileIO in;
  if (!in.OpenPath(MFilePath(container.string(), tag), FileIO::kModeRead)) return {};
  std::vector<uint8_t> bytes(static_cast<size_t>(std::max(in.Size(), 0)));
  const int n = in.Read(bytes.data(), static_cast<int>(bytes.size()));
  bytes.resize(static_cast<size_t>(std::max(n, 0)));
  return bytes;
}

class SylvexDialogTest : public ::testing::Test {
 protected:
  void SetUp() override {
    home_ = fs::temp_directory_path() / ("sylvex-dialog-" + std::to_string(::getpid()));
    fs::create_directories(home_);
    setenv("XDG_CONFIG_HOME", home_.c_str(), 1);
    // The adapter claim is this process's own: tests of other builds running
    // beside this one claim their own simulated adapters.
    fs::create_directories(home_ / "run");
    fs::permissions(home_ / "run", fs::perms::owner_all, fs::perm_options::replace);
    setenv("XDG_RUNTIME_DIR", (home_ / "run").c_str(), 1);
    ui::SetHost(&host);
    text::UseBuiltInLanguage();
    host.SetModalTimeout(20000);
    link::InProcessHub::Instance().DetachAll();
    link::PortRegistry::Instance().SetTransports({std::make_shared<link::HubTransport>()});
    auto profile = sim::PartChip("Sylvex");
    ASSERT_TRUE(profile.has_value());
    chip = std::make_shared<sim::SimTarget>(*profile);
    adapter = std::make_shared<sim::SimAdapter>(sim::SimAdapterConfig{}, chip);
    link::InProcessHub::Instance().Attach("a0", adapter);

    const fs::path bin(QUILLON_BINARY_DIR);
    config.TavrelM0_algorithm = (bin / "FlashAlgorithm_TavrelM0.a").string();
    config.TavrelM0_algorithm_rnd = (bin / "RandAlgorithm_TavrelM0.a").string();
    config.axmoor_program_aprom = true;
    config.axmoor_program_option_erase = true;
    config.axmoor_program_option_write = true;
    config.axmoor_program_option_verify = true;
    config.axmoor_program_option_reset_after_program = true;
    config.axmoor_program_option_offline_specific_program = false;  // whole-chip erase
    config.axmoor_io_voltage_mv = 3300;
  }
  void TearDown() override {
    if (updateWatcher_.joinable()) updateWatcher_.join();
    if (firmwareFolderSet_) {
      flows::SetAdapterFirmwareFolder({});
      os::SetCurrentUserRegistry(nullptr);
    }
    ui::PumpPending();
    link::PortRegistry::Instance().CloseAll();
    link::InProcessHub::Instance().DetachAll();
    ui::SetHost(nullptr);
    std::error_code ec;
    fs::remove_all(home_, ec);
  }
  bool HaveImages() { return fs::exists(fs::path(QUILLON_BINARY_DIR) / "FlashAlgorithm_TavrelM0.a"); }
  // A part of the Crozen series as the chip, with the series' algorithm images.
  void UseCrozenChip(const char* part) {
    const fs::path bin(QUILLON_BINARY_DIR);
    config.TavrelM23_algorithm = (bin / "FlashAlgorithm_TavrelM23.a").string();
    config.TavrelM23_algorithm_rnd = (bin / "RandAlgorithm_TavrelM23.a").string();
    UseChip(part);
  }
  // The adapter now holds the chip of a catalogue part (or family, or series).
  void UseChip(const std::string& part) {
    link::InProcessHub::Instance().DetachAll();
    auto profile = sim::PartChip(part);
    if (!profile) profile = sim::FindChip(part);
    if (!profile) {
      // An 8051 part: the adapter reaches it by its own commands only.
      const auto part8051 = sim::Part8051Chip(part);
      ASSERT_TRUE(part8051.has_value()) << part;
      sim::SimAdapterConfig cfg;
      cfg.only8051 = true;
      cfg.chip8051 = *part8051;
      chip.reset();
      adapter = std::make_shared<sim::SimAdapter>(cfg);
      link::InProcessHub::Instance().Attach("a0", adapter);
      return;
    }
    chip = std::make_shared<sim::SimTarget>(*profile);
    adapter = std::make_shared<sim::SimAdapter>(sim::SimAdapterConfig{}, chip);
    link::InProcessHub::Instance().Attach("a0", adapter);
  }
  // The adapter now holds the chip of a catalogue part whose record `change`
  // altered first (a board flash, a life-cycle stage, no secure debug...);
  // false when the catalogue has no such part.
  bool UseChip(const std::string& part, const std::function<void(sim::ChipProfile&)>& change) {
    link::InProcessHub::Instance().DetachAll();
    std::optional<sim::ChipProfile> profile = sim::PartChip(part);
    if (!profile) return false;
    change(*profile);
    chip = std::make_shared<sim::SimTarget>(*profile);
    adapter = std::make_shared<sim::SimAdapter>(sim::SimAdapterConfig{}, chip);
    link::InProcessHub::Instance().Attach("a0", adapter);
    return true;
  }
  // The chip of an M55 series (Yoxmer, Zelvix) with the series' four algorithm
  // images named in the settings (the secure and non-secure algorithm, each
  // with its random-number one), and the run options the windows' tests start
  // from: page erase, write and verify; no reset, no protection check.
  using ConfigText = decltype(CAppConfig_All::TavrelM0_algorithm);
  void UseTzM55Chip(const std::string& series, const std::array<ConfigText CAppConfig_All::*, 4>& images) {
    UseChip(series);
    const fs::path bin(QUILLON_BINARY_DIR);
    const std::array<std::string, 4> files = {"FlashAlgorithm_" + series + ".a", "RandAlgorithm_" + series + ".a",
                                              "FlashAlgorithm_" + series + "_NS.a",
                                              "RandAlgorithm_" + series + "_NS.a"};
    for (size_t i = 0; i < files.size(); ++i) config.*images[i] = (bin / files[i]).string();
    config.TavrelM55_program_option_erase = true;
    config.TavrelM55_program_option_erase_all = false;
    config.TavrelM55_program_option_write = true;
    config.TavrelM55_program_option_verify = true;
    config.TavrelM55_program_option_reset_after_program = false;
    config.TavrelM55_program_option_dpm_check = false;
    config.TavrelM55_io_voltage_mv = 3300;
  }
  // The words (little-endian) from the start of the simulated chip's CONFIG
  // area, and the first `count` words it holds there.
  bool LoadChipConfig(std::span<const uint32_t> words) {
    const auto* cfg = chip->Profile().FindRegion("CONFIG");
    std::vector<uint8_t> bytes;
    for (uint32_t w : words)
      for (int b = 0; b < 4; ++b) bytes.push_back(static_cast<uint8_t>(w >> (8 * b)));
    return cfg && chip->Load(cfg->base, bytes);
  }
  std::vector<uint32_t> ChipConfigWords(size_t count) {
    const auto* cfg = chip->Profile().FindRegion("CONFIG");
    std::vector<uint32_t> words;
    if (!cfg) return words;
    const std::vector<uint8_t> b = chip->Peek(cfg->base, static_cast<uint32_t>(4 * count));
    for (size_t i = 0; i + 4 <= b.size(); i += 4)
      words.push_back(uint32_t(b[i]) | uint32_t(b[i + 1]) << 8 | uint32_t(b[i + 2]) << 16 | uint32_t(b[i + 3]) << 24);
    return words;
  }
  // The texts of a combo box's items.
  static std::vector<std::string> ComboRows(CDialog& d, int id) {
    CWnd* box = d.GetDlgItem(id);
    std::vector<std::string> rows;
    for (int i = 0; i < static_cast<int>(box->SendMessage(CB_GETCOUNT)); ++i) {
      std::string text;
      box->SendMessage(CB_GETLBTEXT, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(&text));
      rows.push_back(text);
    }
    return rows;
  }

  // A file of the bytes, in the test's folder unless the path is absolute.
  fs::path WriteBytes(const fs::path& file, const std::vector<uint8_t>& bytes) {
    const fs::path at = file.is_absolute() ? file : home_ / file;
    std::ofstream(at, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    return at;
  }
  fs::path WriteHex(uint32_t address, const std::vector<uint8_t>& data) {
    fs::path p = home_ / "image.hex";
    std::ofstream(p) << IntelHex(address, data);
    return p;
  }
  static std::vector<uint8_t> RandomBytes(size_t n, uint32_t seed) {
    std::mt19937 g(seed);
    std::vector<uint8_t> v(n);
    for (auto& b : v) b = uint8_t(g());
    return v;
  }
  // The limit only ends a test that went wrong: whole jobs under the sanitizers
  // on a loaded machine take tens of seconds.
  static bool PumpUntil(const std::function<bool()>& done, int ms = 60000) { return ui::PumpUntil(done, ms); }
  // In an open file-list dialog: each file added through the file dialog, at
  // its offset (hex; "" keeps the one the list gives), then OK.
  void FillFileList(CDialog& list, std::initializer_list<std::pair<std::string, const char*>> files) {
    using FL = CFileListDialog;
    // A list that never opened leaves this action to the next modal window,
    // which has none of the list's controls.
    ASSERT_NE(dynamic_cast<FL*>(&list), nullptr) << "the file list did not open";
    for (const auto& [file, offset] : files) {
      host.AnswerFileDialog(file);
      ui::ClickDlgItem(list, FL::kAddFile);
      if (!*offset) continue;
      ::SetFocus(list.GetDlgItem(FL::kOffset)->m_hWnd);
      list.SetDlgItemText(FL::kOffset, offset);
      ::SetFocus(list.GetDlgItem(FL::kModify)->m_hWnd);
      ui::ClickDlgItem(list, FL::kModify);
    }
    ui::ClickDlgItem(list, FL::kOk);
  }
  static std::string Text(CDialog& d, int id) {
    CString s;
    d.GetDlgItemText(id, s);
    return s.str();
  }
  // Connect pressed: true once the chip is connected.
  bool ConnectChip(families::CBankWindow& d) {
    ui::ClickDlgItem(d, IDC_CONNECT);
    return PumpUntil(
        [&] { return PostsHandled() && d.IsState(kStateConnected) && Text(d, IDC_CONNECT) == "Disconnect"; });
  }
  // Start pressed: true once the operation ended with a box and the window is
  // ready for the next Start.
  bool StartAndWait(families::CBankWindow& d, size_t boxes = 1) {
    ui::ClickDlgItem(d, families::IDC_SY_START);
    return PumpUntil([&] {
      return PostsHandled() && host.MessageBoxes().size() >= boxes && d.IsState(kStateConnected) &&
             d.GetDlgItem(families::IDC_SY_START)->IsWindowEnabled();
    });
  }
  // Start pressed in offline mode: true once the window said the image is in
  // the adapter and is ready for the next Start.
  bool DownloadAndWait(families::CBankWindow& d) {
    ui::ClickDlgItem(d, families::IDC_SY_START);
    const bool done = PumpUntil([&] {
      const auto texts = BoxTexts();
      return PostsHandled() && std::find(texts.begin(), texts.end(), "Programming offline flash, OK!") != texts.end() &&
             d.IsState(kStateConnected) && d.GetDlgItem(families::IDC_SY_START)->IsWindowEnabled();
    });
    if (!done) ADD_FAILURE() << (BoxTexts().empty() ? "no box" : BoxTexts().back());
    return done;
  }
  // The window connects, its Start writes the image into the adapter, and it
  // closes.
  void DownloadThroughWindow(families::CBankWindow& d) {
    host.AnswerMessageBoxWith([](const ui::HeadlessHost::MessageBoxRecord&) { return IDOK; });
    d.m_bBatchQuestionSuppressed = 1;
    d.m_bConfirmSuppressed = 1;
    host.OnNextModal([&](CDialog&) {
      ASSERT_TRUE(ConnectChip(d));
      ASSERT_TRUE(DownloadAndWait(d));
      DisconnectAndClose(d);
    });
    EXPECT_EQ(d.DoModal(), IDOK);
  }
  // Connect pressed on a family window: true once the chip is connected and
  // the connect's update has enabled Start. The worker enters the connected
  // state before it posts that state's controls: a click on Start before then
  // lands on a greyed button and starts nothing.
  bool ConnectUntilStart(families::CFlowFamilyDialog& d) {
    ui::ClickDlgItem(d, IDC_CONNECT);
    return PumpUntil([&] {
      return PostsHandled() && d.IsState(kStateConnected) &&
             d.GetDlgItem(families::IDC_FAMILY_START)->IsWindowEnabled();
    });
  }
  // Start pressed: true once the run told its end in a new box and the window
  // is connected and ready for the next Start.
  bool StartUntilReady(families::CFlowFamilyDialog& d) {
    const size_t before = host.MessageBoxes().size();
    ui::ClickDlgItem(d, families::IDC_FAMILY_START);
    return PumpUntil([&] {
      return PostsHandled() && host.MessageBoxes().size() > before && d.IsState(kStateConnected) &&
             d.GetDlgItem(families::IDC_FAMILY_START)->IsWindowEnabled();
    });
  }
  // A window's chip map: the kind, base and size of each region it shows.
  using RegionMap = std::vector<std::tuple<int, uint32_t, uint32_t>>;
  static RegionMap Regions(const flows::ChipLayout& layout) {
    RegionMap m;
    for (const flows::RegionLayout& r : layout.regions)
      if (r.Present()) m.emplace_back(r.kind, r.base, r.size);
    return m;
  }
  // The window's map at a connect, after one Start there (the question before
  // a whole-chip erase answered yes) and at a fresh connect after the run;
  // the window opened for them and closed. The probe shows its m_layout.
  struct StartMaps {
    bool done = false;  // the Start ended with the window ready again
    RegionMap atConnect, afterRun, fresh;
  };
  template <class Probe>
  StartMaps MapsAroundStart(Probe& d) {
    StartMaps maps;
    host.OnNextModal([&](CDialog&) {
      ASSERT_TRUE(ConnectUntilStart(d));
      maps.atConnect = Regions(d.m_layout);
      host.OnNextModal([&](CDialog& q) { q.EndDialog(IDOK); });
      maps.done = StartUntilReady(d);
      maps.afterRun = Regions(d.m_layout);
      ui::ClickDlgItem(d, IDC_CONNECT);
      ASSERT_TRUE(PumpUntil([&] { return d.IsState(kStateDisconnected); }));
      ASSERT_TRUE(ConnectUntilStart(d));
      maps.fresh = Regions(d.m_layout);
      DisconnectAndClose(d);
    });
    EXPECT_EQ(d.DoModal(), IDOK);
    return maps;
  }
  // Start pressed: true once a new box says why it ended (or was refused).
  bool StartUntilBox(families::CFlowFamilyDialog& d) {
    const size_t before = host.MessageBoxes().size();
    ui::ClickDlgItem(d, families::IDC_FAMILY_START);
    return PumpUntil([&] { return PostsHandled() && host.MessageBoxes().size() > before; });
  }
  // From within the open window: its project exported to `project`, the
  // export's options confirmed.
  void ExportProjectTo(CDialogMain& d, const fs::path& project) {
    host.AnswerFileDialog(project.string());
    host.OnNextModal([](CDialog& options) { ui::ClickDlgItem(options, IDOK); });
    d.ExportProject();
  }
  // The window opened, its project exported to `project`, and closed.
  void ExportThroughWindow(CDialogMain& d, const fs::path& project) {
    host.OnNextModal([&](CDialog&) {
      ExportProjectTo(d, project);
      d.EndDialog(IDOK);
    });
    EXPECT_EQ(d.DoModal(), IDOK);
  }
  // Disconnect pressed, then the window closed with OK.
  void DisconnectAndClose(families::CFlowFamilyDialog& d) {
    ui::ClickDlgItem(d, IDC_CONNECT);
    EXPECT_TRUE(PumpUntil([&] { return d.IsState(kStateDisconnected); }));
    d.EndDialog(IDOK);
  }
  // An adapter that can be updated: one of cfg in place of the default one, the
  // shipped firmware files (the program's version) in a folder of this test, and
  // the windows of the check and update at a fast pace.
  FirmwareCheckWindows UpdatableAdapter(const sim::SimAdapterConfig& cfg) {
    const fs::path folder = home_ / "Varrow";
    EXPECT_TRUE(sim::firmware_image::WriteFolder(folder, flows::kProgramFirmwareVersion, "r"));
    flows::SetAdapterFirmwareFolder(folder);
    os::SetCurrentUserRegistry(std::make_shared<os::MemoryRegistryStore>());
    firmwareFolderSet_ = true;
    link::InProcessHub::Instance().DetachAll();
    adapter = std::make_shared<sim::SimAdapter>(cfg, chip);
    link::InProcessHub::Instance().Attach("a0", adapter);
    flows::UpdateOptions fast;
    fast.folder = folder;
    fast.pollStep = std::chrono::milliseconds(2);
    fast.settle = std::chrono::milliseconds(2);
    fast.waitLimit = std::chrono::milliseconds(5000);
    return FirmwareCheckWindows(fast);
  }
  // Plays the user beside the update window (called from its modal hook): plugs
  // the adapter out and in whenever the window's status asks for it.
  void WatchUpdateWindow(CDialog& window) {
    const std::string plug[2] = {LoadResString(IDS_PLUGOUTIN_USB, "IDS_PLUGOUTIN_USB").str(),
                                 LoadResString(IDS_FM_UPDATE_PLUGOUTIN_USB_WARNING, "").str()};
    const HWND h = window.m_hWnd;
    updateWatcher_ = std::thread([this, h, plug] {
      std::string last;
      for (;;) {
        std::string status;
        // The window object goes when its dialog ends, possibly before a task
        // queued meanwhile runs: reach it through its handle each time.
        if (!ui::SendTask(h, [&] {
              CString s;
              if (CWnd* w = CWnd::FromHandle(h)) w->GetDlgItemText(1117, s);
              status = s.str();
            }))
          return;
        if (status != last && (status == plug[0] || status == plug[1])) {
          adapter->Unplug();
          adapter->Replug();
          ++replugs_;
        }
        last = status;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
      }
    });
  }
  int Replugs() const { return replugs_.load(); }

  std::vector<std::string> BoxTexts() {
    std::vector<std::string> texts;
    for (const auto& b : host.MessageBoxes()) texts.push_back(b.text);
    return texts;
  }
  // A window that asks its Start questions in plain boxes every time (the
  // Rozvek window): the next boxes answered OK, and No to a Yes/No question
  // (no batch). The boxes of the run, without its chip-erase notice, its
  // confirmation and its batch question.
  void AnswerStartQuestions(int boxes = 8) {
    for (int i = 0; i < boxes; ++i)
      host.AnswerMessageBoxWith(
          [](const ui::HeadlessHost::MessageBoxRecord& b) { return (b.type & 0xFu) == MB_YESNO ? IDNO : IDOK; });
  }
  // The Start questions spared for the rest of the test: the windows that
  // offer to be spared them are, and a window that asks them every time gets
  // its confirmation and chip-erase notice answered OK and its batch question
  // No, the other boxes answered as queued.
  void SpareStartQuestions(CDialogMain& d) {
    d.m_bBatchQuestionSuppressed = 1;
    d.m_bConfirmSuppressed = 1;
    host.AnswerBoxesAlways([](const ui::HeadlessHost::MessageBoxRecord& b) -> std::optional<int> {
      if (b.text == kBatchQuestion) return IDNO;
      if (b.text == kEraseNotice || b.text.ends_with("Continue anyway?")) return IDOK;
      return std::nullopt;
    });
  }
  static constexpr const char* kEraseNotice =
      "During the process of chip erase, please make sure the power supply is stable and do not reset the target "
      "chip.";
  static constexpr const char* kBatchQuestion =
      "Do you want to use batch programming mode?\n\n(Programming will start automatically when new chip connected "
      "in batch programming mode.)";
  std::vector<std::string> RunBoxTexts() {
    static const std::string kEraseNotice =
        "During the process of chip erase, please make sure the power supply is stable and do not reset the target "
        "chip.";
    static const std::string kBatch =
        "Do you want to use batch programming mode?\n\n(Programming will start automatically when new chip connected "
        "in batch programming mode.)";
    std::vector<std::string> texts;
    for (const std::string& t : BoxTexts())
      if (t != kEraseNotice && t != kBatch && !t.ends_with("Continue anyway?")) texts.push_back(t);
    return texts;
  }

  ui::HeadlessHost host;
  CAppConfig_All config;
  std::shared_ptr<sim::SimTarget> chip;
  std::shared_ptr<sim::SimAdapter> adapter;
  fs::path home_;

 private:
  bool firmwareFolderSet_ = false;
  std::thread updateWatcher_;
  std::atomic<int> replugs_{0};
};

}  // namespace quillon::test
