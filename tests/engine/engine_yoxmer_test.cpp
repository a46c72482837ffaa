// The Yoxmer engine through quillon-prog, in-process against a simulated
// Yoxmer chip: what it programs is read from the simulated chip's memory.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <filesystem>
#include <functional>
#include <fstream>
#include <iterator>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "config/app_config.hpp"
#include "engine/engine_factory.hpp"
#include "engine/session_engine.hpp"
#include "engine/prog_command.hpp"
#include "engine/yoxmer_engine.hpp"
#include "link/hub_transport.hpp"
#include "link/port_registry.hpp"
#include "sim/parts/part_chip.hpp"
#include "sim/sim_adapter.hpp"
#include "sim/target/sim_target.hpp"
#include "tests/support/random_bytes.hpp"
#include "tests/support/temp_folder.hpp"

namespace quillon::test {
namespace {

namespace fs = std::filesystem;

bool YoxmerImagesBuilt() { return fs::exists(fs::path(QUILLON_BINARY_DIR) / "FlashAlgorithm_Yoxmer.a"); }

std::vector<uint8_t> FileBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The lines quillon-prog (or a log sink) wrote, without the program's name.
std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) {
    const std::string prefix = "quillon-prog: ";
    lines.push_back(line.rfind(prefix, 0) == 0 ? line.substr(prefix.size()) : line);
  }
  return lines;
}

// Whether `wanted` appear in `lines` in this order (others between them).
bool InOrder(const std::vector<std::string>& lines, const std::vector<std::string>& wanted) {
  size_t at = 0;
  for (const std::string& line : lines)
    if (at < wanted.size() && line == wanted[at]) ++at;
  return at == wanted.size();
}

class YoxmerEngine : public TempFolder, public ::testing::Test {
 protected:
  YoxmerEngine() : TempFolder("quillon-yoxmer") {}
  void SetUp() override {
    ::setenv("XDG_CONFIG_HOME", (dir / "config").c_str(), 1);
    link::InProcessHub::Instance().DetachAll();
    link::PortRegistry::Instance().SetTransports({std::make_shared<link::HubTransport>()});
    auto profile = sim::PartChip("Yoxmer");
    ASSERT_TRUE(profile.has_value());
    chip_ = std::make_shared<sim::SimTarget>(*profile);
    link::InProcessHub::Instance().Attach("a0", std::make_shared<sim::SimAdapter>(sim::SimAdapterConfig{}, chip_));
  }
  void TearDown() override {
    link::PortRegistry::Instance().CloseAll();
    link::InProcessHub::Instance().DetachAll();
    ::unsetenv("XDG_CONFIG_HOME");
  }
  int Prog(const std::vector<std::string>& args) {
    out_.str("");
    err_.str("");
    return engine::RunProg(args, out_, err_);
  }
  const sim::ChipRegion& Region(const char* name) {
    const sim::ChipRegion* r = chip_->Profile().FindRegion(name);
    EXPECT_NE(r, nullptr) << name;
    static const sim::ChipRegion none{};
    return r ? *r : none;
  }

  std::shared_ptr<sim::SimTarget> chip_;
  std::ostringstream out_, err_;
};

// The factory gives the Yoxmer key its own engine, with the nine region keys
// of its front ends bound to the settings.
TEST(YoxmerEngineObject, FactoryAndRegions) {
  CAppConfig_All settings;
  for (int id : {71, 81}) {
    std::unique_ptr<engine::CChipProgrammer> made;
    engine::CreateChipProgrammer(made, id, id, &settings);
    ASSERT_NE(dynamic_cast<engine::CChipProgrammerYoxmer*>(made.get()), nullptr) << id;
    EXPECT_EQ(made->GetChipInfo(), "");  // not connected
    const engine::RegionList list = made->GetRegions();
    std::vector<std::string> keys;
    for (const auto& e : list.entries) keys.push_back(e.key);
    EXPECT_EQ(keys, (std::vector<std::string>{"APROM", "APROMBank1", "APROMNS", "APROMNSBank1", "LDROM", "NVM", "OTP",
                                              "KS", "SPIM"}));
    list.entries[7].setSelected(true);
    list.entries[7].setFilePath("ks.bin");
    EXPECT_TRUE(settings.TavrelM55_program_ks);
    EXPECT_EQ(settings.TavrelM55_file_ks, "ks.bin");
    settings.TavrelM55_program_ks = false;
  }
  EXPECT_EQ(engine::YoxmerRowName("APROMBank1"), "APROM BANK1");
  EXPECT_EQ(engine::YoxmerRowName("apromnsbank1"), "APROM_NS BANK1");
  EXPECT_EQ(engine::YoxmerRowName("LDROM"), "LDROM");
  std::unique_ptr<engine::CChipProgrammer> bare;
  engine::CreateChipProgrammer(bare, 71, 71, nullptr);
  for (const auto& e : bare->GetRegions().entries) EXPECT_FALSE(e.getSelected) << e.key;
}

