// Feeds arbitrary files to the updater's unzip library: a test pass, then an extraction
// pass into a scratch folder. Every record must be well formed, nothing may land outside
// the folder or as a link inside it, and the files unpacked may not hold more bytes than
// the archive's central directory states, nor than the entry records told the caller.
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

// Aborts on anything in the box outside the extraction folder, any link in it, or files
// larger in all (by their sizes, so a sparse file counts whole) than `bound`; then clears
// the folder for the next input (folders may have come without permissions).
void CheckAndClear(const Sandbox& s, uint64_t bound) {
  for (const auto& e : fs::directory_iterator(s.box))
    if (e.path() != s.out) std::abort();
  uint64_t unpacked = 0;
  for (auto it = fs::recursive_directory_iterator(s.out); it != fs::recursive_directory_iterator(); ++it) {
    if (it->is_symlink()) std::abort();
    if (it->is_directory()) fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add);
    if (it->is_regular_file()) unpacked = Add(unpacked, it->file_size());
  }
  if (unpacked > bound) {
    std::fprintf(stderr, "unpacked %llu bytes, more than the %llu stated\n", static_cast<unsigned long long>(unpacked),
                 static_cast<unsigned long long>(bound));
    std::abort();
  }
  fs::remove_all(s.out);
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
