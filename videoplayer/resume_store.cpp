#include "resume_store.h"

#include <array>
#include <cerrno>
#include <cstdlib>
#include <optional>

#include "registry/registry.h"
#include "video_graph.h"

namespace {

const WCHAR kKey[] = u"Software\\DUX";
const WCHAR kList[] = u"list";
const WCHAR kFreshList[] = u"abcde";
constexpr size_t kSlots = 5;
constexpr size_t kListChars = 260;
// Both sides read a slot with one capacity that holds the longest record (a 20-digit
// position, a comma and a 259-character path), so a record that fits when resuming
// also counts as occupied when saving.
constexpr size_t kSlotChars = 520;

class Key {
 public:
  explicit Key(HKEY key = nullptr) : key_(key) {}
  ~Key() {
    if (key_) RegCloseKey(key_);
  }
  Key(const Key&) = delete;
  Key& operator=(const Key&) = delete;
  HKEY get() const { return key_; }
  HKEY* put() { return &key_; }
  explicit operator bool() const { return key_ != nullptr; }

 private:
  HKEY key_;
};

// A slot that reads as too long is neither empty nor anybody's: it is left alone.
enum class Read { Ok, Missing, TooLong };

// Reads a string value into at most `capacity` characters (terminator included); the
// text ends at the byte count read, whatever the stored bytes hold.
Read ReadString(HKEY key, LPCWSTR name, size_t capacity, std::u16string& out) {
  std::u16string buffer(capacity, u'\0');
  DWORD bytes = static_cast<DWORD>((capacity - 1) * sizeof(WCHAR));
  DWORD type = 0;
  LONG rc = RegQueryValueExW(key, name, nullptr, &type, reinterpret_cast<BYTE*>(&buffer[0]), &bytes);
  if (rc == ERROR_MORE_DATA) return Read::TooLong;
  if (rc != ERROR_SUCCESS || type != REG_SZ) return Read::Missing;
  buffer.resize(bytes / sizeof(WCHAR));
  out.assign(buffer.c_str());  // up to the first terminator
  return Read::Ok;
}

// Strings are stored with their terminator, so that every reader finds where they end.
void WriteString(HKEY key, LPCWSTR name, const std::u16string& text) {
  RegSetValueExW(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(text.c_str()),
                 static_cast<DWORD>((text.size() + 1) * sizeof(WCHAR)));
}

// The list must name each of the five slots once; anything else is no list at all.
std::optional<std::u16string> ReadList(HKEY key) {
  std::u16string list;
  if (ReadString(key, kList, kListChars, list) != Read::Ok || list.size() != kSlots) return std::nullopt;
  for (WCHAR letter : std::u16string(kFreshList))
    if (list.find(letter) == std::u16string::npos) return std::nullopt;
  return list;
}

std::u16string SlotName(WCHAR letter) { return std::u16string(1, letter); }

// The path part of a record: the text after its first comma.
bool HoldsPath(const std::u16string& record, const std::u16string& path) {
  size_t comma = record.find(u',');
  return comma != std::u16string::npos && _wcsicmp(record.c_str() + comma + 1, path.c_str()) == 0;
}

// The record's leading signed decimal position; none when it does not parse or overflows.
std::optional<LONGLONG> ParsePosition(const std::u16string& record) {
  size_t comma = record.find(u',');
  if (comma == std::u16string::npos || comma == 0 || comma > 20) return std::nullopt;
  std::string digits(record.begin(), record.begin() + static_cast<std::ptrdiff_t>(comma));
  char* end = nullptr;
  errno = 0;
  long long value = std::strtoll(digits.c_str(), &end, 10);
  if (errno == ERANGE || end != digits.c_str() + digits.size() ||
      digits.find_first_of("0123456789") == std::string::npos)
    return std::nullopt;
  return static_cast<LONGLONG>(value);
}

std::u16string MakeRecord(LONGLONG position, const std::u16string& path) {
  std::string number = std::to_string(position);
  return std::u16string(number.begin(), number.end()) + u"," + path;
}

}  // namespace

CResumeStore::CResumeStore(std::function<bool()> active) : m_active(std::move(active)) {}

void CResumeStore::Save(LONGLONG position, LONGLONG duration, const std::u16string& path) {
  if (!m_active || !m_active() || path.empty()) return;
  double remaining = static_cast<double>(duration - position) * 0.0001 * 0.001;
  if (remaining <= kFinishedSeconds) position = 0;
  const std::u16string record = MakeRecord(position, path);

  Key key;
  if (RegOpenKeyExW(HKEY_CURRENT_USER, kKey, 0, KEY_ALL_ACCESS, key.put()) != ERROR_SUCCESS) {
    WCHAR className[] = u"REG_SZ";
    DWORD disposition = 0;
    if (RegCreateKeyExW(HKEY_CURRENT_USER, kKey, 0, className, REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS, nullptr,
                        key.put(), &disposition) != ERROR_SUCCESS)
      return;
  }
  std::optional<std::u16string> list = ReadList(key.get());
  if (!list) {
    WriteString(key.get(), u"a", record);
    for (WCHAR letter : std::u16string(u"bcde")) WriteString(key.get(), SlotName(letter).c_str(), u"");
    WriteString(key.get(), kList, kFreshList);
    return;
  }
  // The first empty slot or the path's own, else the least recently used one; its
  // letter moves to the front and the others keep their order.
  size_t chosen = kSlots - 1;
  for (size_t i = 0; i < kSlots; ++i) {
    std::u16string slot;
    Read read = ReadString(key.get(), SlotName((*list)[i]).c_str(), kSlotChars, slot);
    if (read == Read::Missing || (read == Read::Ok && (slot.empty() || HoldsPath(slot, path)))) {
      chosen = i;
      break;
    }
  }
  WCHAR letter = (*list)[chosen];
  WriteString(key.get(), SlotName(letter).c_str(), record);
  list->erase(chosen, 1);
  list->insert(list->begin(), letter);
  WriteString(key.get(), kList, *list);
}

LONGLONG CResumeStore::Find(const std::u16string& path) {
  if (!m_active || !m_active() || path.empty()) return 0;
  Key key;
  if (RegOpenKeyExW(HKEY_CURRENT_USER, kKey, 0, KEY_READ, key.put()) != ERROR_SUCCESS) return 0;
  std::optional<std::u16string> list = ReadList(key.get());
  if (!list) return 0;
  for (WCHAR letter : *list) {
    std::u16string slot;
    if (ReadString(key.get(), SlotName(letter).c_str(), kSlotChars, slot) == Read::Ok && HoldsPath(slot, path))
      return ParsePosition(slot).value_or(0);
  }
  return 0;
}

void CResumeStore::SaveResumePosition(CVideoGraph& graph) {
  Save(graph.GetPosition(), graph.GetDuration(), graph.GetCurrentFile());
}

BOOL CResumeStore::OpenWithResume(CVideoGraph& graph, CPlaybackStatusSink& sink, LPCWSTR path) {
  if (!path || !*path) return FALSE;
  const LONGLONG position = Find(path);
  sink.OnStatus(kStatusOpening, position == 0 ? 1 : 0);
  if (!graph.Open(path)) {
    sink.OnStatus(kStatusOpenFailed, 0);
    return FALSE;
  }
  if (position != 0) {
    // Paused first, so that the seek lands before the first frame is shown.
    graph.TogglePause();
    graph.SeekTo(position);
  }
  return graph.Run();
}
