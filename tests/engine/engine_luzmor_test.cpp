// The Krivax/Luzmor engine through quillon-prog, in-process against a
// simulated Krivax chip: the chip settings it writes are read from the
// simulated chip and seen taking effect after a power cycle.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "engine/engine_factory.hpp"
#include "engine/luzmor_engine.hpp"
#include "engine/prog_command.hpp"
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

// The words a Krivax chip's DPM password holds from the factory.
constexpr const char* kFactoryPassword = "0xFFFFFFFF 0xFFFFFFFF\n0xFFFFFFFF 0xFFFFFFFF";

bool KrivaxImagesBuilt() { return fs::exists(fs::path(QUILLON_BINARY_DIR) / "FlashAlgorithm_Krivax.a"); }

std::vector<uint8_t> WordBytes(uint32_t w) { return {uint8_t(w), uint8_t(w >> 8), uint8_t(w >> 16), uint8_t(w >> 24)}; }

std::vector<uint8_t> LuzmorFileBytes(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>()};
}

class LuzmorEngine : public TempFolder, public ::testing::Test {
 protected:
  LuzmorEngine() : TempFolder("quillon-luzmor") {}
  void SetUp() override {
    ::setenv("XDG_CONFIG_HOME", (dir / "config").c_str(), 1);
    link::InProcessHub::Instance().DetachAll();
    link::PortRegistry::Instance().SetTransports({std::make_shared<link::HubTransport>()});
    AttachChip(true);
  }
  // A fresh Krivax chip on the adapter, seen with or without secure debug.
  void AttachChip(bool secureDebug) {
    link::InProcessHub::Instance().DetachAll();
    auto profile = sim::PartChip("Krivax");
    ASSERT_TRUE(profile.has_value());
    profile->secureDebug = secureDebug;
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
  // A Luzmor command line.
  int Lz(std::vector<std::string> args) {
    args.insert(args.begin(), {"--family", "Luzmor"});
    return Prog(args);
  }
  // A Luzmor command line with `typed` on its standard input (a pipe).
  int LzTyped(std::vector<std::string> args, const std::string& typed) {
    int pipeEnds[2];
    if (::pipe(pipeEnds) != 0) return -1;
    const bool written = ::write(pipeEnds[1], typed.data(), typed.size()) == static_cast<ssize_t>(typed.size());
    ::close(pipeEnds[1]);
    const int savedIn = ::dup(STDIN_FILENO);
    ::dup2(pipeEnds[0], STDIN_FILENO);
    ::close(pipeEnds[0]);
    const int rc = Lz(std::move(args));
    ::dup2(savedIn, STDIN_FILENO);
    ::close(savedIn);
    return written ? rc : -1;
  }
  bool ErrHas(const std::string& text) const { return err_.str().find(text) != std::string::npos; }
  bool OutHas(const std::string& text) const { return out_.str().find(text) != std::string::npos; }

  std::shared_ptr<sim::SimTarget> chip_;
  std::ostringstream out_, err_;
};

TEST(LuzmorEngineObject, BothKeysGetTheEngine) {
  for (int id : {47, 91}) {
    std::unique_ptr<engine::CChipProgrammer> made;
    engine::CreateChipProgrammer(made, id, id, nullptr);
    EXPECT_NE(dynamic_cast<engine::CChipProgrammerLuzmor*>(made.get()), nullptr) << id;
  }
}

// The boundary is written over the erased word, refused when it is out of
// place, accepted again when it is the same, refused when it would change,
// and splits the flash after the power cycle.
TEST_F(LuzmorEngine, NonSecureBoundaryTakesEffectAfterAPowerCycle) {
  if (!KrivaxImagesBuilt()) GTEST_SKIP() << "target images not built";
  const uint32_t nscba = chip_->Profile().nscbaAddress;
  ASSERT_NE(nscba, 0u);
  const std::vector<uint8_t> erased(4, 0xFF);
  ASSERT_EQ(chip_->Peek(nscba, 4), erased);
  struct Refused {
    const char* value;
    const char* text;
  };
  for (const Refused& r : {Refused{"0x20100", "is not aligned to the flash page size"},
                           Refused{"0", "must be inside the APROM and leave a non-empty secure region"},
                           Refused{"0x7FFFF000", "must be inside the APROM"}}) {
    EXPECT_EQ(Prog({"--family", "Luzmor", "-W", "NSCBA", r.value}), engine::kExitFailed) << r.value;
    EXPECT_NE(err_.str().find(r.text), std::string::npos) << err_.str();
    EXPECT_EQ(chip_->Peek(nscba, 4), erased) << r.value;
  }
  ASSERT_EQ(Prog({"--family", "Luzmor", "-W", "NSCBA", "0x20000"}), engine::kExitOk) << err_.str();
  EXPECT_EQ(chip_->Peek(nscba, 4), WordBytes(0x20000));
  // A reset is no power-on: the chip keeps the boundary it took at the last.
  chip_->ResetChip(true);
  EXPECT_EQ(chip_->NonSecureBoundary(), 0xFFFFFFFFu);
  chip_->PowerCycle();
  EXPECT_EQ(chip_->NonSecureBoundary(), 0x20000u);
  EXPECT_EQ(Prog({"--family", "Luzmor", "-W", "NSCBA", "0x20000"}), engine::kExitOk) << err_.str();
  EXPECT_EQ(Prog({"--family", "Luzmor", "-W", "NSCBA", "0x10000"}), engine::kExitFailed);
  EXPECT_NE(err_.str().find("NSCBA is already programmed to 0x00020000 and cannot be changed to 0x00010000"),
            std::string::npos)
      << err_.str();
  EXPECT_EQ(chip_->Peek(nscba, 4), WordBytes(0x20000));

  // The non-secure APROM now starts at the boundary.
  const std::vector<uint8_t> image = Bytes(0x800, 91);
  ASSERT_EQ(Prog({"--family", "Luzmor", "-P", "APROMNS", Write("ns.bin", image)}), engine::kExitOk) << err_.str();
  EXPECT_EQ(chip_->Peek(0x20000, static_cast<uint32_t>(image.size())), image);
  for (const char* line : {"APROMNS region: 0x00020000", "Programming APROMNS...", "APROMNS programming complete."})
    EXPECT_TRUE(ErrHas(line)) << line << "\n" << err_.str();
  // Read back and compared through the engine's non-secure area.
  const std::string back = (dir / "ns-back.bin").string();
  ASSERT_EQ(Lz({"-R", "APROMNS", back}), engine::kExitOk) << err_.str();
  const std::vector<uint8_t> read = LuzmorFileBytes(back);
  ASSERT_GE(read.size(), image.size());
  EXPECT_TRUE(std::equal(image.begin(), image.end(), read.begin()));
  EXPECT_EQ(Lz({"-V", "apromns", Write("ns.bin", image)}), engine::kExitOk) << err_.str();
  std::vector<uint8_t> wrong = image;
  wrong[5] ^= 1;
  EXPECT_EQ(Lz({"-V", "APROMNS", Write("ns-wrong.bin", wrong)}), engine::kExitFailed);
  EXPECT_TRUE(ErrHas("APROMNS verify FAILED")) << err_.str();
}

// Without a boundary the chip has no non-secure area: every APROMNS operation
// says how to get one, and nothing is written.
TEST_F(LuzmorEngine, ApromNsNeedsTheBoundary) {
  if (!KrivaxImagesBuilt()) GTEST_SKIP() << "target images not built";
  const std::string file = Write("ns.bin", Bytes(0x100, 7));
  for (const char* op : {"-P", "-V", "-R"}) {
    EXPECT_EQ(Lz({op, "APROMNS", file}), engine::kExitFailed) << op;
    EXPECT_TRUE(ErrHas("Write the boundary first (-W NSCBA <addr>)")) << err_.str();
  }
}

TEST(LuzmorEngineObject, SettingsBlocksAndNames) {
  using E = engine::CChipProgrammerLuzmor;
  struct Dpm {
    bool secure;
    int mode;
    uint32_t control;
    size_t passwordAt;  // 0: none
  };
  const std::vector<uint32_t> pw{0x11111111u, 0x22222222u, 0x33333333u, 0x44444444u};
  for (const Dpm& d : {Dpm{false, 3, 0x00090000u, 20}, Dpm{true, 0, 0x00000002u, 0}, Dpm{false, 1, 0x00010000u, 0},
                       Dpm{true, 2, 0x00000008u, 4}}) {
    const std::vector<uint8_t> block = E::DpmControlBlock(d.secure, d.mode, pw);
    ASSERT_EQ(block.size(), 36u);
    EXPECT_EQ(std::vector<uint8_t>(block.begin(), block.begin() + 4), WordBytes(d.control)) << d.mode;
    for (size_t at = 4; at < 36; at += 4) {
      const bool password = d.passwordAt && at >= d.passwordAt && at < d.passwordAt + 16;
      const uint32_t want = password ? pw[(at - d.passwordAt) / 4] : 0u;
      EXPECT_EQ(std::vector<uint8_t>(block.begin() + at, block.begin() + at + 4), WordBytes(want)) << at;
    }
  }
  EXPECT_EQ(E::OtpKeyMetadata(0), 0x80000600u);
  EXPECT_EQ(E::OtpKeyMetadata(0x00001F00u), 0x80001F00u);
  EXPECT_EQ(E::OtpKeyMetadata(0x03F00000u), 0x80000600u);
  EXPECT_EQ(E::RotpkMetadata(0), 0x80040610u);
  std::string n;
  EXPECT_TRUE(E::NormalizeSpecialRegion("SecureKey", n));
  EXPECT_EQ(n, "ROTPK");
  EXPECT_TRUE(E::NormalizeSpecialRegion("apromns", n));
  EXPECT_EQ(n, "APROMNS");
  EXPECT_FALSE(E::NormalizeSpecialRegion("APROM", n));
  EXPECT_EQ(n, "");
  std::unique_ptr<engine::CChipProgrammer> made;
  engine::CreateChipProgrammer(made, 91, 91, nullptr);
  ASSERT_TRUE(made);
  const engine::RegionList list = made->GetRegions();
  ASSERT_GE(list.entries.size(), 3u);
  EXPECT_EQ(list.entries[list.entries.size() - 3].key, "APROMNS");
  EXPECT_EQ(list.entries[list.entries.size() - 2].caption, "OTP:");
  EXPECT_EQ(list.entries.back().caption, "ROTPK / OTP Key:");
  // Refusals before the chip is touched.
  std::string err;
  EXPECT_FALSE(made->ReadRegion("otpkey", "", err));
  EXPECT_NE(err.find("write-only by hardware design"), std::string::npos) << err;
  EXPECT_FALSE(made->ProgramRegion("OTP", "x", true, true, err, 4));
  EXPECT_EQ(err, "Offset programming is not supported for region 'OTP'.");
  EXPECT_FALSE(made->InputDPMPassword(true, {1, 2, 3}, err));
  EXPECT_EQ(err, "The DPM password must be exactly four 32-bit words.");
  EXPECT_FALSE(made->InputDPMPassword(true, {1, 2, 3, 4}, err));
  EXPECT_EQ(err, "Varrow is not connected.");
  EXPECT_FALSE(made->WriteDPM(true, 2, {1, 2, 3}, err));
  EXPECT_EQ(err, "DPM password update requires exactly four 32-bit words.");
  EXPECT_FALSE(made->WritePLM(2, err));
  EXPECT_FALSE(made->WriteXOM(4, 0x4000, 1, false, err));
  EXPECT_FALSE(made->WriteXOM(0, 0x4000, 256, false, err));
  EXPECT_EQ(err, "Invalid XOM page count; expected 1..255.");
  EXPECT_FALSE(made->EraseRegion("XOM4", 0, 0, err));
  EXPECT_EQ(err, "Unknown region 'XOM4'; expected XOM or XOM0..XOM3.");
  EXPECT_FALSE(made->WriteSerialNumber(0x1002, 1, err));
  EXPECT_EQ(err, "The serial-number address must be 32-bit aligned.");
}

// A lock of the non-secure side takes hold at the next power-on: the side
// then reads closed, a wrong password is refused, the right one opens it.
TEST_F(LuzmorEngine, DebugProtectionTakesEffectAfterAPowerCycle) {
  if (!KrivaxImagesBuilt()) GTEST_SKIP() << "target images not built";
  ASSERT_EQ(Lz({"-R", "DPM"}), engine::kExitOk) << err_.str();
  EXPECT_TRUE(OutHas("DPM_S : OPEN state")) << out_.str();
  EXPECT_TRUE(OutHas("DPM_NS: OPEN state")) << out_.str();
  EXPECT_EQ(Lz({"-W", "DPM", "NS", "2", Write("short.txt", "0x1234 0x5678 0x9ABC")}), engine::kExitFailed);
  EXPECT_TRUE(ErrHas("the password file must hold four 32-bit words")) << err_.str();
  ASSERT_EQ(Lz({"-W", "DPM", "NS", "0"}), engine::kExitOk) << err_.str();
  EXPECT_TRUE(ErrHas("Writing non-secure (DPMNS) DPM control = 0x00020000...")) << err_.str();
  EXPECT_EQ(chip_->Peek(0x610000, 4), WordBytes(0x00020000u));
  // A reset is no power-on: the side stays open.
  chip_->ResetChip(true);
  ASSERT_EQ(Lz({"-R", "DPM"}), engine::kExitOk) << err_.str();
  EXPECT_TRUE(OutHas("DPM_NS: OPEN state")) << out_.str();
  chip_->PowerCycle();
  ASSERT_EQ(Lz({"-R", "DPM"}), engine::kExitOk) << err_.str();
  EXPECT_TRUE(OutHas("DPM_NS: CLOSE state")) << out_.str();
  EXPECT_EQ(Lz({"--dpm-password", "NS", Write("wrong.txt", "1 2 3 4\n")}), engine::kExitFailed);
  EXPECT_TRUE(ErrHas("DPM password rejected (status 0x")) << err_.str();
  EXPECT_EQ(Lz({"--dpm-password", "NS", Write("factory.txt", kFactoryPassword)}), engine::kExitOk) << err_.str();
  EXPECT_TRUE(ErrHas("Non-secure debug unlocked.")) << err_.str();
}

// The same for the secure side, which only a secure debugger may lock.
TEST_F(LuzmorEngine, SecureSideLockOpensWithItsPassword) {
  if (!KrivaxImagesBuilt()) GTEST_SKIP() << "target images not built";
  ASSERT_EQ(Lz({"-W", "DPM", "S", "0"}), engine::kExitOk) << err_.str();
  EXPECT_EQ(chip_->Peek(0x610000, 4), WordBytes(0x00000002u));
  chip_->PowerCycle();
  ASSERT_EQ(Lz({"-R", "DPM"}), engine::kExitOk) << err_.str();
  EXPECT_TRUE(OutHas("DPM_S : CLOSE state")) << out_.str();
  EXPECT_TRUE(OutHas("DPM_NS: OPEN state")) << out_.str();
  EXPECT_EQ(Lz({"--dpm-password", "S", Write("wrong.txt", "1 2 3 4")}), engine::kExitFailed);
  EXPECT_EQ(Lz({"--dpm-password", "S", Write("factory.txt", kFactoryPassword)}), engine::kExitOk) << err_.str();
  EXPECT_TRUE(ErrHas("Secure debug unlocked.")) << err_.str();
}

// The password words never come from the command line: a file, or standard
// input for "-". A file that does not hold exactly four words is refused
// before the adapter is touched; words on the command line are a usage error.
TEST_F(LuzmorEngine, DpmPasswordWordsComeFromAFileOrStandardInput) {
  if (!KrivaxImagesBuilt()) GTEST_SKIP() << "target images not built";
  ASSERT_EQ(Lz({"-W", "DPM", "NS", "0"}), engine::kExitOk) << err_.str();
  chip_->PowerCycle();
  EXPECT_EQ(Lz({"--dpm-password", "NS", "0xFFFFFFFF", "0xFFFFFFFF", "0xFFFFFFFF", "0xFFFFFFFF"}), engine::kExitUsage);
  EXPECT_EQ(Lz({"--dpm-password", "NS"}), engine::kExitUsage);
  EXPECT_TRUE(ErrHas("a file holding the four password words")) << err_.str();
  for (const char* bad : {"", "1 2 3", "1 2 3 4 5", "1 2 x 4", "1 2 3 0x100000000", "-1 2 3 4", "1,2,3,4"}) {
    EXPECT_EQ(Lz({"--dpm-password", "NS", Write("bad.txt", bad)}), engine::kExitFailed) << bad;
    EXPECT_TRUE(ErrHas("the password file must hold four 32-bit words")) << bad << err_.str();
    EXPECT_FALSE(ErrHas("DPM password rejected")) << bad;
  }
  EXPECT_EQ(Lz({"--dpm-password", "NS", (dir / "missing.txt").string()}), engine::kExitFailed);
  EXPECT_TRUE(ErrHas("cannot read the password file")) << err_.str();
  // A new password likewise: words on the command line, a missing file, or a
  // file for a mode that sets none are usage errors.
  const std::string pw = Write("new.txt", "1 2 3 4");
  for (const std::vector<std::string>& usage :
       std::vector<std::vector<std::string>>{{"-W", "DPM", "NS", "2", "1", "2", "3", "4"},
                                             {"-W", "DPM", "NS", "3"},
                                             {"-W", "DPM", "NS", "2", pw, "5"},
                                             {"-W", "DPM", "NS", "0", pw},
                                             {"-W", "DPM", "S", "1", "-"}}) {
    EXPECT_EQ(Lz(usage), engine::kExitUsage) << usage[3] << " " << usage.size();
    EXPECT_TRUE(ErrHas("a file holding the four new password words")) << err_.str();
  }
  EXPECT_EQ(Lz({"-W", "DPM", "NS", "2", Write("bad.txt", "1 2 3")}), engine::kExitFailed);
  EXPECT_TRUE(ErrHas("the password file must hold four 32-bit words")) << err_.str();
  EXPECT_EQ(chip_->Peek(0x610000, 4), WordBytes(0x00020000u));
  ASSERT_EQ(Lz({"-R", "DPM"}), engine::kExitOk) << err_.str();
  EXPECT_TRUE(OutHas("DPM_NS: CLOSE state")) << out_.str();
  EXPECT_EQ(LzTyped({"--dpm-password", "NS", "-"}, std::string(kFactoryPassword) + "\n"), engine::kExitOk)
      << err_.str();
  EXPECT_TRUE(ErrHas("Non-secure debug unlocked.")) << err_.str();
}

// A new password (modes 2 and 3) comes from a file or standard input and
// lands in the chip's debug-protection record, on its side only.
TEST_F(LuzmorEngine, NewDpmPasswordComesFromAFileOrStandardInput) {
  if (!KrivaxImagesBuilt()) GTEST_SKIP() << "target images not built";
  struct Case {
    const char* side;
    const char* mode;
    bool typed;
    uint32_t control;
  };
  const std::vector<uint32_t> words = {0x11111111u, 0x22222222u, 0x33333333u, 0x44444444u};
  for (const Case& c : {Case{"NS", "2", false, 0x00080000u}, Case{"S", "3", true, 0x00000009u}}) {
    AttachChip(true);
    const std::string text = "0x11111111 0x22222222\n0x33333333 0x44444444\n";
    const int rc = c.typed ? LzTyped({"-W", "DPM", c.side, c.mode, "-"}, text)
                           : Lz({"-W", "DPM", c.side, c.mode, Write("new.txt", text)});
    ASSERT_EQ(rc, engine::kExitOk) << c.side << err_.str();
    EXPECT_FALSE(ErrHas("0x11111111")) << err_.str();
    std::vector<uint8_t> record = WordBytes(c.control);
    const bool secure = std::string(c.side) == "S";
    for (int side : {1, 0})
      for (uint32_t w : words) {
        const std::vector<uint8_t> b = WordBytes((side == 1) == secure ? w : 0u);
        record.insert(record.end(), b.begin(), b.end());
      }
    EXPECT_EQ(chip_->Peek(0x610000, 36), record) << c.side;
  }
}

// A debugger without secure access: the secure-only settings are refused
// after the attach, with nothing written; the non-secure DPM may be written.
TEST_F(LuzmorEngine, SecureOnlySettingsNeedSecureDebug) {
  if (!KrivaxImagesBuilt()) GTEST_SKIP() << "target images not built";
  AttachChip(false);
  const std::string otp = Write("otp.bin", Bytes(16, 8));
  const std::string key = Write("key.bin", Bytes(64, 9));
  struct Refused {
    std::vector<std::string> args;
    const char* text;
  };
  for (const Refused& r : std::vector<Refused>{
           {{"-P", "OTP", otp}, "The OTP area can only be programmed from the secure debug domain."},
           {{"-R", "OTP", (dir / "o.bin").string()}, "The OTP area can only be read from the secure debug domain."},
           {{"-W", "XOM", "0", "0x4000", "1"}, "XOM regions can only be programmed from the secure debug domain."},
           {{"-E", "XOM"}, "XOM regions can only be erased from the secure debug domain."},
           {{"-W", "PLM", "3"}, "The PLM stage can only be advanced from the secure debug domain."},
           {{"-W", "DPM", "S", "0"}, "The secure DPM (DPMS) can only be programmed from the secure debug domain."},
           {{"-P", "ROTPK", key}, "The ROTPK can only be programmed from the secure debug domain."},
           {{"-W", "OTPKEY", "2", "0", key}, "Key Store OTP keys can only be programmed from the secure debug domain."},
           {{"-W", "NSCBA", "0x20000"}, "NSCBA can only be programmed from the secure debug domain."},
           {{"-R", "XOM", "0"}, "Reading XOM configuration requires secure debug access."},
       }) {
    EXPECT_EQ(Lz(r.args), engine::kExitFailed) << r.args[1];
    EXPECT_TRUE(ErrHas(r.text)) << r.args[1] << ": " << err_.str();
  }
  EXPECT_EQ(chip_->Peek(0x310000, 16), std::vector<uint8_t>(16, 0xFF));
  EXPECT_EQ(chip_->Peek(0x610000, 0x1000), std::vector<uint8_t>(0x1000, 0xFF));
  ASSERT_EQ(Lz({"-R", "DPM"}), engine::kExitOk) << err_.str();
  EXPECT_TRUE(OutHas("(Secure DPM status requires secure debug access.)")) << out_.str();
  EXPECT_FALSE(OutHas("DPM_S ")) << out_.str();
}

// The stage moves forward only, and shows after the power cycle.
TEST_F(LuzmorEngine, LifeCycleStageTakesEffectAfterAPowerCycle) {
  if (!KrivaxImagesBuilt()) GTEST_SKIP() << "target images not built";
  ASSERT_EQ(Lz({"-R", "PLM"}), engine::kExitOk) << err_.str();
  EXPECT_EQ(out_.str(), "OEM (stage=1)\n");
  EXPECT_EQ(Lz({"-W", "PLM", "2"}), engine::kExitFailed);
  EXPECT_TRUE(ErrHas("Invalid PLM stage; expected 1 (OEM), 3 (Deployed) or 7 (RMA).")) << err_.str();
  EXPECT_EQ(Lz({"--json", "-W", "PLM", "4"}), engine::kExitFailed);
  EXPECT_TRUE(OutHas("\"operation\":\"chip-setting\",\"ok\":false,\"error\":\"Invalid PLM stage")) << out_.str();
  EXPECT_EQ(Lz({"-W", "PLM", "1"}), engine::kExitFailed);
  EXPECT_TRUE(ErrHas("The PLM stage is already 1; it can only move forward (requested 1).")) << err_.str();
  ASSERT_EQ(Lz({"-W", "PLM", "3"}), engine::kExitOk) << err_.str();
  EXPECT_EQ(chip_->Peek(0x610800, 4), WordBytes(3));
  // A reset is no power-on: the chip keeps its stage.
  chip_->ResetChip(true);
  ASSERT_EQ(Lz({"-R", "PLM"}), engine::kExitOk) << err_.str();
  EXPECT_EQ(out_.str(), "OEM (stage=1)\n");
  chip_->PowerCycle();
  ASSERT_EQ(Lz({"-R", "PLM"}), engine::kExitOk) << err_.str();
  EXPECT_EQ(out_.str(), "Deployed/RMA/Unknown (stage=3)\n");
}

// A second request before the power cycle replaces the first in the chip's
// information flash instead of being programmed over it (which would leave the
// AND of the two records); the chip takes the last one at the power-on.
TEST_F(LuzmorEngine, ASecondRequestReplacesTheFirst) {
  if (!KrivaxImagesBuilt()) GTEST_SKIP() << "target images not built";
  ASSERT_EQ(Lz({"-W", "DPM", "NS", "2", Write("new.txt", "1 2 3 4")}), engine::kExitOk) << err_.str();
  ASSERT_EQ(Lz({"-W", "DPM", "NS", "0"}), engine::kExitOk) << err_.str();
  ASSERT_EQ(Lz({"-W", "PLM", "3"}), engine::kExitOk) << err_.str();
  // The chip still shows stage 1, so 7 is a step forward.
  ASSERT_EQ(Lz({"-W", "PLM", "7"}), engine::kExitOk) << err_.str();
  struct Page {
    uint32_t at;
    std::vector<uint8_t> record;
  };
  std::vector<uint8_t> lock = WordBytes(0x00020000u);
  lock.resize(36, 0);
  for (const Page& p : {Page{0x610000, lock}, Page{0x610800, WordBytes(7)}}) {
    EXPECT_EQ(chip_->Peek(p.at, static_cast<uint32_t>(p.record.size())), p.record) << std::hex << p.at;
    const uint32_t rest = 0x800 - static_cast<uint32_t>(p.record.size());
    EXPECT_EQ(chip_->Peek(p.at + 0x800 - rest, rest), std::vector<uint8_t>(rest, 0xFF)) << std::hex << p.at;
  }
  chip_->PowerCycle();
  ASSERT_EQ(Lz({"-R", "PLM"}), engine::kExitOk) << err_.str();
  EXPECT_EQ(out_.str(), "Deployed/RMA/Unknown (stage=7)\n");
  ASSERT_EQ(Lz({"-R", "DPM"}), engine::kExitOk) << err_.str();
  EXPECT_TRUE(OutHas("DPM_NS: CLOSE state")) << out_.str();
  EXPECT_TRUE(OutHas("password updated 0/7 times")) << out_.str();
  // The replaced request's password was never taken: the lock holds the
  // factory one.
  EXPECT_EQ(Lz({"--dpm-password", "NS", Write("first.txt", "1 2 3 4")}), engine::kExitFailed);
  EXPECT_EQ(Lz({"--dpm-password", "NS", Write("factory.txt", kFactoryPassword)}), engine::kExitOk) << err_.str();
  // A debugger without secure access (the non-secure images) files and
  // replaces the non-secure side's request the same way.
  AttachChip(false);
  ASSERT_EQ(Lz({"-W", "DPM", "NS", "2", Write("new.txt", "1 2 3 4")}), engine::kExitOk) << err_.str();
  ASSERT_EQ(Lz({"-W", "DPM", "NS", "0"}), engine::kExitOk) << err_.str();
  EXPECT_EQ(chip_->Peek(0x610000, 36), lock);
  chip_->PowerCycle();
  ASSERT_EQ(Lz({"-R", "DPM"}), engine::kExitOk) << err_.str();
  EXPECT_TRUE(OutHas("DPM_NS: CLOSE state")) << out_.str();
}

// An execute-only region is set, active only after the power-on, refused a
// second time, and erased.
TEST_F(LuzmorEngine, ExecuteOnlyRegionTakesEffectAfterAPowerCycle) {
  if (!KrivaxImagesBuilt()) GTEST_SKIP() << "target images not built";
  EXPECT_EQ(Lz({"-W", "XOM", "1", "0x0", "2"}), engine::kExitFailed);
  EXPECT_TRUE(ErrHas("the first page cannot be execute-only")) << err_.str();
  EXPECT_EQ(Lz({"-E", "XOM1"}), engine::kExitFailed);
  EXPECT_TRUE(ErrHas("XOM1 is not set; there is nothing to erase.")) << err_.str();
  ASSERT_EQ(Lz({"-W", "XOM", "1", "0x4000", "2"}), engine::kExitOk) << err_.str();
  ASSERT_EQ(Lz({"-R", "XOM", "1"}), engine::kExitOk) << err_.str();
  EXPECT_EQ(out_.str().rfind("Inactive", 0), 0u) << out_.str();
  chip_->PowerCycle();
  ASSERT_EQ(Lz({"-R", "XOM", "1"}), engine::kExitOk) << err_.str();
  EXPECT_EQ(out_.str().rfind("Active, 0x00004000-0x00004FFF (2 pages, execute-only)", 0), 0u) << out_.str();
  EXPECT_EQ(Lz({"-W", "XOM", "1", "0x8000", "1"}), engine::kExitFailed);
  EXPECT_TRUE(ErrHas("erase it first with -E XOM1.")) << err_.str();
  ASSERT_EQ(Lz({"-E", "XOM"}), engine::kExitOk) << err_.str();
  chip_->PowerCycle();
  ASSERT_EQ(Lz({"-R", "XOM", "1"}), engine::kExitOk) << err_.str();
  EXPECT_EQ(out_.str().rfind("Inactive", 0), 0u) << out_.str();
}

// The status registers only report what the controller loaded at its last
// power-on: a write of an execute-only region goes on when they cannot be read.
TEST_F(LuzmorEngine, AnExecuteOnlyWriteGoesOnWhenItsStatusCannotBeRead) {
  if (!KrivaxImagesBuilt()) GTEST_SKIP() << "target images not built";
  chip_->FailRegisterReadAt(0x4000C0D8u);  // XOM2 region word
  ASSERT_EQ(Lz({"-W", "XOM", "2", "0x6000", "1"}), engine::kExitOk) << err_.str();
  chip_->FailRegisterReadAt(std::nullopt);
  chip_->PowerCycle();
  ASSERT_EQ(Lz({"-R", "XOM", "2"}), engine::kExitOk) << err_.str();
  EXPECT_EQ(out_.str().rfind("Active, 0x00006000-0x000067FF (1 page, execute-only)", 0), 0u) << out_.str();
}

// The root key into slots 0 and 1, an OTP key into slot 3: the store holds
// them with their metadata; a used slot is refused.
TEST_F(LuzmorEngine, KeyStoreKeysLandInTheStore) {
  if (!KrivaxImagesBuilt()) GTEST_SKIP() << "target images not built";
  EXPECT_EQ(Lz({"-P", "ROTPK", Write("short.bin", Bytes(63, 3))}), engine::kExitFailed);
  EXPECT_TRUE(ErrHas("has 63 byte(s).")) << err_.str();
  const std::vector<uint8_t> rotpk = Bytes(65, 4);
  ASSERT_EQ(Lz({"-P", "rotpk", Write("rotpk.bin", rotpk)}), engine::kExitOk) << err_.str();
  const std::vector<uint8_t> key = Bytes(32, 5);
  ASSERT_EQ(Lz({"-W", "OTPKEY", "3", "0", Write("key.bin", key)}), engine::kExitOk) << err_.str();
  chip_->PowerCycle();
  auto keyBytes = [](const sim::SimTarget::KeySlot& s) {
    std::vector<uint8_t> b;
    for (uint32_t w : s.key)
      for (int i = 0; i < 4; ++i) b.push_back(uint8_t(w >> (8 * i)));
    return b;
  };
  for (uint32_t slot : {0u, 1u, 3u}) {
    const auto s = chip_->KeyStoreSlot(slot);
    ASSERT_TRUE(s.has_value()) << slot;
    const std::vector<uint8_t> want =
        slot == 3 ? key : std::vector<uint8_t>(rotpk.begin() + 32 * slot, rotpk.begin() + 32 * (slot + 1));
    EXPECT_EQ(keyBytes(*s), want) << slot;
    EXPECT_EQ(s->meta & 0xFC0FFFFFu, slot == 3 ? 0x80000600u : 0x80040610u) << slot;
  }
  EXPECT_FALSE(chip_->KeyStoreSlot(2).has_value());
  EXPECT_EQ(Lz({"-W", "OTPKEY", "3", "0", Write("key.bin", key)}), engine::kExitFailed);
  EXPECT_EQ(Lz({"-R", "ROTPK", (dir / "k.bin").string()}), engine::kExitFailed);
  EXPECT_TRUE(ErrHas("write-only by hardware design")) << err_.str();
}

// The OTP area programmed, read and compared in the chip.
TEST_F(LuzmorEngine, OtpProgramReadVerify) {
  if (!KrivaxImagesBuilt()) GTEST_SKIP() << "target images not built";
  EXPECT_EQ(Lz({"-P", "OTP", Write("big.bin", Bytes(3073, 1))}), engine::kExitFailed);
  EXPECT_TRUE(ErrHas("File is larger than the OTP area.")) << err_.str();
  const std::vector<uint8_t> otp = Bytes(101, 2);
  const std::string file = Write("otp.bin", otp);
  ASSERT_EQ(Lz({"-P", "OTP", file}), engine::kExitOk) << err_.str();
  EXPECT_EQ(chip_->Peek(0x310000, 101), otp);
  const std::string back = (dir / "otp-back.bin").string();
  ASSERT_EQ(Lz({"-R", "OTP", back}), engine::kExitOk) << err_.str();
  const std::vector<uint8_t> read = LuzmorFileBytes(back);
  ASSERT_EQ(read.size(), 3072u);
  EXPECT_TRUE(std::equal(otp.begin(), otp.end(), read.begin()));
  EXPECT_EQ(Lz({"-V", "OTP", file}), engine::kExitOk) << err_.str();
  std::vector<uint8_t> wrong = otp;
  wrong[17] ^= 0x10;
  EXPECT_EQ(Lz({"-V", "OTP", Write("wrong.bin", wrong)}), engine::kExitFailed);
  EXPECT_TRUE(ErrHas("OTP verify FAILED at 0x00310011")) << err_.str();
  // The area is one-time: an image that needs programmed bits back is refused
  // before anything is written; the same image again is written (it changes
  // nothing) and read back.
  EXPECT_EQ(Lz({"-P", "OTP", Write("again.bin", Bytes(101, 3))}), engine::kExitFailed) << err_.str();
  EXPECT_TRUE(ErrHas("The OTP area already holds 0x")) << err_.str();
  EXPECT_EQ(chip_->Peek(0x310000, 101), otp);
  EXPECT_EQ(Lz({"-P", "OTP", file}), engine::kExitOk) << err_.str();
}

// Each operation that writes the chip attaches it once and loads the
// algorithms with a fresh password exchange, and says each once.
TEST_F(LuzmorEngine, WritingOperationsAttachOnceAndLoadWithTheExchange) {
  if (!KrivaxImagesBuilt()) GTEST_SKIP() << "target images not built";
  ASSERT_EQ(Prog({"--family", "Luzmor", "-P", Write("aprom.bin", Bytes(0x1000, 94))}), engine::kExitOk) << err_.str();
  const std::string otp = Write("otp.bin", Bytes(16, 95));
  const std::vector<std::vector<std::string>> commands = {
      {"-E", "APROM", "0x800", "1"}, {"-P", "OTP", otp}, {"-W", "NSCBA", "0x20000"}, {"-W", "PLM", "3"}};
  auto count = [](const std::string& text, const std::string& line) {
    size_t n = 0;
    for (size_t at = text.find(line); at != std::string::npos; at = text.find(line, at + line.size())) ++n;
    return n;
  };
  for (const std::vector<std::string>& command : commands) {
    SCOPED_TRACE(command[1]);
    ASSERT_EQ(Lz(command), engine::kExitOk) << err_.str();
    // The operation's own lines, after the link the command line made first.
    std::string text = err_.str();
    if (const size_t linked = text.find("Target MCU connected (SWD freq"); linked != std::string::npos)
      text = text.substr(linked);
    EXPECT_EQ(count(text, "quillon-prog: Connecting to target MCU...\n"), 1u) << err_.str();
    EXPECT_EQ(count(text, "quillon-prog: Loading algorithm (with password exchange)...\n"), 1u) << err_.str();
  }

  // A stage that cannot move is refused before anything loads (the chip
  // keeps its stage until the power cycle).
  ASSERT_EQ(Lz({"-W", "PLM", "1"}), engine::kExitFailed);
  EXPECT_TRUE(ErrHas("The PLM stage is already 1")) << err_.str();
  EXPECT_EQ(count(err_.str(), "Loading algorithm"), 0u) << err_.str();

  // The same for the non-secure area (whose boundary is checked in an attach
  // of its own), the key store and the serial number; a read or a compare
  // loads without the exchange, once as well.
  chip_->PowerCycle();
  const std::string ns = Write("ns.bin", Bytes(0x800, 96));
  const struct {
    std::vector<std::string> command;
    const char* loading;
    const char* done = nullptr;  // the operation's one closing line (null: not looked at)
  } more[] = {
      {{"-P", "APROMNS", ns}, "quillon-prog: Loading algorithm (with password exchange)...\n"},
      {{"-R", "APROMNS", (dir / "ns-back.bin").string()},
       "quillon-prog: Loading algorithm...\n",
       "quillon-prog: APROMNS read complete.\n"},
      {{"-V", "APROMNS", ns}, "quillon-prog: Loading algorithm...\n", "quillon-prog: APROMNS verify OK.\n"},
      {{"-E", "APROMNS"}, "quillon-prog: Loading algorithm (with password exchange)...\n"},
      {{"-W", "OTPKEY", "3", "0", Write("key.bin", Bytes(32, 97))},
       "quillon-prog: Loading algorithm (with password exchange)...\n"},
      {{"-P", "ROTPK", Write("rotpk.bin", Bytes(64, 98))},
       "quillon-prog: Loading algorithm (with password exchange)...\n"},
      {{"-W", "SN", "0x1000", "0x12345678"}, "quillon-prog: Loading algorithm (with password exchange)...\n"},
  };
  for (const auto& c : more) {
    SCOPED_TRACE(c.command[0] + " " + c.command[1]);
    ASSERT_EQ(Lz(c.command), engine::kExitOk) << err_.str();
    std::string text = err_.str();
    if (const size_t linked = text.find("Target MCU connected (SWD freq"); linked != std::string::npos)
      text = text.substr(linked);
    EXPECT_EQ(count(text, "quillon-prog: Connecting to target MCU...\n"), 1u) << err_.str();
    EXPECT_EQ(count(text, c.loading), 1u) << err_.str();
    if (!c.done) continue;
    // Its own closing line, and not the shared region read's or compare's before it.
    EXPECT_EQ(count(text, c.done), 1u) << err_.str();
    EXPECT_EQ(count(text, "Read complete: "), 0u) << err_.str();
    EXPECT_EQ(count(text, "Verify OK - "), 0u) << err_.str();
  }
  // A serial number outside the chip's flash is refused before any algorithm
  // is loaded for it; the flash keeps what it holds.
  const std::vector<uint8_t> before = chip_->Peek(0x1000, 4);
  ASSERT_EQ(Lz({"-W", "SN", "0x7F000000", "5"}), engine::kExitFailed);
  EXPECT_TRUE(ErrHas("0x7F000000 is not inside the APROM, NVM or LDROM of this chip.")) << err_.str();
  {
    std::string text = err_.str();
    if (const size_t linked = text.find("Target MCU connected (SWD freq"); linked != std::string::npos)
      text = text.substr(linked);
    EXPECT_EQ(count(text, "Loading algorithm"), 0u) << err_.str();
  }
  EXPECT_EQ(chip_->Peek(0x1000, 4), before);
  EXPECT_EQ(chip_->Peek(0x20000, 0x800), std::vector<uint8_t>(0x800, 0xFF));  // erased after its program
  EXPECT_EQ(chip_->Peek(0x1000, 4), WordBytes(0x12345678u));
}

// Pages of a region erased, the pages around them kept; the serial number
// written into erased flash and read back.
TEST_F(LuzmorEngine, RegionEraseAndSerialNumber) {
  if (!KrivaxImagesBuilt()) GTEST_SKIP() << "target images not built";
  const std::vector<uint8_t> image = Bytes(0x2000, 93);
  ASSERT_EQ(Prog({"--family", "Luzmor", "-P", Write("aprom.bin", image)}), engine::kExitOk) << err_.str();
  EXPECT_EQ(Lz({"-E", "APROM", "0x900", "1"}), engine::kExitFailed);
  EXPECT_TRUE(ErrHas("The erase offset 0x00000900 is not aligned to the flash page size (0x800).")) << err_.str();
  ASSERT_EQ(Lz({"-E", "APROM", "0x800", "2"}), engine::kExitOk) << err_.str();
  EXPECT_EQ(chip_->Peek(0, 0x800), std::vector<uint8_t>(image.begin(), image.begin() + 0x800));
  EXPECT_EQ(chip_->Peek(0x800, 0x1000), std::vector<uint8_t>(0x1000, 0xFF));
  EXPECT_EQ(chip_->Peek(0x1800, 0x800), std::vector<uint8_t>(image.begin() + 0x1800, image.end()));
  ASSERT_EQ(Lz({"-W", "SN", "0x1000", "0x12345678"}), engine::kExitOk) << err_.str();
  EXPECT_EQ(chip_->Peek(0x1000, 4), WordBytes(0x12345678u));
  EXPECT_EQ(Lz({"-W", "SN", "0x10", "0x12345678"}), engine::kExitFailed);
  EXPECT_TRUE(ErrHas("Serial number verify FAILED")) << err_.str();
}

// Program, verify and read back the APROM through the engine.
TEST_F(LuzmorEngine, ProgramVerifyRead) {
  if (!KrivaxImagesBuilt()) GTEST_SKIP() << "target images not built";
  const std::vector<uint8_t> image = Bytes(0x1803, 92);
  const std::string file = Write("aprom.bin", image);
  ASSERT_EQ(Prog({"--family", "Luzmor", "-P", file}), engine::kExitOk) << err_.str();
  EXPECT_EQ(chip_->Peek(0, static_cast<uint32_t>(image.size())), image);
  ASSERT_EQ(Prog({"--family", "Luzmor", "-V", file}), engine::kExitOk) << err_.str();
  const std::string back = (dir / "back.bin").string();
  ASSERT_EQ(Prog({"--family", "Luzmor", "-R", back}), engine::kExitOk) << err_.str();
  std::vector<uint8_t> wrong = image;
  wrong[0x801] ^= 0x40;
  EXPECT_EQ(Prog({"--family", "Luzmor", "-V", Write("wrong.bin", wrong)}), engine::kExitFailed);
}

}  // namespace
}  // namespace quillon::test
