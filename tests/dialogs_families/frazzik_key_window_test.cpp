// The Frazzik window on a chip whose KPROM key guards its flash: Start asks for
// the key in the key dialog, and the image lands once the chip took the key; a
// key dialog closed with Cancel leaves the chip as it was.
#include "config/config.hpp"
#include "dialogs/families/frazzik/dialog_frazzik.hpp"
#include "dialogs/settings/keys/dialog_secret_words.hpp"
#include "flows/families/registry.hpp"
#include "tests/dialogs_families/sylvex_fixture.hpp"
#include "tests/support/posts_handled.hpp"

namespace quillon::test {
namespace {

constexpr std::array<uint32_t, 3> kKey{0x0BADF00Du, 0x12345678u, 0x9ABCDEF0u};

class FrazzikKeyWindowTest : public SylvexDialogTest {
 protected:
  void SetUp() override {
    SylvexDialogTest::SetUp();
    ASSERT_TRUE(config.Load(GetDefaultConfigPath(0).str().c_str(), ""));
    series_ = flows::FindFamilySeries("Frazzik");
    ASSERT_TRUE(series_.has_value());
    const flows::FamilyKeys& k = *series_->keys;
    for (auto flag : {k.erase, k.write, k.verify}) config.*flag = true;
    flows::SetPartialErase(config, k, true);
    for (const flows::RegionRow& r : series_->family->regions) config.*r.program = r.kind == flows::kRegionAprom;
    UseChip("Frazzik");
  }
  // The chip's flash under its key: key words, power-on limit 3, per-power-on
  // limit 7, APROM and LDROM guarded.
  void LockChip(const std::vector<uint8_t>& old) {
    ASSERT_TRUE(chip->Load(0, old));
    std::vector<uint8_t> record;
    for (uint32_t w : {kKey[0], kKey[1], kKey[2], 3u, 7u, 0xFEu})
      for (int b = 0; b < 4; ++b) record.push_back(static_cast<uint8_t>(w >> (8 * b)));
    ASSERT_TRUE(chip->Load(0x311000, record));
    chip->ResetChip(true);
  }
  // Connect, choose the APROM image, Start; `answer` handles the key dialog.
  void Start(const std::string& image, std::function<void(CDialog&)> answer) {
    CDialog_Frazzik d(&config, nullptr, series_->seriesId, series_->seriesId);
    d.m_bBatchQuestionSuppressed = d.m_bConfirmSuppressed = 1;
    const families::RegionFileRow* aprom = nullptr;
    host.OnNextModal([&](CDialog&) {
      for (const auto& row : d.RegionFileRows())
        if (row.kind == flows::kRegionAprom) aprom = &row;
      ASSERT_NE(aprom, nullptr);
      ui::ClickDlgItem(d, IDC_CONNECT);
      ASSERT_TRUE(PumpUntil([&] {
        return PostsHandled() && d.IsState(kStateConnected) &&
               d.GetDlgItem(families::IDC_FAMILY_START)->IsWindowEnabled();
      }));
      host.AnswerFileDialog(image);
      ui::ClickDlgItem(d, aprom->button);
      host.OnNextModal([&](CDialog& key) {
        asked_ = dynamic_cast<CDialogInputKey*>(&key) != nullptr;
        answer(key);
      });
      ui::ClickDlgItem(d, families::IDC_FAMILY_START);
      ASSERT_TRUE(PumpUntil([&] { return !host.MessageBoxes().empty() && d.IsState(kStateConnected); }))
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
  bool asked_ = false;
};

TEST_F(FrazzikKeyWindowTest, StartAsksForTheKeyAndProgramsOnceTheChipTookIt) {
  if (!HaveImages()) GTEST_SKIP() << "target images not built";
  const auto image = RandomBytes(0x900, 41);
  ASSERT_NO_FATAL_FAILURE(LockChip(std::vector<uint8_t>(0x1000, 0x33)));
  Start(WriteBin(image), [](CDialog& key) {
    for (int i = 0; i < 3; ++i) {
      char text[16];
      std::snprintf(text, sizeof text, "%08X", kKey[static_cast<size_t>(i)]);
      key.SetDlgItemText(CDialogInputKey::kFirstEdit + i, text);
    }
    ui::ClickDlgItem(key, IDOK);
  });
  EXPECT_TRUE(asked_);
  ASSERT_FALSE(host.MessageBoxes().empty());
  EXPECT_EQ(host.MessageBoxes().back().text, "Programming flash, OK!");
  EXPECT_EQ(chip->Peek(0, static_cast<uint32_t>(image.size())), image);
}

TEST_F(FrazzikKeyWindowTest, ACancelledKeyLeavesTheChipAsItWas) {
  if (!HaveImages()) GTEST_SKIP() << "target images not built";
  const std::vector<uint8_t> old(0x1000, 0x33);
  ASSERT_NO_FATAL_FAILURE(LockChip(old));
  Start(WriteBin(RandomBytes(0x900, 42)), [](CDialog& key) { ui::ClickDlgItem(key, IDCANCEL); });
  EXPECT_TRUE(asked_);
  ASSERT_FALSE(host.MessageBoxes().empty());
  EXPECT_NE(host.MessageBoxes().back().text, "Programming flash, OK!");
  EXPECT_EQ(chip->Peek(0, static_cast<uint32_t>(old.size())), old);
}

}  // namespace
}  // namespace quillon::test
