// The volume mixer: the media player's and the navigation's levels, six steps each.
// A tap stores the level at once and announces it to every top-level window.
#pragma once

#include "settings_page.h"
#include "step_bar.h"

class CVolumeMixerPage : public CSettingsPage {
 public:
  CVolumeMixerPage(DWORD mediaLevel, DWORD navigationLevel, HKEY key, CWnd* parent);
  ~CVolumeMixerPage() override;

  // The media level in percent, as the audio player takes it; 0 outside 1-6.
  static int VolumePercent(int level);

 protected:
  BOOL OnInitDialog() override;
  void LoadPagePictures() override;
  void PaintPage(CDC& dc) override;
  afx_msg void OnLButtonDown(UINT flags, CPoint point);
  DECLARE_MESSAGE_MAP()

 private:
  void SetMedia(int step);
  void SetNavigation(int step);
  void Redraw(const CStepBar& bar, int level, int before);

  CStepBar m_media;
  CStepBar m_navigation;
  // As read from the registry: anything; the bars show at most six steps.
  DWORD m_nMediaLevel;
  DWORD m_nNavigationLevel;
  DWORD m_nMediaBefore;
  DWORD m_nNavigationBefore;
  HBITMAP m_bmpBackground = nullptr;
  HBITMAP m_bmpBar = nullptr;
  HBITMAP m_bmpPanel = nullptr;
  HBITMAP m_bmpMediaUnlit[CStepBar::kSteps] = {};
  HBITMAP m_bmpNavigationUnlit[CStepBar::kSteps] = {};
  HKEY m_hKey;
};
