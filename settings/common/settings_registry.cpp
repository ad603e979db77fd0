// The device settings' registry helpers.
#include <cstring>

#include "settings_helpers.h"

const WCHAR kSettingsKey[] = u"SOFTWARE\\SORELL";

int RegWriteDword(HKEY key, LPCWSTR name, DWORD value) {
  if (::RegSetValueExW(key, name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value), sizeof value) !=
      ERROR_SUCCESS)
    return 0;
  // Flushed at once: the device may lose power at any moment.
  ::RegFlushKey(key);
  return 1;
}

int RegReadDword(HKEY key, LPCWSTR name, DWORD* value) {
  // Read into a copy so that a failed read leaves the caller's value as it was; a value
  // shorter than 4 bytes replaces only its own bytes.
  DWORD data = *value;
  DWORD size = sizeof data;
  if (::RegQueryValueExW(key, name, nullptr, nullptr, reinterpret_cast<BYTE*>(&data), &size) != ERROR_SUCCESS)
    return 0;
  *value = data;
  return 1;
}

int RegReadString(HKEY key, LPCWSTR name, CString& text) {
  BYTE buffer[100] = {};
  DWORD size = sizeof buffer;
  if (::RegQueryValueExW(key, name, nullptr, nullptr, buffer, &size) != ERROR_SUCCESS) return 0;
  // The 8-bit text of every non-zero byte: ASCII text stored as UTF-16 comes back as is.
  text.Empty();
  for (DWORD i = 0; i < size && i < sizeof buffer; ++i)
    if (buffer[i]) text += static_cast<WCHAR>(buffer[i]);
  return 1;
}
