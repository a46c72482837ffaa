// The Gluvex and Ixtral connects read the part's map with the window's
// "APROM BANK1" choice: ticked, the chip's APROM is its two banks, each a
// region of its own, as the chip identified shows them; unticked, one APROM.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>

#include "config/app_config.hpp"
#include "config/config.hpp"
#include "flows/families/ixtral.hpp"
#include "flows/families/registry.hpp"
#include "flows/plan.hpp"
#include "flows/session.hpp"
#include "link/hub_transport.hpp"
#include "link/port_registry.hpp"
#include "sim/parts/part_chip.hpp"
#include "sim/sim_adapter.hpp"
#include "sim/target/sim_target.hpp"
#include "tests/flows/flow_fixture.hpp"

namespace quillon::test {
namespace {

class BankSplitConnect : public ::testing::TestWithParam<const char*> {
 protected:
  void TearDown() override {
    if (session_) session_->Close(owner_);
    session_.reset();
    link::PortRegistry::Instance().CloseAll();
    link::InProcessHub::Instance().DetachAll();
  }
  // A fresh chip of the family, connected with the bank-1 choice given; the
  // layout the connect found.
  std::optional<flows::ChipLayout> ConnectWith(bool bank1,
                                               const std::function<bool(sim::SimTarget&)>& before = nullptr) {
    if (session_) session_->Close(owner_);
    session_.reset();
    link::PortRegistry::Instance().CloseAll();
    link::InProcessHub::Instance().DetachAll();
    link::PortRegistry::Instance().SetTransports({std::make_shared<link::HubTransport>()});
    std::optional<sim::ChipProfile> p = sim::PartChip(GetParam());
    if (!p) p = sim::FindChip(GetParam());
    if (!p) return std::nullopt;
    chip_ = std::make_shared<sim::SimTarget>(*p);
    if (before) {
      if (!before(*chip_)) return std::nullopt;
      chip_->PowerCycle();
    }
    adapter_ = std::make_shared<sim::SimAdapter>(sim::SimAdapterConfig{}, chip_);
    link::InProcessHub::Instance().Attach("a0", adapter_);
    settings_.axmoor_program_aprom_bank1 = bank1;
    session_ = std::make_unique<flows::Session>(*series_, &settings_);
    flows::SessionHooks hooks;
    hooks.claim = ClaimFirst;
    if (session_->Open(owner_, {}, hooks, events_, nullptr) != flows::OpenResult::Opened) return std::nullopt;
    if (!session_->Probe(3300)) return std::nullopt;
    if (session_->Connect(session_->layout, {}, events_, nullptr) != flows::ConnectResult::Connected)
      return std::nullopt;
    return session_->layout;
  }

