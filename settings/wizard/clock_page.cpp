#include "clock_page.h"

#include "settings_helpers.h"
#include "settings_state.h"
#include "settings_tables.h"
#include "wizard_resource.h"

namespace {

constexpr int kTitleText = 3;
constexpr int kClockBackgroundId = 201;
constexpr int kClockMaskId = 202;
constexpr int kFormatIds[4] = {207, 208, 213, 214};
constexpr UINT kHourSpinId = 1007;
constexpr UINT kMinuteSpinId = 1008;
constexpr int kSpinWidth = 154;
constexpr int kSpinHeight = 48;

const RECT kMinuteSpinRect = {238, 169, 392, 217};
const RECT kHourSpinRect = {88, 169, 239, 217};
const RECT kTwelveRect = {88, 58, 238, 104};
const RECT kTwentyFourRect = {238, 58, 388, 104};
const RECT kAmPmRect = {298, 138, 338, 188};
// The digits are placed by widths measured in the DC's own font, so a number may
// reach past its rectangle: a step repaints up to the colon and over AM/PM as well,
// or the old digits' edges stay on the screen.
const RECT kHourRepaintRect = {160, 114, 237, 167};
const RECT kMinuteRepaintRect = {237, 114, 338, 188};

// Pictures of a spin button by kind (minute, hour): normal, left pressed, right pressed.
constexpr int kSpinPictureIds[2][3] = {{273, 277, 276}, {272, 274, 275}};

bool OnClockMask(POINT point) {
  HBITMAP mask = LoadSkinBitmap(kClockMaskId);
  bool black = MaskPixelIsBlack(mask, point);
  if (mask) ::DeleteObject(mask);
  return black;
}

int TextWidth(HDC dc, LPCWSTR text) {
  SIZE size = {};
  ::GetTextExtentPoint32W(dc, text, static_cast<int>(wcslen(text)), &size);
  return size.cx;
}

// The number at the start of an hour text (blanks first), at most four characters.
int LeadingNumber(const CString& text) {
  int value = 0;
  bool digits = false;
  for (int i = 0; i < text.GetLength() && i < 4; ++i) {
    WCHAR c = text.GetAt(i);
    if (c == u' ' && !digits) continue;
    if (c < u'0' || c > u'9') break;
    value = value * 10 + (c - u'0');
    digits = true;
  }
  return value;
}

}  // namespace

CString HourText(int hour) {
  if (hour == 24) hour = 0;
  CString text;
  text.Format(hour < 10 ? u"  %d" : u"%d", hour);
  return text;
}

CString MinuteText(int minute) {
  CString text;
  text.Format(minute > 9 ? u"%d" : u"0%d", minute);
  return text;
}

CString TwelveHourText(const CString& hourText, int& am) {
  const int h = LeadingNumber(hourText);
  am = h < 12;
  if (h == 0) return u"12";
  if (h <= 12) return hourText;
  return HourText(h - 12);
}

int StepValue(int value, int delta, int count) {
  if (delta < 0) return value + 1 >= count ? 0 : value + 1;
  if (delta > 0) return value <= 0 ? count - 1 : value - 1;
  return value;
}

// ---- CTimeSpinButton ------------------------------------------------------------------

BEGIN_MESSAGE_MAP(CTimeSpinButton, CSpinButtonCtrl)
ON_WM_PAINT()
ON_WM_LBUTTONDOWN()
ON_WM_LBUTTONUP()
ON_WM_CTLCOLOR_REFLECT()
END_MESSAGE_MAP()

CTimeSpinButton::CTimeSpinButton(int kind)
    : m_nKind(kind == kHour ? kHour : kMinute), m_brush(::CreateSolidBrush(RGB(0xDE, 0xDE, 0xDE))) {
  const int(&ids)[3] = kSpinPictureIds[m_nKind];
  m_bmpNormal = LoadSkinBitmap(ids[0]);
  m_bmpLeftPressed = LoadSkinBitmap(ids[1]);
  m_bmpRightPressed = LoadSkinBitmap(ids[2]);
}

CTimeSpinButton::~CTimeSpinButton() {
  for (HBITMAP b : {m_bmpNormal, m_bmpLeftPressed, m_bmpRightPressed})
    if (b) ::DeleteObject(b);
  ::DeleteObject(m_brush);
}

HBRUSH CTimeSpinButton::CtlColor(CDC*, UINT) { return m_brush; }

