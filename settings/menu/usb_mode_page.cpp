/*
 * This page chooses what the USB client port offers: MTP or mass storage. The choice lives in the
 * global g_nUsbFunction (0 is mass storage, 1 is MTP). A tap on the row that is not current sets
 * that global, sets m_bChanged and invalidates both rows and the picture. The next paint, or
 * OnPageEnd, whichever comes first, calls ApplyChoice. ApplyChoice maps the function to a client
 * class name. SwitchUsbFunction opens the function bus found behind the OTG driver, reads the
 * current client and changes both the current and the default client when they differ.
 */
#include "usb_mode_page.h"

#include <algorithm>
#include <cstring>

#include "device/usb_otg.h"
#include "menu_resource.h"
#include "page_layout.h"
#include "page_touch.h"
#include "settings_helpers.h"
#include "settings_messages.h"
#include "settings_state.h"
#include "settings_tables.h"

namespace {

constexpr int kBackgroundId = 190;
constexpr int kBarId = 193;
constexpr int kRowIds[2] = {101, 102};
constexpr int kSelectedIds[2] = {103, 104};
constexpr int kPictureIds[2] = {264, 265};  // mass storage, MTP
constexpr int kMaskId = 105;
constexpr int kRowTop[2] = {32, 136};
// Rows 0 and 1 adjoin at y 136/137, the same border the tap test in OnLButtonDown uses.
const RECT kRows[2] = {RowWithPicture({0, 34, 249, 138}, 0, kRowTop[0], 254, 104),
                        RowWithPicture({0, 137, 249, 241}, 0, kRowTop[1], 254, 104)};
const RECT kPictureRect = {272, 45, 455, 227};
const RECT kRowTexts[2] = {{15, 48, 218, 122}, {15, 151, 218, 225}};
constexpr int kRowTextIndex = 18;  // "MTP", "USB Mass Storage"

constexpr DWORD kIoctlGetCurrentClient = 0x22000C;
constexpr DWORD kIoctlChangeCurrentClient = 0x220010;
constexpr DWORD kIoctlChangeDefaultClient = 0x220018;
constexpr int kClientNameChars = 128;

bool IsFunction(int f) { return f == 0 || f == 1; }
// Row 0 is MTP (function 1), row 1 mass storage (function 0).
int RowOf(int function) { return function == 1 ? 0 : 1; }

HANDLE OpenDriver(LPCWSTR name) {
  return ::CreateFileW(name, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                       0, nullptr);
}

// The function bus behind the OTG driver; INVALID_HANDLE_VALUE when either is missing.
HANDLE OpenFunctionBus() {
  // The OTG driver is opened only to learn the name of its bus.
  HANDLE otg = OpenDriver(u"OTG1:");
  if (otg == INVALID_HANDLE_VALUE) return INVALID_HANDLE_VALUE;
  DEVMGR_DEVICE_INFORMATION info;
  std::memset(&info, 0, sizeof info);
  info.dwSize = sizeof info;
  // The handle is closed whether or not the query succeeded.
  BOOL known = GetDeviceInformationByFileHandle(otg, &info);
  ::CloseHandle(otg);
  if (!known) return INVALID_HANDLE_VALUE;
  // The bus name is forced to end in a terminator before it is used as a file name.
  info.szBusName[sizeof info.szBusName / sizeof info.szBusName[0] - 1] = 0;
  return OpenDriver(info.szBusName);
}

}  // namespace

BEGIN_MESSAGE_MAP(CUsbModePage, CSettingsPage)
  ON_WM_LBUTTONDOWN()
END_MESSAGE_MAP()

CUsbModePage::CUsbModePage(CWnd* parent) : CSettingsPage(IDD_USB_PAGE, parent) {}

CUsbModePage::~CUsbModePage() {
  for (HBITMAP b : {m_bmpBackground, m_bmpBar})
    if (b) ::DeleteObject(b);
  for (int i = 0; i < 2; ++i)
    for (HBITMAP b : {m_bmpRow[i], m_bmpSelected[i], m_bmpPicture[i]})
      if (b) ::DeleteObject(b);
}

