// The unzip library over libarchive: one UnzDllExec call reads the archive's central
// directory (unzip_dll_directory.h), then every entry in turn, and either extracts each
// relative to the current directory or only reads its data to prove it sound. Every
// failure reaches the callback with a non-zero code.
#include "unzip_dll.h"

#include <archive.h>
#include <archive_entry.h>
#include <fcntl.h>
#include <fnmatch.h>
#include <locale.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "unzip_dll_dictionary.h"
#include "unzip_dll_directory.h"

namespace {

constexpr size_t kBlockSize = 64 * 1024;
// What one pass unpacks at most, all entries together: as much as a record's size can state.
constexpr uint64_t kMaxUnpackedSize = INT32_MAX;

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

// The methods libarchive unpacks: stored, deflate, bzip2, LZMA, zstd, xz, PPMd.
bool IsUnpackedMethod(uint16_t method) {
  for (uint16_t known : {0, 8, 12, 14, 93, 95, 98})
    if (method == known) return true;
  return false;
}

const char* BaseName(const char* name) {
  const char* base = name;
  for (const char* p = name; *p; ++p)
    if (IsSeparator(*p) && p[1]) base = p + 1;
  return base;
}

// Entry names are the directory's, decoded by the pass (unzdll::DecodeName), but libarchive
// still converts the local names into the thread's character set, and the program never
// sets a locale: a pass makes the set UTF-8 on its own thread, so that no conversion fails.
// Callbacks run under the caller's locale.
class Utf8Names {
 public:
  Utf8Names() : utf8_(newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(0))) {
    if (utf8_) callers_ = uselocale(utf8_);
  }
  ~Utf8Names() {
    if (!utf8_) return;
    uselocale(callers_);
    freelocale(utf8_);
  }
  Utf8Names(const Utf8Names&) = delete;
  Utf8Names& operator=(const Utf8Names&) = delete;

  template <typename F>
  int AsCaller(F call) const {
    if (!utf8_) return call();
    uselocale(callers_);
    int answer = call();
    uselocale(utf8_);
    return answer;
  }

 private:
  locale_t utf8_;
  locale_t callers_ = static_cast<locale_t>(0);
};

// The archive as libarchive is shown it: the file from the archive's start to the end of
// its central directory, then end records written from the directory as read. A prefix,
// a comment and end records that libarchive would misread stay out of its sight, and the
// dictionaries of LZMA and xz entries are shown no larger than their entries need
// (unzip_dll_dictionary.h).
class ArchiveView {
 public:
  ArchiveView(int fd, const unzdll::CentralDirectory& directory)
      : fd_(fd),
        start_(directory.start),
        body_(directory.End()),
        tail_(unzdll::EndRecords(directory)),
        patches_(unzdll::DictionaryPatches(fd, directory)),
        buffer_(kBlockSize) {}

  bool Open(archive* reader) {
    archive_read_set_callback_data(reader, this);
    archive_read_set_read_callback(reader, &ArchiveView::Read);
    archive_read_set_seek_callback(reader, &ArchiveView::Seek);
    archive_read_set_skip_callback(reader, &ArchiveView::Skip);
    return archive_read_open1(reader) == ARCHIVE_OK;
  }

 private:
  int64_t Size() const { return static_cast<int64_t>(body_ + tail_.size()); }

  static la_ssize_t Read(archive* reader, void* data, const void** block) {
    auto* view = static_cast<ArchiveView*>(data);
    const uint64_t at = static_cast<uint64_t>(view->position_);
    if (at >= view->body_) {
      size_t offset = static_cast<size_t>(std::min<uint64_t>(at - view->body_, view->tail_.size()));
      *block = view->tail_.data() + offset;
      view->position_ += static_cast<int64_t>(view->tail_.size() - offset);
      return static_cast<la_ssize_t>(view->tail_.size() - offset);
    }
    size_t want = static_cast<size_t>(std::min<uint64_t>(kBlockSize, view->body_ - at));
    ssize_t got;
    do got = pread(view->fd_, view->buffer_.data(), want, static_cast<off_t>(view->start_ + at));
    while (got < 0 && errno == EINTR);
    if (got < 0) {
      archive_set_error(reader, errno, "cannot read the archive");
      return ARCHIVE_FATAL;
    }
    view->ApplyPatches(at, static_cast<size_t>(got));
    *block = view->buffer_.data();
    view->position_ += got;
    return got;
  }

