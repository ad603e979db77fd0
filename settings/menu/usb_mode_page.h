// What the device offers on its USB client port: MTP or mass storage. The choice goes
// to the USB function bus behind the OTG driver; it is not stored.
#pragma once

#include "settings_page.h"

class CUsbModePage : public CSettingsPage {
 public:
  explicit CUsbModePage(CWnd* parent);
  ~CUsbModePage() override;

  // Makes `client` the bus's current and default client unless it already is current.
  static void SwitchUsbFunction(LPCWSTR client);

 protected:
  BOOL OnInitDialog() override;
  void OnPageEnd() override;
  void LoadPagePictures() override;
  void PaintPage(CDC& dc) override;
  afx_msg void OnLButtonDown(UINT flags, CPoint point);
  DECLARE_MESSAGE_MAP()

 private:
  void Choose(int function);
  void ApplyChoice();

  int m_bChanged = 0;  // a choice the next paint still has to carry out
  HBITMAP m_bmpBackground = nullptr;
  HBITMAP m_bmpBar = nullptr;
  HBITMAP m_bmpRow[2] = {};  // MTP, mass storage
  HBITMAP m_bmpSelected[2] = {};
  HBITMAP m_bmpPicture[2] = {};  // by g_nUsbFunction: 0 mass storage, 1 MTP
};
