// libFuzzer target: the registry's seed files (--seed, navreg seed). A seed that fails
// changes nothing and says which line; one that is taken dumps to text that seeds the
// same registry back, byte for byte.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "fuzz_device.h"
#include "kernel/text.h"
#include "registry/registry.h"

namespace {

// Empties the registry between inputs: every key below each root, and the roots' values.
void Clear() {
  static const struct {
    HKEY key;
    const char* name;
  } roots[] = {{HKEY_CLASSES_ROOT, "HKEY_CLASSES_ROOT"},
               {HKEY_CURRENT_USER, "HKEY_CURRENT_USER"},
               {HKEY_LOCAL_MACHINE, "HKEY_LOCAL_MACHINE"},
               {HKEY_USERS, "HKEY_USERS"}};
  for (const auto& root : roots) {
    WCHAR name[256];
    for (DWORD chars = 256; RegEnumKeyExW(root.key, 0, name, &chars, nullptr, nullptr, nullptr, nullptr) ==
                            ERROR_SUCCESS;
         chars = 256) {
      if (plat::registry::Delete(std::string(root.name) + "\\" + plat::ToUtf8(name)) != ERROR_SUCCESS) std::abort();
    }
    for (DWORD chars = 256; RegEnumValueW(root.key, 0, name, &chars, nullptr, nullptr, nullptr, nullptr) ==
                            ERROR_SUCCESS;
         chars = 256) {
      if (RegDeleteValueW(root.key, name) != ERROR_SUCCESS) std::abort();
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > (64u << 10)) return 0;
  fuzzdev::Device();
  static const std::string empty = plat::registry::Dump();
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  std::string error;
  if (!plat::registry::Seed(text, &error)) {
    if (error.rfind("line ", 0) != 0) std::abort();
    if (plat::registry::Dump() != empty) std::abort();  // all or nothing
    return 0;
  }
  const std::string dump = plat::registry::Dump();
  Clear();
  if (!plat::registry::Seed(dump, &error)) std::abort();
  if (plat::registry::Dump() != dump) std::abort();
  Clear();
  return 0;
}
