// The voice windows on a simulated adapter with a voice chip of each series: a
// Start programs the APROM file, read back from the simulated chip.
#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <functional>
#include <iterator>
#include <mutex>

#include "platform/os/trace_log.hpp"
#include "dialogs/base/project_io.hpp"
#include "dialogs/families/voice/voice_range_dialogs.hpp"
#include "dialogs/settings/config_frame.hpp"
#include "dialogs/settings/options/tab_container.hpp"
#include "common/hex_sums.hpp"
#include "flows/families/voice.hpp"
#include "flows/families/voice_record.hpp"
#include "platform/text/safe_format.hpp"
#include "tests/dialogs_families/voice_window_fixture.hpp"
#include "tests/support/random_bytes.hpp"

namespace quillon::test {
namespace {

struct VoiceWindowCase {
  uint32_t series;
  const char* chip;
  uint32_t boardFlash = 0x200000u;  // the flash on the board, as the part's record knows it
};

class VoiceWindow : public VoiceWindowTest, public ::testing::WithParamInterface<VoiceWindowCase> {
 protected:
  void SetUp() override {
    VoiceWindowTest::SetUp();
    AttachVoiceChip(GetParam().chip, GetParam().boardFlash);
  }
  fs::path WriteFile(const char* name, const std::vector<uint8_t>& bytes) {
    const fs::path file = home_ / name;
    std::ofstream(file, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    return file;
  }
  // `connected` runs on the connected window before the Start.
  bool ConnectAndStart(families::CDialogVoiceEx& d, const std::function<void()>& onConnected = {}) {
    RunSteps steps;
    steps.onConnected = onConnected;
    return FamilyWindowTest::ConnectAndStart(d, steps);
  }
  // Pumps until a box with the text was shown.
  bool BoxShown(const std::string& text) {
    return PumpUntil([&] {
      const auto texts = BoxTexts();
      return PostsHandled() && std::find(texts.begin(), texts.end(), text) != texts.end();
    });
  }
  // The success box, whatever the report after it says.
  static bool ProgrammedOk(const std::string& text) { return text.rfind("Programming flash, OK!", 0) == 0; }
  bool Jivrax() const { return std::string(GetParam().chip) == "Haxvel"; }
  std::unique_ptr<families::CDialogVoiceEx> Window() { return MakeVoiceWindow(GetParam().series); }
};

// An export puts the APROM file and the SPI devices' files beside the
// project, and the devices' records name those copies.
TEST_P(VoiceWindow, TheExportCarriesTheBoardFilesBesideTheProject) {
  const std::vector<uint8_t> aprom = Bytes(0x300, 92), spi = Bytes(0x500, 93);
  config.klozar_file_aprom = WriteFile("aprom.bin", aprom).string();
  config.SetExtStorageChannel(0, 1, WriteFile("voice.bin", spi).string().c_str(), 0, 0, 0, 0, 0, 1);
  const fs::path out = home_ / "out", project = out / "voice.icp";
  fs::create_directories(out);
  auto d = Window();
  host.AnswerFileDialog(project.string());
  host.OnNextModal([&](CDialog&) {
    host.OnNextModal([](CDialog& o) { ui::ClickDlgItem(o, IDOK); });  // Export Option: Export
    dynamic_cast<CDialogMain&>(*d).ExportProject();
    d->EndDialog(IDOK);
  });
  EXPECT_EQ(d->DoModal(), IDOK);
  const auto bytesOf = [](const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
  };
  EXPECT_EQ(bytesOf(out / "aprom.bin"), aprom);
  EXPECT_EQ(bytesOf(out / "voice.bin"), spi);
  CAppConfig_All saved;
  ASSERT_TRUE(dialogs::LoadProjectSettings(CString(project.string()), &saved));
  std::string file;
  saved.GetExtStorageChannel(0, 1, &file, nullptr, nullptr, nullptr, nullptr, nullptr);
  EXPECT_EQ(fs::path(file), out / "voice.bin");
  // The window's own settings keep the user's file.
  config.GetExtStorageChannel(0, 1, &file, nullptr, nullptr, nullptr, nullptr, nullptr);
  EXPECT_EQ(fs::path(file), home_ / "voice.bin");
}

TEST_P(VoiceWindow, AStartProgramsTheApromFile) {
  if (!HaveImages()) GTEST_SKIP() << "target images not built";
  const std::vector<uint8_t> aprom = Bytes(3000, 91);
  config.klozar_file_aprom = WriteFile("aprom.bin", aprom).string();
  config.klozar_program_aprom = true;
  config.klozar_program_spi = false;
  config.klozar_program_config = false;
  auto d = Window();
  d->m_bBatchQuestionSuppressed = 1;
  d->m_bConfirmSuppressed = 1;
  const std::vector<uint8_t> before = chip->Peek(0, static_cast<uint32_t>(aprom.size()));
  ASSERT_TRUE(ConnectAndStart(*d));
  if (Jivrax()) {
    // A Jivrax part's APROM is not the window's to write: nothing else chosen,
    // nothing is done.
    EXPECT_EQ(host.MessageBoxes().back().text, "You did not select any operation.") << BoxTexts().back();
    EXPECT_EQ(chip->Peek(0, static_cast<uint32_t>(aprom.size())), before);
    return;
  }
  // The report tells where the file went, in a box that informs.
  EXPECT_EQ(host.MessageBoxes().back().text,
            "Programming flash, OK!\n\n\n\nAPROM:\n    Write Address:    0x0\n    Write Length:      0xBB8");
  EXPECT_EQ(host.MessageBoxes().back().type & MB_ICONMASK, static_cast<UINT>(MB_ICONINFORMATION));
  EXPECT_EQ(chip->Peek(0, static_cast<uint32_t>(aprom.size())), aprom);
}

// The report tells the APROM range the run took: from the APROM's start as
// far as the file reaches (a HEX file's data still go to their own addresses).
TEST_P(VoiceWindow, TheReportTellsWhereTheRunWrote) {
  if (Jivrax()) GTEST_SKIP() << "a Jivrax part's APROM is not written";
  if (!HaveImages()) GTEST_SKIP() << "target images not built";
  const std::vector<uint8_t> data = Bytes(0x400, 96);
  const fs::path file = home_ / "aprom.hex";
  {
    std::ofstream out(file);
    for (uint32_t at = 0; at < data.size(); at += 16) {
      const uint32_t address = 0x400 + at;
      uint8_t sum = static_cast<uint8_t>(16 + (address >> 8) + address);
      char line[64];
      std::snprintf(line, sizeof line, ":10%04X00", address);
      out << line;
      for (uint32_t i = 0; i < 16; ++i) {
        std::snprintf(line, sizeof line, "%02X", data[at + i]);
        out << line;
        sum = static_cast<uint8_t>(sum + data[at + i]);
      }
      std::snprintf(line, sizeof line, "%02X\n", static_cast<uint8_t>(-sum));
      out << line;
    }
    out << ":00000001FF\n";
  }
  config.klozar_file_aprom = file.string();
  config.klozar_program_aprom = true;
  config.klozar_program_spi = false;
  config.klozar_program_config = false;
  auto d = Window();
  ASSERT_TRUE(ConnectAndStart(*d));
  EXPECT_EQ(host.MessageBoxes().back().text,
            "Programming flash, OK!\n\n\n\nAPROM:\n    Write Address:    0x0\n    Write Length:      0x800");
  EXPECT_EQ(chip->Peek(0x400, 0x400), data);
}

// A run that only erases, or only compares with erased bytes, still tells the
// APROM range it took: the whole APROM, left erased in the chip.
TEST_P(VoiceWindow, ARunWithoutWritingReportsTheWholeApromAndLeavesItErased) {
  if (Jivrax()) GTEST_SKIP() << "a Jivrax part's APROM is not written";
  if (!HaveImages()) GTEST_SKIP() << "target images not built";
  config.klozar_file_aprom = WriteFile("aprom.bin", Bytes(0x300, 41)).string();
  config.klozar_program_aprom = true;
  config.klozar_program_spi = false;
  config.klozar_program_config = false;
  config.klozar_program_option_write = false;
  struct Case {
    bool erase, verify;
  };
  for (const Case c : {Case{true, false}, Case{false, true}, Case{true, true}}) {
    SCOPED_TRACE(::testing::Message() << "erase " << c.erase << " verify " << c.verify);
    config.klozar_program_option_erase = c.erase;
    config.klozar_program_option_verify = c.verify;
    // A verify alone finds the chip erased by the run before.
    if (c.erase) {
      ASSERT_TRUE(chip->Load(0, Bytes(0x200, 42)));
    }
    host.ClearRecords();
    auto d = Window();
    d->m_bConfirmSuppressed = 1;
    RunSteps steps;
    // The run's own box, after the note on a Start without Verify.
    steps.ended = [&] {
      const auto texts = BoxTexts();
      return !texts.empty() && texts.back().rfind("You did not select option", 0) != 0 && Connected(*d);
    };
    ASSERT_TRUE(FamilyWindowTest::ConnectAndStart(*d, steps));
    const std::string text = host.MessageBoxes().back().text;
    const std::string lead =
        "Programming flash, OK!\n\n\n\nAPROM:\n    Write Address:    0x0\n    Write Length:      0x";
    ASSERT_EQ(text.rfind(lead, 0), 0u) << text;
    const uint32_t size = static_cast<uint32_t>(std::stoul(text.substr(lead.size()), nullptr, 16));
    EXPECT_GE(size, 0x1000u);
    EXPECT_EQ(chip->Peek(0, size), std::vector<uint8_t>(size, 0xFF));
  }
  // Nothing erased, written or compared is still no operation.
  config.klozar_program_option_erase = config.klozar_program_option_verify = false;
  host.ClearRecords();
  auto none = Window();
  none->m_bConfirmSuppressed = 1;
  ASSERT_TRUE(ConnectAndStart(*none));
  EXPECT_NE(host.MessageBoxes().back().text.rfind("Programming flash, OK!", 0), 0u);
}

// The board's flash only erased is told as the whole device, left erased.
TEST_P(VoiceWindow, AnSpiFlashOnlyErasedIsReportedAsTheWholeDevice) {
  if (!HaveImages()) GTEST_SKIP() << "target images not built";
  const std::vector<uint8_t> held = Bytes(0x300, 47);
  ASSERT_TRUE(chip->ExternalFlash()->Load(0x1000, held));
  const fs::path file = WriteFile("spi.bin", Bytes(0x200, 48));
  config.klozar_file_spi = file.string();
  config.m_extStorage[0] = ExtStorageChannel{file.string(), 0, 0x1000, 0x100, 0, 0};
  config.klozar_program_aprom = false;
  config.klozar_program_spi = true;
  config.klozar_program_config = false;
  config.klozar_program_option_write = config.klozar_program_option_verify = false;
  config.klozar_program_option_erase = true;
  auto d = Window();
  d->m_bConfirmSuppressed = 1;
  RunSteps steps;
  steps.ended = [&] {
    const auto texts = BoxTexts();
    return !texts.empty() && texts.back().rfind("You did not select option", 0) != 0 && Connected(*d);
  };
  ASSERT_TRUE(FamilyWindowTest::ConnectAndStart(*d, steps));
  const std::string text = host.MessageBoxes().back().text;
  const std::string lead =
      "Programming flash, OK!\n\n\n\n\nSPIFlash SPI0Device1:\n    Write Address:    0x0\n    Write Length:      0x";
  ASSERT_EQ(text.rfind(lead, 0), 0u) << text;
  EXPECT_EQ(std::stoul(text.substr(lead.size()), nullptr, 16), d->SpiFlashSize());
  EXPECT_EQ(chip->ExternalFlash()->Read(0x1000, 0x300), std::vector<uint8_t>(0x300, 0xFF));
}

// A compare alone is against erased bytes: an APROM holding data fails it.
TEST_P(VoiceWindow, AVerifyAloneFindsAnApromThatIsNotErased) {
  if (Jivrax()) GTEST_SKIP() << "a Jivrax part's APROM is not written";
  if (!HaveImages()) GTEST_SKIP() << "target images not built";
  const std::vector<uint8_t> held = Bytes(0x200, 43);
  ASSERT_TRUE(chip->Load(0x100, held));
  config.klozar_file_aprom = WriteFile("aprom.bin", Bytes(0x300, 41)).string();
  config.klozar_program_aprom = true;
  config.klozar_program_spi = false;
  config.klozar_program_config = false;
  config.klozar_program_option_erase = config.klozar_program_option_write = false;
  config.klozar_program_option_verify = true;
  auto d = Window();
  d->m_bConfirmSuppressed = 1;
  ASSERT_TRUE(ConnectAndStart(*d));
  EXPECT_EQ(host.MessageBoxes().back().text, "Failed to verify APROM!\nFirst difference at 0x00000100.");
  EXPECT_EQ(chip->Peek(0x100, 0x200), held);
}

// An offline image needs no region box: with none checked the Start still
// builds it into the adapter.
TEST_P(VoiceWindow, AnOfflineImageIsBuiltWithNoRegionChosen) {
  if (GetParam().series != flows::kSeriesKlozar) GTEST_SKIP() << "the Haxvel test parts take no offline image";
  if (!HaveImages()) GTEST_SKIP() << "target images not built";
  config.klozar_file_aprom = WriteFile("aprom.bin", Bytes(0x300, 44)).string();
  config.klozar_program_aprom = false;
  config.klozar_program_spi = false;
  config.klozar_program_config = false;
  config.klozar_program_option_offline_mode = true;
  auto d = Window();
  d->m_bConfirmSuppressed = 1;
  d->m_bBatchQuestionSuppressed = 1;
  RunSteps steps;
  steps.ended = [&] {
    const auto texts = BoxTexts();
    return !texts.empty() && texts.back().rfind("You select option", 0) != 0 && Connected(*d);
  };
  ASSERT_TRUE(FamilyWindowTest::ConnectAndStart(*d, steps));
  EXPECT_EQ(BoxTexts().back(), "Programming offline flash, OK!") << ::testing::PrintToString(BoxTexts());
  // The image's information block, with its magic, is in the adapter's flash.
  const std::vector<uint8_t> stored = adapter->OfflineFlash(0, 0x4000);
  const std::array<uint8_t, 4> magic{0x4B, 0x53, 0x5A, 0x59};
  EXPECT_NE(std::search(stored.begin(), stored.end(), magic.begin(), magic.end()), stored.end());
}

// A Klozar image on an adapter without large offline storage still carries
// the checked APROM file.
TEST_P(VoiceWindow, AKlozarImageOnSmallStorageCarriesTheApromFile) {
  if (GetParam().series != flows::kSeriesKlozar) GTEST_SKIP() << "a Klozar rule";
  if (!HaveImages()) GTEST_SKIP() << "target images not built";
  const std::vector<uint8_t> aprom = Bytes(0x300, 49);
  config.klozar_file_aprom = WriteFile("aprom.bin", aprom).string();
  config.klozar_program_aprom = true;
  config.klozar_program_spi = false;
  config.klozar_program_config = false;
  config.klozar_program_option_offline_mode = true;
  auto d = Window();
  d->m_bConfirmSuppressed = 1;
  d->m_bBatchQuestionSuppressed = 1;
  RunSteps steps;
  steps.ended = [&] {
    const auto texts = BoxTexts();
    return !texts.empty() && texts.back().rfind("You select option", 0) != 0 && Connected(*d);
  };
  ASSERT_TRUE(FamilyWindowTest::ConnectAndStart(*d, steps));
  EXPECT_EQ(BoxTexts().back(), "Programming offline flash, OK!") << ::testing::PrintToString(BoxTexts());
  const std::vector<uint8_t> stored = adapter->OfflineFlash(0, 0x10000);
  EXPECT_NE(std::search(stored.begin(), stored.end(), aprom.begin(), aprom.begin() + 64), stored.end());
  EXPECT_TRUE(config.klozar_program_aprom);
}

// A Klozar image on large offline storage carries the SPI file: an empty one
// is asked for, as the APROM file is.
TEST_P(VoiceWindow, AKlozarOfflineImageAsksForAnEmptySpiFile) {
  if (GetParam().series != flows::kSeriesKlozar) GTEST_SKIP() << "a Klozar rule";
  if (!HaveImages()) GTEST_SKIP() << "target images not built";
  sim::SimAdapterConfig adapterConfig;
  adapterConfig.generation = 1;
  adapterConfig.offlineCapacity = 0x800000u;
  AttachVoiceChip(GetParam().chip, GetParam().boardFlash, adapterConfig);
  config.klozar_file_aprom = WriteFile("aprom.bin", Bytes(0x300, 45)).string();
  config.klozar_program_aprom = false;
  config.klozar_program_spi = true;
  config.klozar_program_config = false;
  config.klozar_file_spi.clear();
  config.m_extStorage[0] = ExtStorageChannel{};
  config.klozar_program_option_offline_mode = true;
  auto d = Window();
  d->m_bConfirmSuppressed = 1;
  d->m_bBatchQuestionSuppressed = 1;
  WhileConnected(*d, [&] {
    host.AnswerFileDialog(std::nullopt);
    ui::ClickDlgItem(*d, families::IDC_FAMILY_START);
    EXPECT_TRUE(BoxShown("Load file [] is empty"));
  });
  const auto texts = BoxTexts();
  ASSERT_GE(texts.size(), 2u);
  EXPECT_EQ(texts[1], "\nSPIFlash SPI0Device1:\nLoad file [] is empty") << ::testing::PrintToString(texts);
}

// An offline image is built for the adapter, not for a chip: on large offline
// storage a Start for it with the APROM chosen builds it while the window
// waits for a chip no part of which was identified yet.
TEST_P(VoiceWindow, AnOfflineImageIsBuiltWhileTheWindowWaitsForAChip) {
  if (GetParam().series != flows::kSeriesKlozar) GTEST_SKIP() << "a Klozar rule";
  if (!HaveImages()) GTEST_SKIP() << "target images not built";
  sim::SimAdapterConfig adapterConfig;
  adapterConfig.generation = 1;
  adapterConfig.offlineCapacity = 0x800000u;
  AttachVoiceChip(GetParam().chip, GetParam().boardFlash, adapterConfig);
  const std::vector<uint8_t> aprom = Bytes(0x300, 51);
  config.klozar_file_aprom = WriteFile("aprom.bin", aprom).string();
  config.klozar_program_aprom = true;
  config.klozar_program_spi = false;
  config.klozar_program_config = false;
  config.klozar_program_option_offline_mode = true;
  adapter->SetTargetPresent(false);
  auto d = Window();
  d->m_bConfirmSuppressed = 1;
  d->m_bBatchQuestionSuppressed = 1;
  bool waiting = false, built = false;
  host.OnNextModal([&](CDialog&) {
    ui::ClickDlgItem(*d, IDC_CONNECT);
    waiting = PumpUntil([&] { return PostsHandled() && d->IsState(kStateCheckTarget); });
    d->OnStart();
    built = PumpUntil([&] {
      const auto texts = BoxTexts();
      return PostsHandled() && !texts.empty() && texts.back() == "Programming offline flash, OK!";
    });
    ui::ClickDlgItem(*d, IDC_CONNECT);
    EXPECT_TRUE(PumpUntil([&] { return d->IsState(kStateDisconnected); }));
    d->EndDialog(IDOK);
  });
  EXPECT_EQ(d->DoModal(), IDOK);
  EXPECT_TRUE(waiting) << WorkerStateName(d->GetState());
  EXPECT_TRUE(built) << ::testing::PrintToString(BoxTexts());
  const std::vector<uint8_t> stored = adapter->OfflineFlash(0, 0x10000);
  EXPECT_NE(std::search(stored.begin(), stored.end(), aprom.begin(), aprom.begin() + 64), stored.end());
}

// An offline image that carries the SPI file is held to the board's flash as
// a Start that writes it is: no flash found, a read address past the file and
// a file larger than the flash are each refused, and nothing reaches the
// adapter.
TEST_P(VoiceWindow, AKlozarOfflineImageHoldsItsSpiFileToTheBoardsFlash) {
  if (GetParam().series != flows::kSeriesKlozar) GTEST_SKIP() << "a Klozar rule";
  if (!HaveImages()) GTEST_SKIP() << "target images not built";
  AttachVoiceChip(GetParam().chip, GetParam().boardFlash);
  if (!chip->ExternalFlash()) GTEST_SKIP() << "no board flash beside the part";
  const uint32_t flash = chip->ExternalFlash()->Size();
  struct Case {
    const char* name;
    bool chipThere;
    uint32_t fileSize, fileOffset;
    const char* refusal;
  };
  for (const Case& c :
       {Case{"no board flash found", false, 0x100, 0, "Can not detect SPI flash attached for programming!"},
        Case{"read address past the file", true, 0x100, 0x100, "File Read Address exceed file size!"},
        Case{"file larger than the flash", true, flash + 0x100, 0,
             "The write address or size exceeds the range of SPI flash."}}) {
    SCOPED_TRACE(c.name);
    sim::SimAdapterConfig adapterConfig;
    adapterConfig.generation = 1;
    adapterConfig.offlineCapacity = 0x800000u;
    AttachVoiceChip(GetParam().chip, GetParam().boardFlash, adapterConfig);
    config.klozar_file_aprom = WriteFile("aprom.bin", Bytes(0x300, 52)).string();
    config.klozar_file_spi = WriteFile("voice.bin", Bytes(c.fileSize, 53)).string();
    config.m_extStorage[0] = ExtStorageChannel{};
    config.m_extStorage[0].file = config.klozar_file_spi;
    config.m_extStorage[0].fileOffset = c.fileOffset;
    config.klozar_program_aprom = false;
    config.klozar_program_spi = true;
    config.klozar_program_config = false;
    config.klozar_program_option_offline_mode = true;
    const std::vector<uint8_t> before = adapter->OfflineFlash(0, 0x4000);
    adapter->SetTargetPresent(c.chipThere);
    host.ClearRecords();
    auto d = Window();
    d->m_bConfirmSuppressed = 1;
    d->m_bBatchQuestionSuppressed = 1;
    bool refused = false;
    host.OnNextModal([&](CDialog&) {
      ui::ClickDlgItem(*d, IDC_CONNECT);
      EXPECT_TRUE(PumpUntil([&] {
        return PostsHandled() && d->IsState(c.chipThere ? kStateConnected : kStateCheckTarget);
      })) << WorkerStateName(d->GetState());
      d->OnStart();
      refused = BoxShown(c.refusal);
      ui::ClickDlgItem(*d, IDC_CONNECT);
      EXPECT_TRUE(PumpUntil([&] { return d->IsState(kStateDisconnected); }));
      d->EndDialog(IDOK);
    });
    EXPECT_EQ(d->DoModal(), IDOK);
    EXPECT_TRUE(refused) << ::testing::PrintToString(BoxTexts());
    for (const std::string& text : BoxTexts()) EXPECT_NE(text, "Programming offline flash, OK!");
    EXPECT_EQ(adapter->OfflineFlash(0, 0x4000), before);
  }
  // On small offline storage the image carries no SPI file: the box left
  // ticked holds nothing to refuse.
  sim::SimAdapterConfig small;
  small.generation = 1;
  small.offlineCapacity = 256 * 1024u;
  AttachVoiceChip(GetParam().chip, GetParam().boardFlash, small);
  config.klozar_file_spi = WriteFile("voice.bin", Bytes(0x100, 54)).string();
  config.m_extStorage[0] = ExtStorageChannel{};
  config.m_extStorage[0].file = config.klozar_file_spi;
  config.m_extStorage[0].fileOffset = 0x100;
  host.ClearRecords();
  auto d = Window();
  d->m_bConfirmSuppressed = 1;
  d->m_bBatchQuestionSuppressed = 1;
  RunSteps steps;
  steps.ended = [&] {
    const auto texts = BoxTexts();
    return !texts.empty() && texts.back().rfind("You select option", 0) != 0 && Connected(*d);
  };
  ASSERT_TRUE(FamilyWindowTest::ConnectAndStart(*d, steps));
  EXPECT_EQ(BoxTexts().back(), "Programming offline flash, OK!") << ::testing::PrintToString(BoxTexts());
}

// The SPI flash data go into an offline image only for a Pro adapter, the one
// that runs the SPI algorithm, whatever its offline storage: the image's
// information block gives their length (0 without).
TEST_P(VoiceWindow, AKlozarOfflineImageCarriesTheSpiFileOnlyForAProAdapter) {
  if (GetParam().series != flows::kSeriesKlozar) GTEST_SKIP() << "a Klozar rule";
  if (!HaveImages()) GTEST_SKIP() << "target images not built";
  for (const bool pro : {true, false}) {
    SCOPED_TRACE(pro ? "a Pro adapter" : "not a Pro adapter");
    sim::SimAdapterConfig adapterConfig;
    adapterConfig.generation = 1;
    adapterConfig.offlineCapacity = 256 * 1024u;
    adapterConfig.pro = pro;
    AttachVoiceChip(GetParam().chip, GetParam().boardFlash, adapterConfig);
    config.klozar_file_aprom = WriteFile("aprom.bin", Bytes(0x300, 55)).string();
    config.klozar_file_spi = WriteFile("voice.bin", Bytes(0x1000, 56)).string();
    config.m_extStorage[0] = ExtStorageChannel{};
    config.m_extStorage[0].file = config.klozar_file_spi;
    config.klozar_program_aprom = true;
    config.klozar_program_spi = true;
    config.klozar_program_config = false;
    config.klozar_program_option_offline_mode = true;
    host.ClearRecords();
    auto d = Window();
    d->m_bConfirmSuppressed = 1;
    d->m_bBatchQuestionSuppressed = 1;
    RunSteps steps;
    steps.ended = [&] {
      const auto texts = BoxTexts();
      return !texts.empty() && texts.back().rfind("You select option", 0) != 0 && Connected(*d);
    };
    ASSERT_TRUE(FamilyWindowTest::ConnectAndStart(*d, steps));
    EXPECT_EQ(BoxTexts().back(), "Programming offline flash, OK!") << ::testing::PrintToString(BoxTexts());
    const std::vector<uint8_t> block = adapter->OfflineFlash(0, 436);
    ASSERT_EQ(block.size(), 436u);
    const uint32_t spiLength = block[432] | block[433] << 8 | block[434] << 16 | uint32_t(block[435]) << 24;
    EXPECT_EQ(spiLength, pro ? 0x1000u : 0u);
  }
}

// Without a chip only the board's flash is asked about: an SPI-only Start
// says the flash was not found, not that the chip is missing; with the APROM
// chosen as well it ends without a box, the chip not connected.
TEST_P(VoiceWindow, AnSpiOnlyStartWithoutAChipSaysTheFlashWasNotFound) {
  config.klozar_file_spi = WriteFile("spi.bin", Bytes(0x100, 46)).string();
  config.m_extStorage[0].file = config.klozar_file_spi;
  config.klozar_program_aprom = false;
  config.klozar_program_spi = true;
  config.klozar_program_config = false;
  auto d = Window();
  d->m_bConfirmSuppressed = 1;
  host.OnNextModal([&](CDialog&) {
    d->OnStart();
    d->EndDialog(IDOK);
  });
  EXPECT_EQ(d->DoModal(), IDOK);
  EXPECT_EQ(BoxTexts().back(), "Can not detect SPI flash attached for programming!")
      << ::testing::PrintToString(BoxTexts());
  // With APROM chosen as well, the chip is what is missing.
  config.klozar_program_aprom = true;
  host.ClearRecords();
  auto both = Window();
  both->m_bConfirmSuppressed = 1;
  host.OnNextModal([&](CDialog&) {
    both->OnStart();
    both->EndDialog(IDOK);
  });
  EXPECT_EQ(both->DoModal(), IDOK);
  // The chip is what is missing: the Start ends without an error box.
  for (const auto& box : host.MessageBoxes())
    EXPECT_NE(box.type & MB_ICONMASK, static_cast<UINT>(MB_ICONERROR)) << box.text;
}

// A voice window with its batch mode on, as the program configuration sets it.
template <class Window>
struct BatchVoiceWindow : Window {
  using Window::Window;
  void BatchOn() { this->m_batchMode = true; }
};

// A batch begun with the adapter alone takes the chips as they come: the
// first chip met gets the CONFIG words the window shows (a Haxvel chip its one
// word at the top of its first 32 KiB), after a whole-chip erase, and the run
// does not pass the choice over.
TEST_P(VoiceWindow, ABatchBegunBeforeAChipWritesTheShownConfigOnTheChipThatComes) {
  if (!HaveImages()) GTEST_SKIP() << "target images not built";
  ASSERT_TRUE(chip->Load(0, Bytes(0x400, 71)));
  config.klozar_program_aprom = false;
  config.klozar_program_spi = false;
  config.klozar_program_config = true;
  config.klozar_config_history.assign(1, {});
  config.klozar_config_history.front().fill(0xFFFFFFFFu);
  config.klozar_config_history.front()[0] = 0xFFFFFF7Fu;
  const bool haxvel = GetParam().series == flows::kSeriesHaxvel;
  const uint32_t configAt = haxvel ? flows::kHaxvelConfigBase : flows::kVoiceConfigBase;
  const std::vector<uint8_t> word{0x7F, 0xFF, 0xFF, 0xFF};
  ASSERT_TRUE(chip->Load(configAt, std::vector<uint8_t>{0x11, 0x22, 0x33, 0x44}));
  std::unique_ptr<families::CDialogVoiceEx> d;
  if (haxvel) {
    auto w =
        std::make_unique<BatchVoiceWindow<CDialog_HaxvelEx>>(&config, nullptr, GetParam().series, GetParam().series);
    w->BatchOn();
    d = std::move(w);
  } else {
    auto w =
        std::make_unique<BatchVoiceWindow<CDialog_KlozarEx>>(&config, nullptr, GetParam().series, GetParam().series);
    w->BatchOn();
    d = std::move(w);
  }
  d->m_bConfirmSuppressed = 1;
  d->m_bBatchQuestionSuppressed = 1;
  adapter->SetTargetPresent(false);
  bool waited = false, written = false;
  host.OnNextModal([&](CDialog&) {
    ui::ClickDlgItem(*d, IDC_CONNECT);
    waited = PumpUntil([&] { return PostsHandled() && d->IsState(kStateCheckTarget); });
    d->OnStart();
    EXPECT_TRUE(PumpUntil([&] { return PostsHandled(); }));
    adapter->SetTargetPresent(true);
    written = PumpUntil([&] { return PostsHandled() && chip->Peek(configAt, 4) == word; });
    ui::ClickDlgItem(*d, IDC_CONNECT);
    EXPECT_TRUE(PumpUntil([&] { return d->IsState(kStateDisconnected); }));
    d->EndDialog(IDOK);
  });
  EXPECT_EQ(d->DoModal(), IDOK);
  EXPECT_TRUE(waited) << WorkerStateName(d->GetState());
  EXPECT_TRUE(written) << ::testing::PrintToString(chip->Peek(configAt, 4)) << ::testing::PrintToString(BoxTexts());
  // The whole-chip erase took the flash.
  EXPECT_EQ(chip->Peek(0, 0x400), std::vector<uint8_t>(0x400, 0xFF));
}

// A batch for the CONFIG words begun while no chip is connected stays chosen
// whether a part was identified before or not (without one the Start itself
// ends there without a word): the window shows the batch's controls as the
// Start returns, however the worker's own showing of the waiting state falls
// around it, and the chip that comes is written.
TEST_P(VoiceWindow, ABatchBegunWithoutAChipShowsItsControlsAtOnceAndWritesTheChipThatComes) {
  if (Jivrax()) GTEST_SKIP() << "a Jivrax part has no APROM of the chip's own";
  if (!HaveImages()) GTEST_SKIP() << "target images not built";
  config.klozar_program_aprom = false;
  config.klozar_program_spi = false;
  config.klozar_program_config = true;
  config.klozar_config_history.assign(1, {});
  config.klozar_config_history.front().fill(0xFFFFFFFFu);
  config.klozar_config_history.front()[0] = 0xFFFFFF7Fu;
  const bool haxvel = GetParam().series == flows::kSeriesHaxvel;
  const uint32_t configAt = haxvel ? flows::kHaxvelConfigBase : flows::kVoiceConfigBase;
  const std::vector<uint8_t> before{0x11, 0x22, 0x33, 0x44}, word{0x7F, 0xFF, 0xFF, 0xFF};
  for (const bool identified : {false, true}) {
    SCOPED_TRACE(identified ? "a part identified before" : "no part identified yet");
    host.ClearRecords();
    ASSERT_TRUE(chip->Load(configAt, before));
    // Batch mode is chosen as the program configuration chooses it: with a
    // chip connected, or (no part identified yet) as a window would keep it.
    std::unique_ptr<families::CDialogVoiceEx> d;
    std::function<void()> batchOn;
    if (haxvel) {
      auto w =
          std::make_unique<BatchVoiceWindow<CDialog_HaxvelEx>>(&config, nullptr, GetParam().series, GetParam().series);
      batchOn = [w = w.get()] { w->BatchOn(); };
      d = std::move(w);
    } else {
      auto w =
          std::make_unique<BatchVoiceWindow<CDialog_KlozarEx>>(&config, nullptr, GetParam().series, GetParam().series);
      batchOn = [w = w.get()] { w->BatchOn(); };
      d = std::move(w);
    }
    d->m_bConfirmSuppressed = 1;
    d->m_bBatchQuestionSuppressed = 1;
    adapter->SetTargetPresent(identified);
    bool waited = false, startOpen = false, written = false;
    host.OnNextModal([&](CDialog&) {
      ui::ClickDlgItem(*d, IDC_CONNECT);
      if (identified) {
        EXPECT_TRUE(Connected(*d)) << WorkerStateName(d->GetState());
        adapter->SetTargetPresent(false);
      }
      batchOn();
      waited = PumpUntil([&] { return PostsHandled() && d->IsState(kStateCheckTarget); });
      d->OnStart();
      EXPECT_TRUE(PumpUntil([&] { return PostsHandled(); }));
      startOpen = d->GetDlgItem(families::IDC_FAMILY_START)->IsWindowEnabled() != FALSE;
      adapter->SetTargetPresent(true);
      written = PumpUntil([&] { return PostsHandled() && chip->Peek(configAt, 4) == word; });
      ui::ClickDlgItem(*d, IDC_CONNECT);
      EXPECT_TRUE(PumpUntil([&] { return d->IsState(kStateDisconnected); }));
      d->EndDialog(IDOK);
    });
    EXPECT_EQ(d->DoModal(), IDOK);
    EXPECT_TRUE(waited) << WorkerStateName(d->GetState());
    // The batch's controls: its Start is not offered again while it waits.
    EXPECT_FALSE(startOpen);
    EXPECT_TRUE(written) << ::testing::PrintToString(chip->Peek(configAt, 4));
    // The Start without a part says nothing: no error box (a window that
    // identified the part asked at its first connect what to do with the
    // locked chip).
    if (!identified) {
      for (const auto& box : host.MessageBoxes())
        EXPECT_NE(box.type & MB_ICONMASK, static_cast<UINT>(MB_ICONERROR)) << box.text;
    }
  }
}

// Without a batch, a Start while the chip is away goes on once what it writes
// was found before (the part's APROM size for the CONFIG words, the board
// flash's size for the SPI file alone): the run waits for the chip in the
// program state, the test holding the chip back until the window shows the
// run waiting, and the chip that comes is written. A Stop ends the wait: the
// chip met at the next Connect is only connected.
TEST_P(VoiceWindow, AStartWhileTheChipIsAwayWaitsForItOnceItsRegionWasFound) {
  if (!HaveImages()) GTEST_SKIP() << "target images not built";
  const bool haxvel = GetParam().series == flows::kSeriesHaxvel;
  const uint32_t configAt = haxvel ? flows::kHaxvelConfigBase : flows::kVoiceConfigBase;
  const std::vector<uint8_t> word{0x7F, 0xFF, 0xFF, 0xFF}, voice = Bytes(0x1500, 94);
  config.klozar_file_spi = WriteFile("voice.bin", voice).string();
  config.m_extStorage[0].file = config.klozar_file_spi;
  config.klozar_config_history.assign(1, {});
  config.klozar_config_history.front().fill(0xFFFFFFFFu);
  config.klozar_config_history.front()[0] = 0xFFFFFF7Fu;
  struct Case {
    const char* name;
    bool configWords, stopped;
  };
  for (const Case& c :
       {Case{"CONFIG words, the chip back", true, false}, Case{"CONFIG words, stopped", true, true},
        Case{"board flash alone, the chip back", false, false}, Case{"board flash alone, stopped", false, true}}) {
    SCOPED_TRACE(c.name);
    if (c.configWords && Jivrax()) continue;  // no APROM of the chip's own
    if (!c.configWords && !chip->ExternalFlash()) continue;
    host.ClearRecords();
    config.klozar_program_aprom = false;
    config.klozar_program_config = c.configWords;
    config.klozar_program_spi = !c.configWords;
    ASSERT_TRUE(chip->Load(configAt, std::vector<uint8_t>(4, 0xFF)));
    if (chip->ExternalFlash()) {
      ASSERT_TRUE(chip->ExternalFlash()->Erase(0, 0x2000));
    }
    const auto written = [&] {
      return c.configWords ? chip->Peek(configAt, 4) == word
                           : chip->ExternalFlash()->Read(0, static_cast<uint32_t>(voice.size())) == voice;
    };
    ASSERT_FALSE(written());
    auto d = Window();
    d->m_bConfirmSuppressed = 1;
    d->m_bBatchQuestionSuppressed = 1;
    adapter->SetTargetPresent(true);
    bool away = false, programming = false, seenWaiting = false, ended = false, reconnected = false;
    host.OnNextModal([&](CDialog&) {
      ui::ClickDlgItem(*d, IDC_CONNECT);
      EXPECT_TRUE(Connected(*d)) << WorkerStateName(d->GetState());
      adapter->SetTargetPresent(false);
      away = PumpUntil([&] { return PostsHandled() && d->IsState(kStateCheckTarget); });
      d->OnStart();
      programming = d->IsState(kStateProgram);
      // The worker shows the run's controls only once it waits in the program
      // state (the search for the chip left the Start open).
      seenWaiting = PumpUntil([&] {
        return PostsHandled() && d->IsState(kStateProgram) &&
               !d->GetDlgItem(families::IDC_FAMILY_START)->IsWindowEnabled();
      });
      if (c.stopped) {
        ui::ClickDlgItem(*d, IDC_CONNECT);
        // Connect again once the window offers it (the worker ended the wait).
        EXPECT_TRUE(PumpUntil(
            [&] { return PostsHandled() && d->IsState(kStateDisconnected) && Text(*d, IDC_CONNECT) == "Connect"; }));
        adapter->SetTargetPresent(true);
        ui::ClickDlgItem(*d, IDC_CONNECT);
        reconnected = Connected(*d);
      } else {
        adapter->SetTargetPresent(true);
        ended = PumpUntil([&] { return written() && PostsHandled() && d->IsState(kStateConnected); });
      }
      ui::ClickDlgItem(*d, IDC_CONNECT);
      EXPECT_TRUE(PumpUntil([&] { return d->IsState(kStateDisconnected); }));
      d->EndDialog(IDOK);
    });
    EXPECT_EQ(d->DoModal(), IDOK);
    EXPECT_TRUE(away) << WorkerStateName(d->GetState());
    EXPECT_TRUE(programming) << ::testing::PrintToString(BoxTexts());
    EXPECT_TRUE(seenWaiting) << WorkerStateName(d->GetState());
    if (c.stopped) {
      EXPECT_TRUE(reconnected) << WorkerStateName(d->GetState());
      EXPECT_FALSE(written());
    } else {
      EXPECT_TRUE(ended) << ::testing::PrintToString(BoxTexts());
      EXPECT_TRUE(written());
    }
    for (const auto& box : host.MessageBoxes())
      EXPECT_NE(box.type & MB_ICONMASK, static_cast<UINT>(MB_ICONERROR)) << box.text;
  }
}

// A Jivrax part keeps its program in the board's SPI flash: once it is
// connected its APROM box is off, and a Start with both chosen writes only the
// board's flash. Config alone is no operation on it.
TEST_P(VoiceWindow, AJivraxPartTakesOnlyItsSpiFlash) {
  if (!Jivrax()) GTEST_SKIP() << "the rule is the Jivrax parts'";
  if (!HaveImages()) GTEST_SKIP() << "target images not built";
  const std::vector<uint8_t> aprom = Bytes(0x800, 92), voice = Bytes(0x1500, 93);
  config.klozar_file_aprom = WriteFile("aprom.bin", aprom).string();
  config.klozar_file_spi = WriteFile("voice.bin", voice).string();
  config.m_extStorage[0].file = config.klozar_file_spi;
  config.klozar_program_aprom = true;
  config.klozar_program_spi = true;
  config.klozar_program_config = false;
  const std::vector<uint8_t> before = chip->Peek(0, 0x800);
  auto d = Window();
  d->m_bConfirmSuppressed = 1;
  bool apromBoxOff = false;
  ASSERT_TRUE(ConnectAndStart(*d, [&] {
    apromBoxOff = !d->GetDlgItem(families::IDC_VC_CHECK_APROM)->IsWindowEnabled() &&
                  d->IsDlgButtonChecked(families::IDC_VC_CHECK_APROM) == BST_UNCHECKED;
    // Checked again by hand, it is still not written.
    d->CheckDlgButton(families::IDC_VC_CHECK_APROM, BST_CHECKED);
  }));
  EXPECT_TRUE(apromBoxOff);
  EXPECT_TRUE(ProgrammedOk(host.MessageBoxes().back().text)) << BoxTexts().back();
  EXPECT_EQ(chip->ExternalFlash()->Read(0, static_cast<uint32_t>(voice.size())), voice);
  EXPECT_EQ(chip->Peek(0, 0x800), before);

  config.klozar_program_spi = false;
  config.klozar_program_config = true;
  auto again = Window();
  again->m_bConfirmSuppressed = 1;
  ASSERT_TRUE(ConnectAndStart(*again));
  EXPECT_EQ(host.MessageBoxes().back().text, "You did not select any operation.") << BoxTexts().back();
}

// An Ilzmor part takes neither Config nor an offline image: with offline mode
// on, a Start programs the chip itself; Config alone is no operation.
TEST_P(VoiceWindow, AnIlzmorPartTakesNoConfigAndNoOfflineImage) {
  if (std::string(GetParam().chip) != "Ilzmor") GTEST_SKIP() << "the rule is the Ilzmor parts'";
  if (!HaveImages()) GTEST_SKIP() << "target images not built";
  const std::vector<uint8_t> aprom = Bytes(0x900, 94);
  config.klozar_file_aprom = WriteFile("aprom.bin", aprom).string();
  config.klozar_program_aprom = true;
  config.klozar_program_spi = false;
  config.klozar_program_config = true;
  config.klozar_program_option_offline_mode = true;
  auto d = Window();
  d->m_bConfirmSuppressed = 1;
  ASSERT_TRUE(ConnectAndStart(*d));
  EXPECT_TRUE(ProgrammedOk(host.MessageBoxes().back().text)) << BoxTexts().back();
  EXPECT_EQ(chip->Peek(0, static_cast<uint32_t>(aprom.size())), aprom);

  config.klozar_program_aprom = false;
  auto again = Window();
  again->m_bConfirmSuppressed = 1;
  ASSERT_TRUE(ConnectAndStart(*again));
  EXPECT_EQ(host.MessageBoxes().back().text, "You did not select any operation.") << BoxTexts().back();
}

// A chosen APROM file that holds nothing is asked for before the Start: the
// file chosen then is programmed; no file chosen ends the Start with its text.
TEST_P(VoiceWindow, AnEmptyApromFileIsAskedForFirst) {
  if (Jivrax()) GTEST_SKIP() << "a Jivrax part's APROM is not written";
  if (!HaveImages()) GTEST_SKIP() << "target images not built";
  const std::vector<uint8_t> aprom = Bytes(0x700, 95);
  const fs::path file = WriteFile("late.bin", aprom);
  const std::vector<uint8_t> before = chip->Peek(0, 0x700);
  config.klozar_file_aprom.clear();
  config.klozar_program_aprom = true;
  config.klozar_program_spi = false;
  config.klozar_program_config = false;
  const std::string asked = "Please load file APROM programming\nLoad file [] is empty";
  for (const bool choose : {false, true}) {
    SCOPED_TRACE(choose);
    host.ClearRecords();
    auto d = Window();
    d->m_bConfirmSuppressed = 1;
    WhileConnected(*d, [&] {
      host.AnswerFileDialog(choose ? std::optional<std::string>(file.string()) : std::nullopt);
      ui::ClickDlgItem(*d, families::IDC_FAMILY_START);
      EXPECT_TRUE(
          choose ? PumpUntil([&] { return PostsHandled() && !BoxTexts().empty() && ProgrammedOk(BoxTexts().back()); })
                 : BoxShown("Load file [] is empty"));
    });
    const auto texts = BoxTexts();
    ASSERT_FALSE(texts.empty());
    EXPECT_EQ(texts.front(), asked);
    EXPECT_EQ(chip->Peek(0, 0x700), choose ? aprom : before);
  }
}

// A Klozar offline image for an adapter without large offline storage has no
// chosen region to check first: an empty APROM file is asked for only on an
// adapter that keeps large offline data.
TEST_P(VoiceWindow, AKlozarOfflineImageAsksForItsFileOnlyWithLargeOfflineStorage) {
  if (GetParam().series != flows::kSeriesKlozar) GTEST_SKIP() << "a Klozar rule";
  if (!HaveImages()) GTEST_SKIP() << "target images not built";
  const std::string asked = "Please load file APROM programming\nLoad file [] is empty";
  for (const bool large : {false, true}) {
    SCOPED_TRACE(large);
    sim::SimAdapterConfig adapterConfig;
    adapterConfig.generation = 1;
    adapterConfig.offlineCapacity = large ? 0x800000u : 256 * 1024u;
    AttachVoiceChip(GetParam().chip, GetParam().boardFlash, adapterConfig);
    config.klozar_file_aprom.clear();
    config.klozar_program_aprom = true;
    config.klozar_program_spi = false;
    config.klozar_program_config = false;
    config.klozar_program_option_offline_mode = true;
    host.ClearRecords();
    auto d = Window();
    d->m_bConfirmSuppressed = 1;
    d->m_bBatchQuestionSuppressed = 1;
    WhileConnected(*d, [&] {
      host.AnswerFileDialog(std::nullopt);
      ui::ClickDlgItem(*d, families::IDC_FAMILY_START);
      EXPECT_TRUE(PumpUntil([&] { return PostsHandled() && !host.MessageBoxes().empty(); }));
      if (large)
        EXPECT_TRUE(BoxShown("Load file [] is empty"));
      else
        EXPECT_TRUE(Connected(*d));
    });
    // Offline mode is told first; the file is asked for after it.
    const auto texts = BoxTexts();
    ASSERT_FALSE(texts.empty());
    EXPECT_EQ(texts.front().rfind("You select option \"Offline Mode\"", 0), 0u) << texts.front();
    EXPECT_EQ(texts.size() > 1 && texts[1] == asked, large) << ::testing::PrintToString(texts);
  }
}

TEST_P(VoiceWindow, TheSpiFlashFileChosenInTheWindowGoesToTheBoardsFlash) {
  if (!HaveImages()) GTEST_SKIP() << "target images not built";
  const std::vector<uint8_t> image = Bytes(0x1234, 37);
  const fs::path file = WriteFile("spi.bin", image);
  config.klozar_program_aprom = false;
  config.klozar_program_spi = false;
  config.klozar_program_config = false;
  auto d = Window();
  d->m_bBatchQuestionSuppressed = 1;
  d->m_bConfirmSuppressed = 1;
  const uint32_t before = chip->Peek(0, 4)[0];
  ASSERT_TRUE(ConnectAndStart(*d, [&] {
    // The row is offered on every part of both series.
    ASSERT_TRUE(d->GetDlgItem(families::IDC_VC_SPI_FILE)->IsWindowEnabled());
    ASSERT_TRUE(d->GetDlgItem(families::IDC_VC_CHECK_SPI)->IsWindowEnabled());
    host.AnswerFileDialog(file.string());
    ui::ClickDlgItem(*d, families::IDC_VC_SPI_FILE);
    ASSERT_TRUE(PumpUntil([&] { return PostsHandled(); }));
    EXPECT_NE(d->GetDlgItem(families::IDC_VC_SPI_PATH)->GetWindowTextString().str().find("spi.bin"), std::string::npos);
    ui::ClickDlgItem(*d, families::IDC_VC_CHECK_SPI);
    EXPECT_EQ(d->IsDlgButtonChecked(families::IDC_VC_CHECK_SPI), BST_CHECKED);
  }));
  EXPECT_TRUE(ProgrammedOk(host.MessageBoxes().back().text)) << BoxTexts().back();
  const auto spi = chip->ExternalFlash();
  ASSERT_TRUE(spi);
  EXPECT_EQ(spi->Read(0, static_cast<uint32_t>(image.size())), image);
  // The rest of the last sector is erased, the chip's own flash untouched.
  EXPECT_EQ(spi->Read(static_cast<uint32_t>(image.size()), 0x2000 - static_cast<uint32_t>(image.size())),
            std::vector<uint8_t>(0x2000 - image.size(), 0xFF));
  EXPECT_EQ(chip->Peek(0, 4)[0], before);
}

TEST_P(VoiceWindow, EachSpiDeviceKeepsItsOwnFile) {
  const fs::path first = WriteFile("spi0.bin", Bytes(0x100, 1));
  const fs::path second = WriteFile("spi1.bin", Bytes(0x300, 2));
  config.klozar_file_spi = first.string();
  config.m_extStorage[0].file = first.string();
  config.m_extStorage[1].file = second.string();
  config.klozar_default_extstorage_channel = 0;
  auto d = Window();
  std::string shown, back;
  bool fourthDevice = false;
  host.OnNextModal([&](CDialog&) {
    ASSERT_TRUE(ui::ChooseMenuCommand(*d, families::ID_VC_CHANNEL_FIRST + 1));
    shown = d->GetDlgItem(families::IDC_VC_SPI_PATH)->GetWindowTextString().str();
    // The Haxvel boards have no second SPI port.
    fourthDevice = ui::ChooseMenuCommand(*d, families::ID_VC_CHANNEL_FIRST + 3);
    ASSERT_TRUE(ui::ChooseMenuCommand(*d, families::ID_VC_CHANNEL_FIRST));
    back = d->GetDlgItem(families::IDC_VC_SPI_PATH)->GetWindowTextString().str();
    d->EndDialog(IDOK);
  });
  EXPECT_EQ(d->DoModal(), IDOK);
  EXPECT_NE(shown.find("spi1.bin"), std::string::npos) << shown;
  EXPECT_NE(back.find("spi0.bin"), std::string::npos) << back;
  EXPECT_EQ(fourthDevice, GetParam().series == flows::kSeriesKlozar);
  EXPECT_EQ(config.m_extStorage[0].file, first.string());
  EXPECT_EQ(config.m_extStorage[1].file, second.string());
  EXPECT_EQ(config.klozar_default_extstorage_channel, 0);
}

TEST_P(VoiceWindow, TheDevicesWriteRangeTakesItsSliceOfTheFile) {
  if (!HaveImages()) GTEST_SKIP() << "target images not built";
  const std::vector<uint8_t> image = Bytes(0x2000, 53);
  const fs::path file = WriteFile("spi.bin", image);
  config.klozar_program_aprom = false;
  config.klozar_program_spi = true;
  config.klozar_program_config = false;
  config.klozar_file_spi = file.string();
  config.m_extStorage[0] = ExtStorageChannel{file.string(), 0x100, 0x3000, 0x800, 0, 0};
  auto d = Window();
  d->m_bConfirmSuppressed = 1;
  ASSERT_TRUE(ConnectAndStart(*d));
  // A write shorter than the file is told as a part of it.
  EXPECT_EQ(
      host.MessageBoxes().back().text,
      "Programming flash, OK!\n\n\n\n\nSPIFlash SPI0Device1:\n    Write Address:    0x3000\n    Write Length:      "
      "0x800 (Partial)");
  const auto spi = chip->ExternalFlash();
  ASSERT_TRUE(spi);
  EXPECT_EQ(spi->Read(0x3000, 0x800), std::vector<uint8_t>(image.begin() + 0x100, image.begin() + 0x900));
  EXPECT_EQ(spi->Read(0x3800, 0x800), std::vector<uint8_t>(0x800, 0xFF));
  EXPECT_EQ(spi->Read(0, 0x3000), std::vector<uint8_t>(0x3000, 0xFF));
  // The record keeps its range.
  EXPECT_EQ(config.m_extStorage[0].writeLength, 0x800u);
}

TEST_P(VoiceWindow, UploadReadsAPartOfTheBoardsFlash) {
  if (!HaveImages()) GTEST_SKIP() << "target images not built";
  const auto spi = chip->ExternalFlash();
  ASSERT_TRUE(spi);
  const std::vector<uint8_t> content = Bytes(0x4000, 71);
  ASSERT_TRUE(spi->Load(0, content));
  auto d = Window();
  std::vector<uint8_t> shown;
  WhileConnected(*d, [&] {
    host.OnNextModal([&](CDialog& range) {
      range.SetDlgItemText(1148, "0x1000");
      range.SetDlgItemText(1149, "0x200");
      ui::ClickDlgItem(range, IDOK);
    });
    ASSERT_TRUE(ui::ChooseMenuCommand(*d, families::ID_VC_UPLOAD_SPI));
    ASSERT_TRUE(Connected(*d));
    const auto bytes = d->Views().Shown(families::ViewGroup::OnBoard, 1);
    shown.assign(bytes.begin(), bytes.end());
  });
  EXPECT_EQ(shown, std::vector<uint8_t>(content.begin() + 0x1000, content.begin() + 0x1200));
  EXPECT_EQ(config.m_extStorage[0].readOffset, 0x1000u);
  EXPECT_EQ(config.m_extStorage[0].readLength, 0x200u);
  EXPECT_EQ(d->SpiFlashSize(), spi->Size());
}

TEST_P(VoiceWindow, AnOrderFormHoldsTheChipsApromAsReadFromTheChip) {
  if (std::string(GetParam().chip) == "Ilzmor") GTEST_SKIP() << "an Ilzmor part's form command is greyed";
  if (!HaveImages()) GTEST_SKIP() << "target images not built";
  const std::vector<uint8_t> aprom = Bytes(0x800, 17);
  ASSERT_TRUE(chip->Load(0, aprom));
  const fs::path form = home_ / "order.frm";
  config.klozar_frm_file = form.string();
  config.klozar_frm_customer = "Acme";
  config.klozar_frm_private_key = "12";
  auto d = Window();
  std::string caption;
  WhileConnected(*d, [&] {
    const size_t boxes = host.MessageBoxes().size();
    host.OnNextModal([&](CDialog& frm) {
      caption = frm.GetWindowTextString().str();
      ui::ClickDlgItem(frm, IDOK);
    });
    ASSERT_TRUE(ui::ChooseMenuCommand(*d, families::ID_VC_EXPORT_FRM));
    ASSERT_TRUE(PumpUntil([&] { return PostsHandled() && host.MessageBoxes().size() > boxes; }));
    EXPECT_EQ(host.MessageBoxes().back().text, "Export as FRM file successfully!");
  });
  EXPECT_EQ(caption, "Export as form file (FRM)");
  std::ifstream in(home_ / "order.BIN", std::ios::binary);
  const std::vector<uint8_t> written((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  ASSERT_GE(written.size(), 0x800u);
  EXPECT_EQ(std::vector<uint8_t>(written.begin(), written.begin() + 0x800), aprom);
  EXPECT_EQ(config.klozar_frm_private_key, "0012");
  EXPECT_TRUE(fs::exists(form));
}

TEST_P(VoiceWindow, TheOptionsSetTheDevicesWriteRange) {
  if (!HaveImages()) GTEST_SKIP() << "target images not built";
  const fs::path file = WriteFile("spi.bin", Bytes(0x2000, 29));
  config.klozar_file_spi = file.string();
  config.klozar_program_spi = true;
  config.m_extStorage[0] = ExtStorageChannel{file.string(), 0, 0, 0, 0, 0};
  auto d = Window();
  std::string shownLength;
  const uint32_t lastSector = chip->ExternalFlash()->Size() - 0x1000;
  WhileConnected(*d, [&] {
    ASSERT_EQ(d->SpiFlashSize(), chip->ExternalFlash()->Size());
    host.OnNextModal([&](CDialog& dlg) {
      CDialog* spi = static_cast<CTabContainer&>(dlg).PageAt(1);
      ASSERT_TRUE(spi);
      shownLength = spi->GetDlgItem(1158)->GetWindowTextString().str();
      spi->SetDlgItemText(1156, families::HexNumberText(lastSector).c_str());
      ui::ClickDlgItem(dlg, IDOK);  // past the flash's end: refused, stays open
      spi->SetDlgItemText(1154, "0x1000");
      spi->SetDlgItemText(1158, "0x1000");
      ui::ClickDlgItem(dlg, IDOK);
    });
    ui::ClickDlgItem(*d, families::IDC_FAMILY_OPTIONS);
    EXPECT_TRUE(PumpUntil([&] { return PostsHandled(); }));
  });
  EXPECT_EQ(shownLength, "0x2000");  // the whole file
  ASSERT_FALSE(host.MessageBoxes().empty());
  EXPECT_EQ(host.MessageBoxes()[0].text, "The access size exceeds the limitation of size of SPI flash");
  EXPECT_EQ(config.m_extStorage[0].fileOffset, 0x1000u);
  EXPECT_EQ(config.m_extStorage[0].writeOffset, lastSector);
  EXPECT_EQ(config.m_extStorage[0].writeLength, 0x1000u);
}

// A Start tells and asks in this order, and the first "no" ends it: the
// options that leave Verify out, the CONFIG words that lock the chip, then an
// empty file of a chosen region. Nothing asks about the whole-chip erase that
// writing CONFIG takes.
TEST_P(VoiceWindow, AStartAsksItsQuestionsInTheirOrder) {
  if (!HaveImages()) GTEST_SKIP() << "target images not built";
  if (GetParam().series == flows::kSeriesHaxvel) GTEST_SKIP() << "the Haxvel window writes no CONFIG";
  const std::vector<uint8_t> before = Bytes(0x400, 5);
  ASSERT_TRUE(chip->Load(0, before));
  config.klozar_file_aprom.clear();
  config.klozar_program_aprom = true;
  config.klozar_program_spi = false;
  config.klozar_program_config = true;
  config.klozar_program_option_verify = false;
  config.klozar_config_history.assign(1, {});
  config.klozar_config_history.front().fill(0xFFFFFFFFu);
  config.klozar_config_history.front()[0] = 0xFFFFFFFDu;  // bit 1 clear: the security lock
  auto d = Window();
  // Every box is answered with its first button: OK, and Yes to the question.
  std::vector<std::pair<std::string, UINT>> boxes;
  WhileConnected(*d, [&] {
    const size_t before = host.MessageBoxes().size();
    host.AnswerFileDialog(std::nullopt);
    ui::ClickDlgItem(*d, families::IDC_FAMILY_START);
    EXPECT_TRUE(PumpUntil([&] { return PostsHandled() && host.MessageBoxes().size() >= before + 4; }));
    EXPECT_TRUE(d->IsState(kStateConnected));
    for (size_t i = before; i < host.MessageBoxes().size(); ++i)
      boxes.emplace_back(host.MessageBoxes()[i].text, host.MessageBoxes()[i].type);
  });
  ASSERT_EQ(boxes.size(), 4u) << ::testing::PrintToString(boxes);
  EXPECT_EQ(boxes[0].first.rfind("You did not select option \"Verify\"", 0), 0u) << boxes[0].first;
  EXPECT_EQ(boxes[0].second & MB_ICONMASK, static_cast<UINT>(MB_ICONWARNING));
  EXPECT_EQ(boxes[1].first.rfind("Please check if the configuration options is correct:\n", 0), 0u) << boxes[1].first;
  EXPECT_EQ(boxes[1].second & MB_TYPEMASK, static_cast<UINT>(MB_YESNO));
  EXPECT_EQ(boxes[2].first, "Please load file APROM programming\nLoad file [] is empty");
  EXPECT_EQ(boxes[3].first, "Load file [] is empty");
  EXPECT_EQ(boxes[3].second & MB_ICONMASK, static_cast<UINT>(MB_ICONERROR));
  for (const auto& [text, type] : boxes) EXPECT_EQ(text.find("whole chip"), std::string::npos) << text;
  // No file: the chip keeps its flash.
  EXPECT_EQ(chip->Peek(0, 0x400), before);
}

// The Klozar window's whole-chip erase goes round its clocks past any count of
// rounds until the chip takes it: the chip ends erased, and no box says the
// erase gave up.
TEST_P(VoiceWindow, AKlozarWholeChipEraseGoesOnUntilTheChipIsErased) {
  if (!HaveImages()) GTEST_SKIP() << "target images not built";
  if (GetParam().series == flows::kSeriesHaxvel) GTEST_SKIP() << "the Haxvel window has no whole-chip erase";
  ASSERT_TRUE(chip->Load(0, Bytes(0x400, 6)));
  auto d = Window();
  WhileConnected(*d, [&] {
    // More failures than three rounds of the four clocks.
    adapter->FailChipErases(20);
    d->SendMessage(WM_COMMAND, ID_OPERATION_ERASE_CHIP, 0);
    const std::string sent = LoadResString(IDS_MSG_ERASECHIP_SENT, "IDS_MSG_ERASECHIP_SENT").str();
    EXPECT_TRUE(BoxShown(sent)) << ::testing::PrintToString(BoxTexts());
    EXPECT_TRUE(PumpUntil([&] { return PostsHandled() && d->IsState(kStateConnected); }))
        << WorkerStateName(d->GetState());
  });
  for (const std::string& text : BoxTexts()) EXPECT_EQ(text.find("could not be erased"), std::string::npos) << text;
  EXPECT_EQ(chip->Peek(0, 0x400), std::vector<uint8_t>(0x400, 0xFF));
}

TEST_P(VoiceWindow, AKlozarConfigStartErasesTheWholeChipWithoutAQuestion) {
  if (!HaveImages()) GTEST_SKIP() << "target images not built";
  if (GetParam().series == flows::kSeriesHaxvel) GTEST_SKIP() << "the Haxvel window writes no CONFIG";
  ASSERT_TRUE(chip->Load(0, Bytes(0x400, 5)));
  config.klozar_program_aprom = false;
  config.klozar_program_spi = false;
  config.klozar_program_config = true;
  // The five words the window shows (the CONFIG word, then the information
  // words) come from the newest history entry: the Start writes those.
  const std::array<uint32_t, 5> words{0xFFFFFF7Fu, 0x12345678u, 0x9ABCDEF0u, 0x0F0F0F0Fu, 0xA5A55A5Au};
  config.klozar_config_history.assign(1, {});
  std::copy(words.begin(), words.end(), config.klozar_config_history.front().begin());
  auto d = Window();
  // The kit's confirmation and batch question are not the voice windows': a
  // Start shows no dialog of them even where they are not suppressed.
  d->m_bConfirmSuppressed = 0;
  d->m_bBatchQuestionSuppressed = 0;
  WhileConnected(*d, [&] {
    ui::ClickDlgItem(*d, families::IDC_FAMILY_START);
    EXPECT_TRUE(PumpUntil([&] {
      return PostsHandled() && !host.MessageBoxes().empty() && ProgrammedOk(host.MessageBoxes().back().text) &&
             d->IsState(kStateConnected);
    })) << ::testing::PrintToString(BoxTexts());
  });
  // The success box is the Start's only box.
  EXPECT_EQ(host.MessageBoxes().size(), 1u) << ::testing::PrintToString(BoxTexts());
  // The chip's flash went with the whole-chip erase.
  EXPECT_EQ(chip->Peek(0, 0x400), std::vector<uint8_t>(0x400, 0xFF));
  // The chip holds the words the window showed, all five.
  std::vector<uint8_t> expected;
  for (uint32_t w : words)
    for (int b = 0; b < 4; ++b) expected.push_back(static_cast<uint8_t>(w >> (8 * b)));
  EXPECT_EQ(chip->Peek(flows::kVoiceConfigBase, 20), expected);
}

// CONFIG words that lock the chip are looked at once more: No ends the Start
// before the whole-chip erase is asked for, and the chip keeps its flash.
TEST_P(VoiceWindow, AKlozarConfigThatLocksTheChipIsAskedAboutFirst) {
  if (!HaveImages()) GTEST_SKIP() << "target images not built";
  if (GetParam().series == flows::kSeriesHaxvel) GTEST_SKIP() << "the Haxvel window writes no CONFIG";
  const std::vector<uint8_t> before = Bytes(0x400, 7);
  ASSERT_TRUE(chip->Load(0, before));
  config.klozar_program_aprom = false;
  config.klozar_program_spi = false;
  config.klozar_program_config = true;
  config.klozar_config_history.assign(1, {});
  config.klozar_config_history.front().fill(0xFFFFFFFFu);
  config.klozar_config_history.front()[0] = 0xFFFFFFFDu;  // bit 1 clear: the security lock
  auto d = Window();
  d->m_bConfirmSuppressed = 1;
  std::vector<std::pair<std::string, UINT>> boxes;
  WhileConnected(*d, [&] {
    host.AnswerMessageBoxWith([&](const auto& box) {
      boxes.emplace_back(box.text, box.type);
      return IDNO;
    });
    ui::ClickDlgItem(*d, families::IDC_FAMILY_START);
    EXPECT_TRUE(PumpUntil([&] { return PostsHandled() && !boxes.empty(); }));
    EXPECT_TRUE(d->IsState(kStateConnected));
  });
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].first.rfind("Please check if the configuration options is correct:\n", 0), 0u) << boxes[0].first;
  EXPECT_NE(boxes[0].first.find("\"SecurityLock\""), std::string::npos) << boxes[0].first;
  EXPECT_EQ(boxes[0].second & MB_TYPEMASK, static_cast<UINT>(MB_YESNO));
  EXPECT_TRUE(boxes[0].second & MB_DEFBUTTON2);
  EXPECT_EQ(chip->Peek(0, 0x400), before);
}

// Confirmed, such words go into the chip as the window showed them, and the
// window lets the chip go at once: a locked chip cannot be read again, and no
// whole-chip erase is offered that would take the words just written.
TEST_P(VoiceWindow, AConfirmedLockingConfigStartLeavesTheWordsAndDisconnects) {
  if (!HaveImages()) GTEST_SKIP() << "target images not built";
  if (GetParam().series == flows::kSeriesHaxvel) GTEST_SKIP() << "the Haxvel window writes no CONFIG";
  ASSERT_TRUE(chip->Load(0, Bytes(0x400, 9)));
  config.klozar_program_aprom = false;
  config.klozar_program_spi = false;
  config.klozar_program_config = true;
  const std::array<uint32_t, 5> words{0xFFFFFFFDu, 0x11111111u, 0x9ABCDEF0u, 0x33333333u, 0x44444444u};
  config.klozar_config_history.assign(1, {});
  std::copy(words.begin(), words.end(), config.klozar_config_history.front().begin());
  auto d = Window();
  d->m_bConfirmSuppressed = 1;
  host.AnswerMessageBoxWith([](const auto& box) { return (box.type & MB_TYPEMASK) == MB_YESNO ? IDYES : IDOK; });
  host.OnNextModal([&](CDialog&) {
    ui::ClickDlgItem(*d, IDC_CONNECT);
    if (Connected(*d)) {
      ui::ClickDlgItem(*d, families::IDC_FAMILY_START);
      EXPECT_TRUE(PumpUntil([&] {
        return PostsHandled() && !host.MessageBoxes().empty() && ProgrammedOk(host.MessageBoxes().back().text) &&
               d->IsState(kStateDisconnected);
      })) << WorkerStateName(d->GetState())
          << ::testing::PrintToString(BoxTexts());
    } else {
      ADD_FAILURE() << WorkerStateName(d->GetState());
    }
    d->EndDialog(IDOK);
  });
  EXPECT_EQ(d->DoModal(), IDOK);
  // The lock question, then the success box, and nothing else.
  const std::vector<std::string> shown = BoxTexts();
  ASSERT_EQ(shown.size(), 2u) << ::testing::PrintToString(shown);
  EXPECT_NE(shown[0].find("\"SecurityLock\""), std::string::npos) << shown[0];
  EXPECT_TRUE(ProgrammedOk(shown[1])) << shown[1];
  // The whole-chip erase took the flash; the chip holds the five words.
  EXPECT_EQ(chip->Peek(0, 0x400), std::vector<uint8_t>(0x400, 0xFF));
  std::vector<uint8_t> expected;
  for (uint32_t w : words)
    for (int b = 0; b < 4; ++b) expected.push_back(static_cast<uint8_t>(w >> (8 * b)));
  EXPECT_EQ(chip->Peek(flows::kVoiceConfigBase, 20), expected);
}

// The Klozar window with the states it showed, in order.
struct StatesShownKlozar : CDialog_KlozarEx {
  using CDialog_KlozarEx::CDialog_KlozarEx;
  UiProfile UiForState(dlg::StateId state) override {
    {
      std::lock_guard lock(statesMutex);
      states.push_back(state);
    }
    return CDialog_KlozarEx::UiForState(state);
  }
  std::vector<dlg::StateId> StatesSince(size_t from) {
    std::lock_guard lock(statesMutex);
    return from < states.size()
               ? std::vector<dlg::StateId>(states.begin() + static_cast<std::ptrdiff_t>(from), states.end())
               : std::vector<dlg::StateId>{};
  }
  size_t StatesShown() {
    std::lock_guard lock(statesMutex);
    return states.size();
  }
  // The five words the window's CONFIG texts hold: those a Start writes.
  std::vector<uint32_t> WordsShown() {
    std::vector<uint32_t> words;
    Lock();
    for (size_t i = 0; i < 5; ++i)
      words.push_back(static_cast<uint32_t>(std::stoul(m_configText[i].str(), nullptr, 16)));
    Unlock();
    return words;
  }
  std::mutex statesMutex;
  std::vector<dlg::StateId> states;
};

// A CONFIG Start whose words leave the chip unlocked erases the whole chip and
// writes all five words: the words the window holds are the chip's, so it goes
// straight back to connected on them, with no read of the chip between, and
// its chip row shows what the simulated chip holds. The next Start (APROM
// alone, page by page) runs on that record and leaves the words in place.
TEST_P(VoiceWindow, AConfigStartThatLeavesTheChipOpenStaysConnectedOnTheWordsItWrote) {
  if (!HaveImages()) GTEST_SKIP() << "target images not built";
  if (GetParam().series == flows::kSeriesHaxvel) GTEST_SKIP() << "the Haxvel window writes no CONFIG";
  struct Case {
    const char* name;
    std::array<uint32_t, 5> words;
    bool aprom;  // the CONFIG Start writes the APROM file too
  };
  const Case cases[] = {
      {"CONFIG alone", {0xFFFFFF7Fu, 0x12345678u, 0x9ABCDEF0u, 0x0F0F0F0Fu, 0xA5A55A5Au}, false},
      {"CONFIG and APROM", {0xFFFFFFFEu, 0x11111111u, 0x22222222u, 0x33333333u, 0x44444444u}, true},
      {"CONFIG as erased", {0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu}, true},
  };
  const std::vector<uint8_t> aprom = Bytes(0x600, 61);
  config.klozar_file_aprom = WriteFile("aprom.bin", aprom).string();
  config.klozar_program_spi = false;
  const auto bytesOf = [](const std::array<uint32_t, 5>& words) {
    std::vector<uint8_t> out;
    for (uint32_t w : words)
      for (int b = 0; b < 4; ++b) out.push_back(static_cast<uint8_t>(w >> (8 * b)));
    return out;
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(chip->Load(0, Bytes(0x800, 62)));
    config.klozar_program_aprom = c.aprom;
    config.klozar_program_config = true;
    config.klozar_config_history.assign(1, {});
    std::copy(c.words.begin(), c.words.end(), config.klozar_config_history.front().begin());
    StatesShownKlozar d(&config, nullptr, GetParam().series, GetParam().series);
    d.m_bConfirmSuppressed = 1;
    d.m_bBatchQuestionSuppressed = 1;
    std::vector<dlg::StateId> afterStart, afterNext;
    std::vector<uint32_t> held;
    std::vector<uint8_t> chipWords, chipWordsAfterNext;
    host.OnNextModal([&](CDialog&) {
      ui::ClickDlgItem(d, IDC_CONNECT);
      if (!Connected(d)) {
        ADD_FAILURE() << WorkerStateName(d.GetState());
        d.EndDialog(IDOK);
        return;
      }
      const auto startAndWait = [&](std::vector<dlg::StateId>& states) {
        const size_t boxes = host.MessageBoxes().size(), from = d.StatesShown();
        ui::ClickDlgItem(d, families::IDC_FAMILY_START);
        EXPECT_TRUE(PumpUntil([&] {
          return PostsHandled() && host.MessageBoxes().size() > boxes &&
                 ProgrammedOk(host.MessageBoxes().back().text) && Connected(d);
        })) << WorkerStateName(d.GetState())
            << ::testing::PrintToString(BoxTexts());
        states = d.StatesSince(from);
      };
      startAndWait(afterStart);
      chipWords = chip->Peek(flows::kVoiceConfigBase, 20);
      // The chip's row of the history box puts the words the window holds
      // into its CONFIG texts.
      d.GetDlgItem(families::IDC_FAMILY_CONFIG_HISTORY)
          ->SendMessage(CB_SETCURSEL, static_cast<WPARAM>(families::kHistoryRowChip));
      d.SendMessage(WM_COMMAND, MAKEWPARAM(families::IDC_FAMILY_CONFIG_HISTORY, CBN_SELCHANGE), 0);
      EXPECT_TRUE(PumpUntil([&] { return PostsHandled(); }));
      held = d.WordsShown();
      // Then APROM alone over other bytes, as another tool left them.
      if (d.IsDlgButtonChecked(families::IDC_FAMILY_CHECK_CONFIG))
        ui::ClickDlgItem(d, families::IDC_FAMILY_CHECK_CONFIG);
      if (!d.IsDlgButtonChecked(families::IDC_VC_CHECK_APROM)) ui::ClickDlgItem(d, families::IDC_VC_CHECK_APROM);
      EXPECT_TRUE(PumpUntil([&] { return PostsHandled(); }));
      EXPECT_TRUE(chip->Load(0, Bytes(0x800, 63)));
      startAndWait(afterNext);
      chipWordsAfterNext = chip->Peek(flows::kVoiceConfigBase, 20);
      ui::ClickDlgItem(d, IDC_CONNECT);
      EXPECT_TRUE(PumpUntil([&] { return d.IsState(kStateDisconnected); }));
      d.EndDialog(IDOK);
    });
    EXPECT_EQ(d.DoModal(), IDOK);
    // Back to connected without a read of the chip between.
    EXPECT_EQ(std::count(afterStart.begin(), afterStart.end(), kStateConnect), 0)
        << ::testing::PrintToString(afterStart);
    ASSERT_FALSE(afterStart.empty());
    EXPECT_EQ(afterStart.back(), kStateConnected);
    // The chip holds the five words, and the window's record of the chip is them.
    EXPECT_EQ(chipWords, bytesOf(c.words));
    std::vector<uint8_t> heldBytes;
    for (uint32_t w : held)
      for (int b = 0; b < 4; ++b) heldBytes.push_back(static_cast<uint8_t>(w >> (8 * b)));
    EXPECT_EQ(heldBytes, chipWords);
    // The next Start wrote the file and left the words.
    EXPECT_EQ(std::count(afterNext.begin(), afterNext.end(), kStateConnect), 0) << ::testing::PrintToString(afterNext);
    EXPECT_EQ(chip->Peek(0, static_cast<uint32_t>(aprom.size())), aprom);
    EXPECT_EQ(chipWordsAfterNext, chipWords);
  }
}

// After a whole-chip erase the window meets the erased chip afresh: it seeks the adapter again, reads its offline data
// and checks for the chip before it is connected on it once more.
TEST_P(VoiceWindow, AKlozarWholeChipEraseSeeksTheAdapterAgainAndNotesIt) {
  if (!HaveImages()) GTEST_SKIP() << "target images not built";
  if (GetParam().series == flows::kSeriesHaxvel) GTEST_SKIP() << "the Haxvel window has no whole-chip erase";
  ASSERT_TRUE(chip->Load(0, Bytes(0x400, 8)));
  StatesShownKlozar d(&config, nullptr, GetParam().series, GetParam().series);
  std::vector<dlg::StateId> afterErase;
  std::string noted;
  host.OnNextModal([&](CDialog&) {
    ui::ClickDlgItem(d, IDC_CONNECT);
    if (!Connected(d)) {
      ADD_FAILURE() << WorkerStateName(d.GetState());
      d.EndDialog(IDOK);
      return;
    }
    const size_t from = d.StatesShown();
    ::testing::internal::CaptureStdout();
    d.SendMessage(WM_COMMAND, ID_OPERATION_ERASE_CHIP, 0);
    const std::string sent = LoadResString(IDS_MSG_ERASECHIP_SENT, "IDS_MSG_ERASECHIP_SENT").str();
    EXPECT_TRUE(BoxShown(sent)) << ::testing::PrintToString(BoxTexts());
    EXPECT_TRUE(PumpUntil([&] {
      const auto states = d.StatesSince(from);
      return PostsHandled() && Connected(d) &&
             std::find(states.begin(), states.end(), kStateCheckTarget) != states.end();
    })) << WorkerStateName(d.GetState());
    noted = ::testing::internal::GetCapturedStdout();
    afterErase = d.StatesSince(from);
    ui::ClickDlgItem(d, IDC_CONNECT);
    EXPECT_TRUE(PumpUntil([&] { return d.IsState(kStateDisconnected); }));
    d.EndDialog(IDOK);
  });
  EXPECT_EQ(d.DoModal(), IDOK);
  // Erase, then the adapter sought and the chip checked for, then connected.
  const auto erase = std::find(afterErase.begin(), afterErase.end(), kStateEraseChip);
  ASSERT_NE(erase, afterErase.end()) << ::testing::PrintToString(afterErase);
  const auto check = std::find(erase, afterErase.end(), kStateCheckTarget);
  EXPECT_NE(check, afterErase.end()) << ::testing::PrintToString(afterErase);
  EXPECT_NE(std::find(check, afterErase.end(), kStateConnected), afterErase.end())
      << ::testing::PrintToString(afterErase);
  EXPECT_EQ(chip->Peek(0, 0x400), std::vector<uint8_t>(0x400, 0xFF));
}

// A Jivrax part with bit 1 of its CONFIG word clear is no locked chip: it
// connects and is read as any other, no whole-chip erase is offered.
TEST_P(VoiceWindow, AJivraxPartWithConfigBitOneClearIsNotLocked) {
  if (!Jivrax()) GTEST_SKIP() << "the Haxvel lock rule, on a Jivrax part";
  if (!HaveImages()) GTEST_SKIP() << "target images not built";
  ASSERT_TRUE(chip->Load(flows::kHaxvelConfigBase, std::vector<uint8_t>{0xFD, 0xFF, 0xFF, 0xFF}));
  auto d = Window();
  WhileConnected(*d, [&] { EXPECT_TRUE(d->IsState(kStateConnected)); });
  EXPECT_EQ(BoxTexts(), std::vector<std::string>{}) << ::testing::PrintToString(BoxTexts());
}

// The memory line names APROM and RAM by their sizes, then the board's flash
// with the device it was found on.
TEST_P(VoiceWindow, TheMemoryLineNamesTheBoardsFlashAndItsDevice) {
  if (!HaveImages()) GTEST_SKIP() << "target images not built";
  auto d = Window();
  std::string line;
  WhileConnected(*d, [&] {
    EXPECT_TRUE(PumpUntil([&] {
      line = d->GetDlgItem(IDC_CHIP_INFO)->GetWindowTextString().str();
      return PostsHandled() && line.find('\n') != std::string::npos;
    })) << line;
  });
  EXPECT_EQ(line.rfind("APROM size: ", 0), 0u) << line;
  EXPECT_NE(line.find("; RAM size: "), std::string::npos) << line;
  const std::string board = GetParam().boardFlash == 0x400000u ? "4096.0K" : "2048.0K";
  const std::string tail = ";\nSPIFlash SPI0Device1 size: " + board + " Bytes";
  ASSERT_GE(line.size(), tail.size()) << line;
  EXPECT_EQ(line.substr(line.size() - tail.size()), tail) << line;
}

// A region file's line tells its size, its 16-bit byte sum and its CRC-32.
TEST_P(VoiceWindow, TheFileLineTellsChecksumAndCrc32) {
  const std::vector<uint8_t> aprom = Bytes(3000, 17);
  config.klozar_file_aprom = WriteFile("aprom.bin", aprom).string();
  auto d = Window();
  std::string line;
  host.OnNextModal([&](CDialog&) {
    line = d->GetDlgItem(families::IDC_VC_APROM_SIZE)->GetWindowTextString().str();
    d->EndDialog(IDOK);
  });
  EXPECT_EQ(d->DoModal(), IDOK);
  uint32_t sum = 0;
  for (uint8_t b : aprom) sum += b;
  EXPECT_EQ(line, text::SafeFormat("size: 3000 Bytes, checksum/crc32: %04x/%08x", sum & 0xFFFFu,
                                   Crc32(0, aprom.data(), aprom.size())));
}

// The APROM file changed on disk while a chip is connected: the window reads
// it again at once and says so, its size line shows the new sum, and a Start
// then writes the new bytes without telling the change a second time.
TEST_P(VoiceWindow, AFileChangedWhileConnectedIsReadAgainAndTold) {
  if (!HaveImages()) GTEST_SKIP() << "target images not built";
  const fs::path file = WriteFile("aprom.bin", Bytes(3000, 41));
  config.klozar_file_aprom = file.string();
  config.klozar_program_aprom = true;
  config.klozar_program_spi = false;
  config.klozar_program_config = false;
  auto d = Window();
  d->m_bBatchQuestionSuppressed = 1;
  d->m_bConfirmSuppressed = 1;
  const std::vector<uint8_t> changed = Bytes(3000, 42);
  const std::string notice = "File \"" + file.string() + "\" was changed since last read, reloaded automatically.";
  std::string line;
  ASSERT_TRUE(ConnectAndStart(*d, [&] {
    const auto was = fs::last_write_time(file);
    WriteFile("aprom.bin", changed);
    fs::last_write_time(file, was + std::chrono::seconds(3));
    EXPECT_TRUE(BoxShown(notice)) << "the change was not told while connected";
    line = d->GetDlgItem(families::IDC_VC_APROM_SIZE)->GetWindowTextString().str();
  }));
  uint32_t sum = 0;
  for (uint8_t b : changed) sum += b;
  EXPECT_EQ(line, text::SafeFormat("size: 3000 Bytes, checksum/crc32: %04x/%08x", sum & 0xFFFFu,
                                   Crc32(0, changed.data(), changed.size())));
  const auto texts = BoxTexts();
  EXPECT_EQ(std::count(texts.begin(), texts.end(), notice), 1) << "the change was told more than once";
  if (Jivrax()) return;  // its APROM is not the window's to write
  EXPECT_TRUE(ProgrammedOk(texts.back())) << texts.back();
  EXPECT_EQ(chip->Peek(0, static_cast<uint32_t>(changed.size())), changed);
}

// The OTP parts programmed "from address" write only their continue range,
// from the first byte of a binary APROM file; the first part of the chip is
// left as it is.
class FromAddressWindow : public CDialog_KlozarEx {
 public:
  using CDialog_KlozarEx::CDialog_KlozarEx;
  void SetProgramFromOffset(bool on) { m_programFromOffset = on; }
};

TEST_P(VoiceWindow, ProgramFromAddressWritesOnlyTheOtpPartsContinueRange) {
  if (!HaveImages()) GTEST_SKIP() << "target images not built";
  if (std::string(GetParam().chip) != "Mizrok") GTEST_SKIP() << "only the Mizrok parts are OTP parts";
  // A Mizrok part whose first device word tells the 64K OTP + 8K layout.
  auto profile = sim::PartChip("Mizrok");
  ASSERT_TRUE(profile.has_value());
  for (auto& [address, value] : profile->fixedWords)
    if (address == flows::kVoiceDeviceWord1) value = 0x10u;
  chip = std::make_shared<sim::SimTarget>(*profile);
  if (!chip->ExternalFlash()) {
    ASSERT_TRUE(chip->AttachExternalFlash(std::make_shared<sim::SpiFlash>(0x200000u)));
  }
  adapter = std::make_shared<sim::SimAdapter>(sim::SimAdapterConfig{}, chip);
  link::InProcessHub::Instance().DetachAll();
  link::InProcessHub::Instance().Attach("a0", adapter);
  const std::vector<uint8_t> kept = Bytes(0x400, 8);
  ASSERT_TRUE(chip->Load(0, kept));
  const std::vector<uint8_t> aprom = Bytes(0x12000, 77);
  config.klozar_file_aprom = WriteFile("aprom.bin", aprom).string();
  config.klozar_program_aprom = true;
  config.klozar_program_spi = false;
  config.klozar_program_config = false;
  config.klozar_program_option_erase = false;
  for (const bool fromAddress : {true, false}) {
    SCOPED_TRACE(fromAddress);
    FromAddressWindow d(&config, nullptr, GetParam().series, GetParam().series);
    d.SetProgramFromOffset(fromAddress);
    d.m_bConfirmSuppressed = 1;
    if (!fromAddress) {
      ASSERT_TRUE(chip->Load(0, std::vector<uint8_t>(0x12000, 0xFF)));
    }
    ASSERT_TRUE(ConnectAndStart(d));
    EXPECT_TRUE(ProgrammedOk(host.MessageBoxes().back().text)) << BoxTexts().back();
    // A binary from address is the continue range's own image: its first
    // bytes go to the continue address.
    const auto tail = fromAddress ? aprom.begin() : aprom.begin() + 0x10000;
    EXPECT_EQ(chip->Peek(0x10000, 0x2000), std::vector<uint8_t>(tail, tail + 0x2000));
    EXPECT_EQ(chip->Peek(0, 0x400), fromAddress ? kept : std::vector<uint8_t>(aprom.begin(), aprom.begin() + 0x400));
    if (fromAddress) {
      const std::string report = host.MessageBoxes().back().text;
      EXPECT_NE(report.find("Write Address:    0x10000\n    Write Length:      0x2000"), std::string::npos) << report;
    }
  }
}

// The SPI flash the window works with is measured again on the chosen device
// while the chip is connected; on the first device a Klozar part's record
// gives its size.
TEST_P(VoiceWindow, ADeviceSwitchReadsTheChipAgain) {
  if (!HaveImages()) GTEST_SKIP() << "target images not built";
  // A flash smaller than any part's record.
  ASSERT_TRUE(chip->AttachExternalFlash(std::make_shared<sim::SpiFlash>(0x100000u)));
  const uint32_t first = GetParam().series == flows::kSeriesKlozar ? GetParam().boardFlash : 0x100000u;
  auto d = Window();
  std::vector<uint32_t> sizes;
  WhileConnected(*d, [&] {
    sizes.push_back(d->SpiFlashSize());
    for (UINT command : {families::ID_VC_CHANNEL_FIRST + 1, families::ID_VC_CHANNEL_FIRST + 0}) {
      ASSERT_TRUE(ui::ChooseMenuCommand(*d, command));
      ASSERT_TRUE(Connected(*d));
      sizes.push_back(d->SpiFlashSize());
    }
  });
  // The second device has no flash on these boards.
  EXPECT_EQ(sizes, (std::vector<uint32_t>{first, 0, first}));
}

// Setting opens the connected part's CONFIG editor; the words it returns are
// shown and lead the history. The Haxvel parts have none.
TEST_P(VoiceWindow, SettingOpensThePartsConfigEditor) {
  auto d = Window();
  UINT editor = 0;
  std::string shown;
  WhileConnected(*d, [&] {
    host.OnNextModal([&](CDialog& dlg) {
      editor = dlg.GetTemplateId();
      ui::ClickDlgItem(dlg, IDOK);
    });
    ui::ClickDlgItem(*d, families::IDC_FAMILY_SETTING);
    EXPECT_TRUE(PumpUntil([&] { return PostsHandled(); }));
    shown = d->GetDlgItem(families::IDC_FAMILY_CONFIG0)->GetWindowTextString().str();
  });
  const std::string part = GetParam().chip;
  EXPECT_EQ(editor, part == "Lexvorn" ? 218u : part == "Mizrok" ? 219u : 0u);
  if (!editor) return;
  ASSERT_FALSE(config.klozar_config_history.empty());
  char word[16];
  std::snprintf(word, sizeof word, "0x%08X", config.klozar_config_history.front()[0]);
  EXPECT_EQ(shown, word);
}

// The editor, the history and a history choice carry all five words (the CONFIG
// word, then the four information words): Setting hands the editor the five
// words the window shows and its OK keeps them in the newest history row; that
// row, chosen again after another, is what a Start writes into the chip.
TEST_P(VoiceWindow, SettingTheHistoryAndAChoiceCarryAllFiveWords) {
  if (!HaveImages()) GTEST_SKIP() << "target images not built";
  if (GetParam().series == flows::kSeriesHaxvel) GTEST_SKIP() << "the Haxvel parts have no CONFIG editor";
  config.klozar_program_aprom = false;
  config.klozar_program_spi = false;
  config.klozar_program_config = true;
  using Five = std::array<uint32_t, 5>;
  const Five set{0xFFFFFF7Fu, 0x12345678u, 0x9ABCDEF0u, 0x0F0F0F0Fu, 0xA5A55A5Au};
  const Five other{0xFFFFFFFEu, 0x11111111u, 0x22222222u, 0x33333333u, 0x44444444u};
  config.klozar_config_history.assign(2, {});
  std::copy(set.begin(), set.end(), config.klozar_config_history[0].begin());
  std::copy(other.begin(), other.end(), config.klozar_config_history[1].begin());
  const auto front = [&] {
    Five row{};
    std::copy_n(config.klozar_config_history.front().begin(), row.size(), row.begin());
    return row;
  };
  auto d = Window();
  const auto choose = [&](const Five& words) {
    // The history rows follow the box's six fixed lines, newest first.
    CWnd* box = d->GetDlgItem(families::IDC_FAMILY_CONFIG_HISTORY);
    const std::string wanted = text::SafeFormat("0x%08X", words[0]);
    for (int i = 6; i < static_cast<int>(box->SendMessage(CB_GETCOUNT)); ++i) {
      std::string row;
      box->SendMessage(CB_GETLBTEXT, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(&row));
      if (row == wanted) return ui::SelectComboItem(box->m_hWnd, i);
    }
    return false;
  };
  d->m_bConfirmSuppressed = 1;
  host.AnswerMessageBoxWith([](const auto& box) { return (box.type & MB_TYPEMASK) == MB_YESNO ? IDYES : IDOK; });
  settings::Words handed;
  Five afterSetting{};
  WhileConnected(*d, [&] {
    host.OnNextModal([&](CDialog& editor) {
      if (auto* frame = dynamic_cast<CConfigFrame*>(&editor)) handed = frame->m_uConfig;
      ui::ClickDlgItem(editor, IDOK);
    });
    ui::ClickDlgItem(*d, families::IDC_FAMILY_SETTING);
    EXPECT_TRUE(PumpUntil([&] { return PostsHandled(); }));
    afterSetting = front();
    EXPECT_TRUE(choose(other));
    EXPECT_TRUE(PumpUntil([&] { return PostsHandled(); }));
    EXPECT_EQ(d->GetDlgItem(families::IDC_FAMILY_CONFIG0)->GetWindowTextString().str(), "0xFFFFFFFE");
    EXPECT_TRUE(choose(set));
    EXPECT_TRUE(PumpUntil([&] { return PostsHandled(); }));
    ui::ClickDlgItem(*d, families::IDC_FAMILY_START);
    EXPECT_TRUE(PumpUntil([&] {
      return PostsHandled() && !host.MessageBoxes().empty() && ProgrammedOk(host.MessageBoxes().back().text) &&
             d->IsState(kStateConnected);
    })) << ::testing::PrintToString(BoxTexts());
  });
  EXPECT_EQ(handed, settings::Words(set.begin(), set.end()));
  EXPECT_EQ(afterSetting, set);
  std::vector<uint8_t> expected;
  for (uint32_t w : set)
    for (int b = 0; b < 4; ++b) expected.push_back(static_cast<uint8_t>(w >> (8 * b)));
  EXPECT_EQ(chip->Peek(flows::kVoiceConfigBase, 20), expected);
}

// Before the adapter's image is read "< Offline Config >" holds erased words
// only: chosen and started with Config, the chip's five words stay erased.
TEST_P(VoiceWindow, TheOfflineConfigBeforeAnyImageIsReadWritesErasedWords) {
  if (!HaveImages()) GTEST_SKIP() << "target images not built";
  if (GetParam().series == flows::kSeriesHaxvel) GTEST_SKIP() << "the Haxvel window writes no CONFIG word";
  config.klozar_program_aprom = false;
  config.klozar_program_spi = false;
  config.klozar_program_config = true;
  auto d = Window();
  d->m_bConfirmSuppressed = 1;
  host.AnswerMessageBoxWith([](const auto& box) { return (box.type & MB_TYPEMASK) == MB_YESNO ? IDYES : IDOK; });
  std::vector<std::string> shown;
  WhileConnected(*d, [&] {
    ASSERT_TRUE(ui::SelectComboItem(d->GetDlgItem(families::IDC_FAMILY_CONFIG_HISTORY)->m_hWnd, 3));
    EXPECT_TRUE(PumpUntil([&] { return PostsHandled(); }));
    for (int id : {families::IDC_FAMILY_CONFIG0, families::IDC_FAMILY_CONFIG1, families::IDC_FAMILY_CONFIG2,
                   families::IDC_FAMILY_CONFIG3})
      if (CWnd* box = d->GetDlgItem(id)) shown.push_back(box->GetWindowTextString().str());
    ui::ClickDlgItem(*d, families::IDC_FAMILY_START);
    EXPECT_TRUE(PumpUntil([&] {
      return PostsHandled() && !host.MessageBoxes().empty() && ProgrammedOk(host.MessageBoxes().back().text) &&
             d->IsState(kStateConnected);
    })) << ::testing::PrintToString(BoxTexts());
  });
  ASSERT_FALSE(shown.empty());
  EXPECT_EQ(shown, std::vector<std::string>(shown.size(), "0xFFFFFFFF"));
  EXPECT_EQ(chip->Peek(flows::kVoiceConfigBase, 20), std::vector<uint8_t>(20, 0xFF));
}

// Without a history the five CONFIG texts are empty; a Start with Config then
// leaves the chip's words erased, never words of zeros nobody chose.
TEST_P(VoiceWindow, AnEmptyHistoryShowsEmptyWordsAndAConfigStartLeavesThemErased) {
  if (!HaveImages()) GTEST_SKIP() << "target images not built";
  if (GetParam().series == flows::kSeriesHaxvel) GTEST_SKIP() << "the Haxvel window writes no CONFIG word";
  config.klozar_program_aprom = false;
  config.klozar_program_spi = false;
  config.klozar_program_config = true;
  config.klozar_config_history.clear();
  auto d = Window();
  d->m_bConfirmSuppressed = 1;
  host.AnswerMessageBoxWith([](const auto& box) { return (box.type & MB_TYPEMASK) == MB_YESNO ? IDYES : IDOK; });
  std::vector<std::string> shown;
  WhileConnected(*d, [&] {
    for (int id : {families::IDC_FAMILY_CONFIG0, families::IDC_FAMILY_CONFIG1, families::IDC_FAMILY_CONFIG2,
                   families::IDC_FAMILY_CONFIG3})
      if (CWnd* box = d->GetDlgItem(id)) shown.push_back(box->GetWindowTextString().str());
    ui::ClickDlgItem(*d, families::IDC_FAMILY_START);
    EXPECT_TRUE(PumpUntil([&] {
      return PostsHandled() && !host.MessageBoxes().empty() && ProgrammedOk(host.MessageBoxes().back().text) &&
             d->IsState(kStateConnected);
    })) << ::testing::PrintToString(BoxTexts());
  });
  ASSERT_FALSE(shown.empty());
  EXPECT_EQ(shown, std::vector<std::string>(shown.size(), ""));
  EXPECT_EQ(chip->Peek(flows::kVoiceConfigBase, 20), std::vector<uint8_t>(20, 0xFF));
}

// The history box traces its size as it is emptied, once its fixed rows stand
// and at the end, on standard output too: the window's first fill, without a
// history.
TEST_P(VoiceWindow, TheHistoryBoxTracesItsSizeAsItIsFilled) {
  config.klozar_config_history.clear();
  auto d = Window();
  std::string traced, printed;
  quillon::trace::ToStandardError();
  ::testing::internal::CaptureStderr();
  ::testing::internal::CaptureStdout();
  host.OnNextModal([&](CDialog&) {
    printed = ::testing::internal::GetCapturedStdout();
    traced = ::testing::internal::GetCapturedStderr();
    d->EndDialog(IDOK);
  });
  EXPECT_EQ(d->DoModal(), IDOK);
  const std::string lines[] = {"trace: m_ConfigHistory.GetCount() = 0\n", "trace: m_ConfigHistory.GetCount() = 6\n",
                               "trace: m_ConfigHistory.GetCount() = 6\n"};
  size_t at = 0, out = 0;
  for (const std::string& line : lines) {
    at = traced.find(line, at);
    ASSERT_NE(at, std::string::npos) << traced;
    at += line.size();
    const std::string plain = line.substr(std::string("trace: ").size());
    out = printed.find(plain, out);
    ASSERT_NE(out, std::string::npos) << printed;
    out += plain.size();
  }
}

// The tabs: the file and on-board pages of both regions, the offline pages
// of what the series' adapter image holds (a Haxvel image no SPI flash), the
// information pane last; the offline APROM tab shows its page.
TEST_P(VoiceWindow, TheTabsFollowWhatTheSeriesImageHolds) {
  auto d = Window();
  std::vector<std::string> tabs;
  bool offlineShown = false;
  host.OnNextModal([&](CDialog&) {
    const HWND control = d->GetDlgItem(families::IDC_REGION_TABS)->m_hWnd;
    if (const ui::WindowState* st = ui::GetState(control)) tabs = st->items;
    EXPECT_TRUE(ui::SelectTab(control, 4));
    const CDialogHex* offline = d->Views().View(families::ViewGroup::Offline, 0);
    offlineShown = offline && offline->m_hWnd && offline->IsWindowVisible();
    d->EndDialog(IDOK);
  });
  EXPECT_EQ(d->DoModal(), IDOK);
  std::vector<std::string> expected = {"APROM", "SPI Flash", "APROM", "SPI Flash", "APROM"};
  if (GetParam().series != flows::kSeriesHaxvel) expected.push_back("SPI Flash");
  expected.push_back("Info");
  EXPECT_EQ(tabs, expected);
  EXPECT_TRUE(offlineShown);
}

TEST_P(VoiceWindow, CommandsThatNeedAChipSayWhenNoneIsConnected) {
  auto d = Window();
  host.OnNextModal([&](CDialog&) {
    for (UINT command : {families::ID_VC_UPLOAD_SPI, families::ID_VC_PROGRAM_CONFIGURATION, families::ID_VC_EXPORT_FRM,
                         families::ID_VC_EXPORT_FRM_SPI})
      EXPECT_TRUE(ui::ChooseMenuCommand(*d, command));
    d->EndDialog(IDOK);
  });
  EXPECT_EQ(d->DoModal(), IDOK);
  ASSERT_EQ(host.MessageBoxes().size(), 4u);
  for (const auto& box : host.MessageBoxes()) EXPECT_EQ(box.text, "Please wait target chip connected!");
}

// The offline image goes into the adapter only: the connected window offers
// no command to write it to a file (one that could only be refused).
TEST_P(VoiceWindow, NoOfflineImageFileIsOffered) {
  auto d = Window();
  bool offered = true;
  WhileConnected(*d, [&] { offered = ui::ChooseMenuCommand(*d, ID_TOOL_OFFLINE_FILE); });
  EXPECT_FALSE(offered);
  EXPECT_TRUE(host.MessageBoxes().empty());
}

INSTANTIATE_TEST_SUITE_P(Series, VoiceWindow,
                         ::testing::Values(VoiceWindowCase{flows::kSeriesHaxvel, "Haxvel"},
                                           VoiceWindowCase{flows::kSeriesHaxvel, "Ilzmor"},
                                           VoiceWindowCase{flows::kSeriesKlozar, "Lexvorn"},
                                           VoiceWindowCase{flows::kSeriesKlozar, "Mizrok", 0x400000u}),
                         [](const auto& info) { return std::string(info.param.chip); });

}  // namespace
}  // namespace quillon::test
