// The time page: the zone button opens the region's zone page, the format button
// switches 12/24 hours, the daylight button switches daylight saving. Names too wide
// for their field are shown line by line.
#pragma once

#include "page_rows.h"
#include "settings_page.h"

// 1 for the language rows whose daylight texts are shown line by line.
extern const int g_LongDaylightTextFlags[10];

class CTimeSettingsPage : public CSettingsPage {
 public:
  CTimeSettingsPage(HKEY key, int zone, int timeFormat, int daylight, CWnd* parent);
  ~CTimeSettingsPage() override;

 protected:
  BOOL OnInitDialog() override;
  void OnPageEnd() override { KillTimer(kLineTimer); }
  void LoadPagePictures() override;
  void PaintPage(CDC& dc) override;
  afx_msg void OnLButtonDown(UINT flags, CPoint point);
  afx_msg void OnLButtonUp(UINT flags, CPoint point);
  afx_msg void OnMouseMove(UINT flags, CPoint point);
  afx_msg void OnTimer(UINT_PTR id);
  DECLARE_MESSAGE_MAP()

 private:
  enum Button { kNoButton, kZoneButton, kFormatButton, kDaylightButton };
  static constexpr UINT_PTR kLineTimer = 1;

  int HitButton(CPoint point) const;
  const RECT& ButtonRect(int button) const;
  void PressZone(HDC dc);
  void PressFormat(HDC dc);
  void PressDaylight(HDC dc);
  void ReleaseInside(int button);
  void ReleaseOutside(int button);
  void RunZonePage();

  bool ZoneNameIsLong() const;
  bool DaylightTextIsLong() const;
  void PrepareZoneText(HDC dc, const RECT& rect);
  void PrepareDaylightText(HDC dc);
  void MeasureTexts(HDC dc);
  LPCWSTR ZoneText() const;
  LPCWSTR DaylightText() const;
  void DrawZoneTexts(HDC dc, COLORREF ink);
  void DrawFormatTexts(HDC dc, COLORREF ink, int format);
  void DrawDaylightTexts(HDC dc, COLORREF ink);

  HKEY m_hKey;
  int m_nTimeFormat;
  int m_nTimeFormatBefore;
  int m_nDaylight;
  int m_nDaylightTexted;
  int m_nZoneAtLastWrap = 0;
  int m_bZonePress = 0;
  int m_nPressed = kNoButton;
  int m_bZonePaused = 0;
  int m_bDaylightPaused = 0;
  LineCycle m_zoneLines;
  LineCycle m_daylightLines;
  RECT m_rcDaylightValue;
  RECT m_rcZoneName = {26, 80, 171, 202};
  POINT m_ptZoneLabel = {26, 160};
  POINT m_ptFormatValue = {296, 50};
  POINT m_ptFormatLabel = {296, 90};
  POINT m_ptDaylightLabel = {296, 149};
  HBITMAP m_bmpBackground = nullptr;
  HBITMAP m_bmpBar = nullptr;
  HBITMAP m_bmpButtons[3] = {};
  HBITMAP m_bmpPressed[3] = {};
};
