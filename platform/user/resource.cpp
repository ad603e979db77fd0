// The .res reader, modules (the program's embedded images and resource-only libraries
// loaded from the device as data), resource lookup and string tables.
#include "user/resource.h"

#include <algorithm>
#include <cstring>
#include <fstream>
#include <iterator>

#include "kernel/errors.h"
#include "kernel/files.h"
#include "kernel/journal.h"
#include "kernel/sched.h"
#include "kernel/sync.h"
#include "kernel/text.h"
#include "user/resource_internal.h"

namespace plat::res {
namespace {

// Where the program's module seems to live, as a Windows executable's image base.
const HMODULE kProgramHandle = reinterpret_cast<HMODULE>(static_cast<ULONG_PTR>(0x00400000));

// One image registered by RegisterProgramResources; the label appears only in the trace written
// when the image fails to parse.
struct Embedded {
  const BYTE* data;
  size_t size;
  const char* label;
};
// Images embedded in the executable: constant data registered before main().
std::vector<Embedded>& EmbeddedImages() {
  // A function-local static is built on first use, so registrations from static initialisers
  // before main() find a constructed vector whatever the initialisation order.
  static std::vector<Embedded> images;
  return images;
}

std::string Where(size_t offset) { return " at offset " + std::to_string(offset); }

// A type or name field: 0xFFFF then an ordinal, or a terminated UTF-16 string. Reads
// only below `end`.
bool ReadId(const BYTE* base, size_t& pos, size_t end, bool& isId, WORD& id, std::u16string& str) {
  // The ordinal form is four bytes: the 0xFFFF marker, then the id.
  if (pos + 2 > end) return false;
  if (Rd16(base + pos) == 0xFFFF) {
    if (pos + 4 > end) return false;
    isId = true;
    id = Rd16(base + pos + 2);
    pos += 4;
    return true;
  }
  // The string form reads UTF-16 units up to a zero. If no terminator appears before `end` it
  // fails, so pos never moves past end.
  isId = false;
  str.clear();
  while (true) {
    if (pos + 2 > end) return false;
    WORD c = Rd16(base + pos);
    pos += 2;
    if (c == 0) break;
    str.push_back(static_cast<char16_t>(c));
  }
  return true;
}

std::u16string Upper(std::u16string_view s) {
  std::u16string out(s);
  for (auto& c : out) c = towupper16(c);
  return out;
}

// A name or type argument: an integer resource, "#123", or a string.
struct Key {
  bool isId = false;
  WORD id = 0;
  std::u16string str;  // upper case
};
// An integer resource takes its low word. "#123", all digits and at most 0xFFFF, becomes id 123.
// "#", "#12a" or "#70000" stays a string and is upper-cased.
Key KeyOf(LPCWSTR p) {
  Key k;
  if (IS_INTRESOURCE(p)) {
    k.isId = true;
    k.id = static_cast<WORD>(reinterpret_cast<ULONG_PTR>(p));
    return k;
  }
  std::u16string_view s(p, wcslen(p));
  if (s.size() > 1 && s[0] == u'#') {
    unsigned long v = 0;
    bool digits = true;
    for (size_t i = 1; i < s.size() && digits; ++i) {
      if (s[i] < u'0' || s[i] > u'9') digits = false;
      else v = v * 10 + (s[i] - u'0');
      // Parsing stops once the value passes 0xFFFF, so "#65536" stays a string.
      if (v > 0xFFFF) digits = false;
    }
    if (digits) {
      k.isId = true;
      k.id = static_cast<WORD>(v);
      return k;
    }
  }
  k.str = Upper(s);
  return k;
}
// An id never matches a string. The entry's string is upper-cased on each comparison, so the match
// ignores case on both sides.
bool Matches(const Key& k, bool isId, WORD id, const std::u16string& str) {
  if (k.isId != isId) return false;
  return isId ? k.id == id : k.str == Upper(str);
}

// The text after the last slash or backslash, or the whole path when there is none.
std::u16string FileNameOf(std::u16string_view path) {
  size_t cut = path.find_last_of(u"\\/");
  return std::u16string(cut == std::u16string_view::npos ? path : path.substr(cut + 1));
}

// Reads the whole file in binary. It fails when the file cannot be opened or a read error occurs.
bool ReadHostFile(const std::string& path, std::vector<BYTE>& out) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  out.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  return !in.bad();
}

}  // namespace

