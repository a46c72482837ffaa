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
#include "tests/support/hub_link.hpp"

namespace quillon::test {

class HubFixture : public ::testing::Test {
 protected:
  HubLink hub_{2};  // 5000 ms -> 100 ms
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
