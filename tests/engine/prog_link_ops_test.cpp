// quillon-prog's engine operations on simulated chips, one family of each
// kind of chip identification (Tavrel, Azkelor, Jozrek, Drazmir, TrustZone
// with and without secure debug access): --checksum, --identity and --info
// read what the simulated chip holds, --force-erase erases it whole.
#include <gtest/gtest.h>
#include <unistd.h>
#include <zlib.h>

#include <cstdio>
#include <filesystem>
#include <sstream>

#include "common/hex_sums.hpp"
#include "engine/prog_command.hpp"
#include "link/hub_transport.hpp"
#include "sim/parts/part_chip.hpp"
#include "sim/sim_adapter.hpp"
#include "sim/target/sim_target.hpp"
#include "tests/support/hub_link.hpp"
#include "tests/support/random_bytes.hpp"

namespace quillon::test {
namespace {

namespace fs = std::filesystem;

struct LinkOpsCase {
  const char* family;  // as given to --family
  const char* part;    // the simulated chip
  bool secureDebug;
  // The connect asks the chip's flash controller for its company id (the
  // Jozrek chips tell their ids through the flash algorithm's block, which
  // holds none).
  bool readsCompanyId = true;
};

class ProgLinkOps : public ::testing::TestWithParam<LinkOpsCase> {
 protected:
  int RunIt(const std::vector<std::string>& args, std::string& out, std::string& err) {
    std::ostringstream o, e;
    const int code = engine::RunProg(args, o, e);
    out = o.str();
    err = e.str();
    return code;
  }
  HubLink link_{20};
};

std::string Hex(uint32_t v) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%08X", v);
  return text;
}

TEST_P(ProgLinkOps, ChecksumIdentityInfoAndForceEraseReadTheSimulatedChip) {
  if (!fs::exists(fs::path(QUILLON_BINARY_DIR) / "FlashAlgorithm_Krivax.a")) GTEST_SKIP() << "target images not built";
  const LinkOpsCase& c = GetParam();
  auto profile = sim::PartChip(c.part);
  ASSERT_TRUE(profile) << c.part;
  // A debugger without secure access reaches only the chip's non-secure side.
  if (!c.secureDebug) profile->secureDebug = false;
  profile->companyId = 0x00DA0000u | static_cast<uint32_t>(std::string(c.family).size());
  auto chip = std::make_shared<sim::SimTarget>(*profile);
  sim::SimAdapterConfig config;
  config.adapterId = 0x60000000u | (static_cast<uint32_t>(::getpid()) & 0xFFFFFF) << 4 | 0x3;
  link::InProcessHub::Instance().Attach("e", std::make_shared<sim::SimAdapter>(config, chip));
  const sim::ChipRegion& aprom = profile->regions.front();
  const std::vector<uint8_t> image = Bytes(0x400, 61);
  ASSERT_TRUE(chip->Load(aprom.base, image));
  const std::vector<std::string> family = {"--family", c.family, "--adapter-id", Hex(config.adapterId)};
  auto with = [&](std::vector<std::string> args) {
    args.insert(args.begin(), family.begin(), family.end());
    return args;
  };
  std::string out, err;

  if (c.secureDebug) {
    ASSERT_EQ(RunIt(with({"--checksum", Hex(aprom.base), "0x400"}), out, err), 0) << err;
    // The Krivax engine asks the chip's flash controller, whose checksum is a
    // CRC-32; the others sum the bytes through the adapter.
    const uint32_t expected = std::string(c.family) == "Krivax"
                                  ? static_cast<uint32_t>(crc32(0L, image.data(), static_cast<uInt>(image.size())))
                                  : ByteSum32(image.data(), image.size());
    EXPECT_EQ(out, "Checksum: " + Hex(expected) + "\n") << err;
  } else {
    // The secure flash is out of a non-secure debugger's reach.
    EXPECT_EQ(RunIt(with({"--checksum", Hex(aprom.base), "0x400"}), out, err), 1) << err;
    EXPECT_NE(err.find("Read Checksum error: "), std::string::npos) << err;
  }

  ASSERT_EQ(RunIt(with({"--info"}), out, err), 0) << err;
  EXPECT_EQ(out.rfind("Device ID: " + Hex(profile->pdid) + "\nFirmware version: 8062\n", 0), 0u) << out << err;

  // Each of these families' connect reads the chip's unique ids and its
  // controller's company id.
  ASSERT_EQ(RunIt(with({"--identity"}), out, err), 0) << err;
  EXPECT_NE(out.find("DID: " + Hex(profile->partId2 ? profile->partId2 : profile->pdid) +
                     "  CID: " + Hex(c.readsCompanyId ? profile->companyId : 0) + "\n"),
            std::string::npos)
      << out;
  EXPECT_NE(out.find("UID: " + Hex(profile->uid[0]) + " " + Hex(profile->uid[1]) + " " + Hex(profile->uid[2])),
            std::string::npos)
      << out;

  ASSERT_EQ(RunIt(with({"--force-erase"}), out, err), 0) << err;
  EXPECT_NE(err.find("Force erase complete."), std::string::npos) << err;
  EXPECT_EQ(chip->Peek(aprom.base, 0x400), std::vector<uint8_t>(0x400, 0xFF));
}

INSTANTIATE_TEST_SUITE_P(
    Families, ProgLinkOps,
    ::testing::Values(LinkOpsCase{"Sylvex", "Sylvex", true}, LinkOpsCase{"Azkelor", "Azkelor", true},
                      LinkOpsCase{"Jozrek", "Jozrek", true, false}, LinkOpsCase{"Drazmir", "Drazmir", true},
                      LinkOpsCase{"Krivax", "Krivax", true}, LinkOpsCase{"Krivax", "Krivax", false}));

// The switches' usage errors.
TEST(ProgLinkOpsUsage, ChecksumNeedsAnAddressAndACount) {
  std::string error;
  for (const std::vector<std::string>& args : {std::vector<std::string>{"--family", "Sylvex", "--checksum", "0x100"},
                                               {"--family", "Sylvex", "--checksum", "0x100", "0"},
                                               {"--family", "Sylvex", "--checksum", "x", "4"},
                                               {"--family", "Sylvex", "--info", "--identity"}})
    EXPECT_FALSE(engine::ParseProgArguments(args, error)) << args.back();
  const auto o = engine::ParseProgArguments({"--family", "Sylvex", "--checksum", "0x100", "256"}, error);
  ASSERT_TRUE(o) << error;
  EXPECT_EQ(o->operation, engine::ProgOperation::Checksum);
  EXPECT_EQ(o->checksumAddress, 0x100u);
  EXPECT_EQ(o->checksumCount, 256u);
}

}  // namespace
}  // namespace quillon::test
