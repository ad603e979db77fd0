// The device: one explicit context holding everything a device has (its folder,
// clock, journal, registry, screen and fakes). Tests and the program runner create
// one and tear it down; no other global state survives a device.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <typeindex>
#include <unordered_map>
#include <vector>

namespace plat {

class Journal;
class Clock;

struct DeviceOptions {
  std::string root;            // host folder that stands for the device's file system
  std::string program = "test";  // program name, e.g. "ORB"
  std::u16string programFolder;  // device path of the program folder; empty: \ResidentFlash\<program>
  bool virtualTime = false;
  std::string journalFile;     // empty: journal kept in memory only
  bool traceToStderr = false;  // also print debug output on standard error
  // Local time at start (device clock). Empty means 2026-01-01 12:00:00.
  std::string startLocalTime;  // "YYYY-MM-DD HH:MM:SS"
};

class Device {
 public:
  explicit Device(DeviceOptions options);
  ~Device();
  Device(const Device&) = delete;
  Device& operator=(const Device&) = delete;

  const DeviceOptions& options() const { return options_; }
  const std::string& root() const { return options_.root; }
  const std::string& program() const { return options_.program; }
  std::u16string programFolder() const;  // device path, no trailing backslash
  Clock& clock() { return *clock_; }
  Journal& journal() { return *journal_; }

  // Per-device state of an area (window manager, GDI, registry, fakes...). Created on
  // first use with T(Device&) and destroyed with the device, in reverse order.
  template <class T>
  T& Get() {
    std::lock_guard<std::recursive_mutex> lock(servicesMutex_);
    auto it = services_.find(std::type_index(typeid(T)));
    if (it != services_.end()) return *static_cast<T*>(it->second.get());
    auto* created = new T(*this);
    services_.emplace(std::type_index(typeid(T)),
                      std::shared_ptr<void>(created, [](void* p) { delete static_cast<T*>(p); }));
    order_.push_back(std::type_index(typeid(T)));
    return *created;
  }
  template <class T>
  T* Find() {
    std::lock_guard<std::recursive_mutex> lock(servicesMutex_);
    auto it = services_.find(std::type_index(typeid(T)));
    return it == services_.end() ? nullptr : static_cast<T*>(it->second.get());
  }

  // Called when the device is torn down, before its services are destroyed.
  void AtShutdown(std::function<void()> fn);

 private:
  DeviceOptions options_;
  std::unique_ptr<Clock> clock_;
  std::unique_ptr<Journal> journal_;
  std::recursive_mutex servicesMutex_;
  std::unordered_map<std::type_index, std::shared_ptr<void>> services_;
  std::vector<std::type_index> order_;
  std::vector<std::function<void()>> shutdown_;
};

// The device of this process. Exactly one exists while a test or a program runs;
// a process without one gets a default device (DEVICE_ROOT or ./device, real time).
Device& CurrentDevice();
bool HasDevice();

// Makes a device current for its lifetime (tests, the runner).
class DeviceScope {
 public:
  explicit DeviceScope(DeviceOptions options);
  ~DeviceScope();
  Device& device() { return *device_; }

 private:
  std::unique_ptr<Device> device_;
};

}  // namespace plat
