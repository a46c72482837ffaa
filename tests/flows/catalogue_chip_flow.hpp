#pragma once
// A catalogue part's simulated chip on a simulated adapter, connected through
// a series' description and programmed by the plan, without a session: the
// program tests of the families that read their chips from the catalogue
// share it. Ice is the adapter object the test drives (its own recording one,
// or the base class where the series choose between several).
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "catalogue/part_tables.hpp"
#include "flows/connect.hpp"
#include "flows/program.hpp"
#include "tests/flows/flow_fixture.hpp"

namespace quillon::test {

// An adapter object that notes each whole-chip erase with the words it sends.
template <class Ice>
class ChipEraseRecordingIce : public Ice {
 public:
  void Erase_FlashChip(uint32_t count, const uint32_t* words, uint32_t value) override {
    std::string line = "chip erase";
    char word[16];
    // A count of 0 with a word is a keep word on its own, noted as such.
    const uint32_t shown = count == 0 && words ? 1 : count;
    for (uint32_t i = 0; i < shown; ++i) {
      std::snprintf(word, sizeof word, " %08X", words[i]);
      line += word;
    }
    if (count == 0 && words) line += " (count 0)";
    calls.push_back(line);
    Ice::Erase_FlashChip(count, words, value);
  }
  std::vector<std::string> calls;
};

template <class Ice>
class CatalogueChipFlow : public ::testing::Test {
 protected:
  // The simulated chip of the catalogue part with this product id on a fresh
  // adapter; null when no catalogue part of that id has one.
  // The part's catalogue row is handed back as a copy: the catalogue's list is
  // made afresh on each call.
  std::optional<catalogue::KnownChip> MakeCatalogueChip(
      uint32_t productId, const std::function<void(sim::ChipProfile&)>& adjust = nullptr) {
    for (const catalogue::KnownChip& k : catalogue::KnownChips()) {
      if (k.productId != productId) continue;
      std::optional<sim::ChipProfile> profile = sim::ChipForPart(k);
      if (!profile) continue;
      if (adjust) adjust(*profile);
      chip_ = std::make_shared<sim::SimTarget>(*profile);
      link::InProcessHub::Instance().DetachAll();
      link::PortRegistry::Instance().SetTransports({std::make_shared<link::HubTransport>()});
      adapter_ = std::make_shared<sim::SimAdapter>(sim::SimAdapterConfig{}, chip_);
      link::InProcessHub::Instance().Attach("a0", adapter_);
      return k;
    }
    return std::nullopt;
  }
  // The adapter object opened on that adapter.
  bool OpenIce(std::unique_ptr<Ice> ice) {
    ice_ = std::move(ice);
    ice_->Open(0);
    return ice_->IsOpen();
  }
  void TearDown() override {
    algorithms_ = {};
    ice_.reset();
    chip_.reset();
    layout_ = {};
    request_ = {};
    events_.questions.clear();
    link::PortRegistry::Instance().CloseAll();
    link::InProcessHub::Instance().DetachAll();
  }
  // Connects with the description (kept for the runs), in batch mode, with the
  // family's algorithm images (RandAlgorithm_<images>.a, FlashAlgorithm_<images>.a).
  flows::ConnectResult ConnectWith(flows::FamilyDescription description, const std::string& images) {
    desc_ = std::move(description);
    flows::LoadAlgorithmFiles(*ice_, algorithms_, ImageFile("RandAlgorithm_" + images + ".a"),
                              ImageFile("FlashAlgorithm_" + images + ".a"));
    uint32_t clock = 4000;
    flows::ConnectOptions o;
    o.batch = true;
    return flows::ConnectTarget(*ice_, desc_, algorithms_, layout_, clock, o, events_, nullptr);
  }
  static flows::RegionImage Image(int kind, const char* name, const std::vector<uint8_t>& data) {
    flows::RegionImage r;
    r.kind = kind;
    r.name = name;
    if (!data.empty()) r.segments.push_back({0, data});
    return r;
  }
  // Programs request_ on the chip; the layout the run leaves is kept.
  flows::ProgramOutcome Run() {
    flows::ProgramOutcome out = flows::ProgramChip(*ice_, desc_, algorithms_, layout_, request_, events_);
    layout_ = out.layout;
    return out;
  }
  // A word of the simulated chip's memory.
  uint32_t Word(uint32_t address) {
    const auto b = chip_->Peek(address, 4);
    return b[0] | b[1] << 8 | b[2] << 16 | uint32_t(b[3]) << 24;
  }

  std::shared_ptr<sim::SimTarget> chip_;
  std::shared_ptr<sim::SimAdapter> adapter_;
  std::unique_ptr<Ice> ice_;
  flows::FamilyDescription desc_;
  flows::Algorithms algorithms_;
  flows::ChipLayout layout_;
  flows::ProgramRequest request_;
  RecordingEvents events_;
};

}  // namespace quillon::test
