// A page still to come: the page frame with its title, a note that the page is not
// built yet, and Back. It stands for each item's page until the page exists.
#pragma once

#include "settings_page.h"

class CStandInPage : public CSettingsPage {
 public:
  // `title`: the window title the page carries; `labelIndex`: its screen text.
  CStandInPage(UINT templateId, LPCWSTR title, int labelIndex);
  ~CStandInPage() override;
  // Where the page writes its window handle while it is open.
  void ReportHandleTo(HWND* slot) { m_pHandleSlot = slot; }

 protected:
  BOOL OnInitDialog() override;
  LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;
  void LoadPagePictures() override;
  void PaintPage(CDC& dc) override;

 private:
  LPCWSTR m_title;
  int m_labelIndex;
  HWND* m_pHandleSlot = nullptr;
  // The brightness page's stand-in shows the levels the menu passes on.
  int m_nDayLevel;
  int m_nNightLevel;
  HBITMAP m_bmpBackground = nullptr;
  HBITMAP m_bmpBar = nullptr;
};