// The entries point into `data`, so it must outlive them. On any failure `out` is cleared.
bool ParseRes(const BYTE* data, size_t size, std::vector<Entry>& out, std::string* error) {
  auto fail = [&](const std::string& why) {
    if (error) *error = why;
    out.clear();
    return false;
  };
  out.clear();
  // The mandatory empty first entry alone takes 32 bytes.
  if (!data || size < 32) return fail("too short for a .res image (" + std::to_string(size) + " bytes)");
  size_t pos = 0;
  bool first = true;
  while (pos < size) {
    if (size - pos < 8) return fail("truncated entry header" + Where(pos));
    DWORD dataSize = Rd32(data + pos);
    DWORD headerSize = Rd32(data + pos + 4);
    // Capping headerSize at the bytes left keeps headerEnd inside the image for every later bound.
    if (headerSize < 24 || headerSize > size - pos) return fail("bad header size" + Where(pos));
    size_t headerEnd = pos + headerSize;
    size_t p = pos + 8;
    Entry e;
    if (!ReadId(data, p, headerEnd, e.typeIsId, e.typeId, e.typeName) ||
        !ReadId(data, p, headerEnd, e.nameIsId, e.nameId, e.nameStr))
      return fail("type or name runs past its header" + Where(pos));
    // The fields after the name start on a four-byte boundary, measured from the start of the
    // image: a name ending at 18 continues at 20.
    p = (p + 3) & ~static_cast<size_t>(3);
    // Sixteen fixed bytes must follow; only the language word at offset 6 is kept.
    if (p > headerEnd || headerEnd - p < 16) return fail("header too short for its fields" + Where(pos));
    e.language = Rd16(data + p + 6);
    size_t dataStart = headerEnd;
    // Subtracting instead of adding keeps this bounds test free of overflow.
    if (dataSize > size - dataStart) return fail("data runs past the end" + Where(pos));
    e.data = data + dataStart;
    e.size = dataSize;
    // The first entry must have type 0, name 0 and size 0. Later entries of type id 0 are skipped
    // rather than stored.
    if (first) {
      // The image starts with an empty entry of type 0 and name 0.
      if (dataSize != 0 || !e.typeIsId || e.typeId != 0 || !e.nameIsId || e.nameId != 0)
        return fail("not a .res image (no empty first entry)");
      first = false;
    } else if (!(e.typeIsId && e.typeId == 0)) {
      out.push_back(std::move(e));
    }
    size_t next = dataStart + dataSize;
    size_t aligned = (next + 3) & ~static_cast<size_t>(3);
    // Each entry starts on a four-byte boundary after the previous data. Clamping to size lets the
    // loop end when the final padding is absent.
    pos = aligned > size ? size : aligned;  // the last entry's padding may be missing
  }
  return true;
}

// Only stores the pointer; the image is parsed on the first call to Program().
int RegisterProgramResources(const void* data, size_t size, const char* label) {
  EmbeddedImages().push_back({static_cast<const BYTE*>(data), size, label});
  return 0;
}

// ---- Per-device state ---------------------------------------------------------------

ResourceState::ResourceState(Device&) {
  // Gives the kernel a device path for a library handle. It returns nullopt without a device or
  // state, for an unknown handle, and for the program module, whose path is never set. It takes
  // the kernel lock itself.
  SetModuleNamer([](HMODULE h) -> std::optional<std::u16string> {
    if (!HasDevice()) return std::nullopt;
    auto* state = CurrentDevice().Find<ResourceState>();
    if (!state) return std::nullopt;
    auto lock = LockKernel();
    Module* m = state->ModuleOf(h);
    if (!m || m->path.empty()) return std::nullopt;
    return m->path;
  });
}

ResourceState::~ResourceState() = default;

ResourceState& State() { return CurrentDevice().Get<ResourceState>(); }

