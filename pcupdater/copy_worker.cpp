#include "copy_worker.h"

#include <algorithm>
#include <cstdint>
#include <memory>
#include <optional>
#include <set>
#include <utility>
#include <vector>

#include "desktop/desktop.h"
#include "file_utils.h"
#include "kernel/text.h"
#include "swap_record.h"
#include "unzip_library.h"

CStatic g_wndInstructionText;
int g_nExtractTotal = 0;
int g_nExtractCount = 0;

namespace {

constexpr UINT kExtractingText = 25;
constexpr UINT kUnzippingText = 26;
constexpr UINT kMovingText = 41;
// The library finds "GPS.zip" by adding the suffix itself.
constexpr char kArchiveBaseName[] = "GPS";

// The running copy's cancel test, for the unzip callbacks; one copy runs at a time.
const std::function<bool()>* g_cancelled = nullptr;

bool Cancelled() { return g_cancelled && *g_cancelled && (*g_cancelled)(); }

// The file entries the extraction pass named, with their sizes, to check against what it wrote.
struct ExtractedEntry {
  CString name;
  int size;
};
std::vector<ExtractedEntry> g_extracted;

void Trace(const CString& text) { OutputDebugStringW(u"CopyWorker: " + text + u"\n"); }

void ShowInstruction(UINT id) {
  CString text;
  text.LoadString(id);
  g_wndInstructionText.SetWindowText(text);
}

void WaitCursor(int change) {
  if (CWinApp* app = AfxGetApp()) app->DoWaitCursor(change);
}

// A folder that exists and holds no files (an earlier run's would be copied along).
bool PrepareExtractionFolder(const CString& folder) {
  return MakeDirectoryPath(folder) && EmptyFolder(folder, FALSE, nullptr, TRUE, FALSE) != 0 && IsFolder(folder) &&
         !FolderHoldsFiles(folder, false);
}

// The size of a file, or nothing when the path names none.
std::optional<ULONGLONG> FileSize(const CString& path) {
  WIN32_FIND_DATA data{};
  HANDLE find = FindFirstFileW(path, &data);
  if (find == INVALID_HANDLE_VALUE) return std::nullopt;
  FindClose(find);
  if (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) return std::nullopt;
  return (static_cast<ULONGLONG>(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
}

// Every file below a folder, hidden and system ones too.
std::vector<CString> FilesBelow(const CString& folder) {
  CStringList files;
  ListFiles(folder, nullptr, TRUE, nullptr, files, TRUE, nullptr);
  std::vector<CString> out;
  for (POSITION pos = files.GetHeadPosition(); pos;) out.push_back(files.GetNext(pos));
  return out;
}

// What the extraction pass wrote is what the archive holds: the test pass counted as
// many files as were extracted, at least one, each under its own name (on the card
// names differ only by more than case), and each is there with the size its entry gave.
bool ExtractionIsWhole(const CString& folder) {
  if (g_nExtractTotal <= 0 || g_nExtractCount != g_nExtractTotal ||
      static_cast<int>(g_extracted.size()) != g_nExtractTotal)
    return false;
  std::set<std::u16string> names;
  for (const auto& entry : g_extracted) {
    CString path = folder + entry.name;
    path.Replace(u'/', u'\\');
    CString folded = path;
    folded.MakeLower();
    auto size = FileSize(path);
    // A size of 0 may only mean that the entry's header did not tell it.
    bool whole = size && (entry.size <= 0 || entry.size == INT32_MAX || *size == static_cast<ULONGLONG>(entry.size));
    if (!whole || !names.insert(folded.GetString()).second) {
      Trace(u"not extracted whole: " + entry.name);
      return false;
    }
  }
  return FilesBelow(folder).size() == g_extracted.size();
}

// Both passes over the archive and the check of what they left; false when either
// pass reports an error, the copy was cancelled, or the files are not the archive's.
bool Unpack(const CString& tempFolder, const CString& extractionFolder) {
  auto temp = plat::desktop::HostPathOf(tempFolder.GetString());
  auto target = plat::desktop::HostPathOf(extractionFolder.GetString());
  if (!temp || !target) return false;
  CUnzipLibrary library;
  if (!library.Load(TRUE, *temp)) {
    Trace(u"the unzip library cannot be loaded");
    return false;
  }
  WaitCursor(1);
  std::string archive = *temp + "/" + kArchiveBaseName;
  g_nExtractTotal = g_nExtractCount = 0;
  g_extracted.clear();
  library.Test(archive.c_str(), target->c_str(), &g_nExtractTotal, UnzipCountCallback);
  bool unpacked = library.GetStatus() == 0 && !Cancelled();
  if (unpacked) {
    library.Extract(archive.c_str(), target->c_str(), UnzipProgressCallback);
    unpacked = library.GetStatus() == 0 && !Cancelled();
  }
  CString status;
  status.Format(u"unzip status %d, %d of %d files", library.GetStatus(), g_nExtractCount, g_nExtractTotal);
  Trace(status);
  library.Free();
  WaitCursor(-1);
  return unpacked && ExtractionIsWhole(extractionFolder);
}

// ---- The card ----------------------------------------------------------------------------

bool Exists(const CString& path) { return GetFileAttributesW(path) != INVALID_FILE_ATTRIBUTES; }

bool IsDots(const WIN32_FIND_DATA& data) {
  CString name = data.cFileName;
  return name == u"." || name == u"..";
}

// The names in a folder, with their attributes.
std::vector<std::pair<CString, DWORD>> Entries(const CString& folder) {
  std::vector<std::pair<CString, DWORD>> out;
  WIN32_FIND_DATA data{};
  HANDLE find = FindFirstFileW(folder + u"\\*", &data);
  if (find == INVALID_HANDLE_VALUE) return out;
  do {
    if (!IsDots(data)) out.emplace_back(data.cFileName, data.dwFileAttributes);
  } while (FindNextFileW(find, &data));
  FindClose(find);
  return out;
}

// A folder with everything in it, folders marked system included (emptying keeps
// those). The listing tells a link as a file: the link goes, never what it names.
bool RemoveFolder(const CString& path) {
  DWORD firstError = 0;
  for (const auto& [name, attributes] : Entries(path)) {
    CString entry = path + u"\\" + name;
    bool removed = (attributes & FILE_ATTRIBUTE_DIRECTORY) ? RemoveFolder(entry) : DeleteFileForced(entry) != FALSE;
    if (!removed && !firstError) firstError = GetLastError();
  }
  if (RemoveDirectoryW(path)) return true;
  SetLastError(firstError ? firstError : GetLastError());
  return false;
}

// A file or a folder with everything in it. True when nothing is left; else false with
// the system's first error.
bool RemoveTree(const CString& path) {
  DWORD attributes = GetFileAttributesW(path);
  if (attributes == INVALID_FILE_ATTRIBUTES) {
    DWORD error = GetLastError();
    return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND;
  }
  return (attributes & FILE_ATTRIBUTE_DIRECTORY) ? RemoveFolder(path) : DeleteFileForced(path) != FALSE;
}

// What was written below a folder or to a file, on the card before anything relies on it.
bool Flush(const CString& path, bool folder) {
  HANDLE handle = CreateFileW(path, GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                              OPEN_EXISTING, folder ? FILE_FLAG_BACKUP_SEMANTICS : 0, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return false;
  BOOL flushed = FlushFileBuffers(handle);
  DWORD error = GetLastError();
  CloseHandle(handle);
  SetLastError(error);
  return flushed != FALSE;
}

// A copy whose bytes are on the card when it returns; its marks (read-only, hidden,
// system) are the source's, given once the bytes are written. The new file must not
// exist yet. False with the system's error.
bool CopyFlushed(const CString& from, const CString& to) {
  HANDLE in = CreateFileW(from, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  if (in == INVALID_HANDLE_VALUE) return false;
  HANDLE out = CreateFileW(to, GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (out == INVALID_HANDLE_VALUE) {
    DWORD error = GetLastError();
    CloseHandle(in);
    SetLastError(error);
    return false;
  }
  std::vector<char> buffer(64 * 1024);
  bool copied = true;
  for (DWORD got = 0; copied;) {
    copied = ReadFile(in, buffer.data(), static_cast<DWORD>(buffer.size()), &got, nullptr) != FALSE;
    if (!copied || got == 0) break;
    DWORD put = 0;
    copied = WriteFile(out, buffer.data(), got, &put, nullptr) && put == got;
  }
  copied = copied && FlushFileBuffers(out);
  DWORD error = GetLastError();
  CloseHandle(out);
  CloseHandle(in);
  if (!copied) {
    SetLastError(error);
    return false;
  }
  DWORD marks = GetFileAttributesW(from);
  marks =
      marks == INVALID_FILE_ATTRIBUTES
          ? 0
          : marks & (FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_ARCHIVE);
  return !marks || SetFileAttributesW(to, marks);
}

// Puts the checked extraction folder onto the card as one transaction, and finishes or
// undoes one that was cut short. The application folder is one entry (it ends with
// exactly the new files and the folders marked system that it held), every other file
// is one.
class CardUpdate {
 public:
  CardUpdate(const CString& cardRoot, const std::function<bool()>& cancelled)
      : root_(cardRoot), cancelled_(cancelled) {}

  // What an interrupted update left (its record) finished or undone, so that the card
  // holds exactly the old or exactly the new software. False when that cannot be done.
  bool Repair() {
    if (!ReadRecord()) {
      result_.repair = CardRepair::kFailed;
      result_.card = CardState::kIncomplete;
      return false;
    }
    if (record_.phase == SwapRecord::Phase::kNone) return true;
    Trace(u"finishing an interrupted update of the card");
    bool forward = record_.phase == SwapRecord::Phase::kCommitted;
    if (forward ? Complete() : Rollback()) {
      result_.repair = forward ? CardRepair::kCompleted : CardRepair::kUndone;
      record_ = SwapRecord{};
      return true;
    }
    SetFailure(stepEntry_, stepError_);
    result_.repair = CardRepair::kFailed;
    result_.card = forward                                         ? CardState::kNewWithLeftovers
                   : record_.phase == SwapRecord::Phase::kSwapping ? CardState::kIncomplete
                                                                   : CardState::kLeftovers;
    return false;
  }

  CopyResult Run(const CString& source) {
    source_ = source;
    if (!Plan() || Stop()) return result_;
    if (!WriteRecord()) return Abort();
    if (!Stage() || Stop()) return Abort();
    if (!Swap()) return Abort();
    // Committed: the new software is the card's; an old entry that will not go yet goes
    // with the next run.
    if (!Complete()) {
      SetFailure(stepEntry_, stepError_);
      result_.card = CardState::kNewWithLeftovers;
    }
    return result_;
  }

  CopyResult& result() { return result_; }

 private:
  struct Entry {
    CString target;  // on the card, without a trailing "\"
    CString from;    // in the extraction folder
    bool folder;
    bool old;  // something stands at the target now
  };

  CString Path(const CString& name) const { return root_ + name; }
  CString RecordPath() const { return root_ + kSwapRecord; }

  bool Stop() {
    if (!cancelled_ || !cancelled_()) return false;
    result_.outcome = CopyOutcome::kCancelled;
    return true;
  }

  bool Fail(CopyOutcome outcome, const CString& entry, DWORD error = 0) {
    result_.outcome = outcome;
    result_.entry = entry;
    result_.error = error;
    return false;
  }

  // A failed write, named by what the system said.
  void SetFailure(const CString& entry, DWORD error) {
    switch (error) {
      case ERROR_DISK_FULL:
        Fail(CopyOutcome::kNoRoom, entry, error);
        break;
      case ERROR_ACCESS_DENIED:
      case ERROR_WRITE_PROTECT:
        Fail(CopyOutcome::kWriteProtected, entry, error);
        break;
      default:
        Fail(CopyOutcome::kCardFailed, entry, error);
        break;
    }
  }
  bool WriteFailed(const CString& entry) {
    SetFailure(entry, GetLastError());
    return false;
  }

  // A step of a rollback or a completion that failed: kept apart from the failure that
  // made it necessary.
  bool StepFailed(const CString& entry) {
    stepEntry_ = entry;
    stepError_ = GetLastError();
    Trace(u"cannot finish " + entry);
    return false;
  }

  // ---- The record ----

  bool ReadRecord() {
    record_ = SwapRecord{};
    CString path = RecordPath();
    HANDLE file = CreateFileW(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
      DWORD error = GetLastError();
      if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND) return true;  // none
      return Fail(CopyOutcome::kUnreachable, path, error);
    }
    DWORD size = GetFileSize(file, nullptr);
    std::string text;
    bool read = size != INVALID_FILE_SIZE && size <= kRecordLimit;
    if (read) {
      text.resize(size);
      DWORD got = 0;
      read = ReadFile(file, text.data(), size, &got, nullptr) && got == size;
    }
    DWORD error = GetLastError();
    CloseHandle(file);
    if (!read) return Fail(CopyOutcome::kCardFailed, path, error ? error : ERROR_INVALID_DATA);
    if (!ParseRecord(text, record_)) return Fail(CopyOutcome::kCardFailed, path, ERROR_INVALID_DATA);
    return true;
  }

  // The plan, flushed with the folder that holds it, before anything is staged.
  bool WriteRecord() {
    record_.phase = SwapRecord::Phase::kStaging;
    CString path = RecordPath();
    HANDLE file = CreateFileW(path, GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_HIDDEN, nullptr);
    if (file == INVALID_HANDLE_VALUE) return WriteFailed(path);
    std::string text = PlanText(record_);
    DWORD put = 0;
    bool written = WriteFile(file, text.data(), static_cast<DWORD>(text.size()), &put, nullptr) && put == text.size() &&
                   FlushFileBuffers(file);
    DWORD error = GetLastError();
    CloseHandle(file);
    SetLastError(error);
    return (written && Flush(root_, true)) || WriteFailed(path);
  }

  // A mark added to the record and flushed: the point it marks is passed.
  bool Mark(const char* mark) {
    CString path = RecordPath();
    HANDLE file = CreateFileW(path, GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE) return false;
    std::string line = std::string(mark) + "\n";
    DWORD put = 0;
    bool written = SetFilePointer(file, 0, nullptr, FILE_END) != INVALID_SET_FILE_POINTER &&
                   WriteFile(file, line.data(), static_cast<DWORD>(line.size()), &put, nullptr) && put == line.size() &&
                   FlushFileBuffers(file);
    DWORD error = GetLastError();
    CloseHandle(file);
    SetLastError(error);
    return written;
  }

  bool RemoveRecord() { return (DeleteFileForced(RecordPath()) || !Exists(RecordPath())) && Flush(root_, true); }

  // The folders holding the record's entries and made folders, each once.
  std::vector<CString> TouchedFolders() const {
    std::vector<CString> folders{root_};
    auto add = [&](const CString& path) {
      CString parent = GetDirectoryPart(path);
      if (std::find(folders.begin(), folders.end(), parent) == folders.end()) folders.push_back(parent);
    };
    for (const auto& e : record_.entries) add(Path(e.name));
    for (const CString& folder : record_.made) add(Path(folder));
    return folders;
  }

  bool FlushTouched() {
    for (const CString& folder : TouchedFolders())
      if (IsFolder(folder) && !Flush(folder, true)) return false;
    return true;
  }

  // ---- Finishing and undoing, from the record alone --------------------------------------
  // Each step looks at the card first, so that a run cut short in the middle of one is
  // taken up again by the next.

  // Undoes an update not committed: every old entry back under its name, the new ones
  // and the folders made for them gone, then the record.
  bool Rollback() {
    bool renamed = record_.phase >= SwapRecord::Phase::kSwapping;
    for (auto e = record_.entries.rbegin(); e != record_.entries.rend(); ++e) {
      CString target = Path(e->name), aside = target + kAsideSuffix, staged = target + kStagedSuffix;
      if (e->old && Exists(aside)) {  // then what stands at the target is new
        if (!RemoveTree(target)) return StepFailed(target);
        if (!MoveFileW(aside, target)) return StepFailed(aside);
      } else if (!e->old && renamed && !RemoveTree(target)) {
        return StepFailed(target);
      }
      if (!RemoveTree(staged)) return StepFailed(staged);
    }
    for (auto folder = record_.made.rbegin(); folder != record_.made.rend(); ++folder)
      if (IsFolder(Path(*folder)) && !RemoveDirectoryW(Path(*folder))) return StepFailed(Path(*folder));
    if (!FlushTouched()) return StepFailed(root_);
    return RemoveRecord() || StepFailed(RecordPath());
  }

  // Finishes a committed update: the old entries go, then the record.
  bool Complete() {
    for (const auto& e : record_.entries) {
      CString target = Path(e.name);
      if (!RemoveTree(target + kAsideSuffix)) return StepFailed(target + kAsideSuffix);
      if (!RemoveTree(target + kStagedSuffix)) return StepFailed(target + kStagedSuffix);
    }
    if (!FlushTouched()) return StepFailed(root_);
    return RemoveRecord() || StepFailed(RecordPath());
  }

  // A failure or a cancel before the commit: the card put back as it was.
  CopyResult Abort() {
    if (!Rollback()) result_.card = renamed_ ? CardState::kIncomplete : CardState::kLeftovers;
    return result_;
  }

  // ---- The update -----------------------------------------------------------------------

  // An entry of the card that the update will replace or add: it may be missing, but
  // it must be reachable and of the update's kind, as must every folder above it.
  bool Check(const CString& target, bool folder) {
    for (int i = root_.GetLength(); i <= target.GetLength(); ++i) {
      if (i < target.GetLength() && target[i] != u'\\') continue;
      CString path = target.Left(i);
      bool last = i == target.GetLength();
      DWORD attributes = GetFileAttributesW(path);
      if (attributes == INVALID_FILE_ATTRIBUTES) {
        DWORD error = GetLastError();
        if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND) return true;  // new from here on
        return Fail(CopyOutcome::kUnreachable, path, error);
      }
      bool isFolder = (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
      if (isFolder != (last ? folder : true)) return Fail(CopyOutcome::kInTheWay, path);
    }
    return true;
  }

  // What a copy of an earlier make of this program left beside an entry, without a
  // record: a new copy goes, an old one goes when its target is there and is put back
  // when not.
  bool ClearUnrecorded(const CString& target) {
    CString staged = target + kStagedSuffix, aside = target + kAsideSuffix;
    if (!RemoveTree(staged)) return WriteFailed(staged);
    if (!Exists(aside)) return true;
    if (Exists(target)) return RemoveTree(aside) || WriteFailed(aside);
    return MoveFileW(aside, target) || WriteFailed(aside);
  }

  // The folders marked system below a folder of the old application, each with all it
  // holds: emptying the folder would keep them. Relative to the application folder.
  void FindSystemFolders(const CString& folder, const CString& relative) {
    for (const auto& [name, attributes] : Entries(folder)) {
      if (!(attributes & FILE_ATTRIBUTE_DIRECTORY)) continue;
      if (attributes & FILE_ATTRIBUTE_SYSTEM) {
        kept_.push_back(relative + name);
        for (const CString& file : FilesBelow(folder + u"\\" + name + u"\\"))
          result_.neededBytes += FileSize(file).value_or(0);
      } else {
        FindSystemFolders(folder + u"\\" + name, relative + name + u"\\");
      }
    }
  }

  // The entries, checked, the record's plan, and what an earlier copy left beside them.
  bool Plan() {
    if (!IsFolder(root_)) return Fail(CopyOutcome::kCardFailed, root_, ERROR_PATH_NOT_FOUND);
    CString appSource = source_ + kApplicationFolder + u"\\";
    entries_.push_back({root_ + kApplicationFolder, appSource, true, false});
    for (const CString& file : FilesBelow(source_)) {
      result_.neededBytes += FileSize(file).value_or(0);
      if (file.Left(appSource.GetLength()).CompareNoCase(appSource) != 0)
        entries_.push_back({root_ + file.Mid(source_.GetLength()), file, false, false});
    }
    for (Entry& e : entries_) {
      if (!Check(e.target, e.folder) || !ClearUnrecorded(e.target)) return false;
      e.old = Exists(e.target);
      record_.entries.push_back({e.target.Mid(root_.GetLength()), e.old});
      // Folders a new file needs, made before it is staged and gone again with an undo.
      for (int i = root_.GetLength(); !e.folder && i < e.target.GetLength(); ++i) {
        CString folder = e.target.Left(i);
        if (e.target[i] != u'\\' || IsFolder(folder)) continue;
        CString name = folder.Mid(root_.GetLength());
        if (std::find(record_.made.begin(), record_.made.end(), name) == record_.made.end())
          record_.made.push_back(name);
      }
    }
    if (entries_[0].old) FindSystemFolders(entries_[0].target, CString());
    return true;
  }

  bool Copy(const CString& from, const CString& to) { return CopyFlushed(from, to) || WriteFailed(to); }

  // Flushes a staged folder and every folder below it, deepest first.
  bool FlushFolders(const CString& folder) {
    for (const auto& [name, attributes] : Entries(folder))
      if ((attributes & FILE_ATTRIBUTE_DIRECTORY) && !FlushFolders(folder + u"\\" + name)) return false;
    return Flush(folder, true) || WriteFailed(folder);
  }

  // A folder the old application kept, copied into the new one with its marks; what the
  // update brings at the same place stays the update's.
  bool CopyKept(const CString& from, const CString& to) {
    if (Stop()) return false;
    if (!IsFolder(to)) {
      if (Exists(to)) return true;  // the update's file
      if (!MakeDirectoryPath(to + u"\\")) return WriteFailed(to);
    }
    DWORD marks = GetFileAttributesW(from);
    if (marks != INVALID_FILE_ATTRIBUTES &&
        !SetFileAttributesW(to, marks & (FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM |
                                         FILE_ATTRIBUTE_ARCHIVE)))
      return WriteFailed(to);
    for (const auto& [name, attributes] : Entries(from)) {
      CString source = from + u"\\" + name, copy = to + u"\\" + name;
      if (attributes & FILE_ATTRIBUTE_DIRECTORY) {
        if (!CopyKept(source, copy)) return false;
      } else if (!Exists(copy) && !IsFolder(source)) {  // a link to a folder is not carried
        if (Stop() || !Copy(source, copy)) return false;
      }
    }
    return true;
  }

  // Every new entry beside its target, flushed; nothing old is touched.
  bool Stage() {
    for (const CString& folder : record_.made)
      if (!CreateDirectoryW(Path(folder), nullptr)) return WriteFailed(Path(folder));
    for (const Entry& e : entries_) {
      if (Stop()) return false;
      CString staged = e.target + kStagedSuffix;
      if (!e.folder) {
        if (!Copy(e.from, staged)) return false;
        continue;
      }
      if (!CreateDirectoryW(staged, nullptr)) return WriteFailed(staged);
      for (const CString& file : FilesBelow(e.from)) {
        if (Stop()) return false;
        CString to = staged + u"\\" + file.Mid(e.from.GetLength());
        if (!MakeDirectoryPath(to)) return WriteFailed(GetDirectoryPart(to));
        if (!Copy(file, to)) return false;
      }
      for (const CString& kept : kept_)
        if (!CopyKept(e.target + u"\\" + kept, staged + u"\\" + kept)) return false;
      if (!FlushFolders(staged)) return false;
    }
    return FlushTouched() || WriteFailed(root_);
  }

  bool Rename(const CString& from, const CString& to) {
    renamed_ = true;
    return MoveFileW(from, to) || WriteFailed(from);
  }

  // The old entries aside, the new ones in; past the first rename there is no stopping.
  // The record says so before the first, and says the update is complete after the last.
  bool Swap() {
    record_.phase = SwapRecord::Phase::kSwapping;
    if (!Mark(kSwapMark)) return WriteFailed(RecordPath());
    for (const Entry& e : entries_) {
      if (e.old && !Rename(e.target, e.target + kAsideSuffix)) return false;
      if (!Rename(e.target + kStagedSuffix, e.target)) return false;
    }
    if (!FlushTouched()) return WriteFailed(root_);
    if (!Mark(kCommitMark)) return WriteFailed(RecordPath());
    record_.phase = SwapRecord::Phase::kCommitted;
    return true;
  }

  const CString root_;
  const std::function<bool()>& cancelled_;
  CString source_;
  CopyResult result_;
  SwapRecord record_;
  std::vector<Entry> entries_;
  std::vector<CString> kept_;  // system folders of the old application, relative to it
  bool renamed_ = false;
  CString stepEntry_;
  DWORD stepError_ = 0;
};

// The card's own name of an entry: "E:\Version.txt" as "Version.txt".
CString OnCard(const CString& entry) {
  int colon = entry.Find(u":\\");
  return colon < 0 ? entry : entry.Mid(colon + 2);
}

}  // namespace

int UnzipCountCallback(UnzCallbackRecord* record) {
  NoteUnzipError(record);
  return Cancelled() ? 1 : 0;
}

int UnzipProgressCallback(UnzCallbackRecord* record) {
  NoteUnzipError(record);
  if (record && record->action == kUnzActionEntry && record->text && record->text[0]) {
    ++g_nExtractCount;
    g_extracted.push_back({plat::FromUtf8(record->text).c_str(), record->size});
    CString unzipping, text;
    unzipping.LoadString(kUnzippingText);
    text.Format(u"%s [%d of %d] %.2f KB", unzipping.GetString(), g_nExtractCount, g_nExtractTotal,
                record->size / 1024.0);
    g_wndInstructionText.SetWindowText(text);
    Trace(text);
  }
  return Cancelled() ? 1 : 0;
}

CString CopyRepairText(const CopyResult& result) {
  switch (result.repair) {
    case CardRepair::kUndone:
      return u"\n\nAn earlier copy to the SD card had been cut short; it was undone: the card has the software it "
             u"had before that copy.";
    case CardRepair::kCompleted:
      return u"\n\nAn earlier copy to the SD card had been cut short; it was completed: the card has the new "
             u"software.";
    default:
      return CString();
  }
}

CString CopyFailureText(const CopyResult& result) {
  CString what;
  switch (result.outcome) {
    case CopyOutcome::kNoRoom:
      what.Format(u"There is not enough room on the SD card for the new software: it needs %.1f MB free.",
                  static_cast<double>(result.neededBytes) / 1e6 + 0.05);
      break;
    case CopyOutcome::kWriteProtected:
      what = u"The SD card is write-protected: the new software cannot be copied to it.";
      break;
    case CopyOutcome::kInTheWay:
      what = u"\"" + OnCard(result.entry) + u"\" on the SD card is in the way of the new software: a folder stands "
                                            u"where a file goes, or a file where a folder goes.";
      break;
    case CopyOutcome::kUnreachable:
      what = u"\"" + OnCard(result.entry) +
             u"\" on the SD card cannot be opened; it may be a link to a folder outside the card.";
      break;
    default: {
      CString place = OnCard(result.entry);
      if (!place.IsEmpty()) place = u"\"" + place + u"\", ";
      what.Format(u"Error copying the new software to the SD card of the GPS device (%serror %u).",
                  place.GetString(), static_cast<unsigned>(result.error));
      break;
    }
  }
  if (result.repair == CardRepair::kFailed) {
    switch (result.card) {
      case CardState::kNewWithLeftovers:
        return what +
               u"\n\nAn earlier copy to the SD card had been cut short. The card has its new software, "
               u"but the old software is still beside it. Click Next to copy again.";
      case CardState::kLeftovers:
        return what +
               u"\n\nAn earlier copy to the SD card had been cut short. The card has the software it had "
               u"before, but parts of that copy are still beside it. Click Next to copy again.";
      default:
        return what +
               u"\n\nAn earlier copy to the SD card had been cut short and could be neither completed nor "
               u"undone: the software on the card may be incomplete. Click Next to copy again before you "
               u"use the device.";
    }
  }
  CString repair = CopyRepairText(result);
  switch (result.card) {
    case CardState::kAsItWas:
      return what + repair +
             (repair.IsEmpty() ? u"\n\nNothing on the SD card was changed. Click Next to copy again."
                               : u" Nothing else on the SD card was changed. Click Next to copy again.");
    case CardState::kLeftovers:
      return what + repair +
             u"\n\nThe software on the SD card is as it was, but parts of the new copy could not be removed from "
             u"the card; the next copy removes them. Click Next to copy again.";
    case CardState::kNewWithLeftovers:
      return what + repair +
             u"\n\nThe new software is on the SD card, but the old software could not be removed from beside it; "
             u"the next copy removes it. Click Next to copy again.";
    case CardState::kIncomplete:
    default:
      return what + repair +
             u"\n\nThe SD card could not be put back as it was: the software on it may be incomplete. Click Next "
             u"to copy again before you use the device.";
  }
}

namespace {

void TraceOutcome(const CopyResult& result) {
  static const char16_t* const kOutcomes[] = {u"copied",          u"extraction failed", u"cancelled",   u"no room",
                                              u"write-protected", u"in the way",        u"unreachable", u"card failed"};
  static const char16_t* const kStates[] = {u"", u"; parts of the new copy are left on the card",
                                            u"; the old software is left beside the new",
                                            u"; the card is not as it was"};
  static const char16_t* const kRepairs[] = {u"", u"; an interrupted update was undone first",
                                             u"; an interrupted update was completed first",
                                             u"; an interrupted update could not be finished"};
  CString outcome = kOutcomes[static_cast<int>(result.outcome)];
  if (!result.entry.IsEmpty()) outcome += u": " + result.entry;
  outcome += kStates[static_cast<int>(result.card)];
  outcome += kRepairs[static_cast<int>(result.repair)];
  Trace(outcome);
}

}  // namespace

CopyResult RepairInterruptedCopy(const CString& cardRoot) {
  std::function<bool()> never;
  CardUpdate card(cardRoot, never);
  card.Repair();
  return card.result();
}

CopyResult CopyUnpackedToCard(const CString& folder, const CString& cardRoot) {
  std::function<bool()> never;
  CardUpdate card(cardRoot, never);
  CopyResult result = card.Repair() ? card.Run(folder) : card.result();
  TraceOutcome(result);
  return result;
}

CopyResult CopyUpdateToCard(const CString& tempFolder, const CString& cardRoot,
                            const std::function<bool()>& cancelled) {
  struct CancelScope {  // the callbacks ask the same test while this copy runs
    explicit CancelScope(const std::function<bool()>& f) { g_cancelled = &f; }
    ~CancelScope() { g_cancelled = nullptr; }
  } scope(cancelled);
  // Whatever happens next, the card first holds exactly one make of the software.
  CardUpdate card(cardRoot, cancelled);
  if (!card.Repair()) {
    TraceOutcome(card.result());
    return card.result();
  }
  CString extractionFolder = tempFolder + kExtractionFolder;
  CopyResult result = card.result();
  if (!PrepareExtractionFolder(extractionFolder)) {
    Trace(u"the extraction folder cannot be prepared");
    result.outcome = CopyOutcome::kExtractionFailed;
    TraceOutcome(result);
    return result;
  }
  ShowInstruction(kExtractingText);
  if (!Unpack(tempFolder, extractionFolder)) {
    result.outcome = Cancelled() ? CopyOutcome::kCancelled : CopyOutcome::kExtractionFailed;
  } else {
    // Only now is anything new put on the card.
    ShowInstruction(kMovingText);
    result = card.Run(extractionFolder);
  }
  EmptyFolder(extractionFolder, FALSE, nullptr, TRUE, FALSE);
  TraceOutcome(result);
  return result;
}

UINT CopyWorkerThread(LPVOID param) {
  std::shared_ptr<CopyJob> job = std::move(*static_cast<std::shared_ptr<CopyJob>*>(param));
  delete static_cast<std::shared_ptr<CopyJob>*>(param);
  std::function<bool()> cancelled = [&job] { return job->cancel.load(); };
  job->result = CopyUpdateToCard(job->tempFolder, job->cardRoot, cancelled);
  // The wizard carries on on its own thread; a wizard already gone gets nothing.
  PostMessageW(job->wizard, WM_COPY_FINISHED, 0, 0);
  return 0;
}