// Program, verify and read back the APROM, then LDROM by its key; every byte is checked in the simulated chip.
TEST_F(YoxmerEngine, ProgramVerifyReadThroughQuillonProg) {
  if (!YoxmerImagesBuilt()) GTEST_SKIP() << "target images not built";
  const sim::ChipRegion& aprom = Region("APROM");
  const std::vector<uint8_t> image = Bytes(0x2403, 81);
  const std::string file = Write("aprom.bin", image);
  ASSERT_EQ(Prog({"--family", "Yoxmer", "-P", file}), engine::kExitOk) << err_.str();
  EXPECT_EQ(chip_->Peek(aprom.base, static_cast<uint32_t>(image.size())), image);
  ASSERT_EQ(Prog({"--family", "Yoxmer", "-V", file}), engine::kExitOk) << err_.str();
  // The connect loads the algorithm: the compare says so once, with no load line after it.
  EXPECT_TRUE(InOrder(Lines(err_.str()), {"Connecting to target MCU...", "Target MCU connected, algorithm loaded.",
                                          "Loading reference file...", "Verify OK - flash matches file"}))
      << err_.str();
  EXPECT_EQ(err_.str().find("Loading algorithm"), std::string::npos) << err_.str();
  std::vector<uint8_t> wrong = image;
  wrong[0x1234] ^= 0x11;
  EXPECT_EQ(Prog({"--family", "Yoxmer", "-V", Write("wrong.bin", wrong)}), engine::kExitFailed);
  const std::string back = (dir / "back.bin").string();
  ASSERT_EQ(Prog({"--family", "Yoxmer", "-R", back}), engine::kExitOk) << err_.str();
  EXPECT_TRUE(InOrder(Lines(err_.str()),
                      {"Connecting to target MCU...", "Target MCU connected, algorithm loaded.", "Reading flash..."}))
      << err_.str();
  EXPECT_EQ(err_.str().find("Loading algorithm"), std::string::npos) << err_.str();
  const std::vector<uint8_t> read = FileBytes(back);
  ASSERT_GE(read.size(), image.size());
  EXPECT_TRUE(std::equal(image.begin(), image.end(), read.begin()));

  const sim::ChipRegion& ldrom = Region("LDROM");
  const std::vector<uint8_t> boot = Bytes(0x800, 82);
  ASSERT_EQ(Prog({"--family", "Yoxmer", "-P", "LDROM", Write("ldrom.bin", boot)}), engine::kExitOk) << err_.str();
  EXPECT_EQ(chip_->Peek(ldrom.base, static_cast<uint32_t>(boot.size())), boot);
  EXPECT_EQ(chip_->Peek(aprom.base, static_cast<uint32_t>(image.size())), image);
}

// The image program tells its phases as the run reaches them: the connect
// with its key exchange, the erase (the chip's, then the algorithm loaded
// again; or the image's sectors), the writing and the compare.
TEST_F(YoxmerEngine, TheImageProgramTellsItsPhasesInOrder) {
  if (!YoxmerImagesBuilt()) GTEST_SKIP() << "target images not built";
  const sim::ChipRegion& aprom = Region("APROM");
  const std::vector<uint8_t> image = Bytes(0x1203, 83), far = Bytes(0x400, 84);
  const std::string file = Write("image.bin", image);
  CAppConfig_All settings;
  ASSERT_TRUE(engine::LoadEngineSettings(settings));
  // No region chosen in the settings: the run writes the request's image.
  for (bool CAppConfig_All::*chosen :
       {&CAppConfig_All::TavrelM55_program_aprom, &CAppConfig_All::TavrelM55_program_aprom_bank1,
        &CAppConfig_All::TavrelM55_program_apromns, &CAppConfig_All::TavrelM55_program_apromns_bank1,
        &CAppConfig_All::TavrelM55_program_ldrom, &CAppConfig_All::TavrelM55_program_nvm,
        &CAppConfig_All::TavrelM55_program_otp, &CAppConfig_All::TavrelM55_program_ks,
        &CAppConfig_All::TavrelM55_program_spim, &CAppConfig_All::TavrelM55_program_chip_setting})
    settings.*chosen = false;
  for (const bool chipErase : {false, true}) {
    SCOPED_TRACE(chipErase ? "chip erase" : "sector erase");
    ASSERT_TRUE(chip_->Load(aprom.base + 0x20000, far));
    std::unique_ptr<engine::CChipProgrammer> made;
    engine::CreateChipProgrammer(made, 71, 71, &settings);
    ASSERT_NE(made, nullptr);
    std::ostringstream log;
    made->logSink = [&log](const std::string& line) { log << line << "\n"; };
    engine::ProgramRequest request;
    request.imageFile = file;
    request.eraseFirst = chipErase;
    request.verifyAfter = true;
    std::string err;
    ASSERT_TRUE(made->Program(request, err)) << err << "\n" << log.str();
    EXPECT_EQ(chip_->Peek(aprom.base, static_cast<uint32_t>(image.size())), image);
    EXPECT_EQ(chip_->Peek(aprom.base + 0x20000, static_cast<uint32_t>(far.size())),
              chipErase ? std::vector<uint8_t>(far.size(), 0xFF) : far);
    const std::vector<std::string> lines = Lines(log.str());
    const std::string writing = "Programming " + std::to_string(image.size()) + " bytes...";
    std::vector<std::string> wanted = {"Connecting to target MCU (with password exchange)...",
                                       "Target MCU connected, algorithm loaded.", "Loading APROM file..."};
    if (chipErase)
      wanted.insert(wanted.end(), {"Erasing flash (chip erase)...", "Erase complete.",
                                   "Reloading algorithm after chip erase...", "Algorithm reloaded."});
    else
      wanted.insert(wanted.end(), {"Erasing sectors...", "Sector erase complete."});
    wanted.insert(wanted.end(), {writing, "Programming complete.", "Verifying...", "Verify OK."});
    EXPECT_TRUE(InOrder(lines, wanted)) << log.str();
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "Connecting to target MCU..."), 0) << log.str();
    EXPECT_EQ(log.str().find("Loading algorithm"), std::string::npos) << log.str();
  }
}

