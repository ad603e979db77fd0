// One scratch device for a fuzzer's whole run, for the code under test that reads
// through the device's files or draws on its screen.
#pragma once

#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "kernel/device.h"
#include "kernel/journal.h"

namespace fuzzdev {

// Called at the start of every input: the journal kept in memory is emptied each time,
// so that a long run's memory does not grow with it.
inline plat::Device& Device() {
  static std::unique_ptr<plat::DeviceScope> scope = [] {
    char pattern[] = "/tmp/navfuzz.XXXXXX";
    const char* dir = mkdtemp(pattern);
    if (!dir) std::abort();
    plat::DeviceOptions options;
    options.root = dir;
    return std::make_unique<plat::DeviceScope>(options);
  }();
  scope->device().journal().Forget();
  return scope->device();
}

// Writes `relative` below the device folder (the fixed files a harness sets up once).
inline void WriteInput(const std::string& relative, const uint8_t* data, size_t size) {
  std::filesystem::path path = std::filesystem::path(Device().root()) / relative;
  std::error_code ec;
  std::filesystem::create_directories(path.parent_path(), ec);
  std::ofstream(path, std::ios::binary | std::ios::trunc).write(reinterpret_cast<const char*>(data), size);
}

}  // namespace fuzzdev
