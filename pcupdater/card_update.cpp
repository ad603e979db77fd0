#include "card_update.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <set>
#include <utility>

#include "file_utils.h"
#include "kernel/files.h"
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

// Every file below a folder ("...\\"), hidden and system ones too, with its size, in one
// walk: its path relative to `top`.
void ListFilesBelow(const CString& top, const CString& relative, std::vector<std::pair<CString, ULONGLONG>>& files) {
  WIN32_FIND_DATA data{};
  HANDLE find = FindFirstFileW(top + relative + u"*", &data);
  if (find == INVALID_HANDLE_VALUE) return;
  do {
    if (IsDots(data)) continue;
    const CString name = relative + data.cFileName;
    if (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)
      ListFilesBelow(top, name + u"\\", files);
    else
      files.emplace_back(name, (static_cast<ULONGLONG>(data.nFileSizeHigh) << 32) | data.nFileSizeLow);
  } while (FindNextFileW(find, &data));
  FindClose(find);
}

// Asked before each change to the card; false (with ERROR_MEDIA_CHANGED) stops it.
using MayChangeCard = std::function<bool()>;

// A folder with everything in it, folders marked system included (emptying keeps
// those), or with `keepSystem` all but those, the folder staying when it holds one. The
// listing tells a link as a file: the link goes, never what it names. On failure,
// `failed` is the first entry that would not go, with the system's error; a card found
// changed stops it at once.
bool RemoveFolder(const CString& path, CString* failed, bool keepSystem, const MayChangeCard& mayChange) {
  DWORD firstError = 0;
  for (const auto& [name, attributes] : Entries(path)) {
    const bool folder = (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
    if (folder && keepSystem && (attributes & FILE_ATTRIBUTE_SYSTEM)) continue;
    CString entry = path + u"\\" + name, inner = entry;
    bool removed =
        folder ? RemoveFolder(entry, &inner, keepSystem, mayChange) : mayChange() && DeleteFileForced(entry) != FALSE;
    if (!removed && GetLastError() == ERROR_MEDIA_CHANGED) {
      *failed = inner;
      return false;
    }
    if (!removed && !firstError) {
      firstError = GetLastError();
      *failed = inner;
    }
  }
  if (!mayChange()) {
    *failed = path;
    return false;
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

// An entry's own attributes, as the folder holding it lists them: a link is told as a
// file, never as what it names, so that nothing removes what it points at. Asked of the
// entry alone, so that removing each of many entries of one folder never lists it again.
DWORD ListedAttributes(const CString& path) {
  WIN32_FIND_DATA data{};
  HANDLE find = FindFirstFileW(path, &data);
  if (find == INVALID_HANDLE_VALUE) return INVALID_FILE_ATTRIBUTES;
  FindClose(find);
  return data.dwFileAttributes;
}

// A file or a folder with everything in it (RemoveFolder), as the folder holding it lists
// it. True when nothing is left; else false with the system's first error, and `failed`
// the entry it was about.
bool RemoveTree(const CString& path, CString* failed, bool keepSystem, const MayChangeCard& mayChange) {
  *failed = path;
  DWORD attributes = ListedAttributes(path);
  if (attributes == INVALID_FILE_ATTRIBUTES) return NotThere(GetLastError());
  return (attributes & FILE_ATTRIBUTE_DIRECTORY) ? RemoveFolder(path, failed, keepSystem, mayChange)
                                                 : mayChange() && DeleteFileForced(path) != FALSE;
}

// Every entry below a folder, each folder before what it holds, relative to `top`. A link,
// or anything else that does not open as a plain file, is kOther, never walked into.
void ListTree(const CString& top, const CString& relative, card_undo::Listing& out) {
  for (const auto& [name, attributes] : Entries(relative.IsEmpty() ? top : top + u"\\" + relative)) {
    const CString path = relative.IsEmpty() ? name : relative + u"\\" + name;
    const bool folder = (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
    card_undo::Kind kind = folder ? card_undo::Kind::kFolder : card_undo::Kind::kFile;
    if (!folder) {
      const DWORD own = (attributes & FILE_ATTRIBUTE_REPARSE_POINT) ? INVALID_FILE_ATTRIBUTES
                                                                    : GetFileAttributesW(top + u"\\" + path);
      if (own == INVALID_FILE_ATTRIBUTES || (own & FILE_ATTRIBUTE_DIRECTORY)) kind = card_undo::Kind::kOther;
    }
    out.push_back({path, kind, attributes & (FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM |
                                             FILE_ATTRIBUTE_ARCHIVE)});
    if (folder) ListTree(top, path, out);
  }
}

// The folders marked system below a folder, each whole (what lies below one is in it),
// relative to it: the device keeps its data in them, and emptying the folder keeps them.
void FindSystemFolders(const CString& folder, const CString& relative, std::vector<CString>& found) {
  for (const auto& [name, attributes] : Entries(folder)) {
    if (!(attributes & FILE_ATTRIBUTE_DIRECTORY)) continue;
    if (attributes & FILE_ATTRIBUTE_SYSTEM)
      found.push_back(relative + name);
    else
      FindSystemFolders(folder + u"\\" + name, relative + name + u"\\", found);
  }
}

std::vector<CString> SystemFolders(const CString& folder) {
  std::vector<CString> found;
  FindSystemFolders(folder, CString(), found);
  return found;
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

constexpr DWORD kMarks =
    FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_ARCHIVE;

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

// Whether two files hold the same bytes.
bool SameBytes(const CString& a, const CString& b) {
  const auto size = FileSize(a);
  if (!size || size != FileSize(b)) return false;
  HANDLE first = CreateFileW(a, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  if (first == INVALID_HANDLE_VALUE) return false;
  HANDLE second = CreateFileW(b, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  if (second == INVALID_HANDLE_VALUE) {
    CloseHandle(first);
    return false;
  }
  static thread_local std::vector<char> x(64 * 1024), y(64 * 1024);
  bool same = true;
  for (DWORD gotX = 0, gotY = 0; same;) {
    same = ReadFile(first, x.data(), static_cast<DWORD>(x.size()), &gotX, nullptr) &&
           ReadFile(second, y.data(), static_cast<DWORD>(y.size()), &gotY, nullptr) && gotX == gotY &&
           std::memcmp(x.data(), y.data(), gotX) == 0;
    if (gotX == 0) break;
  }
  CloseHandle(first);
  CloseHandle(second);
  return same;
}

// Whole lines of the record with their line end.
size_t LineSize(const char* head, const CString& name) {
  return std::strlen(head) + plat::ToUtf8(name.GetString()).size() + 1;
}

constexpr size_t kCopyIdLength = 16;

// Names seen so far, as the card compares them: without regard to case.
class FoldedNames {
 public:
  bool Add(const CString& name) { return names_.insert(Folded(name).GetString()).second; }
  bool Has(const CString& name) const { return names_.count(Folded(name).GetString()) != 0; }

 private:
  std::set<std::u16string> names_;
};

// The bytes a record of this plan takes on the card once written, with the copy id it is
// given then, and both its marks.
size_t RecordSizeWithMarks(SwapRecord plan) {
  if (plan.id.empty()) plan.id.assign(kCopyIdLength, '0');
  return PlaceLines(plan).size() + std::strlen(kSwapMark) + std::strlen(kCommitMark) + 2;
}

// A name of the record's below the application folder ("{...}\Maps"), relative to it.
CString BelowApplication(const CString& name) { return name.Mid(CString(kApplicationFolder).GetLength() + 1); }

}  // namespace

void TraceCopy(const CString& text) { OutputDebugStringW(u"CopyWorker: " + text + u"\n"); }

// ---- The update's entries ----------------------------------------------------------------

UpdateEntries::UpdateEntries() {
  SwapRecord app;  // the application folder, the plan's end and both marks
  app.entries.push_back({kApplicationFolder, true});
  recordBound_ = RecordSizeWithMarks(app);
}

// A listed name as the extraction writes it: "/" or "\\" between its parts, "." parts and
// empty ones (repeated separators, one at the start) dropped. A name that ends with a
// separator is a folder's: true in `folder`.
CString ExtractedName(const CString& listed, bool* folder) {
  CString name, part;
  const int length = listed.GetLength();
  *folder = length > 0 && (listed[length - 1] == u'/' || listed[length - 1] == u'\\');
  for (int i = 0; i <= length; ++i) {
    if (i < length && listed[i] != u'/' && listed[i] != u'\\') {
      part += listed[i];
      continue;
    }
    if (!part.IsEmpty() && part != u".") name += (name.IsEmpty() ? u"" : u"\\") + part;
    part.Empty();
  }
  return name;
}

void UpdateEntries::Add(const CString& file) {
  bool folder = false;
  CString name = ExtractedName(file, &folder);
  if (name.IsEmpty() || folder) return;  // the folders above files come with the files
  CString folded = Folded(name);
  if (folded.Find(Folded(kApplicationFolder) + u"\\") == 0) {  // a line of the record's
    if (appFiles_.insert(folded.GetString()).second) recordBound_ += LineSize("brought old ", name);
    return;
  }
  if (!files_.insert(folded.GetString()).second) return;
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
    : root_(cardRoot), update_(std::move(update)), cancelled_(std::move(cancelled)), record_(cardRoot) {}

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
  // A card pulled or changed fails its calls as anything else would: told apart by its
  // volume and its record, and then nothing more, not even a probe, is written to it.
  if (error != ERROR_MEDIA_CHANGED && record_.VolumeChanged()) error = ERROR_MEDIA_CHANGED;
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
    case ERROR_MEDIA_CHANGED:
      Fail(CopyOutcome::kCardChanged, CString(), error);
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
  if (stepError_ != ERROR_MEDIA_CHANGED && record_.VolumeChanged()) stepError_ = ERROR_MEDIA_CHANGED;
  TraceCopy(u"cannot finish " + entry);
  return false;
}

// ---- Flushing what the record names ----

// The folders holding the record's entries and made folders, each once.
std::vector<CString> CardUpdate::TouchedFolders() const {
  std::vector<CString> folders{root_};
  FoldedNames seen;
  seen.Add(root_);
  auto add = [&](const CString& path) {
    CString parent = GetDirectoryPart(path);
    if (seen.Add(parent)) folders.push_back(parent);
  };
  for (const auto& e : plan().entries) add(Path(e.name));
  for (const CString& folder : plan().made) add(Path(folder));
  return folders;
}

bool CardUpdate::FlushTouched() {
  for (const CString& folder : TouchedFolders())
    if (IsFolder(folder) && !FlushOnCard(folder, true)) return false;
  return true;
}

// ---- Finishing and undoing, from the record alone ----------------------------------------
// Each step looks at the card first, so that a run cut short in the middle of one is
// taken up again by the next, and acts only while the card holds the record.

namespace {

// ---- How each entry of a record is settled ----
// One row a state of an entry of the record, the first that matches taken: whether this
// update ships it (this run's own record ships every entry it names), whether the record
// calls it old (something stood at its name), what the card holds of it (T at its name,
// A its set-aside copy, an old entry's only, S its staged copy; "-" not there, "?"
// either), when ("past": the swap mark is on the card; a record is finished forward only
// once its commit mark is, and undone back before), the steps, in this order, and what
// the box and the trace may claim of it then.
//
//   ships old  T A S  when       way      steps                        claim
//   yes   ?    ? ? ?             forward  drop A, drop S               as made
//   yes   old  ? A ?             back     drop T, A to T, drop S       as before
//   yes   new  ? - -  past       back     drop T                       as before
//   yes   old  T - -             back     -                            at its name
//   yes   ?    ? ? ?             back     drop S                       as before
//   no    old  T A -  past       either   (note) drop A                as made
//   no    old  T - S             either   drop S                       as before
//   no    old  T - -             either   -                            at its name
//   no    old  - A S             back     A to T, drop S               as before
//   no    old  - A S             forward  S to T, drop A               as made
//   no    old  - A -             either   A to T                       as before
//   no    old  - - S  past       either   (note) S to T                as made
//   no    new  T - -  past       either   -                            as made
//   no    new  - ? ?             back     drop S                       as before
//   no    new  - - S             forward  S to T                       as made
//   no    new  - - -             forward  -                            as before
//   no    ?    ? ? ?             either   drop S                       left as it stands
//
// For an entry it does not ship a repair touches only copies under the update's suffixes
// and gives a name only where nothing stands; a staged copy is only ever the update's, so
// it goes whatever else stays. "(note)": going back, the entry is marked in the record
// first, as the card alone could not tell it from one undone (NoteAsMade). "at its name":
// what stands there is as before or as made by an earlier repair (AtItsName). For the
// application folder "drop T" keeps the folders marked system, and "drop T, A to T" gives
// the old application back beside the device's data as its plan says (RestoreApplication,
// card_undo.h); a repair that could not do so without losing the device's data finishes
// the update instead while every entry it ships still has its new copy.
enum Has : std::uint8_t { kNo, kYes, kAny };
enum class When : std::uint8_t { kAlways, kPast };
enum class Way : std::uint8_t { kEither, kForward, kBack };
enum Step : std::uint8_t { kNote = 1, kDropT = 2, kAToT = 4, kSToT = 8, kDropA = 16, kDropS = 32 };
enum class Claim : std::uint8_t { kAsBefore, kAsMade, kAtItsName, kLeft };
struct SettleRow {
  bool ships;
  Has old, t, a, s;
  When when;
  Way way;
  std::uint8_t steps;
  Claim claim;
};
constexpr SettleRow kSettleRows[] = {
    {true, kAny, kAny, kAny, kAny, When::kAlways, Way::kForward, kDropA | kDropS, Claim::kAsMade},
    {true, kYes, kAny, kYes, kAny, When::kAlways, Way::kBack, kDropT | kAToT | kDropS, Claim::kAsBefore},
    {true, kNo, kAny, kNo, kNo, When::kPast, Way::kBack, kDropT, Claim::kAsBefore},
    {true, kYes, kYes, kNo, kNo, When::kAlways, Way::kBack, 0, Claim::kAtItsName},
    {true, kAny, kAny, kAny, kAny, When::kAlways, Way::kBack, kDropS, Claim::kAsBefore},
    {false, kYes, kYes, kYes, kNo, When::kPast, Way::kEither, kNote | kDropA, Claim::kAsMade},
    {false, kYes, kYes, kNo, kYes, When::kAlways, Way::kEither, kDropS, Claim::kAsBefore},
    {false, kYes, kYes, kNo, kNo, When::kAlways, Way::kEither, 0, Claim::kAtItsName},
    {false, kYes, kNo, kYes, kYes, When::kAlways, Way::kBack, kAToT | kDropS, Claim::kAsBefore},
    {false, kYes, kNo, kYes, kYes, When::kAlways, Way::kForward, kSToT | kDropA, Claim::kAsMade},
    {false, kYes, kNo, kYes, kNo, When::kAlways, Way::kEither, kAToT, Claim::kAsBefore},
    {false, kYes, kNo, kNo, kYes, When::kPast, Way::kEither, kNote | kSToT, Claim::kAsMade},
    {false, kNo, kYes, kAny, kNo, When::kPast, Way::kEither, 0, Claim::kAsMade},
    {false, kNo, kNo, kAny, kAny, When::kAlways, Way::kBack, kDropS, Claim::kAsBefore},
    {false, kNo, kNo, kAny, kYes, When::kAlways, Way::kForward, kSToT, Claim::kAsMade},
    {false, kNo, kNo, kAny, kNo, When::kAlways, Way::kForward, 0, Claim::kAsBefore},
    {false, kAny, kAny, kAny, kAny, When::kAlways, Way::kEither, kDropS, Claim::kLeft},
};

constexpr bool Matches(Has has, bool is) { return has == kAny || (has == kYes) == is; }

// The row for an entry; the last one matches every entry.
constexpr const SettleRow& RowFor(bool ships, bool old, bool t, bool a, bool s, bool past, bool forward) {
  for (const SettleRow& row : kSettleRows)
    if (row.ships == ships && Matches(row.old, old) && Matches(row.t, t) && Matches(row.a, a) && Matches(row.s, s) &&
        (row.when == When::kAlways || past) && (row.way == Way::kEither || (row.way == Way::kForward) == forward))
      return row;
  return kSettleRows[std::size(kSettleRows) - 1];
}
static_assert(RowFor(true, true, true, true, false, true, false).steps == (kDropT | kAToT | kDropS));
static_assert(RowFor(false, true, false, true, true, true, true).claim == Claim::kAsMade);
static_assert(RowFor(false, false, true, false, true, false, false).claim == Claim::kLeft);

}  // namespace

bool CardUpdate::Repair() {
  record_.TakeVolume();
  switch (record_.ReadFromCard()) {
    case CardRecord::Read::kNone:
      return true;
    case CardRecord::Read::kUnreadable:
      TraceCopy(u"the copy goes on without the unreadable record; the record is replaced");
      result_.repair = CardRepair::kUnreadable;
      record_.ReplaceOnWrite();
      return true;
    case CardRecord::Read::kRead:
      break;
  }
  TraceCopy(u"finishing an interrupted update of the card");
  const bool committed = plan().phase == SwapRecord::Phase::kCommitted;
  // Undoing it would put the device's data apart, and every new entry is on the card: it
  // goes on to its end instead (an earlier repair may have said so).
  const bool forward = committed || plan().goesOn || FinishesInstead();
  result_.finishedForDevicesData = forward && !committed;
  if (!((committed || !forward || FinishSwap()) && Settle(forward))) {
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
    if (stepError_ != ERROR_MEDIA_CHANGED) TellWhatStays();
    SetFailure(stepEntry_, stepError_);
    return false;
  }
  result_.repair = (forward ? wentBack_ : wentOn_) ? CardRepair::kMixed
                   : forward                       ? CardRepair::kCompleted
                                                   : CardRepair::kUndone;
  plan() = SwapRecord{};
  return true;
}

// What the record's entries hold after a repair or an undo that could not be carried
// out, for the box: at their names, and beside them, judged by their files. An
// application folder that holds no file but the device's data holds neither software.
void CardUpdate::TellWhatStays() {
  const bool past = plan().phase >= SwapRecord::Phase::kSwapping;
  // Going forward, an old entry whose new copy took its name may have lost its old copy.
  const bool forward = plan().phase == SwapRecord::Phase::kCommitted || plan().goesOn;
  bool before = false, made = false;
  result_.atNeither.clear();
  result_.madeLeft.clear();
  for (const auto& e : plan().entries) {
    const CString target = Path(e.name);
    bool t = Exists(target);
    const bool a = e.old && Exists(target + kAsideSuffix), s = Exists(target + kStagedSuffix);
    result_.asideRemains = result_.asideRemains || a;
    result_.stagedRemains = result_.stagedRemains || s;
    if (t && IsFolder(target) && e.name.CompareNoCase(kApplicationFolder) == 0) {
      const card_undo::Plan undo = card_undo::PlanUndo(UndoFacts(target, !s));
      for (const CString& made : undo.madeLeft) result_.madeLeft.push_back(target + u"\\" + made);
      if (!undo.holdsSoftware && (a || !e.old)) {
        t = false;
        result_.onlyDevicesData = result_.onlyDevicesData || undo.holdsDevicesFolder;
        if (!e.old && !s) {  // a first install's folder, emptied: nothing stood there before
          before = true;
          continue;
        }
      }
    }
    const bool renamed = forward && Ships(e.name);  // each shipped one, going forward
    const bool isNew = t && past && (e.old ? !s && (a || e.madeByRepair || renamed) : !s);
    made = made || isNew;
    if (e.old && !t)
      result_.atNeither.push_back(target);  // the old one set aside, the new one not (or no longer) in its place
    else if (!isNew)
      before = true;
  }
  for (const CString& folder : plan().made)
    if (IsFolder(Path(folder)) && !FolderHoldsFiles(Path(folder) + u"\\", false))
      result_.madeLeft.push_back(Path(folder));
  result_.atTheNames = !made     ? (before ? AtTheNames::kBefore : AtTheNames::kNone)
                       : !before ? AtTheNames::kThatCopy
                                 : AtTheNames::kPartly;
  result_.recordStays = Exists(RecordPath());
}

bool CardUpdate::Drop(const CString& path, bool keepSystem) {
  CString failed;
  return RemoveTree(path, &failed, keepSystem, [this] { return record_.MayChange(); }) || StepFailed(failed);
}

bool CardUpdate::Rename(const CString& from, const CString& to) {
  return (record_.MayChange() && MoveFileW(from, to)) || StepFailed(from);
}

// An old entry with nothing beside it: what stands at its name. Past the swap mark and
// before the commit only a repair leaves this, having dropped either the staged copy (the
// old one stayed) or the set-aside copy (the new one stayed), and only the record's note
// tells which; a record of an earlier make has none.
CardUpdate::Settled CardUpdate::AtItsName(const SwapRecord::Entry& e, bool forward) const {
  if (plan().phase < SwapRecord::Phase::kSwapping) return Settled::kAsBefore;
  if (forward || e.madeByRepair) return Settled::kAsMade;
  return plan().id.empty() ? Settled::kEither : Settled::kAsBefore;
}

// What the undo of the application folder is planned from: the folder at the name, its
// old copy set aside, and the record's word on what the update ships into it and which
// folders the device kept its data in. `tookName`: the staged folder took the name, so
// the device may have used it.
card_undo::Facts CardUpdate::UndoFacts(const CString& target, bool tookName) const {
  card_undo::Facts facts;
  facts.tookName = tookName;
  if (IsFolder(target)) ListTree(target, CString(), facts.atName);
  const CString aside = target + kAsideSuffix;
  if (IsFolder(aside)) ListTree(aside, CString(), facts.aside);
  for (const auto& b : plan().brought) facts.ships.push_back(BelowApplication(b.name));
  for (const auto& k : plan().kept) facts.kept.push_back({BelowApplication(k.name), k.back});
  return facts;
}

// The application folder set aside back under its name, with the device's data as the
// device left it at the name, by the plan made from both folders and the record; the
// set-aside folder takes the name last, so that an undo cut short leaves the device's data
// at one of the two names.
bool CardUpdate::RestoreApplication(const CString& target, const CString& aside) {
  const card_undo::Plan undo = card_undo::PlanUndo(UndoFacts(target, !Exists(target + kStagedSuffix)));
  if (!IsFolder(target)) return Drop(target) && Rename(aside, target);
  return card_undo::CarryOut(undo, target, aside, *this);
}

bool CardUpdate::Remove(const CString& path, card_undo::Kind kind) {
  if (kind != card_undo::Kind::kFolder)  // a link goes itself
    return (record_.MayChange() && DeleteFileForced(path)) || NotThere(GetLastError()) || StepFailed(path);
  CString failed;
  return RemoveFolder(path, &failed, false, [this] { return record_.MayChange(); }) ||
         (failed == path && NotThere(GetLastError())) || StepFailed(failed);
}

bool CardUpdate::MakeFolder(const CString& path, DWORD marks) {
  return (record_.MayChange() && CreateDirectoryW(path, nullptr) && (!marks || SetFileAttributesW(path, marks))) ||
         StepFailed(path);
}

// A folder the device marks system at the name is marked so in the old application too,
// so that the next update keeps it; a mark the device took off stays, as nothing of the
// device's is lost by it.
bool CardUpdate::AddSystemMark(const CString& path) {
  const DWORD old = GetFileAttributesW(path);
  return (old != INVALID_FILE_ATTRIBUTES && record_.MayChange() &&
          SetFileAttributesW(path, (old & kMarks) | FILE_ATTRIBUTE_SYSTEM)) ||
         StepFailed(path);
}

bool CardUpdate::Alike(const CString& a, const CString& b) { return SameBytes(a, b); }

// Said once it is so: the box names only what this run kept apart.
void CardUpdate::KeptApart(const CString& to) {
  const CString kept = Path(kApplicationFolder) + u"\\" + to;
  TraceCopy(u"the device's data that cannot go back in its place is kept as " + kept);
  result_.keptApart.push_back(kept);
}

bool CardUpdate::NoteKept(size_t kept) {
  return kept < plan().kept.size() && (record_.NoteCarriedBack(plan().kept[kept]) || StepFailed(RecordPath()));
}

// One entry of the record settled by its row of the table above.
CardUpdate::Settled CardUpdate::SettleEntry(SwapRecord::Entry& e, bool ships, bool forward) {
  const CString target = Path(e.name), aside = target + kAsideSuffix, staged = target + kStagedSuffix;
  const bool t = Exists(target), a = e.old && Exists(aside), s = Exists(staged);
  const SettleRow& row = RowFor(ships, e.old, t, a, s, plan().phase >= SwapRecord::Phase::kSwapping, forward);
  const bool app = e.name.CompareNoCase(kApplicationFolder) == 0;
  auto has = [&row](Step step) { return (row.steps & step) != 0; };
  if (has(kNote) && !forward && !record_.NoteAsMade(e) && !StepFailed(RecordPath())) return Settled::kFailed;
  if (app && has(kAToT)) {
    if (!RestoreApplication(target, aside)) return Settled::kFailed;
  } else if ((has(kDropT) && !Drop(target, app)) || (has(kAToT) && !Rename(aside, target))) {
    return Settled::kFailed;
  }
  if ((has(kSToT) && !Rename(staged, target)) || (has(kDropA) && !Drop(aside)) || (has(kDropS) && !Drop(staged)))
    return Settled::kFailed;
  switch (row.claim) {
    case Claim::kAsBefore:
      return Settled::kAsBefore;
    case Claim::kAsMade:
      return Settled::kAsMade;
    case Claim::kAtItsName:
      return AtItsName(e, forward);
    case Claim::kLeft:
      return Settled::kLeft;
  }
  return Settled::kLeft;
}

// An entry the update ships still has its new copy, where the swap would leave it: staged
// with its name free or holding the old entry yet to be set aside, or at its name with the
// old one set aside beside it.
bool CardUpdate::HasItsNewCopy(const SwapRecord::Entry& e) const {
  const CString target = Path(e.name);
  const bool t = Exists(target), a = e.old && Exists(target + kAsideSuffix);
  if (Exists(target + kStagedSuffix)) return !t || (e.old && !a);
  return t && (!e.old || a);
}

// Whether the update is finished rather than undone: past the swap mark, the device's data
// at the name meets an entry the old application takes back, no repair has begun to undo
// it, and every entry it ships still has its new copy. Else the undo goes to its end.
bool CardUpdate::FinishesInstead() {
  if (plan().phase < SwapRecord::Phase::kSwapping || plan().goesBack) return false;
  const CString target = Path(kApplicationFolder), aside = target + kAsideSuffix;
  if (!IsFolder(target) || !IsFolder(aside) || Exists(target + kStagedSuffix)) return false;
  const CString blocked = card_undo::PlanUndo(UndoFacts(target, true)).blocked;
  if (blocked.IsEmpty()) return false;
  for (const auto& e : plan().entries) {
    if (!Ships(e.name) || HasItsNewCopy(e)) continue;  // those it does not ship go as far as they may
    TraceCopy(u"the device's " + target + u"\\" + blocked +
              u" cannot go back in its place, nor can the update be finished: " + Path(e.name) +
              u" lacks its new copy; it is kept beside the old application's entry");
    return false;
  }
  TraceCopy(u"the device's " + target + u"\\" + blocked +
            u" cannot go back into the old application beside its own entry there: the update is finished instead");
  return true;
}

// A record that goes on to its end though not committed: its note first, so that a repair
// cut short goes on the same way, then each entry it ships that is not renamed yet given
// its new copy's name as the swap would have. Settle then finishes it as a committed one.
bool CardUpdate::FinishSwap() {
  if (!record_.NoteGoesOn()) return StepFailed(RecordPath());
  for (const auto& e : plan().entries) {
    const CString target = Path(e.name), staged = target + kStagedSuffix;
    if (!Ships(e.name) || !Exists(staged)) continue;
    if ((e.old && Exists(target) && !Rename(target, target + kAsideSuffix)) || !Rename(staged, target)) return false;
  }
  return true;
}

// Undoes an update not committed, last entry first, or finishes a committed one: every
// entry as the record says, then the folders made for it that are empty, then the record.
bool CardUpdate::Settle(bool forward) {
  static const char16_t* const kHow[] = {u"", u"undone", u"finished",
                                         u"as it was before that copy or as that copy made it",
                                         u"left as it stands, as the card does not hold it as the record says"};
  auto settle = [&](SwapRecord::Entry& e) {
    const CString target = Path(e.name);
    const bool ships = Ships(e.name);
    const Settled settled = SettleEntry(e, ships, forward);
    if (settled == Settled::kFailed) return false;
    if (settled == Settled::kAsMade || settled == Settled::kEither) wentOn_ = true;
    if (settled == Settled::kAsBefore || settled == Settled::kEither) wentBack_ = true;
    if (settled == Settled::kLeft) result_.leftAsTheyStand.push_back(target);
    if (!ships)
      TraceCopy(u"the record names " + target + u", which this update does not ship: " +
                kHow[static_cast<int>(settled)]);
    else if (settled != (forward ? Settled::kAsMade : Settled::kAsBefore))  // as an earlier repair left it
      TraceCopy(u"the record names " + target + u": " + kHow[static_cast<int>(settled)]);
    return true;
  };
  // Once a step of the undo is taken the update cannot be finished any more: every run
  // after this one undoes it too.
  if (!forward && plan().phase >= SwapRecord::Phase::kSwapping && !record_.NoteGoesBack())
    return StepFailed(RecordPath());
  if (forward) {
    for (auto& e : plan().entries)
      if (!settle(e)) return false;
  } else {
    for (auto e = plan().entries.rbegin(); e != plan().entries.rend(); ++e)
      if (!settle(*e)) return false;
  }
  // Whichever way their entries went, the folders made for them go once nothing is in them.
  for (auto folder = plan().made.rbegin(); folder != plan().made.rend(); ++folder) {
    CString path = Path(*folder);
    if (!IsFolder(path)) continue;
    if (!IsEmptyFolder(path)) {
      if (!forward) TraceCopy(u"kept " + path + u", made for the update: it is not empty");
    } else if (!record_.MayChange() || !RemoveDirectoryW(path)) {
      return StepFailed(path);
    }
  }
  if (!FlushTouched()) return StepFailed(root_);
  return record_.Remove() || StepFailed(RecordPath());
}

// A failure or a cancel before the commit: the card put back as it was, while it is
// still the card that holds this run's record.
CopyResult CardUpdate::Abort() {
  if (!Rollback()) {
    if (stepError_ == ERROR_MEDIA_CHANGED) {
      SetFailure(stepEntry_, stepError_);
      result_.card = CardState::kIncomplete;
    } else if (renamed_) {
      TellWhatStays();
      result_.card = CardState::kUndoStopped;
    } else {
      result_.card = CardState::kLeftovers;
    }
  }
  return result_;
}

// ---- The update -------------------------------------------------------------------------

// The update's entries, from the unpacked folder alone: the application folder, every
// file outside it, and the application's files.
void CardUpdate::List() {
  const CString app = CString(kApplicationFolder) + u"\\";
  entries_.push_back({Path(kApplicationFolder), source_ + app, true, false});
  std::vector<std::pair<CString, ULONGLONG>> files;
  ListFilesBelow(source_, CString(), files);
  for (const auto& [file, size] : files) {
    result_.neededBytes += size;
    if (file.Left(app.GetLength()).CompareNoCase(app) == 0)
      appFiles_.push_back(file.Mid(app.GetLength()));
    else
      entries_.push_back({Path(file), source_ + file, false, false});
  }
}

// A name the copy will make, `entry` the one the user knows it by: refused when longer
// than the card takes.
bool CardUpdate::Fits(const CString& path, const CString& entry) {
  DWORD error = plat::CheckPathFits(path.GetString());
  if (error != ERROR_INVALID_NAME && error != ERROR_FILENAME_EXCED_RANGE) return true;
  TraceCopy(u"the card cannot hold the name " + path);
  return Fail(CopyOutcome::kNameTooLong, entry, error);
}

// Every name the copy will make is one the card can hold, those of the staged and the
// set-aside copies too: an update that could not be staged is refused before the card
// is touched, as its leftovers could not be named to be removed either.
bool CardUpdate::NamesFit() {
  for (const Entry& e : entries_)
    for (const char16_t* suffix : {kStagedSuffix, kAsideSuffix})
      if (!Fits(e.target + suffix, e.target)) return false;
  const CString app = entries_[0].target, staged = app + kStagedSuffix + u"\\";
  for (const CString& file : appFiles_)
    if (!Fits(staged + file, app + u"\\" + file)) return false;
  return true;
}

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
  const CString staged = target + kStagedSuffix, aside = target + kAsideSuffix;
  auto mayChange = [this] { return record_.MayChange(); };
  CString failed;
  if (Exists(staged)) {
    if (!RemoveTree(staged, &failed, false, mayChange)) return WriteFailed(failed);
    result_.leftoversCleared = true;
  }
  if (!Exists(aside)) return true;
  if (Exists(target) ? !RemoveTree(aside, &failed, false, mayChange)
                     : !(record_.MayChange() && MoveFileW(aside, target)))
    return WriteFailed(aside);
  result_.leftoversCleared = true;
  return true;
}

// The folders marked system in the old application, each with all it holds, to be
// copied into the new one: emptying the folder would keep them. One the update ships a
// file at or above is not carried, as the update's file stands in its place. Their names
// below the staged folder must fit the card too.
bool CardUpdate::KeepSystemFolders() {
  const CString app = entries_[0].target, staged = app + kStagedSuffix;
  FoldedNames shippedFiles;
  for (const CString& file : appFiles_) shippedFiles.Add(file);
  for (const CString& kept : SystemFolders(app)) {
    bool shipped = false;  // a file of the update at the folder or above it
    for (int at = kept.GetLength(); at > 0 && !shipped; at = kept.Left(at).ReverseFind(u'\\'))
      shipped = shippedFiles.Has(kept.Left(at));
    if (!shipped) kept_.push_back(kept);
  }
  std::vector<std::pair<CString, ULONGLONG>> files;  // relative to the application folder
  for (const CString& kept : kept_) ListFilesBelow(app + u"\\", kept + u"\\", files);
  for (const auto& [file, size] : files) {
    result_.neededBytes += size;
    if (!Fits(staged + u"\\" + file, app + u"\\" + file)) return false;
  }
  // The record names each kept folder the staged application carries, and every file the
  // update brings into the application, so that an undo can give the old application
  // back beside the device's data, whichever folders the device marks meanwhile.
  const CString name = CString(kApplicationFolder) + u"\\";
  for (const CString& kept : kept_) plan().kept.push_back({name + kept});
  for (const CString& file : appFiles_) plan().brought.push_back({name + file, Exists(app + u"\\" + file)});
  return true;
}

// The entries checked, the record's plan, and what an earlier copy left beside them.
bool CardUpdate::Plan() {
  if (!MayChange(root_)) return false;
  if (!IsFolder(root_)) return Fail(CopyOutcome::kCardFailed, root_, ERROR_PATH_NOT_FOUND);
  for (const Entry& e : entries_)
    if (!Check(e.target, e.folder)) return false;
  FoldedNames folders;  // looked at already
  for (Entry& e : entries_) {
    if (!ClearUnrecorded(e.target)) return false;
    e.old = Exists(e.target);
    plan().entries.push_back({e.target.Mid(root_.GetLength()), e.old});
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
    plan().made.insert(plan().made.end(), missing.rbegin(), missing.rend());
  }
  if (entries_[0].old && !KeepSystemFolders()) return false;
  if (RecordSizeWithMarks(plan()) > kRecordLimit) return Fail(CopyOutcome::kTooManyFiles, CString());
  return true;
}

bool CardUpdate::Copy(const CString& from, const CString& to) {
  if (!MayChange(to)) return false;
  CString failed;
  if (CopyFlushed(from, to, &failed)) return true;
  // An unpacked file this computer cannot read is not the card's failure.
  if (failed.Left(root_.GetLength()).CompareNoCase(root_) != 0)
    return Fail(CopyOutcome::kSourceFailed, failed, GetLastError());
  return WriteFailed(failed);
}

// The folders of the staged application folder that hold `relative` (a path below it),
// each made once, parents first: the staged folder is new, so each is missing until made.
bool CardUpdate::MakeStagedFolders(const CString& staged, const CString& relative) {
  for (int at = relative.Find(u'\\'); at >= 0; at = relative.Find(u'\\', at + 1)) {
    const CString folder = relative.Left(at);
    if (!stagedFolders_.insert(Folded(folder).GetString()).second) continue;
    if (!MayChange(staged + u"\\" + folder)) return false;
    if (!CreateDirectoryW(staged + u"\\" + folder, nullptr) && GetLastError() != ERROR_ALREADY_EXISTS)
      return WriteFailed(staged + u"\\" + folder);
    madeInStaged_.push_back(folder);
  }
  return true;
}

// The staged application folder's folders flushed, deepest first, then the folder itself.
bool CardUpdate::FlushStaged(const CString& staged) {
  for (auto folder = madeInStaged_.rbegin(); folder != madeInStaged_.rend(); ++folder)
    if (!FlushOnCard(staged + u"\\" + *folder, true)) return WriteFailed(staged + u"\\" + *folder);
  return FlushOnCard(staged, true) || WriteFailed(staged);
}

// A folder the old application kept (`kept`, below it), copied into the staged one with
// its marks; what the update brings at the same place stays the update's.
bool CardUpdate::CopyKept(const CString& old, const CString& staged, const CString& kept) {
  if (Stop()) return false;
  const CString from = old + u"\\" + kept, to = staged + u"\\" + kept;
  if (!IsFolder(to)) {
    if (Exists(to)) return true;  // the update's file
    if (!MakeStagedFolders(staged, kept + u"\\")) return false;
  }
  DWORD marks = GetFileAttributesW(from);
  if (marks != INVALID_FILE_ATTRIBUTES && !(MayChange(to) && SetFileAttributesW(to, marks & kMarks)))
    return WriteFailed(to);
  for (const auto& [name, attributes] : Entries(from)) {
    CString source = from + u"\\" + name, copy = to + u"\\" + name;
    if (attributes & FILE_ATTRIBUTE_DIRECTORY) {
      if (!CopyKept(old, staged, kept + u"\\" + name)) return false;
    } else if (!Exists(copy) && !IsFolder(source)) {  // a link to a folder is not carried
      if (Stop() || !Copy(source, copy)) return false;
    }
  }
  return true;
}

// Every new entry beside its target, flushed; nothing old is touched.
bool CardUpdate::Stage() {
  for (const CString& folder : plan().made)
    if (!MayChange(Path(folder)) || !CreateDirectoryW(Path(folder), nullptr)) return WriteFailed(Path(folder));
  for (const Entry& e : entries_) {
    if (Stop()) return false;
    CString staged = e.target + kStagedSuffix;
    if (!record_.MayChange(true)) return WriteFailed(staged);  // the volume too, once an entry
    if (!e.folder) {
      if (!Copy(e.from, staged)) return false;
      continue;
    }
    if (!MayChange(staged) || !CreateDirectoryW(staged, nullptr)) return WriteFailed(staged);
    for (const CString& file : appFiles_) {
      if (Stop()) return false;
      if (!MakeStagedFolders(staged, file) || !Copy(e.from + file, staged + u"\\" + file)) return false;
    }
    for (const CString& kept : kept_)
      if (!CopyKept(e.target, staged, kept)) return false;
    if (!FlushStaged(staged)) return false;
  }
  return FlushTouched() || WriteFailed(root_);
}

bool CardUpdate::SwapName(const CString& from, const CString& to) {
  if (!record_.MayChange()) return WriteFailed(from);
  renamed_ = true;
  return MoveFileW(from, to) || WriteFailed(from);
}

// The old entries aside, the new ones in; past the first rename there is no stopping.
// The record says so before the first, and says the update is complete after the last.
bool CardUpdate::Swap() {
  if (!record_.Mark(kSwapMark)) return WriteFailed(RecordPath());
  plan().phase = SwapRecord::Phase::kSwapping;  // an undo takes entries for renamed only from here
  for (const Entry& e : entries_) {
    if (e.old && !SwapName(e.target, e.target + kAsideSuffix)) return false;
    if (!SwapName(e.target + kStagedSuffix, e.target)) return false;
  }
  if (!FlushTouched()) return WriteFailed(root_);
  if (!record_.Mark(kCommitMark)) return WriteFailed(RecordPath());
  plan().phase = SwapRecord::Phase::kCommitted;
  return true;
}

CopyResult CardUpdate::Run(const CString& source) {
  source_ = source;
  if (update_.RecordBound() > kRecordLimit) {
    Fail(CopyOutcome::kTooManyFiles, CString());
    return result_;
  }
  List();
  if (!NamesFit() || !Repair() || !Plan() || Stop()) return result_;
  bool leftBehind = false;
  if (!record_.Write(&leftBehind)) {  // nothing staged: nothing to undo
    WriteFailed(RecordPath());
    if (leftBehind) result_.card = CardState::kLeftovers;
    return result_;
  }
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