// Each step needs the one before: nothing is asked of a bus that could not be opened,
// and nothing is changed without the current client's name.
void CUsbModePage::SwitchUsbFunction(LPCWSTR client) {
  HANDLE bus = OpenFunctionBus();
  if (bus == INVALID_HANDLE_VALUE) return;
  BYTE record[plat::device::kUsbClientRecordBytes + sizeof(WCHAR)] = {};  // a terminator after the record
  DWORD returned = 0;
  // The output is capped at the record size, so the extra WCHAR stays zero.
  if (::DeviceIoControl(bus, kIoctlGetCurrentClient, nullptr, 0, record, plat::device::kUsbClientRecordBytes, &returned,
                        nullptr)) {
    WCHAR current[kClientNameChars + 1] = {};
    // current has one extra character, so the copied name is always terminated.
    std::memcpy(current, record, kClientNameChars * sizeof(WCHAR));
    // The comparison ignores case. A client that is already current is left alone.
    if (_wcsicmp(current, client) != 0) {
      WCHAR name[kClientNameChars] = {};
      // The name is cut to 127 characters. The rest of the 128-character buffer stays zero and is
      // sent whole.
      std::memcpy(name, client, std::min<size_t>(wcslen(client), kClientNameChars - 1) * sizeof(WCHAR));
      ::DeviceIoControl(bus, kIoctlChangeCurrentClient, name, sizeof name, nullptr, 0, nullptr, nullptr);
      ::DeviceIoControl(bus, kIoctlChangeDefaultClient, name, sizeof name, nullptr, 0, nullptr, nullptr);
    }
  }
  ::CloseHandle(bus);
}

BOOL CUsbModePage::OnInitDialog() {
  CSettingsPage::OnInitDialog();
  SetWindowText(u"UsbModeDlg");
  return TRUE;
}

void CUsbModePage::LoadPagePictures() {
  ReloadSkinBitmap(m_bmpBackground, kBackgroundId);
  ReloadSkinBitmap(m_bmpBar, kBarId);
  for (int i = 0; i < 2; ++i) {
    ReloadSkinBitmap(m_bmpRow[i], kRowIds[i]);
    ReloadSkinBitmap(m_bmpSelected[i], kSelectedIds[i]);
    ReloadSkinBitmap(m_bmpPicture[i], kPictureIds[i]);
  }
}

void CUsbModePage::PaintPage(CDC& dc) {
  BlitBitmap(dc, m_bmpBackground, 0, 0, 480, 272);
  BlitBitmap(dc, m_bmpBar, 0, 0, 480, 32);
  BlitBitmap(dc, m_bmpBar, 0, 240, 480, 32);
  // Both rows are first drawn unselected. The selected row is then drawn over its own.
  for (int row = 0; row < 2; ++row) BlitBitmap(dc, m_bmpRow[row], 0, kRowTop[row], 254, 104);
  // USBFN is written outside the system: a value other than 0 or 1 selects nothing.
  const int selected = IsFunction(g_nUsbFunction) ? RowOf(g_nUsbFunction) : -1;
  if (selected >= 0) {
    BlitBitmap(dc, m_bmpSelected[selected], 0, kRowTop[selected], 254, 104);
    // The picture is indexed by function, not by row.
    BlitBitmap(dc, m_bmpPicture[g_nUsbFunction], 270, 40, 190, 192);
  }
  // Text is drawn only in the day and night colour schemes.
  if (g_nCurrentColor == kColorDay || g_nCurrentColor == kColorNight) {
    const bool day = g_nCurrentColor == kColorDay;
    const COLORREF black = RGB(0, 0, 0), white = RGB(255, 255, 255);
    DrawTextInRect(dc, GetUiText(g_nLanguage, 8), {19, 2, 459, 28}, u"Arial Bold", 23, DT_CENTER | DT_VCENTER,
                   day ? black : white);
    for (int row = 0; row < 2; ++row)
      DrawTextInRect(dc, GetUiText(g_nLanguage, kRowTextIndex + row), kRowTexts[row], u"Arial", 23,
                     DT_CENTER | DT_VCENTER, day && row != selected ? black : white);
  }
  // The bus is switched only after the new selection has been painted.
  if (m_bChanged) ApplyChoice();
}

void CUsbModePage::ApplyChoice() {
  // The flag is cleared first, so a paint during the bus switch does not switch again.
  m_bChanged = 0;
  if (g_nUsbFunction == 1) SwitchUsbFunction(u"MTP_Class");
  if (g_nUsbFunction == 0) SwitchUsbFunction(u"Mass_Storage_Class");
}

// A choice waits for the paint; Back or the switch-out may come first.
void CUsbModePage::OnPageEnd() {
  if (m_bChanged) ApplyChoice();
}

void CUsbModePage::OnLButtonDown(UINT flags, CPoint point) {
  // A tap counts only within the row column and on the mask.
  if (point.x >= 0 && point.x <= 254 && TouchOnMask(kMaskId, point)) {
    // Each row acts only when the other function is current, so tapping the current row does
    // nothing.
    if (point.y >= 32 && point.y <= 136 && g_nUsbFunction == 0)
      Choose(1);
    else if (point.y >= 137 && point.y <= 240 && g_nUsbFunction == 1)
      Choose(0);
  }
  CSettingsPage::OnLButtonDown(flags, point);
}

void CUsbModePage::Choose(int function) {
  // The selection swaps between the rows, so both rows change.
  InvalidateRect(&kRows[0], FALSE);
  InvalidateRect(&kRows[1], FALSE);
  InvalidateRect(&kPictureRect, FALSE);
  g_nUsbFunction = function;
  m_bChanged = 1;
  PlayClickSound(0);
}
