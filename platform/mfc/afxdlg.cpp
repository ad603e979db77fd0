/*
 * Runs dialogs on top of the system dialog manager and moves data between controls and variables.
 * CreateFromTemplate parks the CDialog in a thread-local slot before CreateDialogIndirectParamW;
 * AfxDlgProcImpl claims it on the dialog's first message, subclasses the window to it, and turns
 * WM_INITDIALOG into OnInitDialog. DoModal disables the owner, creates the dialog, runs the modal
 * loop until EndDialog ends it, then restores the owner and destroys the window. UpdateData calls
 * DoDataExchange, where each DDX_ helper finds its control through PrepareCtrl and copies one
 * value in the direction m_bSaveAndValidate picks; any thrown CException makes UpdateData return
 * FALSE.
 */
#include "mfc/afxdlg.h"

#include "kernel/debug.h"
#include "mfc/mfc_state.h"

namespace {
// The dialog whose window CreateDialogIndirectParam is making on this thread.
thread_local CDialog* t_pendingDialog = nullptr;

// A resource from the resource module, else from the program.
const void* FindRes(LPCTSTR name, LPCWSTR type, HINSTANCE* module, DWORD* size) {
  // The resource handle is tried first, then null for the program's own module; when the resource
  // handle is itself null, the second pass would repeat the first and is skipped.
  HINSTANCE mods[2] = {AfxGetResourceHandle(), nullptr};
  for (int i = 0; i < 2; ++i) {
    if (i == 1 && mods[0] == nullptr) break;
    HRSRC r = ::FindResourceW(mods[i], name, type);
    // A module that lacks the resource, or fails to load or lock it, falls through to the next
    // one.
    if (!r) continue;
    HGLOBAL g = ::LoadResource(mods[i], r);
    const void* p = g ? ::LockResource(g) : nullptr;
    if (!p) continue;
    // module and size are optional outputs, filled only when the resource is found.
    if (module) *module = mods[i];
    if (size) *size = ::SizeofResource(mods[i], r);
    return p;
  }
  return nullptr;
}

// A popup cannot be owned by a child window: the owner is the child's top-level parent.
HWND SafeOwner(CWnd* parent) {
  // A null parent falls back to the main window before the walk up to a top-level window.
  HWND h = plat::mfc::SafeHwnd(parent ? parent : AfxGetMainWnd());
  while (h && (::GetWindowLongW(h, GWL_STYLE) & WS_CHILD)) h = ::GetParent(h);
  return h;
}
}  // namespace

// Answers FALSE to every message except WM_INITDIALOG, leaving all other handling to the dialog
// manager.
INT_PTR AfxDlgProcImpl(HWND hwnd, UINT message, WPARAM, LPARAM) {
  CWnd* wnd = CWnd::FromHandlePermanent(hwnd);
  // FromHandlePermanent finds nothing before the window is attached, so the pending dialog is
  // claimed once and its slot cleared; the cleared slot also tells CreateFromTemplate the attach
  // happened.
  if (!wnd && t_pendingDialog) {
    // First message of the dialog being made: route its messages through the object.
    wnd = t_pendingDialog;
    t_pendingDialog = nullptr;
    wnd->SubclassWindow(hwnd);
  }
  if (message == WM_INITDIALOG) {
    auto* dlg = dynamic_cast<CDialog*>(wnd);
    // A window that is not a CDialog gets TRUE, letting the system set the default focus.
    if (!dlg) return TRUE;
    try {
      // An exception from OnInitDialog, including the data exchange it runs, ends the dialog with
      // -1 instead of propagating into the system's dispatch.
      return dlg->OnInitDialog();
    } catch (CException* e) {
      e->Delete();
      dlg->EndDialog(-1);
      return FALSE;
    }
  }
  return FALSE;
}

IMPLEMENT_DYNAMIC(CDialog, CWnd)

BEGIN_MESSAGE_MAP(CDialog, CWnd)
  ON_COMMAND(IDOK, &CDialog::OnOK)
  ON_COMMAND(IDCANCEL, &CDialog::OnCancel)
END_MESSAGE_MAP()