// A chip that grants no secure debug: an image for the secure APROM (the
// default region) is refused and never lands on the non-secure flash; one
// named for APROM_NS goes there.
TEST_F(YoxmerEngine, AnApromImageIsNotWrittenToTheNonSecureFlash) {
  if (!YoxmerImagesBuilt()) GTEST_SKIP() << "target images not built";
  link::InProcessHub::Instance().DetachAll();
  auto profile = sim::PartChip("Yoxmer");
  ASSERT_TRUE(profile.has_value());
  profile->secureDebug = false;
  chip_ = std::make_shared<sim::SimTarget>(*profile);
  link::InProcessHub::Instance().Attach("a0", std::make_shared<sim::SimAdapter>(sim::SimAdapterConfig{}, chip_));
  constexpr uint32_t kBoundary = 0x180000;
  std::vector<uint8_t> word(4);
  for (int b = 0; b < 4; ++b) word[b] = static_cast<uint8_t>(kBoundary >> (8 * b));
  ASSERT_TRUE(chip_->Load(0x0F300030u, word));
  chip_->ResetChip(false);
  const std::vector<uint8_t> image = Bytes(0x600, 83);
  const std::string file = Write("app.bin", image);
  struct Refused {
    std::vector<std::string> args;
    const char* text;
  } const refused[] = {
      {{"--family", "Yoxmer", "-P", file}, "APROM is selected, but the connected chip has no such region in reach"},
      {{"--family", "Yoxmer", "-P", "APROM", file}, "grants no secure debug"},
      // The chip has no non-secure bank 1 either.
      {{"--family", "Yoxmer", "-P", "APROMBank1", file}, "Region not present on this chip: it has no APROM BANK1"},
  };
  for (const Refused& r : refused) {
    SCOPED_TRACE(r.args[3]);
    EXPECT_NE(Prog(r.args), engine::kExitOk);
    EXPECT_NE((out_.str() + err_.str()).find(r.text), std::string::npos) << out_.str() << err_.str();
    EXPECT_EQ(chip_->Peek(kBoundary, 0x600), std::vector<uint8_t>(0x600, 0xFF));
  }
  ASSERT_EQ(Prog({"--family", "Yoxmer", "-P", "APROM_NS", file}), engine::kExitOk) << err_.str();
  EXPECT_EQ(chip_->Peek(kBoundary, static_cast<uint32_t>(image.size())), image);
}

// The chip has no data flash of its own: an NVM image is refused and never
// lands on LDROM.
TEST_F(YoxmerEngine, NvmImageNeverLandsOnLdrom) {
  if (!YoxmerImagesBuilt()) GTEST_SKIP() << "target images not built";
  const sim::ChipRegion& ldrom = Region("LDROM");
  const std::vector<uint8_t> boot = Bytes(0x400, 84);
  ASSERT_TRUE(chip_->Load(ldrom.base, boot));
  EXPECT_NE(Prog({"--family", "Yoxmer", "-P", "NVM", Write("nvm.bin", Bytes(0x200, 85))}), engine::kExitOk);
  EXPECT_EQ(chip_->Peek(ldrom.base, static_cast<uint32_t>(boot.size())), boot);
}

std::vector<uint8_t> YoxmerWordBytes(uint32_t v) {
  return {uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)};
}

// The settings of a region program: the delivered ones with the APROM (its
// file the run's image), LDROM and OTP selected, a serial number in the
// APROM image, the boundary word of the chip setting and the root-of-trust key
// in the key store.
class YoxmerRegions : public YoxmerEngine {
 protected:
  void SetUp() override {
    YoxmerEngine::SetUp();
    ASSERT_TRUE(engine::LoadEngineSettings(c_));
    c_.TavrelM55_program_aprom = true;
    c_.TavrelM55_file_aprom.clear();
    c_.TavrelM55_program_ldrom = true;
    c_.TavrelM55_file_ldrom = Write("ldrom.bin", ldrom_);
    c_.TavrelM55_program_otp = true;
    c_.TavrelM55_file_otp = Write("otp.bin", otp_);
    c_.TavrelM55_program_option_sn_write = true;
    c_.TavrelM55_program_option_sn_address = Region("APROM").base + 0x100;
    c_.TavrelM55_program_option_sn_start = 0x12345678u;
    c_.TavrelM55_program_chip_setting = true;
    c_.TavrelM55_nscba_write = true;
    c_.TavrelM55_nscba_address = kBoundary;
    c_.TavrelM55_program_ks = true;
    c_.TavrelM55_file_ks = Write("rotpk.bin", rotpk_);
    c_.TavrelM55_name_ks.clear();
    c_.TavrelM55_ks_otpkey_operation = 0x1u;
    c_.TavrelM55_ks_otpkey_write_flag = 0x3u;
    c_.TavrelM55_program_spim = true;
    c_.TavrelM55_file_spim = Write("spim.bin", spim_);
    c_.TavrelM55_spim_flash_base = 0x82000000u + kSpimOffset;
    c_.TavrelM55_config_history.clear();
    std::array<uint32_t, 11> row;
    row.fill(0xFFFFFFFFu);
    row[0] = kConfig0;
    c_.TavrelM55_config_history.push_front(row);
  }
  // The engine's run of the whole configuration, as a front end asks for it
  // (the regions the settings select and their chip setting; the command
  // line's -P writes no chip setting), its log in err_.
  int ProgramAll(const std::string& file) {
    std::unique_ptr<engine::CChipProgrammer> made;
    engine::CreateChipProgrammer(made, 71, 71, &c_);
    if (!made) return engine::kExitFailed;
    err_.str("");
    made->logSink = [this](const std::string& line) { err_ << line << "\n"; };
    engine::ProgramRequest request;
    request.imageFile = file;
    request.eraseFirst = false;
    std::string text;
    const bool ok = made->Program(request, text);
    err_ << text << "\n";
    return ok ? engine::kExitOk : engine::kExitFailed;
  }

