// Dialogs and dialog data exchange.
#pragma once

#include "mfc/afxwin.h"

class CDialog : public CWnd {
  DECLARE_DYNAMIC(CDialog)
 public:
  using CWnd::Create;
  CDialog();
  explicit CDialog(UINT templateId, CWnd* parent = nullptr);
  explicit CDialog(LPCTSTR templateName, CWnd* parent = nullptr);
  ~CDialog() override;

  // Creates the dialog from its template (the resource module first, then the program),
  // disables the owner, and runs a modal loop in which the thread's PreTranslateMessage
  // sees every message; returns the EndDialog code, or -1 when the dialog could not be
  // made (missing or damaged template, a control DoDataExchange needs is missing).
  virtual INT_PTR DoModal();
  // Modeless; the parent is also the owner (none when nullptr).
  virtual BOOL Create(UINT templateId, CWnd* parent = nullptr);
  virtual BOOL Create(LPCTSTR templateName, CWnd* parent = nullptr);
  BOOL CreateIndirect(LPCDLGTEMPLATE tmpl, CWnd* parent = nullptr);
  // DoModal from a template in memory (which must outlive the dialog).
  BOOL InitModalIndirect(LPCDLGTEMPLATE tmpl, CWnd* parent = nullptr) {
    m_lpDialogTemplate = tmpl;
    if (parent) m_pParentWnd = parent;
    return tmpl != nullptr;
  }

  virtual BOOL OnInitDialog();
  virtual void OnOK();
  virtual void OnCancel();
  void EndDialog(int result);
  BOOL PreTranslateMessage(MSG* msg) override;

  void NextDlgCtrl() const;
  void PrevDlgCtrl() const;
  void GotoDlgCtrl(CWnd* control);
  void SetDefID(UINT id) { SendMessage(DM_SETDEFID, id, 0); }
  DWORD GetDefID() const { return static_cast<DWORD>(SendMessage(DM_GETDEFID, 0, 0)); }
  void MapDialogRect(LPRECT rect) const { ::MapDialogRect(m_hWnd, rect); }

  LPCTSTR m_lpszTemplateName = nullptr;
  UINT m_nIDHelp = 0;
  CWnd* m_pParentWnd = nullptr;
  LPCDLGTEMPLATE m_lpDialogTemplate = nullptr;

 private:
  // Finds the template; nullptr when there is none.
  LPCDLGTEMPLATE FindTemplate(HINSTANCE* module) const;
  BOOL CreateFromTemplate(LPCDLGTEMPLATE tmpl, HINSTANCE module, HWND owner);
  friend INT_PTR AfxDlgProcImpl(HWND, UINT, WPARAM, LPARAM);

 protected:
  DECLARE_MESSAGE_MAP()
};

class CDataExchange {
 public:
  CDataExchange(CWnd* dlg, BOOL saveAndValidate) : m_bSaveAndValidate(saveAndValidate), m_pDlgWnd(dlg) {}
  // The control's window; a missing control fails the exchange (CNotSupportedException).
  HWND PrepareCtrl(int id);
  HWND PrepareEditCtrl(int id) { return PrepareCtrl(id); }
  // Ends the exchange as failed (the dialog stays where it is).
  [[noreturn]] void Fail();

  BOOL m_bSaveAndValidate;
  CWnd* m_pDlgWnd;
  HWND m_idLastControl = nullptr;
};

// Binds the control with that id to the object (subclassing it) the first time.
void AFXAPI DDX_Control(CDataExchange* dx, int id, CWnd& control);
void AFXAPI DDX_Text(CDataExchange* dx, int id, CString& value);
void AFXAPI DDX_Text(CDataExchange* dx, int id, int& value);
void AFXAPI DDX_Text(CDataExchange* dx, int id, UINT& value);
void AFXAPI DDX_Check(CDataExchange* dx, int id, int& value);
void AFXAPI DDX_CBIndex(CDataExchange* dx, int id, int& index);
void AFXAPI DDX_CBString(CDataExchange* dx, int id, CString& value);
