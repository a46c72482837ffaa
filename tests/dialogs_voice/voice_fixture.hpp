#pragma once
// A small voice-chip family on the voice-chip dialog base, and the simulated
// Klozar chip behind a simulated adapter, through the headless host. The family
// is told which regions to read or program; its queue, reports and the window
// calls of the base are recorded for the tests.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <deque>
#include <filesystem>
#include <memory>
#include <mutex>
#include <random>
#include <string>
#include <vector>

#include "config/app_config.hpp"
#include "dialogs/base/dialog_main_ex.hpp"
#include "drivers/axf.hpp"
#include "drivers/family_target.hpp"
#include "link/cice_exception.hpp"
#include "link/hub_transport.hpp"
#include "link/ice_m0.hpp"
#include "link/port_registry.hpp"
#include "platform/ui/resources.hpp"
#include "platform/ui/headless_host.hpp"
#include "platform/text/string_table.hpp"
#include "platform/ui/ui.hpp"
#include "sim/parts/part_chip.hpp"
#include "sim/sim_adapter.hpp"
#include "sim/target/sim_target.hpp"

namespace quillon::test {

namespace fs = std::filesystem;

inline constexpr UINT kTestVoiceTemplate = 9610;
inline constexpr char kTestVoiceTemplateText[] = R"(DIALOG 9610 0 0 420 180 CAPTION "Test %s" MENU 118
  PUSHBUTTON 1004 "Connect" 10 10 60 14
  STATIC 1017 "Disconnected" 80 12 200 10
  EDIT 1020 "" 10 32 200 12 READONLY
  PROGRESS 1003 "" 10 150 330 10 HIDDEN
  STATIC 1045 "Build" 345 150 70 10
END)";

// Faults the tests switch on in the adapter object the dialog opens.
struct AdapterFaults {
  // Reading the core's identity fails as a link fault would (code 0).
  static inline std::atomic<bool> linkFault{false};
  // Taking the algorithm's breakpoints away fails.
  static inline std::atomic<bool> breakpointFault{false};
  static void Clear() {
    linkFault = false;
    breakpointFault = false;
  }
};

class FaultyKlozarIce : public CICE_Klozar<CICE_M0_Cache> {
 public:
  uint32_t ReadMemWord(uint32_t address, bool hideBp = false) override {
    if (address == 0xE000ED00u && AdapterFaults::linkFault) throw CICEException("ICE: target does not answer!", 0);
    return CICE_Klozar<CICE_M0_Cache>::ReadMemWord(address, hideBp);
  }
  bool CommitBreakPoints(uint32_t* failedAddress, int reserved, uint32_t kinds) override {
    if (AdapterFaults::breakpointFault) throw CICEException("ICE: Cmd_ClrSWBreakPoint failed!", 0);
    return CICE_Klozar<CICE_M0_Cache>::CommitBreakPoints(failedAddress, reserved, kinds);
  }
};

struct VoiceRegion {
  std::string name;
  uint32_t flags = 0;
  uint32_t base = 0;
  uint32_t size = 0;
  std::vector<uint8_t> data;
  std::string algorithm;
  uint32_t areaSize = 0;
};

class CDialog_TestVoice : public CDialogMainEx {
 public:
  explicit CDialog_TestVoice(CAppConfig_All* config, std::string* projectPath = nullptr)
      : CDialogMainEx(config, projectPath, 2183, kTestVoiceTemplate) {
    StartWorkerThread();
  }
  ~CDialog_TestVoice() override { StopWorkerThread(); }

  using CDialogMain::IsState;
  using CDialogMainEx::AlignRegion;
  using CDialogMainEx::ReadTargetBlocks;

  // ---- commands (window thread) ----
  void OnConnect() {
    Lock();
    const StateId s = GetState();
    if (s == kStateIdle || s == kStateDisconnected)
      SetNextState(kStateNoAdapter);
    else if (IsRestingState(s))
      SetNextState(kStateDisconnected);
    Unlock();
  }
  // Reads the regions into their data; with then, programs them afterwards.
  bool Read(std::vector<VoiceRegion> regions, bool automatic = false) {
    Lock();
    jobs = std::move(regions);
    queue.clear();
    for (auto& j : jobs) queue.push_back(&j);
    m_bAutoSequence = automatic;
    const bool started = IsState(kStateConnected) && RequestState(kStateConnect);
    Unlock();
    return started;
  }
  bool CreateOffline() {
    Lock();
    const bool started = IsState(kStateConnected) && RequestState(kStateCreateOffline);
    Unlock();
    return started;
  }
  bool WriteConfig() {
    Lock();
    const bool started = IsState(kStateConnected) && RequestState(kStateWriteConfig);
    Unlock();
    return started;
  }
  bool Program(std::vector<VoiceRegion> regions) {
    Lock();
    jobs = std::move(regions);
    const bool started = IsState(kStateConnected) && RequestState(kStateProgram);
    Unlock();
    return started;
  }

