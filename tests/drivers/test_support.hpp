#pragma once
// Test scaffolding: a debug core over the adapter's word-access command (enough for
// the family classes), the simulated adapter with a family chip behind it on the
// in-process hub, and a model of the adapter microcontroller's flash controller.
#include <gtest/gtest.h>

#include <array>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "link/cice.hpp"
#include "link/hub_transport.hpp"
#include "link/port_registry.hpp"
#include "link/transport.hpp"
#include "sim/sim_adapter.hpp"
#include "tests/drivers/family_chip.hpp"
#include "tests/support/hub_link.hpp"

namespace quillon::test {

using ResetCall = std::array<int, 3>;  // method, type, value

class TestCore : public CICE {
 public:
  // Memory access is the adapter layer's own; resets are recorded and can be refused.
  void MCU_RESET(int method, int type, int value, int extra) override {
    std::lock_guard lock(mutex_);
    resets.push_back({method, type, value});
    if (failReset && failReset(method, type, value)) throw CICEException("ICE: protocol error - MCU_RESET!");
    if (chip) chip->OnReset();
    CICE::MCU_RESET(method, type, value, extra);
  }

  std::vector<ResetCall> resets;
  std::function<bool(int, int, int)> failReset;
  FamilyChip* chip = nullptr;
};

class HubTest : public ::testing::Test {
 protected:
  HubLink hub_{2};  // 8000 ms polls -> 160 ms
  // Every adapter leaves the hub, every port to one is closed (a test that walks
  // many chips attaches the next one afterwards).
  void DetachAdapters() {
    link::PortRegistry::Instance().CloseAll();
    link::InProcessHub::Instance().DetachAll();
  }
  // A simulated adapter with this chip behind it.
  std::shared_ptr<FamilyChip> AttachChip(const ChipShape& shape, int generation = 1) {
    chip_ = std::make_shared<FamilyChip>(shape);
    sim::SimAdapterConfig cfg;
    cfg.generation = generation;
    adapter_ = std::make_shared<sim::SimAdapter>(cfg, chip_);
    link::InProcessHub::Instance().Attach("a0", adapter_);
    return chip_;
  }
  std::shared_ptr<FamilyChip> chip_;
  std::shared_ptr<sim::SimAdapter> adapter_;
};

template <typename F>
std::pair<std::string, int> Thrown(F&& f) {
  try {
    f();
  } catch (const CICEException& e) {
    return {e.GetText(), e.GetCode()};
  }
  return {"", -1};
}

}  // namespace quillon::test
