#include "card_record.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <random>
#include <utility>

#include "card_update.h"
#include "desktop/win32_desktop.h"
#include "file_utils.h"
#include "kernel/files.h"

namespace {

// How much of a record's start is compared before each change: its header and the
// copy's id, which tell one run's record from any other's.
constexpr size_t kHeadBytes = 64;

// The whole of an open file of at most `limit` bytes.
bool ReadWhole(HANDLE file, size_t limit, std::string& text) {
  DWORD high = 0;
  DWORD size = GetFileSize(file, &high);
  if (size == INVALID_FILE_SIZE || high != 0 || size > limit) return false;
  text.resize(size);
  DWORD got = 0;
  return ReadFile(file, text.data(), size, &got, nullptr) && got == size;
}

// The size and first bytes of an open record; nothing when they cannot be read.
std::optional<std::pair<ULONGLONG, std::string>> LookAt(HANDLE file) {
  DWORD high = 0;
  SetLastError(NO_ERROR);
  DWORD low = GetFileSize(file, &high);
  if (low == INVALID_FILE_SIZE && GetLastError() != NO_ERROR) return std::nullopt;
  ULONGLONG size = (static_cast<ULONGLONG>(high) << 32) | low;
  std::string head(static_cast<size_t>(std::min<ULONGLONG>(size, kHeadBytes)), '\0');
  DWORD got = 0;
  if (SetFilePointer(file, 0, nullptr, FILE_BEGIN) == INVALID_SET_FILE_POINTER ||
      !ReadFile(file, head.data(), static_cast<DWORD>(head.size()), &got, nullptr) || got != head.size())
    return std::nullopt;
  return std::make_pair(size, head);
}

// Tells one run's record from any other's, a copy of the same update on another card too.
std::string NewCopyId() {
  std::random_device random;
  char id[17];
  std::snprintf(id, sizeof id, "%08x%08x", static_cast<unsigned>(random()), static_cast<unsigned>(random()));
  return id;
}

}  // namespace

bool NotThere(DWORD error) {
  return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND || error == ERROR_INVALID_NAME ||
         error == ERROR_FILENAME_EXCED_RANGE;
}

