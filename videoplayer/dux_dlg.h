// CVideoPlayerDlg: the main dialog. It owns the message loop, carries the shell's
// protocol and the notification library's messages, and hands queued events to the
// router on the user-interface thread. The skinned pages cover it.
#pragma once

#include "event_router.h"
#include "mfc.h"

class CSkinPage;

class CVideoPlayerDlg : public CDialog {
 public:
  explicit CVideoPlayerDlg(CWnd* parent = nullptr);
  ~CVideoPlayerDlg() override;

  BOOL PreTranslateMessage(MSG* msg) override;
  BOOL OnInitDialog() override;
  // "browser_back": back to the shell; the program ends.
  void LeaveToShell(DWORD repeat, EventArg argument);

 protected:
  afx_msg void OnDestroy();
  afx_msg void OnLButtonDown(UINT flags, CPoint point);
  afx_msg void OnEnable(BOOL enable);
  afx_msg LRESULT OnActivate(WPARAM wParam, LPARAM lParam);
  afx_msg LRESULT OnFireEvent(WPARAM wParam, LPARAM lParam);
  afx_msg LRESULT OnSysDialogNotify(WPARAM wParam, LPARAM lParam);
  afx_msg LRESULT OnClickSound(WPARAM wParam, LPARAM lParam);
  afx_msg LRESULT OnReloadSkin(WPARAM wParam, LPARAM lParam);
  afx_msg LRESULT OnUpdateClock(WPARAM wParam, LPARAM lParam);
  afx_msg LRESULT OnWatcherReport(WPARAM wParam, LPARAM lParam);
  DECLARE_MESSAGE_MAP()

 private:
  bool PageVisible(const std::u16string& name) const;
  bool IsOwnPage(HWND window) const;
  // The visible page highest in the stacking, or NULL.
  CSkinPage* PageOnTop() const;
  // The window that takes the keys of the page on top: the browser's list, or the page
  // itself; NULL when no page shows. `pageWindow` (may be NULL) gets the page.
  HWND KeyTarget(HWND* pageWindow) const;

  UINT m_setSkinMessage = 0;
  UINT m_switchingOutMessage = 0;
  HWND m_shell = nullptr;
  UINT m_commandAppMessage = 0;
  UINT m_ackAppMessage = 0;
  CEvent m_syncEnable;  // set while the player is up; other processes wait on it
  HICON m_hIcon = nullptr;
};
