#include "flows/adapter_firmware.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <optional>

#include "platform/os/registry.hpp"
#include "platform/text/safe_format.hpp"
#include "platform/text/string_ids.hpp"
#include "platform/text/string_table.hpp"
#include "sim/firmware_image.hpp"
#include "tests/link/sim_fixture.hpp"
#include "tests/support/temp_folder.hpp"

namespace quillon::test {
namespace {

namespace fwi = sim::firmware_image;
using flows::FirmwareUpdater;

std::string Text(unsigned id, const char* name) { return text::Load(id, name); }

struct Box {
  std::string text;
  flows::Buttons buttons;
  flows::Icon icon;
};

// Answers the checks' questions as scripted and records them.
class RecordingUi : public flows::IFirmwareUi {
 public:
  flows::Answer Ask(const std::string& text, flows::Buttons buttons, flows::Icon icon) override {
    boxes.push_back({text, buttons, icon});
    if (buttons == flows::Buttons::YesNo) return yes ? flows::Answer::Yes : flows::Answer::No;
    return flows::Answer::Ok;
  }
  bool AskYesNo(const std::string& text, bool* noPrompt) override {
    questions.push_back(text);
    *noPrompt = tick;
    return yes;
  }
  bool AskRestoreOlder(int adapterVersion, int programVersion, bool* noPrompt) override {
    questions.push_back("restore " + std::to_string(adapterVersion) + " " + std::to_string(programVersion));
    *noPrompt = tick;
    return yes;
  }
  void RunUpdate(const std::string& imagePath) override {
    ++updates;
    if (update) update(imagePath);
  }
  bool yes = true;
  bool tick = false;
  int updates = 0;
  std::function<void(const std::string&)> update;
  std::vector<Box> boxes;
  std::vector<std::string> questions;
};

// The update dialog's side: statuses, progress and boxes, with hooks that play
// the user (or the adapter) at a given moment.
class RecordingUpdateEvents : public flows::IUpdateEvents {
 public:
  void Status(const std::string& text) override {
    statuses.push_back(text);
    if (onStatus) onStatus(text);
  }
  void Progress(flows::ProgressEvent event, int percent) override {
    EXPECT_GE(percent, 0);
    EXPECT_LE(percent, 100);
    if (onProgress) onProgress(event, percent);
  }
  void Box(const std::string& text, flows::Icon icon) override { boxes.push_back({text, flows::Buttons::Ok, icon}); }
  bool Seen(const std::string& text) const {
    return std::find(statuses.begin(), statuses.end(), text) != statuses.end();
  }
  std::vector<std::string> statuses;
  std::vector<test::Box> boxes;
  std::function<void(const std::string&)> onStatus;
  std::function<void(flows::ProgressEvent, int)> onProgress;
};

struct KindCase {
  const char* name;
  int kind;
  int generation;
  uint32_t productId;
};
const KindCase kKindCases[] = {
    {"FirstGen4K", 0, 0, 0x30010001u},
    {"FirstGen8K", 1, 0, 0},
    {"SecondGen", 2, 1, 0},
    {"ThirdGen", 3, 2, 0},
};

class FirmwareTest : public HubFixture {
 protected:
  void SetUp() override {
    HubFixture::SetUp();
    registry_ = std::make_shared<os::MemoryRegistryStore>();
    os::SetCurrentUserRegistry(registry_);
    flows::g_bNoFirmwarePrompt = false;
    scratch_.emplace(ScopedTempDir::TestTag("quillon-fw"));
    folder_ = scratch_->path();
    ASSERT_TRUE(fwi::WriteFolder(folder_, flows::kProgramFirmwareVersion, "r"));
    flows::SetAdapterFirmwareFolder(folder_);
    options_.folder = folder_;
    options_.pollStep = std::chrono::milliseconds(2);
    options_.settle = std::chrono::milliseconds(2);
    options_.waitLimit = std::chrono::milliseconds(3000);
  }
  void TearDown() override {
    flows::SetAdapterFirmwareFolder({});
    os::SetCurrentUserRegistry(nullptr);
    flows::g_bNoFirmwarePrompt = false;
    std::filesystem::remove_all(folder_);
    HubFixture::TearDown();
  }
  std::shared_ptr<sim::SimAdapter> Adapter(const KindCase& c, uint32_t version, uint32_t id = 0x77880001u) {
    sim::SimAdapterConfig cfg;
    cfg.generation = c.generation;
    cfg.productId = c.productId;
    cfg.firmwareVersion = version;
    cfg.adapterId = id;
    return AddAdapter("a", cfg);
  }
  // The update dialog as a test runs it: on this thread, the user plugging the
  // adapter out and in when told to.
  bool RunUpdate(sim::SimAdapter& adapter, const std::string& imagePath = {}) {
    flows::UpdateOptions o = options_;
    o.imagePath = imagePath;
    const std::string plug[2] = {Text(IDS_PLUGOUTIN_USB, "IDS_PLUGOUTIN_USB"),
                                 Text(IDS_FM_UPDATE_PLUGOUTIN_USB_WARNING, "IDS_FM_UPDATE_PLUGOUTIN_USB_WARNING")};
    events_.onStatus = [&, plug](const std::string& s) {
      if (replugWhenTold_ && (s == plug[0] || s == plug[1])) {
        adapter.Unplug();
        adapter.Replug();
      }
    };
    FirmwareUpdater updater(events_, o);
    return updater.Run();
  }
  std::vector<uint8_t> Mcu(sim::SimAdapter& a, uint32_t at, uint32_t n) { return a.McuBytes(at, n); }

