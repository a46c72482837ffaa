// What the window shows of each region after a run that erased the whole chip
// and wrote APROM alone: the simulated chip's memory as it is afterwards, or
// nothing where no one knows what the erase left there. Before the run every
// region holds bytes of its own, so a view the run left as the connect read it
// shows up.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "catalogue/part_tables.hpp"
#include "flows/plan_executor.hpp"
#include "flows/session.hpp"
#include "sim/parts/part_chip.hpp"
#include "tests/flows/flow_fixture.hpp"
#include "tests/support/random_bytes.hpp"

namespace quillon::test {
namespace {

struct EraseViewCase {
  const char* name;
  const char* series;
  const char* chip;
  uint32_t productId, deviceId;  // the catalogue part (0: the family's own)
  std::vector<int> kept;         // regions the erase leaves: their view is what the connect read
  std::vector<int> dropped;      // regions no longer shown
};

void PrintTo(const EraseViewCase& c, std::ostream* os) { *os << c.name; }

bool Flash(int kind) {
  return kind != flows::kRegionConfig && kind != flows::kRegionOtp && kind != flows::kRegionExternalFlash &&
         kind != flows::kRegionExternalFlash1;
}

class ChipEraseView : public TzChipSession, public ::testing::WithParamInterface<EraseViewCase> {
 protected:
  ChipEraseView() : TzChipSession(GetParam().series) {}
  bool Connected(flows::ReadBackBuffers* view) {
    if (view) {
      flows::ConnectOptions o;
      o.readBack = true;
      return session_->Connect(session_->layout, o, events_, view) == flows::ConnectResult::Connected;
    }
    return Connect() == flows::ConnectResult::Connected;
  }
};

TEST_P(ChipEraseView, EachRegionShowsTheChipAsTheRunLeftIt) {
  const EraseViewCase& c = GetParam();
  MakeChip(true, c.chip, [&](sim::ChipProfile& p) {
    if (!c.productId) return;
    for (const catalogue::KnownChip& k : catalogue::KnownChips())
      if (k.productId == c.productId && k.deviceId == c.deviceId) {
        std::optional<sim::ChipProfile> part = sim::ChipForPart(k);
        ASSERT_TRUE(part.has_value());
        p = *part;
        p.secureDebug = true;
      }
  });
  try {
    if (!Connected(nullptr)) GTEST_SKIP() << "no connect (target images not built?): " << Told();
    // Bytes of their own at the start of every flash region but APROM (the
    // top of the Ozlenar second data flash is its EEPROM's place).
    uint32_t seed = 70;
    for (const flows::RegionLayout& r : session_->layout.regions) {
      if (r.Present() && Flash(r.kind) && r.kind != flows::kRegionAprom) {
        ASSERT_TRUE(chip_->Load(r.base, Bytes(std::min<uint32_t>(r.size, 0x2000), seed++))) << "region " << r.kind;
      }
    }
    flows::ReadBackBuffers shown;
    ASSERT_TRUE(Connected(&shown)) << Told();
    for (int kind : c.kept) {
      const flows::RegionLayout* r = session_->layout.Find(kind);
      ASSERT_TRUE(r && shown.count(kind)) << "region " << kind;
      ASSERT_NE(shown[kind], std::vector<uint8_t>(r->size, 0xFF)) << "region " << kind;
    }
    const flows::ReadBackBuffers before = shown;

    flows::ProgramRequest request;
    flows::RegionImage aprom;
    aprom.kind = flows::kRegionAprom;
    aprom.name = "APROM";
    aprom.segments.push_back({0, Bytes(0x800, 90)});
    request.images = {aprom};
    request.options.erase = request.options.program = request.options.verify = true;
    request.options.partialErase = false;
    flows::ChipLayout layout = session_->layout;
    const flows::ProgramOutcome out = session_->Program(request, layout, events_);
    ASSERT_TRUE(out.completed) << Told();
    ASSERT_TRUE(out.chipErased);
    flows::ShowRunReadBack(out.layout, session_->RunDescription(), out, shown);

    for (int kind : c.dropped) EXPECT_FALSE(shown.count(kind)) << "region " << kind << " still shown";
    for (int kind : c.kept) EXPECT_EQ(shown[kind], before.at(kind)) << "region " << kind;
    for (const auto& [kind, bytes] : shown) {
      const flows::RegionLayout* r = out.layout.Find(kind);
      ASSERT_NE(r, nullptr) << "region " << kind << " shown, the chip has none";
      if (!Flash(kind)) continue;
      EXPECT_EQ(bytes.size(), r->size) << "region " << kind;
      const std::vector<uint8_t> held = chip_->Peek(r->base, static_cast<uint32_t>(bytes.size()));
      size_t first = 0;
      while (first < bytes.size() && first < held.size() && bytes[first] == held[first]) ++first;
      EXPECT_EQ(first, bytes.size()) << "region " << kind << " shows bytes the chip does not hold, from byte " << first
                                     << (first < bytes.size() && first < held.size() && first < before.at(kind).size()
                                             ? " shown " + std::to_string(bytes[first]) + " held " +
                                                   std::to_string(held[first]) + " connect " +
                                                   std::to_string(before.at(kind)[first])
                                             : std::string());
    }
    // The regions the erase wiped are shown, erased.
    for (const auto& [kind, bytes] : before) {
      if (Flash(kind) && out.layout.Find(kind) &&
          std::find(c.dropped.begin(), c.dropped.end(), kind) == c.dropped.end()) {
        EXPECT_TRUE(shown.count(kind)) << "region " << kind << " no longer shown";
      }
    }
  } catch (const CICEException& e) {
    FAIL() << e.GetText();
  }
}

// Novrix, Ozlenar and Zelvix: the adapter's erase leaves the data flash (and
// the Ozlenar second data flash); Trezmo (its DATAROM part), a family the
// default once covered: it takes the data flash; Sylvex (on the default) and
// the Tazren group: it takes the data flash inside APROM and leaves the SPROM;
// Yoxmer chips have no data flash.
INSTANTIATE_TEST_SUITE_P(
    Families, ChipEraseView,
    ::testing::Values(
        EraseViewCase{"Novrix", "Novrix", "Novrix", 0, 0, {flows::kRegionDataFlash}, {}},
        EraseViewCase{"Ozlenar", "Ozlenar", "Ozlenar", 0, 0, {flows::kRegionDataFlash, flows::kRegionDataFlash1}, {}},
        EraseViewCase{"Zelvix", "Zelvix", "Zelvix", 0, 0, {flows::kRegionDataFlash}, {}},
        EraseViewCase{"Yoxmer", "Yoxmer", "Yoxmer", 0, 0, {}, {}},
        EraseViewCase{"Trezmo", "Trezmo", "Trezmo", 0x01647102u, 0x5C90u, {}, {flows::kRegionSprom}},
        EraseViewCase{"Tazren", "Tazren_Fozrel", "Tazren_Fozrel", 0, 0, {}, {}},
        EraseViewCase{"Azkelor", "Azkelor", "Azkelor", 0, 0, {flows::kRegionSprom}, {}},
        EraseViewCase{"Sylvex", "Sylvex", "Sylvex", 0, 0, {flows::kRegionSprom}, {}}),
    [](const ::testing::TestParamInfo<EraseViewCase>& i) { return std::string(i.param.name); });

}  // namespace
}  // namespace quillon::test
