// Feeds arbitrary registry values to the video player's resume store: the input's lines
// are "list" and the slots "a" to "e", stored as they are (no terminator added). Finding
// and saving must never crash, and a save must leave a list naming each slot once.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "fuzz_device.h"
#include "kernel/text.h"
#include "registry/registry.h"
#include "videoplayer/resume_store.h"

namespace {

void Store(HKEY key, const char16_t* name, const std::u16string& text) {
  RegSetValueExW(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(text.data()),
                 static_cast<DWORD>(text.size() * sizeof(char16_t)));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzzdev::Device();
  HKEY key = nullptr;
  if (RegCreateKeyExW(HKEY_CURRENT_USER, u"Software\\DUX", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr) !=
      ERROR_SUCCESS)
    std::abort();
  std::string input(reinterpret_cast<const char*>(data), size);
  const char16_t* names[] = {u"list", u"a", u"b", u"c", u"d", u"e"};
  size_t start = 0;
  for (const char16_t* name : names) {
    size_t end = input.find('\n', start);
    if (end == std::string::npos) end = input.size();
    Store(key, name, plat::FromUtf8(start < input.size() ? input.substr(start, end - start) : std::string()));
    start = end + 1;
  }
  CResumeStore store([] { return true; });
  store.Find(u"\\SDMMC\\clip.wmv");
  store.Save(300000000, 1000000000, u"\\SDMMC\\clip.wmv");

  char16_t list[16] = {};
  DWORD bytes = sizeof(list) - sizeof(char16_t);
  if (RegQueryValueExW(key, u"list", nullptr, nullptr, reinterpret_cast<BYTE*>(list), &bytes) != ERROR_SUCCESS)
    std::abort();
  if (plat::ToUtf8(list).size() != 5) std::abort();
  for (char16_t letter : std::u16string(u"abcde"))
    if (std::u16string(list).find(letter) == std::u16string::npos) std::abort();
  if (store.Find(u"\\sdmmc\\CLIP.wmv") != 300000000) std::abort();
  RegCloseKey(key);
  return 0;
}
