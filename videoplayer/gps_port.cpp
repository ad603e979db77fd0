/*
 * Keeps one handle to the GPS serial port in a file-level global and wraps the driver's control
 * calls around it. StartGpsApi has to succeed first: it reads the port number from the registry,
 * falling back to 7, and opens that port. Every later call checks the handle and gives 0 or FALSE
 * while none is open.
 */
#include "gps_port.h"

#include "kernel/debug.h"
#include "kernel/files.h"

namespace {

const DWORD kIoctlStatus = 0x1B2068;
const DWORD kIoctlCommandB8 = 0x1B20B8;
const DWORD kIoctlCommandA8 = 0x1B20A8;
const DWORD kDefaultPort = 7;

HANDLE g_hGpsPort = nullptr;  // null while no port is open (a failed open included)

// A missing key and a missing value both fall back to port 7.
DWORD PortNumber() {
  HKEY key = nullptr;
  if (::RegOpenKeyExW(HKEY_LOCAL_MACHINE, u"Drivers\\BuiltIn\\GPS", 0, 0, &key) != ERROR_SUCCESS) {
    NKDbgPrintfW(u"Failed open key,set to default 7");
    return kDefaultPort;
  }
  DWORD index = 0, size = sizeof index;
  LONG r = ::RegQueryValueExW(key, u"Index", nullptr, nullptr, reinterpret_cast<LPBYTE>(&index), &size);
  ::RegCloseKey(key);
  if (r != ERROR_SUCCESS) {
    NKDbgPrintfW(u"RegQueryValueEx Failed ! set to default 7");
    return kDefaultPort;
  }
  NKDbgPrintfW(u"RegQueryValueEx OK ! %d", static_cast<int>(index));
  return index;
}

// Neither an input nor an output buffer; the result is DeviceIoControl's success flag.
BOOL Command(DWORD code) {
  if (!g_hGpsPort) return FALSE;
  DWORD returned = 0;
  return ::DeviceIoControl(g_hGpsPort, code, nullptr, 0, nullptr, 0, &returned, nullptr);
}

}  // namespace

BOOL StartGpsApi() {
  NKDbgPrintfW(u"Enter StartGpsApi...\n");
  WCHAR name[16];
  // Sixteen characters hold "COM", a DWORD's ten digits, the colon and the terminator.
  swprintf(name, 16, u"COM%d:", static_cast<int>(PortNumber()));
  NKDbgPrintfW(u"%s", name);
  // Access and share mode 0; a failed open leaves g_hGpsPort as it was.
  HANDLE port = ::CreateFileW(name, 0, 0, nullptr, OPEN_EXISTING, 0, nullptr);
  if (port == INVALID_HANDLE_VALUE || !port) {
    NKDbgPrintfW(u"Unable to open COM7 to establish buffer.\n");
    return FALSE;
  }
  g_hGpsPort = port;
  NKDbgPrintfW(u"Createfile succeeded...\n");
  return TRUE;
}

DWORD GetTemperature() {
  if (!g_hGpsPort) return 0;
  DWORD status = 0, returned = 0;
  // A failed call and a zero status word both give 0, so callers cannot tell them apart.
  if (!::DeviceIoControl(g_hGpsPort, kIoctlStatus, nullptr, 0, &status, sizeof status, &returned, nullptr)) {
    NKDbgPrintfW(u"Get Temperature failed!\r\n");
    return 0;
  }
  return status;
}

BOOL GpsPortCommandB8() { return Command(kIoctlCommandB8); }

BOOL GpsPortCommandA8() { return Command(kIoctlCommandA8); }

BOOL CloseGpsPort() {
  if (!g_hGpsPort) return FALSE;
  // If CloseHandle fails, the handle is kept so a later close can try again.
  if (!::CloseHandle(g_hGpsPort)) {
    NKDbgPrintfW(u"CloseHandle on GPS port failed: 0x%x.\n", static_cast<unsigned>(::GetLastError()));
    return FALSE;
  }
  g_hGpsPort = nullptr;
  return TRUE;
}
