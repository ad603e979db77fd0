#include "card_update.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <random>
#include <set>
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
// those), or with `keepSystem` all but those, the folder staying when it holds one. The
// listing tells a link as a file: the link goes, never what it names. On failure,
// `failed` is the first entry that would not go, with the system's error.
bool RemoveFolder(const CString& path, CString* failed, bool keepSystem) {
  DWORD firstError = 0;
  for (const auto& [name, attributes] : Entries(path)) {
    const bool folder = (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
    if (folder && keepSystem && (attributes & FILE_ATTRIBUTE_SYSTEM)) continue;
    CString entry = path + u"\\" + name, inner = entry;
    bool removed = folder ? RemoveFolder(entry, &inner, keepSystem) : DeleteFileForced(entry) != FALSE;
    if (!removed && !firstError) {
      firstError = GetLastError();
      *failed = inner;
    }
  }
  if (RemoveDirectoryW(path)) return true;
  if (!firstError) {
    // Everything else went: what is left is kept.
    if (keepSystem && GetLastError() == ERROR_DIR_NOT_EMPTY) return true;
    firstError = GetLastError();
    *failed = path;
  }
  SetLastError(firstError);
  return false;
}

// A file or a folder with everything in it (RemoveFolder). True when nothing is left;
// else false with the system's first error, and `failed` the entry it was about.
bool RemoveTree(const CString& path, CString* failed, bool keepSystem = false) {
  *failed = path;
  DWORD attributes = GetFileAttributesW(path);
  if (attributes == INVALID_FILE_ATTRIBUTES) {
    DWORD error = GetLastError();
    return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND;
  }
  return (attributes & FILE_ATTRIBUTE_DIRECTORY) ? RemoveFolder(path, failed, keepSystem)
                                                 : DeleteFileForced(path) != FALSE;
}

bool RemoveTree(const CString& path) {
  CString failed;
  return RemoveTree(path, &failed);
}

bool IsEmptyFolder(const CString& path) {
  WIN32_FIND_DATA data{};
  HANDLE find = FindFirstFileW(path + u"\\*", &data);
  if (find == INVALID_HANDLE_VALUE) return GetLastError() == ERROR_FILE_NOT_FOUND;  // nothing matched
  bool empty = true;
  do empty = IsDots(data);
  while (empty && FindNextFileW(find, &data));
  FindClose(find);
  return empty;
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
    if (!ReadFile(in, buffer.data(), static_cast<DWORD>(buffer.size()), &got, nullptr)) {
      *failed = from;
      copied = false;
    }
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

// The whole of an open file of at most `limit` bytes.
bool ReadWhole(HANDLE file, size_t limit, std::string& text) {
  DWORD high = 0;
  DWORD size = GetFileSize(file, &high);
  if (size == INVALID_FILE_SIZE || high != 0 || size > limit) return false;
  text.resize(size);
  DWORD got = 0;
  return ReadFile(file, text.data(), size, &got, nullptr) && got == size;
}

// Tells one run's record from any other's, a copy of the same update on another card too.
std::string NewCopyId() {
  std::random_device random;
  char id[17];
  std::snprintf(id, sizeof id, "%08x%08x", static_cast<unsigned>(random()), static_cast<unsigned>(random()));
  return id;
}
constexpr size_t kCopyIdLength = 16;

// Names seen so far, as the card compares them: without regard to case.
class FoldedNames {
 public:
  bool Add(const CString& name) { return names_.insert(Folded(name).GetString()).second; }

 private:
  std::set<std::u16string> names_;
};

}  // namespace

void TraceCopy(const CString& text) { OutputDebugStringW(u"CopyWorker: " + text + u"\n"); }

// ---- The update's entries ----------------------------------------------------------------

UpdateEntries::UpdateEntries() {
  SwapRecord app;  // the application folder, the plan's end and both marks
  app.id.assign(kCopyIdLength, '0');
  app.entries.push_back({kApplicationFolder, true});
  recordBound_ = PlanText(app).size() + std::strlen(kSwapMark) + std::strlen(kCommitMark) + 2;
}

void UpdateEntries::Add(const CString& file) {
  CString name = file;
  name.Replace(u'/', u'\\');
  CString folded = Folded(name);
  if (folded.Find(Folded(kApplicationFolder) + u"\\") == 0 || !files_.insert(folded.GetString()).second) return;
  recordBound_ += LineSize("entry old ", name);
  // Its folders from the file up, as far as one added before: those above it were too.
  const std::u16string path = folded.GetString();
  for (size_t i = path.rfind(u'\\'); i != std::u16string::npos && i > 0; i = path.rfind(u'\\', i - 1)) {
    if (!folders_.insert(path.substr(0, i)).second) break;
    recordBound_ += LineSize("made ", name.Left(static_cast<int>(i)));
  }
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

// ---- The card ----------------------------------------------------------------------------

CardUpdate::CardUpdate(const CString& cardRoot, UpdateEntries update, std::function<bool()> cancelled)
    : root_(cardRoot), update_(std::move(update)), cancelled_(std::move(cancelled)) {}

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
  std::string text;
  bool read = ReadWhole(file, kRecordLimit, text);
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
  CString path = RecordPath();
  if (replaceRecord_ && !DeleteFileForced(path) && Exists(path)) return WriteFailed(path);
  HANDLE file = CreateFileW(path, GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_HIDDEN, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    if (GetLastError() == ERROR_FILE_EXISTS) TraceCopy(u"another copy's record is on the card: the card was changed");
    return WriteFailed(path);
  }
  record_.id = NewCopyId();
  std::string text = PlanText(record_);
  DWORD put = 0;
  bool written = WriteFile(file, text.data(), static_cast<DWORD>(text.size()), &put, nullptr) && put == text.size() &&
                 FlushFileBuffers(file);
  DWORD error = GetLastError();
  CloseHandle(file);
  if (written && !(written = Flush(root_, true))) error = GetLastError();
  if (written) {
    written_ = text;
    record_.phase = SwapRecord::Phase::kStaging;
    return true;
  }
  // This run's own, and nothing was staged by it.
  if (!DeleteFileForced(path) && GetLastError() != ERROR_FILE_NOT_FOUND) result_.card = CardState::kLeftovers;
  SetLastError(error);
  return WriteFailed(path);
}

// Whether the card's record is the one this run wrote, marks and all: a card changed
// since holds another or none, and nothing of this run's is to be done on it.
bool CardUpdate::RecordIsThisRuns() {
  HANDLE file = CreateFileW(RecordPath(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  std::string text;
  bool ours = ReadWhole(file, written_.size(), text) && text == written_;
  CloseHandle(file);
  return ours;
}

// A mark added to this run's record and flushed: the point it marks is passed. Another
// card's record takes none (ERROR_FILE_INVALID).
bool CardUpdate::Mark(const char* mark) {
  if (!RecordIsThisRuns()) {
    SetLastError(Exists(RecordPath()) ? ERROR_FILE_INVALID : ERROR_FILE_NOT_FOUND);
    return false;
  }
  HANDLE file = CreateFileW(RecordPath(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  std::string line = std::string(mark) + "\n";
  DWORD put = 0;
  bool written = SetFilePointer(file, 0, nullptr, FILE_END) != INVALID_SET_FILE_POINTER &&
                 WriteFile(file, line.data(), static_cast<DWORD>(line.size()), &put, nullptr) && put == line.size();
  written_.append(line, 0, put);  // what the card holds, a line cut short too
  written = written && FlushFileBuffers(file);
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
  FoldedNames seen;
  seen.Add(root_);
  auto add = [&](const CString& path) {
    CString parent = GetDirectoryPart(path);
    if (seen.Add(parent)) folders.push_back(parent);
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

bool CardUpdate::Repair() {
  switch (ReadRecord()) {
    case RecordRead::kNone:
      return true;
    case RecordRead::kUnreadable:
      TraceCopy(u"the update's own leftovers are put back or removed without it, and the record is replaced");
      result_.repair = CardRepair::kUnreadable;
      replaceRecord_ = true;
      return true;
    case RecordRead::kRead:
      break;
  }
  TraceCopy(u"finishing an interrupted update of the card");
  const bool forward = record_.phase == SwapRecord::Phase::kCommitted;
  if (!Settle(forward)) {
    // The record stays, and so does every copy it accounts for: the next run takes it up
    // again, and nothing of this update goes onto a card it would leave a mix.
    CString text;
    text.Format(
        u"the interrupted update cannot be %s as its record says (%s, error %u); the record stays for the "
        u"next copy",
        forward ? u"finished" : u"undone", stepEntry_.GetString(), static_cast<unsigned>(stepError_));
    TraceCopy(text);
    result_.repair = forward ? CardRepair::kNotCompleted : CardRepair::kNotUndone;
    result_.card = CardState::kInterrupted;
    result_.asideRemains = std::any_of(record_.entries.begin(), record_.entries.end(),
                                       [&](const SwapRecord::Entry& e) { return Exists(Path(e.name) + kAsideSuffix); });
    SetFailure(stepEntry_, stepError_);
    return false;
  }
  result_.repair = (forward ? wentBack_ : wentOn_) ? CardRepair::kMixed
                   : forward                       ? CardRepair::kCompleted
                                                   : CardRepair::kUndone;
  record_ = SwapRecord{};
  return true;
}

bool CardUpdate::Drop(const CString& path, bool keepSystem) {
  CString failed;
  return RemoveTree(path, &failed, keepSystem) || StepFailed(failed);
}

bool CardUpdate::Rename(const CString& from, const CString& to) { return MoveFileW(from, to) || StepFailed(from); }

// Undoes an entry the update ships, as the record says: the old one back under its name,
// the new one and its staged copy gone.
bool CardUpdate::UndoShipped(const SwapRecord::Entry& e) {
  CString target = Path(e.name), aside = target + kAsideSuffix, staged = target + kStagedSuffix;
  if (e.old && Exists(aside)) {  // then what stands at the target is new
    if (!Drop(target) || !Rename(aside, target)) return false;
  } else if (!e.old && record_.phase >= SwapRecord::Phase::kSwapping && !Exists(staged)) {
    // The new one, given its name. The folders marked system that the device has made in
    // a new application folder since stay where it keeps them, as every update keeps them.
    if (!Drop(target, e.name.CompareNoCase(kApplicationFolder) == 0)) return false;
  }
  return Drop(staged);
}

// Settles an entry of the record that this update does not ship, by steps that cannot
// touch what is not that copy's: a copy under the update's suffixes removed (a staged
// one; a set-aside one once the new one at the entry's name is known whole), a set-aside
// or whole staged copy given the name where nothing stands. The record's way where these
// steps reach it, else the other way; an entry neither reaches is left as it stands.
CardUpdate::Settled CardUpdate::SettleUnshipped(const SwapRecord::Entry& e, bool forward) {
  const CString target = Path(e.name), aside = target + kAsideSuffix, staged = target + kStagedSuffix;
  const bool hasTarget = Exists(target), hasAside = e.old && Exists(aside), hasStaged = Exists(staged);
  // Staged copies were whole and flushed before the swap mark: only after it can one
  // have taken the entry's name, and only then may one be given it.
  const bool swapped = record_.phase >= SwapRecord::Phase::kSwapping;
  const Settled along = forward ? Settled::kAsMade : Settled::kAsBefore;
  auto done = [](bool steps, Settled settled) { return steps ? settled : Settled::kFailed; };
  if (hasTarget && hasAside)  // the new copy at the name is whole once its staged copy is gone
    return swapped && !hasStaged ? done(Drop(aside), Settled::kAsMade) : Settled::kLeft;
  if (hasTarget && !e.old) return !hasStaged && swapped ? Settled::kAsMade : Settled::kLeft;
  if (hasTarget) return done(Drop(staged), along);  // the old one at its name, or one settled before
  // Nothing at the entry's name.
  if (hasAside && !(forward && hasStaged)) return done(Rename(aside, target) && Drop(staged), Settled::kAsBefore);
  if (hasStaged && swapped && (forward || e.old))
    return done(Rename(staged, target) && (!hasAside || Drop(aside)), Settled::kAsMade);
  if (!e.old) return done(Drop(staged), Settled::kAsBefore);
  return Settled::kLeft;
}

// Undoes an update not committed, last entry first, or finishes a committed one: every
// entry as the record says, then the folders made for it that are empty, then the record.
bool CardUpdate::Settle(bool forward) {
  auto settle = [&](const SwapRecord::Entry& e) {
    CString target = Path(e.name);
    if (update_.Ships(e.name))
      return forward ? Drop(target + kAsideSuffix) && Drop(target + kStagedSuffix) : UndoShipped(e);
    static const char16_t* const kHow[] = {u"", u"undone", u"finished",
                                           u"left as it stands, as the card does not hold it as the record says"};
    Settled settled = SettleUnshipped(e, forward);
    if (settled == Settled::kFailed) return false;
    if (settled == Settled::kAsMade) wentOn_ = true;
    if (settled == Settled::kAsBefore) wentBack_ = true;
    if (settled == Settled::kLeft) result_.leftAsTheyStand.push_back(target);
    TraceCopy(u"the record names " + target + u", which this update does not ship: " +
              kHow[static_cast<int>(settled)]);
    return true;
  };
  if (forward) {
    for (const auto& e : record_.entries)
      if (!settle(e)) return false;
  } else {
    for (auto e = record_.entries.rbegin(); e != record_.entries.rend(); ++e)
      if (!settle(*e)) return false;
  }
  // Whichever way their entries went, the folders made for them go once nothing is in them.
  for (auto folder = record_.made.rbegin(); folder != record_.made.rend(); ++folder) {
    CString path = Path(*folder);
    if (!IsFolder(path)) continue;
    if (!IsEmptyFolder(path)) {
      if (!forward) TraceCopy(u"kept " + path + u", made for the update: it is not empty");
    } else if (!RemoveDirectoryW(path)) {
      return StepFailed(path);
    }
  }
  if (!FlushTouched()) return StepFailed(root_);
  return RemoveRecord() || StepFailed(RecordPath());
}

// A failure or a cancel before the commit: the card put back as it was, when it is still
// the card this run wrote its record on.
CopyResult CardUpdate::Abort() {
  bool ours = RecordIsThisRuns();
  if (!ours) TraceCopy(u"the record on the card is not this copy's: the card was changed, and nothing is undone on it");
  if (!ours || !Rollback()) result_.card = renamed_ ? CardState::kIncomplete : CardState::kLeftovers;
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
  if (Exists(target) ? !RemoveTree(aside) : !MoveFileW(aside, target)) return WriteFailed(aside);
  result_.leftoversCleared = true;
  return true;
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
  FoldedNames folders;  // looked at already
  for (Entry& e : entries_) {
    if (!ClearUnrecorded(e.target)) return false;
    e.old = Exists(e.target);
    record_.entries.push_back({e.target.Mid(root_.GetLength()), e.old});
    if (e.folder) continue;
    // Folders a new file needs, made before it is staged and gone again with an undo;
    // the card has one folder for names that differ only in case. Looked at from the
    // file up, as far as one that is there or was looked at before.
    const std::u16string target = e.target.GetString();
    const size_t top = root_.GetLength();
    std::vector<CString> missing;  // deepest first
    for (size_t i = target.rfind(u'\\'); i != std::u16string::npos && i >= top; i = target.rfind(u'\\', i - 1)) {
      CString folder = e.target.Left(static_cast<int>(i));
      if (!folders.Add(folder) || IsFolder(folder)) break;
      missing.push_back(folder.Mid(top));
    }
    record_.made.insert(record_.made.end(), missing.rbegin(), missing.rend());
  }
  if (entries_[0].old) FindSystemFolders(entries_[0].target, CString());
  return true;
}

bool CardUpdate::Copy(const CString& from, const CString& to) {
  CString failed;
  if (CopyFlushed(from, to, &failed)) return true;
  // An unpacked file this computer cannot read is not the card's failure.
  if (failed.Left(root_.GetLength()).CompareNoCase(root_) != 0)
    return Fail(CopyOutcome::kSourceFailed, failed, GetLastError());
  return WriteFailed(failed);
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

bool CardUpdate::SwapName(const CString& from, const CString& to) {
  renamed_ = true;
  return MoveFileW(from, to) || WriteFailed(from);
}

// The old entries aside, the new ones in; past the first rename there is no stopping.
// The record says so before the first, and says the update is complete after the last.
bool CardUpdate::Swap() {
  if (!Mark(kSwapMark)) return WriteFailed(RecordPath());
  record_.phase = SwapRecord::Phase::kSwapping;  // an undo takes entries for renamed only from here
  for (const Entry& e : entries_) {
    if (e.old && !SwapName(e.target, e.target + kAsideSuffix)) return false;
    if (!SwapName(e.target + kStagedSuffix, e.target)) return false;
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
  if (!Repair() || !Plan() || Stop()) return result_;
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
