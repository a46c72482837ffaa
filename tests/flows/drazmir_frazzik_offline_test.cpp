// Offline images of the Drazmir and Frazzik windows: planned from a chip the
// connect identified, written into a simulated adapter (or an image file),
// decoded by the independent reader, run by the simulated adapter alone into
// its chip, whose memory must then hold the images, and read back as the
// windows read an adapter's offline data.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstring>
#include <fstream>
#include <future>
#include <random>
#include <sstream>
#include <optional>

#include "catalogue/part_names.hpp"
#include "flows/algorithms.hpp"
#include "flows/connect.hpp"
#include "flows/flow_texts.hpp"
#include "flows/families/drazmir.hpp"
#include "flows/families/drazmir_offline.hpp"
#include "flows/families/frazzik.hpp"
#include "flows/families/jozrek_offline.hpp"
#include "flows/families/registry.hpp"
#include "flows/kprom_gate.hpp"
#include "flows/offline_reader.hpp"
#include "link/hub_transport.hpp"
#include "link/port_registry.hpp"
#include "sim/parts/part_chip.hpp"
#include "sim/sim_adapter.hpp"
#include "sim/target/sim_target.hpp"
#include "tests/flows/flow_fixture.hpp"
#include "tests/flows/job_offline_build.hpp"
#include "tests/flows/key_events.hpp"
#include "tests/flows/offline_decode.hpp"
#include "tests/support/random_bytes.hpp"
#include "tests/support/temp_folder.hpp"

namespace quillon::test {
namespace {

namespace fs = std::filesystem;
namespace mcu = link::proto::mcu;

uint32_t Le32(const std::vector<uint8_t>& b, uint32_t at) {
  return uint32_t(b[at]) | uint32_t(b[at + 1]) << 8 | uint32_t(b[at + 2]) << 16 | uint32_t(b[at + 3]) << 24;
}

std::string Hex(const std::vector<uint8_t>& b) {
  std::ostringstream o;
  for (uint8_t v : b) o << "0123456789abcdef"[v >> 4] << "0123456789abcdef"[v & 15];
  return o.str();
}

std::vector<uint8_t> Padded(std::vector<uint8_t> v) {
  v.resize((v.size() + 3) & ~size_t{3}, 0xFF);
  return v;
}

// The settings block's CRC fields, by adapter generation.
constexpr uint32_t kChecksumsAt[] = {0x100, 0x254, 0x3D4};

// A connected chip of a family on an adapter of a generation.
class OfflineChipFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    scratch_.emplace(ScopedTempDir::TestTag("quillon-dzfzoff"));
    dir_ = scratch_->path();
  }
  void TearDown() override {
    algorithms_ = {};
    if (ice_) ice_->Close();
    ice_.reset();
    link::PortRegistry::Instance().CloseAll();
    link::InProcessHub::Instance().DetachAll();
    fs::remove_all(dir_);
  }
  void Connect(const char* family, const char* series, int generation, const char* random, const char* flash) {
    chip_ = std::make_shared<sim::SimTarget>(*sim::PartChip(family));
    link::InProcessHub::Instance().DetachAll();
    link::PortRegistry::Instance().SetTransports({std::make_shared<link::HubTransport>()});
    sim::SimAdapterConfig cfg;
    cfg.generation = generation;
    adapter_ = std::make_shared<sim::SimAdapter>(cfg, chip_);
    link::InProcessHub::Instance().Attach("a0", adapter_);
    series_ = flows::FindFamilySeries(series);
    ASSERT_TRUE(series_.has_value());
    ice_ = series_->hooks.newAdapter();
    ice_->Open(0);
    ASSERT_TRUE(ice_->IsOpen());
    flows::LoadAlgorithmFiles(*ice_, algorithms_, ImageFile(random), ImageFile(flash));
    uint32_t clock = 4000;
    ASSERT_EQ(flows::ConnectTarget(*ice_, series_->description, algorithms_, layout_, clock, flows::ConnectOptions{},
                                   events_, nullptr),
              flows::ConnectResult::Connected);
  }
  std::vector<uint8_t> Settings(int generation) {
    const auto& layout = mcu::LayoutFor(generation);
    const uint32_t size[] = {512, 852, 1236};
    return adapter_->McuBytes(layout.flashSize - 2 * layout.pageSize, size[generation]);
  }
  static uint32_t Word(const flows::OfflinePlan& plan, uint32_t offset) {
    return flows::InfoWord(plan.image.info.data(), offset);
  }
  static uint16_t Options(const flows::OfflinePlan& plan) { return static_cast<uint16_t>(Word(plan, 152) >> 16); }
  static flows::RegionImage Image(int kind, const char* name, std::vector<uint8_t> bytes) {
    flows::RegionImage i;
    i.kind = kind;
    i.name = name;
    i.segments = {{0, std::move(bytes)}};
    return i;
  }
  std::pair<uint32_t, uint32_t> AlgorithmLengths(const flows::OfflinePlan& plan) {
    uint32_t random = 0, flash = 0;
    for (const auto& p : plan.image.parts)
      if (p.kind == -1 && p.verifyTextId == IDS_FAILED_TO_VERIFY_ALGORITHM_FILE)
        (random == 0 ? random : flash) = static_cast<uint32_t>(p.plain.size());
    return {random, flash};
  }