// The program module is built once, on first use: every registered image is parsed and their
// entries appended in registration order. A damaged image is traced and skipped while the others
// are kept.
Module& ResourceState::Program() {
  if (!program_) {
    program_ = std::make_unique<Module>();
    program_->handle = kProgramHandle;
    for (const auto& img : EmbeddedImages()) {
      std::vector<Entry> entries;
      std::string why;
      if (!ParseRes(img.data, img.size, entries, &why)) {
        Log("trace", {{"text", std::string("embedded resources ") + img.label + ": " + why}});
        continue;
      }
      program_->entries.insert(program_->entries.end(), entries.begin(), entries.end());
    }
  }
  return *program_;
}

Module* ResourceState::ModuleOf(HMODULE handle) {
  // NULL and the program's handle both name the program.
  if (handle == nullptr || handle == kProgramHandle) return &Program();
  auto it = libraries_.find(handle);
  if (it == libraries_.end()) {
    SetLastError(ERROR_INVALID_HANDLE);
    return nullptr;
  }
  return it->second.get();
}

// A name with a folder is compared with the path exactly as it was loaded; a bare name is compared
// with file names; case is ignored. A library loaded as "x.res" matches "X.RES" but not
// "\Windows\x.res".
Module* ResourceState::FindLibraryByName(std::u16string_view name) {
  bool hasFolder = name.find_first_of(u"\\/") != std::u16string_view::npos;
  std::u16string want = Upper(hasFolder ? name : std::u16string_view(FileNameOf(name)));
  for (auto& [h, m] : libraries_) {
    std::u16string have = Upper(hasFolder ? m->path : FileNameOf(m->path));
    if (have == want) return m.get();
  }
  return nullptr;
}

HMODULE ResourceState::Load(std::u16string_view path) {
  // A bare file name is looked for in the program folder, then in \Windows.
  std::vector<std::u16string> candidates;
  // For a bare name, the first candidate that HostPath resolves is used: the program folder before
  // \Windows.
  if (path.find_first_of(u"\\/") == std::u16string_view::npos) {
    candidates.push_back(CurrentDevice().programFolder() + u"\\" + std::u16string(path));
    candidates.push_back(u"\\Windows\\" + std::u16string(path));
  } else {
    candidates.emplace_back(path);
  }
  std::optional<std::string> host;
  for (const auto& c : candidates) {
    host = HostPath(c, false);
    if (host) break;
  }
  std::string pathUtf8 = ToUtf8(path);
  if (!host) {
    SetLastError(ERROR_MOD_NOT_FOUND);
    Log("library", {{"op", "load"}, {"path", pathUtf8}, {"error", static_cast<int>(ERROR_MOD_NOT_FOUND)}});
    return nullptr;
  }
  // Modules are matched by host file, so the same file reached by two device paths shares one
  // handle and one count. It keeps the path from its first load.
  for (auto& [h, m] : libraries_) {
    if (m->hostPath == *host) {
      ++m->refs;
      Log("library", {{"op", "load"}, {"path", pathUtf8}});
      return h;
    }
  }
  auto m = std::make_unique<Module>();
  std::string why;
  // A file that resolved but cannot be read is reported as missing.
  if (!ReadHostFile(*host, m->bytes)) {
    SetLastError(ERROR_MOD_NOT_FOUND);
    Log("library", {{"op", "load"}, {"path", pathUtf8}, {"error", static_cast<int>(ERROR_MOD_NOT_FOUND)}});
    return nullptr;
  }
  if (!ParseRes(m->bytes.data(), m->bytes.size(), m->entries, &why)) {
    SetLastError(ERROR_BAD_FORMAT);
    Log("library", {{"op", "load"}, {"path", pathUtf8}, {"error", static_cast<int>(ERROR_BAD_FORMAT)},
                    {"reason", why}});
    return nullptr;
  }
  // Handles come from a counter that only moves up, in steps of 0x10000, so a freed handle is not
  // handed out again by this state.
  m->handle = reinterpret_cast<HMODULE>(nextLibrary_);
  nextLibrary_ += 0x10000;
  m->path = std::u16string(path);
  m->hostPath = *host;
  HMODULE h = m->handle;
  libraries_.emplace(h, std::move(m));
  Log("library", {{"op", "load"}, {"path", pathUtf8}});
  return h;
}

