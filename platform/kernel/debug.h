// Debug output: to the journal as "trace", and to standard error when asked.
#pragma once

#include "kernel/types.h"

void OutputDebugStringW(LPCWSTR text);
#define OutputDebugString OutputDebugStringW
// The kernel's debug print, Windows formatting conventions.
void NKDbgPrintfW(LPCWSTR format, ...);
#define RETAILMSG(cond, printf_exp) ((cond) ? (NKDbgPrintfW printf_exp), 1 : 0)
#define DEBUGMSG(cond, printf_exp) ((void)0)