  fs::path dir_;
  std::optional<ScopedTempDir> scratch_;  // removed with the fixture, passed or failed
  std::shared_ptr<sim::SimTarget> chip_;
  std::shared_ptr<sim::SimAdapter> adapter_;
  std::optional<flows::FamilySeries> series_;
  std::unique_ptr<CICE> ice_;
  flows::Algorithms algorithms_;
  flows::ChipLayout layout_;
  RecordingEvents events_;
};

class DrazmirOffline : public OfflineChipFixture {
 protected:
  bool HaveImages() const {
    return fs::exists(ImageFile("FlashAlgorithm_Drazmir.a")) && fs::exists(ImageFile("RandAlgorithm_Drazmir.a"));
  }
  void Connect(int generation) {
    OfflineChipFixture::Connect("Drazmir", "Drazmir", generation, "RandAlgorithm_Drazmir.a",
                                "FlashAlgorithm_Drazmir.a");
  }
  // A job on the connected chip, which the image names by its catalogue part.
  JobOfflineBuild Input(int generation, bool imageFile, const std::string& password,
                        uint32_t seriesId = flows::kSeriesDrazmir) {
    ldrom_ = Bytes(0x1F3, 4);
    aprom_ = Bytes(0x911, 5);
    JobOfflineBuild in(seriesId);
    in.build.generation = generation;
    in.build.imageFile = imageFile;
    in.build.part = layout_;
    in.build.chipRead = true;
    in.job.offline.shownConfig = {0xFFFFFF7Fu, 0xFFFFFFFEu};
    in.build.request.images = {Image(flows::kRegionLdrom, "LDROM", ldrom_),
                               Image(flows::kRegionAprom, "APROM", aprom_)};
    in.build.request.options.resetAfter = true;
    in.build.common.usePassword = !password.empty();
    in.build.common.password = password;
    in.build.common.random = algorithms_.random.get();
    in.build.common.flash = algorithms_.flash.get();
    return in;
  }
  std::string PartText() const { return CPartNum().GetPartName(layout_.productId); }
  // The independent decoder's expectations: LDROM, APROM, the APROM's CRC over
  // whole 512-byte pages when asked, the execute-only record when given.
  fs::path Expectations(const fs::path& image, const flows::OfflinePlan& plan, int generation, bool imageFile,
                        const std::string& password, bool checksum, const std::vector<uint8_t>& xomRecord,
                        const std::string& extra) {
    WriteFile(dir_ / "ldrom.bin", ldrom_);
    WriteFile(dir_ / "aprom.bin", aprom_);
    const auto [random, flash] = AlgorithmLengths(plan);
    std::ostringstream j;
    j << "{\"generation\": " << generation << ", \"image\": \"" << image.string()
      << "\", \"imageFile\": " << (imageFile ? "true" : "false") << ", \"family\": 513, \"randomLength\": " << random
      << ", \"flashLength\": " << flash << ", \"password\": \"" << password
      << "\", \"pageMap\": false, \"pageSize\": 512, \"limit\": 0, \"regions\": [";
    j << "{\"name\": \"LDROM\", \"file\": \"" << (dir_ / "ldrom.bin").string()
      << "\", \"lengthOffset\": 364, \"sumOffset\": 24}, ";
    j << "{\"name\": \"APROM\", \"file\": \"" << (dir_ / "aprom.bin").string()
      << "\", \"lengthOffset\": 368, \"sumOffset\": 16}";
    if (checksum)
      j << ", {\"name\": \"APROM checksum\", \"crcOf\": \"" << (dir_ / "aprom.bin").string() << "\", \"page\": 512}";
    if (!xomRecord.empty())
      j << ", {\"name\": \"XOM record\", \"lengthOffset\": 376, \"bytes\": \"" << Hex(xomRecord) << "\"}";
    j << "]";
    if (!imageFile) {
      WriteFile(dir_ / "settings.bin", Settings(generation));
      j << ", \"settings\": \"" << (dir_ / "settings.bin").string() << "\"";
    }
    j << extra << "}";
    const fs::path expected = dir_ / "expected.json";
    std::ofstream(expected) << j.str();
    return expected;
  }

  std::vector<uint8_t> ldrom_, aprom_;
};