CDialog::CDialog() = default;
// An integer template id also becomes the help id.
CDialog::CDialog(UINT templateId, CWnd* parent)
    : m_lpszTemplateName(MAKEINTRESOURCEW(templateId)), m_nIDHelp(templateId), m_pParentWnd(parent) {}
CDialog::CDialog(LPCTSTR templateName, CWnd* parent) : m_lpszTemplateName(templateName), m_pParentWnd(parent) {}
CDialog::~CDialog() {
  if (m_hWnd && FromHandlePermanent(m_hWnd) == this) {
    // Destroy while the object is still a CDialog, so its map sees WM_NCDESTROY.
    DestroyWindow();
  }
}

LPCDLGTEMPLATE CDialog::FindTemplate(HINSTANCE* module) const {
  // An in-memory template set by InitModalIndirect takes priority over a named one, and its module
  // is taken to be the resource handle.
  if (m_lpDialogTemplate) {
    *module = AfxGetResourceHandle();
    return m_lpDialogTemplate;
  }
  if (!m_lpszTemplateName) return nullptr;
  return static_cast<LPCDLGTEMPLATE>(FindRes(m_lpszTemplateName, RT_DIALOG, module, nullptr));
}

BOOL CDialog::CreateFromTemplate(LPCDLGTEMPLATE tmpl, HINSTANCE module, HWND owner) {
  // The outer pending dialog is saved and restored, so creating a dialog while another is being
  // created does not lose the outer one.
  CDialog* saved = t_pendingDialog;
  t_pendingDialog = this;
  HWND h = ::CreateDialogIndirectParamW(module, tmpl, owner,
                                        reinterpret_cast<DLGPROC>(&AfxDlgProcImpl), 0);
  // The dialog procedure clears the slot when it attaches, so a slot no longer holding this means
  // the window is already attached.
  const bool attached = t_pendingDialog != this;
  t_pendingDialog = saved;
  if (!h) return FALSE;
  if (!attached) SubclassWindow(h);  // the dialog procedure was never called
  // Succeeds when the handle is attached to this object or the window still exists.
  return m_hWnd == h || ::IsWindow(h);
}

INT_PTR CDialog::DoModal() {
  HINSTANCE module = nullptr;
  LPCDLGTEMPLATE tmpl = FindTemplate(&module);
  // With no template found, -1 is returned before the owner is touched.
  if (!tmpl) return -1;
  HWND owner = SafeOwner(m_pParentWnd);
  bool enableOwner = false;
  // Only an owner that is disabled here is re-enabled afterwards, so an owner that was already
  // disabled stays disabled.
  if (owner && ::IsWindowEnabled(owner)) {
    ::EnableWindow(owner, FALSE);
    enableOwner = true;
  }
  m_nModalResult = -1;
  // Set before creation; the modal loop runs only if the flag is still set once creation returns.
  m_nFlags |= WF_CONTINUEMODAL;
  try {
    if (CreateFromTemplate(tmpl, module, owner)) {
      if (m_nFlags & WF_CONTINUEMODAL) {
        DWORD flags = MLF_SHOWONIDLE;
        // DS_NOIDLEMSG in the dialog's style adds MLF_NOIDLEMSG to the loop flags.
        if (GetStyle() & DS_NOIDLEMSG) flags |= MLF_NOIDLEMSG;
        RunModalLoop(flags);
      }
      // The dialog is hidden before the owner is re-enabled and reactivated.
      if (m_hWnd)
        ::SetWindowPos(m_hWnd, nullptr, 0, 0, 0, 0,
                       SWP_HIDEWINDOW | SWP_NOSIZE | SWP_NOMOVE | SWP_NOACTIVATE | SWP_NOZORDER);
    }
  } catch (CException* e) {
    e->Delete();
    // An exception during creation or the loop reports -1.
    m_nModalResult = -1;
  }
  m_nFlags &= ~(WF_CONTINUEMODAL | WF_MODALLOOP);
  if (enableOwner) ::EnableWindow(owner, TRUE);
  // Activation goes back to the owner only if the dialog still holds it.
  if (owner && m_hWnd && ::GetActiveWindow() == m_hWnd) ::SetActiveWindow(owner);
  // The window is destroyed on every path, including failed creation and exceptions.
  DestroyWindow();
  return m_nModalResult;
}

