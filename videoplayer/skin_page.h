// CSkinPage: one of the video player's full-screen pages. An empty dialog whose
// background and child controls come from the page's skin, and which turns what the
// user does into named events: a tap fires the page's name, a child's click the child's
// name, a key the page's name with "_keydown" or "_keyup", and a key whose press the page
// took but whose release will not come to it (hidden, or beneath a box) "_keycancel".
#pragma once

#include <atomic>
#include <map>
#include <memory>
#include <string>

#include "dib_image_ex.h"
#include "event_router.h"
#include "mfc.h"

enum SkinChildKind { SKIN_CHILD_BUTTON = 0, SKIN_CHILD_STATIC = 1 };

class CSkinPage : public CDialog {
 public:
  CSkinPage();
  ~CSkinPage() override;

  // Makes the control's window a child of the page ("BUTTON" or "STATIC"), names it and
  // takes ownership of the control, whether or not its window could be made; FALSE
  // when it could not.
  BOOL CreateChild(int kind, LPCWSTR name, CWnd* control);
  // The first child entered under that name, or NULL.
  CWnd* FindChild(LPCWSTR name) const;
  // Destroys and deletes a child the page holds (a control that could not be set up).
  void RemoveChild(CWnd* control);
  int ChildCount() const { return static_cast<int>(m_children.size()); }

  // Actions of the event wiring.
  void ShowPage(DWORD repeat, EventArg argument);
  void HidePage(DWORD repeat, EventArg argument);
  void EnterControl(DWORD repeat, EventArg argument);

  // The page's name in the page map. Its keys fire under it: the play page's window text
  // switches between "play" and "control_play" as a video pauses, and a key released
  // after the pause its press caused must still reach the play page's actions.
  void SetName(LPCWSTR name) { m_name = name ? name : u""; }

  // Switches the page's own tap event; the play page decides when a tap counts.
  virtual void EnableClickEvent(BOOL) {}

  BOOL PreTranslateMessage(MSG* msg) override;
  BOOL OnInitDialog() override;
  // Neither Enter nor Escape (the Back key) closes a page: the event wiring alone shows
  // and hides pages.
  void OnOK() override {}
  void OnCancel() override {}

  CDibImageEx m_dibBackground;
  // Set by the "delay" after a video's first frame, on the timer's thread.
  std::atomic<BOOL> m_bShowOnEnter{TRUE};

 protected:
  BOOL OnCommand(WPARAM wParam, LPARAM lParam) override;
  void FireName(const std::u16string& suffix, EventArg argument);
  afx_msg void OnPaint();
  afx_msg void OnDestroy();
  afx_msg void OnLButtonUp(UINT flags, CPoint point);
  afx_msg void OnShowWindow(BOOL show, UINT status);
  afx_msg void OnEnable(BOOL enable);
  DECLARE_MESSAGE_MAP()

 private:
  void DestroyChildren();
  void FireKey(const std::u16string& suffix, EventArg key);
  void CancelKeys();

  std::u16string m_name;

  // By name; a skin may give two controls the same id, and the page keeps both.
  std::multimap<std::u16string, std::unique_ptr<CWnd>> m_children;
};