bool ResourceState::Free(HMODULE handle) {
  // Freeing the program always succeeds and changes nothing.
  if (handle == kProgramHandle) return true;
  auto it = libraries_.find(handle);
  if (it == libraries_.end()) {
    SetLastError(ERROR_INVALID_HANDLE);
    return false;
  }
  Log("library", {{"op", "free"}, {"path", it->second->path}});
  // Each free is journaled, but only the last reference drops the library's icons and the module
  // itself.
  if (--it->second->refs > 0) return true;
  // Icons made from the library go with it.
  for (auto i = icons.begin(); i != icons.end();) {
    if (i->second->module == handle) i = icons.erase(i);
    else ++i;
  }
  for (auto i = sharedIcons.begin(); i != sharedIcons.end();) {
    if (i->first.first == handle) i = sharedIcons.erase(i);
    else ++i;
  }
  libraries_.erase(it);
  return true;
}

// A language below zero accepts the first entry of that type and name. Otherwise an exact language
// wins, falling back to the first such entry in file order. On failure the error separates a known
// type with no such name from an unknown type.
const Entry* Find(Module& module, LPCWSTR type, LPCWSTR name, int language) {
  if (!type || !name) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  Key t = KeyOf(type), n = KeyOf(name);
  const Entry* firstOfName = nullptr;
  bool typeSeen = false;
  for (const auto& e : module.entries) {
    if (!Matches(t, e.typeIsId, e.typeId, e.typeName)) continue;
    typeSeen = true;
    if (!Matches(n, e.nameIsId, e.nameId, e.nameStr)) continue;
    if (language < 0 || e.language == language) return &e;
    if (!firstOfName) firstOfName = &e;
  }
  if (firstOfName) return firstOfName;
  SetLastError(typeSeen ? ERROR_RESOURCE_NAME_NOT_FOUND : ERROR_RESOURCE_TYPE_NOT_FOUND);
  return nullptr;
}

// Returns a copy made under the lock, but each entry's data still points into the module's bytes.
// An unknown handle gives an empty vector, with ERROR_INVALID_HANDLE set.
std::vector<Entry> ModuleEntries(HMODULE module) {
  auto lock = LockKernel();
  Module* m = State().ModuleOf(module);
  return m ? m->entries : std::vector<Entry>{};
}

namespace {
// The entry an HRSRC names, if it belongs to the module.
const Entry* EntryOf(Module& m, HRSRC r) {
  // An HRSRC is the address of an Entry in the module's vector. It is accepted only inside that
  // vector and on an element boundary, so one from another module is rejected.
  auto addr = reinterpret_cast<ULONG_PTR>(r);
  if (m.entries.empty()) return nullptr;
  auto first = reinterpret_cast<ULONG_PTR>(m.entries.data());
  auto last = reinterpret_cast<ULONG_PTR>(m.entries.data() + m.entries.size());
  if (addr < first || addr >= last || (addr - first) % sizeof(Entry) != 0) return nullptr;
  return &m.entries[(addr - first) / sizeof(Entry)];
}
}  // namespace

}  // namespace plat::res

using namespace plat::res;

// The language is a WORD and so never negative here: an exact match, else the first of that name.
HRSRC FindResourceExW(HMODULE module, LPCWSTR type, LPCWSTR name, WORD language) {
  auto lock = plat::LockKernel();
  Module* m = State().ModuleOf(module);
  if (!m) return nullptr;
  const Entry* e = Find(*m, type, name, language);
  return e ? reinterpret_cast<HRSRC>(const_cast<Entry*>(e)) : nullptr;
}

// Takes name before type, unlike Find; any language is accepted.
HRSRC FindResourceW(HMODULE module, LPCWSTR name, LPCWSTR type) {
  auto lock = plat::LockKernel();
  Module* m = State().ModuleOf(module);
  if (!m) return nullptr;
  const Entry* e = Find(*m, type, name, -1);
  return e ? reinterpret_cast<HRSRC>(const_cast<Entry*>(e)) : nullptr;
}

// The handle is simply the entry's data pointer, which LockResource returns unchanged.
HGLOBAL LoadResource(HMODULE module, HRSRC resource) {
  auto lock = plat::LockKernel();
  Module* m = State().ModuleOf(module);
  if (!m) return nullptr;
  const Entry* e = EntryOf(*m, resource);
  if (!e) {
    SetLastError(ERROR_RESOURCE_DATA_NOT_FOUND);
    return nullptr;
  }
  return const_cast<BYTE*>(e->data);
}

