/*
 * Creates and tears down devices and decides which device CurrentDevice returns: a DeviceScope's
 * device while the scope lives, otherwise a default device created lazily and kept for the rest of
 * the process. A Device builds its clock, then its folder, then its journal. When it is destroyed
 * it runs its shutdown callbacks and then destroys its services, each newest first.
 */
#include "kernel/device.h"

#include <cstdlib>
#include <filesystem>
#include <iostream>

#include "kernel/journal.h"
#include "kernel/sched.h"
#include "kernel/text.h"

namespace plat {
namespace {

Device* gCurrent = nullptr;
std::unique_ptr<Device> gDefault;
std::mutex gDefaultMutex;

}  // namespace

Device::Device(DeviceOptions options) : options_(std::move(options)) {
  clock_ = std::make_unique<Clock>(options_.virtualTime);
  // Before the journal, which lives there unless told otherwise.
  std::error_code ec;
  // The .device folder is made only when the root is an existing folder; errors are swallowed
  // through ec.
  if (!options_.root.empty() && std::filesystem::is_directory(options_.root, ec))
    std::filesystem::create_directories(std::filesystem::path(options_.root) / ".device", ec);
  journal_ = std::make_unique<Journal>(options_.journalFile);
  journal_->SetEcho(false);
}

Device::~Device() {
  // Callbacks run newest first, while every service still exists.
  for (auto it = shutdown_.rbegin(); it != shutdown_.rend(); ++it) (*it)();
  // Services go in reverse order of creation: later areas stand on earlier ones.
  for (auto it = order_.rbegin(); it != order_.rend(); ++it) services_.erase(*it);
}

std::u16string Device::programFolder() const {
  if (!options_.programFolder.empty()) {
    std::u16string f = options_.programFolder;
    while (!f.empty() && (f.back() == u'\\' || f.back() == u'/')) f.pop_back();
    return f;
  }
  return u"\\ResidentFlash\\" + FromUtf8(options_.program);
}

void Device::AtShutdown(std::function<void()> fn) { shutdown_.push_back(std::move(fn)); }

Device& CurrentDevice() {
  if (gCurrent) return *gCurrent;
  // Checked again under the lock, so threads racing here create at most one default device.
  std::lock_guard<std::mutex> lock(gDefaultMutex);
  if (gCurrent) return *gCurrent;
  if (!gDefault) {
    DeviceOptions o;
    const char* env = std::getenv("DEVICE_ROOT");
    // A DEVICE_ROOT that is set but empty counts as unset.
    o.root = env && *env ? env : "./device";
    gDefault = std::make_unique<Device>(o);
  }
  return *gDefault;
}

bool HasDevice() { return gCurrent != nullptr || gDefault != nullptr; }

DeviceScope::DeviceScope(DeviceOptions options) {
  bool virtualTime = options.virtualTime;
  device_ = std::make_unique<Device>(std::move(options));
  gCurrent = device_.get();
  // The creating thread drives a virtual-time device (a test's body, the runner).
  if (virtualTime) CountCurrentThread();
}

DeviceScope::~DeviceScope() {
  // Decided from the clock, the same virtualTime the constructor counted by.
  if (device_->clock().isVirtual()) UncountCurrentThread();
  device_.reset();
  // Cleared only after the device is destroyed, so its teardown still finds it as the current
  // device.
  gCurrent = nullptr;
}

}  // namespace plat
