/*
 * The common page of the settings program, left out of the first-start build: a dialog carrying an
 * owner-drawn Back button, both painted with the page brush for the current colour. A page closes
 * through OnPageEnd then OnOK, on a recorded Back press, on OK or Cancel, or on the shell's
 * switch-out message. In automatic colour mode the day/night message changes g_nCurrentColor and
 * marks the pictures for reloading. The page and its button then reload on their next paint or
 * draw, which also catches a picture library swapped after the message came.
 */
#include "settings_page.h"

#ifndef SORELL_WIZARD_BUILD

#include "settings_helpers.h"
#include "settings_messages.h"
#include "settings_state.h"
#include "settings_tables.h"

namespace {

constexpr int kBackNormalId = 185;
constexpr int kBackPressedId = 186;
constexpr int kBackTextIndex = 20;
// 96 × 26 pixels, the size the library test requires of pictures 185 and 186.
const RECT kBackRect = {2, 242, 98, 268};

}  // namespace

// Day uses kDayPageColor and night black. Any other colour gives a null brush, which both
// destructors skip.
HBRUSH CreatePageBrush(int color) {
  if (color == kColorDay) return ::CreateSolidBrush(kDayPageColor);
  if (color == kColorNight) return ::CreateSolidBrush(RGB(0, 0, 0));
  return nullptr;
}

// ---- CBackButton ------------------------------------------------------------------

BEGIN_MESSAGE_MAP(CBackButton, CButton)
  ON_WM_LBUTTONDOWN()
  ON_WM_LBUTTONUP()
  ON_WM_CTLCOLOR_REFLECT()
END_MESSAGE_MAP()

CBackButton::CBackButton() : m_brush(CreatePageBrush(g_nCurrentColor)) { LoadPictures(); }

CBackButton::~CBackButton() {
  if (m_bmpNormal) ::DeleteObject(m_bmpNormal);
  if (m_bmpPressed) ::DeleteObject(m_bmpPressed);
  if (m_brush) ::DeleteObject(m_brush);
}

// Records the colour and library the pictures came from, so that DrawItem can tell when they are
// stale.
void CBackButton::LoadPictures() {
  ReloadSkinBitmap(m_bmpNormal, kBackNormalId);
  ReloadSkinBitmap(m_bmpPressed, kBackPressedId);
  g_nBackButtonColor = g_nCurrentColor;
  m_nPicturesColor = g_nSkinDllColor;
}

BOOL CBackButton::CreateOn(CWnd* page) {
  return Create(u"", WS_CHILD | WS_VISIBLE | BS_OWNERDRAW, kBackRect, page, kBackButtonId);
}

// Stale pictures are reloaded first, before the control id is even checked. The pressed face shows
// white text on a black brush, sets the flag OnBack needs and plays the Back sound. The normal
// face has black text by day and white at night, and no text in any other colour.
void CBackButton::DrawItem(LPDRAWITEMSTRUCT item) {
  if (g_nBackButtonColor != g_nCurrentColor || g_bReloadBitmaps || m_nPicturesColor != g_nSkinDllColor) LoadPictures();
  if (item->CtlID != kBackButtonId) return;
  const RECT& r = item->rcItem;
  LPCWSTR text = GetUiText(g_nLanguage, kBackTextIndex);
  if (item->itemState & ODS_SELECTED) {
    DrawButtonFace(item->hDC, m_bmpPressed, r, static_cast<HBRUSH>(::GetStockObject(BLACK_BRUSH)));
    DrawTextInRect(item->hDC, text, r, u"Arial", 23, DT_CENTER | DT_VCENTER, RGB(255, 255, 255));
    m_bPressedRecorded = 1;
    PlayClickSound(1);
    return;
  }
  DrawButtonFace(item->hDC, m_bmpNormal, r, m_brush);
  if (g_nCurrentColor == kColorDay || g_nCurrentColor == kColorNight)
    DrawTextInRect(item->hDC, text, r, u"Arial", 23, DT_CENTER | DT_VCENTER,
                   g_nCurrentColor == kColorDay ? RGB(0, 0, 0) : RGB(255, 255, 255));
}