LPVOID LockResource(HGLOBAL data) { return data; }

DWORD SizeofResource(HMODULE module, HRSRC resource) {
  auto lock = plat::LockKernel();
  Module* m = State().ModuleOf(module);
  if (!m) return 0;
  const Entry* e = EntryOf(*m, resource);
  if (!e) {
    SetLastError(ERROR_RESOURCE_DATA_NOT_FOUND);
    return 0;
  }
  return e->size;
}

// Always FALSE; there is nothing to release.
BOOL FreeResource(HGLOBAL) { return FALSE; }

int LoadStringW(HINSTANCE module, UINT id, LPWSTR buffer, int bufferMax) {
  if (!buffer) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  auto lock = plat::LockKernel();
  Module* m = State().ModuleOf(module);
  // Block (id>>4)+1 holds the string at index id&15. For id 37 that is block 3, and the loop
  // passes five counted strings to reach the sixth.
  const Entry* e = m ? Find(*m, RT_STRING, MAKEINTRESOURCE((id >> 4) + 1), -1) : nullptr;
  const BYTE* text = nullptr;
  size_t len = 0;
  if (e) {
    // Sixteen counted strings; an empty one is a missing string.
    size_t pos = 0;
    for (UINT i = 0; i <= (id & 15); ++i) {
      // A block too short for the wanted index leaves no string.
      if (e->size - pos < 2) {
        text = nullptr;
        len = 0;
        break;
      }
      size_t n = Rd16(e->data + pos);
      pos += 2;
      // A count longer than the bytes left also leaves no string.
      if (n * 2 > e->size - pos) {  // damaged block: treat as absent
        text = nullptr;
        len = 0;
        break;
      }
      text = e->data + pos;
      len = n;
      pos += n * 2;
    }
  }
  // In this mode `buffer` is reused as a pointer-to-pointer.
  if (bufferMax == 0) {
    // The caller gets a read-only pointer into the resource.
    *reinterpret_cast<const WCHAR**>(buffer) = len ? reinterpret_cast<const WCHAR*>(text) : nullptr;
    if (!len) SetLastError(ERROR_RESOURCE_NAME_NOT_FOUND);
    return static_cast<int>(len);
  }
  if (bufferMax < 0) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  // At most bufferMax-1 units are copied, plus a terminator. A 10-unit string with bufferMax 5
  // copies 4 and returns 4; bufferMax 1 writes only the terminator.
  size_t n = std::min(len, static_cast<size_t>(bufferMax - 1));
  // Each unit is read through Rd16 from the resource bytes.
  for (size_t i = 0; i < n; ++i) buffer[i] = static_cast<WCHAR>(Rd16(text + 2 * i));
  buffer[n] = 0;
  if (!len) SetLastError(ERROR_RESOURCE_NAME_NOT_FOUND);
  return static_cast<int>(n);
}

// The reserved handle and flags are ignored. An empty path is refused before the lock is taken.
HMODULE LoadLibraryExW(LPCWSTR path, HANDLE, DWORD) {
  if (!path || !*path) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  auto lock = plat::LockKernel();
  return State().Load(std::u16string_view(path, wcslen(path)));
}

HMODULE LoadLibraryW(LPCWSTR path) { return LoadLibraryExW(path, nullptr, 0); }

BOOL FreeLibrary(HMODULE module) {
  auto lock = plat::LockKernel();
  return State().Free(module) ? TRUE : FALSE;
}

// The name's folder is ignored for the program, which matches its device program name with or
// without ".exe", without case. Any other name goes to the library search.
HMODULE GetModuleHandleW(LPCWSTR name) {
  auto lock = plat::LockKernel();
  auto& state = State();
  if (!name) return state.Program().handle;
  std::u16string_view n(name, wcslen(name));
  std::u16string program = plat::FromUtf8(plat::CurrentDevice().program());
  std::u16string file = FileNameOf(n);
  if (Upper(file) == Upper(program) || Upper(file) == Upper(program + u".exe")) return state.Program().handle;
  if (Module* m = state.FindLibraryByName(n)) return m->handle;
  SetLastError(ERROR_MOD_NOT_FOUND);
  return nullptr;
}