// The whole path: a whole-chip image with its CONFIG words, the APROM's
// checksum word and an execute-only record, downloaded with a password,
// decoded independently, programmed by the adapter alone (the chip's memory
// holds both regions, the CONFIG words and the record, which makes the
// execute-only area at the next reset), and read back by the window's reader.
TEST_F(DrazmirOffline, DownloadProgramsTheChipAloneAndReadsBack) {
  if (!HaveImages()) GTEST_SKIP() << "target images not built";
  ASSERT_NO_FATAL_FAILURE(Connect(1));
  const std::vector<uint8_t> old = Bytes(0x40, 7);
  ASSERT_TRUE(chip_->Load(layout_.Find(flows::kRegionAprom)->base + 0x3000, old));
  JobOfflineBuild in = Input(1, false, kFullPassword);
  in.settings.drazmir_program_option_checksum_verify = true;
  in.settings.drazmir_xom_write_flag = 1;
  in.settings.drazmir_xom_setting0 = (0x4000u << 9) | 4u;
  const flows::OfflinePlan plan = in.Plan();
  EXPECT_EQ(Word(plan, 8), 513u);
  EXPECT_EQ(Word(plan, 12), layout_.productId);
  EXPECT_EQ(Word(plan, 84), 0u);     // word 21
  EXPECT_EQ(Word(plan, 88), 1000u);  // word 22
  EXPECT_EQ(Word(plan, 92), ~0u);    // words 23-27 and 30-35 on a second-generation adapter
  EXPECT_EQ(Word(plan, 112), 0u);    // word 28
  EXPECT_EQ(Word(plan, 140), ~0u);   // word 35
  EXPECT_EQ(Word(plan, 144), 0u);    // word 36
  EXPECT_EQ(Word(plan, 356), 0u);    // word 89
  EXPECT_EQ(Word(plan, 360), 8u);    // CONFIG length
  EXPECT_EQ(Word(plan, 376), 12u);   // the record's length
  EXPECT_EQ(Word(plan, 396), 0xFFFFFF7Fu);
  EXPECT_EQ(Word(plan, 400), 0xFFFFFFFEu);
  // Whole-chip erase (bit 10), reset, always-one.
  EXPECT_EQ(Options(plan) & 0x1417u, 0x0403u);
  const flows::OfflineWriteResult written =
      flows::WriteOfflineImage(*ice_, plan.image, plan.target, plan.scrambleKey, events_);
  ASSERT_TRUE(written.completed);
  const std::vector<uint8_t> record = {0x00, 0x40, 0, 0, 4, 0, 0, 0, 0xA5, 0, 0, 0};
  WriteFile(dir_ / "offline.bin", adapter_->OfflineFlash(0, plan.image.total));
  std::ostringstream extra;
  extra << ", \"partCode\": " << layout_.partCode << ", \"partText\": \"" << PartText()
        << "\", \"checksumsAt\": " << kChecksumsAt[1] << ", \"checksumPage\": 512, \"checksumFiles\": {\"4\": \""
        << (dir_ / "ldrom.bin").string() << "\", \"0\": \"" << (dir_ / "aprom.bin").string() << "\"}";
  EXPECT_EQ(Decode(Expectations(dir_ / "offline.bin", plan, 1, false, kFullPassword, true, record, extra.str())), "ok");

  const auto run = adapter_->RunOfflineImage();
  ASSERT_TRUE(run.ok) << run.error;
  const uint32_t apromBase = layout_.Find(flows::kRegionAprom)->base;
  EXPECT_EQ(chip_->Peek(apromBase, uint32_t(aprom_.size())), aprom_);
  EXPECT_EQ(chip_->Peek(layout_.Find(flows::kRegionLdrom)->base, uint32_t(ldrom_.size())), ldrom_);
  // The whole chip went first.
  const std::vector<uint8_t> erased(old.size(), 0xFF);
  EXPECT_EQ(chip_->Peek(apromBase + 0x3000, uint32_t(old.size())), erased);
  const std::vector<uint8_t> config = chip_->Peek(0x300000, 8);
  EXPECT_EQ(Le32(config, 0), 0xFFFFFF7Fu);
  EXPECT_EQ(Le32(config, 4), 0xFFFFFFFEu);
  EXPECT_EQ(chip_->Peek(0x200000, 12), record);
  chip_->ResetChip(true);
  const flows::DrazmirXom xom = flows::ReadDrazmirXom(*ice_);
  EXPECT_TRUE(xom.active);
  EXPECT_EQ(xom.base, 0x4000u);
  EXPECT_EQ(xom.pages, 4u);

  std::string work;
  int asked = 0;
  flows::OfflineReader reader{*ice_,
                              flows::DrazmirOfflineTable(),
                              static_cast<int>(flows::kSeriesDrazmir),
                              ice_->GetFirmwareVersion(),
                              0,
                              work,
                              [&](uint32_t) -> std::optional<std::string> {
                                if (asked++) return std::nullopt;
                                return kFullPassword;
                              },
                              events_,
                              nullptr};
  const flows::OfflineReadResult out = flows::ReadAdapterOfflineData(reader);
  ASSERT_TRUE(out.accepted);
  EXPECT_TRUE(out.completed);
  EXPECT_EQ(out.regions.at(flows::kRegionAprom), Padded(aprom_));
  EXPECT_EQ(out.regions.at(flows::kRegionLdrom), Padded(ldrom_));
  ASSERT_TRUE(out.config.has_value());
  EXPECT_EQ((*out.config)[0], 0xFFFFFF7Fu);
  EXPECT_EQ((*out.config)[1], 0xFFFFFFFEu);
}