  static constexpr uint32_t kBoundary = 0x1C0000u, kSpimOffset = 0x3000u, kConfig0 = 0xFFFFFF7Fu;
  CAppConfig_All c_;
  const std::vector<uint8_t> aprom_ = Bytes(0x1403, 86), ldrom_ = Bytes(0x600, 87), otp_ = Bytes(0x20, 88),
                             rotpk_ = Bytes(64, 89), spim_ = Bytes(0x1805, 94);
};

// One run with regions selected in the settings: every region, the serial
// number, the boundary word and the key store reach the simulated chip, and
// after its power cycle the chip keeps them and splits its flash at the boundary.
TEST_F(YoxmerRegions, SelectedRegionsAndSettingsTakeEffectAfterAPowerCycle) {
  if (!YoxmerImagesBuilt()) GTEST_SKIP() << "target images not built";
  ASSERT_EQ(ProgramAll(Write("aprom.bin", aprom_)), engine::kExitOk) << err_.str();
  for (const char* line :
       {"Programming region: APROM", "Programming region: LDROM", "Programming region: OTP", "Programming region: SPIM",
        "Serial number 0x12345678 written at 0x00100100 (APROM)", "CONFIG written.", "NSCBA written.",
        "Key Store: 2 entries written.", "Verify OK: LDROM", "All selected operations completed."})
    EXPECT_NE(err_.str().find(line), std::string::npos) << line << "\n" << err_.str();
  // The lines come as the run reaches each phase: the serial number at the
  // images, the erase and its end, each region as it is written, the end of
  // the writing with the chip setting and the key store, then the compare.
  const std::vector<std::string> lines = Lines(err_.str());
  for (const char* region : {"APROM", "LDROM", "OTP"})
    EXPECT_TRUE(InOrder(
        lines,
        {"Connecting to target MCU (with password exchange)...", "Target MCU connected, algorithm loaded.",
         "Serial number 0x12345678 written at 0x00100100 (APROM)", "Erasing sectors per region...",
         "Sector erase complete.", std::string("Programming region: ") + region, "Flash region programming complete.",
         "CONFIG written.", "NSCBA written.", "Key Store: 2 entries written.", "Verifying regions...",
         std::string("Verify OK: ") + region, "All selected operations completed."}))
        << region << "\n"
        << err_.str();
  chip_->PowerCycle();

  std::vector<uint8_t> stamped = aprom_;
  const std::vector<uint8_t> serial = YoxmerWordBytes(0x12345678u);
  std::copy(serial.begin(), serial.end(), stamped.begin() + 0x100);
  EXPECT_EQ(chip_->Peek(Region("APROM").base, static_cast<uint32_t>(stamped.size())), stamped);
  EXPECT_EQ(chip_->Peek(Region("LDROM").base, static_cast<uint32_t>(ldrom_.size())), ldrom_);
  EXPECT_EQ(chip_->Peek(Region("OTP").base, static_cast<uint32_t>(otp_.size())), otp_);
  ASSERT_NE(chip_->Profile().nscbaAddress, 0u);
  EXPECT_EQ(chip_->Peek(chip_->Profile().nscbaAddress, 4), YoxmerWordBytes(kBoundary));
  EXPECT_EQ(chip_->Peek(chip_->Profile().nscbaAddress - 0x30, 4), YoxmerWordBytes(kConfig0));
  ASSERT_NE(chip_->ExternalFlash(), nullptr);
  EXPECT_EQ(chip_->ExternalFlash()->Read(kSpimOffset, static_cast<uint32_t>(spim_.size())), spim_);
  // The key's two halves, each in reverse byte order, in slots 0 and 1.
  for (uint32_t slot = 0; slot < 16; ++slot) {
    const auto stored = chip_->KeyStoreSlot(slot);
    ASSERT_EQ(stored.has_value(), slot < 2) << slot;
    if (!stored) continue;
    EXPECT_EQ(stored->meta, (slot << 20) | 0x80040610u);
    std::vector<uint8_t> half(rotpk_.begin() + 32 * slot, rotpk_.begin() + 32 * (slot + 1));
    std::reverse(half.begin(), half.end());
    for (uint32_t w = 0; w < 8; ++w)
      EXPECT_EQ(stored->key[w], uint32_t(half[4 * w]) | uint32_t(half[4 * w + 1]) << 8 |
                                    uint32_t(half[4 * w + 2]) << 16 | uint32_t(half[4 * w + 3]) << 24)
          << slot << " " << w;
  }

  // The non-secure APROM now starts at the boundary.
  const std::vector<uint8_t> ns = Bytes(0x800, 90);
  ASSERT_EQ(Prog({"--family", "Yoxmer", "-P", "APROMNS", Write("ns.bin", ns)}), engine::kExitOk) << err_.str();
  EXPECT_EQ(chip_->Peek(kBoundary, static_cast<uint32_t>(ns.size())), ns);
  EXPECT_EQ(chip_->Peek(Region("APROM").base, static_cast<uint32_t>(stamped.size())), stamped);
}

