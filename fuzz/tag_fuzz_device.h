// A device for the tag fuzzers: one scratch device folder for the whole run, and the
// input written as a file on it, because the readers read through the device's files.
#pragma once

#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>

#include "kernel/device.h"

namespace tagfuzz {

inline plat::Device& Device() {
  static std::unique_ptr<plat::DeviceScope> scope = [] {
    char pattern[] = "/tmp/tagfuzz.XXXXXX";
    const char* dir = mkdtemp(pattern);
    if (!dir) std::abort();
    plat::DeviceOptions options;
    options.root = dir;
    return std::make_unique<plat::DeviceScope>(options);
  }();
  return scope->device();
}

// Writes the input to `relative` below the device folder.
inline void WriteInput(const std::string& relative, const uint8_t* data, size_t size) {
  std::string path = Device().root() + "/" + relative;
  std::string folder = path.substr(0, path.find_last_of('/'));
  std::string mkdir = "mkdir -p '" + folder + "'";
  static std::string made;
  if (made != folder && std::system(mkdir.c_str()) == 0) made = folder;
  std::ofstream(path, std::ios::binary | std::ios::trunc).write(reinterpret_cast<const char*>(data), size);
}

}  // namespace tagfuzz