  // ---- records (read under the dialog lock, or after the worker stopped) ----
  std::vector<VoiceRegion> jobs;
  std::deque<VoiceRegion*> queue;
  std::vector<std::string> calls;
  struct Report {
    bool verified;
    int address, size;
  };
  std::vector<Report> reports;
  std::vector<std::string> stored;
  int programDone = 0;
  int cleared = 0;

  std::vector<std::string> Calls() {
    Lock();
    auto c = calls;
    Unlock();
    return c;
  }
  int Count(const std::string& call) {
    int n = 0;
    for (const auto& c : Calls()) n += c == call;
    return n;
  }

 protected:
  std::unique_ptr<CICE> CreateAdapter() override { return std::make_unique<FaultyKlozarIce>(); }

  void Show(const char* what, const char* connectText) {
    calls.emplace_back(what);
    UiProfile p;
    p.connectText = CString(connectText);
    p.texts.emplace_back(IDC_STATUS_TEXT, CString(what));
    PublishUi(std::move(p));
  }
  void ShowDisconnectedUi() override { Show("Disconnected", "Connect"); }
  void ShowNoAdapterUi() override { Show("NoAdapter", "Stop check"); }
  void ShowAdapterFoundUi() override { Show("AdapterFound", "Stop check"); }
  void ShowCheckTargetUi() override { Show("CheckTarget", "Stop check"); }
  void ShowConnectedUi() override { Show("Connected", "Disconnect"); }
  void ShowReadUi() override { Show("Read", "Disconnect"); }
  void ShowProgramUi() override { Show("Program", "Disconnect"); }
  void ShowEraseUi() override { Show("Erase", "Disconnect"); }

  void ClearRegionQueue() override {
    Lock();
    queue.clear();
    ++cleared;
    Unlock();
  }
  void OnReadDone() override {
    // The automatic sequence programs what it read (the jobs keep their data).
    Lock();
    calls.emplace_back("ReadDone");
    Unlock();
  }
  void OnProgramDone() override {
    Lock();
    ++programDone;
    Unlock();
  }
  void CheckFilesChanged() override {}
  bool NextRegion() override {
    Lock();
    VoiceRegion* r = queue.empty() ? nullptr : queue.front();
    if (r) queue.pop_front();
    Unlock();
    if (!r) return false;
    m_szRegionName = r->name;
    m_szAlgorithmPath = r->algorithm;
    m_uRegionFlags = r->flags;
    m_uRegionBase = r->base;
    m_uRegionSize = r->size;
    m_pRegionData = &r->data;
    m_uAreaSize = r->areaSize;
    if (!m_pFlashAlgorithm) m_pFlashAlgorithm = std::make_unique<CAxf_M0>(GetICE());
    return true;
  }
  void GetRegionRange(bool* needsReading, int* ramSize) override {
    *needsReading = true;
    *ramSize = 4096;
  }
  void StoreRegionData(bool) override {
    Lock();
    stored.push_back(m_szRegionName.str());
    Unlock();
  }
  int GetRegionSize() override { return static_cast<int>(m_uRegionSize); }
  void BuildProgramReport(bool verified, int address, int size) override {
    Lock();
    reports.push_back({verified, address, size});
    Unlock();
  }
  void PrepareRegionQueue() override {
    Lock();
    queue.clear();
    for (auto& j : jobs) queue.push_back(&j);
    Unlock();
  }
  void CompareFirmwareVersion(int, unsigned, unsigned) override {}
  // Writes offlineData into the adapter's offline flash at kOfflineAt, reads it
  // back and compares, then compares against a wrong copy; the errors are kept.
 public:
  static constexpr uint32_t kOfflineAt = 0x100;
  std::vector<uint8_t> offlineData;
  std::vector<std::string> offlineErrors;