// An image file that erases only its pages and leaves the CONFIG words alone:
// no CONFIG length, no password, no serial number (though asked for), no
// checksum word unless asked; the file opens with the adapter's key alone.
TEST_F(DrazmirOffline, PartialEraseImageFileCarriesNoConfigAndNoSerialNumber) {
  if (!HaveImages()) GTEST_SKIP() << "target images not built";
  ASSERT_NO_FATAL_FAILURE(Connect(2));
  JobOfflineBuild in = Input(2, true, kFullPassword);
  flows::ProgramOptions& o = in.build.request.options;
  o.partialErase = true;
  o.serialNumber = true;
  o.serialValue = 0x1234;
  o.serialAddress = 0x100;
  in.job.offline.supplyPower = false;
  const flows::OfflinePlan plan = in.Plan();
  EXPECT_EQ(Word(plan, 360), 0u);
  EXPECT_EQ(Word(plan, 376), 0u);
  EXPECT_EQ(Word(plan, 156), 0u);
  EXPECT_EQ(Word(plan, 160), 0u);
  EXPECT_EQ(Word(plan, 348) >> 16, 0u);
  // Partial erase (bit 4, not 10), the adapter does not power the target (bit 12), no serial number (bit 3).
  EXPECT_EQ(Options(plan) & 0x1418u, 0x1010u);
  const fs::path file = dir_ / flows::ImageFileName(2);
  flows::OfflineTarget target = plan.target;
  target.file = file;
  ASSERT_TRUE(flows::WriteOfflineImage(*ice_, plan.image, target, "", events_).completed);
  EXPECT_EQ(Decode(Expectations(file, plan, 2, true, "", false, {}, "")), "ok");
}

// Re-creating the image file where a good one lies: a write that fails part
// way (the file system refuses to grow the file) leaves the old file whole and
// no work file behind, and the error names the file and the system's reason.
TEST_F(DrazmirOffline, ImageFileIsReplacedWholeOrNotAtAll) {
  if (!HaveImages()) GTEST_SKIP() << "target images not built";
  ASSERT_NO_FATAL_FAILURE(Connect(2));
  const flows::OfflinePlan plan = Input(2, true, kFullPassword).Plan();
  ASSERT_GT(plan.image.total, 4096u);
  const fs::path file = dir_ / flows::ImageFileName(2);
  const std::vector<uint8_t> old(1000, 0xA5);
  WriteFile(file, old);
  flows::OfflineTarget target = plan.target;
  target.file = file;

  struct rlimit saved {};
  ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved), 0);
  auto* oldHandler = std::signal(SIGXFSZ, SIG_IGN);
  struct rlimit small = saved;
  small.rlim_cur = 2048;  // room for the old file's copy and the header, not for the image
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
  std::string error;
  try {
    flows::WriteOfflineImage(*ice_, plan.image, target, "", events_);
  } catch (const CICEException& e) {
    error = e.GetText();
  }
  ::setrlimit(RLIMIT_FSIZE, &saved);
  std::signal(SIGXFSZ, oldHandler);
  EXPECT_NE(error.find(std::strerror(EFBIG)), std::string::npos) << error;
  EXPECT_NE(error.find(file.filename().string()), std::string::npos) << error;
  std::ifstream in(file, std::ios::binary);
  EXPECT_EQ(std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {}), old);
  EXPECT_FALSE(fs::exists(fs::path(file.string() + ".part")));

  // With room the new file replaces the old one whole.
  ASSERT_TRUE(flows::WriteOfflineImage(*ice_, plan.image, target, "", events_).completed);
  EXPECT_EQ(Decode(Expectations(file, plan, 2, true, "", false, {}, "")), "ok");
  EXPECT_FALSE(fs::exists(fs::path(file.string() + ".part")));
}

// A FIFO, a folder or a device under the image file's name is not opened as a
// file (a FIFO would hold the worker in open() for good): the build is refused
// at once with the reason, and the thing stays as it was.
TEST_F(DrazmirOffline, ImageFileRefusesWhatIsNotARegularFile) {
  if (!HaveImages()) GTEST_SKIP() << "target images not built";
  ASSERT_NO_FATAL_FAILURE(Connect(2));
  const flows::OfflinePlan plan = Input(2, true, kFullPassword).Plan();
  for (const char* kind : {"fifo", "folder", "fifo_work_file"}) {
    SCOPED_TRACE(kind);
    const fs::path folder = dir_ / kind;
    fs::create_directories(folder);
    const fs::path file = folder / flows::ImageFileName(2);
    const std::string k = kind;
    const fs::path odd = k == "fifo_work_file" ? fs::path(file.string() + ".part") : file;
    if (k == "folder")
      fs::create_directory(odd);
    else
      ASSERT_EQ(::mkfifo(odd.c_str(), 0600), 0);
    flows::OfflineTarget target = plan.target;
    target.file = file;
    auto run = std::async(std::launch::async, [&]() -> std::string {
      try {
        return flows::WriteOfflineImage(*ice_, plan.image, target, "", events_).completed ? "completed" : "ended";
      } catch (const CICEException& e) {
        return e.GetText();
      }
    });
    if (run.wait_for(std::chrono::seconds(30)) != std::future_status::ready) {
      // Release a reader held in open() so that the test can end.
      int fd = ::open(odd.c_str(), O_WRONLY | O_NONBLOCK);
      if (fd >= 0) ::close(fd);
      ADD_FAILURE() << "the build hangs";
    }
    const std::string outcome = run.get();
    if (k == "fifo_work_file") {
      // Whatever stood under the work name is replaced; the image is written.
      EXPECT_EQ(outcome, "completed");
      EXPECT_TRUE(fs::is_regular_file(file));
    } else {
      EXPECT_NE(outcome.find("not a regular file"), std::string::npos) << outcome;
      EXPECT_EQ(fs::status(file).type(), k == "folder" ? fs::file_type::directory : fs::file_type::fifo);
    }
  }
}