  CAppConfig_All settings_;
  std::optional<flows::FamilySeries> series_;
  std::shared_ptr<sim::SimTarget> chip_;
  std::shared_ptr<sim::SimAdapter> adapter_;
  CICEGlobalMutex owner_;
  RecordingEvents events_;
  std::unique_ptr<flows::Session> session_;
};

TEST_P(BankSplitConnect, TheBankOneChoiceSplitsTheApromAtTheConnect) {
  ASSERT_TRUE(settings_.Load(GetDefaultConfigPath(0).c_str(), "project_v1"));
  series_ = flows::FindFamilySeries(GetParam());
  ASSERT_TRUE(series_.has_value());
  if (!std::filesystem::exists(ExeRelativeToAbsolute(settings_.*(series_->keys->algorithm))))
    GTEST_SKIP() << "target images not built";
  const std::optional<flows::ChipLayout> whole = ConnectWith(false);
  ASSERT_TRUE(whole.has_value());
  const std::optional<flows::ChipLayout> split = ConnectWith(true);
  ASSERT_TRUE(split.has_value());
  const flows::RegionLayout* aprom = whole->Find(flows::kRegionAprom);
  const flows::RegionLayout* bank0 = split->Find(flows::kRegionAprom);
  const flows::RegionLayout* bank1 = split->Find(flows::kRegionAprom1);
  ASSERT_NE(aprom, nullptr);
  ASSERT_NE(bank0, nullptr);
  ASSERT_NE(bank1, nullptr);
  ASSERT_TRUE(bank1->Present());
  const flows::RegionLayout* unsplit = whole->Find(flows::kRegionAprom1);
  EXPECT_TRUE(!unsplit || !unsplit->Present());
  // The two banks are the one APROM's flash.
  EXPECT_EQ(bank0->base, aprom->base);
  EXPECT_EQ(bank1->base, bank0->base + bank0->size);
  EXPECT_EQ(uint64_t(bank0->size) + bank1->size, aprom->size);
}

// An Ixtral chip with execute-only region 1 set: the connect finds the region
// and the control word its record keeps, read through the controller.
TEST_P(BankSplitConnect, IxtralConnectReadsTheRegionsControlWords) {
  if (std::string(GetParam()) != "Ixtral") GTEST_SKIP() << "the Gluvex chips have no execute-only regions";
  ASSERT_TRUE(settings_.Load(GetDefaultConfigPath(0).c_str(), "project_v1"));
  series_ = flows::FindFamilySeries(GetParam());
  ASSERT_TRUE(series_.has_value());
  if (!std::filesystem::exists(ExeRelativeToAbsolute(settings_.*(series_->keys->algorithm))))
    GTEST_SKIP() << "target images not built";
  const std::optional<flows::ChipLayout> chip = ConnectWith(false, [](sim::SimTarget& c) {
    std::vector<uint8_t> records;
    for (uint32_t w : {0xFFFFFFFFu, 0u, 0x5Au, 0xFFFFFFFFu, 0x4000u, 2u, 0x12u, 0xFFFFFFFFu})
      for (int b = 0; b < 4; ++b) records.push_back(uint8_t(w >> (8 * b)));
    return c.Load(flows::kIxtralXomRecords, records);
  });
  ASSERT_TRUE(chip.has_value());
  ASSERT_EQ(chip->xom.size(), 1u);
  EXPECT_EQ(chip->xom[0].index, 1u);
  EXPECT_EQ(chip->xom[0].base, 0x4000u);
  EXPECT_EQ(chip->xomInfo[0], 0u);
  EXPECT_EQ(chip->xomInfo[1], 0x12u);
}

// An Ixtral erase run that verifies without a write reads the CONFIG words
// back when it chose CONFIG (they must read erased); without CONFIG it leaves
// them unread, also after the whole-chip erase.
TEST_P(BankSplitConnect, IxtralEraseRunReadsTheConfigWordsBackWhenItChoseThem) {
  if (std::string(GetParam()) != "Ixtral") GTEST_SKIP() << "the Ixtral erase run";
  ASSERT_TRUE(settings_.Load(GetDefaultConfigPath(0).c_str(), "project_v1"));
  series_ = flows::FindFamilySeries(GetParam());
  ASSERT_TRUE(series_.has_value());
  if (!std::filesystem::exists(ExeRelativeToAbsolute(settings_.*(series_->keys->algorithm))))
    GTEST_SKIP() << "target images not built";
  struct Row {
    const char* what;
    bool config, partial, checked;
  };
  const Row rows[] = {{"CONFIG by pages", true, true, true},
                      {"whole chip without CONFIG", false, false, false},
                      {"pages without CONFIG", false, true, false}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    std::optional<flows::ChipLayout> chip = ConnectWith(false);
    ASSERT_TRUE(chip.has_value());
    const flows::RegionLayout* config = chip->Find(flows::kRegionConfig);
    ASSERT_NE(config, nullptr);
    // Words the user set earlier: the lock stays open.
    const std::vector<uint8_t> held = {0x7E, 0xFF, 0xFF, 0xFF, 0x00, 0x80, 0xFF, 0xFF};
    ASSERT_TRUE(chip_->Load(config->base + 12, held));
    flows::ProgramRequest request;
    flows::ProgramOptions& o = request.options;
    o.erase = o.verify = true;
    o.partialErase = row.partial;
    o.program = false;
    if (row.config) o.config = chip->config;
    const std::vector<std::string> plan =
        flows::DescribePlan(flows::PlanProgram(session_->description, *chip, request.images, o));
    const bool listed = std::any_of(plan.begin(), plan.end(),
                                    [](const std::string& line) { return line.rfind("blank CONFIG", 0) == 0; });
    EXPECT_EQ(listed, row.checked);
    try {
      ASSERT_TRUE(session_->Program(request, *chip, events_).completed);
    } catch (const CICEException& e) {
      FAIL() << e.GetText();
    }
    if (row.config || !row.partial) {
      EXPECT_EQ(chip_->Peek(config->base + 12, 8), std::vector<uint8_t>(8, 0xFF));
    } else {
      EXPECT_EQ(chip_->Peek(config->base + 12, 8), held);
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Families, BankSplitConnect, ::testing::Values("Gluvex", "Ixtral"),
                         [](const auto& info) { return std::string(info.param); });

}  // namespace
}  // namespace quillon::test