BOOL CDialog::Create(UINT templateId, CWnd* parent) { return Create(MAKEINTRESOURCEW(templateId), parent); }

BOOL CDialog::Create(LPCTSTR templateName, CWnd* parent) {
  m_lpszTemplateName = templateName;
  // Only an integer id becomes the help id; a string name leaves m_nIDHelp as it was.
  if (IS_INTRESOURCE(templateName)) m_nIDHelp = static_cast<UINT>(reinterpret_cast<ULONG_PTR>(templateName));
  m_pParentWnd = parent;
  HINSTANCE module = nullptr;
  LPCDLGTEMPLATE tmpl = FindTemplate(&module);
  if (!tmpl) return FALSE;
  // A modeless dialog uses the parent's handle directly as owner, without the top-level walk
  // DoModal does.
  return CreateFromTemplate(tmpl, module, plat::mfc::SafeHwnd(parent));
}

BOOL CDialog::CreateIndirect(LPCDLGTEMPLATE tmpl, CWnd* parent) {
  m_pParentWnd = parent;
  // A null template fails at once; otherwise the current resource handle serves as the module.
  return tmpl ? CreateFromTemplate(tmpl, AfxGetResourceHandle(), plat::mfc::SafeHwnd(parent)) : FALSE;
}

BOOL CDialog::OnInitDialog() {
  // Missing init data counts as success; only data that fails to apply ends the dialog with -1.
  if (m_lpszTemplateName && !ExecuteDlgInit(m_lpszTemplateName)) {
    EndDialog(-1);
    return FALSE;
  }
  // UpdateData(FALSE) pushes member values into the controls; a failed exchange ends the dialog
  // with -1.
  if (!UpdateData(FALSE)) {
    EndDialog(-1);
    return FALSE;
  }
  return TRUE;
}

void CDialog::OnOK() {
  // A failed validation keeps the dialog open.
  if (!UpdateData(TRUE)) return;
  EndDialog(IDOK);
}

void CDialog::OnCancel() { EndDialog(IDCANCEL); }

void CDialog::EndDialog(int result) {
  // The modal loop is ended only when one is running or pending; the system's EndDialog is called
  // for modeless dialogs too.
  if (m_nFlags & (WF_MODALLOOP | WF_CONTINUEMODAL)) EndModalLoop(result);
  ::EndDialog(m_hWnd, result);
}

BOOL CDialog::PreTranslateMessage(MSG* msg) {
  if (CWnd::PreTranslateMessage(msg)) return TRUE;
  // The base class sees the message first, and only messages it leaves go to PreTranslateInput.
  return PreTranslateInput(msg);
}

// WM_NEXTDLGCTL with lParam 0 reads wParam as a direction: 0 for next, 1 for previous.
void CDialog::NextDlgCtrl() const { ::SendMessageW(m_hWnd, WM_NEXTDLGCTL, 0, 0); }
void CDialog::PrevDlgCtrl() const { ::SendMessageW(m_hWnd, WM_NEXTDLGCTL, 1, 0); }
// lParam 1 makes wParam the handle of the control to focus.
void CDialog::GotoDlgCtrl(CWnd* control) {
  ::SendMessageW(m_hWnd, WM_NEXTDLGCTL, reinterpret_cast<WPARAM>(plat::mfc::SafeHwnd(control)), 1);
}

// ---- Data exchange --------------------------------------------------------------------------------
BOOL CWnd::UpdateData(BOOL saveAndValidate) {
  CDataExchange dx(this, saveAndValidate);
  BOOL ok = FALSE;
  try {
    // Every DDX_ failure throws, so the exchange stops at the first failed control and later
    // controls are not touched.
    DoDataExchange(&dx);
    ok = TRUE;
  } catch (CException* e) {
    // A failed exchange (a missing control, a value that does not parse) leaves FALSE.
    e->Delete();
  }
  return ok;
}