// A key store chosen with no file or no key to write is passed over with its
// warning, the rest of the run done: no slot of the chip's key store is
// written, and no count of entries is told.
TEST_F(YoxmerRegions, AKeyStoreWithoutAFileOrAKeyIsPassedOverWithItsWarning) {
  if (!YoxmerImagesBuilt()) GTEST_SKIP() << "target images not built";
  c_.TavrelM55_program_spim = false;
  const struct {
    const char* name;
    bool file;
    uint32_t flag;
  } rows[] = {{"no key to write", true, 0}, {"no file", false, 0x3u}};
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    c_.TavrelM55_file_ks = row.file ? Write("rotpk.bin", rotpk_) : std::string();
    c_.TavrelM55_ks_otpkey_write_flag = row.flag;
    ASSERT_EQ(ProgramAll(Write("aprom.bin", aprom_)), engine::kExitOk) << err_.str();
    const std::vector<std::string> lines = Lines(err_.str());
    EXPECT_TRUE(InOrder(
        lines, {"Flash region programming complete.", "WARNING: Key Store enabled but no file / write flag; skipped.",
                "All selected operations completed."}))
        << err_.str();
    EXPECT_EQ(err_.str().find("Key Store: "), std::string::npos) << err_.str();
    for (uint32_t slot = 0; slot < 16; ++slot) EXPECT_FALSE(chip_->KeyStoreSlot(slot).has_value()) << slot;
    EXPECT_EQ(chip_->Peek(Region("LDROM").base, static_cast<uint32_t>(ldrom_.size())), ldrom_);
    // The setting is the user's: the run leaves it as chosen.
    EXPECT_TRUE(c_.TavrelM55_program_ks);
  }
}

uint32_t ChipWord(sim::SimTarget& chip, uint32_t address) {
  std::array<uint8_t, 4> b{};
  EXPECT_TRUE(chip.Read(address, b)) << std::hex << address;
  return uint32_t(b[0]) | uint32_t(b[1]) << 8 | uint32_t(b[2]) << 16 | uint32_t(b[3]) << 24;
}

// The chip setting's debug-protection request and life-cycle stage: the chip
// takes both, and after a power cycle the non-secure side needs its new
// password and the stage has moved on.
TEST_F(YoxmerRegions, DebugProtectionAndLifeCycleTakeEffectAfterAPowerCycle) {
  if (!YoxmerImagesBuilt()) GTEST_SKIP() << "target images not built";
  constexpr uint32_t kDpm = 0x40402600u, kPlm = 0x40402700u;
  c_.TavrelM55_program_ks = false;
  c_.TavrelM55_program_spim = false;
  c_.TavrelM55_nscba_write = false;
  // The settings file keeps a protection choice only when asked to.
  c_.TavrelM55_dpmns_record = true;
  c_.TavrelM55_dpmns_update = true;
  c_.TavrelM55_dpmns_psw0 = 0x11111111u, c_.TavrelM55_dpmns_psw1 = 0x22222222u;
  c_.TavrelM55_dpmns_psw2 = 0x33333333u, c_.TavrelM55_dpmns_psw3 = 0x44444444u;
  c_.TavrelM55_dpmns_lock = false;
  c_.TavrelM55_dpmns_disable = false;
  c_.TavrelM55_dpms_lock = c_.TavrelM55_dpms_disable = c_.TavrelM55_dpms_update = false;
  c_.TavrelM55_plm_update = true;
  c_.TavrelM55_plm_stage = 3;
  const uint32_t stageBefore = ChipWord(*chip_, kPlm + 4) & 7u;
  ASSERT_LT(stageBefore, 3u);
  ASSERT_EQ(ChipWord(*chip_, kDpm + 0x54) & 0x700u, 0u);
  ASSERT_EQ(ProgramAll(Write("aprom.bin", aprom_)), engine::kExitOk) << err_.str();
  for (const char* line : {"DPM settings written.", "PLM stage advanced."})
    EXPECT_NE(err_.str().find(line), std::string::npos) << line << "\n" << err_.str();
  chip_->PowerCycle();
  EXPECT_EQ(ChipWord(*chip_, kDpm + 0x54) & 0x700u, 0x100u);
  EXPECT_EQ(ChipWord(*chip_, kPlm + 4) & 7u, 3u);

  // The non-secure side's debug disabled for good.
  c_.TavrelM55_dpmns_update = false;
  c_.TavrelM55_dpmns_disable = true;
  c_.TavrelM55_plm_update = false;
  ASSERT_EQ(ProgramAll(Write("aprom.bin", aprom_)), engine::kExitOk) << err_.str();
  EXPECT_NE(err_.str().find("DPM settings written."), std::string::npos) << err_.str();
  chip_->PowerCycle();
  EXPECT_EQ(ChipWord(*chip_, kDpm + 0x54) & 0x10700u, 0x10100u);

  // A request the chip refuses fails the run and changes nothing: a new
  // password for the disabled side, a stage the chip does not know.
  struct Refused {
    const char* what;
    std::function<void(CAppConfig_All&)> set;
    const char* text;
    const char* notLogged;
  };
  const Refused refused[] = {
      {"a new password for a disabled side", [](CAppConfig_All& c) { c.TavrelM55_dpmns_update = true; },
       "Failed to program DPM request", "DPM settings written."},
      {"an unknown stage",
       [](CAppConfig_All& c) {
         c.TavrelM55_plm_update = true;
         c.TavrelM55_plm_stage = 5;
       },
       "Failed to program PLM request", "PLM stage advanced."},
  };
  for (const Refused& r : refused) {
    SCOPED_TRACE(r.what);
    const CAppConfig_All kept = c_;
    c_.TavrelM55_dpmns_disable = false;
    r.set(c_);
    EXPECT_NE(ProgramAll(Write("aprom.bin", aprom_)), engine::kExitOk) << err_.str();
    EXPECT_NE(err_.str().find(r.text), std::string::npos) << err_.str();
    EXPECT_EQ(err_.str().find(r.notLogged), std::string::npos) << err_.str();
    chip_->PowerCycle();
    EXPECT_EQ(ChipWord(*chip_, kDpm + 0x54) & 0x10700u, 0x10100u);
    EXPECT_EQ(ChipWord(*chip_, kPlm + 4) & 7u, 3u);
    c_ = kept;
  }
}

