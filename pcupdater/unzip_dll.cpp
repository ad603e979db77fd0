// The unzip library over libarchive: one UnzDllExec call reads the archive once, entry by
// entry, and either extracts each entry relative to the current directory or only reads
// its data to prove it sound. Every failure reaches the callback with a non-zero code.
#include "unzip_dll.h"

#include <archive.h>
#include <archive_entry.h>
#include <fnmatch.h>
#include <sys/stat.h>

#include <climits>
#include <cstring>
#include <string>

namespace {

constexpr size_t kBlockSize = 64 * 1024;

bool IsFile(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// The archive as named, else with ".zip" or ".ZIP" added; empty when none exists.
std::string FindArchive(const std::string& name) {
  for (const char* suffix : {"", ".zip", ".ZIP"}) {
    std::string path = name + suffix;
    if (IsFile(path)) return path;
  }
  return {};
}

bool IsSeparator(char c) { return c == '/' || c == '\\'; }

// A name is safe when it stays below the target folder on every system the card may meet:
// no root or drive prefix, no ".." component whichever separator is used.
bool IsSafeName(const char* name) {
  if (!name || !*name || IsSeparator(name[0])) return false;
  if (((name[0] >= 'A' && name[0] <= 'Z') || (name[0] >= 'a' && name[0] <= 'z')) && name[1] == ':') return false;
  const char* part = name;
  for (const char* p = name;; ++p) {
    if (!*p || IsSeparator(*p)) {
      if (p - part == 2 && part[0] == '.' && part[1] == '.') return false;
      if (!*p) return true;
      part = p + 1;
    }
  }
}

const char* BaseName(const char* name) {
  const char* base = name;
  for (const char* p = name; *p; ++p)
    if (IsSeparator(*p) && p[1]) base = p + 1;
  return base;
}

class Pass {
 public:
  explicit Pass(const UnzParams& params) : params_(params) {}
  ~Pass() {
    if (reader_) archive_read_free(reader_);
    if (writer_) archive_write_free(writer_);
  }

  int32_t Run() {
    if (!Open()) return 0;
    for (;;) {
      archive_entry* entry = nullptr;
      int r = archive_read_next_header(reader_, &entry);
      if (r == ARCHIVE_EOF) break;
      // A damaged header leaves the reader without a sure next position: stop here.
      if (r < ARCHIVE_WARN) {
        Report(kUnzErrFormat, Message("damaged archive", archive_error_string(reader_)));
        break;
      }
      if (!HandleEntry(entry)) break;
    }
    return count_;
  }

 private:
  bool Testing() const {
    return params_.switches[kUnzTestSwitch] || params_.switches[kUnzTestListSwitch];
  }

  bool Open() {
    if (params_.structCheck != kUnzStructCheck || params_.version != kUnzDllVersion || !params_.archiveName) {
      Report(kUnzErrBadParams, "bad parameter block");
      return false;
    }
    std::string name = params_.archiveName;
    path_ = FindArchive(name);
    if (path_.empty()) {
      Report(kUnzErrOpen, Message(name, "cannot find the archive (nor with .zip added)"));
      return false;
    }
    reader_ = archive_read_new();
    archive_read_support_format_zip(reader_);
    if (archive_read_open_filename(reader_, path_.c_str(), kBlockSize) != ARCHIVE_OK) {
      Report(kUnzErrOpen, Message(path_, archive_error_string(reader_)));
      return false;
    }
    if (!Testing()) OpenWriter();
    return true;
  }

  void OpenWriter() {
    // The library's own checks come first (see HandleEntry); these flags are the second
    // line: never through a link already in the folder, never "..", never absolute.
    int flags = ARCHIVE_EXTRACT_TIME | ARCHIVE_EXTRACT_UNLINK | ARCHIVE_EXTRACT_SECURE_NODOTDOT |
                ARCHIVE_EXTRACT_SECURE_NOABSOLUTEPATHS | ARCHIVE_EXTRACT_SECURE_SYMLINKS;
    if (!params_.overwrite) flags |= ARCHIVE_EXTRACT_NO_OVERWRITE;
    writer_ = archive_write_disk_new();
    archive_write_disk_set_options(writer_, flags);
  }

  bool Selected(const char* name) const {
    if (params_.fileSpecCount <= 0) return true;
    for (int32_t i = 0; i < params_.fileSpecCount; ++i) {
      const char* spec = params_.fileSpecs[i];
      if (!spec) continue;
      // "*.*" means every entry, names without a dot included.
      if (!std::strcmp(spec, "*.*") || !std::strcmp(spec, "*")) return true;
      if (fnmatch(spec, name, 0) == 0) return true;
    }
    return false;
  }

  // False when the archive cannot be read any further.
  bool HandleEntry(archive_entry* entry) {
    const char* name = archive_entry_pathname(entry);
    if (!name) name = archive_entry_pathname_utf8(entry);
    if (!name) {
      // Never skip an entry silently: the caller would take the archive as complete.
      Report(kUnzErrFormat, "an entry whose name cannot be read");
      return Skip();
    }
    std::string shown = name;
    if (!Selected(name)) return Skip();
    mode_t type = archive_entry_filetype(entry);
    bool isFile = type == AE_IFREG && !archive_entry_hardlink(entry);
    if (isFile) {
      ++count_;
      Report(kUnzOk, shown, kUnzActionEntry, archive_entry_size(entry));
    }
    if (!IsSafeName(name)) {
      Report(kUnzErrUnsafeName, Message(shown, "refused: the name leaves the target folder"));
      return Skip();
    }
    if (!isFile && type != AE_IFDIR) {
      Report(kUnzErrLink, Message(shown, "refused: links are not extracted"));
      return Skip();
    }
    if (Testing()) return ReadThrough(shown);
    if (!params_.keepFolders) {
      if (type == AE_IFDIR) return Skip();
      archive_entry_copy_pathname(entry, BaseName(name));
    }
    return WriteOut(entry, shown);
  }

  bool Skip() { return archive_read_data_skip(reader_) != ARCHIVE_FATAL; }

  // Reads the entry's data without keeping it, so that damage shows in the test pass.
  bool ReadThrough(const std::string& shown) {
    const void* block;
    size_t size;
    la_int64_t offset;
    int r;
    while ((r = archive_read_data_block(reader_, &block, &size, &offset)) == ARCHIVE_OK) {
    }
    return r == ARCHIVE_EOF || DataFailed(r, shown);
  }

  bool WriteOut(archive_entry* entry, const std::string& shown) {
    // An entry that cannot be written still has its data read through, as the test pass
    // reads it: skipping would pass over damage there and read on from an unsure place.
    if (archive_write_header(writer_, entry) < ARCHIVE_WARN) {
      Report(kUnzErrWrite, Message(shown, archive_error_string(writer_)));
      return ReadThrough(shown);
    }
    const void* block;
    size_t size;
    la_int64_t offset;
    int r;
    while ((r = archive_read_data_block(reader_, &block, &size, &offset)) == ARCHIVE_OK) {
      if (archive_write_data_block(writer_, block, size, offset) < ARCHIVE_WARN) {
        Report(kUnzErrWrite, Message(shown, archive_error_string(writer_)));
        archive_write_finish_entry(writer_);
        return ReadThrough(shown);
      }
    }
    if (r != ARCHIVE_EOF) {
      archive_write_finish_entry(writer_);
      return DataFailed(r, shown);
    }
    if (archive_write_finish_entry(writer_) < ARCHIVE_WARN)
      Report(kUnzErrWrite, Message(shown, archive_error_string(writer_)));
    return true;
  }

  bool DataFailed(int r, const std::string& shown) {
    Report(kUnzErrData, Message(shown, archive_error_string(reader_)));
    return r != ARCHIVE_FATAL;
  }

  static std::string Message(const std::string& subject, const char* what) {
    return subject + ": " + (what ? what : "unknown error");
  }

  void Report(int32_t code, const std::string& text, int32_t action = kUnzActionMessage, la_int64_t size = 0) {
    if (!params_.callback) return;
    UnzCallbackRecord record{};
    record.action = action;
    record.errorCode = code;
    record.size = size < 0 ? 0 : size > INT32_MAX ? INT32_MAX : static_cast<int32_t>(size);
    record.text = text.c_str();
    params_.callback(&record);
  }

  const UnzParams& params_;
  std::string path_;
  archive* reader_ = nullptr;
  archive* writer_ = nullptr;
  int32_t count_ = 0;
};

}  // namespace

extern "C" {

int32_t GetUnzDllVersion(void) { return kUnzDllVersion; }

int32_t UnzDllExec(UnzParams* params) {
  if (!params) return 0;
  return Pass(*params).Run();
}

}  // extern "C"
