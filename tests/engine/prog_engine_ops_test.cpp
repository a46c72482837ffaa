// quillon-prog's CONFIG words, offsets, reset and JSON records, run in-process
// against a simulated adapter; what it wrote is read from the simulated chip.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "common/hex_sums.hpp"
#include "config/app_config.hpp"
#include "config/config.hpp"
#include "engine/prog_command.hpp"
#include "engine/session_engine.hpp"
#include "flows/families/registry.hpp"
#include "link/cice.hpp"
#include "link/hub_transport.hpp"
#include "link/port_registry.hpp"
#include "link/protocol.hpp"
#include "sim/parts/part_chip.hpp"
#include "sim/sim_adapter.hpp"
#include "sim/spi_flash.hpp"
#include "sim/target/mtp_key_area.hpp"
#include "sim/target/sim_target.hpp"
#include "tests/support/random_bytes.hpp"
#include "tests/support/temp_folder.hpp"

namespace quillon::test {
namespace {

namespace fs = std::filesystem;

bool ProgOpsImagesBuilt() { return fs::exists(fs::path(QUILLON_BINARY_DIR) / "FlashAlgorithm_TavrelM0.a"); }

// One JSON object of a line, flat: each key with its value as written (strings
// without their quotes, arrays with their brackets). Empty for a line that is
// not an object.
std::map<std::string, std::string> ParseRecord(const std::string& line) {
  std::map<std::string, std::string> fields;
  size_t i = 0;
  auto skip = [&] {
    while (i < line.size() && std::isspace(static_cast<unsigned char>(line[i]))) ++i;
  };
  auto string = [&](std::string& out) {
    if (i >= line.size() || line[i] != '"') return false;
    for (++i; i < line.size() && line[i] != '"'; ++i) {
      if (line[i] == '\\' && i + 1 < line.size()) {
        ++i;
        out += line[i] == 'n' ? '\n' : line[i];
      } else {
        out += line[i];
      }
    }
    return i++ < line.size();
  };
  skip();
  if (i >= line.size() || line[i++] != '{') return {};
  for (;;) {
    skip();
    std::string key, value;
    if (!string(key)) return {};
    skip();
    if (i >= line.size() || line[i++] != ':') return {};
    skip();
    if (i < line.size() && line[i] == '"') {
      if (!string(value)) return {};
    } else {
      const size_t end = line.find_first_of(line[i] == '[' ? "]" : ",}", i);
      if (end == std::string::npos) return {};
      value = line.substr(i, end - i + (line[i] == '[' ? 1 : 0));
      i = end + (line[i] == '[' ? 1 : 0);
    }
    fields[key] = value;
    skip();
    if (i < line.size() && line[i] == ',') {
      ++i;
      continue;
    }
    if (i < line.size() && line[i] == '}') return fields;
    return {};
  }
}

std::vector<std::map<std::string, std::string>> Records(const std::string& out) {
  std::vector<std::map<std::string, std::string>> records;
  std::istringstream lines(out);
  for (std::string line; std::getline(lines, line);) {
    records.push_back(ParseRecord(line));
    EXPECT_FALSE(records.back().empty()) << line;
  }
  return records;
}

std::string HexWord(uint32_t value) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%08X", value);
  return text;
}

class ProgEngineOps : public TempFolder, public ::testing::Test {
 protected:
  ProgEngineOps() : TempFolder("quillon-prog-ops") {}
  void SetUp() override { ::setenv("XDG_CONFIG_HOME", (dir / "config").c_str(), 1); }
  void TearDown() override {
    link::PortRegistry::Instance().CloseAll();
    link::InProcessHub::Instance().DetachAll();
    ::unsetenv("XDG_CONFIG_HOME");
  }
  // A part by name, or a family's 8051 part (the simulated adapter then holds
  // that chip alone, chip_ none).
  void MakeChip(const char* part) {
    link::InProcessHub::Instance().DetachAll();
    link::PortRegistry::Instance().SetTransports({std::make_shared<link::HubTransport>()});
    auto profile = sim::PartChip(part);
    chip_.reset();
    if (!profile) {
      const std::optional<sim::Chip8051Config> chip8051 = sim::Part8051Chip(part);
      ASSERT_TRUE(chip8051.has_value()) << part;
      sim::SimAdapterConfig config;
      config.only8051 = true;
      config.chip8051 = *chip8051;
      link::InProcessHub::Instance().Attach("a0", std::make_shared<sim::SimAdapter>(config));
      return;
    }
    chip_ = std::make_shared<sim::SimTarget>(*profile);
    link::InProcessHub::Instance().Attach("a0", std::make_shared<sim::SimAdapter>(sim::SimAdapterConfig{}, chip_));
  }
  int Prog(const std::vector<std::string>& args) {
    out_.str("");
    err_.str("");
    return engine::RunProg(args, out_, err_);
  }