// The chip setting's execute-only record: after the chip's reset the region's
// code is there to run, but a debugger reads none of it back.
TEST_F(YoxmerRegions, ExecuteOnlyRegionTakesEffectAfterAReset) {
  if (!YoxmerImagesBuilt()) GTEST_SKIP() << "target images not built";
  c_.TavrelM55_program_ks = false;
  c_.TavrelM55_program_spim = false;
  c_.TavrelM55_nscba_write = false;
  c_.TavrelM55_program_option_sn_write = false;
  const uint32_t xom = Region("APROM").base + 0x2000;
  c_.TavrelM55_xom_write_flag = 0x1u;
  c_.TavrelM55_xom0_address = xom;
  c_.TavrelM55_xom0_count = 1;
  c_.TavrelM55_xom0_ctrl = 0x5Bu;
  const std::vector<uint8_t> image = Bytes(0x4000, 98);
  ASSERT_EQ(ProgramAll(Write("aprom.bin", image)), engine::kExitOk) << err_.str();
  EXPECT_NE(err_.str().find("XOM settings written."), std::string::npos) << err_.str();
  chip_->PowerCycle();
  // Slot 0 holds the region; the three others the unused record.
  const std::vector<uint8_t> record = chip_->Peek(0x0F300040u, 64);
  EXPECT_EQ(std::vector<uint8_t>(record.begin(), record.begin() + 12), [&] {
    std::vector<uint8_t> w = YoxmerWordBytes(xom);
    for (uint32_t v : {1u, 0x5Bu}) {
      const std::vector<uint8_t> b = YoxmerWordBytes(v);
      w.insert(w.end(), b.begin(), b.end());
    }
    return w;
  }());
  for (uint32_t slot = 1; slot < 4; ++slot) {
    std::vector<uint8_t> unused;
    for (uint32_t v : {0xFFFFFFFFu, 0u, 0x5Au, 0xFFFFFFFFu}) {
      const std::vector<uint8_t> b = YoxmerWordBytes(v);
      unused.insert(unused.end(), b.begin(), b.end());
    }
    EXPECT_EQ(std::vector<uint8_t>(record.begin() + 16 * slot, record.begin() + 16 * (slot + 1)), unused) << slot;
  }
  EXPECT_EQ(chip_->Peek(xom, 0x2000), std::vector<uint8_t>(image.begin() + 0x2000, image.end()));
  std::vector<uint8_t> seen(16);
  EXPECT_FALSE(chip_->Read(xom, seen));
  EXPECT_TRUE(chip_->Read(xom - 16, seen));
  EXPECT_EQ(seen, std::vector<uint8_t>(image.begin() + 0x1FF0, image.begin() + 0x2000));
}

// A chip with no boundary yet has no non-secure APROM: a selected APROM_NS
// goes to the boundary the chip setting writes in the same run.
TEST_F(YoxmerRegions, ANonSecureImageGoesToTheBoundaryTheRunWrites) {
  if (!YoxmerImagesBuilt()) GTEST_SKIP() << "target images not built";
  ASSERT_EQ(chip_->Peek(chip_->Profile().nscbaAddress, 4), YoxmerWordBytes(0xFFFFFFFFu));
  c_.TavrelM55_program_ks = c_.TavrelM55_program_spim = c_.TavrelM55_program_otp = false;
  c_.TavrelM55_program_option_sn_write = false;
  const std::vector<uint8_t> ns = Bytes(0x800, 95);
  c_.TavrelM55_program_apromns = true;
  c_.TavrelM55_file_apromns = Write("ns.bin", ns);
  ASSERT_EQ(ProgramAll(Write("aprom.bin", aprom_)), engine::kExitOk) << err_.str();
  EXPECT_EQ(chip_->Peek(chip_->Profile().nscbaAddress, 4), YoxmerWordBytes(kBoundary));
  EXPECT_EQ(chip_->Peek(kBoundary, static_cast<uint32_t>(ns.size())), ns);
  EXPECT_EQ(chip_->Peek(Region("APROM").base, static_cast<uint32_t>(aprom_.size())), aprom_);
}

// The whole-chip erase the settings ask for goes only to a chip in life-cycle
// stage 0 or 1: a later one has the pages its images need erased, says so,
// and keeps the rest of its flash.
TEST_F(YoxmerRegions, AChipPastItsEarlyStagesIsErasedPageByPage) {
  if (!YoxmerImagesBuilt()) GTEST_SKIP() << "target images not built";
  link::InProcessHub::Instance().DetachAll();
  auto profile = sim::PartChip("Yoxmer");
  ASSERT_TRUE(profile.has_value());
  profile->plmStage = 2;
  chip_ = std::make_shared<sim::SimTarget>(*profile);
  link::InProcessHub::Instance().Attach("a0", std::make_shared<sim::SimAdapter>(sim::SimAdapterConfig{}, chip_));
  const std::vector<uint8_t> held = Bytes(0x800, 99);
  const uint32_t heldAt = Region("APROM").base + 0x40000;
  ASSERT_TRUE(chip_->Load(heldAt, held));
  chip_->ResetChip(false);
  c_.TavrelM55_program_ks = c_.TavrelM55_program_spim = c_.TavrelM55_program_otp = false;
  c_.TavrelM55_program_chip_setting = false;
  c_.TavrelM55_program_option_erase_all = true;
  ASSERT_EQ(ProgramAll(Write("aprom.bin", aprom_)), engine::kExitOk) << err_.str();
  EXPECT_NE(err_.str().find("Erasing sectors per region..."), std::string::npos) << err_.str();
  EXPECT_EQ(err_.str().find("chip erase"), std::string::npos) << err_.str();
  EXPECT_EQ(chip_->Peek(heldAt, static_cast<uint32_t>(held.size())), held);
  EXPECT_EQ(chip_->Peek(Region("LDROM").base, static_cast<uint32_t>(ldrom_.size())), ldrom_);
}

