// The Wazrel chips on the simulated adapter: the chip reached in its
// programming mode, its code and data written into the SPI flash on its board
// by the adapter's own flash commands, the MTP key written and the cipher's
// output file read, the layout refused before anything is touched. Checked in
// the simulated board flash.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "flows/families/wazrel.hpp"
#include "flows/family_job.hpp"
#include "flows/flow_texts.hpp"
#include "flows/offline_area.hpp"
#include "flows/session.hpp"
#include "link/protocol.hpp"
#include "sim/spi_flash.hpp"
#include "sim/target/mtp_key_area.hpp"
#include "tests/flows/flow_fixture.hpp"
#include "tests/support/random_bytes.hpp"

namespace quillon::test {
namespace {

namespace fs = std::filesystem;

flows::JobRegion WzRegion(int kind, std::vector<uint8_t> image) {
  flows::JobRegion r;
  r.kind = kind;
  r.segments = std::vector<flows::ImageSegment>{{0, std::move(image)}};
  return r;
}

class WazrelChip : public ::testing::Test {
 protected:
  void SetUp() override {
    link::InProcessHub::Instance().DetachAll();
    link::PortRegistry::Instance().SetTransports({std::make_shared<link::HubTransport>()});
    const std::optional<sim::ChipProfile> profile = sim::PartChip("Wazrel");
    ASSERT_TRUE(profile.has_value());
    chip_ = std::make_shared<sim::SimTarget>(*profile);
    adapter_ = std::make_shared<sim::SimAdapter>(sim::SimAdapterConfig{}, chip_);
    link::InProcessHub::Instance().Attach("a0", adapter_);
    ASSERT_TRUE(settings_.Load(GetDefaultConfigPath(0).c_str(), "project_v1"));
    dir_ = fs::temp_directory_path() / ("wazrel_program_" + std::to_string(::getpid()));
    fs::create_directories(dir_);
  }
  void TearDown() override {
    if (session_) session_->Close(owner_);
    session_.reset();
    link::PortRegistry::Instance().CloseAll();
    link::InProcessHub::Instance().DetachAll();
    std::error_code ec;
    fs::remove_all(dir_, ec);
  }
  flows::ConnectResult Connect(bool readBack = false, flows::ReadBackBuffers* buffers = nullptr,
                               const std::map<int, std::pair<uint32_t, uint32_t>>& spans = {}) {
    if (session_) session_->Close(owner_);
    std::optional<flows::FamilySeries> s = flows::FindFamilySeries("Wazrel");
    EXPECT_TRUE(s.has_value());
    session_ = std::make_unique<flows::Session>(*s, &settings_);
    flows::SessionHooks hooks;
    hooks.claim = ClaimFirst;
    EXPECT_EQ(session_->Open(owner_, {}, hooks, events_, nullptr), flows::OpenResult::Opened);
    EXPECT_TRUE(session_->Probe(3300));
    flows::ConnectOptions o;
    o.readBack = readBack;
    o.readSpans = spans;
    return session_->Connect(session_->layout, o, events_, buffers);
  }
  // A job as the window hands it over: its MTP box as the settings keep it.
  flows::ProgramOutcome Program(const flows::FamilyJob& job) {
    flows::FamilyJob windowJob = job;
    flows::WazrelJobChoice choice;
    if (const auto* given = std::any_cast<flows::WazrelJobChoice>(&job.family)) choice = *given;
    choice.programMtp = settings_.wazrel_program_otp;
    windowJob.family = choice;
    return session_->Program(windowJob, session_->layout, events_);
  }
  // A job that carries no MTP box, as the command line's.
  flows::ProgramOutcome ProgramWithoutTheBox(const flows::FamilyJob& job) {
    return session_->Program(job, session_->layout, events_);
  }
  std::string Told() const {
    std::string text;
    for (const auto& q : events_.questions) text += q.text + "\n";
    return text;
  }
  std::vector<uint8_t> Board(uint32_t address, uint32_t length) {
    return chip_->ExternalFlash()->Read(address, length);
  }
  uint32_t BoardSize() { return static_cast<uint32_t>(chip_->ExternalFlash()->Contents().size()); }