  static la_int64_t Seek(archive*, void* data, la_int64_t offset, int whence) {
    auto* view = static_cast<ArchiveView*>(data);
    int64_t base = whence == SEEK_SET ? 0 : whence == SEEK_CUR ? view->position_ : view->Size();
    int64_t to;
    if (__builtin_add_overflow(base, offset, &to) || to < 0) return ARCHIVE_FATAL;
    return view->position_ = to;
  }

  static la_int64_t Skip(archive*, void* data, la_int64_t request) {
    auto* view = static_cast<ArchiveView*>(data);
    int64_t skipped = std::max<int64_t>(0, std::min<int64_t>(request, view->Size() - view->position_));
    view->position_ += skipped;
    return skipped;
  }

  // Lays over the `size` bytes read from `at` into the buffer the patches they meet.
  void ApplyPatches(uint64_t at, size_t size) {
    // Patches lie apart, in order: the first that may meet the bytes ends past `at`.
    auto p = std::upper_bound(patches_.begin(), patches_.end(), at,
                              [](uint64_t from, const unzdll::Patch& q) { return from < q.at + q.bytes.size(); });
    for (; p != patches_.end() && p->at < at + size; ++p) {
      uint64_t from = std::max(at, p->at), to = std::min(at + size, p->at + p->bytes.size());
      std::memcpy(buffer_.data() + (from - at), p->bytes.data() + (from - p->at), static_cast<size_t>(to - from));
    }
  }

  int fd_;
  uint64_t start_;
  uint64_t body_;
  std::string tail_;
  std::vector<unzdll::Patch> patches_;  // in the order of their places
  std::vector<char> buffer_;
  int64_t position_ = 0;
};

class Pass {
 public:
  explicit Pass(const UnzParams& params) : params_(params) {}
  ~Pass() {
    if (reader_) archive_read_free(reader_);
    if (writer_) archive_write_free(writer_);
    if (fd_ >= 0) close(fd_);
  }

  int32_t Run() {
    if (!Open()) return 0;
    bool whole = false;  // every entry was read
    for (;;) {
      archive_entry* entry = nullptr;
      int r = archive_read_next_header(reader_, &entry);
      if (r == ARCHIVE_EOF) {
        whole = true;
        break;
      }
      // A damaged header leaves the reader without a sure next position: stop here.
      if (r < ARCHIVE_WARN) {
        Report(kUnzErrFormat, Message("damaged archive", archive_error_string(reader_)));
        break;
      }
      if (yielded_ == directory_.entries.size()) {
        Report(kUnzErrFormat, Message(path_, "the archive yields more entries than its directory lists"));
        break;
      }
      // The reader gives the entries in the order they lie, as the directory's account holds them.
      if (!HandleEntry(entry, directory_.entries[yielded_++])) break;
    }
    if (cancelled_)
      Send(kUnzErrCancelled, Message(path_, "cancelled"));
    else if (whole && yielded_ < directory_.entries.size())
      Report(kUnzErrFormat,
             Message(path_, "the archive yields " + std::to_string(yielded_) + " of the " +
                                std::to_string(directory_.entries.size()) + " entries its directory lists"));
    else if (!failed_ && count_ == 0)
      Report(kUnzErrNoEntry, Message(path_, "no file to unpack"));
    return count_;
  }

