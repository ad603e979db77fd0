/*
 * Both entry points turn their input into one UTF-16 string and hand it to Trace. Trace writes it
 * to the current device's journal as a "trace" entry and, when that device's traceToStderr option
 * is set, also prints it as UTF-8 on standard error.
 */
#include "kernel/debug.h"

#include <cstdarg>
#include <iostream>

#include "kernel/device.h"
#include "kernel/journal.h"
#include "kernel/text.h"

namespace {
void Trace(const std::u16string& text) {
  plat::Device& device = plat::CurrentDevice();
  device.journal().Write("trace", {{"text", text}});
  if (device.options().traceToStderr) std::cerr << plat::ToUtf8(text) << std::flush;
}
}  // namespace

void OutputDebugStringW(LPCWSTR text) { Trace(text ? std::u16string(text) : std::u16string()); }

void NKDbgPrintfW(LPCWSTR format, ...) {
  if (!format) return;
  va_list args;
  va_start(args, format);
  std::u16string text = VFormatW(format, args);
  va_end(args);
  Trace(text);
}
