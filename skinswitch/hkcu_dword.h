// Writing one REG_DWORD under HKEY_CURRENT_USER; the framework's ReadHkcuDword reads it.
#pragma once

#include "win32.h"

// Creates the subkey when missing; does nothing when it cannot be created or opened.
void WriteHkcuDword(LPCWSTR subkey, LPCWSTR valueName, DWORD value);
