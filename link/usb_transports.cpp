#include "link/usb_transports.hpp"

#include <hidapi/hidapi.h>
#include <libusb-1.0/libusb.h>

#include <cstdio>
#include <cstring>
#include <mutex>

#include "link/usb_framing.hpp"
#include "link/usb_ids.hpp"

namespace quillon::link {

namespace {
constexpr uint8_t kBulkOut = 0x01;
constexpr uint8_t kBulkIn = 0x81;
constexpr int kBulkInterface = 0;

// ------------------------------------------------------------------ libusb
libusb_context* UsbContext() {
  static std::once_flag once;
  static libusb_context* ctx = nullptr;
  std::call_once(once, [] {
    if (libusb_init(&ctx) != 0) ctx = nullptr;
  });
  return ctx;
}

std::string BulkPath(libusb_device* dev) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "usb:%03u:%03u", libusb_get_bus_number(dev), libusb_get_device_address(dev));
  return buf;
}

class LibusbIo : public BulkIo {
 public:
  explicit LibusbIo(libusb_device_handle* h) : h_(h) {}
  ~LibusbIo() override { Close(); }
  int Out(const uint8_t* data, int length, int timeoutMs) override {
    int done = 0;
    int r =
        libusb_bulk_transfer(h_, kBulkOut, const_cast<uint8_t*>(data), length, &done, static_cast<unsigned>(timeoutMs));
    return r == 0 ? done : -1;
  }
  int In(uint8_t* data, int capacity, int timeoutMs) override {
    int done = 0;
    // libusb treats 0 as "no limit"; an expired deadline still gets a short look.
    int r = libusb_bulk_transfer(h_, kBulkIn, data, capacity, &done, static_cast<unsigned>(std::max(timeoutMs, 1)));
    if (r == LIBUSB_ERROR_TIMEOUT) return done;
    return r == 0 ? done : -1;
  }
  void Close() override {
    if (h_) {
      libusb_release_interface(h_, kBulkInterface);
      libusb_close(h_);
      h_ = nullptr;
    }
  }

 private:
  libusb_device_handle* h_;
};

// ------------------------------------------------------------------ hidapi
void HidInit() {
  static std::once_flag once;
  std::call_once(once, [] { hid_init(); });
}

class HidapiIo : public HidReportIo {
 public:
  explicit HidapiIo(hid_device* d) : d_(d) {}
  ~HidapiIo() override { Close(); }
  bool WriteReport(const uint8_t* report) override {
    uint8_t buf[kHidReportSize + 1];
    buf[0] = 0;  // no report ids
    std::memcpy(buf + 1, report, kHidReportSize);
    return hid_write(d_, buf, sizeof buf) == static_cast<int>(sizeof buf);
  }
  int ReadReport(uint8_t* report, int timeoutMs) override {
    int n = hid_read_timeout(d_, report, kHidReportSize, timeoutMs);
    if (n < 0) return -1;
    return n == 0 ? 0 : 1;
  }
  void Close() override {
    if (d_) hid_close(d_);
    d_ = nullptr;
  }

 private:
  hid_device* d_;
};

}  // namespace

std::vector<DeviceInfo> BulkTransport::Enumerate(bool loader) {
  std::vector<DeviceInfo> out;
  if (loader) return out;  // boot loaders are HID devices
  libusb_context* ctx = UsbContext();
  if (!ctx) return out;
  auto table = UsbIdTable();
  libusb_device** list = nullptr;
  ssize_t n = libusb_get_device_list(ctx, &list);
  for (ssize_t i = 0; i < n; ++i) {
    libusb_device_descriptor d{};
    if (libusb_get_device_descriptor(list[i], &d) != 0) continue;
    for (const auto& id : table) {
      if (id.kind != UsbKind::kBulk || id.vid != d.idVendor || id.pid != d.idProduct) continue;
      DeviceInfo info;
      info.path = BulkPath(list[i]);
      info.generation = id.generation;
      out.push_back(info);
    }
  }
  if (list) libusb_free_device_list(list, 1);
  return out;
}

std::unique_ptr<IChannel> BulkTransport::Open(const DeviceInfo& device) {
  libusb_context* ctx = UsbContext();
  if (!ctx) throw LinkIoError("USB is not available");
  libusb_device** list = nullptr;
  ssize_t n = libusb_get_device_list(ctx, &list);
  libusb_device_handle* h = nullptr;
  for (ssize_t i = 0; i < n && !h; ++i) {
    if (BulkPath(list[i]) != device.path) continue;
    if (libusb_open(list[i], &h) != 0) h = nullptr;
  }
  if (list) libusb_free_device_list(list, 1);
  if (!h) throw LinkIoError(device.path + ": cannot open");
  libusb_set_auto_detach_kernel_driver(h, 1);
  if (libusb_claim_interface(h, kBulkInterface) != 0) {
    libusb_close(h);
    throw LinkIoError(device.path + ": interface busy");
  }
  return std::make_unique<BulkChannel>(std::make_unique<LibusbIo>(h));
}

std::vector<DeviceInfo> HidTransport::Enumerate(bool loader) {
  std::vector<DeviceInfo> out;
  HidInit();
  auto table = UsbIdTable();
  hid_device_info* all = hid_enumerate(0, 0);
  for (hid_device_info* d = all; d; d = d->next) {
    for (const auto& id : table) {
      bool wanted = loader ? id.kind == UsbKind::kLoader : id.kind == UsbKind::kHid;
      if (!wanted || id.vid != d->vendor_id || id.pid != d->product_id) continue;
      DeviceInfo info;
      info.path = d->path ? d->path : "";
      info.generation = id.generation;
      info.loader = loader;
      if (d->serial_number) {
        for (const wchar_t* p = d->serial_number; *p; ++p) info.serial.push_back(static_cast<char>(*p & 0x7F));
      }
      out.push_back(info);
    }
  }
  hid_free_enumeration(all);
  return out;
}

std::unique_ptr<IChannel> HidTransport::Open(const DeviceInfo& device) {
  HidInit();
  hid_device* d = hid_open_path(device.path.c_str());
  if (!d) throw LinkIoError(device.path + ": cannot open");
  return std::make_unique<HidChannel>(std::make_unique<HidapiIo>(d));
}

}  // namespace quillon::link