  std::shared_ptr<sim::SimTarget> chip_;
  std::shared_ptr<sim::SimAdapter> adapter_;
  CAppConfig_All settings_;
  CICEGlobalMutex owner_;
  RecordingEvents events_;
  std::unique_ptr<flows::Session> session_;
  fs::path dir_;
};

// The chip answers its id word in its programming mode; the flash on the board
// is as large as the id word says; code and data land where they belong, a short
// code image filling the 16 KiB boot block with erased bytes.
TEST_F(WazrelChip, ProgramsCodeAndDataIntoTheBoardFlash) {
  settings_.wazrel_spi_data_base_address = 0x10080;  // whole blocks: 0x10000
  try {
    ASSERT_EQ(Connect(), flows::ConnectResult::Connected) << Told();
    const flows::ChipLayout& chip = session_->layout;
    EXPECT_EQ(chip.productId, flows::kWazrelPartHalf);
    EXPECT_EQ(chip.record.externalFlashSize, flows::WazrelSpiFlashSize(chip.partCode));
    EXPECT_EQ(chip.record.externalFlashSize, BoardSize());
    ASSERT_NE(chip.Find(flows::kRegionAprom), nullptr);
    EXPECT_EQ(chip.Find(flows::kRegionAprom)->size, BoardSize());
    ASSERT_NE(chip.Find(flows::kRegionDataFlash), nullptr);
    EXPECT_EQ(chip.Find(flows::kRegionDataFlash)->base, 0x10000u);

    // Something at the end of the flash that the whole-chip erase takes away.
    const std::vector<uint8_t> old = Bytes(256, 3);
    ASSERT_TRUE(chip_->ExternalFlash()->Load(BoardSize() - 256, old));

    const std::vector<uint8_t> code = Bytes(5000, 41), data = Bytes(3000, 42);
    flows::FamilyJob job;
    job.partialErase = false;
    job.regions = {WzRegion(flows::kRegionAprom, code), WzRegion(flows::kRegionDataFlash, data)};
    ASSERT_TRUE(Program(job).completed) << Told();
    EXPECT_EQ(Board(0, 5000), code);
    EXPECT_EQ(Board(5000, flows::kWazrelBootBlock - 5000), std::vector<uint8_t>(flows::kWazrelBootBlock - 5000, 0xFF));
    EXPECT_EQ(Board(0x10000, 3000), data);
    EXPECT_EQ(Board(BoardSize() - 256, 256), std::vector<uint8_t>(256, 0xFF));

    // A partial erase leaves what lies outside the images' sectors.
    ASSERT_TRUE(chip_->ExternalFlash()->Load(BoardSize() - 256, old));
    job.partialErase = true;
    ASSERT_TRUE(Program(job).completed) << Told();
    EXPECT_EQ(Board(0, 5000), code);
    EXPECT_EQ(Board(BoardSize() - 256, 256), old);

    // The connect's read-back gives the areas as written.
    flows::ReadBackBuffers back;
    ASSERT_EQ(Connect(true, &back), flows::ConnectResult::Connected) << Told();
    ASSERT_GE(back[flows::kRegionAprom].size(), 5000u);
    EXPECT_TRUE(std::equal(code.begin(), code.end(), back[flows::kRegionAprom].begin()));
    ASSERT_GE(back[flows::kRegionDataFlash].size(), 3000u);
    EXPECT_TRUE(std::equal(data.begin(), data.end(), back[flows::kRegionDataFlash].begin()));
  } catch (const CICEException& e) {
    FAIL() << e.GetText();
  }
}

// A layout the flash cannot take is refused with its text before anything is
// erased or written.
TEST_F(WazrelChip, LayoutIsRefusedBeforeTheFlashIsTouched) {
  ASSERT_EQ(Connect(), flows::ConnectResult::Connected) << Told();
  const uint32_t size = BoardSize();
  struct Case {
    const char* what;
    uint32_t code, data, dataBase;
    std::optional<uint32_t> sn;
    unsigned id;
    const char* name;
    bool erase = true, partialErase = true;
  };
  const Case cases[] = {
      {"code over the data base", 0x9000, 0x100, 0x8000, std::nullopt, IDS_EXCEED_CODE_AREA, "IDS_EXCEED_CODE_AREA"},
      {"data past the flash", 0x100, 0x2000, size - 0x1000, std::nullopt, IDS_EXCEED_SPIFLASH, "IDS_EXCEED_SPIFLASH"},
      {"serial number in the boot block", 0x100, 0, 0, 0x3000u, IDS_SN_OVERLAP_EXCEED, "IDS_SN_OVERLAP_EXCEED"},
      {"serial number in the data", 0x100, 0x2000, 0x8000, 0x9000u, IDS_SN_OVERLAP_EXCEED, "IDS_SN_OVERLAP_EXCEED"},
      {"serial number past the flash", 0x100, 0, 0, size, IDS_SN_OVERLAP_EXCEED, "IDS_SN_OVERLAP_EXCEED"},
      {"serial number across its page", 0x100, 0, 0, 0x8FFEu, IDS_SN_OVERLAP_EXCEED, "IDS_SN_OVERLAP_EXCEED"},
      // Without a key in use a short code image is written as the whole boot
      // block: data or a serial number inside it is refused however the flash
      // is erased.
      {"data in the boot block, whole erase", 0x200, 0x200, 0x200, std::nullopt, IDS_EXCEED_CODE_AREA,
       "IDS_EXCEED_CODE_AREA", true, false},
      {"data in the boot block, no erase", 0x200, 0x200, 0x200, std::nullopt, IDS_EXCEED_CODE_AREA,
       "IDS_EXCEED_CODE_AREA", false, false},
      {"serial number in the boot block, whole erase", 0x100, 0, 0, 0x3000u, IDS_SN_OVERLAP_EXCEED,
       "IDS_SN_OVERLAP_EXCEED", true, false},
  };
  const std::vector<uint8_t> before = Bytes(size, 9);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_TRUE(chip_->ExternalFlash()->Load(0, before));
    settings_.wazrel_spi_data_base_address = c.dataBase;
    flows::FamilyJob job;
    job.erase = c.erase;
    job.partialErase = c.partialErase;
    job.regions = {WzRegion(flows::kRegionAprom, Bytes(c.code, 1))};
    if (c.data) job.regions.push_back(WzRegion(flows::kRegionDataFlash, Bytes(c.data, 2)));
    if (c.sn) job.serialNumber = flows::FamilyJob::SerialNumber{*c.sn, 0x12345678u};
    try {
      Program(job);
      ADD_FAILURE() << "accepted";
    } catch (const CICEException& e) {
      EXPECT_EQ(e.GetText(), flows::Text(c.id, c.name));
    }
    EXPECT_EQ(Board(0, size), before);
  }
}

// A key written to the MTP area enciphers what the run writes; the cipher's
// output file holds the flash as enciphered, which the key turns back into the
// image. Once the chip uses the key (after a reset), a run is compared again.
TEST_F(WazrelChip, MtpKeyWrittenAndTheCipherOutputDecodes) {
  const std::array<uint32_t, 2> key{0x12345678u, 0x9ABCDEF0u};
  settings_.wazrel_program_otp = true;
  settings_.wazrel_mtp_option_mtp_write = true;
  settings_.wazrel_mtp_option_mtp_key0 = key[0];
  settings_.wazrel_mtp_option_mtp_key1 = key[1];
  settings_.wazrel_mtp_option_mtp_option = 0x3Cu;
  const fs::path output = dir_ / "cipher.bin";
  try {
    ASSERT_EQ(Connect(), flows::ConnectResult::Connected) << Told();
    EXPECT_EQ(session_->layout.keyStoreStatus, 0u);  // an erased area: no key, no writes
    const std::vector<uint8_t> code = Bytes(5000, 51);
    flows::FamilyJob job;
    job.verify = false;
    job.regions = {WzRegion(flows::kRegionAprom, code)};
    job.family = flows::WazrelJobChoice{output.string(), {0xA1u, 0xB2u, 0xC3u, 0xD4u}, {}, {}};
    const flows::ProgramOutcome out = Program(job);
    ASSERT_TRUE(out.completed) << Told();
    EXPECT_EQ(out.layout.keyStoreStatus, 0x2u | (1u << 16));
    EXPECT_EQ(flows::WazrelMtpStatusText(out.layout.keyStoreStatus), "MTP Program Count: 1/15");
    // The chip keeps the further words and the option word the request carried.
    const std::array<uint32_t, 7> further = chip_->MtpFurther();
    EXPECT_EQ(std::vector<uint32_t>(further.begin() + 2, further.end()),
              (std::vector<uint32_t>{0xA1u, 0xB2u, 0xC3u, 0xD4u, 0x3Cu}));

    // The flash holds the padded boot block as the key enciphers it.
    std::vector<uint8_t> padded = code;
    padded.resize(flows::kWazrelBootBlock, 0xFF);
    std::vector<uint8_t> enciphered = padded;
    sim::MtpKeyArea::Apply(key, 0, enciphered);
    EXPECT_EQ(Board(0, flows::kWazrelBootBlock), enciphered);
    EXPECT_NE(Board(0, 5000), code);

    std::ifstream in(output, std::ios::binary);
    std::vector<uint8_t> file((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    ASSERT_EQ(file.size(), code.size());
    EXPECT_EQ(file, std::vector<uint8_t>(enciphered.begin(), enciphered.begin() + 5000));
    sim::MtpKeyArea::Apply(key, 0, file);
    EXPECT_EQ(file, code);

    // The chip takes the key at its next reset: the key is loaded, the MTP
    // choice is left out, and a new image is compared after it is written.
    settings_.wazrel_program_otp = false;
    ASSERT_EQ(Connect(), flows::ConnectResult::Connected) << Told();
    EXPECT_TRUE(flows::MtpKeyLoaded(session_->layout.keyStoreStatus));
    const std::vector<uint8_t> next = Bytes(5000, 52);
    flows::FamilyJob again;
    again.regions = {WzRegion(flows::kRegionAprom, next)};
    ASSERT_TRUE(Program(again).completed) << Told();
    std::vector<uint8_t> stored = next;
    sim::MtpKeyArea::Apply(key, 0, stored);
    EXPECT_EQ(Board(0, 5000), stored);
  } catch (const CICEException& e) {
    FAIL() << e.GetText();
  }
}

// Without a key in use the run's own cipher session gives back the bytes as
// the flash holds them, not as the chip runs them: the compare is made on the
// chip reset after the writes, as a new run reads it. It passes for an image
// the chip holds, a key the run writes included, and fails for one written
// over another without an erase.
TEST_F(WazrelChip, ProgramComparesWhatTheChipHoldsWithoutAKeyInUse) {
  struct Case {
    const char* what;
    bool writeKey;
  };
  const std::array<uint32_t, 2> key{0x13572468u, 0x24681357u};
  for (const Case& c : {Case{"no key", false}, Case{"a key the run writes", true}}) {
    SCOPED_TRACE(c.what);
    settings_.wazrel_program_otp = c.writeKey;
    settings_.wazrel_mtp_option_mtp_write = c.writeKey;
    settings_.wazrel_mtp_option_mtp_key0 = key[0];
    settings_.wazrel_mtp_option_mtp_key1 = key[1];
    try {
      ASSERT_EQ(Connect(), flows::ConnectResult::Connected) << Told();
      ASSERT_FALSE(flows::MtpKeyLoaded(session_->layout.keyStoreStatus));
      const std::vector<uint8_t> code = Bytes(0x5000, 71);
      flows::FamilyJob job;
      job.regions = {WzRegion(flows::kRegionAprom, code)};
      const flows::ProgramOutcome out = Program(job);
      ASSERT_TRUE(out.completed) << Told();
      EXPECT_FALSE(out.verifySkipped);
      std::vector<uint8_t> stored = code;
      if (c.writeKey) sim::MtpKeyArea::Apply(key, 0, stored);
      EXPECT_EQ(Board(0, 0x5000), stored);
      ASSERT_TRUE(out.readBack.count(flows::kRegionAprom));
      EXPECT_TRUE(std::equal(code.begin(), code.end(), out.readBack.at(flows::kRegionAprom).begin()));

      // Another image over it without an erase: the flash holds neither.
      settings_.wazrel_program_otp = false;
      std::vector<uint8_t> over = code;
      for (uint8_t& b : over) b = static_cast<uint8_t>(~b);
      flows::FamilyJob again;
      again.erase = false;
      again.regions = {WzRegion(flows::kRegionAprom, over)};
      try {
        Program(again);
        ADD_FAILURE() << "an image the chip does not hold passed its compare";
      } catch (const flows::VerifyMismatch& e) {
        EXPECT_EQ(e.address, 0u);
        EXPECT_EQ(std::string(e.GetText())
                      .rfind(flows::Text(IDS_FAILED_TO_VERIFY_CODE_AREA, "IDS_FAILED_TO_VERIFY_CODE_AREA"), 0),
                  0u)
            << e.GetText();
      }
      std::vector<uint8_t> overStored = over;
      if (c.writeKey) sim::MtpKeyArea::Apply(key, 0, overStored);
      EXPECT_NE(Board(0, 0x5000), overStored);
    } catch (const CICEException& e) {
      FAIL() << e.GetText();
    }
    chip_->ExternalFlash()->Load(0, std::vector<uint8_t>(BoardSize(), 0xFF));
  }
}

// A cipher output file the system will not write is told with its reason;
// the run stands and no half file is left.
TEST_F(WazrelChip, ACipherOutputThatCannotBeWrittenIsToldWithItsReason) {
  const fs::path output = dir_ / "no such folder" / "cipher.bin";
  try {
    ASSERT_EQ(Connect(), flows::ConnectResult::Connected) << Told();
    const std::vector<uint8_t> code = Bytes(3000, 57);
    flows::FamilyJob job;
    job.verify = false;
    job.regions = {WzRegion(flows::kRegionAprom, code)};
    job.family = flows::WazrelJobChoice{output.string(), {}, {}, {}};
    ASSERT_TRUE(Program(job).completed) << Told();
    EXPECT_NE(Told().find("Cannot write " + output.string() + ": No such file or directory."), std::string::npos)
        << Told();
    EXPECT_FALSE(fs::exists(output));
  } catch (const CICEException& e) {
    FAIL() << e.GetText();
  }
}

// A key written while another is in use goes into use before the run's
// writes: the chip holds the image under the new key and gives it back, with
// the compare on or off.
TEST_F(WazrelChip, AKeyRewrittenWhileAnotherIsInUseTakesTheImage) {
  settings_.wazrel_program_otp = true;
  settings_.wazrel_mtp_option_mtp_write = true;
  settings_.wazrel_mtp_option_mtp_key0 = 0x11223344u;
  settings_.wazrel_mtp_option_mtp_key1 = 0x55667788u;
  const std::vector<uint8_t> code = Bytes(0x5000, 91);
  flows::FamilyJob job;
  job.regions = {WzRegion(flows::kRegionAprom, code)};
  try {
    ASSERT_EQ(Connect(), flows::ConnectResult::Connected) << Told();
    ASSERT_TRUE(Program(job).completed) << Told();
    for (const bool verify : {true, false}) {
      SCOPED_TRACE(verify ? "compared" : "not compared");
      ASSERT_EQ(Connect(), flows::ConnectResult::Connected) << Told();
      ASSERT_TRUE(flows::MtpKeyLoaded(session_->layout.keyStoreStatus));
      const std::array<uint32_t, 2> key{verify ? 0x99AABBCCu : 0x0F1E2D3Cu, 0x55667788u};
      settings_.wazrel_mtp_option_mtp_key0 = key[0];
      flows::FamilyJob again = job;
      again.verify = verify;
      ASSERT_TRUE(Program(again).completed) << Told();
      std::vector<uint8_t> stored = code;
      sim::MtpKeyArea::Apply(key, 0, stored);
      EXPECT_EQ(Board(0, 0x5000), stored);
      // A new run, on the chip reset as it will run, reads the image back.
      ASSERT_EQ(Connect(), flows::ConnectResult::Connected) << Told();
      settings_.wazrel_program_otp = false;
      flows::FamilyJob compare;
      compare.action = flows::JobAction::Compare;
      compare.regions = job.regions;
      EXPECT_TRUE(Program(compare).completed) << Told();
      settings_.wazrel_program_otp = true;
    }
  } catch (const CICEException& e) {
    FAIL() << e.GetText();
  }
}

// A key asked for on a chip whose key area is closed (a later chip of a
// batch) fails the run before anything is written.
TEST_F(WazrelChip, AKeyAskedOfAClosedKeyAreaFailsTheRun) {
  std::array<uint32_t, 10> lock{};
  lock[9] = link::proto::kMtpRequestConstant;
  ASSERT_TRUE(chip_->MtpRequest(lock, sim::MtpKeyArea::kModeRequest | sim::MtpKeyArea::kModeLock).has_value());
  settings_.wazrel_program_otp = true;
  settings_.wazrel_mtp_option_mtp_write = true;
  settings_.wazrel_mtp_option_mtp_key0 = 0x12345678u;
  settings_.wazrel_mtp_option_mtp_key1 = 0x9ABCDEF0u;
  const std::vector<uint8_t> before = Board(0, 0x5000);
  flows::FamilyJob job;
  job.regions = {WzRegion(flows::kRegionAprom, Bytes(0x5000, 95))};
  try {
    ASSERT_EQ(Connect(), flows::ConnectResult::Connected) << Told();
    Program(job);
    ADD_FAILURE() << "a run said OK without the key it was asked to write";
  } catch (const CICEException& e) {
    EXPECT_EQ(e.GetText(), flows::Text(IDS_FAILED_TO_PROGRAM_MTP, "IDS_FAILED_TO_PROGRAM_MTP"));
  }
  EXPECT_EQ(Board(0, 0x5000), before);
}

// The command line's job carries no MTP box: the settings' tick, key and lock
// (the window's settings file) leave the key area as it is.
TEST_F(WazrelChip, AJobWithoutTheBoxLeavesTheKeyArea) {
  settings_.wazrel_program_otp = true;
  settings_.wazrel_mtp_option_mtp_write = true;
  settings_.wazrel_mtp_option_mtp_lock = true;
  settings_.wazrel_mtp_option_mtp_key0 = 0x12345678u;
  settings_.wazrel_mtp_option_mtp_key1 = 0x9ABCDEF0u;
  const std::vector<uint8_t> code = Bytes(0x5000, 93);
  flows::FamilyJob job;
  job.regions = {WzRegion(flows::kRegionAprom, code)};
  try {
    ASSERT_EQ(Connect(), flows::ConnectResult::Connected) << Told();
    const uint32_t before = chip_->MtpKept();
    ASSERT_TRUE(ProgramWithoutTheBox(job).completed) << Told();
    EXPECT_EQ(chip_->MtpKept(), before);
    EXPECT_EQ(Board(0, 0x5000), code);
  } catch (const CICEException& e) {
    FAIL() << e.GetText();
  }
}

// An erase without programming leaves the serial number's page blank.
TEST_F(WazrelChip, AnEraseWithoutProgrammingWritesNoSerialNumber) {
  try {
    ASSERT_EQ(Connect(), flows::ConnectResult::Connected) << Told();
    flows::FamilyJob job;
    job.program = false;
    job.regions = {WzRegion(flows::kRegionAprom, Bytes(300, 62))};
    job.serialNumber = flows::FamilyJob::SerialNumber{0x18010u, 0xA1B2C3D4u};
    ASSERT_TRUE(Program(job).completed) << Told();
    EXPECT_EQ(Board(0x18010u, 4), std::vector<uint8_t>(4, 0xFF));
  } catch (const CICEException& e) {
    FAIL() << e.GetText();
  }
}

// The serial number goes into its own page after the image, its four bytes
// split over two 256-byte blocks where its address puts them.
TEST_F(WazrelChip, SerialNumberIsWrittenIntoItsPage) {
  try {
    ASSERT_EQ(Connect(), flows::ConnectResult::Connected) << Told();
    const std::vector<uint8_t> code = Bytes(300, 61);
    for (const uint32_t address : {0x18010u, 0x180FEu}) {
      SCOPED_TRACE(address);
      flows::FamilyJob job;
      job.regions = {WzRegion(flows::kRegionAprom, code)};
      job.serialNumber = flows::FamilyJob::SerialNumber{address, 0xA1B2C3D4u};
      ASSERT_TRUE(Program(job).completed) << Told();
      EXPECT_EQ(Board(0, 300), code);
      EXPECT_EQ(Board(address, 4), (std::vector<uint8_t>{0xD4, 0xC3, 0xB2, 0xA1}));
      EXPECT_EQ(Board(address - 2, 2), (std::vector<uint8_t>{0xFF, 0xFF}));
    }
  } catch (const CICEException& e) {
    FAIL() << e.GetText();
  }
}

// The chip's facts as the id word and the status word tell them.
TEST(WazrelFacts, FlashSizeDataBaseAndMtpTexts) {
  struct Size {
    uint32_t id, size;
  };
  for (const Size& s : {Size{0x05050002u, 0x40000u}, Size{0x05050003u, 0x80000u}, Size{0x05050010u, 0u},
                        Size{0x05050000u, 0u}, Size{0x0505FFFFu, 0u}, Size{0x0505000Fu, 0x80000000u}}) {
    SCOPED_TRACE(s.id);
    EXPECT_EQ(flows::WazrelSpiFlashSize(s.id), s.size);
  }
  EXPECT_EQ(flows::WazrelUsableSize(0x80000000u), flows::kWazrelUsableLimit);
  // Whole blocks, and half the flash for a base at or past its end.
  EXPECT_EQ(flows::WazrelDataBase(0x12345u, 0x40000u), 0x12300u);
  EXPECT_EQ(flows::WazrelDataBase(0x40000u, 0x40000u), 0x20000u);
  EXPECT_EQ(flows::WazrelDataBase(0x50000u, 0u), 0x50000u);
  struct Status {
    uint32_t status;
    const char* line;
  };
  for (const Status& s : {Status{0x2u | (3u << 16), "MTP Program Count: 3/15"},
                          Status{0x0u | (2u << 16), "MTP: Key Invalid (2/15)"}, Status{0x8u | 0x2u, "MTP: Locked"},
                          Status{0x8u, "MTP: Locked, Key Invalid"}, Status{0x6u | (15u << 16), "MTP: Locked"}}) {
    SCOPED_TRACE(s.status);
    EXPECT_EQ(flows::WazrelMtpStatusText(s.status), s.line);
  }
  EXPECT_EQ(flows::WazrelMtpMode(true, true), 7u);
  EXPECT_EQ(flows::WazrelMtpMode(false, false), 4u);
  // The code's erase: whole sectors, the boot block while no key is in use.
  EXPECT_EQ(flows::WazrelCodeEraseLength(5000, false), 0x2000u);
  EXPECT_EQ(flows::WazrelCodeEraseLength(5000, true), 0x4000u);
  EXPECT_EQ(flows::WazrelCodeEraseLength(0, true), 0u);
  EXPECT_EQ(flows::WazrelCodeEraseLength(0x5001, true), 0x6000u);
  // A page between the code and the data passes.
  EXPECT_NO_THROW(flows::WazrelCheckLayout(0x4000, 0x1000, 0x10000, 0x20000, 0x8000u));
  EXPECT_NO_THROW(flows::WazrelCheckLayout(0x4000, 0x1000, 0x10000, 0x20000, 0x11000u));
  EXPECT_THROW(flows::WazrelCheckLayout(0x4000, 0x1000, 0x10000, 0x20000, 0x1F000u + 0x1000u), CICEException);
  // A code area over the data base passes while no data is written.
  EXPECT_NO_THROW(flows::WazrelCheckLayout(0x12000, 0, 0x10000, 0x20000, std::nullopt));
}

// What the Options dialog shows for the chip: the serial number inside the
// flash, Verify only where a run can compare.
TEST(WazrelFacts, OptionsShownForTheChip) {
  EXPECT_EQ(flows::WazrelDefaultSnAddress(0x40000u), 0x3F000u);
  EXPECT_EQ(flows::WazrelDefaultSnAddress(0), 0x180000u);
  EXPECT_EQ(flows::WazrelSnAddressShown(0x40000u, 0x40000u), 0x3F000u);
  EXPECT_EQ(flows::WazrelSnAddressShown(0x3FFFCu, 0x40000u), 0x3FFFCu);
  EXPECT_EQ(flows::WazrelSnAddressShown(0x180000u, 0), 0x180000u);
  struct Case {
    uint32_t status;
    bool programMtp, cipherDisabled, offline, shown;
  };
  const uint32_t loaded = flows::kMtpKeyLoaded | 0x2u;
  for (const Case& c : {Case{loaded, false, false, false, true}, Case{loaded, true, false, false, false},
                        Case{0x2u, false, false, false, false}, Case{0x2u, false, true, false, true},
                        Case{0x2u, true, false, true, true}}) {
    SCOPED_TRACE(c.status);
    EXPECT_EQ(flows::WazrelVerifyShown(true, c.status, c.programMtp, c.cipherDisabled, c.offline), c.shown);
    EXPECT_FALSE(flows::WazrelVerifyShown(false, c.status, c.programMtp, c.cipherDisabled, c.offline));
  }
}

uint32_t WzWord(const std::vector<uint8_t>& info, uint32_t at) {
  return info[at] | info[at + 1] << 8 | info[at + 2] << 16 | uint32_t(info[at + 3]) << 24;
}

// The adapter's offline image of a job: a 1-byte code file fills a whole boot
// block in the image while its length word says 256, the data follows it, the
// MTP words go along; the image reads back as the files. A layout the chip's
// flash cannot take is refused and leaves the image the adapter had.
TEST_F(WazrelChip, AnOfflineImageCarriesTheAreasAndTheMtpWords) {
  if (!fs::exists(ExeRelativeToAbsolute(settings_.wazrel_algorithm))) GTEST_SKIP() << "no images";
  settings_.wazrel_spi_data_base_address = 0x10000;
  settings_.wazrel_program_otp = true;
  settings_.wazrel_mtp_option_mtp_write = true;
  settings_.wazrel_mtp_option_mtp_lock = true;
  settings_.wazrel_mtp_option_mtp_key0 = 0x11223344u;
  settings_.wazrel_mtp_option_mtp_key1 = 0x55667788u;
  settings_.wazrel_mtp_option_mtp_option = 0x5Au;
  settings_.wazrel_program_option_disable_cipher = true;
  try {
    ASSERT_EQ(Connect(), flows::ConnectResult::Connected) << Told();
    const std::vector<uint8_t> code{0xA5}, data = Bytes(300, 71);
    flows::FamilyJob job;
    job.regions = {WzRegion(flows::kRegionAprom, code), WzRegion(flows::kRegionDataFlash, data)};
    std::string work;
    ASSERT_TRUE(session_->CreateOffline(job, session_->layout, session_->layout, work, events_).completed) << Told();
    const std::vector<uint8_t> info = adapter_->OfflineFlash(0, flows::kOfflineInfoSize);
    ASSERT_EQ(info.size(), flows::kOfflineInfoSize);
    EXPECT_TRUE(flows::WazrelAcceptsOfflineBlock(info.data(), 0));
    EXPECT_EQ(WzWord(info, 8), 0x500u);
    EXPECT_EQ(WzWord(info, 12), flows::kWazrelPartHalf);
    EXPECT_EQ(WzWord(info, 22 * 4), 60000u);
    EXPECT_NE(WzWord(info, 38 * 4) & (1u << (16 + 14)), 0u);
    EXPECT_EQ(WzWord(info, 91 * 4), 256u);
    EXPECT_EQ(WzWord(info, 92 * 4), 0x10000u);
    EXPECT_EQ(WzWord(info, 93 * 4), 512u);
    EXPECT_EQ(WzWord(info, 94 * 4), 1u);
    EXPECT_EQ(WzWord(info, 103 * 4), 0x5Au);
    EXPECT_EQ(WzWord(info, 104 * 4), link::proto::kMtpRequestConstant);
    EXPECT_EQ(WzWord(info, 105 * 4), 7u);
    // The algorithms the adapter runs go along.
    const uint32_t algorithms = WzWord(info, 172) + WzWord(info, 176) + WzWord(info, 180) + WzWord(info, 188) +
                                WzWord(info, 192) + WzWord(info, 196);
    EXPECT_GT(algorithms, 0u);
    // The header the adapter keeps names the chip by its whole id word, not
    // by the part half the information block carries.
    const uint32_t idWord = session_->layout.partCode;
    EXPECT_EQ(idWord >> 16, flows::kWazrelPartHalf);
    EXPECT_NE(idWord & 0xFFFFu, 0u);
    const uint32_t header = link::proto::mcu::OfflineHeaderAddress(sim::SimAdapterConfig{}.generation);
    EXPECT_EQ(adapter_->McuWord(header + flows::kOfflineChipIdOffset), idWord)
        << std::hex << adapter_->McuWord(header + 8);

    const flows::OfflineReadResult back = session_->ReadOfflineData(work, 0, nullptr, events_, nullptr);
    ASSERT_TRUE(back.accepted && back.completed) << Told();
    // The information text: the chip, the limit, auto-programming, the
    // voltage and the statistics, with no reset line.
    const std::string& text = back.settingsText;
    size_t at = 0;
    for (const char* line :
         {"Offline programming data created on ", "* Target chip type: ", "* Do not limit the programming number\n",
          "* Do not use auto-programming\n", "IO voltage: 3300mv\n", "Programming totally ", "\n-------"}) {
      const size_t found = text.find(line, at);
      EXPECT_NE(found, std::string::npos) << line << "\n" << text;
      if (found != std::string::npos) at = found;
    }
    EXPECT_EQ(text.find("reset chip after programming"), std::string::npos) << text;
    EXPECT_EQ(text.find("Reset chip after programming"), std::string::npos) << text;
    // Read back past the whole boot block the code fills.
    ASSERT_EQ(back.regions.count(flows::kRegionAprom), 1u);
    EXPECT_EQ(back.regions.at(flows::kRegionAprom).size(), 256u);
    EXPECT_EQ(back.regions.at(flows::kRegionAprom)[0], 0xA5);
    ASSERT_EQ(back.regions.count(flows::kRegionDataFlash), 1u);
    std::vector<uint8_t> stored = back.regions.at(flows::kRegionDataFlash);
    stored.resize(300);
    EXPECT_EQ(stored, data);

    // Code over the data base: refused, the adapter keeps the image it had.
    settings_.wazrel_spi_data_base_address = 0x1000;
    flows::FamilyJob over;
    over.regions = {WzRegion(flows::kRegionAprom, Bytes(0x2000, 72)), WzRegion(flows::kRegionDataFlash, data)};
    try {
      session_->CreateOffline(over, session_->layout, session_->layout, work, events_);
      ADD_FAILURE() << "accepted";
    } catch (const CICEException& e) {
      EXPECT_EQ(e.GetText(), flows::Text(IDS_EXCEED_CODE_AREA, "IDS_EXCEED_CODE_AREA"));
    }
    EXPECT_EQ(adapter_->OfflineFlash(0, flows::kOfflineInfoSize), info);
  } catch (const CICEException& e) {
    FAIL() << e.GetText();
  }
}

// An image keeps a password of at most 32 bytes: a longer one is refused before
// the adapter is touched, never cut. Built with a whole 32-byte password, only
// that opens it. A longer text that starts with it is never the password, at
// the offline flash's open or at the image's own check: it is answered with the
// length rule and asked again, and the adapter is not shown it. It would open the
// flash to its first 32 bytes, and then the check would give the adapter a field
// of 0xFF bytes, a failed try each time toward erasing its offline data.
// With no chip connected the image is checked against the last chip read (the
// window forgets the chip's ids, not its board flash) and names no part;
// before any chip was read it is refused.
TEST_F(WazrelChip, AnImageWithoutAChipTakesTheLastChipRead) {
  if (!fs::exists(ExeRelativeToAbsolute(settings_.wazrel_algorithm))) GTEST_SKIP() << "no images";
  try {
    ASSERT_EQ(Connect(), flows::ConnectResult::Connected) << Told();
    flows::ChipLayout gone = session_->layout;
    gone.productId = 0;
    gone.partCode = 0;
    const std::vector<uint8_t> code = Bytes(0x300, 72);
    flows::FamilyJob job;
    job.regions = {WzRegion(flows::kRegionAprom, code)};
    std::string work;
    ASSERT_TRUE(session_->CreateOffline(job, gone, gone, work, events_).completed) << Told();
    const std::vector<uint8_t> info = adapter_->OfflineFlash(0, flows::kOfflineInfoSize);
    ASSERT_EQ(info.size(), flows::kOfflineInfoSize);
    EXPECT_TRUE(flows::WazrelAcceptsOfflineBlock(info.data(), 0));
    EXPECT_EQ(WzWord(info, 12), 0u);

    try {
      session_->CreateOffline(job, flows::ChipLayout{}, flows::ChipLayout{}, work, events_);
      ADD_FAILURE() << "an image was built without any chip read";
    } catch (const CICEException& e) {
      EXPECT_EQ(std::string(e.GetText()), "The write address or size exceeds the range of SPI flash.");
    }
  } catch (const CICEException& e) {
    FAIL() << e.GetText();
  }
}

TEST_F(WazrelChip, ALongerPasswordBuildsNoImageAndOnlyTheWholeOneOpensIt) {
  if (!fs::exists(ExeRelativeToAbsolute(settings_.wazrel_algorithm))) GTEST_SKIP() << "no images";
  const std::string longer = "0123456789abcdefghijklmnopqrstuvWXYZ-long";
  const std::string password = longer.substr(0, 32);
  const std::vector<uint8_t> code = Bytes(0x300, 81);
  const uint32_t header = link::proto::mcu::OfflineHeaderAddress(sim::SimAdapterConfig{}.generation);
  std::vector<uint8_t> stored;
  try {
    ASSERT_EQ(Connect(), flows::ConnectResult::Connected) << Told();
    flows::FamilyJob job;
    job.regions = {WzRegion(flows::kRegionAprom, code)};
    job.offline.usePassword = true;
    job.offline.password = password;
    std::string work;
    ASSERT_TRUE(session_->CreateOffline(job, session_->layout, session_->layout, work, events_).completed) << Told();
    EXPECT_EQ(work, password);
    EXPECT_EQ(adapter_->StoredOfflinePassword(), password);
    stored = adapter_->OfflineFlash(0, flows::kOfflineInfoSize);
    // The adapter's header holds fresh random bytes after every write.
    const std::vector<uint8_t> headerBytes = adapter_->McuBytes(header, 512);
    // Another image with the longer password: refused, the adapter keeps the one it has.
    job.regions = {WzRegion(flows::kRegionAprom, Bytes(0x300, 82))};
    job.offline.password = longer;
    try {
      session_->CreateOffline(job, session_->layout, session_->layout, work, events_);
      ADD_FAILURE() << "built with a password the image cannot keep";
    } catch (const CICEException& e) {
      EXPECT_STREQ(e.GetText(), "The password for offline data can be at most 32 bytes long.");
    }
    EXPECT_EQ(adapter_->OfflineFlash(0, flows::kOfflineInfoSize), stored);
    EXPECT_EQ(adapter_->McuBytes(header, 512), headerBytes);
    EXPECT_EQ(adapter_->StoredOfflinePassword(), password);
    EXPECT_EQ(work, password);
  } catch (const CICEException& e) {
    FAIL() << e.GetText();
  }
  enum class At { Open, Check };
  struct Case {
    std::string typed;
    At at;
  };
  const Case cases[] = {{longer.substr(0, 33), At::Open},
                        {longer.substr(0, 40), At::Open},
                        {longer.substr(0, 33), At::Check},
                        {longer.substr(0, 40), At::Check}};
  const std::string tooLong = "The password for offline data can be at most 32 bytes long.";
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.typed.size() << (c.at == At::Open ? " at the open" : " at the check"));
    events_.questions.clear();
    // One wrong try is counted already: a try counted, an erase (which starts
    // the count afresh) or a cleared count all show.
    session_->ice->Check_User_Password(flows::OfflinePasswordField("wrong").data(), 1);
    ASSERT_EQ(adapter_->FailedAttempts(), 1u);
    // The image's check asks when the flash opened without the password: an
    // adapter firmware that opens it to any text.
    adapter_->GuardOfflineOpens(c.at == At::Open);
    // The long text more often than the adapter's five tries, then the password.
    constexpr int kLongTries = 6;
    std::vector<uint32_t> counts;
    uint32_t firstRefusals = 0, failedBeforePassword = 0, refusalsBeforePassword = 0;
    std::vector<uint8_t> dataBeforePassword;
    std::string passwordBeforePassword;
    const flows::PasswordPrompt prompt = [&](uint32_t count) -> std::optional<std::string> {
      counts.push_back(count);
      if (counts.size() == 1) firstRefusals = adapter_->OfflineOpenRefusals();
      if (counts.size() <= kLongTries) return c.typed;
      if (counts.size() > kLongTries + 1) return std::nullopt;
      failedBeforePassword = adapter_->FailedAttempts();
      refusalsBeforePassword = adapter_->OfflineOpenRefusals();
      dataBeforePassword = adapter_->OfflineFlash(0, flows::kOfflineInfoSize);
      passwordBeforePassword = adapter_->StoredOfflinePassword();
      return password;
    };
    std::string fresh;
    try {
      const flows::OfflineReadResult back = session_->ReadOfflineData(fresh, 0, prompt, events_, nullptr);
      EXPECT_TRUE(back.accepted) << Told();
      ASSERT_EQ(back.regions.count(flows::kRegionAprom), 1u);
      const std::vector<uint8_t>& aprom = back.regions.at(flows::kRegionAprom);
      ASSERT_GE(aprom.size(), code.size());
      EXPECT_EQ(std::vector<uint8_t>(aprom.begin(), aprom.begin() + code.size()), code);
    } catch (const CICEException& e) {
      ADD_FAILURE() << e.GetText();
    }
    adapter_->GuardOfflineOpens(true);
    // Each long text told once, as an error, and asked again at the same prompt
    // with the same count of failed tries.
    ASSERT_EQ(counts.size(), kLongTries + 1u);
    EXPECT_EQ(counts, std::vector<uint32_t>(kLongTries + 1, c.at == At::Check ? 1u : 0u));
    ASSERT_EQ(events_.questions.size(), static_cast<size_t>(kLongTries)) << Told();
    for (const auto& q : events_.questions) {
      EXPECT_EQ(q.text, tooLong);
      EXPECT_EQ(q.icon, flows::Icon::Error);
    }
    // Up to the password the adapter counted no try, kept its data and its
    // header's password, and neither opened to a long text nor refused one.
    EXPECT_EQ(failedBeforePassword, 1u);
    EXPECT_EQ(dataBeforePassword, stored);
    EXPECT_EQ(passwordBeforePassword, password);
    EXPECT_EQ(refusalsBeforePassword, firstRefusals);
    // The password opened it and cleared the count; the image stays.
    EXPECT_EQ(fresh, password);
    EXPECT_EQ(adapter_->FailedAttempts(), 0u);
    EXPECT_EQ(adapter_->OfflineFlash(0, flows::kOfflineInfoSize), stored);
  }
}

// A password-protected image read with a wrong password, then the prompt
// cancelled: the refusal is said once, nothing is read, and the read ends with
// the lock text, which the window does not show; the pane keeps the adapter's
// counters, which need no password.
TEST_F(WazrelChip, AWrongOfflinePasswordThenCancelReadsNothing) {
  if (!fs::exists(ExeRelativeToAbsolute(settings_.wazrel_algorithm))) GTEST_SKIP() << "no images";
  try {
    ASSERT_EQ(Connect(), flows::ConnectResult::Connected) << Told();
    flows::FamilyJob job;
    job.regions = {WzRegion(flows::kRegionAprom, Bytes(0x300, 81))};
    job.offline.usePassword = true;
    job.offline.password = "right";
    std::string work;
    ASSERT_TRUE(session_->CreateOffline(job, session_->layout, session_->layout, work, events_).completed) << Told();
  } catch (const CICEException& e) {
    FAIL() << e.GetText();
  }
  int asked = 0;
  const flows::PasswordPrompt prompt = [&](uint32_t) -> std::optional<std::string> {
    if (asked++ == 0) return std::string("wrong");
    return std::nullopt;
  };
  std::string fresh, shown = "untouched";
  try {
    session_->ReadOfflineData(fresh, 0, prompt, events_, [&](const std::string& t) { shown = t; });
    ADD_FAILURE() << "the image was read without its password";
  } catch (const CICEException& e) {
    EXPECT_STREQ(e.GetText(), "Target flash is in security lock mode.");
  }
  EXPECT_EQ(asked, 2);
  EXPECT_EQ(Told(), "Password not matched!\n");
  EXPECT_TRUE(fresh.empty());
  EXPECT_EQ(shown.rfind("* Statistics\n  Programming totally 0 times", 0), 0u) << shown;
  // The right password still opens it.
  std::string known = "right";
  EXPECT_TRUE(session_->ReadOfflineData(known, 0, nullptr, events_, nullptr).accepted);
}

// The adapter alone runs the image it keeps: the code at 0 with its boot block
// erased behind it, the data at its base, the serial number in its page; the
// whole flash erased unless only the areas' sectors are asked for. Read in the
// simulated board flash.
TEST_F(WazrelChip, TheAdapterRunsItsOfflineImageAlone) {
  if (!fs::exists(ExeRelativeToAbsolute(settings_.wazrel_algorithm))) GTEST_SKIP() << "no images";
  struct Case {
    bool sectorsOnly, cipherDisabled, serial;
  };
  for (const Case c : {Case{false, false, false}, Case{true, true, true}}) {
    SCOPED_TRACE(c.sectorsOnly);
    settings_.wazrel_spi_data_base_address = 0x10000;
    settings_.wazrel_program_option_offline_specific_program = c.sectorsOnly;
    settings_.wazrel_program_option_disable_cipher = c.cipherDisabled;
    try {
      ASSERT_EQ(Connect(), flows::ConnectResult::Connected) << Told();
      const std::vector<uint8_t> code = Bytes(700, 81), data = Bytes(300, 82), stray{0x12, 0x34};
      flows::FamilyJob job;
      job.regions = {WzRegion(flows::kRegionAprom, code), WzRegion(flows::kRegionDataFlash, data)};
      if (c.serial) job.serialNumber = flows::FamilyJob::SerialNumber{0x18010u, 0x01020304u};
      std::string work;
      ASSERT_TRUE(session_->CreateOffline(job, session_->layout, session_->layout, work, events_).completed) << Told();
      session_->Close(owner_);
      session_.reset();
      chip_->ExternalFlash()->EraseAll();
      const uint32_t strayAt = BoardSize() - 0x100;
      ASSERT_TRUE(chip_->ExternalFlash()->Program(strayAt, stray));
      ASSERT_TRUE(chip_->ExternalFlash()->Program(0x3000, stray));

      const sim::SimAdapter::OfflineRun run = adapter_->RunOfflineImage();
      ASSERT_TRUE(run.ok) << run.error;
      EXPECT_EQ(Board(0, 700), code);
      EXPECT_EQ(Board(700, flows::kWazrelBootBlock - 700), std::vector<uint8_t>(flows::kWazrelBootBlock - 700, 0xFF));
      EXPECT_EQ(Board(0x10000, 300), data);
      EXPECT_EQ(Board(strayAt, 2), c.sectorsOnly ? stray : std::vector<uint8_t>(2, 0xFF));
      if (c.serial) {
        EXPECT_EQ(Board(0x18010, 4), (std::vector<uint8_t>{0x04, 0x03, 0x02, 0x01}));
        EXPECT_EQ(Board(0x1800E, 2), std::vector<uint8_t>(2, 0xFF));
      }
      const std::pair<uint32_t, uint32_t> counters = adapter_->OfflineCounters();
      EXPECT_EQ(counters.first, counters.second);
      EXPECT_GT(counters.first, 0u);
    } catch (const CICEException& e) {
      FAIL() << e.GetText();
    }
  }
}

// The layout of an image counts the code as long as it is, not as the boot
// block the image pads it to: a serial number, or the data, behind the code
// inside that block is taken, and the adapter alone writes it there; a serial
// number inside the code is refused. Read in the simulated board flash.
TEST_F(WazrelChip, AnOfflineLayoutCountsTheCodeAsItIs) {
  if (!fs::exists(ExeRelativeToAbsolute(settings_.wazrel_algorithm))) GTEST_SKIP() << "no images";
  struct Case {
    const char* what;
    std::optional<uint32_t> serialAt;
    bool data;
    bool refused;
  };
  const std::vector<Case> cases = {
      {"serial number behind the code", 0x2000u, false, false},
      {"data behind the code", std::nullopt, true, false},
      {"serial number inside the code", 0x0800u, false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    settings_.wazrel_spi_data_base_address = 0x2000;
    settings_.wazrel_program_option_offline_specific_program = true;
    try {
      ASSERT_EQ(Connect(), flows::ConnectResult::Connected) << Told();
      const std::vector<uint8_t> code = Bytes(0x1000, 83), data = Bytes(0x300, 84);
      flows::FamilyJob job;
      job.regions = {WzRegion(flows::kRegionAprom, code)};
      if (c.data) job.regions.push_back(WzRegion(flows::kRegionDataFlash, data));
      if (c.serialAt) job.serialNumber = flows::FamilyJob::SerialNumber{*c.serialAt, 0x0A0B0C0Du};
      std::string work;
      if (c.refused) {
        try {
          session_->CreateOffline(job, session_->layout, session_->layout, work, events_);
          ADD_FAILURE() << "accepted";
        } catch (const CICEException& e) {
          EXPECT_EQ(e.GetText(), flows::Text(IDS_SN_OVERLAP_EXCEED, "IDS_SN_OVERLAP_EXCEED"));
        }
        continue;
      }
      ASSERT_TRUE(session_->CreateOffline(job, session_->layout, session_->layout, work, events_).completed) << Told();
      session_->Close(owner_);
      session_.reset();
      chip_->ExternalFlash()->EraseAll();
      const sim::SimAdapter::OfflineRun run = adapter_->RunOfflineImage();
      ASSERT_TRUE(run.ok) << run.error;
      EXPECT_EQ(Board(0, 0x1000), code);
      if (c.serialAt) {
        EXPECT_EQ(Board(*c.serialAt, 4), (std::vector<uint8_t>{0x0D, 0x0C, 0x0B, 0x0A}));
        EXPECT_EQ(Board(0x1000, 0x1000), std::vector<uint8_t>(0x1000, 0xFF));
      }
      if (c.data) {
        EXPECT_EQ(Board(0x2000, 0x300), data);
      }
    } catch (const CICEException& e) {
      FAIL() << e.GetText();
    }
  }
}

// An image file larger than the adapter's offline flash is refused (the
// adapter copies the file there before it runs it), before its layout is
// looked at; no file is left.
TEST_F(WazrelChip, AnImageFileIsHeldToTheOfflineFlash) {
  if (!fs::exists(ExeRelativeToAbsolute(settings_.wazrel_algorithm))) GTEST_SKIP() << "no images";
  const fs::path folder = dir_ / "file";
  fs::create_directories(folder);
  // The code also reaches past the data base.
  settings_.wazrel_spi_data_base_address = 0x4000;
  try {
    ASSERT_EQ(Connect(), flows::ConnectResult::Connected) << Told();
    adapter_->SetOfflineCapacity(0x8000);
    flows::FamilyJob job;
    job.regions = {WzRegion(flows::kRegionAprom, Bytes(0x8000, 85)),
                   WzRegion(flows::kRegionDataFlash, Bytes(0x100, 86))};
    job.offline.imageFile = true;
    job.offline.folder = folder;
    std::string work;
    try {
      session_->CreateOffline(job, session_->layout, session_->layout, work, events_);
      ADD_FAILURE() << "an image larger than the offline flash was written";
    } catch (const CICEException& e) {
      EXPECT_EQ(e.GetText(), flows::Text(IDS_EXCEED_OFFLINE_FLASH, "IDS_EXCEED_OFFLINE_FLASH"));
    }
    EXPECT_TRUE(fs::is_empty(folder));
    // With room for it the same image is refused by its layout.
    adapter_->SetOfflineCapacity(0x100000);
    try {
      session_->CreateOffline(job, session_->layout, session_->layout, work, events_);
      ADD_FAILURE() << "code past the data base was written";
    } catch (const CICEException& e) {
      EXPECT_EQ(e.GetText(), flows::Text(IDS_EXCEED_CODE_AREA, "IDS_EXCEED_CODE_AREA"));
    }
    EXPECT_TRUE(fs::is_empty(folder));
  } catch (const CICEException& e) {
    FAIL() << e.GetText();
  }
}

// The adapter alone sends the image's MTP request with its further words and
// reads the status back: a key write the chip could not take fails the run
// before the board flash is touched.
TEST_F(WazrelChip, TheAdapterSendsTheMtpRequestAndFailsOnItsStatus) {
  if (!fs::exists(ExeRelativeToAbsolute(settings_.wazrel_algorithm))) GTEST_SKIP() << "no images";
  struct Case {
    bool lockedBefore;
    const char* error;  // empty: the run succeeds
  };
  for (const Case c : {Case{false, ""}, Case{true, "Failed to program MTP!"}}) {
    SCOPED_TRACE(c.lockedBefore);
    settings_.wazrel_program_otp = true;
    settings_.wazrel_mtp_option_mtp_write = true;
    settings_.wazrel_mtp_option_mtp_key0 = 0x10203040u;
    settings_.wazrel_mtp_option_mtp_key1 = 0x50607080u;
    settings_.wazrel_mtp_option_mtp_option = 0x5Au;
    try {
      ASSERT_EQ(Connect(), flows::ConnectResult::Connected) << Told();
      const std::vector<uint8_t> code = Bytes(600, 91);
      flows::FamilyJob job;
      job.regions = {WzRegion(flows::kRegionAprom, code)};
      job.family = flows::WazrelJobChoice{{}, {0x11u, 0x22u, 0x33u, 0x44u}, {}, {}};
      std::string work;
      ASSERT_TRUE(session_->CreateOffline(job, session_->layout, session_->layout, work, events_).completed) << Told();
      const std::vector<uint8_t> info = adapter_->OfflineFlash(0, flows::kOfflineInfoSize);
      for (uint32_t i = 0; i < 4; ++i) EXPECT_EQ(WzWord(info, (99 + i) * 4), 0x11u * (i + 1));
      session_->Close(owner_);
      session_.reset();
      chip_->ExternalFlash()->EraseAll();
      if (c.lockedBefore) {
        std::array<uint32_t, 10> lock{};
        lock[9] = link::proto::kMtpRequestConstant;
        ASSERT_TRUE(chip_->MtpRequest(lock, sim::MtpKeyArea::kModeRequest | sim::MtpKeyArea::kModeLock));
      }

      const sim::SimAdapter::OfflineRun run = adapter_->RunOfflineImage();
      if (*c.error) {
        EXPECT_FALSE(run.ok);
        EXPECT_EQ(run.error, c.error);
        EXPECT_EQ(Board(0, 600), std::vector<uint8_t>(600, 0xFF));
        continue;
      }
      ASSERT_TRUE(run.ok) << run.error;
      const std::array<uint32_t, 7> further = chip_->MtpFurther();
      EXPECT_EQ(std::vector<uint32_t>(further.begin() + 2, further.end()),
                (std::vector<uint32_t>{0x11u, 0x22u, 0x33u, 0x44u, 0x5Au}));
      // The image written after the key goes enciphered by it.
      std::vector<uint8_t> stored = code;
      sim::MtpKeyArea::Apply({0x10203040u, 0x50607080u}, 0, stored);
      EXPECT_EQ(Board(0, 600), stored);
    } catch (const CICEException& e) {
      FAIL() << e.GetText();
    }
  }
}

// A read-back reads each area over the read size it is given (a short one in
// whole blocks, kept to its length; 0 reads nothing), the others whole; the
// bytes are the board flash's.
TEST_F(WazrelChip, AReadBackReadsEachAreaOverItsReadSize) {
  settings_.wazrel_spi_data_base_address = 0x10000;
  const std::vector<uint8_t> code = Bytes(0x400, 95), data = Bytes(0x200, 96);
  ASSERT_TRUE(chip_->ExternalFlash()->Program(0, code));
  ASSERT_TRUE(chip_->ExternalFlash()->Program(0x10000, data));
  struct Case {
    std::map<int, std::pair<uint32_t, uint32_t>> spans;
    size_t code, data;
  };
  const Case cases[] = {
      {{{flows::kRegionAprom, {0, 300}}, {flows::kRegionDataFlash, {0, 0x180}}}, 300, 0x180},
      {{{flows::kRegionAprom, {0, 0}}}, 0, 0},  // the data area whole (checked below by its start)
  };
  for (const Case& c : cases) {
    flows::ReadBackBuffers buffers;
    ASSERT_EQ(Connect(true, &buffers, c.spans), flows::ConnectResult::Connected) << Told();
    const std::vector<uint8_t>& gotCode = buffers[flows::kRegionAprom];
    const std::vector<uint8_t>& gotData = buffers[flows::kRegionDataFlash];
    ASSERT_EQ(gotCode.size(), c.code);
    EXPECT_EQ(gotCode, std::vector<uint8_t>(code.begin(), code.begin() + static_cast<std::ptrdiff_t>(c.code)));
    if (c.data) {
      ASSERT_EQ(gotData.size(), c.data);
    } else {
      ASSERT_GT(gotData.size(), data.size());
    }
    const size_t compared = std::min(gotData.size(), data.size());
    EXPECT_TRUE(std::equal(gotData.begin(), gotData.begin() + static_cast<std::ptrdiff_t>(compared), data.begin()));
  }
}

// An erase checked without programming reads each chosen area over its read
// size after the erase: a blank span passes, one byte left in it fails with
// the area's text, a byte just past it is not looked at. A size past the flash
// is refused before anything is erased.
TEST_F(WazrelChip, AnEraseWithoutProgrammingChecksTheReadSizesBlank) {
  settings_.wazrel_spi_data_base_address = 0x10000;
  ASSERT_EQ(Connect(), flows::ConnectResult::Connected) << Told();
  // Nothing is loaded into the key area: the code's erase takes the boot block
  // (0x4000 bytes), the data's the sector of its 0x100 bytes.
  const uint32_t codeLeft = 0x4800, dataLeft = 0x11400;
  struct Case {
    const char* what;
    bool partialErase;
    uint32_t code, data;  // read sizes, 0: the area not chosen
    std::string failure;  // empty: passes
  };
  const uint32_t size = BoardSize();
  const std::string codeFails = QFLOW_TEXT(IDS_FAILED_TO_VERIFY_CODE_AREA),
                    dataFails = QFLOW_TEXT(IDS_FAILED_TO_VERIFY_DATA_AREA), past = QFLOW_TEXT(IDS_EXCEED_SPIFLASH);
  const Case cases[] = {
      {"whole-chip erase, both areas", false, 0x4801, 0x1401, ""},
      {"code byte inside its read size", true, 0x4801, 0, codeFails},
      {"code byte just past its read size", true, 0x4800, 0, ""},
      {"data byte inside its read size", true, 0x100, 0x1401, dataFails},
      {"data byte just past its read size", true, 0x100, 0x1400, ""},
      {"code read size past the flash", true, size + 1, 0, past},
      {"data read size past the flash", true, 0x100, size - 0x10000 + 1, past},
  };
  // The areas' erased sectors hold data, and one byte lies past each of them.
  std::vector<uint8_t> before(size, 0xFF);
  const std::vector<uint8_t> code = Bytes(0x4000, 97), data = Bytes(0x1000, 96);
  std::copy(code.begin(), code.end(), before.begin());
  std::copy(data.begin(), data.end(), before.begin() + 0x10000);
  before[codeLeft] = 0x5A;
  before[dataLeft] = 0xA5;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_TRUE(chip_->ExternalFlash()->Load(0, before));
    flows::FamilyJob job;
    job.program = false;
    job.partialErase = c.partialErase;
    flows::WazrelJobChoice choice;
    job.regions = {WzRegion(flows::kRegionAprom, Bytes(0x100, 98))};
    choice.codeReadSize = c.code;
    if (c.data) {
      job.regions.push_back(WzRegion(flows::kRegionDataFlash, Bytes(0x100, 99)));
      choice.dataReadSize = c.data;
    }
    job.family = choice;
    try {
      const flows::ProgramOutcome out = Program(job);
      EXPECT_TRUE(c.failure.empty()) << "accepted";
      EXPECT_TRUE(out.completed);
    } catch (const CICEException& e) {
      EXPECT_FALSE(c.failure.empty());
      EXPECT_EQ(std::string(e.GetText()).substr(0, c.failure.size()), c.failure) << e.GetText();
    }
    if (c.failure == past) {
      EXPECT_EQ(Board(0, size), before);  // nothing erased
      continue;
    }
    // The chip as the erase left it: the checked spans blank, the bytes past
    // the erased sectors as they were.
    EXPECT_EQ(Board(0, 0x4000), std::vector<uint8_t>(0x4000, 0xFF));
    EXPECT_EQ(Board(0x10000, 0x1000), c.partialErase && !c.data ? data : std::vector<uint8_t>(0x1000, 0xFF));
    EXPECT_EQ(Board(codeLeft, 1)[0], c.partialErase ? before[codeLeft] : 0xFF);
    EXPECT_EQ(Board(dataLeft, 1)[0], c.partialErase ? before[dataLeft] : 0xFF);
  }
}

// A read size the flash cannot hold is refused at connect with the text of a
// range past the SPI flash, and the chip is sought again; one that ends at
// the flash's end is read.
TEST_F(WazrelChip, AReadSizePastTheFlashIsRefusedAtConnect) {
  settings_.wazrel_spi_data_base_address = 0x10000;
  ASSERT_EQ(Connect(), flows::ConnectResult::Connected) << Told();
  const uint32_t size = BoardSize();
  const std::string refusal = flows::Text(IDS_EXCEED_SPIFLASH, "IDS_EXCEED_SPIFLASH");
  struct Case {
    uint32_t code, data;
    flows::ConnectResult result;
  };
  for (const Case& c : {Case{size + 1, 0, flows::ConnectResult::Reconnect},
                        Case{0x100, size - 0x10000 + 1, flows::ConnectResult::Reconnect},
                        Case{size, size - 0x10000, flows::ConnectResult::Connected}}) {
    SCOPED_TRACE(c.code);
    events_.questions.clear();
    flows::ReadBackBuffers buffers;
    EXPECT_EQ(Connect(true, &buffers, {{flows::kRegionAprom, {0, c.code}}, {flows::kRegionDataFlash, {0, c.data}}}),
              c.result);
    const bool refused = c.result == flows::ConnectResult::Reconnect;
    EXPECT_EQ(Told(), refused ? refusal + "\n" : std::string());
    EXPECT_EQ(buffers[flows::kRegionAprom].size(), refused ? 0u : c.code);
    EXPECT_EQ(buffers[flows::kRegionDataFlash].size(), refused ? 0u : c.data);
  }
}

// The cipher's output file holds each chosen area over its read size at its
// flash address, erased bytes between (no key in the chip: the bytes as written).
TEST_F(WazrelChip, TheCipherOutputFileTakesTheReadSizes) {
  settings_.wazrel_spi_data_base_address = 0x8000;
  const fs::path output = dir_ / "sizes.bin";
  try {
    ASSERT_EQ(Connect(), flows::ConnectResult::Connected) << Told();
    const std::vector<uint8_t> code = Bytes(0x300, 53), data = Bytes(0x200, 54);
    flows::FamilyJob job;
    job.verify = false;
    job.regions = {WzRegion(flows::kRegionAprom, code), WzRegion(flows::kRegionDataFlash, data)};
    flows::WazrelJobChoice choice;
    choice.cipherOutput = output.string();
    choice.codeReadSize = 0x100;
    choice.dataReadSize = 0x80;
    job.family = choice;
    ASSERT_TRUE(Program(job).completed) << Told();
    std::ifstream in(output, std::ios::binary);
    const std::vector<uint8_t> file((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::vector<uint8_t> expected(0x8080, 0xFF);
    std::copy_n(code.begin(), 0x100, expected.begin());
    std::copy_n(data.begin(), 0x80, expected.begin() + 0x8000);
    EXPECT_EQ(file, expected);
    EXPECT_EQ(Board(0x8000, 0x80), std::vector<uint8_t>(data.begin(), data.begin() + 0x80));

    // A read size the flash cannot hold is refused before anything is written.
    chip_->ExternalFlash()->EraseAll();
    choice.codeReadSize = BoardSize() + 1;
    job.family = choice;
    try {
      Program(job);
      ADD_FAILURE() << "accepted";
    } catch (const CICEException& e) {
      EXPECT_EQ(std::string(e.GetText()), QFLOW_TEXT(IDS_EXCEED_SPIFLASH));
    }
    EXPECT_EQ(Board(0, 0x300), std::vector<uint8_t>(0x300, 0xFF));
  } catch (const CICEException& e) {
    FAIL() << e.GetText();
  }
}

}  // namespace
}  // namespace quillon::test
