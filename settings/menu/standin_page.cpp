#include "standin_page.h"

#include "settings_helpers.h"
#include "settings_state.h"
#include "settings_tables.h"

CStandInPage::CStandInPage(UINT templateId, LPCWSTR title, int labelIndex)
    : CSettingsPage(templateId, nullptr), m_title(title), m_labelIndex(labelIndex) {}

CStandInPage::~CStandInPage() {
  if (m_bmpBackground) ::DeleteObject(m_bmpBackground);
  if (m_bmpBar) ::DeleteObject(m_bmpBar);
}

BOOL CStandInPage::OnInitDialog() {
  CSettingsPage::OnInitDialog();
  SetWindowText(m_title);
  if (m_pHandleSlot) *m_pHandleSlot = m_hWnd;
  return TRUE;
}

void CStandInPage::LoadPagePictures() {
  ReloadSkinBitmap(m_bmpBackground, 190);
  ReloadSkinBitmap(m_bmpBar, 193);
}

void CStandInPage::PaintPage(CDC& dc) {
  BlitBitmap(dc, m_bmpBackground, 0, 0, 480, 272);
  BlitBitmap(dc, m_bmpBar, 0, 0, 480, 32);
  BlitBitmap(dc, m_bmpBar, 0, 240, 480, 32);
  COLORREF ink = g_nCurrentColor == kColorNight ? RGB(255, 255, 255) : RGB(0, 0, 0);
  DrawTextInRect(dc, GetUiText(g_nLanguage, m_labelIndex), {19, 2, 459, 28}, u"Arial Bold", 23,
                 DT_CENTER | DT_VCENTER, ink);
  DrawTextInRect(dc, u"This page is not built yet.", {20, 110, 460, 160}, u"Arial", 21, DT_CENTER | DT_VCENTER,
                 ink);
}
