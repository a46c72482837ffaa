// The Luzmor window over the programming engine: Start before a connect is
// refused, Connect opens the adapter and links the chip through the engine,
// Start programs the selected regions whose files are set, and a refresh reads
// the chip back into the flash views.
#include <cstdio>

#include "config/config.hpp"
#include "dialogs/families/luzmor/dialog_luzmor.hpp"
#include "tests/dialogs_families/sylvex_fixture.hpp"
#include "tests/support/posts_handled.hpp"

namespace quillon::test {
namespace {

class LuzmorWindowTest : public SylvexDialogTest {
 protected:
  void SetUp() override {
    SylvexDialogTest::SetUp();
    ASSERT_TRUE(config.Load(GetDefaultConfigPath(0).str().c_str(), ""));
    UseChip("Krivax");
    config.jozrek_program_option_erase = true;
    config.jozrek_program_option_verify = true;
  }
  std::string WriteBin(const std::vector<uint8_t>& data, const char* name) {
    const fs::path p = home_ / name;
    std::ofstream(p, std::ios::binary)
        .write(reinterpret_cast<const char*>(data.data()), static_cast<std::streamsize>(data.size()));
    return p.string();
  }
};

// Each file chooser says which region it chooses for.
TEST_F(LuzmorWindowTest, EachFileChooserCarriesItsRegionsTitle) {
  CDialog_Luzmor d(&config, nullptr, 91, 91);
  host.OnNextModal([&](CDialog&) {
    for (int id :
         {CDialog_Luzmor::IDC_LZ_APROM_FILE, CDialog_Luzmor::IDC_LZ_LDROM_FILE, CDialog_Luzmor::IDC_LZ_OTP_FILE}) {
      host.AnswerFileDialog(std::nullopt);
      ui::ClickDlgItem(d, id);
    }
    d.EndDialog(IDOK);
  });
  EXPECT_EQ(d.DoModal(), IDOK);
  std::vector<std::string> titles;
  for (const auto& record : host.FileDialogs()) titles.push_back(record.request.title);
  EXPECT_EQ(titles, (std::vector<std::string>{"Select APROM", "Select LDROM", "Select OTP"}));
}

TEST_F(LuzmorWindowTest, ConnectLinksThroughTheEngineAndStartProgramsTheSelectedRegions) {
  if (!HaveImages()) GTEST_SKIP() << "target images not built";
  const auto image = RandomBytes(0x900, 91);
  config.jozrek_program_aprom = true;
  config.jozrek_program_ldrom = false;
  // Selected but without a file: skipped.
  config.jozrek_program_nvm = true;
  config.jozrek_file_nvm.clear();
  config.jozrek_file_aprom = WriteBin(image, "ap.bin");
  CDialog_Luzmor d(&config, nullptr, 91, 91);
  std::string part, refusal, status;
  int lowPos = -1, highPos = -1;
  std::vector<uint8_t> readBack, fileView;
  host.OnNextModal([&](CDialog&) {
    // Start before a connect: refused, the state stays.
    ui::ClickDlgItem(d, CDialog_Luzmor::IDC_LZ_START);
    if (!host.MessageBoxes().empty()) refusal = host.MessageBoxes().back().text;
    EXPECT_TRUE(d.IsState(kStateDisconnected));
    // Progress beyond the range is clamped.
    d.SendMessage(CDialog_Luzmor::kMsgProgress, static_cast<WPARAM>(-5), 0);
    lowPos = d.m_progress.GetPos();
    d.SendMessage(CDialog_Luzmor::kMsgProgress, 250, 0);
    highPos = d.m_progress.GetPos();
    ui::ClickDlgItem(d, IDC_CONNECT);
    ASSERT_TRUE(PumpUntil([&] {
      return PostsHandled() && d.IsState(kStateDisconnected) && d.Engine() && d.Engine()->linked &&
             !Text(d, CDialog_Luzmor::IDC_LZ_PART).empty();
    })) << d.GetState()
        << " " << Text(d, CDialog_Luzmor::IDC_LZ_STATUS);
    part = Text(d, CDialog_Luzmor::IDC_LZ_PART);
    ui::ClickDlgItem(d, CDialog_Luzmor::IDC_LZ_START);
    ASSERT_TRUE(PumpUntil([&] {
      return PostsHandled() && d.IsState(kStateDisconnected) &&
             chip->Peek(0, static_cast<uint32_t>(image.size())) == image;
    })) << d.GetState();
    status = Text(d, CDialog_Luzmor::IDC_LZ_STATUS);
    // A hex view's refresh reads the chip back into the flash views.
    d.SendMessage(WM_PROGRESS, 11, 0);
    ASSERT_TRUE(PumpUntil([&] {
      return PostsHandled() && d.IsState(kStateDisconnected) &&
             !d.Views().Shown(families::ViewGroup::OnBoard, 0).empty();
    })) << d.GetState();
    const auto shown = d.Views().Shown(families::ViewGroup::OnBoard, 0);
    readBack.assign(shown.begin(), shown.end());
    const auto file = d.Views().Shown(families::ViewGroup::File, 0);
    fileView.assign(file.begin(), file.end());
    d.EndDialog(IDOK);
  });
  EXPECT_EQ(d.DoModal(), IDOK);
  EXPECT_EQ(refusal, "Connect first.");
  EXPECT_EQ(lowPos, 0);
  EXPECT_EQ(highPos, 100);
  // The engine reads the chip's geometry with the family's hook: the part text
  // carries the chip's product id.
  char expectedPart[48];
  std::snprintf(expectedPart, sizeof expectedPart, "Luzmor (PID 0x%08X)", chip->Profile().pdid);
  EXPECT_EQ(part, expectedPart);
  EXPECT_TRUE(host.MessageBoxes().size() == 1) << host.MessageBoxes().back().text;
  EXPECT_EQ(chip->Peek(0, static_cast<uint32_t>(image.size())), image);
  ASSERT_GE(readBack.size(), image.size());
  EXPECT_TRUE(std::equal(image.begin(), image.end(), readBack.begin()));
  EXPECT_EQ(fileView, image);
  EXPECT_FALSE(status.empty());
}

// A run the engine refuses is told in a box under the family's name, and the
// chip keeps its flash.
TEST_F(LuzmorWindowTest, AnEngineFailureIsToldUnderTheFamilysName) {
  if (!HaveImages()) GTEST_SKIP() << "target images not built";
  const auto kept = RandomBytes(0x400, 92);
  ASSERT_TRUE(chip->Load(0, kept));
  config.jozrek_program_aprom = true;
  config.jozrek_program_ldrom = false;
  config.jozrek_program_nvm = false;
  // Larger than any APROM of the series.
  config.jozrek_file_aprom = WriteBin(RandomBytes(0x1000000, 93), "huge.bin");
  CDialog_Luzmor d(&config, nullptr, 91, 91);
  host.OnNextModal([&](CDialog&) {
    ui::ClickDlgItem(d, IDC_CONNECT);
    ASSERT_TRUE(PumpUntil([&] {
      return PostsHandled() && d.IsState(kStateDisconnected) && d.Engine() && d.Engine()->linked &&
             !Text(d, CDialog_Luzmor::IDC_LZ_PART).empty();
    }));
    ui::ClickDlgItem(d, CDialog_Luzmor::IDC_LZ_START);
    ASSERT_TRUE(
        PumpUntil([&] { return PostsHandled() && d.IsState(kStateDisconnected) && !host.MessageBoxes().empty(); }));
    d.EndDialog(IDOK);
  });
  EXPECT_EQ(d.DoModal(), IDOK);
  ASSERT_EQ(host.MessageBoxes().size(), 1u);
  EXPECT_EQ(host.MessageBoxes()[0].caption, "Luzmor") << host.MessageBoxes()[0].text;
  EXPECT_EQ(host.MessageBoxes()[0].type & MB_ICONMASK, static_cast<UINT>(MB_ICONERROR));
  EXPECT_EQ(chip->Peek(0, 0x400), kept);
}

}  // namespace
}  // namespace quillon::test