// The serial number is used up only by a run that wrote it; a selected region
// the run cannot write refuses the run before the chip changes.
TEST_F(YoxmerRegions, RefusedRunsChangeNeitherTheChipNorTheSerialNumber) {
  if (!YoxmerImagesBuilt()) GTEST_SKIP() << "target images not built";
  c_.TavrelM55_program_ks = false;
  c_.TavrelM55_program_chip_setting = false;
  c_.TavrelM55_program_otp = false;
  c_.TavrelM55_program_spim = false;
  std::unique_ptr<engine::CChipProgrammer> made;
  engine::CreateChipProgrammer(made, 71, 71, &c_);
  ASSERT_NE(made, nullptr);
  std::string log;
  made->logSink = [&log](const std::string& line) { log += line + "\n"; };
  engine::ProgramRequest request;
  request.imageFile = Write("aprom.bin", aprom_);
  request.eraseFirst = false;
  const std::vector<uint8_t> erased(aprom_.size(), 0xFF);
  struct Refusal {
    const char* what;
    std::function<void(CAppConfig_All&)> set;
    const char* text;
  };
  const Refusal refusals[] = {
      {"NVM on a part without a data flash",
       [this](CAppConfig_All& c) {
         c.TavrelM55_program_nvm = true;
         c.TavrelM55_file_nvm = Write("nvm.bin", Bytes(0x100, 93));
       },
       "NVM is selected, but the connected chip has no such region in reach"},
      {"SPIM without its algorithm",
       [this](CAppConfig_All& c) {
         c.TavrelM55_program_spim = true;
         c.TavrelM55_file_spim = Write("spim.bin", Bytes(0x100, 91));
         c.yoxmer_algorithm_spim = (dir / "missing_spim.a").string();
       },
       "SPIM algorithm not found: "},
      {"a key store without an operation",
       [](CAppConfig_All& c) {
         c.TavrelM55_program_ks = true;
         c.TavrelM55_ks_otpkey_operation = 0;
       },
       "No Operation Selected for ROTPK and Key Store OTP Key!"},
      {"a file larger than any region could take",
       [this](CAppConfig_All& c) {
         c.TavrelM55_file_ldrom = Write("huge.bin", Bytes(16, 97));
         std::filesystem::resize_file(c.TavrelM55_file_ldrom, 0x8000001u * 4);
       },
       "File too large for any region: "},
      {"an LDROM image larger than LDROM",
       [this](CAppConfig_All& c) { c.TavrelM55_file_ldrom = Write("big.bin", Bytes(Region("LDROM").size + 4, 92)); },
       "LDROM data larger than region"},
  };
  for (const Refusal& r : refusals) {
    SCOPED_TRACE(r.what);
    const CAppConfig_All kept = c_;
    r.set(c_);
    std::string err;
    log.clear();
    EXPECT_FALSE(made->Program(request, err)) << log;
    EXPECT_NE(err.find(r.text), std::string::npos) << err;
    EXPECT_EQ(c_.TavrelM55_program_option_sn_start, 0x12345678u);
    EXPECT_EQ(chip_->Peek(Region("APROM").base, static_cast<uint32_t>(erased.size())), erased);
    c_ = kept;
  }
  // Three key exchanges that do not agree end the run before anything is written.
  auto* yoxmer = dynamic_cast<engine::CChipProgrammerYoxmer*>(made.get());
  ASSERT_NE(yoxmer, nullptr);
  yoxmer->exchange = [](drivers::CAxf&, std::array<uint8_t, 16>&) { return false; };
  std::string err;
  log.clear();
  EXPECT_FALSE(made->Program(request, err)) << log;
  EXPECT_NE(err.find("password exchange failed"), std::string::npos) << err;
  EXPECT_NE(log.find("Password exchange mismatch (attempt 2/3), retrying..."), std::string::npos) << log;
  EXPECT_EQ(c_.TavrelM55_program_option_sn_start, 0x12345678u);
  EXPECT_EQ(chip_->Peek(Region("APROM").base, static_cast<uint32_t>(erased.size())), erased);
  yoxmer->exchange = nullptr;

  // A selected region without a file is skipped with a warning.
  c_.TavrelM55_program_otp = true;
  c_.TavrelM55_file_otp.clear();
  log.clear();
  ASSERT_TRUE(made->Program(request, err)) << err;
  EXPECT_NE(log.find("WARNING: OTP enabled but no file selected; skipped."), std::string::npos) << log;
  EXPECT_EQ(c_.TavrelM55_program_option_sn_start, 0x12345679u);
  EXPECT_EQ(chip_->Peek(Region("APROM").base + 0x100, 4), YoxmerWordBytes(0x12345678u));
  EXPECT_EQ(chip_->Peek(Region("LDROM").base, static_cast<uint32_t>(ldrom_.size())), ldrom_);
}

