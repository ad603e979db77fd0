#include "skin_page.h"

#include "dux_resource.h"

namespace {

const UINT kFirstChildId = 1000;

}  // namespace

BEGIN_MESSAGE_MAP(CSkinPage, CDialog)
  ON_WM_PAINT()
  ON_WM_DESTROY()
  ON_WM_LBUTTONUP()
  ON_WM_SHOWWINDOW()
  ON_WM_ENABLE()
END_MESSAGE_MAP()

CSkinPage::CSkinPage() : CDialog(IDD_DUX_DIALOG) {}

CSkinPage::~CSkinPage() {
  if (::IsWindow(m_hWnd)) DestroyWindow();
  DestroyChildren();
}

BOOL CSkinPage::CreateChild(int kind, LPCWSTR name, CWnd* control) {
  if (!control || !name) return FALSE;
  const UINT id = kFirstChildId + static_cast<UINT>(m_children.size());
  const LPCWSTR windowClass = kind == SKIN_CHILD_BUTTON ? u"BUTTON" : u"STATIC";
  const BOOL made = control->Create(windowClass, u"", WS_CHILD | WS_VISIBLE, CRect(0, 0, 0, 0), this, id);
  if (made) control->SetWindowText(name);
  m_children.emplace(name, std::unique_ptr<CWnd>(control));
  return made;
}

CWnd* CSkinPage::FindChild(LPCWSTR name) const {
  if (!name) return nullptr;
  auto it = m_children.find(name);
  return it == m_children.end() ? nullptr : it->second.get();
}

void CSkinPage::RemoveChild(CWnd* control) {
  for (auto it = m_children.begin(); it != m_children.end(); ++it) {
    if (it->second.get() != control) continue;
    if (::IsWindow(control->m_hWnd)) control->DestroyWindow();
    m_children.erase(it);
    return;
  }
}

void CSkinPage::DestroyChildren() {
  for (auto& child : m_children)
    if (::IsWindow(child.second->m_hWnd)) child.second->DestroyWindow();
  m_children.clear();
}

// The page shown takes the keys, unless one of its own controls has them: a page hidden
// on the way (the control page as the video resumes) must not go on receiving them.
void CSkinPage::ShowPage(DWORD, EventArg) {
  ShowWindow(SW_SHOWNORMAL);
  const HWND focus = ::GetFocus();
  if (focus != m_hWnd && !::IsChild(m_hWnd, focus)) SetFocus();
}

void CSkinPage::HidePage(DWORD, EventArg) { ShowWindow(SW_HIDE); }

// The first enter after a good start shows the controls; after a failed start there is
// nothing to control, and the way back is taken instead.
void CSkinPage::EnterControl(DWORD, EventArg) {
  if (m_bShowOnEnter) {
    ShowWindow(SW_SHOWNORMAL);
    SetFocus();
  } else {
    PostEvent(u"control_back");
    m_bShowOnEnter = TRUE;
  }
}

void CSkinPage::FireName(const std::u16string& suffix, EventArg argument) {
  CString name;
  GetWindowText(name);
  PostEvent(std::u16string(name.GetString()) + suffix, argument);
}

void CSkinPage::FireKey(const std::u16string& suffix, EventArg key) {
  if (m_name.empty())
    FireName(suffix, key);
  else
    PostEvent(m_name + suffix, key);
}

// A key's repeats and its release fire only after a press this page fired: those of a
// key pressed on another page, or in a box, are no keys of this page's (the play and
// control pages' presses pause, their releases seek, stop and tap).
BOOL CSkinPage::PreTranslateMessage(MSG* msg) {
  if ((msg->message == WM_KEYDOWN || msg->message == WM_KEYUP) && plat::user::TakeKey(m_hWnd, *msg))
    FireKey(msg->message == WM_KEYDOWN ? u"_keydown" : u"_keyup", msg->wParam);
  return CDialog::PreTranslateMessage(msg);
}

// Hidden, or beneath a box, the page gets no more keys: what it sees later of a key
// pressed here belongs to a press made elsewhere. A press whose release will not come
// here ends as if it had not been made: the page fires "_keycancel" for it (the play
// page's arrows paused the video for the seek their release was to make).
void CSkinPage::CancelKeys() {
  for (UINT key : plat::user::ForgetKeysOf(m_hWnd)) FireKey(u"_keycancel", key);
}

void CSkinPage::OnShowWindow(BOOL show, UINT status) {
  CDialog::OnShowWindow(show, status);
  if (!show) CancelKeys();
}

void CSkinPage::OnEnable(BOOL enable) {
  CDialog::OnEnable(enable);
  if (!enable) CancelKeys();
}

BOOL CSkinPage::OnInitDialog() {
  CDialog::OnInitDialog();
  // Hidden and empty until the skin places it.
  SetWindowPos(nullptr, 0, 0, 0, 0, SWP_HIDEWINDOW | SWP_NOZORDER | SWP_NOACTIVATE);
  return TRUE;
}

// The child controls' clicks: buttons, labels and level bars are BUTTON windows.
BOOL CSkinPage::OnCommand(WPARAM wParam, LPARAM lParam) {
  const UINT id = LOWORD(wParam);
  for (auto& child : m_children) {
    if (!::IsWindow(child.second->m_hWnd) || static_cast<UINT>(::GetDlgCtrlID(child.second->m_hWnd)) != id) continue;
    PostEvent(child.first);
    break;
  }
  return CDialog::OnCommand(wParam, lParam);
}

void CSkinPage::OnPaint() {
  CPaintDC dc(this);
  if (m_dibBackground.m_hBitmap) m_dibBackground.Draw(dc.GetSafeHdc(), 0, 0);
}

void CSkinPage::OnDestroy() {
  CDialog::OnDestroy();
  DestroyChildren();
}

void CSkinPage::OnLButtonUp(UINT flags, CPoint point) {
  FireName(u"", 0);
  CDialog::OnLButtonUp(flags, point);
}
