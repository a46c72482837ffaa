// The chip's texts on the Sylvex window are those of a chip identified now: a
// disconnect or a lost chip clears them.
#include "tests/dialogs_families/sylvex_fixture.hpp"

namespace quillon::test {
namespace {

TEST_F(SylvexDialogTest, ChipTextsGoWithTheChip) {
  if (!HaveImages()) GTEST_SKIP() << "target images not built";
  CDialog_Sylvex d(&config, nullptr, flows::kSeriesSylvex, flows::kSeriesSylvex);
  std::string part, info, tip;
  auto tipNow = [&] { return ui::GetState(d.GetDlgItem(IDC_CHIP_INFO)->m_hWnd)->tooltip; };
  host.OnNextModal([&](CDialog&) {
    ASSERT_TRUE(ConnectChip(d));
    ASSERT_TRUE(PumpUntil([&] { return !Text(d, IDC_CHIP_INFO).empty() && !tipNow().empty(); }));
    part = Text(d, families::IDC_SY_PART_NO);
    info = Text(d, IDC_CHIP_INFO);
    tip = tipNow();
    ui::ClickDlgItem(d, IDC_CONNECT);
    ASSERT_TRUE(PumpUntil([&] { return d.IsState(kStateDisconnected) && Text(d, IDC_CONNECT) == "Connect"; }));
    ASSERT_TRUE(PumpUntil([&] { return Text(d, families::IDC_SY_PART_NO).empty(); }));
    EXPECT_EQ(Text(d, IDC_CHIP_INFO), "");
    EXPECT_EQ(tipNow(), "");
    // Connected again, and then the chip taken away: the adapter stays, the texts go.
    ASSERT_TRUE(ConnectChip(d));
    EXPECT_EQ(Text(d, families::IDC_SY_PART_NO), part);
    adapter->SetTargetPresent(false);
    ASSERT_TRUE(PumpUntil([&] { return !d.IsState(kStateConnected) && Text(d, families::IDC_SY_PART_NO).empty(); }));
    EXPECT_EQ(Text(d, IDC_CHIP_INFO), "");
    d.EndDialog(IDOK);
  });
  EXPECT_EQ(d.DoModal(), IDOK);
  EXPECT_FALSE(part.empty());
  EXPECT_EQ(info.rfind("APROM: ", 0), 0u) << info;
  EXPECT_NE(tip.find(info), std::string::npos) << tip;
}

}  // namespace
}  // namespace quillon::test

namespace quillon::test {
namespace {

struct PartNoCase {
  const char* name;
  std::array<uint32_t, 4> ucid;
  const char* partNo;
};

class SylvexPartNoTest : public SylvexDialogTest, public ::testing::WithParamInterface<PartNoCase> {};

// The Part No. box names the part: the name the customer id carries, else the
// catalogue's name of the chip's product id (not the id itself).
TEST_P(SylvexPartNoTest, NamesThePart) {
  if (!HaveImages()) GTEST_SKIP() << "target images not built";
  auto profile = sim::PartChip("Sylvex");
  ASSERT_TRUE(profile.has_value());
  profile->ucid = GetParam().ucid;
  link::InProcessHub::Instance().DetachAll();
  chip = std::make_shared<sim::SimTarget>(*profile);
  adapter = std::make_shared<sim::SimAdapter>(sim::SimAdapterConfig{}, chip);
  link::InProcessHub::Instance().Attach("a0", adapter);
  CDialog_Sylvex d(&config, nullptr, flows::kSeriesSylvex, flows::kSeriesSylvex);
  std::string part;
  host.OnNextModal([&](CDialog&) {
    ASSERT_TRUE(ConnectChip(d));
    ASSERT_TRUE(PumpUntil([&] { return !Text(d, families::IDC_SY_PART_NO).empty(); }));
    part = Text(d, families::IDC_SY_PART_NO);
    DisconnectAndClose(d);
  });
  EXPECT_EQ(d.DoModal(), IDOK);
  EXPECT_EQ(part, GetParam().partNo);
}

INSTANTIATE_TEST_SUITE_P(
    CustomerIds, SylvexPartNoTest,
    ::testing::Values(PartNoCase{"Blank", {0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu}, "SYX132SD4AE"},
                      // "ACME12" in words 2 and 1, word 3's kind bits 01.
                      PartNoCase{"Named", {0xFFFFFFFFu, 0x3132FFFFu, 0x41434D45u, 0x10000000u}, "ACME12"},
                      // Kind bits 00: a customer part without a name, shown by its id.
                      PartNoCase{"Unnamed", {0x01020304u, 0x05060708u, 0x090A0B0Cu, 0x00000000u}, "[01131B00]"}),
    [](const auto& i) { return std::string(i.param.name); });

}  // namespace
}  // namespace quillon::test