bool FlushOnCard(const CString& path, bool folder) {
  HANDLE handle = CreateFileW(path, GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                              OPEN_EXISTING, folder ? FILE_FLAG_BACKUP_SEMANTICS : 0, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return false;
  BOOL flushed = FlushFileBuffers(handle);
  DWORD error = GetLastError();
  CloseHandle(handle);
  SetLastError(error);
  return flushed != FALSE;
}

void CardRecord::Seen::Append(const std::string& bytes) {
  size += bytes.size();
  if (head.size() < kHeadBytes) head += bytes.substr(0, kHeadBytes - head.size());
}

CardRecord::CardRecord(const CString& cardRoot) : root_(cardRoot) {}

void CardRecord::TakeVolume() {
  volumeKnown_ = GetVolumeInformationW(root_, nullptr, 0, &serial_, nullptr, nullptr, nullptr, 0) != FALSE;
  if (!volumeKnown_) TraceCopy(u"the SD card's volume cannot be told: only its record tells it from another");
}

bool CardRecord::SameVolume() const {
  if (!volumeKnown_) return true;
  DWORD serial = 0;
  if (GetVolumeInformationW(root_, nullptr, 0, &serial, nullptr, nullptr, nullptr, 0)) return serial == serial_;
  // A volume that cannot be read now is another only once its root is gone too (the card
  // pulled); a card whose calls fail stays the one it was.
  return !Pulled();
}

bool CardRecord::Pulled() const {
  if (GetFileAttributesW(root_) != INVALID_FILE_ATTRIBUTES) return false;
  const DWORD error = GetLastError();
  return NotThere(error) || error == ERROR_NOT_READY;
}

// Whether the card holds the record this run read or wrote, or none when it expects
// none: a card changed since holds another or none.
bool CardRecord::SameRecord() const {
  HANDLE file = CreateFileW(Path(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  if (file == INVALID_HANDLE_VALUE) return NotThere(GetLastError()) ? !seen_.present : seen_.present && !seen_.opened;
  auto now = LookAt(file);
  CloseHandle(file);
  return seen_.present && seen_.opened && now && now->first == seen_.size && now->second == seen_.head;
}

bool CardRecord::MayChange(bool askVolume) {
  // A card that holds the record this run wrote, with its copy id, is this card: no other
  // holds that record, and a copy of the card made bit for bit would have its serial
  // too. So the volume is asked before each change until then, and after that where the
  // caller asks for it and on every call that fails; its bookkeeping would otherwise
  // cost the copy of many small folders more than their own writes.
  if (!changed_ && (!SameRecord() || ((!own_ || askVolume) && !SameVolume()))) {
    changed_ = true;
    TraceCopy(
        u"the SD card was changed: it is not the volume or does not hold the record this copy began on; "
        u"nothing more is done on it");
  }
  if (changed_) SetLastError(ERROR_MEDIA_CHANGED);
  return !changed_;
}

bool CardRecord::VolumeChanged() {
  if (!changed_ && volumeKnown_ && (!SameVolume() || Pulled())) {
    changed_ = true;
    TraceCopy(u"the SD card was pulled or changed: nothing more is done on it");
  }
  return changed_;
}

CardRecord::Read CardRecord::ReadFromCard() {
  plan_ = SwapRecord{};
  seen_ = Seen{};
  own_ = false;
  HANDLE file = CreateFileW(Path(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    DWORD error = GetLastError();
    if (NotThere(error)) return Read::kNone;
    seen_.present = true;
    seen_.opened = false;
    CString text;
    text.Format(u"the record of an earlier copy cannot be opened (error %u)", static_cast<unsigned>(error));
    TraceCopy(text);
    return Read::kUnreadable;
  }
  std::string text;
  bool read = ReadWhole(file, kRecordLimit, text);
  auto look =
      read ? std::make_optional(std::make_pair(ULONGLONG{text.size()}, text.substr(0, kHeadBytes))) : LookAt(file);
  CloseHandle(file);
  seen_.present = true;
  seen_.opened = look.has_value();
  if (look) {
    seen_.size = look->first;
    seen_.head = look->second;
  }
  if (read && ParseRecord(text, plan_)) return Read::kRead;
  TraceCopy(u"the record of an earlier copy cannot be read: it is not one this program writes");
  plan_ = SwapRecord{};
  return Read::kUnreadable;
}

// Only a record this run read is replaced; one it did not read is another card's, put in
// since: it stays, and nothing is staged.
bool CardRecord::Write(bool* leftBehind) {
  *leftBehind = false;
  const CString path = Path();
  if (replace_) {
    if (!MayChange() || (!DeleteFileForced(path) && GetFileAttributesW(path) != INVALID_FILE_ATTRIBUTES)) return false;
    seen_ = Seen{};
    replace_ = false;
  }
  if (!MayChange()) return false;
  HANDLE file = CreateFileW(path, GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_HIDDEN, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    if (GetLastError() == ERROR_FILE_EXISTS) SetLastError(ERROR_MEDIA_CHANGED);  // one put in just now
    return false;
  }
  plan_.id = NewCopyId();
  const std::string text = PlaceLines(plan_);
  DWORD put = 0;
  bool written = WriteFile(file, text.data(), static_cast<DWORD>(text.size()), &put, nullptr) && put == text.size() &&
                 FlushFileBuffers(file);
  DWORD error = GetLastError();
  CloseHandle(file);
  if (written && !(written = FlushOnCard(root_, true))) error = GetLastError();
  if (written) {
    seen_ = Seen{true, true, 0, std::string()};
    seen_.Append(text);
    plan_.phase = SwapRecord::Phase::kStaging;
    own_ = true;
    return true;
  }
  // This run's own, and nothing was staged by it.
  if (!DeleteFileForced(path) && GetLastError() != ERROR_FILE_NOT_FOUND) *leftBehind = true;
  SetLastError(error);
  return false;
}

// Bytes written into the card's record at `at`, or at its end, and flushed, while the
// card holds that record; `put`: how many reached it.
bool CardRecord::WriteInto(const std::string& bytes, std::optional<size_t> at, DWORD* put) {
  *put = 0;
  if (!MayChange()) return false;
  HANDLE file = CreateFileW(Path(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  const bool placed = at ? SetFilePointer(file, static_cast<LONG>(*at), nullptr, FILE_BEGIN) == *at
                         : SetFilePointer(file, 0, nullptr, FILE_END) != INVALID_SET_FILE_POINTER;
  bool written = placed && WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), put, nullptr) &&
                 *put == bytes.size() && FlushFileBuffers(file);
  DWORD error = GetLastError();
  CloseHandle(file);
  SetLastError(error);
  return written;
}

bool CardRecord::Mark(const char* mark) {
  const std::string line = std::string(mark) + "\n";
  if (std::strcmp(mark, kSwapMark) == 0) plan_.swapAt = static_cast<size_t>(seen_.size);
  DWORD put = 0;
  bool written = WriteInto(line, std::nullopt, &put);
  seen_.Append(line.substr(0, put));  // what the card holds, a line cut short too
  return written;
}

// Written over a word of the line itself, so that a full card takes it too; a line whose
// place is not known (0 is the header's) is never written at a guess.
bool CardRecord::NoteInPlace(size_t at, const char* word) {
  if (at == 0) {
    SetLastError(ERROR_INVALID_DATA);
    return false;
  }
  const std::string bytes = word;
  DWORD put = 0;
  if (!WriteInto(bytes, at, &put)) return false;
  if (at < seen_.head.size()) seen_.head.replace(at, bytes.size(), bytes.substr(0, seen_.head.size() - at));
  return true;
}

bool CardRecord::NoteAsMade(SwapRecord::Entry& e) {
  if (e.madeByRepair) return true;
  if (!NoteInPlace(e.at ? e.at + kEntryWordAt : 0, kMadeByRepair)) return false;
  e.madeByRepair = true;
  return true;
}

bool CardRecord::NoteCarriedBack(SwapRecord::Kept& k) {
  if (k.back) return true;
  if (!NoteInPlace(k.at ? k.at + kKeptWordAt : 0, kKeptBack)) return false;
  k.back = true;
  return true;
}

bool CardRecord::NoteGoesOn() {
  if (plan_.goesOn) return true;
  if (!NoteInPlace(plan_.swapAt, kSwapGoesOn)) return false;
  plan_.goesOn = true;
  return true;
}

bool CardRecord::NoteGoesBack() {
  if (plan_.goesBack) return true;
  if (!NoteInPlace(plan_.swapAt, kSwapGoesBack)) return false;
  plan_.goesBack = true;
  return true;
}

bool CardRecord::Remove() {
  if (!MayChange() || (!DeleteFileForced(Path()) && GetFileAttributesW(Path()) != INVALID_FILE_ATTRIBUTES))
    return false;
  seen_ = Seen{};
  own_ = false;
  return FlushOnCard(root_, true);
}
