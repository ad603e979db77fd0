// CUpdateWizardDlg: the updater's window. Eleven steps lead the user from switching the
// device on to restarting it; at the fifth it finds the device's card and checks its
// room, at the sixth a worker unpacks the update and moves it onto the card.
#pragma once

#include <memory>

#include "mfc.h"
#include "picture_ctrl.h"

struct CopyJob;

class CUpdateWizardDlg : public CDialog {
 public:
  static constexpr int kStepCount = 11;
  // The card needs at least this much room available to the user.
  static constexpr ULONGLONG kRequiredFreeBytes = 100000000;

  // `tempFolder`: the private folder holding the update archive and the unzip library,
  // ending with "\".
  explicit CUpdateWizardDlg(const CString& tempFolder, CWnd* parent = nullptr);
  // Cancels a copy still running, however the dialog was ended, and waits a while for
  // it to stop (it stops between entries and steps).
  ~CUpdateWizardDlg() override;

  BOOL OnInitDialog() override;
  BOOL PreTranslateMessage(MSG* msg) override;

  const CString& TempFolder() const { return m_tempFolder; }
  const CString& CardRoot() const { return m_cardRoot; }

 protected:
  void DoDataExchange(CDataExchange* dx) override;
  void OnOK() override;
  void OnCancel() override;
  afx_msg HCURSOR OnQueryDragIcon();
  afx_msg void OnNext();
  afx_msg void OnBack();
  afx_msg void OnDestroy();
  afx_msg LRESULT OnCopyFinished(WPARAM, LPARAM);
  DECLARE_MESSAGE_MAP()

 private:
  enum class LabelLook { kCurrent, kPassed, kAhead };

  void CreateFonts();
  void CreatePicture();
  void SetLabel(int step, LabelLook look);
  // The step's instruction, title and picture.
  void ShowStep(int step);
  void ShowTexts(UINT instruction, UINT title);
  void ShowPicture(LPCTSTR name);
  void Advance();
  void SearchForCard();
  void StartCopy();
  void ShowFinish();
  void EnableButton(UINT id, BOOL enable);
  // Enter: the default button (Next, Finish at the end), when it is enabled.
  void PressDefault();
  void WaitForWorker();

  int m_nStep = 0;
  CString m_cardRoot;
  CFont m_boldFont;
  CFont m_italicFont;
  CFont m_plainFont;
  CPictureCtrl m_picture;
  CStatic m_title;
  CButton m_cancel;
  CButton m_next;
  CButton m_back;
  HICON m_hIcon = nullptr;

  CString m_tempFolder;
  // The running copy, from the start of the worker to its finished message; a close
  // asked for meanwhile cancels it and waits for it, so the card is never left half
  // written.
  std::shared_ptr<CopyJob> m_job;
  CWinThread* m_worker = nullptr;
  bool m_closeAfterCopy = false;
};
