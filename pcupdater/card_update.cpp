#include "card_update.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "file_utils.h"
#include "kernel/text.h"

namespace {

CString Folded(CString name) {
  name.MakeLower();
  return name;
}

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

constexpr DWORD kMarks = FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_ARCHIVE;

// A copy whose bytes are on the card when it returns; its marks (read-only, hidden,
// system) are the source's, given once the bytes are written. The new file must not
// exist yet. False with the system's error, and `failed` the path it was about.
bool CopyFlushed(const CString& from, const CString& to, CString* failed) {
  static thread_local std::vector<char> buffer(64 * 1024);  // one for every file of an update
  *failed = from;
  HANDLE in = CreateFileW(from, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  if (in == INVALID_HANDLE_VALUE) return false;
  *failed = to;
  HANDLE out = CreateFileW(to, GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (out == INVALID_HANDLE_VALUE) {
    DWORD error = GetLastError();
    CloseHandle(in);
    SetLastError(error);
    return false;
  }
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
  marks = marks == INVALID_FILE_ATTRIBUTES ? 0 : marks & kMarks;
  return !marks || SetFileAttributesW(to, marks);
}

// Whole lines of the record with their line end.
size_t LineSize(const char* head, const CString& name) {
  return std::strlen(head) + plat::ToUtf8(name.GetString()).size() + 1;
}

bool HoldsNoCase(const std::vector<CString>& names, const CString& name) {
  return std::any_of(names.begin(), names.end(), [&](const CString& n) { return n.CompareNoCase(name) == 0; });
}

}  // namespace

void TraceCopy(const CString& text) { OutputDebugStringW(u"CopyWorker: " + text + u"\n"); }

// ---- The update's entries ----------------------------------------------------------------

UpdateEntries::UpdateEntries() {
  SwapRecord app;  // the application folder, the plan's end and both marks
  app.entries.push_back({kApplicationFolder, true});
  recordBound_ = PlanText(app).size() + std::strlen(kSwapMark) + std::strlen(kCommitMark) + 2;
}

void UpdateEntries::Add(const CString& file) {
  CString name = file;
  name.Replace(u'/', u'\\');
  CString folded = Folded(name);
  if (folded.Find(Folded(kApplicationFolder) + u"\\") == 0 || !files_.insert(folded.GetString()).second) return;
  recordBound_ += LineSize("entry old ", name);
  for (int i = name.Find(u'\\'); i > 0; i = name.Find(u'\\', i + 1))
    if (folders_.insert(folded.Left(i).GetString()).second) recordBound_ += LineSize("made ", name.Left(i));
}

UpdateEntries UpdateEntries::Below(const CString& folder) {
  UpdateEntries update;
  for (const CString& file : FilesBelow(folder)) update.Add(file.Mid(folder.GetLength()));
  return update;
}

bool UpdateEntries::Ships(const CString& entry) const {
  CString folded = Folded(entry);
  return folded == Folded(kApplicationFolder) || files_.count(folded.GetString()) != 0;
}

bool UpdateEntries::HasFolder(const CString& folder) const { return folders_.count(Folded(folder).GetString()) != 0; }

// ---- The card ----------------------------------------------------------------------------

CardUpdate::CardUpdate(const CString& cardRoot, UpdateEntries update, const std::function<bool()>& cancelled)
    : root_(cardRoot), update_(std::move(update)), cancelled_(cancelled) {}

bool CardUpdate::Stop() {
  if (!cancelled_ || !cancelled_()) return false;
  result_.outcome = CopyOutcome::kCancelled;
  return true;
}

bool CardUpdate::Fail(CopyOutcome outcome, const CString& entry, DWORD error) {
  result_.outcome = outcome;
  result_.entry = entry;
  result_.error = error;
  return false;
}

// A failed write, named by what the system said. Access is denied on a card that takes
// no writes, but also to one entry of a writable card, such as a link to a place off it:
// only a card that refuses a new file of its own is called write-protected.
void CardUpdate::SetFailure(const CString& entry, DWORD error) {
  auto cardTakesWrites = [this] {
    CString probe = root_ + u".pcupdater-probe";
    HANDLE file = CreateFileW(probe, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_HIDDEN, nullptr);
    if (file == INVALID_HANDLE_VALUE) return false;
    CloseHandle(file);
    DeleteFileForced(probe);
    return true;
  };
  switch (error) {
    case ERROR_DISK_FULL:
      Fail(CopyOutcome::kNoRoom, entry, error);
      break;
    case ERROR_ACCESS_DENIED:
      Fail(cardTakesWrites() ? CopyOutcome::kUnreachable : CopyOutcome::kWriteProtected, entry, error);
      break;
    case ERROR_WRITE_PROTECT:
      Fail(CopyOutcome::kWriteProtected, entry, error);
      break;
    default:
      Fail(CopyOutcome::kCardFailed, entry, error);
      break;
  }
}

bool CardUpdate::WriteFailed(const CString& entry) {
  SetFailure(entry, GetLastError());
  return false;
}

// A step of a rollback or a completion that failed: kept apart from the failure that
// made it necessary.
bool CardUpdate::StepFailed(const CString& entry) {
  stepEntry_ = entry;
  stepError_ = GetLastError();
  TraceCopy(u"cannot finish " + entry);
  return false;
}

// ---- The record ----

CardUpdate::RecordRead CardUpdate::ReadRecord() {
  record_ = SwapRecord{};
  CString path = RecordPath();
  HANDLE file = CreateFileW(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    DWORD error = GetLastError();
    if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND) return RecordRead::kNone;
    CString text;
    text.Format(u"the record of an earlier copy cannot be opened (error %u)", static_cast<unsigned>(error));
    TraceCopy(text);
    return RecordRead::kUnreadable;
  }
  DWORD high = 0;
  DWORD size = GetFileSize(file, &high);
  std::string text;
  bool read = size != INVALID_FILE_SIZE && high == 0 && size <= kRecordLimit;
  if (read) {
    text.resize(size);
    DWORD got = 0;
    read = ReadFile(file, text.data(), size, &got, nullptr) && got == size;
  }
  CloseHandle(file);
  if (read && ParseRecord(text, record_)) return RecordRead::kRead;
  TraceCopy(u"the record of an earlier copy cannot be read: it is not one this program writes");
  record_ = SwapRecord{};
  return RecordRead::kUnreadable;
}

// The plan, flushed with the folder that holds it, before anything is staged. A record
// that is not this run's and was not read by its repair is another card's, put in since:
// it stays, and nothing is staged.
bool CardUpdate::WriteRecord() {
  record_.phase = SwapRecord::Phase::kStaging;
  CString path = RecordPath();
  if (replaceRecord_ && !DeleteFileForced(path) && Exists(path)) return WriteFailed(path);
  HANDLE file = CreateFileW(path, GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_HIDDEN, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    if (GetLastError() == ERROR_FILE_EXISTS) TraceCopy(u"another copy's record is on the card: the card was changed");
    return WriteFailed(path);
  }
  std::string text = PlanText(record_);
  DWORD put = 0;
  bool written = WriteFile(file, text.data(), static_cast<DWORD>(text.size()), &put, nullptr) && put == text.size() &&
                 FlushFileBuffers(file);
  DWORD error = GetLastError();
  CloseHandle(file);
  if (written && Flush(root_, true)) return true;
  DeleteFileForced(path);  // this run's own, and nothing was staged by it
  SetLastError(error);
  return WriteFailed(path);
}

// A mark added to the record and flushed: the point it marks is passed.
bool CardUpdate::Mark(const char* mark) {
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

bool CardUpdate::RemoveRecord() {
  return (DeleteFileForced(RecordPath()) || !Exists(RecordPath())) && Flush(root_, true);
}

// The folders holding the record's entries and made folders, each once.
std::vector<CString> CardUpdate::TouchedFolders() const {
  std::vector<CString> folders{root_};
  auto add = [&](const CString& path) {
    CString parent = GetDirectoryPart(path);
    if (!HoldsNoCase(folders, parent)) folders.push_back(parent);
  };
  for (const auto& e : record_.entries) add(Path(e.name));
  for (const CString& folder : record_.made) add(Path(folder));
  return folders;
}

bool CardUpdate::FlushTouched() {
  for (const CString& folder : TouchedFolders())
    if (IsFolder(folder) && !Flush(folder, true)) return false;
  return true;
}

// ---- Finishing and undoing, from the record alone ----------------------------------------
// Each step looks at the card first, so that a run cut short in the middle of one is
// taken up again by the next.

void CardUpdate::Repair() {
  switch (ReadRecord()) {
    case RecordRead::kNone:
      return;
    case RecordRead::kUnreadable:
      TraceCopy(u"the update's own leftovers are put back or removed without it, and the record is replaced");
      result_.repair = CardRepair::kUnreadable;
      replaceRecord_ = true;
      return;
    case RecordRead::kRead:
      break;
  }
  TraceCopy(u"finishing an interrupted update of the card");
  bool forward = record_.phase == SwapRecord::Phase::kCommitted;
  if (forward ? Complete() : Rollback()) {
    result_.repair = forward ? CardRepair::kCompleted : CardRepair::kUndone;
  } else {
    CString text;
    text.Format(u"the interrupted update cannot be %s as its record says (%s, error %u); its leftovers are put back "
                u"or removed without it, and the record is replaced",
                forward ? u"finished" : u"undone", stepEntry_.GetString(), static_cast<unsigned>(stepError_));
    TraceCopy(text);
    result_.repair = CardRepair::kFailed;
    replaceRecord_ = true;
  }
  record_ = SwapRecord{};
  stepEntry_.Empty();
  stepError_ = 0;
}

// An entry of a record is acted on only when this update ships it: a record may name
// anything, and what the user keeps on the card is not the update's to remove.
bool CardUpdate::Ours(const CString& entry) const {
  if (update_.Ships(entry)) return true;
  TraceCopy(u"the record names " + Path(entry) + u", which this update does not ship: left as it stands");
  return false;
}

// Undoes an update not committed: every old entry back under its name, the new ones
// and the folders made for them gone, then the record. A made folder that holds what
// is not the update's stays.
bool CardUpdate::Rollback() {
  bool renamed = record_.phase >= SwapRecord::Phase::kSwapping;
  for (auto e = record_.entries.rbegin(); e != record_.entries.rend(); ++e) {
    if (!Ours(e->name)) continue;
    CString target = Path(e->name), aside = target + kAsideSuffix, staged = target + kStagedSuffix;
    if (e->old && Exists(aside)) {  // then what stands at the target is new
      if (!RemoveTree(target)) return StepFailed(target);
      if (!MoveFileW(aside, target)) return StepFailed(aside);
    } else if (!e->old && renamed && !Exists(staged) && !RemoveTree(target)) {  // the new one, given its name
      return StepFailed(target);
    }
    if (!RemoveTree(staged)) return StepFailed(staged);
  }
  for (auto folder = record_.made.rbegin(); folder != record_.made.rend(); ++folder) {
    CString path = Path(*folder);
    if (!update_.HasFolder(*folder)) {
      TraceCopy(u"the record names the folder " + path + u", which this update does not make: left as it stands");
    } else if (IsFolder(path) && !RemoveDirectoryW(path)) {
      if (GetLastError() != ERROR_DIR_NOT_EMPTY) return StepFailed(path);
      TraceCopy(u"kept " + path + u", made for the update: it holds what is not the update's");
    }
  }
  if (!FlushTouched()) return StepFailed(root_);
  return RemoveRecord() || StepFailed(RecordPath());
}

// Finishes a committed update: the old entries go, then the record.
bool CardUpdate::Complete() {
  for (const auto& e : record_.entries) {
    if (!Ours(e.name)) continue;
    CString target = Path(e.name);
    if (!RemoveTree(target + kAsideSuffix)) return StepFailed(target + kAsideSuffix);
    if (!RemoveTree(target + kStagedSuffix)) return StepFailed(target + kStagedSuffix);
  }
  if (!FlushTouched()) return StepFailed(root_);
  return RemoveRecord() || StepFailed(RecordPath());
}

// A failure or a cancel before the commit: the card put back as it was.
CopyResult CardUpdate::Abort() {
  if (!Rollback()) result_.card = renamed_ ? CardState::kIncomplete : CardState::kLeftovers;
  return result_;
}

// ---- The update -------------------------------------------------------------------------

// An entry of the card that the update will replace or add: it may be missing, but
// it must be reachable and of the update's kind, as must every folder above it.
bool CardUpdate::Check(const CString& target, bool folder) {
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

// What a copy left beside an entry of the update without a record that says what it
// was: a new copy goes, an old one goes when its target is there and is put back when
// not.
bool CardUpdate::ClearUnrecorded(const CString& target) {
  CString staged = target + kStagedSuffix, aside = target + kAsideSuffix;
  if (Exists(staged)) {
    if (!RemoveTree(staged)) return WriteFailed(staged);
    result_.leftoversCleared = true;
  }
  if (!Exists(aside)) return true;
  result_.leftoversCleared = true;
  if (Exists(target)) return RemoveTree(aside) || WriteFailed(aside);
  return MoveFileW(aside, target) || WriteFailed(aside);
}

// The folders marked system below a folder of the old application, each with all it
// holds: emptying the folder would keep them. Relative to the application folder.
void CardUpdate::FindSystemFolders(const CString& folder, const CString& relative) {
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
bool CardUpdate::Plan() {
  if (!IsFolder(root_)) return Fail(CopyOutcome::kCardFailed, root_, ERROR_PATH_NOT_FOUND);
  CString appSource = source_ + kApplicationFolder + u"\\";
  entries_.push_back({root_ + kApplicationFolder, appSource, true, false});
  for (const CString& file : FilesBelow(source_)) {
    result_.neededBytes += FileSize(file).value_or(0);
    if (file.Left(appSource.GetLength()).CompareNoCase(appSource) != 0)
      entries_.push_back({root_ + file.Mid(source_.GetLength()), file, false, false});
  }
  for (const Entry& e : entries_)
    if (!Check(e.target, e.folder)) return false;
  for (Entry& e : entries_) {
    if (!ClearUnrecorded(e.target)) return false;
    e.old = Exists(e.target);
    record_.entries.push_back({e.target.Mid(root_.GetLength()), e.old});
    // Folders a new file needs, made before it is staged and gone again with an undo;
    // the card has one folder for names that differ only in case.
    for (int i = root_.GetLength(); !e.folder && i < e.target.GetLength(); ++i) {
      CString folder = e.target.Left(i);
      if (e.target[i] != u'\\' || IsFolder(folder)) continue;
      CString name = folder.Mid(root_.GetLength());
      if (!HoldsNoCase(record_.made, name)) record_.made.push_back(name);
    }
  }
  if (entries_[0].old) FindSystemFolders(entries_[0].target, CString());
  return true;
}

bool CardUpdate::Copy(const CString& from, const CString& to) {
  CString failed;
  return CopyFlushed(from, to, &failed) || WriteFailed(failed);
}

// Flushes a staged folder and every folder below it, deepest first.
bool CardUpdate::FlushFolders(const CString& folder) {
  for (const auto& [name, attributes] : Entries(folder))
    if ((attributes & FILE_ATTRIBUTE_DIRECTORY) && !FlushFolders(folder + u"\\" + name)) return false;
  return Flush(folder, true) || WriteFailed(folder);
}

// A folder the old application kept, copied into the new one with its marks; what the
// update brings at the same place stays the update's.
bool CardUpdate::CopyKept(const CString& from, const CString& to) {
  if (Stop()) return false;
  if (!IsFolder(to)) {
    if (Exists(to)) return true;  // the update's file
    if (!MakeDirectoryPath(to + u"\\")) return WriteFailed(to);
  }
  DWORD marks = GetFileAttributesW(from);
  if (marks != INVALID_FILE_ATTRIBUTES && !SetFileAttributesW(to, marks & kMarks)) return WriteFailed(to);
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
bool CardUpdate::Stage() {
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

bool CardUpdate::Rename(const CString& from, const CString& to) {
  renamed_ = true;
  return MoveFileW(from, to) || WriteFailed(from);
}

// The old entries aside, the new ones in; past the first rename there is no stopping.
// The record says so before the first, and says the update is complete after the last.
bool CardUpdate::Swap() {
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

CopyResult CardUpdate::Run(const CString& source) {
  source_ = source;
  if (update_.RecordBound() > kRecordLimit) {
    Fail(CopyOutcome::kTooManyFiles, CString());
    return result_;
  }
  Repair();
  if (!Plan() || Stop()) return result_;
  if (!WriteRecord()) return result_;  // nothing staged: nothing to undo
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
