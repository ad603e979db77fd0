/*
 * Caches a registry key's values in memory, each as a CRegistryValue found by case-insensitive
 * name. Open opens or creates the key, then LoadValues enumerates it and fills the matching
 * entries. While loading, the kLoading flag keeps SetDword from writing values back. After that,
 * SetDword writes through to the open key. GetNumber reads text or binary entries as numbers, and
 * the key owns every value it hands out.
 */
#include "audioplayer/registry_key.h"

#include <cstring>

namespace {
// The largest value data read, in bytes; the name buffer in units; and the cap on a stored name's
// length.
constexpr DWORD kDataBytes = 2048;
constexpr DWORD kNameUnits = 260;
constexpr size_t kMaxNameUnits = 2048;
}  // namespace

// ---- CRegistryValue ------------------------------------------------------------------

CRegistryValue::CRegistryValue(CRegistryKey* key, LPCWSTR name) : m_kind(0), m_key(key), m_number(0) {
  size_t n = name ? wcslen(name) : 0;
  // A null name becomes empty, and longer names are cut to kMaxNameUnits.
  m_name.assign(name ? name : u"", n < kMaxNameUnits ? n : kMaxNameUnits);
}

CRegistryValue::~CRegistryValue() = default;

WCHAR* CRegistryValue::Cache() {
  // The text buffer is allocated on first use and starts out empty.
  if (!m_cache) {
    m_cache.reset(new WCHAR[kCacheUnits]);
    m_cache[0] = 0;
  }
  return m_cache.get();
}

void CRegistryValue::SetText(LPCWSTR text, size_t units) {
  WCHAR* cache = Cache();
  size_t n = 0;
  // Copying stops at `units`, at a null, or one short of the cache size, and the result is always
  // terminated.
  while (n < units && n < kCacheUnits - 1 && text[n]) {
    cache[n] = text[n];
    ++n;
  }
  cache[n] = 0;
  m_kind = REG_SZ;
}

void CRegistryValue::SetBinary(const BYTE* data, DWORD size) {
  // Empty data leaves both the kind and the old bytes unchanged.
  if (size == 0) return;
  m_kind = REG_BINARY;
  m_bytes.assign(data, data + size);
}

// Only the kind is recorded; the strings themselves are not kept.
void CRegistryValue::SetMultiString() { m_kind = REG_MULTI_SZ; }

CRegistryValue* CRegistryValue::SetDword(const DWORD* p) {
  m_kind = REG_DWORD;
  m_number = *p;
  // The value is written to the registry only outside loading, only when it has a name, and only
  // when the key is open. An unnamed value is never written.
  if (!(m_key->Flags() & CRegistryKey::kLoading) && !m_name.empty() && m_key->Handle()) {
    BYTE bytes[4];
    std::memcpy(bytes, &m_number, 4);
    RegSetValueExW(m_key->Handle(), m_name.c_str(), 0, REG_DWORD, bytes, 4);
  }
  return this;
}

DWORD CRegistryValue::GetNumber() {
  switch (m_kind) {
    case REG_DWORD:
      return m_number;
    case REG_SZ:
      // Base 0 accepts prefixes, so "0x10" gives 16 and "010" gives 8.
      return static_cast<DWORD>(wcstoul(Cache(), nullptr, 0));
    case REG_BINARY: {
      WCHAR* cache = Cache();
      // Bytes are read as little-endian 16-bit units up to the first zero unit, and an odd last
      // byte is dropped. The bytes '4',0,'2',0 become "42", which gives 42.
      size_t units = m_bytes.size() / 2, n = 0;
      for (; n < units && n < kCacheUnits - 1; ++n) {
        WCHAR c = static_cast<WCHAR>(m_bytes[2 * n] | m_bytes[2 * n + 1] << 8);
        if (c == 0) break;
        cache[n] = c;
      }
      cache[n] = 0;
      return static_cast<DWORD>(wcstoul(cache, nullptr, 0));
    }
    default:
      return m_number;
  }
}