// Without a chip the image names the series' family value and, in the
// adapter's record, the part the Setting menu's page stands for, under the
// series' name (16 bytes, no terminator when it fills them).
struct DrazmirNoChipCase {
  uint32_t seriesId;
  int variant;
  uint32_t partCode;
  uint32_t productId;
  const char* name;
};
void PrintTo(const DrazmirNoChipCase& c, std::ostream* out) { *out << c.seriesId << "/" << c.variant; }

class DrazmirOfflineNoChip : public DrazmirOffline, public ::testing::WithParamInterface<DrazmirNoChipCase> {};

TEST_P(DrazmirOfflineNoChip, TheRecordNamesTheSettingPage) {
  if (!HaveImages()) GTEST_SKIP() << "target images not built";
  const DrazmirNoChipCase& c = GetParam();
  ASSERT_NO_FATAL_FAILURE(Connect(0));
  JobOfflineBuild in = Input(0, false, "", c.seriesId);
  in.build.chipRead = false;
  in.OfflineChoice<flows::DrazmirOfflineChoice>().settingVariant = c.variant;
  const flows::OfflinePlan plan = in.Plan();
  EXPECT_EQ(Word(plan, 12), c.productId);
  // A first-generation adapter leaves the second algorithm's words alone.
  EXPECT_EQ(Word(plan, 92), 0u);
  ASSERT_TRUE(flows::WriteOfflineImage(*ice_, plan.image, plan.target, plan.scrambleKey, events_).completed);
  const std::vector<uint8_t> settings = Settings(0);
  EXPECT_EQ(Le32(settings, 8), c.partCode);
  std::string name = std::string(c.name).substr(0, 16);
  name.resize(16, '\0');
  EXPECT_EQ(std::string(settings.begin() + 12, settings.begin() + 28), name);
}

// clang-format off
const DrazmirNoChipCase kNoChipCases[] = {
    {flows::kSeriesDrazmir, 0, 0x4200u, 0x00F25000u, "Drazmir Series"},
    {flows::kSeriesDrazmir, 1, 0x5B00u, 0x00F25000u, "Drazmir Series"},
    {flows::kSeriesDrazmir, 2, 0x5D00u, 0x00F25000u, "Drazmir Series"},
    {flows::kSeriesDrazmir, 3, 0x6400u, 0x00F25000u, "Drazmir Series"},
    {flows::kSeriesDrazmir, 4, 0x6500u, 0x00F25000u, "Drazmir Series"},
    {flows::kSeriesXantrel, 2, 0x5D00u, 0x06204000u, "Xantrel/Yestrol Series"},
    {flows::kSeriesXantrel, 3, 0x4100u, 0x06204000u, "Xantrel/Yestrol Series"},
};
// clang-format on
INSTANTIATE_TEST_SUITE_P(Drazmir, DrazmirOfflineNoChip, ::testing::ValuesIn(kNoChipCases));

class FrazzikOffline : public OfflineChipFixture {
 protected:
  bool HaveImages() const {
    return fs::exists(ImageFile("FlashAlgorithm_Jozrek.a")) && fs::exists(ImageFile("RandAlgorithm_Jozrek.a"));
  }
  void Connect(int generation) {
    OfflineChipFixture::Connect("Frazzik", "Frazzik", generation, "RandAlgorithm_Jozrek.a", "FlashAlgorithm_Jozrek.a");
  }
  // A partial-erase job on the connected chip with these images.
  JobOfflineBuild Job(std::vector<flows::RegionImage> images) {
    JobOfflineBuild b(series_);
    b.build.chip = b.build.part = layout_;
    b.build.chipRead = true;
    b.build.request.images = std::move(images);
    b.build.request.options.partialErase = true;
    b.build.common.random = algorithms_.random.get();
    b.build.common.flash = algorithms_.flash.get();
    return b;
  }
  // The APROM offset (and KaBL2 record) the job's chip settings carry.
  static void ApromOffset(JobOfflineBuild& b, uint32_t offset, const flows::FrazzikKabl2& kabl2 = {}) {
    flows::FrazzikJobChoice choice;
    choice.apromOffset = offset;
    choice.kabl2 = kabl2;
    b.job.family = choice;
  }
};

