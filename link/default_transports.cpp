#include "link/hub_transport.hpp"
#include "link/port_registry.hpp"
#include "link/serial_transport.hpp"
#include "link/socket_transport.hpp"
#include "link/usb_transports.hpp"

namespace quillon::link {

// The scan order: USB bulk, USB HID, serial, then the simulator's sockets and the
// in-process hub.
std::vector<std::shared_ptr<ITransport>> DefaultTransports() {
  std::vector<std::shared_ptr<ITransport>> list;
  list.push_back(std::make_shared<BulkTransport>());
  list.push_back(std::make_shared<HidTransport>());
  list.push_back(std::make_shared<SerialTransport>());
  list.push_back(std::make_shared<SocketTransport>());
  list.push_back(std::make_shared<HubTransport>());
  return list;
}

}  // namespace quillon::link
