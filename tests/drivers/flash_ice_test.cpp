// The adapter-MCU flash drivers against the simulated adapter's own microcontroller.
#include <functional>
#include <memory>

#include "drivers/flash_ice.hpp"
#include "link/protocol.hpp"
#include "tests/drivers/test_support.hpp"

namespace quillon::test {
namespace {

namespace mcu = link::proto::mcu;
using drivers::AdapterPartDescription;

struct IceCase {
  const char* name;
  int generation;
  uint32_t pageSize;
  std::function<std::unique_ptr<CFlash_ICE>(CICE*)> make;
};

std::vector<IceCase> IceCases() {
  return {
      {"Ryxvol", 0, 512, [](CICE* i) { return std::make_unique<CFlash_ICE_Ryxvol>(i); }},
      {"Xylvar", 1, 4096, [](CICE* i) { return std::make_unique<CFlash_ICE_Xylvar>(i); }},
      {"Yoxmer", 2, 8192, [](CICE* i) { return std::make_unique<CFlash_ICE_Yoxmer>(i); }},
  };
}

class FlashIceTest : public HubTest, public ::testing::WithParamInterface<IceCase> {
 protected:
  void SetUp() override {
    HubTest::SetUp();
    AttachChip(ChipShape{}, GetParam().generation);
    ice_.Open();
    ASSERT_EQ(ice_.Get_PortState(), GetParam().generation);
  }
  uint32_t Ctl() {
    uint32_t v = 0;
    ice_.ReadAdapterWords(mcu::kIspCtl, &v, 1);
    return v;
  }
  CICE ice_;
};

TEST_P(FlashIceTest, ErasesAndProgramsPagesOfTheAdapterFlash) {
  auto flash = GetParam().make(&ice_);
  const uint32_t page = GetParam().pageSize;
  EXPECT_EQ(flash->GetPageSize(), page);
  AdapterPartDescription d;
  ASSERT_NE(flash->DescribePart(&d), nullptr);
  // The last page of the data flash, where the offline data lives.
  const uint32_t at = d.dataFlashBase + d.dataFlashSize - page;
  auto& m = adapter_->Mcu();
  m.SetWord(at, 0x00000000u);
  m.SetWord(at + page - 4, 0x12345678u);
  m.SetWord(at + page, 0x0BADF00Du);  // the next page must survive
  flash->ErasePage(at + 8);           // any address inside the page erases all of it
  EXPECT_EQ(m.Word(at), 0xFFFFFFFFu);
  EXPECT_EQ(m.Word(at + page - 4), 0xFFFFFFFFu);
  EXPECT_EQ(m.Word(at + page), 0x0BADF00Du);
  flash->ProgramWord(at + 4, 0xCAFEBABEu);
  EXPECT_EQ(m.Word(at + 4), 0xCAFEBABEu);
  uint32_t v = 0;
  flash->ReadWord(at + 4, &v);
  EXPECT_EQ(v, 0xCAFEBABEu);
  EXPECT_EQ(flash->ReadWordValue(at), 0xFFFFFFFFu);
}

TEST_P(FlashIceTest, DescribesTheAdapterMicrocontroller) {
  auto flash = GetParam().make(&ice_);
  AdapterPartDescription d;
  ASSERT_EQ(flash->DescribePart(&d), &d);
  const mcu::Layout layout = mcu::LayoutFor(GetParam().generation);
  EXPECT_EQ(d.deviceId, layout.deviceId);
  EXPECT_EQ(d.totalFlashSize, layout.flashSize);
  EXPECT_EQ(d.dataFlashBase, adapter_->Mcu().Word(layout.configBase + 4));
  EXPECT_EQ(d.dataFlashBase + d.dataFlashSize, layout.flashSize);
  EXPECT_EQ(d.appFlashSize, d.dataFlashBase);
  EXPECT_EQ(d.config0 & 0x2, 0u);
  if (GetParam().generation == 2) {
    EXPECT_EQ(d.loaderBase[0], layout.loaderBase);
    EXPECT_GT(d.appAreaSize, d.dataFlashBase);
    EXPECT_LE(d.appAreaSize, d.totalFlashSize);
    EXPECT_EQ(ice_.GetFlashMode(), 0);
  }
  EXPECT_EQ(flash->DescribePart(nullptr), nullptr);
}

TEST_P(FlashIceTest, RefusedCommandIsReportedAndCleared) {
  auto flash = GetParam().make(&ice_);
  auto [text, code] = Thrown([&] { flash->ProgramWord(0x0E000000u, 0); });
  EXPECT_EQ(text, "Can not execute flash command.");
  EXPECT_EQ(Ctl() & mcu::kIspCtlFail, 0u);
  EXPECT_EQ(Ctl() & mcu::kIspCtlEnable, mcu::kIspCtlEnable);
}

TEST_P(FlashIceTest, DestructorSwitchesTheControllerOff) {
  {
    auto flash = GetParam().make(&ice_);
    flash->SetControlBit();
    uint32_t c2 = 0;
    ice_.ReadAdapterWords(mcu::kIspControl2, &c2, 1);
    EXPECT_EQ(c2 & 1, 1u);
  }
  EXPECT_EQ(Ctl() & mcu::kIspCtlEnable, 0u);
}

INSTANTIATE_TEST_SUITE_P(Generations, FlashIceTest, ::testing::ValuesIn(IceCases()),
                         [](const auto& info) { return std::string(info.param.name); });

// An adapter whose register lock never opens.
class StuckLockEndpoint : public link::proto::FrameEndpoint {
 public:
  explicit StuckLockEndpoint(std::shared_ptr<sim::SimAdapter> a) : a_(std::move(a)) {}
  std::vector<std::vector<uint8_t>> OnFrame(std::span<const uint8_t> bytes) override {
    using namespace link::proto;
    auto f = DecodeFrame(bytes);
    if (f && WordAt(f->payload, 0) == kCmdSelfMem && WordAt(f->payload, 1) == kSelfMemWrite &&
        WordAt(f->payload, 2) == mcu::kRegLock) {
      std::vector<uint8_t> ack;
      PutU32(ack, AckFor(kCmdSelfMem));
      return {EncodeFrame(kFlagReply, f->seq, ack)};
    }
    return a_->OnFrame(bytes);
  }
  int Generation() const override { return a_->Generation(); }
  bool InLoader() const override { return a_->InLoader(); }
  uint32_t Epoch() const override { return a_->Epoch(); }

 private:
  std::shared_ptr<sim::SimAdapter> a_;
};

TEST_F(HubTest, FlashIceCannotEnableBehindALockedRegister) {
  link::InProcessHub::Instance().Attach("a0", std::make_shared<StuckLockEndpoint>(std::make_shared<sim::SimAdapter>()));
  CICE ice;
  ice.Open();
  auto [text, code] = Thrown([&] { CFlash_ICE_Xylvar flash(&ice); });
  EXPECT_EQ(text, "Can not enable flash operator.");
  EXPECT_EQ(code, 0);
}

TEST_F(HubTest, FlashIceWithoutAnAdapterCannotEnable) {
  CICE ice;
  auto [text, code] = Thrown([&] { CFlash_ICE_Xylvar flash(&ice); });
  EXPECT_FALSE(text.empty());
  auto [text2, code2] = Thrown([&] { CFlash_ICE_Xylvar flash(nullptr); });
  EXPECT_EQ(text2, "Can not enable flash operator.");
}

}  // namespace
}  // namespace quillon::test