BOOL CWnd::ExecuteDlgInit(LPCTSTR resourceName) {
  DWORD size = 0;
  const void* data = FindRes(resourceName, RT_DLGINIT, nullptr, &size);
  // A template without init data is not an error.
  if (!data) return TRUE;  // no init data is fine
  return plat::user::ApplyDialogInitData(m_hWnd, data, size) ? TRUE : FALSE;
}

HWND CDataExchange::PrepareCtrl(int id) {
  HWND h = ::GetDlgItem(plat::mfc::SafeHwnd(m_pDlgWnd), id);
  if (!h) {
    // A missing id is logged and then thrown as not-supported, which UpdateData catches and turns
    // into FALSE.
    OutputDebugStringW(FormatW(u"DDX: the dialog has no control %d\r\n", id).c_str());
    AfxThrowNotSupportedException();
  }
  // Remembered as the last control the exchange touched.
  m_idLastControl = h;
  return h;
}

// Throws a user exception, which UpdateData catches like any other CException.
void CDataExchange::Fail() { AfxThrowUserException(); }

void DDX_Control(CDataExchange* dx, int id, CWnd& control) {
  // A control already bound is skipped, so repeated UpdateData calls subclass it only once.
  if (control.m_hWnd) return;
  HWND h = dx->PrepareCtrl(id);
  // A failed subclass fails the whole exchange.
  if (!control.SubclassWindow(h)) AfxThrowNotSupportedException();
}

void DDX_Text(CDataExchange* dx, int id, CString& value) {
  HWND h = dx->PrepareCtrl(id);
  if (dx->m_bSaveAndValidate) {
    CWnd::FromHandle(h)->GetWindowText(value);
  } else {
    ::SetWindowTextW(h, value);
  }
}

// Trims, then requires the whole text to parse as base 10: " 42 " gives 42, while "" or "4x" fails
// the exchange and leaves value unchanged.
void DDX_Text(CDataExchange* dx, int id, int& value) {
  HWND h = dx->PrepareCtrl(id);
  if (dx->m_bSaveAndValidate) {
    CString text;
    CWnd::FromHandle(h)->GetWindowText(text);
    text.Trim();
    WCHAR* end = nullptr;
    long v = wcstol(text, &end, 10);
    if (text.IsEmpty() || (end && *end)) dx->Fail();
    // The long result is narrowed to int.
    value = static_cast<int>(v);
  } else {
    ::SetWindowTextW(h, FormatW(u"%d", value).c_str());
  }
}

void DDX_Text(CDataExchange* dx, int id, UINT& value) {
  // Goes through the int version, so a typed "-1" comes back as 4294967295.
  int v = static_cast<int>(value);
  DDX_Text(dx, id, v);
  value = static_cast<UINT>(v);
}

void DDX_Check(CDataExchange* dx, int id, int& value) {
  HWND h = dx->PrepareCtrl(id);
  if (dx->m_bSaveAndValidate) {
    // Stores the raw BM_GETCHECK value: 0, 1, or 2 for indeterminate.
    value = static_cast<int>(::SendMessageW(h, BM_GETCHECK, 0, 0));
  } else {
    ::SendMessageW(h, BM_SETCHECK, static_cast<WPARAM>(value), 0);
  }
}

void DDX_CBIndex(CDataExchange* dx, int id, int& index) {
  HWND h = dx->PrepareCtrl(id);
  if (dx->m_bSaveAndValidate) {
    // With nothing selected, CB_ERR (-1) is stored.
    index = static_cast<int>(::SendMessageW(h, CB_GETCURSEL, 0, 0));
  } else {
    ::SendMessageW(h, CB_SETCURSEL, static_cast<WPARAM>(index), 0);
  }
}

void DDX_CBString(CDataExchange* dx, int id, CString& value) {
  HWND h = dx->PrepareCtrl(id);
  // On load, the first list entry starting with the text is selected across the whole list; if
  // none matches, the text goes into the edit field instead.
  if (dx->m_bSaveAndValidate) {
    CWnd::FromHandle(h)->GetWindowText(value);
  } else if (::SendMessageW(h, CB_SELECTSTRING, static_cast<WPARAM>(-1), reinterpret_cast<LPARAM>(static_cast<LPCTSTR>(value))) == CB_ERR) {
    ::SetWindowTextW(h, value);
  }
}