  std::shared_ptr<sim::SimTarget> chip_;
  std::ostringstream out_, err_;
};

// -W CFG writes the words alone, -R CFG prints what the chip holds; the
// chip's CONFIG area and its flash are read directly.
TEST_F(ProgEngineOps, WriteConfigThenReadConfig) {
  ASSERT_NO_FATAL_FAILURE(MakeChip("Sylvex"));
  if (!ProgOpsImagesBuilt()) GTEST_SKIP() << "target images not built";
  const std::vector<uint8_t> kept = Bytes(0x600, 71);
  ASSERT_TRUE(chip_->Load(0, kept));
  const sim::ChipRegion* config = chip_->Profile().FindRegion("CONFIG");
  ASSERT_NE(config, nullptr);
  ASSERT_EQ(Prog({"--family", "Sylvex", "-W", "CFG", "FF7FFFFF"}), engine::kExitOk) << err_.str();
  EXPECT_EQ(chip_->Peek(config->base, 4), (std::vector<uint8_t>{0xFF, 0xFF, 0x7F, 0xFF}));
  EXPECT_EQ(chip_->Peek(0, 0x600), kept);
  ASSERT_EQ(Prog({"--family", "Sylvex", "-R", "CFG"}), engine::kExitOk) << err_.str();
  EXPECT_EQ(out_.str().rfind("CONFIG: 0xFF7FFFFF", 0), 0u) << out_.str();
  // Once, on standard output: not again among the progress lines.
  EXPECT_EQ(err_.str().find("CONFIG: 0x"), std::string::npos) << err_.str();
  // Words that lock the chip are written only when asked for by name.
  ASSERT_EQ(Prog({"--family", "Sylvex", "-W", "CFG", "FFFFFFFD"}), engine::kExitFailed) << err_.str();
  EXPECT_NE(err_.str().find("Give --lock to write them"), std::string::npos) << err_.str();
  EXPECT_EQ(chip_->Peek(config->base, 4), (std::vector<uint8_t>{0xFF, 0xFF, 0x7F, 0xFF}));
  ASSERT_EQ(Prog({"--family", "Sylvex", "-W", "CFG", "FFFFFFFD", "--lock"}), engine::kExitOk) << err_.str();
  EXPECT_EQ(chip_->Peek(config->base, 4), (std::vector<uint8_t>{0xFD, 0xFF, 0xFF, 0xFF}));
  EXPECT_EQ(chip_->Peek(0, 0x600), kept);
}

// Beside the security lock, the family's other lock bits shut the debugger
// out once set: the ICE lock, the CONFIG2 lock bytes. Words that set one are
// written only with --lock; the chip's CONFIG words stay as they were.
TEST_F(ProgEngineOps, WordsThatSetALockBitNeedLock) {
  struct Case {
    const char* family;
    std::vector<std::string> words;
    const char* what;
  };
  const Case cases[] = {
      {"Ixtral", {"FFFFF7FF"}, "the ICE lock (CONFIG0 bit 11)"},
      {"Hozmar", {"FFFFFFFF", "FFFFFFFF", "FFFFFFA5"}, "the advanced security lock byte"},
      {"Hozmar", {"FFFFFFFF", "FFFFFFFF", "FFFFA5FF"}, "the key-store protection lock byte"},
      {"Yoxmer", {"FFFFF7FF"}, "the Yoxmer ICE disable (CONFIG0 bit 11)"},
      {"Zelvix", {"FFFFF7FF"}, "the Zelvix ICE disable (CONFIG0 bit 11)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_NO_FATAL_FAILURE(MakeChip(c.family));
    if (!ProgOpsImagesBuilt()) GTEST_SKIP() << "target images not built";
    const sim::ChipRegion* config = chip_->Profile().FindRegion("CONFIG");
    ASSERT_NE(config, nullptr);
    const uint32_t length = static_cast<uint32_t>(4 * c.words.size());
    const std::vector<uint8_t> before = chip_->Peek(config->base, length);
    std::vector<std::string> args{"--family", c.family, "-W", "CFG"};
    args.insert(args.end(), c.words.begin(), c.words.end());
    ASSERT_EQ(Prog(args), engine::kExitFailed) << err_.str();
    EXPECT_NE(err_.str().find("Give --lock to write them; nothing was written."), std::string::npos) << err_.str();
    EXPECT_EQ(chip_->Peek(config->base, length), before);
    // Asked for by name, they are written.
    args.push_back("--lock");
    ASSERT_EQ(Prog(args), engine::kExitOk) << err_.str();
    std::vector<uint8_t> written;
    for (const std::string& w : c.words)
      for (int b = 0; b < 4; ++b) written.push_back(static_cast<uint8_t>(std::stoul(w, nullptr, 16) >> (8 * b)));
    EXPECT_EQ(chip_->Peek(config->base, length), written);
  }
}

// Words that hold no lock bit of the family are written without --lock and
// leave the chip open to the debugger: the Jozrek and Krivax chips have no
// lock bit in their CONFIG words (neither CONFIG0 bit 1 nor an advance-lock
// byte in CONFIG2), and the Yoxmer chips' CONFIG0 bit 1 is none.
TEST_F(ProgEngineOps, WordsWithoutALockBitLeaveTheChipOpen) {
  struct Case {
    const char* family;
    std::vector<std::string> words;
  };
  const Case cases[] = {
      {"Krivax", {"FFFFFFFF", "FFFFFFFF", "00000000"}},
      {"Jozrek", {"FFFFFFFF", "FFFFFFFF", "FFFFFF00"}},
      {"Krivax", {"FFFFFFFD"}},
      {"Jozrek", {"FFFFFFFD"}},
      {"Yoxmer", {"FFFFFFFD"}},
      {"Zelvix", {"FFFFFFFD"}},
      {"Novrix", {"FFFFFFFD"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.family);
    ASSERT_NO_FATAL_FAILURE(MakeChip(c.family));
    if (!ProgOpsImagesBuilt()) GTEST_SKIP() << "target images not built";
    const sim::ChipRegion* config = chip_->Profile().FindRegion("CONFIG");
    ASSERT_NE(config, nullptr);
    std::vector<std::string> args{"--family", c.family, "-W", "CFG"};
    args.insert(args.end(), c.words.begin(), c.words.end());
    ASSERT_EQ(Prog(args), engine::kExitOk) << err_.str();
    std::vector<uint8_t> written;
    for (const std::string& w : c.words)
      for (int b = 0; b < 4; ++b) written.push_back(static_cast<uint8_t>(std::stoul(w, nullptr, 16) >> (8 * b)));
    EXPECT_EQ(chip_->Peek(config->base, static_cast<uint32_t>(written.size())), written);
    // The chip still answers the debugger.
    ASSERT_EQ(Prog({"--family", c.family, "-R", "CFG"}), engine::kExitOk) << err_.str();
    EXPECT_NE(out_.str().find("0x" + c.words.back()), std::string::npos) << out_.str();
  }
}

// A --config that is a pipe gives its settings once: a family name probes
// each of its series for the chip, and the run then works with the same
// settings. The chip here is of the family's fourth series.
TEST_F(ProgEngineOps, ConfigFromAPipeServesEveryProbeOfAFamily) {
  ASSERT_NO_FATAL_FAILURE(MakeChip("Crozen"));
  if (!ProgOpsImagesBuilt()) GTEST_SKIP() << "target images not built";
  CAppConfig_All settings;
  ASSERT_TRUE(engine::LoadEngineSettings(settings));
  const std::string saved = PathOf("settings.lua");
  ASSERT_TRUE(settings.Save(saved.c_str()));
  std::ifstream in(saved, std::ios::binary);
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  ASSERT_FALSE(text.empty());
  const sim::ChipRegion* config = chip_->Profile().FindRegion("CONFIG");
  ASSERT_NE(config, nullptr);
  // The settings pass through the pipe once; any later open finds it empty
  // (a second read would otherwise wait for a writer for ever).
  auto throughPipe = [&](std::vector<std::string> args) {
    const std::string fifo = PathOf("settings.fifo");
    fs::remove(fifo);
    EXPECT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    std::atomic<bool> done{false};
    std::thread writer([&] {
      const int fd = ::open(fifo.c_str(), O_WRONLY);
      if (fd < 0) return;
      for (size_t at = 0; at < text.size();) {
        const ssize_t n = ::write(fd, text.data() + at, text.size() - at);
        if (n <= 0) break;
        at += static_cast<size_t>(n);
      }
      ::close(fd);
      while (!done) {
        const int again = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK);
        if (again >= 0) ::close(again);
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
      }
    });
    args.insert(args.begin(), {"--family", "Sylvex", "--config", fifo});
    const int code = Prog(args);
    done = true;
    // A run that never opened the pipe leaves the writer waiting in its open:
    // its text is taken here.
    const int drain = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
    if (drain >= 0) {
      ::fcntl(drain, F_SETFL, 0);
      char buffer[4096];
      while (::read(drain, buffer, sizeof buffer) > 0) {
      }
    }
    writer.join();
    if (drain >= 0) ::close(drain);
    return code;
  };
  ASSERT_EQ(throughPipe({"-W", "CFG", "FF7FFFFF"}), engine::kExitOk) << err_.str();
  EXPECT_EQ(chip_->Peek(config->base, 4), (std::vector<uint8_t>{0xFF, 0xFF, 0x7F, 0xFF}));
  ASSERT_EQ(throughPipe({"-R", "CFG"}), engine::kExitOk) << err_.str();
  EXPECT_EQ(out_.str().rfind("CONFIG: 0xFF7FFFFF", 0), 0u) << out_.str();
}

// The target voltage of the settings goes to the adapter as it stands: one
// the adapter supplies is set and the chip programmed; any other (or one a
// word would turn into another) refuses the settings file, naming the key,
// before the adapter is told and the chip touched.
TEST_F(ProgEngineOps, ATargetVoltageTheAdapterDoesNotSupplyIsRefusedBeforeTheAdapterHearsOfIt) {
  if (!ProgOpsImagesBuilt()) GTEST_SKIP() << "target images not built";
  CAppConfig_All settings;
  ASSERT_TRUE(engine::LoadEngineSettings(settings));
  const std::string saved = PathOf("settings.lua");
  ASSERT_TRUE(settings.Save(saved.c_str()));
  std::ifstream in(saved, std::ios::binary);
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const std::string key = "\naxmoor_io_voltage_mv = ";  // the Sylvex window's block
  const std::size_t at = text.find(key);
  ASSERT_NE(at, std::string::npos);
  const std::size_t end = text.find('\n', at + 1);
  const std::vector<uint8_t> image = Bytes(0x200, 23);
  const std::string file = Write("image.bin", image);
  struct Case {
    const char* value;
    bool taken;
  } cases[] = {{"5000", true}, {"1800", true}, {"60000", false}, {"-5", false}, {"4294967297", false}, {"0", false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    link::InProcessHub::Instance().DetachAll();
    link::PortRegistry::Instance().SetTransports({std::make_shared<link::HubTransport>()});
    auto chip = std::make_shared<sim::SimTarget>(*sim::PartChip("Sylvex"));
    auto adapter = std::make_shared<sim::SimAdapter>(sim::SimAdapterConfig{}, chip);
    link::InProcessHub::Instance().Attach("a0", adapter);
    const std::string config = PathOf("voltage.lua");
    {
      std::ofstream out(config, std::ios::binary | std::ios::trunc);
      out << text.substr(0, at) << key << c.value << text.substr(end);
    }
    // The settings' reader tells its fault on standard error, as the run does.
    ::testing::internal::CaptureStderr();
    const int code = Prog({"--family", "Sylvex", "--config", config, "-P", file});
    const std::string said = ::testing::internal::GetCapturedStderr() + err_.str();
    if (c.taken) {
      ASSERT_EQ(code, engine::kExitOk) << said;
      EXPECT_EQ(adapter->TargetVoltageMv(), static_cast<uint32_t>(std::stoul(c.value)));
      EXPECT_EQ(chip->Peek(0, image.size()), image);
      continue;
    }
    EXPECT_EQ(code, engine::kExitFailed) << said;
    EXPECT_NE(said.find(std::string("axmoor_io_voltage_mv = ") + c.value +
                        " is no target voltage the adapter supplies (1800, 2500, 3300 or 5000 mV)"),
              std::string::npos)
        << said;
    EXPECT_NE(said.find("Cannot read the settings file " + config), std::string::npos) << said;
    EXPECT_EQ(adapter->TargetVoltageMv(), 3300u) << "the adapter was told";
    EXPECT_EQ(chip->Peek(0, image.size()), std::vector<uint8_t>(image.size(), 0xFF));
  }
}

// The user's own settings file is held to the same rule as a --config file:
// a voltage no adapter supplies refuses the run, naming the key, and the run
// does not go on with the delivered settings in its place.
TEST_F(ProgEngineOps, ABadVoltageInTheUserSettingsRefusesTheRun) {
  if (!ProgOpsImagesBuilt()) GTEST_SKIP() << "target images not built";
  ASSERT_NO_FATAL_FAILURE(MakeChip("Sylvex"));
  CAppConfig_All settings;
  ASSERT_TRUE(engine::LoadEngineSettings(settings));
  fs::create_directories(dir / "config" / "quillon");
  const std::string user = GetUserConfigPath().str();
  ASSERT_EQ(user.rfind((dir / "config").string(), 0), 0u) << user;
  settings.axmoor_io_voltage_mv = 60000;
  ASSERT_TRUE(settings.Save(user.c_str()));
  const std::vector<uint8_t> image = Bytes(0x200, 29);
  const std::string file = Write("image.bin", image);
  ::testing::internal::CaptureStderr();
  const int code = Prog({"--family", "Sylvex", "-P", file});
  const std::string said = ::testing::internal::GetCapturedStderr() + err_.str();
  EXPECT_EQ(code, engine::kExitFailed) << said;
  EXPECT_NE(said.find("axmoor_io_voltage_mv = 60000 is no target voltage the adapter supplies"), std::string::npos)
      << said;
  EXPECT_EQ(chip_->Peek(0, image.size()), std::vector<uint8_t>(image.size(), 0xFF));
}

// --force-erase reaches the chip through no connect: the adapter erases the
// chip of the line it was last set up for. Left set up for the 8051 chips'
// line (by another family's run), it is set up for the family's chips first,
// and their flash is erased, not reported erased while it keeps its program.
TEST_F(ProgEngineOps, ForceEraseSetsTheAdapterUpForTheFamilysChips) {
  if (!ProgOpsImagesBuilt()) GTEST_SKIP() << "target images not built";
  ASSERT_NO_FATAL_FAILURE(MakeChip("Sylvex"));
  const std::vector<uint8_t> program = Bytes(0x200, 41);
  ASSERT_TRUE(chip_->Load(0, program));
  {
    CICE other;
    other.Open();
    ASSERT_TRUE(other.Set_Config(1000, 0x800, 3300, true, nullptr, 0, true, nullptr));
    other.Close();
  }
  ASSERT_EQ(Prog({"--family", "Sylvex", "--force-erase"}), engine::kExitOk) << err_.str();
  EXPECT_EQ(chip_->Peek(0, program.size()), std::vector<uint8_t>(program.size(), 0xFF)) << err_.str();
}

// --force-erase is the family's own forced erase: a Bexlorn, Ryxvol or
// Azkelor chip comes out of it with CONFIG0 bit 10 clear, as the adapter
// writes the word the family keeps back after the erase, and its flash erased.
TEST_F(ProgEngineOps, ForceEraseKeepsTheFamilysConfigWord) {
  if (!ProgOpsImagesBuilt()) GTEST_SKIP() << "target images not built";
  for (const char* family : {"Bexlorn", "Ryxvol", "Azkelor"}) {
    SCOPED_TRACE(family);
    ASSERT_NO_FATAL_FAILURE(MakeChip(family));
    const std::vector<uint8_t> program = Bytes(0x200, 42);
    ASSERT_TRUE(chip_->Load(0, program));
    ASSERT_EQ(Prog({"--family", family, "--force-erase"}), engine::kExitOk) << err_.str();
    EXPECT_EQ(chip_->Peek(0, program.size()), std::vector<uint8_t>(program.size(), 0xFF)) << err_.str();
    const std::vector<uint8_t> config0 = chip_->Peek(0x300000u, 4);
    ASSERT_EQ(config0.size(), 4u);
    EXPECT_EQ(config0, (std::vector<uint8_t>{0xFF, 0xFB, 0xFF, 0xFF})) << err_.str();
  }
}

// Refusals that depend on the command line and the family alone come before
// any adapter is opened: none is attached here. With --json each ends with
// the result record that says it.
TEST_F(ProgEngineOps, RefusalsOfTheCommandLineComeBeforeTheAdapter) {
  link::InProcessHub::Instance().DetachAll();
  link::PortRegistry::Instance().SetTransports({std::make_shared<link::HubTransport>()});
  const std::string file = Write("otp.bin", Bytes(0x10, 3));
  struct Case {
    std::vector<std::string> args;
    const char* said;
    int code = engine::kExitFailed;
  };
  for (const Case& c :
       {Case{{"--family", "Jozrek", "-P", "OTP", file + "@0x10"},
             "The OTP is written entry by entry from its start: it takes no offset."},
        Case{{"--family", "Haxvel", "--identity"}, "--identity is not offered for the "},
        Case{{"--family", "Sylvex", "--adapter-index", "5", "-E"}, "There is no Varrow dongle", engine::kExitNoAdapter},
        Case{{"--family", "Zelvix", "-P"}, "-P without a file"}}) {
    for (const bool json : {false, true}) {
      std::vector<std::string> args = c.args;
      if (json) args.insert(args.begin(), "--json");
      SCOPED_TRACE(c.args[1] + (json ? " --json" : ""));
      EXPECT_EQ(Prog(args), c.code) << err_.str();
      EXPECT_NE(err_.str().find(c.said), std::string::npos) << err_.str();
      EXPECT_EQ(err_.str().find("Opening USB port"), std::string::npos) << err_.str();
      if (!json) continue;
      const std::string text = out_.str();
      const size_t at = text.rfind("{\"type\":\"result\"");
      ASSERT_NE(at, std::string::npos) << text;
      auto result = ParseRecord(text.substr(at, text.find('\n', at) - at));
      EXPECT_EQ(result["ok"], "false");
      EXPECT_NE(result["error"].find(c.said), std::string::npos) << text;
    }
  }
}

// A locked chip refuses -E's attach: the program says what erases it, and
// erases it whole. The Jozrek chip is locked as its all-region lock word (0xA5
// at 0x210804, the window's all-region lock) leaves it from its next reset: it
// refuses the debugger its RAM, so its algorithm does not load.
TEST_F(ProgEngineOps, EraseOfALockedChipSaysWhatErasesIt) {
  ASSERT_NO_FATAL_FAILURE(MakeChip("Jozrek"));
  if (!ProgOpsImagesBuilt()) GTEST_SKIP() << "target images not built";
  ASSERT_TRUE(chip_->Load(0, Bytes(0x200, 7)));
  const uint8_t allRegionLock[4] = {0xA5, 0x00, 0x00, 0x00};
  ASSERT_TRUE(chip_->Load(0x00210804u, allRegionLock));
  chip_->ResetChip(true);
  ASSERT_TRUE(chip_->IsLocked());
  ASSERT_EQ(Prog({"--family", "Jozrek", "-E"}), engine::kExitOk) << err_.str();
  EXPECT_NE(err_.str().find("it is erased whole as a locked chip of the Jozrek Series."), std::string::npos)
      << err_.str();
  // No window's buttons on the command line.
  EXPECT_EQ(err_.str().find("Press"), std::string::npos) << err_.str();
  EXPECT_FALSE(chip_->IsLocked());
  EXPECT_EQ(chip_->Peek(0, 0x200), std::vector<uint8_t>(0x200, 0xFF));
  EXPECT_EQ(chip_->Peek(0x00210804u, 4), std::vector<uint8_t>(4, 0xFF));
  // Locked again, --force-erase erases it without connecting.
  ASSERT_TRUE(chip_->Load(0x00210804u, allRegionLock));
  chip_->ResetChip(true);
  ASSERT_TRUE(chip_->IsLocked());
  ASSERT_EQ(Prog({"--family", "Jozrek", "--force-erase"}), engine::kExitOk) << err_.str();
  EXPECT_FALSE(chip_->IsLocked());
}

// A Krivax chip whose secure side its debug protection locks (the record the
// Krivax family files at 0x610000, taken at the power-on) refuses the
// debugger its memory. -E only identifies the chip before the adapter's
// whole-chip erase, which needs no access to the chip's memory: the chip is
// erased whole whether or not the block's protection check is on.
TEST_F(ProgEngineOps, EraseOfADebugProtectedKrivaxChipErasesItWhole) {
  ASSERT_NO_FATAL_FAILURE(MakeChip("Krivax"));
  if (!ProgOpsImagesBuilt()) GTEST_SKIP() << "target images not built";
  CAppConfig_All settings;
  ASSERT_TRUE(engine::LoadEngineSettings(settings));
  for (bool check : {false, true}) {
    SCOPED_TRACE(check ? "with the protection check" : "without the protection check");
    ASSERT_TRUE(chip_->Load(0, Bytes(0x200, 9)));
    std::vector<uint8_t> record(36, 0);
    record[0] = 0x02;  // lock the secure side (its factory password)
    ASSERT_TRUE(chip_->Load(0x00610000u, record));
    chip_->PowerCycle();
    std::vector<uint8_t> ram(4);
    ASSERT_FALSE(chip_->Read(0x20001000u, ram)) << "the chip does not take its protection record";
    settings.krivax_program_option_dpm_check = check;
    const std::string config = PathOf(check ? "dpm-check.lua" : "no-dpm-check.lua");
    ASSERT_TRUE(settings.Save(config.c_str()));
    ASSERT_EQ(Prog({"--family", "Krivax", "--config", config, "-E"}), engine::kExitOk) << err_.str();
    EXPECT_EQ(chip_->Peek(0, 0x200), std::vector<uint8_t>(0x200, 0xFF));
  }
}

// -E erases a Krivax chip whole only in its first two life-cycle stages, as
// the window offers it; a Deployed or RMA chip is refused and keeps its flash.
TEST_F(ProgEngineOps, KrivaxChipEraseFollowsTheLifeCycleStage) {
  if (!ProgOpsImagesBuilt()) GTEST_SKIP() << "target images not built";
  const struct {
    uint32_t stage;
    bool erased;
  } cases[] = {{0, true}, {1, true}, {3, false}, {7, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE("stage " + std::to_string(c.stage));
    link::InProcessHub::Instance().DetachAll();
    link::PortRegistry::Instance().SetTransports({std::make_shared<link::HubTransport>()});
    std::optional<sim::ChipProfile> profile = sim::PartChip("Krivax");
    ASSERT_TRUE(profile.has_value());
    profile->plmStage = c.stage;
    chip_ = std::make_shared<sim::SimTarget>(*profile);
    link::InProcessHub::Instance().Attach("a0", std::make_shared<sim::SimAdapter>(sim::SimAdapterConfig{}, chip_));
    ASSERT_TRUE(chip_->Load(0, Bytes(0x200, 9)));
    if (c.erased) {
      ASSERT_EQ(Prog({"--family", "Krivax", "-E"}), engine::kExitOk) << err_.str();
      EXPECT_EQ(chip_->Peek(0, 0x200), std::vector<uint8_t>(0x200, 0xFF));
    } else {
      EXPECT_EQ(Prog({"--family", "Krivax", "-E"}), engine::kExitFailed) << err_.str();
      EXPECT_NE(err_.str().find("the chip is in life-cycle stage " + std::to_string(c.stage)), std::string::npos)
          << err_.str();
      EXPECT_EQ(err_.str().find("erasing the whole chip"), std::string::npos) << err_.str();
      EXPECT_EQ(chip_->Peek(0, 0x200), Bytes(0x200, 9));
    }
  }
}

// --json: progress records, then one result record with the chip's id and the
// image's CRC-32; a compare that finds a changed byte ends with 1 and a
// result record that says why.
TEST_F(ProgEngineOps, JsonRecordsOfAProgramAndAFailedVerify) {
  ASSERT_NO_FATAL_FAILURE(MakeChip("Drazmir"));
  if (!ProgOpsImagesBuilt()) GTEST_SKIP() << "target images not built";
  const std::vector<uint8_t> image = Bytes(0x1A03, 72);
  const std::string file = Write("image.bin", image);
  ASSERT_EQ(Prog({"--family", "Drazmir", "--json", "-P", file}), engine::kExitOk) << err_.str();
  EXPECT_EQ(chip_->Peek(0, static_cast<uint32_t>(image.size())), image);
  auto records = Records(out_.str());
  ASSERT_GE(records.size(), 2u) << out_.str();
  for (size_t i = 0; i + 1 < records.size(); ++i) {
    EXPECT_EQ(records[i]["type"], "progress");
    EXPECT_FALSE(records[i]["phase"].empty());
    EXPECT_LE(std::stoi(records[i]["percent"]), 100);
  }
  auto result = records.back();
  EXPECT_EQ(result["type"], "result");
  EXPECT_EQ(result["operation"], "program");
  EXPECT_EQ(result["ok"], "true");
  EXPECT_EQ(result["error"], "");
  EXPECT_GE(std::stol(result["milliseconds"]), 0);
  EXPECT_EQ(result["productId"].rfind("0x", 0), 0u) << result["productId"];
  EXPECT_NE(result["productId"], "0x00000000");
  std::vector<uint8_t> padded = image;
  padded.resize((padded.size() + 3) / 4 * 4, 0xFF);
  const uint32_t fileCrc = Crc32(0, image.data(), image.size()), paddedCrc = Crc32(0, padded.data(), padded.size());
  EXPECT_TRUE(result["checksum"] == HexWord(fileCrc) || result["checksum"] == HexWord(paddedCrc)) << result["checksum"];

  std::vector<uint8_t> wrong = image;
  wrong[0x300] ^= 0x5A;
  ASSERT_EQ(Prog({"--family", "Drazmir", "--json", "-V", Write("wrong.bin", wrong)}), engine::kExitFailed);
  records = Records(out_.str());
  ASSERT_FALSE(records.empty());
  result = records.back();
  EXPECT_EQ(result["ok"], "false");
  EXPECT_NE(result["error"].find("First difference at 0x00000300."), std::string::npos) << result["error"];
  EXPECT_EQ(chip_->Peek(0, static_cast<uint32_t>(image.size())), image);
}

// --json -E: the result names the chip it erased, by the ids a read of the same
// chip records, and the percentages only rise (10, 30, 100).
TEST_F(ProgEngineOps, JsonEraseNamesTheChipItErased) {
  ASSERT_NO_FATAL_FAILURE(MakeChip("Pravex"));
  if (!ProgOpsImagesBuilt()) GTEST_SKIP() << "target images not built";
  const std::vector<uint8_t> image = Bytes(0x800, 77);
  ASSERT_TRUE(chip_->Load(0, image));
  ASSERT_EQ(Prog({"--family", "Pravex", "--json", "-R", "APROM", PathOf("aprom.bin")}), engine::kExitOk) << err_.str();
  const auto read = Records(out_.str());
  ASSERT_FALSE(read.empty());
  const std::string productId = read.back().at("productId"), deviceId = read.back().at("deviceId");
  ASSERT_EQ(productId.rfind("0x", 0), 0u) << productId;
  ASSERT_NE(productId, "0x00000000");

  ASSERT_EQ(Prog({"--family", "Pravex", "--json", "-E"}), engine::kExitOk) << err_.str();
  EXPECT_EQ(chip_->Peek(0, static_cast<uint32_t>(image.size())), std::vector<uint8_t>(image.size(), 0xFF));
  const auto records = Records(out_.str());
  ASSERT_GE(records.size(), 2u) << out_.str();
  auto result = records.back();
  EXPECT_EQ(result["operation"], "erase");
  EXPECT_EQ(result["ok"], "true");
  EXPECT_EQ(result["productId"], productId);
  EXPECT_EQ(result["deviceId"], deviceId);
  std::vector<int> percents;
  for (size_t i = 0; i + 1 < records.size(); ++i) percents.push_back(std::stoi(records.at(i).at("percent")));
  EXPECT_EQ(percents, (std::vector<int>{10, 30, 100})) << out_.str();
}

// Every --json record names a chip by one figure whatever the operation: its
// device id is the one --info prints for it (--identity's text keeps the DID),
// its product id the one --info's record gives; --force-erase, which attaches
// no chip, learns neither and says so with null, as does an erase refused
// before any adapter is opened (a chip without a whole-chip erase).
TEST_F(ProgEngineOps, JsonRecordsOfEveryOperationNameTheChipAsItsTextDoes) {
  struct Case {
    const char* family;
    const char* part;
    bool identity;      // --identity offered (the program reads a UID)
    bool erase = true;  // -E and --force-erase offered
  };
  const Case cases[] = {
      {"Sylvex", "Sylvex", true},  {"Kezrel", "KZL003KD4AE", false, false}, {"Yoxmer", "YXM220KK8AE", true},
      {"Pravex", "Pravex", true},  {"Naxvol", "NXV602KE2AE", false},        {"Krivax", "Krivax", true},
      {"Xezvol", "Xezvol", false},  // an 8051 part, which the debug bus does not reach
  };
  // The result record: the last line of standard output that is one.
  auto result = [this] {
    std::istringstream lines(out_.str());
    std::map<std::string, std::string> last;
    for (std::string line; std::getline(lines, line);)
      if (line.rfind("{\"type\":\"result\"", 0) == 0) last = ParseRecord(line);
    return last;
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.family);
    ASSERT_NO_FATAL_FAILURE(MakeChip(c.part));
    if (!ProgOpsImagesBuilt()) GTEST_SKIP() << "target images not built";
    ASSERT_EQ(Prog({"--family", c.family, "--json", "--info"}), engine::kExitOk) << err_.str();
    const size_t at = out_.str().find("Device ID: ");
    ASSERT_NE(at, std::string::npos) << out_.str();
    const std::string infoId = HexWord(static_cast<uint32_t>(std::stoul(out_.str().substr(at + 11, 10), nullptr, 16)));
    auto info = result();
    EXPECT_EQ(info["operation"], "info");
    EXPECT_EQ(info["deviceId"], infoId);
    const std::string productId = info["productId"];
    EXPECT_EQ(productId.rfind("0x", 0), 0u) << productId;
    EXPECT_NE(productId, "0x00000000");

    const std::string image = Write("image.bin", Bytes(0x400, 78));
    const std::vector<std::vector<std::string>> operations = {{"--identity"},
                                                              {"-P", image},
                                                              {"-V", image},
                                                              {"-R", PathOf("back.bin")},
                                                              {"-R", "CFG"},
                                                              {"-E"},
                                                              {"--checksum", "0", "0x100"}};
    for (const std::vector<std::string>& op : operations) {
      SCOPED_TRACE(op[0] + " " + op.back());
      std::vector<std::string> args{"--family", c.family, "--json"};
      args.insert(args.end(), op.begin(), op.end());
      const int code = Prog(args);
      const auto record = result();
      ASSERT_FALSE(record.empty()) << out_.str();
      // Refusals that come after the chip was found: a family without a UID
      // to read, without CONFIG words, or whose flash does not start at 0.
      const bool refusedErase = op[0] == "-E" && !c.erase;
      if (op[0] == "--identity") {
        EXPECT_EQ(code, c.identity ? engine::kExitOk : engine::kExitFailed) << err_.str();
      } else if (refusedErase) {
        EXPECT_EQ(code, engine::kExitFailed) << err_.str();
      } else if (op.back() != "CFG" && op[0] != "--checksum") {
        EXPECT_EQ(code, engine::kExitOk) << err_.str();
      }
      // --identity's record gives the chip's DID.
      if (op[0] == "--identity" && c.identity) {
        EXPECT_NE(out_.str().find("\"did\":\"0x"), std::string::npos) << out_.str();
      }
      EXPECT_EQ(record.at("productId"), refusedErase ? "null" : productId);
      EXPECT_EQ(record.at("deviceId"), refusedErase ? "null" : infoId);
      // A failure's record says why, as its text does.
      EXPECT_EQ(record.at("ok"), code == engine::kExitOk ? "true" : "false");
      if (code != engine::kExitOk) {
        EXPECT_FALSE(record.at("error").empty()) << out_.str();
        EXPECT_NE(err_.str().find(record.at("error")), std::string::npos) << err_.str();
      }
    }

    ASSERT_EQ(Prog({"--family", c.family, "--json", "--force-erase"}), c.erase ? engine::kExitOk : engine::kExitFailed)
        << err_.str();
    const auto erased = result();
    EXPECT_EQ(erased.at("productId"), "null") << out_.str();
    EXPECT_EQ(erased.at("deviceId"), "null") << out_.str();
  }
}

// The help's lists of series without CONFIG words hold: each listed series
// refuses -R CFG and -W CFG, and Haxvel, whose word is read but never written,
// refuses -W CFG; a refusal of a command line understood ends with 1 (2 is for
// one not understood), with a result record, and leaves the chip as it was.
TEST_F(ProgEngineOps, TheSeriesTheHelpListsWithoutConfigWordsRefuseThem) {
  if (!ProgOpsImagesBuilt()) GTEST_SKIP() << "target images not built";
  const std::string usage = engine::ProgUsage();
  auto listAfter = [&usage](const std::string& label) {
    std::vector<std::string> names;
    const size_t at = usage.find(label);
    if (at == std::string::npos) return names;
    // The list runs on over the lines that end with a comma (the help wraps it).
    std::istringstream lines(usage.substr(at + label.size()));
    std::string text, line;
    while (std::getline(lines, line)) {
      const size_t first = line.find_first_not_of(' ');
      if (first == std::string::npos) continue;
      text += line.substr(first);
      if (text.back() != ',') break;
      text += ' ';
    }
    std::istringstream list(text);
    for (std::string name; std::getline(list, name, ',');) names.push_back(name.substr(name.find_first_not_of(' ')));
    return names;
  };
  const std::vector<std::string> none = listAfter("refused): "), unwritten = listAfter("(-R CFG reads them):");
  ASSERT_FALSE(none.empty()) << usage;
  EXPECT_EQ(unwritten, std::vector<std::string>{"Haxvel"}) << usage;
  EXPECT_EQ(std::find(none.begin(), none.end(), "Sylvex"), none.end());
  std::vector<std::string> all = none;
  all.insert(all.end(), unwritten.begin(), unwritten.end());
  for (const std::string& name : all) {
    SCOPED_TRACE(name);
    const std::optional<flows::FamilySeries> series = flows::FindFamilySeries(name);
    ASSERT_TRUE(series.has_value());
    std::optional<sim::ChipProfile> profile = sim::SeriesChip(series->seriesIndex);
    ASSERT_TRUE(profile.has_value());
    if (profile->trustZone) profile->secureDebug = true;
    link::InProcessHub::Instance().DetachAll();
    link::PortRegistry::Instance().SetTransports({std::make_shared<link::HubTransport>()});
    chip_ = std::make_shared<sim::SimTarget>(*profile);
    link::InProcessHub::Instance().Attach("a0", std::make_shared<sim::SimAdapter>(sim::SimAdapterConfig{}, chip_));
    auto memory = [this] {
      std::vector<std::vector<uint8_t>> bytes;
      for (const sim::ChipRegion& r : chip_->Profile().regions)
        if (r.kind != sim::RegionKind::Ram) bytes.push_back(chip_->Peek(r.base, r.size));
      return bytes;
    };
    const auto before = memory();
    const bool listedNone = std::find(none.begin(), none.end(), name) != none.end();
    const int read = Prog({"--family", name, "-R", "CFG"});
    if (listedNone) {
      EXPECT_EQ(read, engine::kExitFailed) << err_.str();
      EXPECT_NE(err_.str().find("have no CONFIG words"), std::string::npos) << err_.str();
    } else {
      EXPECT_EQ(read, engine::kExitOk) << err_.str();
      EXPECT_EQ(out_.str().rfind("CONFIG: 0x", 0), 0u) << out_.str();
    }
    EXPECT_EQ(Prog({"--family", name, "--json", "-W", "CFG", "FFFFFFFF"}), engine::kExitFailed) << err_.str();
    const std::string text = out_.str();
    const size_t record = text.rfind("{\"type\":\"result\"");
    ASSERT_NE(record, std::string::npos) << text;
    auto result = ParseRecord(text.substr(record, text.find('\n', record) - record));
    EXPECT_EQ(result["ok"], "false");
    EXPECT_FALSE(result["error"].empty());
    EXPECT_TRUE(memory() == before) << "a refused -W CFG changed the chip";
  }
}

// -P REGION FILE@OFFSET places the image behind what the region holds; an
// offset inside a page is refused with the erase and nothing changes.
TEST_F(ProgEngineOps, ARegionAtAnOffset) {
  ASSERT_NO_FATAL_FAILURE(MakeChip("Drazmir"));
  if (!ProgOpsImagesBuilt()) GTEST_SKIP() << "target images not built";
  const std::vector<uint8_t> kept = Bytes(0x1000, 73);
  ASSERT_TRUE(chip_->Load(0, kept));
  const std::vector<uint8_t> image = Bytes(0x403, 74);
  const std::string file = Write("part.bin", image);
  ASSERT_EQ(Prog({"--family", "Drazmir", "-P", "APROM", file + "@0x3000"}), engine::kExitOk) << err_.str();
  EXPECT_EQ(chip_->Peek(0x3000, static_cast<uint32_t>(image.size())), image);
  EXPECT_EQ(chip_->Peek(0, 0x1000), kept);
  ASSERT_EQ(Prog({"--family", "Drazmir", "-P", file + "@256"}), engine::kExitFailed);
  EXPECT_NE(err_.str().find(
                "Offset 0x100 is not a multiple of the 512-byte flash page; erase would destroy the data before it."),
            std::string::npos)
      << err_.str();
  EXPECT_EQ(chip_->Peek(0, 0x1000), kept);
  // Without the erase (on erased flash) any offset is taken.
  ASSERT_EQ(Prog({"--family", "Drazmir", "-P", file + "@0x1100", "--no-erase", "--reset"}), engine::kExitOk)
      << err_.str();
  EXPECT_EQ(chip_->Peek(0x1100, static_cast<uint32_t>(image.size())), image);
  EXPECT_EQ(chip_->Peek(0, 0x1000), kept);
  // A HEX image carries its addresses: an offset beside it is refused, and
  // the chip keeps what it held.
  const std::string text = ":0100000005FA\n:00000001FF\n";
  const std::string hex = Write("part.hex", std::vector<uint8_t>(text.begin(), text.end()));
  ASSERT_EQ(Prog({"--family", "Drazmir", "-P", hex + "@0x200"}), engine::kExitUsage);
  EXPECT_NE(err_.str().find("carries its own addresses"), std::string::npos) << err_.str();
  EXPECT_EQ(chip_->Peek(0, 0x1000), kept);
}

// --reset with a region, an offset or --no-erase runs on the family's engine
// as the main flash's -P does: the image lands where it was asked, and the
// chip is let go at the end with the family's release, so it runs the new
// program. Without --reset the region's program lets no chip go.
TEST_F(ProgEngineOps, ResetAfterARegionAnOffsetOrWithoutErase) {
  if (!ProgOpsImagesBuilt()) GTEST_SKIP() << "target images not built";
  const std::vector<uint8_t> image = Bytes(0x400, 75);
  const std::string file = Write("reset.bin", image);
  const flows::ResetRequest release = flows::FindFamilySeries("Drazmir")->description.releaseAfterProgramReset;
  struct Row {
    std::vector<std::string> args;
    uint32_t at;
    bool reset;
  } rows[] = {
      {{"-P", "APROM", file, "--reset"}, 0, true},
      {{"-P", file + "@0x2000", "--reset"}, 0x2000, true},
      {{"-P", file, "--no-erase", "--reset"}, 0, true},
      {{"-P", "APROM", file}, 0, false},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.args[1] + (r.args.size() > 2 ? " " + r.args[2] : std::string()));
    link::InProcessHub::Instance().DetachAll();
    link::PortRegistry::Instance().SetTransports({std::make_shared<link::HubTransport>()});
    auto chip = std::make_shared<sim::SimTarget>(*sim::PartChip("Drazmir"));
    auto adapter = std::make_shared<sim::SimAdapter>(sim::SimAdapterConfig{}, chip);
    link::InProcessHub::Instance().Attach("a0", adapter);
    std::vector<std::string> args = {"--family", "Drazmir"};
    args.insert(args.end(), r.args.begin(), r.args.end());
    ASSERT_EQ(Prog(args), engine::kExitOk) << err_.str();
    EXPECT_EQ(chip->Peek(r.at, static_cast<uint32_t>(image.size())), image);
    // The family engine's own lines, not the session run's.
    EXPECT_NE(err_.str().find("Connecting to target MCU..."), std::string::npos) << err_.str();
    const std::vector<std::array<uint32_t, 5>> resets = adapter->Resets();
    ASSERT_FALSE(resets.empty());
    const bool released = resets.back()[0] == uint32_t(release.method) && resets.back()[1] == uint32_t(release.type) &&
                          resets.back()[2] == uint32_t(release.value);
    EXPECT_EQ(released, r.reset) << err_.str();
    EXPECT_EQ(err_.str().find("it runs the new program") != std::string::npos, r.reset) << err_.str();
  }
}

// -V FILE@OFFSET compares a binary image where -P FILE@OFFSET placed it, on a
// family's own engine (Drazmir) and on the session's run (Zelvix): the image
// the simulated chip holds there matches, the same file at another place or a
// byte changed in the chip does not, and an image past the region's end is
// refused as -P refuses it. The chip is read, never changed, by each compare.
TEST_F(ProgEngineOps, AnImageAtAnOffsetIsComparedWhereItWasPlaced) {
  struct Row {
    const char* what;
    std::string at;  // after the file
    bool region;     // the main flash named as a region
    int code;
    const char* told;  // where the compare fails: the chip address's offset in the main flash
    uint32_t differs = 0;
  };
  for (const char* family : {"Drazmir", "Zelvix"}) {
    SCOPED_TRACE(family);
    ASSERT_NO_FATAL_FAILURE(MakeChip(family));
    if (!ProgOpsImagesBuilt()) GTEST_SKIP() << "target images not built";
    const sim::ChipRegion* aprom = chip_->Profile().FindRegion("APROM");
    ASSERT_NE(aprom, nullptr);
    const uint32_t offset = 0x4000;
    const std::vector<uint8_t> image = Bytes(0x403, 75);
    const std::string file = Write("placed.bin", image);
    ASSERT_EQ(Prog({"--family", family, "-P", file + "@0x4000"}), engine::kExitOk) << err_.str();
    ASSERT_EQ(chip_->Peek(aprom->base + offset, static_cast<uint32_t>(image.size())), image);
    const std::vector<uint8_t> held = chip_->Peek(aprom->base, aprom->size);
    const Row rows[] = {
        {"where it was placed", "@0x4000", false, engine::kExitOk, " matches "},
        {"in the main flash named", "@16384", true, engine::kExitOk, " matches "},
        {"at the region's start", "", false, engine::kExitFailed, "First difference at ", 0},
        {"a page on", "@0x4200", false, engine::kExitFailed, "First difference at ", 0x4200},
        {"past the region's end", "@0xFFFFF000", false, engine::kExitFailed,
         "File does not fit the region at that offset."},
    };
    for (const Row& r : rows) {
      SCOPED_TRACE(r.what);
      std::vector<std::string> args = {"--family", family, "-V"};
      if (r.region) args.push_back("APROM");
      args.push_back(file + r.at);
      EXPECT_EQ(Prog(args), r.code) << err_.str();
      std::string told = r.told;
      if (told == "First difference at ") told += HexWord(aprom->base + r.differs);
      EXPECT_NE(err_.str().find(told), std::string::npos) << err_.str();
      EXPECT_EQ(chip_->Peek(aprom->base, aprom->size), held);
    }
    // A byte the chip holds otherwise, inside the image: the compare names it.
    ASSERT_TRUE(chip_->Load(aprom->base + offset + 0x102, std::vector<uint8_t>{static_cast<uint8_t>(~image[0x102])}));
    EXPECT_EQ(Prog({"--family", family, "-V", file + "@0x4000"}), engine::kExitFailed) << err_.str();
    EXPECT_NE(err_.str().find("First difference at " + HexWord(aprom->base + offset + 0x102)), std::string::npos)
        << err_.str();
  }
}

// A Wazrel code image at an offset, inside the boot block and past it, with
// and without a key in use: the flash holds it where the offset puts it, as the
// chip's cipher leaves it, the rest of its sector erased; the bytes before it
// and past its sector keep what they held, and -R gives the image back.
TEST_F(ProgEngineOps, AWazrelCodeImageAtAnOffset) {
  const std::array<uint32_t, 2> key{0x2468ACE1u, 0x13579BDFu};
  struct Case {
    uint32_t offset;
    bool keyInUse;
  };
  for (const Case& c : {Case{0x1000, false}, Case{0x9000, false}, Case{0x1000, true}, Case{0x9000, true}}) {
    SCOPED_TRACE(std::to_string(c.offset) + (c.keyInUse ? " with a key in use" : " without a key"));
    ASSERT_NO_FATAL_FAILURE(MakeChip("Wazrel"));
    if (c.keyInUse) {
      // Written into the key area; the chip takes it into use at the run's reset.
      std::array<uint32_t, 10> words{};
      words[0] = key[0];
      words[1] = key[1];
      words[9] = link::proto::kMtpRequestConstant;
      ASSERT_TRUE(chip_->MtpRequest(words, 4 | 2).has_value());
    }
    const std::vector<uint8_t> old = Bytes(0x10000, 81);
    ASSERT_TRUE(chip_->ExternalFlash()->Load(0, old));
    const std::vector<uint8_t> image = Bytes(0x403, 82);
    const std::string file = Write("code.bin", image) + "@" + std::to_string(c.offset);
    ASSERT_EQ(Prog({"--family", "Wazrel", "-P", file}), engine::kExitOk) << err_.str();
    // The sector: the image, then erased bytes (a word the image ends in is
    // enciphered whole).
    std::vector<uint8_t> sector = image;
    sector.resize(0x1000, 0xFF);
    if (c.keyInUse) sim::MtpKeyArea::Apply(key, c.offset, sector);
    const auto board = [&](uint32_t at, uint32_t n) { return chip_->ExternalFlash()->Read(at, n); };
    EXPECT_EQ(board(c.offset, 0x1000), sector);
    EXPECT_EQ(board(0, c.offset), std::vector<uint8_t>(old.begin(), old.begin() + c.offset));
    const uint32_t sectorEnd = c.offset + 0x1000;
    EXPECT_EQ(board(sectorEnd, 0x10000 - sectorEnd), std::vector<uint8_t>(old.begin() + sectorEnd, old.end()));
    // -R reads the image back as the chip gives it.
    ASSERT_EQ(Prog({"--family", "Wazrel", "-R", PathOf("back.bin")}), engine::kExitOk) << err_.str();
    const std::vector<uint8_t> back = ReadAll(PathOf("back.bin"));
    ASSERT_GE(back.size(), c.offset + image.size());
    EXPECT_EQ(std::vector<uint8_t>(back.begin() + c.offset, back.begin() + c.offset + image.size()), image);
  }
}

// FILE@OFFSET on a HEX image is a mistake of the command line: refused as its
// others are, before any adapter is looked for (none is attached here), by the
// session's run and by a family's own engine alike.
TEST_F(ProgEngineOps, AnOffsetOnAHexImageIsRefusedBeforeTheAdapter) {
  const std::string text = ":0100000005FA\n:00000001FF\n";
  const std::string hex = Write("part.hex", std::vector<uint8_t>(text.begin(), text.end()));
  link::InProcessHub::Instance().DetachAll();
  link::PortRegistry::Instance().SetTransports({std::make_shared<link::HubTransport>()});
  for (const char* family : {"Drazmir", "Yoxmer", "Wazrel"}) {
    SCOPED_TRACE(family);
    for (const std::vector<std::string>& place : {std::vector<std::string>{}, std::vector<std::string>{"APROM"}}) {
      std::vector<std::string> args{"--family", family, "--json", "-P"};
      if (!place.empty() && std::string(family) != "Wazrel") args.insert(args.end(), place.begin(), place.end());
      args.push_back(hex + "@0x200");
      ASSERT_EQ(Prog(args), engine::kExitUsage) << err_.str();
      EXPECT_NE(err_.str().find("part.hex: an Intel HEX image carries its own addresses; @OFFSET is for binary "
                                "images only; see quillon-prog --help"),
                std::string::npos)
          << err_.str();
      const auto records = Records(out_.str());
      ASSERT_FALSE(records.empty()) << out_.str();
      EXPECT_EQ(records.back().at("ok"), "false");
      EXPECT_NE(records.back().at("error").find("carries its own addresses"), std::string::npos);
    }
  }
}

TEST(ProgEngineOpsUsage, NewSwitchesEndWithTwoWhenNotUnderstood) {
  struct Case {
    std::vector<std::string> args;
    const char* reason;
  };
  const Case cases[] = {
      {{"--family", "Sylvex", "-W"}, "-W takes CFG W0 [W1 ...] or NSCBA ADDR"},
      {{"--family", "Sylvex", "-W", "CFG"}, "-W CFG needs the CONFIG words"},
      {{"--family", "Sylvex", "-W", "CFG", "XYZ"}, "-W CFG takes hexadecimal CONFIG words"},
      {{"--family", "Sylvex", "-W", "NSCBA"}, "-W NSCBA takes one address"},
      {{"--family", "Sylvex", "-E", "-W", "CFG", "1"}, "only one of"},
      {{"--family", "Sylvex", "-P", "CFG", "a.bin"}, "Program CONFIG via the CONFIG-words command (-W CFG)"},
      {{"--family", "Sylvex", "-V", "cfg", "a.bin"}, "CONFIG verify is not supported"},
      {{"--family", "Sylvex", "-P", "a.bin@zz"}, "FILE@OFFSET takes an offset"},
      {{"--family", "Sylvex", "--reset", "-R", "a.bin"}, "--reset goes with -P only"},
  };
  for (const Case& c : cases) {
    std::ostringstream out, err;
    EXPECT_EQ(engine::RunProg(c.args, out, err), engine::kExitUsage) << c.reason;
    EXPECT_NE(err.str().find(c.reason), std::string::npos) << err.str();
    // A reason that is a sentence leads into the pointer to the help without its own full stop.
    EXPECT_EQ(err.str().find(".;"), std::string::npos) << err.str();
  }
  {
    std::ostringstream out, err;
    EXPECT_EQ(engine::RunProg({"--family", "Sylvex", "-V", "cfg", "a.bin"}, out, err), engine::kExitUsage);
    EXPECT_EQ(err.str(),
              "quillon-prog: CONFIG verify is not supported; read CONFIG (-R CFG) and compare; see quillon-prog "
              "--help\n");
  }
  std::string error;
  auto o = engine::ParseProgArguments({"--family", "Krivax", "-W", "cfg", "0xFFFFFF7F", "ffff5a5a", "--json"}, error);
  ASSERT_TRUE(o) << error;
  EXPECT_EQ(o->operation, engine::ProgOperation::WriteConfig);
  EXPECT_EQ(o->configWords, (std::vector<uint32_t>{0xFFFFFF7Fu, 0xFFFF5A5Au}));
  EXPECT_TRUE(o->json);
  o = engine::ParseProgArguments({"--family", "Krivax", "-W", "NSCBA", "0x80040000"}, error);
  ASSERT_TRUE(o) << error;
  EXPECT_EQ(o->operation, engine::ProgOperation::WriteNscba);
  EXPECT_EQ(o->nscba, 0x80040000u);
  o = engine::ParseProgArguments({"--family", "Krivax", "-R", "CFG", "cfg.bin"}, error);
  ASSERT_TRUE(o) << error;
  EXPECT_EQ(o->operation, engine::ProgOperation::ReadConfig);
  EXPECT_EQ(o->file, "cfg.bin");
  EXPECT_TRUE(o->region.empty());
  o = engine::ParseProgArguments({"--family", "Krivax", "-P", "LDROM", "x@b.bin@0x800", "--reset"}, error);
  ASSERT_TRUE(o) << error;
  EXPECT_EQ(o->region, "LDROM");
  EXPECT_EQ(o->file, "x@b.bin");
  EXPECT_EQ(o->offset, 0x800u);
  EXPECT_TRUE(o->reset);
}

// One reader for every number quillon-prog takes: decimal, or hexadecimal
// after 0x; a leading 0 stays decimal, whichever switch the number follows.
TEST(ProgNumbers, DecimalOrHexadecimalAfter0xForEverySwitch) {
  struct Case {
    const char* text;
    bool ok;
    uint32_t value;
  };
  const Case cases[] = {
      {"0", true, 0},
      {"010", true, 10},
      {"4096", true, 4096},
      {"0x10", true, 0x10},
      {"0X1f", true, 0x1F},
      {"0xFFFFFFFF", true, 0xFFFFFFFFu},
      {"4294967295", true, 0xFFFFFFFFu},
      {"00000000010", false, 0},
      {"4294967296", false, 0},
      {"0x100000000", false, 0},
      {"0x", false, 0},
      {"", false, 0},
      {"-1", false, 0},
      {"+1", false, 0},
      {"12a", false, 0},
      {"0x1g", false, 0},
      {"1 ", false, 0},
      {"0b1", false, 0},
  };
  for (const Case& c : cases) {
    uint32_t value = 0xDEADBEEFu;
    EXPECT_EQ(engine::ParseProgNumber(c.text, value), c.ok) << '"' << c.text << '"';
    // A refused number leaves the value as it was.
    EXPECT_EQ(value, c.ok ? c.value : 0xDEADBEEFu) << '"' << c.text << '"';
  }
  // The switches that take numbers all read "010" as ten and 0x10 as sixteen.
  for (const auto& [text, value] : {std::pair<std::string, uint32_t>{"010", 10}, {"0x10", 16}}) {
    std::string error;
    auto o = engine::ParseProgArguments({"--family", "Krivax", "--checksum", text, text}, error);
    ASSERT_TRUE(o) << error;
    EXPECT_EQ(o->checksumAddress, value);
    EXPECT_EQ(o->checksumCount, value);
    o = engine::ParseProgArguments({"--family", "Krivax", "-W", "NSCBA", text}, error);
    ASSERT_TRUE(o) << error;
    EXPECT_EQ(o->nscba, value);
    o = engine::ParseProgArguments({"--family", "Krivax", "-P", "a.bin@" + text}, error);
    ASSERT_TRUE(o) << error;
    EXPECT_EQ(o->offset, value);
  }
  // A word no switch takes is refused alike everywhere.
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"--family", "Krivax", "--checksum", "08", "0o1"},
        {"--family", "Krivax", "-W", "NSCBA", "1e3"},
        {"--family", "Krivax", "-P", "a.bin@0x"},
        {"--family", "Krivax", "-W", "XOM", "0", "0x1000", "x2"}}) {
    std::ostringstream out, err;
    EXPECT_EQ(engine::RunProg(args, out, err), engine::kExitUsage) << args[3];
  }
}

}  // namespace
}  // namespace quillon::test
