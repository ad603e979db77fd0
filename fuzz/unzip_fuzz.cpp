// Feeds arbitrary files to the updater's unzip library: a test pass, then an extraction
// pass into a scratch folder. Every record must be well formed, and nothing may land
// outside the folder or as a link inside it.
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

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

// Aborts on anything in the box outside the extraction folder, or any link in it; then
// clears the folder for the next input (folders may have come without permissions).
void CheckAndClear(const Sandbox& s) {
  for (const auto& e : fs::directory_iterator(s.box))
    if (e.path() != s.out) std::abort();
  for (auto it = fs::recursive_directory_iterator(s.out); it != fs::recursive_directory_iterator(); ++it) {
    if (it->is_symlink()) std::abort();
    if (it->is_directory()) fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add);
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
  int32_t extracted = RunPass(archive, false);
  if (chdir(started.c_str()) != 0) std::abort();
  // One counting rule for both passes.
  if (tested != extracted) std::abort();
  CheckAndClear(s);
  return 0;
}