// The whole path of a Frazzik image with everything it can carry: LDROM,
// APROM (page by page with the page map), the OTP bytes and the KPROM record,
// the chip settings (CONFIG0 and 3, two execute-only regions, the lock word)
// and the chip's security word. Decoded independently, run by the adapter
// alone into the chip, and read back by the window's reader.
TEST_F(FrazzikOffline, DownloadProgramsTheChipAloneAndReadsBack) {
  if (!HaveImages()) GTEST_SKIP() << "target images not built";
  ASSERT_NO_FATAL_FAILURE(Connect(1));
  ASSERT_EQ(layout_.chipInfo.size(), 20u);
  const std::vector<uint8_t> old = Bytes(0x40, 7);
  ASSERT_TRUE(chip_->Load(0, old));
  const std::vector<uint8_t> aprom = Bytes(0x911, 1), ldrom = Bytes(0x1F3, 2), otp = Bytes(0x41, 3);
  flows::RegionImage a = Image(flows::kRegionAprom, "APROM", aprom);
  JobOfflineBuild in = Job({a, Image(flows::kRegionLdrom, "LDROM", ldrom), Image(flows::kRegionOtp, "OTP", otp)});
  in.build.generation = 1;
  in.job.offline.partName = "FRZ600KG4AE";
  in.job.offline.programConfig = true;
  in.job.offline.shownConfig = {0xFFFFFF7Eu, 0x12345678u, 0x9ABCDEF0u, 0xFFFFFFF2u};
  ApromOffset(in, 0x1000);
  in.build.request.options.resetAfter = true;
  in.job.offline.supplyPower = false;
  CAppConfig_All& s = in.settings;
  s.jozrek_program_kprom = true;
  s.jozrek_kprom_option_key0 = 1;
  s.jozrek_kprom_option_key1 = 2;
  s.jozrek_kprom_option_key2 = 3;
  s.jozrek_kprom_option_kpmax = 4;
  s.jozrek_kprom_option_kemax = 5;
  s.jozrek_kprom_option_keyen = 6;
  s.jozrek_all_region_lock = true;
  s.jozrek_xom_write_flag = 0x5;
  s.jozrek_xom_setting0 = 0x00100002u;
  s.jozrek_xom_setting1 = 0x00200003u;
  s.jozrek_xom_setting2 = 0x00300004u;
  s.jozrek_xom_setting3 = 0x00400005u;
  in.build.common.usePassword = true;
  in.build.common.password = kFullPassword;
  const flows::OfflinePlan plan = in.Plan();
  EXPECT_EQ(Word(plan, 8), 801u);
  EXPECT_EQ(Word(plan, 12), 0x00260000u);
  EXPECT_EQ(Word(plan, 88), 10000u);
  EXPECT_EQ(Word(plan, 356), 0u);  // word 89
  // Always-one bits 0 and 5, reset, partial erase, page map, no supply; nothing in bit 15.
  EXPECT_EQ(Options(plan), 0x1000u | 0x40u | 0x20u | 0x10u | 0x2u | 0x1u);
  EXPECT_EQ(Word(plan, 360), 16u);
  EXPECT_EQ(Word(plan, 380), 24u);
  EXPECT_EQ(Word(plan, 384), 0x210804u);
  EXPECT_EQ(Word(plan, 392), 0x44u << 8);
  EXPECT_EQ(Word(plan, 396), 0xFFFFFF7Eu);
  EXPECT_EQ(Word(plan, 400), 0xFFFFFFFFu);
  EXPECT_EQ(Word(plan, 404), 0xFFFFFFFFu);
  EXPECT_EQ(Word(plan, 408), 0xFFFFFFFAu);
  EXPECT_EQ(Word(plan, 412), 0x00100002u);
  EXPECT_EQ(Word(plan, 416), 0u);
  EXPECT_EQ(Word(plan, 420), 0x00300004u);
  EXPECT_EQ(Word(plan, 432), layout_.chipInfo[13]);
  EXPECT_EQ(Word(plan, 436), 0x1000u);
  EXPECT_EQ(Word(plan, 444), 0x00B40000u);  // a binary file names no ranges to mark
  ASSERT_TRUE(flows::WriteOfflineImage(*ice_, plan.image, plan.target, plan.scrambleKey, events_).completed);

  WriteFile(dir_ / "offline.bin", adapter_->OfflineFlash(0, plan.image.total));
  WriteFile(dir_ / "ldrom.bin", ldrom);
  WriteFile(dir_ / "aprom.bin", aprom);
  WriteFile(dir_ / "settings.bin", Settings(1));
  const auto& mcuLayout = mcu::LayoutFor(1);
  WriteFile(dir_ / "pagemap.bin", adapter_->McuBytes(mcuLayout.flashSize - 8 * mcuLayout.pageSize, 512));
  std::vector<uint8_t> otpPart = otp;
  otpPart.resize(0x44, 0xFF);
  const std::vector<uint8_t> kprom = {1, 0, 0, 0, 2, 0, 0, 0, 3, 0, 0, 0, 4, 0, 0, 0, 5, 0, 0, 0, 6, 0, 0, 0};
  const auto [random, flash] = AlgorithmLengths(plan);
  std::ostringstream j;
  j << "{\"generation\": 1, \"image\": \"" << (dir_ / "offline.bin").string()
    << "\", \"imageFile\": false, \"family\": 801, \"randomLength\": " << random << ", \"flashLength\": " << flash
    << ", \"password\": \"" << kFullPassword
    << "\", \"pageMap\": true, \"pageSize\": 2048, \"limit\": 0, \"regions\": ["
    << "{\"name\": \"LDROM\", \"file\": \"" << (dir_ / "ldrom.bin").string()
    << "\", \"lengthOffset\": 364, \"sumOffset\": 24}, {\"name\": \"APROM\", \"file\": \""
    << (dir_ / "aprom.bin").string() << "\", \"lengthOffset\": 368, \"sumOffset\": 16, \"pageWise\": true}, "
    << "{\"name\": \"OTP\", \"bytes\": \"" << Hex(otpPart) << "\"}, {\"name\": \"KPROM\", \"lengthOffset\": 380, "
    << "\"bytes\": \"" << Hex(kprom) << "\"}], \"settings\": \"" << (dir_ / "settings.bin").string()
    << "\", \"partCode\": " << 0x3941 << ", \"partText\": \"FRZ600KG4AE\", \"pageMapFile\": \""
    << (dir_ / "pagemap.bin").string() << "\", \"dataPages\": [2, 3]}";
  std::ofstream(dir_ / "expected.json") << j.str();
  EXPECT_EQ(Decode(dir_ / "expected.json"), "ok");

  const auto run = adapter_->RunOfflineImage();
  ASSERT_TRUE(run.ok) << run.error;
  EXPECT_EQ(chip_->Peek(0x1000, uint32_t(aprom.size())), aprom);
  EXPECT_EQ(chip_->Peek(0, uint32_t(old.size())), old);  // a page the image does not name
  EXPECT_EQ(chip_->Peek(layout_.Find(flows::kRegionLdrom)->base, uint32_t(ldrom.size())), ldrom);

  std::string work;
  flows::OfflineReader reader{*ice_,
                              flows::FrazzikOfflineTable(),
                              static_cast<int>(flows::kSeriesFrazzik),
                              ice_->GetFirmwareVersion(),
                              2048,
                              work,
                              [&](uint32_t) -> std::optional<std::string> { return kFullPassword; },
                              events_,
                              nullptr};
  const flows::OfflineReadResult out = flows::ReadAdapterOfflineData(reader);
  ASSERT_TRUE(out.accepted);
  EXPECT_TRUE(out.completed);
  EXPECT_EQ(out.regions.at(flows::kRegionAprom), Padded(aprom));
  EXPECT_EQ(out.regions.at(flows::kRegionLdrom), Padded(ldrom));
  ASSERT_TRUE(out.config.has_value());
  EXPECT_EQ((*out.config)[0], 0xFFFFFF7Eu);
  EXPECT_EQ((*out.config)[3], 0xFFFFFFFAu);
}

