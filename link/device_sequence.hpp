#pragma once
// The per-device area every process shares: one sequence counter, and a lock held
// across each request and its reply so that two processes never mix packets.
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace quillon::link {

class DeviceSequence {
 public:
  virtual ~DeviceSequence() = default;
  // False when the lock could not be had in time.
  virtual bool Lock(std::chrono::milliseconds timeout) = 0;
  virtual void Unlock() = 0;
  // Next sequence number; only called while locked.
  virtual uint32_t Next() = 0;
};

using DeviceSequenceFactory = std::function<std::unique_ptr<DeviceSequence>(const std::string& devicePath)>;

// Creates the area of one device. The default shares it across processes; a test
// may install another. Null when another process held the area for the whole
// wait (SetBusyDeviceWait): the device is not to be used meanwhile.
std::unique_ptr<DeviceSequence> MakeDeviceSequence(const std::string& devicePath);
// Whether a device was found held so since it was last found free.
bool AnyDeviceHeldElsewhere();
void SetDeviceSequenceFactory(DeviceSequenceFactory factory);

// Called (on the thread that opens the device) when a device's area is found
// held by another process, before the wait for it, which is bounded by
// SetBusyDeviceWait (5 s unless set). A device still held then is not waited
// for again until it was found free.
void SetBusyDeviceNotice(std::function<void()> notice);
void SetBusyDeviceWait(std::chrono::milliseconds wait);

// An area shared inside this process only (threads, several CICE objects).
std::unique_ptr<DeviceSequence> MakeProcessLocalSequence(const std::string& devicePath);

}  // namespace quillon::link
