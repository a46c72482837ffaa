// A family's own steps around the plan of Session::Program(job), on a simulated
// chip: the files the job names read by the steps before anything is planned
// and what they add written, the plan skipped or stopped where the steps say,
// what they record after the run and after a failure; and the job's files read
// from plain files and from a project's entries.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <optional>

#include "common/mfile.hpp"
#include "config/app_config.hpp"
#include "config/config.hpp"
#include "flows/families/hozmar.hpp"
#include "flows/families/registry.hpp"
#include "flows/flow_texts.hpp"
#include "flows/job_files.hpp"
#include "flows/session.hpp"
#include "link/hub_transport.hpp"
#include "link/port_registry.hpp"
#include "platform/text/string_ids.hpp"
#include "sim/parts/part_chip.hpp"
#include "sim/sim_adapter.hpp"
#include "sim/target/sim_target.hpp"
#include "tests/flows/flow_fixture.hpp"
#include "tests/support/random_bytes.hpp"
#include "tests/support/temp_folder.hpp"

namespace quillon::test {
namespace {

constexpr flows::TextRef kBadKey{IDS_INVALID_SECURE_KEY_FILE, "IDS_INVALID_SECURE_KEY_FILE"};

// What the steps saw and did, shared with the test (the session owns the steps).
struct StepLog {
  std::vector<std::string> steps;
  flows::RunNext next = flows::RunNext::Plan;
  std::vector<uint8_t> key;
};

// Reads the job's key before the plan and writes it to the LDROM; records the
// chip's first APROM word after the run, and a mark after a failure.
class KeyRun : public flows::FamilyRun {
 public:
  explicit KeyRun(std::shared_ptr<StepLog> log) : log_(std::move(log)) {}
  void Prepare(flows::FamilyRunContext& run) override {
    log_->steps.push_back("prepare");
    const flows::JobFile* file = run.job.File(flows::JobFileKind::SecureKey);
    if (!file) return;
    log_->key = flows::ReadJobKey(*file, 32, kBadKey);
    flows::RegionImage r;
    r.kind = flows::kRegionLdrom;
    r.name = "LDROM";
    r.segments = {flows::ImageSegment{0, log_->key}};
    run.request.images.push_back(std::move(r));
  }
  flows::RunNext BeforePlan(flows::FamilyRunContext&, flows::ProgramPlan& plan) override {
    log_->steps.push_back(plan.steps.empty() ? "empty plan" : "plan made");
    return log_->next;
  }
  void AfterPlan(flows::FamilyRunContext& run, flows::ProgramOutcome& out) override {
    log_->steps.push_back("after");
    out.layout.chipInfo = {run.session.ice->ReadMemWord(0, false)};
  }
  void Failed(flows::FamilyRunContext&, flows::ChipLayout& after) override {
    log_->steps.push_back("failed");
    after.chipInfo = {0xFA11EDu};
  }

 private:
  std::shared_ptr<StepLog> log_;
};

class FamilyRunTest : public ::testing::Test, public TempFolder {
 protected:
  void SetUp() override {
    link::InProcessHub::Instance().DetachAll();
    link::PortRegistry::Instance().SetTransports({std::make_shared<link::HubTransport>()});
    auto profile = sim::PartChip("Sylvex");
    ASSERT_TRUE(profile.has_value());
    chip_ = std::make_shared<sim::SimTarget>(*profile);
    adapter_ = std::make_shared<sim::SimAdapter>(sim::SimAdapterConfig{}, chip_);
    link::InProcessHub::Instance().Attach("a0", adapter_);
    ASSERT_TRUE(settings_.Load(GetDefaultConfigPath(0).c_str(), "project_v1"));
    series_ = flows::FindFamilySeries("Sylvex");
    ASSERT_TRUE(series_.has_value());
    series_->hooks.run = [log = log_] { return std::make_unique<KeyRun>(log); };
  }
  void TearDown() override {
    if (session_) session_->Close(owner_);
    link::PortRegistry::Instance().CloseAll();
    link::InProcessHub::Instance().DetachAll();
  }
  bool HaveImages() const {
    return std::filesystem::exists(ExeRelativeToAbsolute(settings_.*(series_->keys->algorithm)));
  }
  flows::Session& Connected() {
    session_ = std::make_unique<flows::Session>(*series_, &settings_);
    flows::SessionHooks hooks;
    hooks.claim = ClaimFirst;
    EXPECT_EQ(session_->Open(owner_, {}, hooks, events_, nullptr), flows::OpenResult::Opened);
    EXPECT_TRUE(session_->Probe(3300));
    EXPECT_EQ(session_->Connect(session_->layout, {}, events_, nullptr), flows::ConnectResult::Connected);
    return *session_;
  }
  // A job that programs app into the APROM with the key file named.
  flows::FamilyJob KeyJob(const std::string& keyFile) {
    flows::FamilyJob job;
    flows::JobRegion r;
    r.kind = flows::kRegionAprom;
    r.segments = std::vector<flows::ImageSegment>{{0, app_}};
    job.regions = {r};
    job.files[flows::JobFileKind::SecureKey] = {keyFile, ""};
    return job;
  }
  uint32_t LdromBase(const flows::Session& s) const {
    const flows::RegionLayout* ldrom = s.layout.Find(flows::kRegionLdrom);
    return ldrom ? ldrom->base : 0;
  }

