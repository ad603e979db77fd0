/*
 * Draws a page made of the frame pictures, its title, a fixed note and, for label 1, the day and
 * night levels it holds. The levels start from the shared globals and are replaced by each
 * brightness-levels message. The open window's handle goes to the slot given by ReportHandleTo.
 */
#include "standin_page.h"

#include <string>

#include "settings_helpers.h"
#include "settings_messages.h"
#include "settings_state.h"
#include "settings_tables.h"

CStandInPage::CStandInPage(UINT templateId, LPCWSTR title, int labelIndex)
    : CSettingsPage(templateId, nullptr),
      m_title(title),
      m_labelIndex(labelIndex),
      m_nDayLevel(g_nDayBrightness),
      m_nNightLevel(g_nNightBrightness) {}

CStandInPage::~CStandInPage() {
  if (m_bmpBackground) ::DeleteObject(m_bmpBackground);
  if (m_bmpBar) ::DeleteObject(m_bmpBar);
}

BOOL CStandInPage::OnInitDialog() {
  CSettingsPage::OnInitDialog();
  SetWindowText(m_title);
  // The slot receives the handle only once the window exists, so messages can reach the page from
  // then on.
  if (m_pHandleSlot) *m_pHandleSlot = m_hWnd;
  return TRUE;
}

LRESULT CStandInPage::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
  // The levels are stored and the page repainted, and the message still passes on to the frame.
  if (message == WM_BRIGHTNESS_LEVELS) {
    m_nDayLevel = static_cast<int>(wParam);
    m_nNightLevel = static_cast<int>(lParam);
    Invalidate(FALSE);
  }
  return CSettingsPage::WindowProc(message, wParam, lParam);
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
  DrawTextInRect(dc, u"This page is not built yet.", {20, 100, 460, 140}, u"Arial", 21, DT_CENTER | DT_VCENTER,
                 ink);
  if (m_labelIndex != 1) return;
  // Each level shows only its last decimal digit: 12 draws "2".
  std::u16string levels = u"Day " + std::u16string(1, static_cast<char16_t>(u'0' + m_nDayLevel % 10)) +
                          u"   Night " + std::u16string(1, static_cast<char16_t>(u'0' + m_nNightLevel % 10));
  DrawTextInRect(dc, levels.c_str(), {20, 150, 460, 190}, u"Arial", 21, DT_CENTER | DT_VCENTER, ink);
}