// The chip's OTP holds 4096 bytes: a longer file is refused before anything
// is written, not put into the image whole.
TEST_F(FrazzikOffline, AnOtpFileLongerThanTheOtpIsRefused) {
  if (!HaveImages()) GTEST_SKIP() << "target images not built";
  ASSERT_NO_FATAL_FAILURE(Connect(1));
  JobOfflineBuild in = Job({Image(flows::kRegionOtp, "OTP", Bytes(4096, 1))});
  EXPECT_NO_THROW(in.Plan());
  in.build.request.images = {Image(flows::kRegionOtp, "OTP", Bytes(4097, 1))};
  try {
    in.Plan();
    ADD_FAILURE() << "a 4097-byte OTP file went into the image";
  } catch (const CICEException& e) {
    EXPECT_EQ(std::string(e.GetText()), QFLOW_TEXT(IDS_INVALID_OTP_FILE));
  }
}

// The KaBL2 record travels inside the APROM section: below the file it moves
// the section's start (word 109) down to its own, and the adapter alone puts
// both into the chip.
TEST_F(FrazzikOffline, Kabl2RecordTravelsInTheAprom) {
  if (!HaveImages()) GTEST_SKIP() << "target images not built";
  ASSERT_NO_FATAL_FAILURE(Connect(1));
  const std::vector<uint8_t> aprom = Bytes(0x911, 11);
  flows::FrazzikKabl2 kabl2;
  kabl2.program = true;
  kabl2.offset = 0x400;
  kabl2.info = Bytes(676, 12);
  JobOfflineBuild in = Job({Image(flows::kRegionAprom, "APROM", aprom)});
  in.job.offline.partName = "FRZ600KG4AE";
  ApromOffset(in, 0x1000, kabl2);
  const flows::OfflinePlan plan = in.Plan();
  EXPECT_EQ(Word(plan, 436), 0x400u);
  EXPECT_EQ(Word(plan, 368), 0x1000u + 0x914u - 0x400u);
  ASSERT_TRUE(flows::WriteOfflineImage(*ice_, plan.image, plan.target, plan.scrambleKey, events_).completed);
  const auto run = adapter_->RunOfflineImage();
  ASSERT_TRUE(run.ok) << run.error;
  EXPECT_EQ(chip_->Peek(0x400, 676), kabl2.info);
  EXPECT_EQ(chip_->Peek(0x1000, uint32_t(aprom.size())), aprom);
}