void CBackButton::OnLButtonDown(UINT flags, CPoint point) {
  m_bOwnPress = 1;
  CButton::OnLButtonDown(flags, point);
}

// m_bOwnPress is cleared on every release that began on the button, so the next release that began
// elsewhere is passed on to the page.
void CBackButton::OnLButtonUp(UINT flags, CPoint point) {
  if (m_bOwnPress) {
    m_bOwnPress = 0;
  } else if (CWnd* page = GetParent()) {
    // The stylus went down elsewhere on the page: the page ends its own pending press.
    page->SendMessage(WM_LBUTTONUP, 0, 0);
  }
  CButton::OnLButtonUp(flags, point);
}

HBRUSH CBackButton::CtlColor(CDC*, UINT) { return m_brush; }

// ---- CSettingsPage ----------------------------------------------------------------

BEGIN_MESSAGE_MAP(CSettingsPage, CDialog)
  ON_WM_PAINT()
  ON_WM_CTLCOLOR()
  ON_BN_CLICKED(kBackButtonId, &CSettingsPage::OnBack)
ON_COMMAND(IDOK, &CSettingsPage::ClosePage)
ON_COMMAND(IDCANCEL, &CSettingsPage::ClosePage)
END_MESSAGE_MAP()

CSettingsPage::CSettingsPage(UINT templateId, CWnd* parent)
    : CDialog(templateId, parent), m_brush(CreatePageBrush(g_nCurrentColor)) {}

CSettingsPage::~CSettingsPage() {
  if (m_brush) ::DeleteObject(m_brush);
}

// The Back button is created before the pictures are taken, so it exists when the page first
// paints.
BOOL CSettingsPage::OnInitDialog() {
  CDialog::OnInitDialog();
  if (m_bFullScreen) SetWindowPos(nullptr, 0, 0, 480, 272, SWP_NOZORDER | SWP_SHOWWINDOW);
  m_btnBack.CreateOn(this);
  TakePictures();
  return TRUE;
}

void CSettingsPage::TakePictures() {
  LoadPagePictures();
  m_nPicturesColor = g_nSkinDllColor;
}

HBRUSH CSettingsPage::OnCtlColor(CDC*, CWnd*, UINT) { return m_brush; }

// A click closes the page only after DrawItem has drawn the pressed face and recorded it.
void CSettingsPage::OnBack() {
  if (m_btnBack.m_bPressedRecorded) ClosePage();
}

// OnPageEnd runs before OnOK, while the dialog and its controls still exist.
void CSettingsPage::ClosePage() {
  OnPageEnd();
  OnOK();
}

void CSettingsPage::OnPaint() {
  CPaintDC dc(this);
  // The shell's message may have reached the page before the menu swapped the library:
  // the pictures are taken again once the library is the new one.
  if (m_bReload || m_nPicturesColor != g_nSkinDllColor) {
    TakePictures();
    m_bReload = 0;
  }
  PaintPage(dc);
}

// Every message, handled here or not, still goes on to CDialog. IsMessage ignores a registered id
// that is still 0.
LRESULT CSettingsPage::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
  if (IsMessage(message, WM_TESSEL_SETTING_SWITCHOUT)) {
    OnPageEnd();
    OnOK();
  } else if (IsMessage(message, WM_TESSEL_SET_DAYNIGHTMODE)) {
    // Only in automatic mode and for the two documented values; the main menu swaps
    // the library, the page follows with its own pictures.
    if (g_nColorMode == 0 && (wParam == 0 || wParam == 1)) {
      // wParam 0 is day and 1 is night.
      g_nCurrentColor = wParam == 0 ? kColorDay : kColorNight;
      m_bReload = 1;
      Invalidate(FALSE);
      // The button's own redraw lets DrawItem see that g_nBackButtonColor no longer matches the
      // page colour, so it reloads its pictures.
      if (m_btnBack.m_hWnd) m_btnBack.Invalidate(FALSE);
    }
  }
  return CDialog::WindowProc(message, wParam, lParam);
}

#endif
