// Feeds arbitrary files to the updater's unzip library: a test pass, then an extraction
// pass into a scratch folder. Every record must be well formed, nothing may land outside
// the folder or as a link inside it, and the files unpacked may not hold more bytes than
// the archive's central directory states, nor than the entry records told the caller.
#include <dirent.h>
#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "unzip_dll.h"

namespace fs = std::filesystem;

namespace {

uint32_t Le32(const uint8_t* p) { return p[0] | p[1] << 8 | p[2] << 16 | static_cast<uint32_t>(p[3]) << 24; }
uint64_t Le64(const uint8_t* p) { return Le32(p) | static_cast<uint64_t>(Le32(p + 4)) << 32; }

uint64_t Add(uint64_t a, uint64_t b) { return a > UINT64_MAX - b ? UINT64_MAX : a + b; }

// What the archive's central directory states its entries unpack to, at most: read apart
// from the library, every central directory header anywhere in the input counts (whichever
// the library takes for the directory, its entries are among them), each with the larger
// of its plain size and any figure of a zip64 field of its own.
uint64_t DirectoryTotal(const uint8_t* data, size_t size) {
  uint64_t total = 0;
  for (size_t at = 0; size >= 46 && at <= size - 46; ++at) {
    const uint8_t* h = data + at;
    if (Le32(h) != 0x02014b50) continue;
    uint64_t entry = Le32(h + 24);
    size_t nameSize = h[28] | h[29] << 8, extraSize = h[30] | h[31] << 8;
    size_t extra = at + 46 + nameSize;
    if (entry == 0xFFFFFFFF && extra <= size) {
      size_t end = std::min(size, extra + extraSize);
      for (size_t f = extra; end - f >= 4;) {
        size_t fieldSize = data[f + 2] | data[f + 3] << 8;
        size_t fieldEnd = std::min(end, f + 4 + fieldSize);
        if ((data[f] | data[f + 1] << 8) == 0x0001)
          for (size_t v = f + 4; fieldEnd - v >= 8; v += 8) entry = std::max(entry, Le64(data + v));
        f = fieldEnd;
      }
    }
    total = Add(total, entry);
  }
  return total;
}

uint64_t g_recordedTotal = 0;  // the entry records' sizes in a pass

struct Sandbox {
  std::string root;  // holds the input archive and the box
  std::string box;   // holds only the extraction folder
  std::string out;   // the extraction folder
};

// Made once and kept to the end (a heap object, so the exit handler can still read it).
const Sandbox& TheSandbox() {
  static const Sandbox* const sandbox = [] {
    std::string pattern = (fs::temp_directory_path() / "unzip_fuzz.XXXXXX").string();
    if (!mkdtemp(pattern.data())) std::abort();
    auto* s = new Sandbox{pattern, pattern + "/box", pattern + "/box/out"};
    fs::create_directory(s->box);
    std::atexit([] {
      std::error_code ignored;
      fs::remove_all(TheSandbox().root, ignored);
    });
    return s;
  }();
  return *sandbox;
}

int CheckRecord(UnzCallbackRecord* record) {
  if (!record || !record->text) std::abort();
  if (record->action != kUnzActionMessage && record->action != kUnzActionEntry) std::abort();
  if (record->size < 0) std::abort();
  volatile size_t length = std::strlen(record->text);  // the text must be a whole string
  (void)length;
  if (record->action == kUnzActionEntry) g_recordedTotal = Add(g_recordedTotal, static_cast<uint64_t>(record->size));
  return 0;
}

int32_t RunPass(const std::string& archive, bool test) {
  char spec[] = "*.*";
  UnzParams params{};
  params.version = GetUnzDllVersion();
  params.callback = CheckRecord;
  params.keepFolders = 1;
  params.overwrite = 1;
  params.fileSpecCount = 1;
  params.archiveName = const_cast<char*>(archive.c_str());
  params.structCheck = kUnzStructCheck;
  params.fileSpecs[0] = spec;
  if (test) params.switches[kUnzTestSwitch] = params.switches[kUnzTestListSwitch] = 1;
  return UnzDllExec(&params);
}

// Empties and removes the folder `top`, adding the sizes of its files (a sparse file counts
// whole) to `unpacked`; aborts on any link in it. It walks by descriptors, one open at a
// time, naming each entry relative to its folder: the library unpacks paths far past
// PATH_MAX, which no call taking a whole path reaches. Folders may have come without
// permissions.
void RemoveUnpacked(const std::string& top, uint64_t* unpacked) {
  struct stat st;
  if (lstat(top.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || chmod(top.c_str(), (st.st_mode & 07777) | S_IRWXU) != 0)
    std::abort();
  int folder = open(top.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (folder < 0) std::abort();
  std::vector<std::string> entered;  // the folders below `top` that `folder` lies in, by name
  for (;;) {
    // Removes what the folder holds up to its first subfolder, which it then enters; its
    // emptied subfolders are gone, so a folder is listed afresh each time it is come back to.
    std::string sub;
    mode_t subMode = 0;
    int listed = dup(folder);
    DIR* listing = listed < 0 ? nullptr : fdopendir(listed);
    if (!listing) std::abort();
    rewinddir(listing);
    while (const dirent* e = readdir(listing)) {
      const char* name = e->d_name;
      if (!std::strcmp(name, ".") || !std::strcmp(name, "..")) continue;
      if (fstatat(folder, name, &st, AT_SYMLINK_NOFOLLOW) != 0 || S_ISLNK(st.st_mode)) std::abort();
      if (S_ISDIR(st.st_mode)) {
        sub = name;
        subMode = st.st_mode & 07777;
        break;
      }
      if (S_ISREG(st.st_mode)) *unpacked = Add(*unpacked, static_cast<uint64_t>(st.st_size));
      if (unlinkat(folder, name, 0) != 0) std::abort();
    }
    closedir(listing);
    int next;
    if (!sub.empty()) {
      if (fchmodat(folder, sub.c_str(), subMode | S_IRWXU, 0) != 0) std::abort();
      next = openat(folder, sub.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
      entered.push_back(sub);
    } else if (!entered.empty()) {
      next = openat(folder, "..", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    } else {
      break;
    }
    if (next < 0) std::abort();
    close(folder);
    folder = next;
    if (sub.empty()) {
      if (unlinkat(folder, entered.back().c_str(), AT_REMOVEDIR) != 0) std::abort();
      entered.pop_back();
    }
  }
  close(folder);
  if (rmdir(top.c_str()) != 0) std::abort();
}

// Removes the extraction folder for the next input, aborting on anything in the box outside
// it, any link in it, or files larger in all than `bound`.
void CheckAndClear(const Sandbox& s, uint64_t bound) {
  for (const auto& e : fs::directory_iterator(s.box))
    if (e.path() != s.out) std::abort();
  uint64_t unpacked = 0;
  RemoveUnpacked(s.out, &unpacked);
  if (unpacked > bound) {
    std::fprintf(stderr, "unpacked %llu bytes, more than the %llu stated\n", static_cast<unsigned long long>(unpacked),
                 static_cast<unsigned long long>(bound));
    std::abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const Sandbox& s = TheSandbox();
  const std::string archive = s.root + "/in.zip";
  std::ofstream(archive, std::ios::binary | std::ios::trunc).write(reinterpret_cast<const char*>(data), size);
  fs::create_directory(s.out);
  fs::permissions(s.out, fs::perms::owner_all, fs::perm_options::add);
  // The passes extract into the current folder; the fuzzer's own relative paths need
  // the folder it started in back afterwards.
  static const fs::path started = fs::current_path();
  if (chdir(s.out.c_str()) != 0) std::abort();
  int32_t tested = RunPass(archive, true);
  g_recordedTotal = 0;
  int32_t extracted = RunPass(archive, false);
  if (chdir(started.c_str()) != 0) std::abort();
  // One counting rule for both passes.
  if (tested != extracted) std::abort();
  CheckAndClear(s, std::min(DirectoryTotal(data, size), g_recordedTotal));
  return 0;
}