 private:
  bool Testing() const { return params_.switches[kUnzTestSwitch] || params_.switches[kUnzTestListSwitch]; }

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
    fd_ = open(path_.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd_ < 0) {
      Report(kUnzErrOpen, Message(path_, std::strerror(errno)));
      return false;
    }
    std::string error;
    if (!unzdll::ReadCentralDirectory(fd_, &directory_, &error)) {
      Report(kUnzErrFormat, Message(path_, error));
      return false;
    }
    if (directory_.entries.empty()) {
      Report(kUnzErrNoEntry, Message(path_, "the archive holds no entry"));
      return false;
    }
    if (!FitsHere(directory_.UnpackedSize())) return false;
    view_ = std::make_unique<ArchiveView>(fd_, directory_);
    reader_ = archive_read_new();
    // Only the reader that follows the central directory: reading local headers alone
    // would take a damaged directory for a shorter archive.
    archive_read_support_format_zip_seekable(reader_);
    // Its names are not used (HandleEntry); read as CP437, every byte converts.
    archive_read_set_options(reader_, "zip:hdrcharset=CP437");
    if (!view_->Open(reader_)) {
      Report(kUnzErrFormat, Message(path_, archive_error_string(reader_)));
      return false;
    }
    if (!Testing()) OpenWriter();
    return true;
  }

  // Refuses, before anything is unpacked, entries claiming more than one pass unpacks or
  // than the current directory's file system has free.
  bool FitsHere(uint64_t claimed) {
    std::string room = " bytes, more than the " + std::to_string(kMaxUnpackedSize) + " one pass unpacks";
    bool fits = claimed <= kMaxUnpackedSize;
    struct statvfs fs;
    uint64_t free;
    if (fits && statvfs(".", &fs) == 0 && !__builtin_mul_overflow(fs.f_bavail, fs.f_frsize, &free) && claimed > free) {
      room = " bytes, more than the " + std::to_string(free) + " free in the target folder";
      fits = false;
    }
    if (!fits) Report(kUnzErrTooLarge, Message(path_, "the entries claim " + std::to_string(claimed) + room));
    return fits;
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

  // False when the pass stops here: the archive cannot be read any further, or the caller
  // cancelled. The entry's name and size are the directory's (`listed`), whose agreement
  // with the local header was checked before the pass; libarchive's reading of them is
  // not used.
  bool HandleEntry(archive_entry* entry, const unzdll::DirectoryEntry& listed) {
    std::string name;
    // Never skip an entry silently: the caller would take the archive as complete.
    if (!unzdll::DecodeName(listed, &name))
      return Report(kUnzErrFormat, "an entry whose name cannot be read") && Skip();
    // DOS-era archivers separate folders with "\".
    if (name.find('/') == std::string::npos) std::replace(name.begin(), name.end(), '\\', '/');
    archive_entry_copy_pathname(entry, name.c_str());
    const std::string& shown = name;
    if (!Selected(name.c_str())) return Skip();
    mode_t type = archive_entry_filetype(entry);
    bool isFile = type == AE_IFREG && !archive_entry_hardlink(entry);
    if (isFile) {
      // libarchive's size comes from the same directory: another one means that it read
      // another entry than the directory's account lists here.
      if (archive_entry_size_is_set(entry) && static_cast<uint64_t>(archive_entry_size(entry)) != listed.size) {
        Report(kUnzErrFormat, Message(shown, "the entry is not where the archive's directory says"));
        return false;
      }
      archive_entry_set_size(entry, static_cast<la_int64_t>(listed.size));
      ++count_;
      if (!Report(kUnzOk, shown, kUnzActionEntry, static_cast<la_int64_t>(listed.size))) return false;
    }
    if (!IsSafeName(name.c_str()))
      return Report(kUnzErrUnsafeName, Message(shown, "refused: the name leaves the target folder")) && Skip();
    if (!isFile && type != AE_IFDIR)
      return Report(kUnzErrLink, Message(shown, "refused: links are not extracted")) && Skip();
    // An empty entry has nothing to decode: its data is not read, since some decoders fail
    // on an empty stream (LZMA). Encrypted ones go on to libarchive, which refuses them.
    bool empty =
        isFile && listed.size == 0 && !(listed.flags & unzdll::kFlagEncrypted) && IsUnpackedMethod(listed.method);
    if (empty && listed.crc != 0) return Report(kUnzErrData, Message(shown, "bad CRC of an empty entry")) && Skip();
    if (Testing()) return empty ? Skip() : ReadData(shown, listed.size, false);
    if (!params_.keepFolders) {
      if (type == AE_IFDIR) return Skip();
      archive_entry_copy_pathname(entry, BaseName(name.c_str()));
    }
    return WriteOut(entry, shown, listed.size, isFile, empty);
  }

  bool Skip() { return archive_read_data_skip(reader_) != ARCHIVE_FATAL; }

  // Reads the entry's data, handing it to the writer when `write`; the test pass reads it
  // without keeping it, so that damage shows there too. An entry may not unpack to more
  // than the directory states (whatever its local header says): the sizes checked before
  // the pass bound its work. (libarchive fails an entry that unpacks to less.)
  bool ReadData(const std::string& shown, uint64_t stated, bool write) {
    const void* block;
    size_t size;
    la_int64_t offset;
    int r;
    while ((r = archive_read_data_block(reader_, &block, &size, &offset)) == ARCHIVE_OK) {
      if (offset < 0 || static_cast<uint64_t>(offset) > stated || size > stated - static_cast<uint64_t>(offset))
        return Report(kUnzErrData, Message(shown, "more data than the entry's stated size"));
      // An entry that cannot be written is still read through, as the test pass reads it:
      // skipping would pass over damage there and read on from an unsure place.
      if (write && archive_write_data_block(writer_, block, size, offset) < ARCHIVE_WARN) {
        if (!Report(kUnzErrWrite, Message(shown, archive_error_string(writer_)))) return false;
        write = false;
      }
    }
    if (r == ARCHIVE_EOF) return true;
    return Report(kUnzErrData, Message(shown, archive_error_string(reader_))) && r != ARCHIVE_FATAL;
  }

  bool WriteOut(archive_entry* entry, const std::string& shown, uint64_t stated, bool isFile, bool empty) {
    if (archive_write_header(writer_, entry) < ARCHIVE_WARN)
      return Report(kUnzErrWrite, Message(shown, archive_error_string(writer_))) &&
             (empty ? Skip() : ReadData(shown, stated, false));
    const std::string path = archive_entry_pathname(entry);
    bool carryOn = empty ? Skip() : ReadData(shown, stated, true);
    if (archive_write_finish_entry(writer_) < ARCHIVE_WARN && carryOn)
      carryOn = Report(kUnzErrWrite, Message(shown, archive_error_string(writer_)));
    // A cancelled pass leaves no half-written file behind.
    if (cancelled_ && isFile) unlink(path.c_str());
    return carryOn;
  }

  static std::string Message(const std::string& subject, const char* what) {
    return subject + ": " + (what ? what : "unknown error");
  }
  static std::string Message(const std::string& subject, const std::string& what) {
    return Message(subject, what.c_str());
  }

  // Sends a record; false when the caller has answered that the pass is to stop. After
  // that answer only the pass's last record goes out (Run).
  bool Report(int32_t code, const std::string& text, int32_t action = kUnzActionMessage, la_int64_t size = 0) {
    if (code) failed_ = true;
    if (cancelled_) return false;
    cancelled_ = Send(code, text, action, size) != 0;
    return !cancelled_;
  }

  int Send(int32_t code, const std::string& text, int32_t action = kUnzActionMessage, la_int64_t size = 0) const {
    if (!params_.callback) return 0;
    UnzCallbackRecord record{};
    record.action = action;
    record.errorCode = code;
    record.size = size < 0 ? 0 : size > INT32_MAX ? INT32_MAX : static_cast<int32_t>(size);
    record.text = text.c_str();
    return names_.AsCaller([&] { return params_.callback(&record); });
  }

  const Utf8Names names_;  // first made, last gone: the readers below convert names under it
  const UnzParams& params_;
  std::string path_;
  int fd_ = -1;
  std::unique_ptr<ArchiveView> view_;
  archive* reader_ = nullptr;
  archive* writer_ = nullptr;
  unzdll::CentralDirectory directory_;
  size_t yielded_ = 0;  // entries the reader gave
  int32_t count_ = 0;   // file entries processed
  bool failed_ = false;
  bool cancelled_ = false;
};

}  // namespace

extern "C" {

int32_t GetUnzDllVersion(void) { return kUnzDllVersion; }

int32_t UnzDllExec(UnzParams* params) {
  if (!params) return 0;
  return Pass(*params).Run();
}

}  // extern "C"
