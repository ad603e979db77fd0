// A device for the tag fuzzers: one scratch device folder for the whole run, and the
// input written as a file on it, because the readers read through the device's files.
#pragma once

#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "kernel/device.h"
#include "kernel/text.h"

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
  std::filesystem::path path = std::filesystem::path(Device().root()) / relative;
  std::error_code ec;
  std::filesystem::create_directories(path.parent_path(), ec);
  std::ofstream(path, std::ios::binary | std::ios::trunc).write(reinterpret_cast<const char*>(data), size);
}

// Feeds one input, as the file `name` in the device's root, to a tag reader: its texts
// stay within their 255 characters, and a picture it offers lies inside the file and
// can be read whole. Any breach aborts, which the fuzzer reports.
template <class Reader>
int FuzzTagReader(const char* name, const uint8_t* data, size_t size) {
  WriteInput(name, data, size);
  Reader reader;
  if (reader.Open((u"\\" + plat::FromUtf8(name)).c_str())) {
    for (LPCWSTR text : {reader.Title(), reader.Artist(), reader.Album(), reader.Genre()})
      if (text && wcslen(text) > 255) std::abort();
    DWORD type = 0;
    int pictureSize = 0;
    if (reader.PictureInfo(&type, &pictureSize)) {
      if (static_cast<size_t>(pictureSize) > size) std::abort();
      std::vector<BYTE> picture(pictureSize);
      if (!reader.ReadPicture(picture.data())) std::abort();
    }
  }
  reader.Close();
  return 0;
}

}  // namespace tagfuzz
