// The Rexmol window through the headless host: on the Tixmar series it shows
// the KPROM box, the Key Options link and the chip's key counters, and a Start
// on a chip whose KPROM key guards APROM asks the key in the key dialog and
// programs once the chip took it (the chip's memory read); a cancelled key
// leaves the chip as it was. The Rexmol series shows none of them.
#include "config/config.hpp"
#include "dialogs/families/rexmol/dialog_rexmol.hpp"
#include "dialogs/families/wexlor/dialog_wexlor.hpp"
#include "dialogs/settings/keys/dialog_secret_words.hpp"
#include "flows/families/registry.hpp"
#include "platform/os/trace_log.hpp"
#include "tests/dialogs_families/sylvex_fixture.hpp"
#include "tests/support/posts_handled.hpp"

namespace quillon::test {
namespace {

constexpr std::array<uint32_t, 3> kTixmarKey{0x0BADF00Du, 0x12345678u, 0x9ABCDEF0u};

class RexmolWindowTest : public SylvexDialogTest {
 protected:
  void SetUp() override {
    SylvexDialogTest::SetUp();
    ASSERT_TRUE(config.Load(GetDefaultConfigPath(0).str().c_str(), ""));
    series_ = flows::FindFamilySeries("Tixmar");
    ASSERT_TRUE(series_.has_value());
    const flows::FamilyKeys& k = *series_->keys;
    for (auto flag : {k.erase, k.write, k.verify}) config.*flag = true;
    flows::SetPartialErase(config, k, true);
    for (const flows::RegionRow& r : series_->family->regions) config.*r.program = r.kind == flows::kRegionAprom;
    config.rexmol_program_kprom = false;
    UseChip("Tixmar");
  }
  // The chip's flash under its key: key words, power-on limit 2, per-power-on
  // limit 3, everything guarded.
  void LockChip(const std::vector<uint8_t>& old) {
    ASSERT_TRUE(chip->Load(0, old));
    std::vector<uint8_t> record;
    for (uint32_t w : {kTixmarKey[0], kTixmarKey[1], kTixmarKey[2], 2u, 3u, 0xFCu})
      for (int b = 0; b < 4; ++b) record.push_back(static_cast<uint8_t>(w >> (8 * b)));
    ASSERT_TRUE(chip->Load(0x301000, record));
    chip->ResetChip(true);
  }
  // Connect, choose the APROM image, Start; `answer` handles the key dialog.
  // boxed false: the Start ends without a box (the user ended it at a question).
  void Start(const std::string& image, std::function<void(CDialog&)> answer, bool boxed = true) {
    CDialog_Rexmol d(&config, nullptr, series_->seriesId, series_->seriesId);
    d.m_bBatchQuestionSuppressed = d.m_bConfirmSuppressed = 1;
    host.OnNextModal([&](CDialog&) {
      ui::ClickDlgItem(d, IDC_CONNECT);
      ASSERT_TRUE(PumpUntil([&] {
        return PostsHandled() && d.IsState(kStateConnected) &&
               d.GetDlgItem(families::IDC_FAMILY_START)->IsWindowEnabled();
      }));
      kpromShown_ = d.GetDlgItem(families::IDC_RX_CHECK_KPROM)->IsWindowVisible();
      keyStatus_ = Text(d, families::IDC_RX_KEY_STATUS);
      host.AnswerFileDialog(image);
      ui::ClickDlgItem(d, families::IDC_TZ_APROM_FILE);
      host.OnNextModal([&](CDialog& key) {
        asked_ = dynamic_cast<CDialogInputKey*>(&key) != nullptr;
        answer(key);
      });
      ui::ClickDlgItem(d, families::IDC_FAMILY_START);
      ASSERT_TRUE(PumpUntil([&] { return (!boxed || !host.MessageBoxes().empty()) && d.IsState(kStateConnected); }))
          << d.GetState() << " " << Text(d, IDC_STATUS_TEXT) << " " << Text(d, IDC_VERSION_TEXT);
      d.EndDialog(IDOK);
    });
    EXPECT_EQ(d.DoModal(), IDOK);
  }
  std::string WriteBin(const std::vector<uint8_t>& data) {
    const fs::path p = home_ / "ap.bin";
    std::ofstream(p, std::ios::binary)
        .write(reinterpret_cast<const char*>(data.data()), static_cast<std::streamsize>(data.size()));
    return p.string();
  }
  std::optional<flows::FamilySeries> series_;
  bool asked_ = false, kpromShown_ = false;
  std::string keyStatus_;
};

// A Start that builds an image for the adapter on the Tixmar series warns,
// after the offline note, that a chip its KPROM guards is erased whole.
TEST_F(RexmolWindowTest, AnImageForTheAdapterWarnsOfTheKpromErase) {
  const std::string kprom =
      "If target chip is in write-protection mode by KPROM, and then the whole chip will be erased while offline "
      "download!";
  config.*series_->keys->offlineMode = true;
  CDialog_Rexmol d(&config, nullptr, series_->seriesId, series_->seriesId);
  d.m_bBatchQuestionSuppressed = 1;
  std::string question;
  host.OnNextModal([&](CDialog&) {
    ui::ClickDlgItem(d, IDC_CONNECT);
    ASSERT_TRUE(PumpUntil([&] {
      return PostsHandled() && d.IsState(kStateConnected) &&
             d.GetDlgItem(families::IDC_FAMILY_START)->IsWindowEnabled();
    }));
    host.AnswerFileDialog(WriteBin(RandomBytes(0x100, 7)));
    ui::ClickDlgItem(d, families::IDC_TZ_APROM_FILE);
    host.OnNextModal([&](CDialog& q) {
      question = Text(q, 1104);
      ui::ClickDlgItem(q, IDCANCEL);
    });
    ui::ClickDlgItem(d, families::IDC_FAMILY_START);
    d.EndDialog(IDOK);
  });
  EXPECT_EQ(d.DoModal(), IDOK);
  const size_t offline = question.find("Offline Mode"), at = question.find(kprom);
  ASSERT_NE(offline, std::string::npos) << question;
  ASSERT_NE(at, std::string::npos) << question;
  EXPECT_LT(offline, at);
}

TEST_F(RexmolWindowTest, StartAsksForTheKeyAndProgramsOnceTheChipTookIt) {
  if (!HaveImages()) GTEST_SKIP() << "target images not built";
  const auto image = RandomBytes(0x900, 51);
  ASSERT_NO_FATAL_FAILURE(LockChip(std::vector<uint8_t>(0x1000, 0x33)));
  Start(WriteBin(image), [](CDialog& key) {
    for (int i = 0; i < 3; ++i) {
      char text[16];
      std::snprintf(text, sizeof text, "%08X", kTixmarKey[static_cast<size_t>(i)]);
      key.SetDlgItemText(CDialogInputKey::kFirstEdit + i, text);
    }
    ui::ClickDlgItem(key, IDOK);
  });
  EXPECT_TRUE(kpromShown_);
  EXPECT_EQ(keyStatus_, "KE: (0/3)\nKP: (0/2)");
  EXPECT_TRUE(asked_);
  ASSERT_FALSE(host.MessageBoxes().empty());
  EXPECT_EQ(host.MessageBoxes().back().text, "Programming flash, OK!");
  EXPECT_EQ(chip->Peek(0, static_cast<uint32_t>(image.size())), image);
}

TEST_F(RexmolWindowTest, ACancelledKeyLeavesTheChipAsItWas) {
  if (!HaveImages()) GTEST_SKIP() << "target images not built";
  const std::vector<uint8_t> old(0x1000, 0x33);
  ASSERT_NO_FATAL_FAILURE(LockChip(old));
  Start(
      WriteBin(RandomBytes(0x900, 52)), [](CDialog& key) { ui::ClickDlgItem(key, IDCANCEL); }, false);
  EXPECT_TRUE(asked_);
  // The user who declined knows why: the Start ends without a box.
  EXPECT_TRUE(host.MessageBoxes().empty()) << host.MessageBoxes().front().text;
  EXPECT_EQ(chip->Peek(0, static_cast<uint32_t>(old.size())), old);
}

// The Rexmol series' window has no KPROM box, Key Options link or key counters.
TEST_F(RexmolWindowTest, TheRexmolSeriesShowsNoKeyControls) {
  CDialog_Rexmol d(&config, nullptr, flows::kSeriesRexmol, flows::kSeriesRexmol);
  bool shown = true;
  host.OnNextModal([&](CDialog&) {
    shown = false;
    for (int id : {families::IDC_RX_CHECK_KPROM, families::IDC_RX_KEY_OPTIONS, families::IDC_RX_KEY_STATUS})
      shown = shown || d.GetDlgItem(id)->IsWindowVisible();
    d.EndDialog(IDOK);
  });
  EXPECT_EQ(d.DoModal(), IDOK);
  EXPECT_FALSE(shown);
}

// The Rexmol and Wexlor/Yazrel windows make the APROM file the adapter's
// firmware image after the labels SPROM, LDROM, Data Flash, APROM in that
// order; the other windows' four-label order does nothing here.
TEST_F(RexmolWindowTest, FirmwareLabelSequenceStartsWithSpromThenLdrom) {
  const int s = families::IDC_TZ_NAME_SPROM, l = families::IDC_TZ_NAME_LDROM, dfl = families::IDC_TZ_NAME_DFLASH,
            a = families::IDC_TZ_NAME_APROM;
  config.rexmol_file_aprom = config.Wexlor_file_aprom = (home_ / "fw.bin").string();
  for (uint32_t series : {flows::kSeriesRexmol, flows::kSeriesWexlor, flows::kSeriesYazrel}) {
    SCOPED_TRACE(series);
    std::unique_ptr<families::CDialogTazrenGroup> d;
    if (series == flows::kSeriesRexmol)
      d = std::make_unique<CDialog_Rexmol>(&config, nullptr, series, series);
    else if (series == flows::kSeriesWexlor)
      d = std::make_unique<families::CDialog_Wexlor>(&config, nullptr, series, series);
    else
      d = std::make_unique<families::CDialog_Yazrel>(&config, nullptr, series, series);
    bool afterOther = true, afterSequence = false;
    // The sequence taken is a trace line of its own; the other order traces nothing.
    std::string tracedOther, tracedSequence;
    quillon::trace::ToStandardError();
    host.OnNextModal([&](CDialog&) {
      ::testing::internal::CaptureStderr();
      for (int id : {s, dfl, l, a}) ui::ClickDlgItem(*d, id);
      tracedOther = ::testing::internal::GetCapturedStderr();
      afterOther = d->m_ProjectConfig.m_sessionFlag;
      ::testing::internal::CaptureStderr();
      for (int id : {s, l, dfl, a}) ui::ClickDlgItem(*d, id);
      tracedSequence = ::testing::internal::GetCapturedStderr();
      afterSequence = d->m_ProjectConfig.m_sessionFlag;
      d->EndDialog(IDOK);
    });
    EXPECT_EQ(d->DoModal(), IDOK);
    EXPECT_FALSE(afterOther);
    EXPECT_TRUE(afterSequence);
    EXPECT_EQ(tracedOther.find("trace: OK\n"), std::string::npos) << tracedOther;
    EXPECT_NE(tracedSequence.find("trace: OK\n"), std::string::npos) << tracedSequence;
  }
}

}  // namespace
}  // namespace quillon::test
