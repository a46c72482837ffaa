// An offline image downloaded through the socket link into the simulator daemon's
// adapter, which then programs its chip alone on a command; the chip's flash,
// dumped by the daemon, is the source image.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "flows/families/offline_tables.hpp"
#include "flows/families/sylvex.hpp"
#include "flows/plan_executor.hpp"
#include "flows/session.hpp"
#include "flows/spi_flash.hpp"
#include "flows/offline_image.hpp"
#include "link/cice.hpp"
#include "link/port_registry.hpp"
#include "link/socket_transport.hpp"
#include "link/transport.hpp"
#include "tests/flows/flow_fixture.hpp"
#include "tests/support/sim_daemon.hpp"
#include "tests/support/temp_folder.hpp"

namespace quillon::test {
namespace {

namespace fs = std::filesystem;

// Drives the adapter and programming code against a simulator running as its own process, and
// judges the result by the dump file it leaves. Both tests start the daemon, point the port
// registry at its socket folder, work through a CICE, close the link, stop the daemon and only
// then read the dump. The first test only downloads an image over the link and has the adapter
// program the chip later, on a daemon command; the second programs the SPI flash live, through a
// plan and a port. Both skip if the daemon or an algorithm image is absent.
TEST(OfflineDaemon, AdapterProgramsItsChipFromTheDownloadedImage) {
  if (!fs::exists(SimDaemonPath()) || !fs::exists(ImageFile("FlashAlgorithm_TavrelM0.a"))) GTEST_SKIP();
  const ScopedTempDir scratch("qo");  // short: the simulator's sockets live below it
  const fs::path dir = scratch.path();
  const fs::path dump = dir / "aprom.bin";
  SimDaemon d;
  ASSERT_TRUE(d.Start({"--folder", dir.string(), "--adapter", "a,part=Sylvex", "--dump", "a,APROM," + dump.string()}));
  link::PortRegistry::Instance().SetTransports({std::make_shared<link::SocketTransport>(dir)});

  // 0x1803 bytes leave a last word with only three bytes of data, so the 0xFF expected right after
  // the image shows that the rest of that word stayed erased. The factor 7 is odd, so the pattern
  // repeats only every 256 bytes and a small shift shows.
  std::vector<uint8_t> aprom(0x1803);
  for (size_t i = 0; i < aprom.size(); ++i) aprom[i] = static_cast<uint8_t>(i * 7 + 3);
  {
    CICE ice;
    ice.Open(0);
    ASSERT_TRUE(ice.IsOpen());
    // Both objects keep working through the address of ice, so they are declared after it and
    // destroyed before it at the end of this block.
    CAxf_M0 random(&ice), flash(&ice);
    ASSERT_TRUE(random.LoadFile(ImageFile("RandAlgorithm_TavrelM0.a")));
    ASSERT_TRUE(flash.LoadFile(ImageFile("FlashAlgorithm_TavrelM0.a")));
    flows::OfflineImageRequest r;
    // The image, the target and the settings block all take the generation from the adapter that
    // is open, so they agree with each other.
    r.generation = ice.Get_PortState();
    r.familyCode = 0x10A;
    r.time = flows::OfflineCreationTime();
    r.options = flows::kOfflineOptAlways | flows::kOfflineOptFullErase;
    r.password = "pw";
    r.random = flows::RandomAlgorithmPart(random, 1024);
    r.flash = flows::FlashAlgorithmPart(flash, 1024);
    r.regions = {{flows::kRegionAprom, aprom}};
    const auto image = flows::BuildOfflineImage(flows::SylvexOfflineTable(), r);
    flows::OfflineTarget t;
    t.generation = r.generation;
    flows::SettingsBlockFields f;
    // Taken from the request and not from the clock again, so the settings block and the image
    // carry the same time.
    f.time = r.time;
    f.password = "pw";
    t.settingsBlock = flows::BuildSettingsBlock(r.generation, f);
    t.newPassword = "pw";
    RecordingEvents events;
    ASSERT_TRUE(flows::WriteOfflineImage(ice, image, t, "pw", events).completed);
    ice.Close();
  }
  // The link is closed before the run command, so the adapter has nothing but the downloaded image
  // to work from.
  link::PortRegistry::Instance().CloseAll();

  // Zero here shows that the download itself counted as no run; the single run below then raises
  // both counters to 1.
  EXPECT_EQ(d.Command("counters a"), "counters a 0 0");
  EXPECT_EQ(d.Command("run a"), "ran a ok");
  EXPECT_EQ(d.Command("counters a"), "counters a 1 1");
  const int status = d.Stop();
  // WEXITSTATUS means something only after a normal exit, so WIFEXITED is tested first.
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  std::ifstream in(dump, std::ios::binary);
  std::vector<uint8_t> chip((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // std::equal takes its length from aprom alone, so a shorter dump has to end the test before it.
  ASSERT_GE(chip.size(), aprom.size());
  EXPECT_TRUE(std::equal(aprom.begin(), aprom.end(), chip.begin()));
  EXPECT_EQ(chip[aprom.size()], 0xFF);
  fs::remove_all(dir);
}

// The chip's SPI controller programs the external flash on the daemon's board;
// the daemon's dump of it holds the image, with what was there kept around it.
TEST(OfflineDaemon, SpiFlashProgrammedThroughTheChipIsDumpedByTheDaemon) {
  if (!fs::exists(SimDaemonPath()) || !fs::exists(ImageFile("FlashAlgorithm_Klozar_SPI.a"))) GTEST_SKIP();
  const ScopedTempDir scratch("qs");  // short: the simulator's sockets live below it
  const fs::path dir = scratch.path();
  const fs::path dump = dir / "spi.bin";
  SimDaemon d;
  ASSERT_TRUE(d.Start(
      {"--folder", dir.string(), "--adapter", "a,part=Sylvex,spiflash=256", "--dump", "a,SPI," + dump.string()}));
  link::PortRegistry::Instance().SetTransports({std::make_shared<link::SocketTransport>(dir)});
  std::vector<uint8_t> image(0x1234);
  for (size_t i = 0; i < image.size(); ++i) image[i] = static_cast<uint8_t>(i * 13 + 1);
  {
    CICE ice;
    ice.Open(0);
    ASSERT_TRUE(ice.IsOpen());
    ice.SetClockAndPower(4000, 3300, true);
    const flows::FamilyDescription desc = flows::SylvexDescription(flows::kSeriesSylvex);
    flows::Algorithms a;
    flows::LoadAlgorithmFiles(ice, a, ImageFile("RandAlgorithm_TavrelM0.a"), ImageFile("FlashAlgorithm_TavrelM0.a"));
    flows::SpiFlashAccess access;
    access.algorithm = ImageFile("FlashAlgorithm_Klozar_SPI.a");
    access.ramSize = 0x4000;
    flows::ChipLayout layout;
    // The region is made from access here, before access is moved into the port further down.
    layout.regions.push_back(flows::SpiFlashRegion(access));
    std::vector<flows::RegionImage> images(1);
    images[0].kind = flows::kRegionExternalFlash;
    images[0].name = "SPI flash";
    images[0].segments = {{0, image}};
    flows::ProgramOptions o;
    o.leaveChip = true;
    // The segment starts at 0 and this offset shifts it, so the image fills 0x2100 to 0x3333.
    // Neither end lies on a 4 KB boundary, and the bytes at 0x20FF and 0x3334 must still read
    // 0xFF.
    o.offsets[flows::kRegionExternalFlash] = 0x2100;
    o.portRegions.push_back(flows::PortRegion{});
    RecordingEvents events;
    try {
      const flows::ProgramPlan plan = flows::PlanProgram(desc, layout, images, o);
      flows::SpiFlashPort port(ice, desc, a, std::move(access));
      // The map hands the external flash region to the port, which has to live until RunPlan
      // returns.
      EXPECT_TRUE(flows::RunPlan(ice, desc, a, plan, events, {{flows::kRegionExternalFlash, &port}}).completed);
    } catch (const CICEException& e) {
      // Turns the exception into a test failure that shows its text, and leaves the test at once.
      FAIL() << e.GetText();
    }
    ice.Close();
  }
  link::PortRegistry::Instance().CloseAll();
  const int status = d.Stop();
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  std::ifstream in(dump, std::ios::binary);
  std::vector<uint8_t> flash((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // The adapter option spiflash=256 counts in units of 1024 bytes. The exact size also keeps the
  // fixed offsets below inside the dump.
  ASSERT_EQ(flash.size(), 256u * 1024);
  EXPECT_TRUE(std::equal(image.begin(), image.end(), flash.begin() + 0x2100));
  EXPECT_EQ(flash[0x20FF], 0xFF);
  EXPECT_EQ(flash[0x2100 + image.size()], 0xFF);
  fs::remove_all(dir);
}

}  // namespace
}  // namespace quillon::test
