#pragma once
// Simulated adapters on the in-process hub, and nothing else on the link.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "link/cice.hpp"
#include "link/hub_transport.hpp"
#include "link/port_registry.hpp"
#include "sim/sim_adapter.hpp"

namespace quillon::test {

class HubFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    link::InProcessHub::Instance().DetachAll();
    link::PortRegistry::Instance().SetTransports({std::make_shared<link::HubTransport>()});
    link::SetTimeoutPercentForTesting(2);  // 5000 ms -> 100 ms
  }
  void TearDown() override {
    link::PortRegistry::Instance().CloseAll();
    link::InProcessHub::Instance().DetachAll();
    link::SetTimeoutPercentForTesting(100);
  }
  std::shared_ptr<sim::SimAdapter> AddAdapter(const std::string& name, sim::SimAdapterConfig cfg = {}) {
    auto a = std::make_shared<sim::SimAdapter>(cfg);
    link::InProcessHub::Instance().Attach(name, a);
    return a;
  }
  void Attach(const std::string& name, std::shared_ptr<link::proto::FrameEndpoint> ep) {
    link::InProcessHub::Instance().Attach(name, std::move(ep));
  }
};

// Runs f and returns the CICEException text it threw ("" when none).
template <typename F>
std::string ThrownText(F&& f) {
  try {
    f();
  } catch (const CICEException& e) {
    return e.GetText();
  }
  return "";
}

}  // namespace quillon::test
