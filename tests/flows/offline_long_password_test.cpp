// The offline-data password typed for an adapter's stored image when it is
// longer than the adapter's 32-byte field, read by the Ozlenar, Yoxmer, Zelvix,
// key-code, Novrix, Ixtral, Rexmol, Nyxar, Quzane and Wexlor windows: it is
// tried as typed (the adapter opens to what its
// field takes, and is told an erased field), and it opens the image whose
// stored password it is. The other families still refuse such a text.
#include <gtest/gtest.h>

#include <array>
#include <optional>
#include <string>
#include <vector>

#include "flows/families/ixtral.hpp"
#include "flows/families/keycode_offline.hpp"
#include "flows/families/nyxar_offline.hpp"
#include "flows/families/quzane_offline.hpp"
#include "flows/families/rexmol.hpp"
#include "flows/families/offline_tables.hpp"
#include "flows/families/wexlor.hpp"
#include "flows/families/yoxmer.hpp"
#include "flows/families/zelvix.hpp"
#include "flows/offline_area.hpp"
#include "flows/offline_reader.hpp"
#include "link/protocol.hpp"
#include "tests/flows/flow_fixture.hpp"

namespace quillon::test {
namespace {

struct LongCase {
  const char* name;
  const flows::OfflineFamilyTable& (*table)();
  bool tried;  // the family's reader tries a text longer than the field
};

void PrintTo(const LongCase& c, std::ostream* os) { *os << c.name; }

const LongCase kLongCases[] = {
    {"Ozlenar", flows::OzlenarOfflineTable, true}, {"Yoxmer", flows::YoxmerOfflineTable, true},
    {"Zelvix", flows::ZelvixOfflineTable, true},   {"Jaxtor", flows::JaxtorOfflineTable, true},
    {"Kezrel", flows::KezrelOfflineTable, true},   {"Pexlor", flows::PexlorOfflineTable, true},
    {"Wexlor", flows::WexlorOfflineTable, true},   {"Novrix", flows::NovrixOfflineTable, true},
    {"Ixtral", flows::IxtralOfflineTable, true},   {"Rexmol", flows::RexmolOfflineTable, true},
    {"Nyxar", flows::NyxarOfflineTable, true},     {"Quzane", flows::QuzaneOfflineTable, true},
    {"Sylvex", flows::SylvexOfflineTable, false},
};

constexpr const char* kTooLong = "The password for offline data can be at most 32 bytes long.";

class OfflineLongPassword : public TzChipSession, public ::testing::WithParamInterface<LongCase> {
 protected:
  OfflineLongPassword() : TzChipSession("Yoxmer") {}
  void SetUp() override {
    MakeChip(true, "Yoxmer");
    std::optional<flows::FamilySeries> series = flows::FindFamilySeries(series_);
    ASSERT_TRUE(series.has_value());
    session_ = std::make_unique<flows::Session>(*series, &settings_);
    flows::SessionHooks hooks;
    hooks.claim = ClaimFirst;
    ASSERT_EQ(session_->Open(owner_, {}, hooks, events_, nullptr), flows::OpenResult::Opened);
  }
  // A reader of the case's table whose prompt gives the answers in turn, then
  // cancels; asked counts the prompts.
  flows::OfflineReader Reader(std::string& work, std::vector<std::string> answers, size_t& asked) {
    return flows::OfflineReader{*session_->ice,
                                GetParam().table(),
                                0,
                                session_->ice->GetFirmwareVersion(),
                                0,
                                work,
                                [answers, &asked](uint32_t) -> std::optional<std::string> {
                                  if (asked >= answers.size()) return std::nullopt;
                                  return answers[asked++];
                                },
                                events_,
                                nullptr};
  }
  bool ToldTooLong() const {
    for (const auto& q : events_.questions)
      if (q.text == kTooLong) return true;
    return false;
  }
  const std::string long_ = std::string("offline-data-password-of-forty-bytes-xyz");
};

// The stored password of the image, 40 bytes long: typed, it opens the image
// where the family tries it (the work text becomes it); elsewhere it is
// refused as too long and asked for again.
TEST_P(OfflineLongPassword, ALongTypedPasswordOpensTheImageThatStoresIt) {
  ASSERT_EQ(long_.size(), 40u);
  std::array<uint8_t, flows::kOfflineInfoSize> info{};
  const uint32_t index = 9;
  info[flows::offinfo::kPasswordIndex] = static_cast<uint8_t>(index);
  info[flows::offinfo::kPasswordLength] = static_cast<uint8_t>(long_.size());
  for (size_t i = 0; i < long_.size(); ++i)
    info[flows::offinfo::kRandomBlock + index + i] = static_cast<uint8_t>(long_[i]) ^ link::proto::kOfflinePasswordMask;
  std::string work;
  size_t asked = 0;
  flows::OfflineReader r = Reader(work, {long_}, asked);
  EXPECT_EQ(flows::CheckOfflinePassword(r, info.data()), GetParam().tried) << Told();
  EXPECT_EQ(work, GetParam().tried ? long_ : std::string());
  EXPECT_EQ(ToldTooLong(), !GetParam().tried) << Told();
  EXPECT_EQ(asked, 1u);
}

// The adapter guards its data with the first 32 bytes of the long password:
// the typed text opens it where the family tries it, and becomes the work
// text; elsewhere it is refused before the adapter sees it.
TEST_P(OfflineLongPassword, ALongTypedPasswordIsTriedOnTheAdapter) {
  adapter_->StoreOfflineHeader(long_.substr(0, 32));
  std::string work;
  size_t asked = 0;
  flows::OfflineReader r = Reader(work, {long_}, asked);
  EXPECT_EQ(flows::UnlockOfflineData(r), GetParam().tried) << Told();
  EXPECT_EQ(work, GetParam().tried ? long_ : std::string());
  EXPECT_EQ(ToldTooLong(), !GetParam().tried) << Told();
  EXPECT_EQ(asked, 1u);
}

// The long password kept from an earlier read opens the image again without a
// prompt where the family tries such texts; the adapter, opened to its first
// 32 bytes, is shown those and counts no failed try.
TEST_P(OfflineLongPassword, AKeptLongPasswordCountsNoFailedTry) {
  if (!GetParam().tried) GTEST_SKIP() << "the family refuses such a text";
  adapter_->StoreOfflineHeader(long_.substr(0, 32));
  std::array<uint8_t, flows::kOfflineInfoSize> info{};
  const uint32_t index = 9;
  info[flows::offinfo::kPasswordIndex] = static_cast<uint8_t>(index);
  info[flows::offinfo::kPasswordLength] = static_cast<uint8_t>(long_.size());
  for (size_t i = 0; i < long_.size(); ++i)
    info[flows::offinfo::kRandomBlock + index + i] = static_cast<uint8_t>(long_[i]) ^ link::proto::kOfflinePasswordMask;
  std::string work = long_;
  size_t asked = 0;
  const uint32_t failedBefore = adapter_->FailedAttempts();
  for (int read = 0; read < 6; ++read) {
    flows::OfflineReader r = Reader(work, {}, asked);
    EXPECT_TRUE(flows::CheckOfflinePassword(r, info.data())) << Told();
  }
  EXPECT_EQ(asked, 0u);
  EXPECT_EQ(adapter_->FailedAttempts(), failedBefore);
}

INSTANTIATE_TEST_SUITE_P(Families, OfflineLongPassword, ::testing::ValuesIn(kLongCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace quillon::test
