#pragma once
// The link as the simulator tests use it: the in-process hub is the only
// transport, no adapter is attached yet, and requests wait timeoutPercent of
// their usual time. Every port is closed, every adapter detached and the usual
// time-outs are back once the object goes. A fixture declares it before the
// members that hold adapters or open links, so that those go first.
#include <memory>

#include "link/hub_transport.hpp"
#include "link/port_registry.hpp"
#include "link/transport.hpp"

class HubLink {
 public:
  explicit HubLink(int timeoutPercent) {
    quillon::link::InProcessHub::Instance().DetachAll();
    quillon::link::PortRegistry::Instance().SetTransports({std::make_shared<quillon::link::HubTransport>()});
    quillon::link::SetTimeoutPercentForTesting(timeoutPercent);
  }
  ~HubLink() {
    quillon::link::PortRegistry::Instance().CloseAll();
    quillon::link::InProcessHub::Instance().DetachAll();
    quillon::link::SetTimeoutPercentForTesting(100);
  }
  HubLink(const HubLink&) = delete;
  HubLink& operator=(const HubLink&) = delete;
};