// The link is probed at 500 kHz, then tried at 2000, 1000 and 500 kHz: the
// connect settles at the fastest clock the target follows; when it follows
// none the adapter is still linked, with a warning (each operation attaches
// the chip afresh and tells its own failure).
TEST_F(YoxmerEngine, ConnectHalvesTheClockFrom2000To500) {
  if (!YoxmerImagesBuilt()) GTEST_SKIP() << "target images not built";
  struct Case {
    uint32_t targetMaxKHz;  // 0: any clock
    std::vector<uint32_t> ladder;
    uint32_t settled;  // 0: the target does not answer
  };
  const Case cases[] = {
      {0, {500, 2000}, 2000}, {1000, {500, 2000, 1000}, 1000}, {500, {500, 2000, 1000, 500}, 500}, {100, {500}, 0}};
  CAppConfig_All settings;
  ASSERT_TRUE(engine::LoadEngineSettings(settings));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.targetMaxKHz);
    link::PortRegistry::Instance().CloseAll();
    link::InProcessHub::Instance().DetachAll();
    sim::SimAdapterConfig config;
    config.targetMaxClockKHz = c.targetMaxKHz;
    auto adapter = std::make_shared<sim::SimAdapter>(config, chip_);
    link::InProcessHub::Instance().Attach("a1", adapter);
    std::unique_ptr<engine::CChipProgrammer> made;
    engine::CreateChipProgrammer(made, 71, 71, &settings);
    auto* yoxmer = dynamic_cast<engine::CChipProgrammerYoxmer*>(made.get());
    ASSERT_NE(yoxmer, nullptr);
    std::vector<std::string> log;
    yoxmer->logSink = [&log](const std::string& line) { log.push_back(line); };
    std::string err;
    const bool ok = yoxmer->Connect(err);
    ASSERT_TRUE(ok) << err;
    EXPECT_EQ(std::count(log.begin(), log.end(), "Opening USB port..."), 1);
    std::vector<uint32_t> ladder;
    for (const auto& r : adapter->Resets())
      if (r[0] == 2) ladder.push_back(r[4]);
    ASSERT_GE(ladder.size(), c.ladder.size());
    EXPECT_EQ(std::vector<uint32_t>(ladder.begin(), ladder.begin() + static_cast<long>(c.ladder.size())), c.ladder);
    EXPECT_TRUE(yoxmer->linked);
    if (c.settled) {
      EXPECT_EQ(log.back(), "Target MCU connected (SWD freq: " + std::to_string(c.settled) + " kHz)");
      EXPECT_TRUE(yoxmer->QueryAdapter());
      EXPECT_NE(yoxmer->GetChipInfo().find("Device ID: 0x"), std::string::npos);
    } else {
      EXPECT_EQ(log.back(), "WARNING: Target MCU connection failed, but Varrow adapter is connected.");
      EXPECT_EQ(yoxmer->swdClockKHz, 500u);
      // An operation attaches the chip afresh and says it did not answer.
      const std::string file = Write("none.bin", Bytes(0x100, 96));
      engine::ProgramRequest request;
      request.imageFile = file;
      EXPECT_FALSE(yoxmer->Program(request, err));
      EXPECT_FALSE(err.empty());
    }
    yoxmer->CloseAdapter();
  }
}

// The engine's -P, like every quillon-prog operation, names a chip of another
// family and leaves it as it is, and asks which adapter is meant when several
// are attached.
TEST_F(YoxmerEngine, AnotherFamilysChipAndSeveralAdaptersAreRefused) {
  if (!YoxmerImagesBuilt()) GTEST_SKIP() << "target images not built";
  link::InProcessHub::Instance().DetachAll();
  auto profile = sim::PartChip("Sylvex");
  ASSERT_TRUE(profile.has_value());
  auto other = std::make_shared<sim::SimTarget>(*profile);
  sim::SimAdapterConfig config;
  config.adapterId = 0x5107E001u;
  link::InProcessHub::Instance().Attach("s0", std::make_shared<sim::SimAdapter>(config, other));
  const sim::ChipRegion* aprom = other->Profile().FindRegion("APROM");
  ASSERT_NE(aprom, nullptr);
  const std::vector<uint8_t> before = other->Peek(aprom->base, 0x400);
  const std::string file = Write("aprom.bin", Bytes(0x400, 95));
  EXPECT_EQ(Prog({"--family", "Yoxmer", "-P", file}), engine::kExitFailed) << err_.str();
  // The family's name takes both its series: the family is named as given.
  EXPECT_NE(err_.str().find("of the Sylvex Series, not of the Yoxmer family given with --family; nothing was "
                            "changed. Use --family \"Sylvex\"."),
            std::string::npos)
      << err_.str();
  EXPECT_EQ(other->Peek(aprom->base, 0x400), before);

  config.adapterId = 0x5107E002u;
  link::InProcessHub::Instance().Attach("a0", std::make_shared<sim::SimAdapter>(config, chip_));
  EXPECT_EQ(Prog({"--family", "Yoxmer", "-P", file}), engine::kExitNoAdapter) << err_.str();
  EXPECT_NE(err_.str().find("2 Varrow adapters are attached: 5107e002, 5107e001. Name the one to use with "
                            "--adapter-id ID or --adapter-index N."),
            std::string::npos)
      << err_.str();
  ASSERT_EQ(Prog({"--family", "Yoxmer", "--adapter-id", "5107E002", "-P", file}), engine::kExitOk) << err_.str();
  EXPECT_EQ(chip_->Peek(Region("APROM").base, 0x400), Bytes(0x400, 95));
  EXPECT_EQ(other->Peek(aprom->base, 0x400), before);
}

}  // namespace
}  // namespace quillon::test
