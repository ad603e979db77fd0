/*
 * Creates or opens the HKEY_CURRENT_USER subkey for writing and stores one REG_DWORD value there,
 * returning at once if the key cannot be had.
 */
#include "hkcu_dword.h"

void WriteHkcuDword(LPCWSTR subkey, LPCWSTR valueName, DWORD value) {
  HKEY key = nullptr;
  DWORD disposition = 0;
  WCHAR keyClass[] = u"REG_SZ";
  if (RegCreateKeyExW(HKEY_CURRENT_USER, subkey, 0, keyClass, 0, KEY_WRITE, nullptr, &key, &disposition) !=
      ERROR_SUCCESS)
    return;
  RegSetValueExW(key, valueName, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value), sizeof(value));
  RegCloseKey(key);
}
