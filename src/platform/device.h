#pragma once

namespace gax::platform {

// Base of every device interface: devices are owned in one place and reached by
// reference, never copied.
class Device {
 public:
  Device() = default;
  virtual ~Device() = default;
  Device(const Device&) = delete;
  Device& operator=(const Device&) = delete;
  Device(Device&&) = delete;
  Device& operator=(Device&&) = delete;
};

}  // namespace gax::platform
