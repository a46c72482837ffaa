// An offline image downloaded through the socket link into the simulator daemon's
// adapter, which then programs its chip alone on a command; the chip's flash,
// dumped by the daemon, is the source image.
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "flows/families/offline_tables.hpp"
#include "flows/families/sylvex.hpp"
#include "flows/spi_flash.hpp"
#include "flows/offline_image.hpp"
#include "link/cice.hpp"
#include "link/port_registry.hpp"
#include "link/socket_transport.hpp"
#include "link/transport.hpp"
#include "tests/flows/flow_fixture.hpp"

namespace quillon::test {
namespace {

namespace fs = std::filesystem;

const fs::path kDaemon = fs::path(QUILLON_BINARY_DIR) / "quillon-sim";

// The daemon with its standard input and output in our hands.
class Daemon {
 public:
  bool Start(const std::vector<std::string>& args) {
    int in[2], out[2];
    if (::pipe(in) != 0 || ::pipe(out) != 0) return false;
    pid_ = ::fork();
    if (pid_ == 0) {
      ::dup2(in[0], 0);
      ::dup2(out[1], 1);
      std::vector<char*> argv{const_cast<char*>("quillon-sim")};
      for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
      argv.push_back(nullptr);
      ::execv(kDaemon.c_str(), argv.data());
      ::_exit(127);
    }
    ::close(in[0]);
    ::close(out[1]);
    in_ = in[1];
    out_ = out[0];
    return Line() == "ready";
  }
  // The next line of its output, or "" after 10 s.
  std::string Line() {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    for (;;) {
      if (auto nl = buffer_.find('\n'); nl != std::string::npos) {
        std::string line = buffer_.substr(0, nl);
        buffer_.erase(0, nl + 1);
        return line;
      }
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
      if (left.count() <= 0) return "";
      pollfd p{out_, POLLIN, 0};
      if (::poll(&p, 1, static_cast<int>(left.count())) <= 0) return "";
      char buf[256];
      const ssize_t n = ::read(out_, buf, sizeof buf);
      if (n <= 0) return "";
      buffer_.append(buf, static_cast<size_t>(n));
    }
  }
  std::string Command(const std::string& line) {
    const std::string text = line + "\n";
    if (::write(in_, text.data(), text.size()) != static_cast<ssize_t>(text.size())) return "";
    return Line();
  }
  // Ends it and waits; its exit status.
  int Stop() {
    if (pid_ <= 0) return -1;
    ::kill(pid_, SIGTERM);
    int status = 0;
    ::waitpid(pid_, &status, 0);
    pid_ = -1;
    return status;
  }
  ~Daemon() {
    Stop();
    if (in_ >= 0) ::close(in_);
    if (out_ >= 0) ::close(out_);
  }

 private:
  pid_t pid_ = -1;
  int in_ = -1, out_ = -1;
  std::string buffer_;
};

TEST(OfflineDaemon, AdapterProgramsItsChipFromTheDownloadedImage) {
  if (!fs::exists(kDaemon) || !fs::exists(ImageFile("FlashAlgorithm_TavrelM0.a"))) GTEST_SKIP();
  const fs::path dir = fs::temp_directory_path() / ("qo" + std::to_string(::getpid()));
  fs::remove_all(dir);
  fs::create_directories(dir);
  const fs::path dump = dir / "aprom.bin";
  Daemon d;
  ASSERT_TRUE(d.Start({"--folder", dir.string(), "--adapter", "a,part=Sylvex", "--dump", "a,APROM," + dump.string()}));
  link::PortRegistry::Instance().SetTransports({std::make_shared<link::SocketTransport>(dir)});

  std::vector<uint8_t> aprom(0x1803);
  for (size_t i = 0; i < aprom.size(); ++i) aprom[i] = static_cast<uint8_t>(i * 7 + 3);
  {
    CICE ice;
    ice.Open(0);
    ASSERT_TRUE(ice.IsOpen());
    CAxf_M0 random(&ice), flash(&ice);
    ASSERT_TRUE(random.LoadFile(ImageFile("RandAlgorithm_TavrelM0.a")));
    ASSERT_TRUE(flash.LoadFile(ImageFile("FlashAlgorithm_TavrelM0.a")));
    flows::OfflineImageRequest r;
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
    f.time = r.time;
    f.password = "pw";
    t.settingsBlock = flows::BuildSettingsBlock(r.generation, f);
    t.newPassword = "pw";
    RecordingEvents events;
    ASSERT_TRUE(flows::WriteOfflineImage(ice, image, t, "pw", events).completed);
    ice.Close();
  }
  link::PortRegistry::Instance().CloseAll();

  EXPECT_EQ(d.Command("counters a"), "counters a 0 0");
  EXPECT_EQ(d.Command("run a"), "ran a ok");
  EXPECT_EQ(d.Command("counters a"), "counters a 1 1");
  const int status = d.Stop();
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  std::ifstream in(dump, std::ios::binary);
  std::vector<uint8_t> chip((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  ASSERT_GE(chip.size(), aprom.size());
  EXPECT_TRUE(std::equal(aprom.begin(), aprom.end(), chip.begin()));
  EXPECT_EQ(chip[aprom.size()], 0xFF);
  fs::remove_all(dir);
}

// The chip's SPI controller programs the external flash on the daemon's board;
// the daemon's dump of it holds the image, with what was there kept around it.
TEST(OfflineDaemon, SpiFlashProgrammedThroughTheChipIsDumpedByTheDaemon) {
  if (!fs::exists(kDaemon) || !fs::exists(ImageFile("FlashAlgorithm_Klozar_SPI.a"))) GTEST_SKIP();
  const fs::path dir = fs::temp_directory_path() / ("qs" + std::to_string(::getpid()));
  fs::remove_all(dir);
  fs::create_directories(dir);
  const fs::path dump = dir / "spi.bin";
  Daemon d;
  ASSERT_TRUE(d.Start({"--folder", dir.string(), "--adapter", "a,part=Sylvex,spiflash=256", "--dump",
                       "a,SPI," + dump.string()}));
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
    CAxf_M0 spi(&ice);
    ASSERT_TRUE(spi.LoadFile(ImageFile("FlashAlgorithm_Klozar_SPI.a")));
    flows::SpiFlashJob job;
    job.address = 0x2100;
    job.data = image;
    RecordingEvents events;
    try {
      EXPECT_TRUE(flows::ProgramSpiFlash(ice, desc, a, spi, 0x4000, job, events).completed);
    } catch (const CICEException& e) {
      FAIL() << e.GetText();
    }
    ice.Close();
  }
  link::PortRegistry::Instance().CloseAll();
  const int status = d.Stop();
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  std::ifstream in(dump, std::ios::binary);
  std::vector<uint8_t> flash((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  ASSERT_EQ(flash.size(), 256u * 1024);
  EXPECT_TRUE(std::equal(image.begin(), image.end(), flash.begin() + 0x2100));
  EXPECT_EQ(flash[0x20FF], 0xFF);
  EXPECT_EQ(flash[0x2100 + image.size()], 0xFF);
  fs::remove_all(dir);
}

}  // namespace
}  // namespace quillon::test
