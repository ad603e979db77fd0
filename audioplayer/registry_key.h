// A registry key and the values under it: opening the key reads every value into value
// objects; a value is found by name and read as a number, and setting a number writes
// it to the registry at once.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "win32.h"

class CRegistryKey;

class CRegistryValue {
 public:
  CRegistryValue(CRegistryKey* key, LPCWSTR name);
  virtual ~CRegistryValue();
  CRegistryValue(const CRegistryValue&) = delete;
  CRegistryValue& operator=(const CRegistryValue&) = delete;

  DWORD GetNumber();
  CRegistryValue* SetDword(const DWORD* p);
  // Used while the key loads its values. SetText takes at most `units` units of text.
  void SetText(LPCWSTR text, size_t units);
  void SetBinary(const BYTE* data, DWORD size);
  void SetMultiString();

  LPCWSTR Name() const { return m_name.c_str(); }
  DWORD Kind() const { return m_kind; }

 private:
  static constexpr size_t kCacheUnits = 2048;
  WCHAR* Cache();

  std::u16string m_name;
  DWORD m_kind;
  CRegistryKey* m_key;
  DWORD m_number;
  std::unique_ptr<WCHAR[]> m_cache;
  std::vector<BYTE> m_bytes;
};

class CRegistryKey {
 public:
  enum : DWORD {
    kCreate = 0x1,
    kLoading = 0x8,
  };
  explicit CRegistryKey(DWORD flags);
  virtual ~CRegistryKey();
  CRegistryKey(const CRegistryKey&) = delete;
  CRegistryKey& operator=(const CRegistryKey&) = delete;

  BOOL Open(LPCWSTR subkey, HKEY root, DWORD access);
  CRegistryValue* GetValue(LPCWSTR name);
  void Close();

  HKEY Handle() const { return m_hKey; }
  DWORD Flags() const { return m_flags; }

 private:
  BOOL LoadValues();
  void DeleteValues();

  HKEY m_hKey;
  DWORD m_flags;
  HKEY m_root;
  std::unique_ptr<std::u16string> m_subkey;
  std::vector<std::unique_ptr<CRegistryValue>> m_values;
};