  std::shared_ptr<StepLog> log_ = std::make_shared<StepLog>();
  std::shared_ptr<sim::SimTarget> chip_;
  std::shared_ptr<sim::SimAdapter> adapter_;
  CAppConfig_All settings_;
  std::optional<flows::FamilySeries> series_;
  CICEGlobalMutex owner_;
  RecordingEvents events_;
  std::unique_ptr<flows::Session> session_;
  const std::vector<uint8_t> app_ = Bytes(0x600, 21);
  const std::vector<uint8_t> key_ = Bytes(32, 22);
};

TEST_F(FamilyRunTest, TheStepsReadTheJobsFileAddTheirRecordAndReadTheChipAfterTheRun) {
  if (!HaveImages()) GTEST_SKIP() << "target images not built";
  flows::Session& s = Connected();
  ASSERT_NE(s.layout.Find(flows::kRegionLdrom), nullptr);
  const flows::ProgramOutcome out = s.Program(KeyJob(Write("key.bin", key_)), s.layout, events_);
  ASSERT_TRUE(out.completed);
  EXPECT_EQ(log_->steps, (std::vector<std::string>{"prepare", "plan made", "after"}));
  EXPECT_EQ(chip_->Peek(0, static_cast<uint32_t>(app_.size())), app_);
  EXPECT_EQ(chip_->Peek(LdromBase(s), 32), key_);
  const uint32_t first = app_[0] | app_[1] << 8 | app_[2] << 16 | uint32_t(app_[3]) << 24;
  EXPECT_EQ(out.layout.chipInfo, std::vector<uint32_t>{first});
  EXPECT_FALSE(s.failedRun.has_value());
}

// A key file that does not load, and steps that stop the run or do it all
// themselves: the chip's flash is not touched.
TEST_F(FamilyRunTest, ARefusedFileAStopAndTheStepsOwnWorkLeaveTheFlashAlone) {
  if (!HaveImages()) GTEST_SKIP() << "target images not built";
  flows::Session& s = Connected();
  const std::vector<uint8_t> before = chip_->Peek(0, static_cast<uint32_t>(app_.size()));
  try {
    s.Program(KeyJob(Write("short.bin", Bytes(31, 23))), s.layout, events_);
    FAIL() << "a key of 31 bytes was taken";
  } catch (const CICEException& e) {
    EXPECT_EQ(e.GetText(), flows::Text(kBadKey.id, kBadKey.name));
  }
  EXPECT_EQ(log_->steps, std::vector<std::string>{"prepare"});
  const std::string key = Write("key.bin", key_);
  struct Case {
    flows::RunNext next;
    bool completed;
    std::vector<std::string> steps;
  };
  for (const Case& c : {Case{flows::RunNext::Stop, false, {"prepare", "plan made"}},
                        Case{flows::RunNext::Done, true, {"prepare", "plan made", "after"}}}) {
    log_->steps.clear();
    log_->next = c.next;
    const flows::ProgramOutcome out = s.Program(KeyJob(key), s.layout, events_);
    EXPECT_EQ(out.completed, c.completed);
    EXPECT_EQ(log_->steps, c.steps);
    EXPECT_EQ(chip_->Peek(0, static_cast<uint32_t>(app_.size())), before);
  }
}

TEST_F(FamilyRunTest, AFailedRunKeepsWhatTheStepsRecordedOfTheChip) {
  if (!HaveImages()) GTEST_SKIP() << "target images not built";
  flows::Session& s = Connected();
  chip_->FailProgramAt(0x200);
  EXPECT_THROW(s.Program(KeyJob(Write("key.bin", key_)), s.layout, events_), CICEException);
  EXPECT_EQ(log_->steps, (std::vector<std::string>{"prepare", "plan made", "failed"}));
  ASSERT_TRUE(s.failedRun.has_value());
  EXPECT_EQ(s.failedRun->chipInfo, std::vector<uint32_t>{0xFA11EDu});
  // The steps' object lives as long as the session: the next run finds it.
  chip_->FailProgramAt(std::nullopt);
  EXPECT_TRUE(s.Program(KeyJob(Write("key.bin", key_)), s.layout, events_).completed);
  EXPECT_FALSE(s.failedRun.has_value());
}

class JobFilesTest : public ::testing::Test, public TempFolder {
 protected:
  std::string Project(const std::string& entry, const std::vector<uint8_t>& bytes) {
    const std::string path = PathOf("project.icp");
    MFileIO io;
    EXPECT_TRUE(io.OpenPath(MFilePath(path, entry), FileIO::kModeWrite));
    io.Write(bytes.data(), static_cast<int>(bytes.size()));
    EXPECT_TRUE(io.CloseChecked());
    return path;
  }
};

TEST_F(JobFilesTest, AKeyIsReadWholeFromAFileOrAProjectEntryAndOtherwiseRefused) {
  const std::vector<uint8_t> key = Bytes(32, 31);
  const std::string project = Project("<KEY>", key);
  EXPECT_EQ(flows::ReadJobKey({Write("key.bin", key), ""}, 32, kBadKey), key);
  EXPECT_EQ(flows::ReadJobKey({project, "<KEY>"}, 32, kBadKey), key);
  const std::string bad = flows::Text(kBadKey.id, kBadKey.name);
  for (const flows::JobFile& f :
       {flows::JobFile{Write("long.bin", Bytes(33, 32)), ""}, flows::JobFile{Write("short.bin", Bytes(31, 33)), ""},
        flows::JobFile{"", ""}, flows::JobFile{project, "<OTHER>"},
        // An empty name in the settings reads back as their folder.
        flows::JobFile{PathOf(""), ""}}) {
    try {
      flows::ReadJobKey(f, 32, kBadKey);
      ADD_FAILURE() << f.file << " " << f.subFile << " was taken";
    } catch (const CICEException& e) {
      if (f.subFile.empty()) {
        EXPECT_EQ(e.GetText(), bad) << f.file;
      }
    }
  }
}

TEST_F(JobFilesTest, AnImageIsReadAsLongAsItIsAndALongerOneRefusedWithItsOwnText) {
  constexpr flows::TextRef kMissing{IDS_INVALID_OTP_FILE, "IDS_INVALID_OTP_FILE"};
  constexpr flows::TextRef kLong{IDS_INVALID_SECURE_KEY_FILE, "IDS_INVALID_SECURE_KEY_FILE"};
  const std::vector<uint8_t> otp = Bytes(6, 41);
  EXPECT_EQ(flows::ReadJobImage({Write("otp.bin", otp), ""}, 16, 4, kMissing), otp);
  const std::vector<uint8_t> entry = Bytes(12, 42);
  EXPECT_EQ(flows::ReadJobImage({Project("<OTP>", entry), "<OTP>"}, 16, 4, kMissing), entry);
  struct Case {
    flows::JobFile file;
    flows::TextRef tooLong;
    flows::TextRef told;
  };
  const std::string longer = Write("long.bin", Bytes(20, 43));
  for (const Case& c : {Case{{longer, ""}, {}, kMissing}, Case{{longer, ""}, kLong, kLong},
                        Case{{PathOf("none.bin"), ""}, kLong, kMissing}}) {
    try {
      flows::ReadJobImage(c.file, 16, 4, kMissing, c.tooLong);
      ADD_FAILURE() << c.file.file << " was taken";
    } catch (const CICEException& e) {
      EXPECT_EQ(e.GetText(), flows::Text(c.told.id, c.told.name)) << c.file.file;
    }
  }
}

TEST_F(JobFilesTest, ARootKeyIsParsedFromItsFileOrTakenAsAProjectKeepsIt) {
  const std::vector<uint8_t> parsed = Bytes(64, 51);
  EXPECT_EQ(flows::ReadJobRootKey({Project("<ROTPK>", parsed), "<ROTPK>"}), parsed);
  EXPECT_FALSE(flows::ReadJobRootKey({Project("<ROTPK>", Bytes(63, 52)), "<ROTPK>"}).has_value());
  EXPECT_FALSE(flows::ReadJobRootKey({Write("key.xyz", Bytes(64, 53)), ""}).has_value());
  const std::optional<std::vector<uint8_t>> fromFile = flows::ReadJobRootKey({Write("key.bin", Bytes(64, 54)), ""});
  ASSERT_TRUE(fromFile.has_value());
  EXPECT_EQ(fromFile, flows::ReadRootKeyFile(PathOf("key.bin")));
}

}  // namespace
}  // namespace quillon::test
