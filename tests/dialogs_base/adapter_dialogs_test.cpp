/*
 * Runs the adapter chooser and the version dialog modally under a test host. Each dialog test
 * queues a callback with OnNextModal and then calls DoModal; the callback checks the controls of
 * the open dialog and clicks a button to end it. The version tests first write values to an
 * in-memory registry installed for the current user, which CNetVersion and WaitForVersionCheck
 * then read.
 */
#include <gtest/gtest.h>

#include "dialogs/base/net_version.hpp"
#include "dialogs/base/varrow_select.hpp"
#include "platform/os/registry.hpp"
#include "platform/text/string_ids.hpp"
#include "platform/ui/res_strings.hpp"
#include "sim/sim_adapter.hpp"
#include "support.hpp"

namespace {

class AdapterDialogsTest : public WidgetTest {};

TEST_F(AdapterDialogsTest, ChooserWithElevenAdaptersShowsOnlyTheErrorAndOk) {
  std::vector<uint32_t> ids;
  // Eleven ids are one more than the ten controls 1181 to 1190, which is why the callback expects
  // all ten hidden and just the error text with OK.
  for (unsigned i = 0; i < 11; ++i) ids.push_back(quillon::sim::ProcessAdapterId(1 + i));
  CICE ice;
  CICEGlobalMutex holder;
  CDialogVarrowSelect dlg(&ice, &holder, ids, -1);
  host().OnNextModal([](CDialog& d) {
    EXPECT_EQ(d.GetDlgItem(1117)->GetWindowTextString(), LoadResString(IDS_TOO_MANY_ICE, "x"));
    EXPECT_EQ(d.GetDlgItem(1191)->GetWindowTextString(), LoadResString(IDS_ERROR, "x"));
    EXPECT_TRUE(d.GetDlgItem(1117)->IsWindowVisible());
    EXPECT_FALSE(d.GetDlgItem(IDCANCEL)->IsWindowVisible());
    for (int id = 1181; id <= 1190; ++id) EXPECT_FALSE(d.GetDlgItem(id)->IsWindowVisible());
    quillon::ui::ClickDlgItem(d, IDOK);
  });
  EXPECT_EQ(dlg.DoModal(), IDOK);
  // The dialog ends with IDOK and still counts as cancelled, so the return value alone does not
  // tell a caller that an adapter was chosen.
  EXPECT_TRUE(dlg.m_bCancelled.load());
}

class NetVersionTest : public WidgetTest {
 protected:
  // The base is set up first and torn down last, so the registry store is swapped in and out while
  // the base's environment stands.
  void SetUp() override {
    WidgetTest::SetUp();
    reg = std::make_shared<quillon::os::MemoryRegistryStore>();
    quillon::os::SetCurrentUserRegistry(reg);
  }
  void TearDown() override {
    quillon::os::SetCurrentUserRegistry(nullptr);
    WidgetTest::TearDown();
  }
  std::shared_ptr<quillon::os::MemoryRegistryStore> reg;
};

TEST_F(NetVersionTest, MessagesForTheRegistryCases) {
  struct Case {
    const char* latest;
    const char* sub;
    bool asks;
  };
  // The running driver is 8062r. A stored 8062a differs only in the sub-version and brings the
  // question; 8062r is equal and 8000r is older, and both give the plain "latest version" message.
  const Case cases[] = {{"8062", "r", false}, {"8062", "a", true}, {"8000", "r", false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.latest) + c.sub);
    reg->SetString(CNetVersion::kKey, "LatestVersion", c.latest);
    reg->SetString(CNetVersion::kKey, "SubVersion", c.sub);
    NetVersionResult r;
    CNetVersion().LoadFromRegistry(r);
    CDialogNetVersion dlg(r.latestVersion, 8062, r.subVersion, "r", "Quillon", r);
    host().OnNextModal([&](CDialog& d) {
      EXPECT_EQ(d.GetDlgItem(1626)->IsWindowVisible(), c.asks);
      EXPECT_EQ(d.GetDlgItem(IDOK)->IsWindowVisible(), !c.asks);
      quillon::ui::ClickDlgItem(d, c.asks ? 1627 : IDOK);
    });
    EXPECT_EQ(dlg.DoModal(), IDOK);
    if (c.asks) {
      EXPECT_EQ(dlg.m_strMessage.str(),
                "The latest Varrow Quillon version is 8062a, while the current driver version is 8062r");
    } else {
      EXPECT_EQ(dlg.m_strMessage.str(), "The Varrow Quillon is the latest version.");
    }
  }
}

TEST_F(NetVersionTest, NumbersStoredAsDwordCountAsMissingAndOnlyFiveTitlesAreKept) {
  reg->SetDword(CNetVersion::kKey, "LatestVersion", 9000);
  reg->SetString(CNetVersion::kKey, "NumberForTitles", "7");
  for (int i = 1; i <= 7; ++i) reg->SetString(CNetVersion::kKey, "Title" + std::to_string(i), "t" + std::to_string(i));
  NetVersionResult r;
  CNetVersion().LoadFromRegistry(r);
  EXPECT_EQ(r.latestVersion, 0);
  // The count comes back as stored, 7, and is not cut down to the number of titles kept.
  EXPECT_EQ(r.titleCount, 7);
  EXPECT_EQ(r.titles[4], "t5");
}

TEST_F(NetVersionTest, AResultOlderThanTheCheckIsNotShown) {
  reg->SetString(CNetVersion::kKey, "LatestVersion", "9000");
  reg->SetString(CNetVersion::kKey, "CheckDate", "2020/1/2-3:4:5");
  // Taken before the first wait: a stored result counts only if its CheckDate is not older than
  // this moment.
  const auto started = std::time(nullptr);
  EXPECT_EQ(WaitForVersionCheck(started, std::chrono::milliseconds(50), std::chrono::milliseconds(5)).latestVersion, 0);
  std::tm now{};
  localtime_r(&started, &now);
  char date[64];
  // tm_year counts from 1900 and tm_mon from 0, hence the additions. The extra second puts the
  // date after the start time.
  std::snprintf(date, sizeof date, "%d/%d/%d-%d:%d:%d", now.tm_year + 1900, now.tm_mon + 1, now.tm_mday, now.tm_hour,
                now.tm_min, now.tm_sec + 1);
  reg->SetString(CNetVersion::kKey, "CheckDate", date);
  EXPECT_EQ(WaitForVersionCheck(started, std::chrono::milliseconds(50), std::chrono::milliseconds(5)).latestVersion,
            9000);
}

}  // namespace
