// Shared by the resource, image and sound code of this folder.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "kernel/device.h"
#include "user/resource.h"

namespace plat::res {

// Little-endian reads from bytes already bounds-checked by the caller.
inline WORD Rd16(const BYTE* p) { return static_cast<WORD>(p[0] | (p[1] << 8)); }
inline DWORD Rd32(const BYTE* p) {
  return static_cast<DWORD>(p[0]) | (static_cast<DWORD>(p[1]) << 8) | (static_cast<DWORD>(p[2]) << 16) |
         (static_cast<DWORD>(p[3]) << 24);
}

struct Module {
  HMODULE handle = nullptr;
  std::vector<BYTE> bytes;  // a library's file; empty for the program (embedded images)
  std::vector<Entry> entries;
  std::u16string path;      // device path as loaded; empty for the program
  std::string hostPath;     // identity of a library's file
  int refs = 1;
};

struct Icon {
  HMODULE module = nullptr;  // nullptr: a stock icon
  const BYTE* data = nullptr;
  DWORD size = 0;
  int width = 0;
  int height = 0;
};

// The resources of one device: the program's own and the loaded libraries.
class ResourceState {
 public:
  explicit ResourceState(Device& device);
  ~ResourceState();

  // With the kernel lock held. nullptr (and last-error) for a handle that is not loaded.
  Module* ModuleOf(HMODULE handle);
  Module& Program();
  HMODULE Load(std::u16string_view path);
  bool Free(HMODULE handle);
  Module* FindLibraryByName(std::u16string_view name);

  std::map<HICON, std::unique_ptr<Icon>> icons;
  std::map<std::pair<HMODULE, std::u16string>, HICON> sharedIcons;
  ULONG_PTR nextIcon = 0x20000000;  // icon handles are never reused within a device

 private:
  std::unique_ptr<Module> program_;
  std::map<HMODULE, std::unique_ptr<Module>> libraries_;
  ULONG_PTR nextLibrary_ = 0x10000000;
};

ResourceState& State();

// Finds a resource; sets last-error and returns nullptr when there is none.
const Entry* Find(Module& module, LPCWSTR type, LPCWSTR name, int language /* -1: any */);

}  // namespace plat::res