void CTimeSpinButton::OnPaint() {
  CPaintDC dc(this);
  // While a half is held its pressed picture, drawn by the press, stays.
  if (m_bLeftPressed || m_bRightPressed) return;
  BlitBitmap(dc, m_bmpNormal, 0, 0, kSpinWidth, kSpinHeight);
}

void CTimeSpinButton::Press(HBITMAP picture, int& flag) {
  ::PlaySoundW(u"Qbutton.wav", nullptr, 0);
  CClientDC dc(this);
  BlitBitmap(dc, picture, 0, 0, kSpinWidth, kSpinHeight);
  flag = 1;
}

void CTimeSpinButton::OnLButtonDown(UINT flags, CPoint point) {
  // The clock page covers the screen from the origin: its mask is read at the screen point.
  CPoint screen = point;
  ClientToScreen(&screen);
  if (OnClockMask(screen) && point.y >= 0 && point.y <= 43) {
    if (point.x >= 0 && point.x <= 73)
      Press(m_bmpLeftPressed, m_bLeftPressed);
    else if (point.x >= 74 && point.x <= 156)
      Press(m_bmpRightPressed, m_bRightPressed);
  }
  CSpinButtonCtrl::OnLButtonDown(flags, point);
}

void CTimeSpinButton::OnLButtonUp(UINT flags, CPoint point) {
  m_bLeftPressed = 0;
  m_bRightPressed = 0;
  CSpinButtonCtrl::OnLButtonUp(flags, point);
  Invalidate(FALSE);
}

// ---- CWizardClockPage ---------------------------------------------------------------

BEGIN_MESSAGE_MAP(CWizardClockPage, CWizardPage)
ON_WM_LBUTTONDOWN()
ON_WM_PAINT()
ON_NOTIFY(UDN_DELTAPOS, kHourSpinId, &CWizardClockPage::OnHourStep)
ON_NOTIFY(UDN_DELTAPOS, kMinuteSpinId, &CWizardClockPage::OnMinuteStep)
ON_BN_CLICKED(kNavNextId, &CWizardClockPage::OnNext)
ON_BN_CLICKED(kNavBackId, &CWizardClockPage::OnBack)
END_MESSAGE_MAP()

CWizardClockPage::CWizardClockPage(HKEY key, CWnd* parent) : CWizardPage(IDD_CLOCK_PAGE, key, parent) {
  // A missing or unknown format is shown as 12 hours, chosen, so that either button
  // works; the stored value changes when the user taps the other one.
  if (!RegReadDword(m_hKey, u"Timefmt", &m_dwFormat) || m_dwFormat > 1) m_dwFormat = 0;
  m_dwLastFormat = m_dwFormat;
  ::GetLocalTime(&m_time);
  m_wHour = m_time.wHour;
  m_wMinute = m_time.wMinute;
  m_strHour = HourText(m_wHour);
  m_strMinute = MinuteText(m_wMinute);
}

CWizardClockPage::~CWizardClockPage() { FreeRows(m_bmpFormat, 4); }

BOOL CWizardClockPage::OnInitDialog() {
  CDialog::OnInitDialog();
  SetWindowText(u"WizardClock");
  m_spinHour.Create(WS_CHILD | WS_VISIBLE | UDS_HORZ, kHourSpinRect, this, kHourSpinId);
  m_spinMinute.Create(WS_CHILD | WS_VISIBLE | UDS_HORZ, kMinuteSpinRect, this, kMinuteSpinId);
  SetUpPage(true, kClockBackgroundId);
  for (int i = 0; i < 4; ++i) m_bmpFormat[i] = LoadSkinBitmap(kFormatIds[i]);
  return TRUE;
}

void CWizardClockPage::PaintFormatButtons(HDC dc) {
  BlitBitmap(dc, m_bmpFormat[0], 89, 58, 150, 46);
  BlitBitmap(dc, m_bmpFormat[1], 239, 58, 150, 46);
  const bool twelve = m_dwFormat == 0;
  BlitBitmap(dc, m_bmpFormat[twelve ? 2 : 3], twelve ? 89 : 239, 58, 150, 46);
  ::SetTextColor(dc, RGB(0, 0, 0));
  DrawTextAt(dc, 138, 72, u"12:00", u"Arial Bold", 19, twelve);
  DrawTextAt(dc, 284, 72, u"24:00", u"Arial Bold", 19, !twelve);
}