  std::shared_ptr<os::MemoryRegistryStore> registry_;
  std::filesystem::path folder_;
  std::optional<ScopedTempDir> scratch_;  // removed with the fixture, passed or failed
  flows::UpdateOptions options_;
  RecordingUi ui_;
  RecordingUpdateEvents events_;
  bool replugWhenTold_ = true;
};

TEST(UpdateKindTest, ProductIdsMapToKindsInTableOrder) {
  const std::pair<uint32_t, int> cases[] = {
      {0x00D4851Fu, 2}, {0x00D4874Fu, 2}, {0x00D48123u, 4}, {0x40010001u, 1}, {0x4001FFFFu, 1},
      {0x30010001u, 0}, {0x00010001u, 0}, {0xA2000340u, 3}, {0xA2000341u, 4}, {0x00550501u, 4},
  };
  for (const auto& [id, kind] : cases) {
    SCOPED_TRACE(id);
    EXPECT_EQ(flows::GetAdapterGeneration(id), kind);
  }
  EXPECT_STREQ(flows::UpdateKindInfo(3).secondLoaderFile, "Varrow3ISP_LD1.bin");
  EXPECT_EQ(flows::UpdateKindInfo(2).idOffset, 28u);
}

TEST(NewAdapterIdTest, KeepsTheFormAndAvoidsAttachedIds) {
  std::vector<uint32_t> taken;
  for (uint32_t low = 0; low <= 0xFFFF; ++low)
    if (low != 0x1234) taken.push_back(0x77880000u | low);
  EXPECT_EQ(flows::NewAdapterId(taken), 0x77881234u);
  const uint32_t id = flows::NewAdapterId({});
  EXPECT_EQ(id & 0xFFFF0000u, 0x77880000u);
}

TEST_F(FirmwareTest, ComparisonAsksOrRefusesAsTheVersionsSay) {
  enum Ask { kNone, kBox, kQuestion };
  struct Case {
    const char* name;
    uint32_t productId, version;
    const char* suffix;
    int mode;
    bool update;
    Ask ask;
    std::string text;
  };
  const std::string p = "8062";
  const Case cases[] = {
      {"same version and suffix", 0xA2000340u, 8062, "r", 0, false, kNone, ""},
      {"suffix differs", 0xA2000340u, 8062, "a", 0, true, kQuestion,
       text::FormatText(IDS_FM_UPDATE_NOT_MATCH, "IDS_FM_UPDATE_NOT_MATCH", 8062, "r", 8062, "a")},
      {"too old", 0xA2000340u, 3644, "r", 0, false, kBox,
       text::FormatText(IDS_FM_UPDATE_NOT_SUPPORT_3645, "IDS_FM_UPDATE_NOT_SUPPORT_3645", 8062, 3644)},
      {"third gen old enough to update unasked", 0xA2000340u, 3645, "r", 0, true, kNone, ""},
      {"second gen 5000 unasked", 0x00D4851Fu, 5000, "r", 0, true, kNone, ""},
      {"second gen 5001 asked", 0x00D4851Fu, 5001, "r", 0, true, kQuestion,
       text::FormatText(IDS_FM_UPDATE_LOWER, "IDS_FM_UPDATE_LOWER", 8062, 5001)},
      {"newer firmware", 0x40010001u, 9000, "r", 0, true, kQuestion, "restore 9000 8062"},
      {"forced image", 0x40010001u, 8062, "r", 2, true, kBox,
       text::FormatText(IDS_FM_UPDATE_FORCE, "IDS_FM_UPDATE_FORCE", 8062, 8062)},
      {"mode 1 never asks", 0x40010001u, 8062, "r", 1, true, kNone, ""},
      {"apart id current", 0x00550501u, 8062, "r", 0, false, kNone, ""},
      {"apart id other", 0x00550501u, 8000, "r", 0, false, kBox,
       text::FormatText(IDS_FM_UPDATE_NOT_SUPPORT_DEVICE, "IDS_FM_UPDATE_NOT_SUPPORT_DEVICE", 8062, 8000)},
      {"not updatable", 0x00D48123u, 8000, "r", 0, false, kBox,
       text::FormatText(IDS_FM_UPDATE_NOT_SUPPORT_DEVICE, "IDS_FM_UPDATE_NOT_SUPPORT_DEVICE", 8062, 8000)},
  };
  EXPECT_NE(cases[1].text.find("version is 8062r,\nwhile the Varrow firmware's version is 8062a."), std::string::npos);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    RecordingUi ui;
    EXPECT_EQ(flows::CompareFirmwareImage(c.productId, c.version, c.suffix, c.mode, ui), c.update);
    EXPECT_EQ(ui.boxes.size(), c.ask == kBox ? 1u : 0u);
    EXPECT_EQ(ui.questions.size(), c.ask == kQuestion ? 1u : 0u);
    if (c.ask == kBox && !ui.boxes.empty()) {
      EXPECT_EQ(ui.boxes[0].text, c.text);
    }
    if (c.ask == kQuestion && !ui.questions.empty()) {
      EXPECT_EQ(ui.questions[0], c.text);
    }
  }
}

TEST_F(FirmwareTest, TheNoPromptBoxSilencesEveryLaterComparison) {
  ui_.yes = false;
  ui_.tick = true;
  EXPECT_FALSE(flows::CompareFirmwareImage(0xA2000340u, 8000, "r", 0, ui_));
  EXPECT_TRUE(flows::g_bNoFirmwarePrompt.load());
  EXPECT_FALSE(flows::CompareFirmwareImage(0x40010001u, 9000, "r", 0, ui_));
  EXPECT_EQ(ui_.questions.size(), 1u);
}

TEST_F(FirmwareTest, AnUnrecognisableShippedImageRefusesTheUpdate) {
  auto image = fwi::Firmware(8062, "r");
  std::fill(image.begin() + 0xC4, image.begin() + 0xC8, 0);
  std::ofstream(folder_ / "Varrow1FW.bin", std::ios::binary)
      .write(reinterpret_cast<const char*>(image.data()), static_cast<std::streamsize>(image.size()));
  EXPECT_FALSE(flows::CompareFirmwareImage(0xA2000340u, 3700, "r", 0, ui_));
  ASSERT_EQ(ui_.boxes.size(), 1u);
  EXPECT_EQ(ui_.boxes[0].text, Text(IDS_CAN_NOT_RECOGNIZE_APROM_FILE, "IDS_CAN_NOT_RECOGNIZE_APROM_FILE"));
}

TEST_F(FirmwareTest, OptionZeroMeansNoComparisonAtAll) {
  auto a = Adapter(kKindCases[3], 8000);
  registry_->SetString("SOFTWARE\\Ostrel", "FWUpdateOption", "0");
  CICE ice;
  ice.Open(0);
  EXPECT_FALSE(flows::CheckAdapterFirmware(&ice, nullptr, 0, ui_));
  EXPECT_TRUE(ui_.boxes.empty());
  EXPECT_TRUE(ui_.questions.empty());
  EXPECT_EQ(ui_.updates, 0);
  int option = 1;
  registry_->SetString("SOFTWARE\\Ostrel", "FWUpdateOption", "2");
  flows::ReadFwUpdateOption(&option);
  EXPECT_EQ(option, 2);
}

TEST_F(FirmwareTest, TwoAdaptersRefuseTheUpdate) {
  sim::SimAdapterConfig cfg;
  cfg.generation = 2;
  cfg.firmwareVersion = 7000;
  cfg.adapterId = 0x77880011u;
  AddAdapter("a", cfg);
  cfg.adapterId = 0x77880012u;
  AddAdapter("b", cfg);
  CICE ice;
  ice.Open(0);
  EXPECT_FALSE(flows::CheckAdapterFirmware(&ice, nullptr, 0, ui_));
  ASSERT_EQ(ui_.boxes.size(), 1u);
  EXPECT_EQ(ui_.boxes[0].text, Text(IDS_ONLY_ONE_ICE, "IDS_ONLY_ONE_ICE"));
  EXPECT_EQ(ui_.updates, 0);
}

TEST_F(FirmwareTest, AnAdapterErrorDuringTheCheckRefusesTheUpdateWithItsText) {
  auto a = Adapter(kKindCases[3], 8000);
  CICE ice;
  ice.Open(0);
  a->Unplug();
  EXPECT_FALSE(flows::CheckAdapterFirmware(&ice, nullptr, 0, ui_));
  EXPECT_EQ(ui_.updates, 0);
  ASSERT_EQ(ui_.boxes.size(), 1u);
  EXPECT_EQ(ui_.boxes[0].buttons, flows::Buttons::Ok);
  EXPECT_EQ(ui_.boxes[0].icon, flows::Icon::Error);
}

class FirmwareKindTest : public FirmwareTest, public ::testing::WithParamInterface<KindCase> {};

// The whole check and update on the simulated adapter: the adapter's own flash
// holds the new boot loader and firmware, and it reports the program's version.
TEST_P(FirmwareKindTest, UpdateEndToEndBringsTheProgramsVersion) {
  const KindCase& c = GetParam();
  auto a = Adapter(c, 5000, 0xFFFFFFFFu);
  ui_.update = [&](const std::string& path) { EXPECT_TRUE(RunUpdate(*a, path)); };
  CICE ice;
  ice.Open(0);
  EXPECT_TRUE(flows::CheckAdapterFirmware(&ice, nullptr, 0, ui_));
  EXPECT_EQ(ui_.updates, 1);
  EXPECT_EQ(a->FirmwareVersion(), flows::kProgramFirmwareVersion);
  EXPECT_EQ(a->FirmwareSuffix(), "r");
  EXPECT_EQ(ice.GetAdapterInfo(flows::kProgramFirmwareVersion), flows::kProgramFirmwareVersion);

  const auto firmware = fwi::Firmware(flows::kProgramFirmwareVersion, "r");
  EXPECT_EQ(Mcu(*a, 0, static_cast<uint32_t>(firmware.size())), firmware);
  // The boot loader went in with a fresh id in place of the erased one.
  const auto& row = flows::UpdateKindInfo(c.kind);
  const uint32_t loaderBase = c.kind == 3 ? 0x0F100000u : row.loaderBase;
  auto loader = fwi::BootLoader(c.kind);
  auto written = Mcu(*a, loaderBase, static_cast<uint32_t>(loader.size()));
  const uint32_t id = link::proto::LoadU32(written.data() + row.idOffset);
  EXPECT_EQ(id & 0xFFFF0000u, 0x77880000u);
  std::copy(written.begin() + row.idOffset, written.begin() + row.idOffset + 4, loader.begin() + row.idOffset);
  EXPECT_EQ(written, loader);
  if (row.secondLoaderFile) {
    const uint32_t secondBase = c.kind == 3 ? 0x0F104000u : row.secondBase;
    const auto second = fwi::BootLoader(c.kind, true);
    EXPECT_EQ(Mcu(*a, secondBase, static_cast<uint32_t>(second.size())), second);
  }
  // The configuration was rewritten once, so the user was told to plug it again.
  EXPECT_TRUE(events_.Seen(Text(IDS_UPDATE_FM_CONFIG, "IDS_UPDATE_FM_CONFIG")));
  ASSERT_FALSE(events_.boxes.empty());
  EXPECT_EQ(events_.boxes.back().text, Text(IDS_UPDATE_FIRMWARE_OK, "IDS_UPDATE_FIRMWARE_OK"));
}

// Intel HEX text of an image at address 0 (16-byte records, an extended
// linear address record at each 64 KiB).
std::string FirmwareHexText(const std::vector<uint8_t>& data) {
  std::string out;
  char line[64];
  for (size_t off = 0; off < data.size(); off += 16) {
    if (off % 0x10000 == 0) {
      const unsigned upper = static_cast<unsigned>(off >> 16);
      std::snprintf(line, sizeof line, ":02000004%04X%02X\n", upper,
                    static_cast<uint8_t>(-(6 + (upper >> 8) + (upper & 0xFF))));
      out += line;
    }
    const size_t n = std::min<size_t>(16, data.size() - off);
    uint8_t sum = static_cast<uint8_t>(n + ((off >> 8) & 0xFF) + (off & 0xFF));
    std::snprintf(line, sizeof line, ":%02X%04X00", static_cast<unsigned>(n), static_cast<unsigned>(off & 0xFFFF));
    out += line;
    for (size_t i = 0; i < n; ++i) {
      std::snprintf(line, sizeof line, "%02X", data[off + i]);
      out += line;
      sum = static_cast<uint8_t>(sum + data[off + i]);
    }
    std::snprintf(line, sizeof line, "%02X\n", static_cast<uint8_t>(-sum));
    out += line;
  }
  return out + ":00000001FF\n";
}

// A second, forced update finds boot loader and configuration in place: it writes
// only the firmware and boots it without asking for a replug.
TEST_P(FirmwareKindTest, ForcedUpdateWithMatchingLoaderBootsTheNewFirmwareItself) {
  const KindCase& c = GetParam();
  auto a = Adapter(c, 7000);
  ASSERT_TRUE(RunUpdate(*a));
  events_ = RecordingUpdateEvents();
  replugWhenTold_ = false;
  // The user's file as raw bytes, then as Intel HEX (as any image file is
  // read): the adapter runs the firmware in it either way.
  for (const bool hex : {false, true}) {
    SCOPED_TRACE(hex ? "Intel HEX" : "binary");
    events_ = RecordingUpdateEvents();
    const auto image = folder_ / (hex ? "user.hex" : "user.bin");
    const auto firmware = fwi::Firmware(hex ? 8101 : 8100, "x");
    if (hex) {
      std::ofstream(image) << FirmwareHexText(firmware);
    } else {
      std::ofstream(image, std::ios::binary)
          .write(reinterpret_cast<const char*>(firmware.data()), static_cast<std::streamsize>(firmware.size()));
    }
    ASSERT_TRUE(RunUpdate(*a, image.string()));
    EXPECT_FALSE(events_.Seen(Text(IDS_WAIT_BOOTLOADER, "IDS_WAIT_BOOTLOADER")));
    EXPECT_FALSE(events_.Seen(Text(IDS_UPDATE_FM_CONFIG, "IDS_UPDATE_FM_CONFIG")));
    EXPECT_TRUE(events_.Seen(c.kind == 1 ? Text(IDS_FM_UPDATE_BOOT_NEW_FIRMWARE_WARNING, "")
                                         : Text(IDS_BOOT_NEW_FIRMWARE, "IDS_BOOT_NEW_FIRMWARE")));
    EXPECT_EQ(a->FirmwareVersion(), hex ? 8101u : 8100u);
    EXPECT_EQ(a->FirmwareSuffix(), "x");
  }
}

INSTANTIATE_TEST_SUITE_P(Kinds, FirmwareKindTest, ::testing::ValuesIn(kKindCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(FirmwareTest, BadBootLoaderImagesAreRefusedWithTheAdapterUntouched) {
  struct Case {
    const char* name;
    int kindCase;
    const char* file;
    uint32_t offset;
    uint32_t value;
  };
  const Case cases[] = {
      {"kind 1 not the approved build", 1, "ICE_ISP_8K.bin", 0x400, 0x12345678u},
      {"kind 0 wrong layout", 0, "ICE_ISP.bin", 0xC0, 0},
      {"kind 2 stack pointer outside SRAM", 2, "Varrow2ISP_LD.bin", 0, 0x10001000u},
      {"kind 3 reset vector outside the area", 3, "Varrow3ISP_LD0.bin", 4, 0x00100001u},
      {"kind 3 second loader not approved", 3, "Varrow3ISP_LD1.bin", 0x200, 0},
      {"kind 2 second loader empty", 2, "Varrow2ISP_SP.bin", 0xFFFFFFFFu, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(fwi::WriteFolder(folder_, flows::kProgramFirmwareVersion, "r"));
    const auto path = folder_ / c.file;
    if (c.offset == 0xFFFFFFFFu) {
      std::ofstream(path, std::ios::trunc | std::ios::binary);
    } else {
      std::fstream f(path, std::ios::in | std::ios::out | std::ios::binary);
      f.seekp(c.offset);
      for (int b = 0; b < 4; ++b) f.put(static_cast<char>(c.value >> (8 * b)));
    }
    link::PortRegistry::Instance().CloseAll();
    link::InProcessHub::Instance().DetachAll();
    auto a = Adapter(kKindCases[c.kindCase], 7000);
    const auto before = Mcu(*a, 0, 0x20000);
    const uint32_t loaderBase = c.kindCase == 3 ? 0x0F100000u : 0x100000u;
    const auto loaderBefore = Mcu(*a, loaderBase, 0x2000);
    const auto configBefore = a->LoaderConfig();
    events_ = RecordingUpdateEvents();
    EXPECT_FALSE(RunUpdate(*a));
    ASSERT_EQ(events_.boxes.size(), 1u);
    EXPECT_EQ(events_.boxes[0].text, Text(IDS_CAN_NOT_LOAD_LDROM_FOR_UPDATE, "IDS_CAN_NOT_LOAD_LDROM_FOR_UPDATE"));
    EXPECT_EQ(Mcu(*a, 0, 0x20000), before);
    EXPECT_EQ(Mcu(*a, loaderBase, 0x2000), loaderBefore);
    EXPECT_EQ(a->LoaderConfig(), configBefore);
    EXPECT_FALSE(a->InLoader());
  }
}

// Every wait of the update ends after its limit with its text when the adapter
// does not come back, and a loader that keeps its configuration ends the update.
TEST_F(FirmwareTest, EveryWaitEndsWithItsTextWhenTheAdapterNeverComesBack) {
  struct Case {
    const char* name;
    std::function<void(sim::SimAdapterConfig&)> config;
    std::function<void(sim::SimAdapter&, RecordingUpdateEvents&)> hook;
    std::string error;
  };
  const std::string disconnected = Text(IDS_USB_DISCONNECTED, "IDS_USB_DISCONNECTED");
  const Case cases[] = {
      {"gone after the boot loader was written", nullptr,
       [](sim::SimAdapter& a, RecordingUpdateEvents& e) {
         e.onProgress = [&a](flows::ProgressEvent event, int pct) {
           if (event == flows::ProgressEvent::UpdatePercent && pct == 20) a.Unplug();
         };
       },
       disconnected},
      {"never leaves its firmware for the boot loader", nullptr,
       [](sim::SimAdapter& a, RecordingUpdateEvents& e) {
         e.onStatus = [&a](const std::string& s) {
           if (s == Text(IDS_WAIT_REBOOT_FROM_BOOTLOADER, "x")) a.Replug();
         };
       },
       Text(IDS_FM_UPDATE_REBOOT_BOOTLOADER_FAILED, "IDS_FM_UPDATE_REBOOT_BOOTLOADER_FAILED")},
      {"boot loader never answers", nullptr,
       [](sim::SimAdapter& a, RecordingUpdateEvents& e) {
         e.onStatus = [&a](const std::string& s) {
           if (s == Text(IDS_WAIT_REBOOT_FROM_BOOTLOADER, "x")) a.Unplug();
         };
       },
       disconnected},
      {"boot loader gone after its configuration was written", nullptr,
       [](sim::SimAdapter& a, RecordingUpdateEvents& e) {
         e.onStatus = [&a](const std::string& s) {
           if (s == Text(IDS_UPDATE_FM_CONFIG, "x")) a.Unplug();
         };
       },
       disconnected},
      {"never plugged in again after the update", nullptr,
       [](sim::SimAdapter&, RecordingUpdateEvents& e) { e.onStatus = nullptr; }, disconnected},
      {"loader ignores the configuration", [](sim::SimAdapterConfig& c) { c.loaderIgnoresConfigWrite = true; }, nullptr,
       "The Varrow boot loader did not take the new configuration."},
      {"unknown chip", [](sim::SimAdapterConfig& c) { c.loaderChipId = 0xDEAD0000u; }, nullptr, "Unknown chip type!"},
      {"loader without chip query and a device the catalogue lacks",
       [](sim::SimAdapterConfig& c) { c.loaderVersion = 0x2F; }, nullptr, "Unknown chip type!"},
  };
  options_.waitLimit = std::chrono::milliseconds(150);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    link::PortRegistry::Instance().CloseAll();
    link::InProcessHub::Instance().DetachAll();
    sim::SimAdapterConfig cfg;
    cfg.generation = 1;
    cfg.firmwareVersion = 7000;
    if (c.config) c.config(cfg);
    auto a = AddAdapter("a", cfg);
    RecordingUpdateEvents events;
    if (c.hook) c.hook(*a, events);
    flows::UpdateOptions o = options_;
    const auto start = std::chrono::steady_clock::now();
    FirmwareUpdater updater(events, o);
    EXPECT_FALSE(updater.Run());
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(3));
    ASSERT_FALSE(events.boxes.empty());
    EXPECT_EQ(events.boxes.back().text, c.error);
    EXPECT_EQ(events.boxes.back().icon, flows::Icon::Error);
    if (c.error == "Unknown chip type!") {
      // Nothing of the firmware area was erased or written.
      EXPECT_EQ(a->McuWord(0), 0xFFFFFFFFu);
      EXPECT_NE(a->LoaderConfig()[1], 16u * 1024);
    }
    EXPECT_EQ(a->FirmwareVersion(), 7000u);
  }
}

TEST_F(FirmwareTest, UnplugDuringTheFirmwareWriteEndsTheUpdateWithTheOldVersion) {
  auto a = Adapter(kKindCases[3], 7000);
  ASSERT_TRUE(RunUpdate(*a));  // boot loader and configuration in place
  int writes = 0;
  events_ = RecordingUpdateEvents();
  events_.onProgress = [&](flows::ProgressEvent event, int pct) {
    if (event == flows::ProgressEvent::UpdatePercent && pct > 20 && ++writes == 3) a->Unplug();
  };
  replugWhenTold_ = false;
  const auto image = folder_ / "user.bin";
  const auto firmware = fwi::Firmware(8100, "x");
  std::ofstream(image, std::ios::binary)
      .write(reinterpret_cast<const char*>(firmware.data()), static_cast<std::streamsize>(firmware.size()));
  flows::UpdateOptions o = options_;
  o.imagePath = image.string();
  o.waitLimit = std::chrono::milliseconds(150);
  FirmwareUpdater updater(events_, o);
  EXPECT_FALSE(updater.Run());
  ASSERT_FALSE(events_.boxes.empty());
  EXPECT_EQ(events_.boxes.back().icon, flows::Icon::Error);
  // Plugged in again, the adapter waits in its boot loader for a complete image.
  a->Replug();
  EXPECT_TRUE(a->InLoader());
  EXPECT_EQ(a->FirmwareVersion(), flows::kProgramFirmwareVersion);
}

TEST_F(FirmwareTest, OfflineDownloadConfigurationUpdatesTheAdapterWhenAllowed) {
  auto a = Adapter(kKindCases[1], flows::kProgramFirmwareVersion);
  CICE ice;
  ice.Open(0);
  EXPECT_FALSE(flows::IsAdapterOfflineReady(&ice));  // no boot loader in place yet
  ui_.yes = false;
  EXPECT_FALSE(flows::CheckOfflineDownloadConfig(&ice, ui_));
  EXPECT_EQ(ui_.updates, 0);
  ui_.yes = true;
  ui_.update = [&](const std::string& path) { EXPECT_TRUE(RunUpdate(*a, path)); };
  EXPECT_TRUE(flows::CheckOfflineDownloadConfig(&ice, ui_));
  EXPECT_EQ(ui_.updates, 1);
  EXPECT_TRUE(flows::IsAdapterOfflineReady(&ice));
}

// The newest adapter is ready for offline downloads when its boot configuration
// marks the offline area and the data flash leaves at least 160 KiB of the
// application area above it.
TEST_F(FirmwareTest, NewestAdapterOfflineReadinessFollowsItsBootConfiguration) {
  const uint32_t area = link::proto::mcu::LayoutFor(2).flashSize;  // the adapter reports its whole flash
  struct Case {
    const char* name;
    uint32_t marker;    // the word at 0x0F300034
    uint32_t dataBase;  // the word at 0x0F300004
    bool ready;
  };
  const Case cases[] = {
      {"marked, exactly 160 KiB", 0xFFFFFF00u, area - 0x28000u, true},
      {"marked, data flash at 0", 0xFFFFFF00u, 0, true},
      {"marked, 4 bytes short", 0xFFFFFF00u, area - 0x27FFCu, false},
      {"marked, data flash at the end", 0xFFFFFF00u, area, false},
      {"marked, data flash beyond the area", 0xFFFFFF00u, area + 0x1000u, false},
      {"not marked", 0xFFFFFFFFu, 0, false},
      {"another marker", 0xFFFFFF01u, 0, false},
  };
  auto a = Adapter(kKindCases[3], flows::kProgramFirmwareVersion);
  CICE ice;
  ice.Open(0);
  ASSERT_TRUE(ice.IsOpen());
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    a->SetMcuWord(0x0F300034u, c.marker);
    a->SetMcuWord(0x0F300004u, c.dataBase);
    EXPECT_EQ(flows::IsAdapterOfflineReady(&ice), c.ready);
  }
  // An adapter that is gone is not ready, and the check does not throw.
  a->Unplug();
  EXPECT_FALSE(flows::IsAdapterOfflineReady(&ice));
}

// The newest adapter comes with its offline area marked: an offline download
// goes ahead without asking for a configuration update.
TEST_F(FirmwareTest, NewestAdapterTakesOfflineImagesAsItComes) {
  auto a = Adapter(kKindCases[3], flows::kProgramFirmwareVersion);
  CICE ice;
  ice.Open(0);
  ASSERT_TRUE(ice.IsOpen());
  EXPECT_TRUE(flows::IsAdapterOfflineReady(&ice));
  ui_.yes = false;
  EXPECT_TRUE(flows::CheckOfflineDownloadConfig(&ice, ui_));
  EXPECT_TRUE(ui_.boxes.empty());
  EXPECT_EQ(ui_.updates, 0);
}

TEST_F(FirmwareTest, BootConfigurationKeepsEveryOtherWord) {
  auto a = Adapter(kKindCases[3], 8062);
  a->SetMcuWord(0x0F300034u, 0xFFFFFF00u);
  a->SetMcuWord(0x0F300000u, 0xFFFFFFFFu);
  CICE ice;
  ice.Open(0);
  {
    CFlash_ICE_Yoxmer flash(&ice);
    flows::WriteAdapterBootConfig(flash, 1, 3);
  }
  EXPECT_EQ(a->McuWord(0x0F300000u), 0xFFFFFF7Fu);
  EXPECT_EQ(a->McuWord(0x0F300034u), 0xFFFFFF00u);
  EXPECT_EQ(a->McuWord(0x0F300004u), link::proto::mcu::LayoutFor(2).dataFlashBase);
  {
    CFlash_ICE_Yoxmer flash(&ice);
    flows::WriteAdapterBootConfig(flash, 0, 3);
  }
  EXPECT_EQ(a->McuWord(0x0F300000u), 0xFFFFFFFFu);
}

// A firmware file the user chose that no adapter could boot (not a firmware
// at all, or one cut short before its reset handler) is refused before the
// adapter leaves its firmware, whatever its kind: its own flash keeps the
// firmware it had and it goes on running it.
TEST_F(FirmwareTest, UnbootableUserFirmwareIsRefusedWithTheAdapterUntouched) {
  struct Case {
    const char* name;
    int kindCase;
    std::function<std::vector<uint8_t>()> image;
  };
  const auto firmware = fwi::Firmware(8100, "x");
  const Case cases[] = {
      {"third gen, cut before its reset handler", 3,
       [&] { return std::vector<uint8_t>(firmware.begin(), firmware.begin() + 0x100); }},
      {"third gen, no vector table", 3,
       [] {
         std::vector<uint8_t> bytes(0x4000);
         for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<uint8_t>(i * 7 + 3);
         return bytes;
       }},
      {"second gen, stack pointer outside SRAM", 2,
       [&] {
         auto bytes = firmware;
         bytes[3] = 0x10;
         return bytes;
       }},
      {"second gen, reset vector not Thumb", 2,
       [&] {
         auto bytes = firmware;
         bytes[4] &= 0xFE;
         return bytes;
       }},
      {"third gen, seven bytes", 3, [&] { return std::vector<uint8_t>(firmware.begin(), firmware.begin() + 7); }},
      {"first gen, cut before its reset handler", 1,
       [&] { return std::vector<uint8_t>(firmware.begin(), firmware.begin() + 0x100); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    link::PortRegistry::Instance().CloseAll();
    link::InProcessHub::Instance().DetachAll();
    auto a = Adapter(kKindCases[c.kindCase], 7000);
    ASSERT_TRUE(RunUpdate(*a));  // boot loader and configuration in place
    const auto before = Mcu(*a, 0, 0x20000);
    const auto configBefore = a->LoaderConfig();
    const auto image = folder_ / "user.bin";
    const std::vector<uint8_t> bytes = c.image();
    std::ofstream(image, std::ios::binary | std::ios::trunc)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    events_ = RecordingUpdateEvents();
    EXPECT_FALSE(RunUpdate(*a, image.string()));
    ASSERT_EQ(events_.boxes.size(), 1u);
    EXPECT_EQ(events_.boxes[0].text, Text(IDS_CAN_NOT_LOAD_APROM_FOR_UPDATE, "IDS_CAN_NOT_LOAD_APROM_FOR_UPDATE"));
    EXPECT_EQ(events_.boxes[0].icon, flows::Icon::Error);
    EXPECT_EQ(Mcu(*a, 0, 0x20000), before);
    EXPECT_EQ(a->LoaderConfig(), configBefore);
    EXPECT_FALSE(a->InLoader());
    EXPECT_EQ(a->FirmwareVersion(), flows::kProgramFirmwareVersion);
  }
}

}  // namespace
}  // namespace quillon::test
