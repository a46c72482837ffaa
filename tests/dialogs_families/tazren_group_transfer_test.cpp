// The Tazren/Fozrel and Azkelor windows moving images larger than what one
// algorithm call takes: the transfers are cut to the loaded algorithm's buffer,
// and the simulated chip holds every byte of the image.
#include "tests/dialogs_families/tazren_fixture.hpp"
#include "tests/support/posts_handled.hpp"

namespace quillon::test {
namespace {

using TazrenGroupTransferTest = TazrenGroupDialogTest;

// Images just under, just over and several times what the algorithm's buffer
// takes in one pipelined call, each programmed and verified by one Start.
TEST_P(TazrenGroupTransferTest, ImagesLargerThanTheAlgorithmBufferAreProgrammedWhole) {
  if (!HaveGroupImages()) GTEST_SKIP() << "target images not built";
  const auto* aprom = chip->Profile().FindRegion("APROM");
  ASSERT_NE(aprom, nullptr);
  const std::vector<uint32_t> sizes{0x1C00, 0x1F00, 0xA000};
  ASSERT_GE(aprom->size, sizes.back());
  auto d = NewDialog();
  d->m_bBatchQuestionSuppressed = 1;
  std::vector<std::string> boxes;
  host.OnNextModal([&](CDialog&) {
    ASSERT_TRUE(Connect(*d));
    ui::ClickDlgItem(*d, families::IDC_TZ_CHECK_APROM);
    for (size_t i = 0; i < sizes.size(); ++i) {
      SCOPED_TRACE(sizes[i]);
      const auto data = RandomBytes(sizes[i], 10 + static_cast<uint32_t>(i));
      Choose(*d, families::IDC_TZ_APROM_FILE, WriteBin(("ap" + std::to_string(i) + ".bin").c_str(), data));
      ui::ClickDlgItem(*d, families::IDC_FAMILY_START);
      ASSERT_TRUE(Finished(*d, i + 1));
      // Ready for the next Start once the connected window is shown again.
      ASSERT_TRUE(PumpUntil([&] {
        return PostsHandled() && d->IsState(kStateConnected) &&
               d->GetDlgItem(families::IDC_FAMILY_START)->IsWindowEnabled();
      }));
      boxes.push_back(host.MessageBoxes().back().text);
      EXPECT_EQ(chip->Peek(aprom->base, sizes[i]), data);
      // The whole-chip erase of the Start left nothing of the image before.
      EXPECT_EQ(chip->Peek(aprom->base + sizes[i], 0x400), std::vector<uint8_t>(0x400, 0xFF));
    }
    ui::ClickDlgItem(*d, IDC_CONNECT);
    ASSERT_TRUE(PumpUntil([&] { return d->IsState(kStateDisconnected); }));
    d->EndDialog(IDOK);
  });
  EXPECT_EQ(d->DoModal(), IDOK);
  EXPECT_EQ(boxes, std::vector<std::string>(sizes.size(), "Programming flash, OK!"));
}

INSTANTIATE_TEST_SUITE_P(Groups, TazrenGroupTransferTest, TazrenGroupCases(),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace quillon::test