 protected:
  void StateCreateOffline() override {
    if (!IsState(kStateCreateOffline)) return;
    std::vector<uint8_t> back, wrong = offlineData;
    wrong.back() ^= 1;
    const uint32_t n = static_cast<uint32_t>(offlineData.size());
    for (const auto* expected : {&offlineData, &wrong}) {
      try {
        GetICE()->SetFlashMode(1);
        GetICE()->Erase_FlashChip();
        WriteTargetBlocks(kOfflineAt, n, offlineData.data(), 0, 2 * n);
        ReadAndCompareBlocks(back, kOfflineAt, n, expected->data(), n, 2 * n, CString("Offline data differs!"));
        offlineErrors.emplace_back(back.size() == ((n + 3) & ~3u) ? "" : "short read");
      } catch (const CICEException& e) {
        offlineErrors.emplace_back(e.GetText());
      }
      GetICE()->SetFlashMode(3);
    }
    ChangeState(kStateCreateOffline, kStateConnected);
  }
  // The adapter's offline data is not this family's: the target is checked next.
  void StateReadAdapterData() override {
    if (!IsState(kStateReadAdapterData)) return;
    ShowUnderLock(&CDialogMainEx::ShowAdapterFoundUi);
    ChangeState(kStateReadAdapterData, kStateCheckTarget);
  }

  BOOL OnInitDialog() override {
    CDialogMain::OnInitDialog();
    FinishInitLayout();
    return TRUE;
  }
};

class VoiceDialogTest : public ::testing::Test {
 protected:
  void SetUp() override {
    home_ = fs::temp_directory_path() / ("voice-dialog-" + std::to_string(::getpid()));
    fs::create_directories(home_);
    setenv("XDG_CONFIG_HOME", home_.c_str(), 1);
    ui::SetHost(&host);
    text::UseBuiltInLanguage();
    for (auto& t : ui::ParseDialogTemplates(kTestVoiceTemplateText, "test")) ui::RegisterDialogTemplate(std::move(t));
    host.SetModalTimeout(20000);
    AdapterFaults::Clear();
    link::InProcessHub::Instance().DetachAll();
    link::PortRegistry::Instance().SetTransports({std::make_shared<link::HubTransport>()});
    auto profile = sim::PartChip("Klozar");
    ASSERT_TRUE(profile.has_value());
    chip = std::make_shared<sim::SimTarget>(*profile);
    adapter = std::make_shared<sim::SimAdapter>(sim::SimAdapterConfig{}, chip);
    link::InProcessHub::Instance().Attach("a0", adapter);
    config.klozar_ram_address = 0x20000000u;
    config.klozar_ram_size = 4096;
    config.klozar_ram_stack_size = 512;
    config.klozar_io_voltage_mv = 3300;
    config.klozar_suppy_power = true;
  }
  void TearDown() override {
    AdapterFaults::Clear();
    ui::PumpPending();
    link::PortRegistry::Instance().CloseAll();
    link::InProcessHub::Instance().DetachAll();
    ui::SetHost(nullptr);
    std::error_code ec;
    fs::remove_all(home_, ec);
  }
  static std::string Algorithm() { return (fs::path(QUILLON_BINARY_DIR) / "FlashAlgorithm_Klozar_ROM.a").string(); }
  static bool HaveImages() { return fs::exists(Algorithm()); }
  static std::vector<uint8_t> RandomBytes(size_t n, uint32_t seed) {
    std::mt19937 g(seed);
    std::vector<uint8_t> v(n);
    for (auto& b : v) b = uint8_t(g());
    return v;
  }
  static bool PumpUntil(const std::function<bool()>& done, int ms = 15000) { return ui::PumpUntil(done, ms); }
  std::vector<std::string> BoxTexts() {
    std::vector<std::string> texts;
    for (const auto& b : host.MessageBoxes()) texts.push_back(b.text);
    return texts;
  }
  // Connects the dialog, runs body, disconnects and ends the dialog.
  void Run(CDialog_TestVoice& d, const std::function<void()>& body) {
    host.OnNextModal([&](CDialog&) {
      d.OnConnect();
      ASSERT_TRUE(PumpUntil([&] { return d.IsState(kStateConnected); })) << WorkerStateName(d.GetState());
      body();
      d.OnConnect();
      EXPECT_TRUE(PumpUntil([&] { return d.IsState(kStateDisconnected); })) << WorkerStateName(d.GetState());
      d.EndDialog(IDOK);
    });
    EXPECT_EQ(d.DoModal(), IDOK);
  }

  ui::HeadlessHost host;
  CAppConfig_All config;
  std::shared_ptr<sim::SimTarget> chip;
  std::shared_ptr<sim::SimAdapter> adapter;
  fs::path home_;
};

}  // namespace quillon::test