// A partial-erase image leaves the chip's KPROM in place: the connected
// chip's key is asked while the image is built (a wrong one told and asked
// again), the adapter's record carries the key the chip took, and the adapter
// alone then programs the guarded chip. An image that needs no key carries
// none: a key taken before is not this chip's.
TEST_F(FrazzikOffline, PartialImageBringsTheKeyTheChipTook) {
  if (!HaveImages()) GTEST_SKIP() << "target images not built";
  constexpr std::array<uint32_t, 3> kKey{0x0BADF00Du, 0x12345678u, 0x9ABCDEF0u};
  ASSERT_NO_FATAL_FAILURE(Connect(1));
  const std::vector<uint8_t> old = Bytes(0x1000, 13), aprom = Bytes(0x911, 14);
  ASSERT_TRUE(chip_->Load(0, old));
  std::vector<uint8_t> kprom;
  for (uint32_t w : {kKey[0], kKey[1], kKey[2], 3u, 7u, 0xFEu})
    for (int b = 0; b < 4; ++b) kprom.push_back(uint8_t(w >> (8 * b)));
  ASSERT_TRUE(chip_->Load(0x311000, kprom));
  chip_->ResetChip(true);

  KeyTypingEvents keyEvents;
  keyEvents.keys = {{kKey[0], kKey[1], kKey[2] ^ 1u}, kKey};
  JobOfflineBuild in = Job({Image(flows::kRegionAprom, "APROM", aprom)});
  in.job.offline.partName = "FRZ600KG4AE";
  in.build.common.kpromGate = [&](const std::function<bool(uint32_t)>& needed) {
    return flows::TakeOfflineKpromKey(*ice_, series_->description, algorithms_, layout_, needed, keyEvents);
  };
  const flows::OfflinePlan plan = in.Plan();
  EXPECT_EQ(keyEvents.tries, (std::vector<int>{8, 7}));
  ASSERT_TRUE(flows::WriteOfflineImage(*ice_, plan.image, plan.target, plan.scrambleKey, events_).completed);
  const std::vector<uint8_t> settings = Settings(1);
  EXPECT_EQ(Le32(settings, 484), kKey[0]);
  EXPECT_EQ(Le32(settings, 488), kKey[1]);
  EXPECT_EQ(Le32(settings, 492), kKey[2]);
  chip_->PowerCycle();
  const auto run = adapter_->RunOfflineImage();
  ASSERT_TRUE(run.ok) << run.error;
  EXPECT_EQ(chip_->Peek(0, uint32_t(aprom.size())), aprom);

  // Only the OTP: no key is asked, and none goes with the image.
  in.build.request.images = {Image(flows::kRegionOtp, "OTP", Bytes(0x20, 15))};
  keyEvents.tries.clear();
  const flows::OfflinePlan otpOnly = in.Plan();
  EXPECT_TRUE(keyEvents.tries.empty());
  ASSERT_TRUE(flows::WriteOfflineImage(*ice_, otpOnly.image, otpOnly.target, otpOnly.scrambleKey, events_).completed);
  EXPECT_EQ(Le32(Settings(1), 484), 0xFFFFFFFFu);
}

// An APROM HEX file whose ranges lie past the APROM (up to far beyond the
// page map's 512 pages) is refused by its range text before any page is
// marked or anything written.
struct FarSegmentCase {
  const char* what;
  uint32_t first, second;
  const char* text;
};
void PrintTo(const FarSegmentCase& c, std::ostream* out) { *out << c.what; }

class FrazzikFarSegments : public FrazzikOffline, public ::testing::WithParamInterface<FarSegmentCase> {};

TEST_P(FrazzikFarSegments, AreRefusedBeforeAnythingIsMarked) {
  if (!HaveImages()) GTEST_SKIP() << "target images not built";
  const FarSegmentCase& c = GetParam();
  ASSERT_NO_FATAL_FAILURE(Connect(1));
  flows::RegionImage a;
  a.kind = flows::kRegionAprom;
  a.name = "APROM";
  a.hex = true;
  a.namedRanges = true;
  a.segments = {{c.first, Bytes(0x100, 1)}, {c.second, Bytes(0x100, 2)}};
  JobOfflineBuild in = Job({a});
  try {
    in.Plan();
    ADD_FAILURE() << "planned";
  } catch (const CICEException& e) {
    EXPECT_EQ(std::string(e.GetText()), c.text);
  }
  EXPECT_EQ(adapter_->OfflineFlash(0, 576), std::vector<uint8_t>(576, 0xFF));
}

// clang-format off
const FarSegmentCase kFarSegments[] = {
    {"starts at 1 MB", 0x100000u, 0x100800u, "The start address 0x00100000 of Hex file for APROM programming is out of range."},
    {"starts at 4 MB", 0x400000u, 0x400800u, "The start address 0x00400000 of Hex file for APROM programming is out of range."},
    {"runs on to 1 MB", 0x1000u, 0x100000u, "The write address or size exceeds the range of APROM."},
    {"runs on to 2 GB", 0x1000u, 0x80000000u, "The write address or size exceeds the range of APROM."},
};
// clang-format on
INSTANTIATE_TEST_SUITE_P(Frazzik, FrazzikFarSegments, ::testing::ValuesIn(kFarSegments));

}  // namespace
}  // namespace quillon::test
