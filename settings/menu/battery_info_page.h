// The battery gauge (charge, or charging and charged on the charger) with the model,
// the software version and the serial number; the power status is polled.
#pragma once

#include "settings_page.h"

class CBatteryInfoPage : public CSettingsPage {
 public:
  CBatteryInfoPage(LPCWSTR version, CWnd* parent);
  ~CBatteryInfoPage() override;

  // What the gauge shows: its picture, and the percent (-1: no number).
  struct Gauge {
    int pictureId;
    int percent;
  };
  static Gauge GaugeFor(bool onCharger, bool charged, int lifePercent);

 protected:
  BOOL OnInitDialog() override;
  void OnPageEnd() override;
  void LoadPagePictures() override;
  void PaintPage(CDC& dc) override;
  afx_msg void OnTimer(UINT_PTR id);
  DECLARE_MESSAGE_MAP()

 private:
  void DrawGauge(CDC& dc);
  HBITMAP Picture(int id) const;

  static constexpr int kPictureCount = 6;
  HBITMAP m_bmpBackground = nullptr;
  HBITMAP m_bmpBar = nullptr;
  HBITMAP m_bmpGauge[kPictureCount] = {};  // 144-147, 148, 152
  int m_bCharged = 0;
  int m_bOnCharger = 0;
  CString m_strVersion;
  CString m_strSerial;
  int m_nPercentShown;
  UINT_PTR m_nTimer = 0;
};