// ---- CRegistryKey --------------------------------------------------------------------

CRegistryKey::CRegistryKey(DWORD flags) : m_hKey(nullptr), m_flags(flags), m_root(nullptr) {}

CRegistryKey::~CRegistryKey() { Close(); }

void CRegistryKey::DeleteValues() { m_values.clear(); }

BOOL CRegistryKey::Open(LPCWSTR subkey, HKEY root, DWORD access) {
  if (!subkey) subkey = u"";
  // Reopening the same subkey, in any letter case, keeps the cached values, so a reload merges
  // into them. A different subkey drops them first.
  bool differs = !m_subkey || _wcsicmp(m_subkey->c_str(), subkey) != 0;
  if (m_subkey && differs) {
    DeleteValues();
    m_subkey.reset();
  }
  if (differs) m_subkey.reset(new std::u16string(subkey));
  m_root = root;
  Close();
  LONG result;
  if (m_flags & kCreate) {
    result = RegCreateKeyExW(root, subkey, 0, nullptr, 0, access | 0x4, nullptr, &m_hKey, nullptr);
  } else {
    result = RegOpenKeyExW(root, subkey, 0, access, &m_hKey);
  }
  // On failure the handle stays null, so SetDword stops writing through.
  if (result != ERROR_SUCCESS) {
    m_hKey = nullptr;
    return FALSE;
  }
  return LoadValues();
}

BOOL CRegistryKey::LoadValues() {
  if (!m_hKey) return FALSE;
  DWORD count = 0;
  if (RegQueryInfoKeyW(m_hKey, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, &count, nullptr, nullptr,
                       nullptr, nullptr) != ERROR_SUCCESS)
    return FALSE;
  std::unique_ptr<BYTE[]> data(new BYTE[kDataBytes]);
  // kLoading stops SetDword from writing back each value that was just read.
  m_flags |= kLoading;
  m_values.reserve(m_values.size() + count);
  for (DWORD i = 0; i < count; ++i) {
    WCHAR name[kNameUnits];
    DWORD nameUnits = kNameUnits;
    DWORD type = 0;
    DWORD size = kDataBytes;
    if (RegEnumValueW(m_hKey, i, name, &nameUnits, nullptr, &type, data.get(), &size) != ERROR_SUCCESS) continue;
    // Values too large for the buffer fail enumeration or are skipped here; either way they are
    // left out.
    if (size > kDataBytes) continue;
    CRegistryValue* value = GetValue(name);
    switch (type) {
      case REG_SZ: {
        // Only the bytes the registry reported: a text stored without its terminator
        // must not be read past its end.
        WCHAR text[kDataBytes / 2];
        // The size is rounded down to whole units, so an odd trailing byte is ignored.
        std::memcpy(text, data.get(), size & ~1u);
        value->SetText(text, size / 2);
        break;
      }
      case REG_BINARY:
        value->SetBinary(data.get(), size);
        break;
      case REG_DWORD:
        // DWORD data shorter than 4 bytes is ignored.
        if (size >= 4) {
          DWORD number;
          std::memcpy(&number, data.get(), 4);
          value->SetDword(&number);
        }
        break;
      case REG_MULTI_SZ:
        value->SetMultiString();
        break;
      default:
        break;
    }
  }
  m_flags &= ~static_cast<DWORD>(kLoading);
  return TRUE;
}

CRegistryValue* CRegistryKey::GetValue(LPCWSTR name) {
  if (!name) name = u"";
  // The search runs newest first. A name that is not found adds a new empty entry, so this never
  // returns null.
  for (size_t i = m_values.size(); i-- > 0;)
    if (_wcsicmp(m_values[i]->Name(), name) == 0) return m_values[i].get();
  m_values.emplace_back(new CRegistryValue(this, name));
  return m_values.back().get();
}

// The cached values are kept after the key closes.
void CRegistryKey::Close() {
  if (m_hKey) {
    RegCloseKey(m_hKey);
    m_hKey = nullptr;
  }
}