void CWizardClockPage::SetAmPm(int am) {
  if (am != m_bAm) InvalidateRect(&kAmPmRect, FALSE);
  m_bAm = am;
}

void CWizardClockPage::PaintHour(HDC dc) {
  if (m_dwFormat == 1) {
    if (m_dwLastFormat == 0) InvalidateRect(&kAmPmRect, FALSE);
    DrawTextAt(dc, 170, 114, m_strHour, u"Arial", 51, 0);
    return;
  }
  int am = 0;
  DrawTextAt(dc, 170, 114, TwelveHourText(m_strHour, am), u"Arial", 51, 0);
  SetAmPm(am);
}

void CWizardClockPage::OnPaint() {
  CPaintDC dc(this);
  DrawBackground(dc);
  DrawBars(dc);
  DrawTitle(dc, kTitleText);
  PaintFormatButtons(dc);
  ::SetTextColor(dc, RGB(0, 0, 0));
  // Both widths are measured in the DC's own font, before the digits' font is chosen.
  const int colonWidth = TextWidth(dc, u":");
  const int minuteWidth = TextWidth(dc, m_strMinute);
  DrawTextAt(dc, 224 + (237 - 224) / 2 - colonWidth / 2, 114, u":", u"Arial", 51, 0);
  PaintHour(dc);
  m_dwLastFormat = m_dwFormat;
  DrawTextAt(dc, 237 + (294 - 237) / 2 - minuteWidth / 2 - 12, 114, m_strMinute, u"Arial", 51, 0);
  if (m_dwFormat == 0) DrawTextAt(dc, 298, 138, m_bAm ? u"AM" : u"PM", u"Arial", 22, 0);
}

void CWizardClockPage::OnLButtonDown(UINT flags, CPoint point) {
  if (OnClockMask(point) && point.y >= 58 && point.y <= 104) {
    DWORD next = m_dwFormat;
    if (point.x >= 88 && point.x <= 238 && m_dwFormat == 1) next = 0;
    if (point.x >= 239 && point.x <= 388 && m_dwFormat == 0) next = 1;
    if (next != m_dwFormat) {
      m_dwFormat = next;
      Click();
      RegWriteDword(m_hKey, u"Timefmt", m_dwFormat);
      for (const RECT* r : {&kTwelveRect, &kTwentyFourRect, &kHourRepaintRect, &kAmPmRect}) InvalidateRect(r, FALSE);
    }
  }
  CDialog::OnLButtonDown(flags, point);
}

void CWizardClockPage::OnHourStep(NMHDR* header, LRESULT* result) {
  *result = 0;
  if (!m_spinHour.m_bLeftPressed && !m_spinHour.m_bRightPressed) return;
  InvalidateRect(&kHourSpinRect, FALSE);
  m_wHour = static_cast<WORD>(StepValue(m_wHour, reinterpret_cast<NMUPDOWN*>(header)->iDelta, 24));
  m_strHour = HourText(m_wHour);
  InvalidateRect(&kHourRepaintRect, FALSE);
}

void CWizardClockPage::OnMinuteStep(NMHDR* header, LRESULT* result) {
  *result = 0;
  if (!m_spinMinute.m_bLeftPressed && !m_spinMinute.m_bRightPressed) return;
  InvalidateRect(&kMinuteSpinRect, FALSE);
  m_wMinute = static_cast<WORD>(StepValue(m_wMinute, reinterpret_cast<NMUPDOWN*>(header)->iDelta, 60));
  m_strMinute = MinuteText(m_wMinute);
  InvalidateRect(&kMinuteRepaintRect, FALSE);
}

// Set twice, a moment apart, as the device's clock wants.
void CWizardClockPage::SetClock() {
  ::GetLocalTime(&m_time);
  m_time.wHour = m_wHour;
  m_time.wMinute = m_wMinute;
  ::SetLocalTime(&m_time);
  ::Sleep(10);
  ::SetLocalTime(&m_time);
}

void CWizardClockPage::OnBack() {
  if (m_btnBack.m_bBackPressed) ClosePage();
}

// Back and the keys: the time shown is set, as both of the page's buttons set it.
void CWizardClockPage::ClosePage() {
  SetClock();
  OnCancel();
}

void CWizardClockPage::OnNext() {
  if (!m_btnNext.m_bNextPressed) return;
  SetClock();
  OnOK();
}
