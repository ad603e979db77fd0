/*
 * Maps window handles to CWnd objects and routes Windows messages through message maps, with
 * per-device state in MfcState. Each device keeps a permanent map of attached objects and a
 * temporary map of throwaway wrappers, both guarded by one recursive mutex. CreateEx hands its
 * object to AfxWndProc through the thread-local t_pendingCreate, so the first creation message
 * attaches it. Windows of other classes are subclassed after creation. CallWndProc records the
 * current message in t_lastMsg, so that Default and the reflection helpers can replay it. Commands
 * and notifications are offered to the sending control first (reflection), then to OnCmdMsg. The
 * thread, modal and application loops pump messages and clear dead temporary objects when idle.
 */
#include "mfc/afxwin.h"

#include <vector>

#include "kernel/debug.h"
#include "kernel/device.h"
#include "mfc/mfc_state.h"

namespace plat::mfc {

// Every lookup below goes through the current device, so each device has its own handle maps,
// class names and resource handle.
MfcState& State() { return plat::CurrentDevice().Get<MfcState>(); }

MfcState::~MfcState() {
  // Temporary objects name windows of a device that is going away: forget, not destroy.
  for (auto& entry : temporary) entry.second->m_hWnd = nullptr;
  temporary.clear();
  // Permanent entries only point at objects owned elsewhere. Clearing m_hWnd keeps their later
  // destructors from calling DestroyWindow on a device that is gone.
  for (auto& entry : permanent) entry.second->m_hWnd = nullptr;
  permanent.clear();
}

// Tolerates a null object, returning a null handle; used wherever a CWnd* parent may be absent.
HWND SafeHwnd(const CWnd* wnd) { return wnd ? wnd->m_hWnd : nullptr; }

CWinThread* CurrentAppThread() { return AfxGetApp(); }

}  // namespace plat::mfc

namespace {

using plat::mfc::MsgCall;
using plat::mfc::State;

// The message being handled on this thread (Default() passes it on).
thread_local MSG t_lastMsg{};
// The object whose window is being created on this thread (CreateEx).
thread_local CWnd* t_pendingCreate = nullptr;
// The exit code of the last WM_QUIT this thread retrieved.
thread_local int t_quitCode = 0;

CWinApp* g_app = nullptr;  // the program's one application object

// These are the messages a window can receive first while CreateWindowExW runs. Only these may
// claim the pending object, so an unrelated message sent meanwhile cannot.
bool IsCreationMessage(UINT message) {
  return message == WM_NCCREATE || message == WM_CREATE || message == WM_GETMINMAXINFO ||
         message == WM_NCCALCSIZE;
}

// Climbs GetParent until it returns null. A window with no parent yields itself, and a null handle
// yields null.
HWND TopLevelOf(HWND h) {
  for (HWND p = h ? ::GetParent(h) : nullptr; p; p = ::GetParent(h)) h = p;
  return h;
}

// The previous t_lastMsg is restored afterwards. A message sent from inside a handler then leaves
// the outer handler's Default() replaying its own message. If a CException* escapes, it is deleted
// and the result stays 0.
LRESULT CallWndProc(CWnd* wnd, HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  MSG saved = t_lastMsg;
  t_lastMsg = MSG{hwnd, message, wParam, lParam, 0, {0, 0}};
  LRESULT result = 0;
  try {
    result = wnd->WindowProc(message, wParam, lParam);
  } catch (CException* e) {
    // MFC reports an exception escaping a handler and carries on with the next message.
    OutputDebugStringW(u"Warning: uncaught exception in a window procedure\r\n");
    e->Delete();
  }
  t_lastMsg = saved;
  return result;
}

}  // namespace

// ---- Command targets --------------------------------------------------------------------------
IMPLEMENT_DYNAMIC(CCmdTarget, CObject)

const AFX_MSGMAP* CCmdTarget::GetThisMessageMap() {
  // The single entry with a null pfn only terminates the list. A null base map ends FindEntry's
  // walk at CCmdTarget.
  static const AFX_MSGMAP_ENTRY entries[] = {{0, 0, 0, 0, nullptr, nullptr}};
  static const AFX_MSGMAP map = {nullptr, &entries[0]};
  return &map;
}
const AFX_MSGMAP* CCmdTarget::GetMessageMap() const { return GetThisMessageMap(); }

// Searches the class's map, then each base map in turn, stopping each list at the first null pfn.
// Messages in 0xC000–0xFFFF match an entry whose nMessage is 0xC000 by comparing *pnRegistered.
// Any other entry needs an equal message and code, with the id inside [nID, nLastID]: an entry for
// 100..105 matches id 103.
const AFX_MSGMAP_ENTRY* CCmdTarget::FindEntry(const AFX_MSGMAP* map, UINT message, UINT code, UINT id) {
  const bool registered = message >= 0xC000 && message <= 0xFFFF;
  for (; map; map = map->pfnGetBaseMap ? map->pfnGetBaseMap() : nullptr) {
    for (const AFX_MSGMAP_ENTRY* e = map->lpEntries; e && e->pfn; ++e) {
      if (registered && e->nMessage == 0xC000) {
        if (e->pnRegistered && *e->pnRegistered == message) return e;
        continue;
      }
      if (e->nMessage == message && e->nCode == code && id >= e->nID && id <= e->nLastID) return e;
    }
  }
  return nullptr;
}

// nCode packs the message in its high word and the notification code in its low word. A zero high
// word means a plain WM_COMMAND. The entry's handler decides whether the command counts as
// handled.
BOOL CCmdTarget::OnCmdMsg(UINT nID, int nCode, void* pExtra, void*) {
  UINT message = HIWORD(static_cast<DWORD>(nCode));
  UINT code = LOWORD(static_cast<DWORD>(nCode));
  if (message == 0) message = WM_COMMAND;
  const AFX_MSGMAP_ENTRY* e = FindEntry(GetMessageMap(), message, code, nID);
  if (!e) return FALSE;
  MsgCall call;
  call.message = message;
  call.cmdId = nID;
  call.notify = static_cast<AFX_NOTIFY*>(pExtra);
  LRESULT dummy = 0;
  AFX_NOTIFY fallback{&dummy, nullptr};
  if (message != WM_COMMAND && message != WM_REFLECT_BASE + WM_COMMAND && !call.notify) call.notify = &fallback;
  if (call.notify && !call.notify->pResult) call.notify->pResult = &dummy;
  return e->pfn(this, call) ? TRUE : FALSE;
}

// ---- Windows ------------------------------------------------------------------------------------
IMPLEMENT_DYNCREATE(CWnd, CCmdTarget)

const CWnd CWnd::wndTop;
// wndTop and these three objects are used only as addresses: InsertAfterHandle turns each into the
// matching HWND_ constant.
const CWnd CWnd::wndBottom;
const CWnd CWnd::wndTopMost;
const CWnd CWnd::wndNoTopMost;

// The base handlers for these messages mostly offer them to the child control first (reflection),
// then fall back to Default.
BEGIN_MESSAGE_MAP(CWnd, CCmdTarget)
  ON_WM_DRAWITEM()
  ON_WM_MEASUREITEM()
  ON_WM_CTLCOLOR()
  ON_WM_HSCROLL()
  ON_WM_VSCROLL()
  ON_WM_NCDESTROY()
END_MESSAGE_MAP()

CWnd::CWnd() = default;

CWnd::~CWnd() {
  // Only the object registered as the permanent owner destroys the window. Temporary wrappers,
  // detached objects and objects outliving their device leave it alone.
  if (m_hWnd && !(m_nFlags & WF_TEMPORARY) && plat::HasDevice() && FromHandlePermanent(m_hWnd) == this) {
    // As MFC: the window goes with its object (OnDestroy of derived classes is not called).
    DestroyWindow();
  }
}

HWND CWnd::InsertAfterHandle(const CWnd* w) {
  if (w == &wndTop) return HWND_TOP;
  if (w == &wndBottom) return HWND_BOTTOM;
  if (w == &wndTopMost) return HWND_TOPMOST;
  if (w == &wndNoTopMost) return HWND_NOTOPMOST;
  // Any other object gives its own handle, so the window is placed after it.
  return w->m_hWnd;
}

// A lookup only: it never creates an object, so null means the handle has no attached CWnd.
CWnd* CWnd::FromHandlePermanent(HWND hwnd) {
  if (!hwnd) return nullptr;
  auto& st = State();
  std::lock_guard<std::recursive_mutex> lock(st.mutex);
  auto it = st.permanent.find(hwnd);
  return it == st.permanent.end() ? nullptr : it->second;
}

// For an unattached handle, creates a temporary wrapper on first use and returns the same one for
// that handle afterwards. It is owned by the temporary map and may be deleted by DeleteTempMap
// once the handle stops being a window, so callers should not keep the pointer.
CWnd* CWnd::FromHandle(HWND hwnd) {
  if (!hwnd) return nullptr;
  auto& st = State();
  std::lock_guard<std::recursive_mutex> lock(st.mutex);
  auto it = st.permanent.find(hwnd);
  if (it != st.permanent.end()) return it->second;
  auto& slot = st.temporary[hwnd];
  if (!slot) {
    slot = std::make_unique<CWnd>();
    slot->m_hWnd = hwnd;
    slot->m_nFlags |= WF_TEMPORARY;
  }
  return slot.get();
}

// Only wrappers whose handle is no longer a window are dropped. They are moved into dead, so they
// are destroyed when it goes out of scope, after the lock is released. Clearing m_hWnd first keeps
// their destructor from touching the handle.
void CWnd::DeleteTempMap() {
  auto& st = State();
  std::vector<std::unique_ptr<CWnd>> dead;
  {
    std::lock_guard<std::recursive_mutex> lock(st.mutex);
    for (auto it = st.temporary.begin(); it != st.temporary.end();) {
      if (!::IsWindow(it->first)) {
        it->second->m_hWnd = nullptr;
        dead.push_back(std::move(it->second));
        it = st.temporary.erase(it);
      } else {
        ++it;
      }
    }
  }
}

BOOL CWnd::Attach(HWND hwnd) {
  // Refuses a null handle, an object that already has a window, and a handle another object
  // already owns.
  if (!hwnd || m_hWnd) return FALSE;
  auto& st = State();
  std::lock_guard<std::recursive_mutex> lock(st.mutex);
  if (st.permanent.count(hwnd)) return FALSE;
  st.permanent[hwnd] = this;
  m_hWnd = hwnd;
  return TRUE;
}

HWND CWnd::Detach() {
  HWND h = m_hWnd;
  if (h) {
    auto& st = State();
    std::lock_guard<std::recursive_mutex> lock(st.mutex);
    auto it = st.permanent.find(h);
    // Erases the map entry only if it points at this object. m_hWnd is cleared and the old handle
    // returned in every case.
    if (it != st.permanent.end() && it->second == this) st.permanent.erase(it);
  }
  m_hWnd = nullptr;
  return h;
}

BOOL CWnd::SubclassWindow(HWND hwnd) {
  // Attaching before the procedure is swapped lets the first message through AfxWndProc find the
  // object. The old procedure is kept as m_pfnSuper unless it already was AfxWndProc or a super
  // was already set, and DefWindowProc forwards there.
  if (!Attach(hwnd)) return FALSE;
  PreSubclassWindow();
  auto old = reinterpret_cast<WNDPROC>(
      ::SetWindowLongW(hwnd, GWL_WNDPROC, reinterpret_cast<LONG_PTR>(&CWnd::AfxWndProc)));
  if (old != &CWnd::AfxWndProc && !m_pfnSuper) m_pfnSuper = old;
  return TRUE;
}

BOOL CWnd::SubclassDlgItem(UINT id, CWnd* parent) {
  HWND child = ::GetDlgItem(plat::mfc::SafeHwnd(parent), static_cast<int>(id));
  return child ? SubclassWindow(child) : FALSE;
}

HWND CWnd::UnsubclassWindow() {
  // Puts back the saved procedure before detaching, so later messages no longer reach AfxWndProc.
  if (m_pfnSuper) ::SetWindowLongW(m_hWnd, GWL_WNDPROC, reinterpret_cast<LONG_PTR>(m_pfnSuper));
  m_pfnSuper = nullptr;
  return Detach();
}

// Handles with no object and no pending creation go straight to DefWindowProcW, bypassing any
// message map.
LRESULT CWnd::AfxWndProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  CWnd* wnd = FromHandlePermanent(hwnd);
  if (!wnd) {
    // A window of one of our classes being created by CreateEx: attach it now, before
    // WM_NCCREATE, so that creation messages reach the object.
    if (t_pendingCreate && IsCreationMessage(message)) {
      wnd = t_pendingCreate;
      t_pendingCreate = nullptr;
      wnd->Attach(hwnd);
      wnd->PreSubclassWindow();
    } else {
      return ::DefWindowProcW(hwnd, message, wParam, lParam);
    }
  }
  return CallWndProc(wnd, hwnd, message, wParam, lParam);
}

BOOL CWnd::PreCreateWindow(CREATESTRUCT& cs) {
  // With no class given, uses the shared "AfxWnd" class registered with CS_DBLCLKS, whose
  // procedure is AfxWndProc.
  if (!cs.lpszClass) cs.lpszClass = AfxRegisterWndClass(CS_DBLCLKS);
  return TRUE;
}

BOOL CWnd::Create(LPCTSTR className, LPCTSTR windowName, DWORD style, const RECT& rect, CWnd* parent, UINT id,
                  void* context) {
  // Adds WS_CHILD and turns the rectangle into size: {10,20,110,70} gives x 10, y 20, width 100,
  // height 50. The control id travels in the HMENU slot.
  return CreateEx(0, className, windowName, style | WS_CHILD, rect.left, rect.top, rect.right - rect.left,
                  rect.bottom - rect.top, plat::mfc::SafeHwnd(parent),
                  reinterpret_cast<HMENU>(static_cast<UINT_PTR>(id)), context);
}

BOOL CWnd::CreateEx(DWORD exStyle, LPCTSTR className, LPCTSTR windowName, DWORD style, const RECT& rect,
                    CWnd* parent, UINT id, LPVOID param) {
  return CreateEx(exStyle, className, windowName, style, rect.left, rect.top, rect.right - rect.left,
                  rect.bottom - rect.top, plat::mfc::SafeHwnd(parent),
                  reinterpret_cast<HMENU>(static_cast<UINT_PTR>(id)), param);
}

BOOL CWnd::CreateEx(DWORD exStyle, LPCTSTR className, LPCTSTR windowName, DWORD style, int x, int y, int width,
                    int height, HWND parent, HMENU idOrMenu, LPVOID param) {
  // Positional initialisation follows CREATESTRUCT's member order, which is why height comes
  // before width and y before x.
  CREATESTRUCT cs{param, AfxGetInstanceHandle(), idOrMenu, parent, height, width, y, x,
                  static_cast<LONG>(style), windowName, className, exStyle};
  if (!PreCreateWindow(cs)) {
    // A refusal still runs PostNcDestroy, as if the window had been created and destroyed, so
    // objects that free themselves there are released.
    PostNcDestroy();
    return FALSE;
  }
  // The outer pending object is saved and restored, so a CreateEx nested inside a creation handler
  // does not lose it.
  CWnd* saved = t_pendingCreate;
  t_pendingCreate = this;
  HWND hwnd = ::CreateWindowExW(cs.dwExStyle, cs.lpszClass, cs.lpszName, static_cast<DWORD>(cs.style), cs.x,
                                cs.y, cs.cx, cs.cy, cs.hwndParent, cs.hMenu, cs.hInstance, cs.lpCreateParams);
  // AfxWndProc clears t_pendingCreate when it claims the object, so any other value here means the
  // object was attached during creation.
  const bool attachedDuringCreate = t_pendingCreate != this;
  t_pendingCreate = saved;
  if (!hwnd) {
    // An object attached during creation is left to the window's own destruction path
    // (OnNcDestroy); only an unattached one gets PostNcDestroy here.
    if (!attachedDuringCreate) PostNcDestroy();
    return FALSE;
  }
  // A class with its own window procedure (BUTTON, STATIC, ...): subclass it now.
  if (!attachedDuringCreate) return SubclassWindow(hwnd);
  return TRUE;
}

BOOL CWnd::DestroyWindow() {
  if (!m_hWnd) return FALSE;
  HWND h = m_hWnd;
  // Whether the object owns the window is read before destroying it, because after ::DestroyWindow
  // an owned object may already be deleted.
  const bool attached = FromHandlePermanent(h) == this;
  BOOL ok = ::DestroyWindow(h);
  // An attached object may be gone now (PostNcDestroy); only a temporary one is touched.
  if (!attached) m_hWnd = nullptr;
  return ok;
}

LRESULT CWnd::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
  LRESULT result = 0;
  // Messages the map does not handle go to DefWindowProc, which respects a subclassed procedure.
  if (!OnWndMsg(message, wParam, lParam, &result)) result = DefWindowProc(message, wParam, lParam);
  return result;
}

LRESULT CWnd::DefWindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
  // A subclassed window passes unhandled messages to the procedure it had before SubclassWindow.
  if (m_pfnSuper) return ::CallWindowProcW(m_pfnSuper, m_hWnd, message, wParam, lParam);
  return ::DefWindowProcW(m_hWnd, message, wParam, lParam);
}

// Replays the message recorded by CallWndProc. It is meaningful only inside a handler reached
// through AfxWndProc.
LRESULT CWnd::Default() { return DefWindowProc(t_lastMsg.message, t_lastMsg.wParam, t_lastMsg.lParam); }

const MSG* CWnd::GetCurrentMessage() { return &t_lastMsg; }

BOOL CWnd::DispatchMap(UINT message, WPARAM wParam, LPARAM lParam, UINT ctlColorType, LRESULT* result) {
  UINT lookup = message;
  // The six WM_CTLCOLOR* messages share one WM_CTLCOLOR entry, with the kind passed as the offset
  // from WM_CTLCOLORMSGBOX: WM_CTLCOLORMSGBOX gives 0 and WM_CTLCOLORSTATIC gives 6.
  if (message >= WM_CTLCOLORMSGBOX && message <= WM_CTLCOLORSTATIC) {
    lookup = WM_CTLCOLOR;
    ctlColorType = message - WM_CTLCOLORMSGBOX;
  }
  const AFX_MSGMAP_ENTRY* e = FindEntry(GetMessageMap(), lookup, 0, 0);
  if (!e) return FALSE;
  MsgCall call;
  call.message = message;
  call.wParam = wParam;
  call.lParam = lParam;
  call.ctlColorType = ctlColorType;
  // A handler can return false to decline. *result is written only when the message is handled.
  if (!e->pfn(this, call)) return FALSE;
  if (result) *result = call.result;
  return TRUE;
}

BOOL CWnd::OnWndMsg(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result) {
  LRESULT local = 0;
  if (!result) result = &local;
  // A handled WM_COMMAND reports 1. A WM_NOTIFY without a header or sender is left unhandled;
  // every other message goes through the map.
  if (message == WM_COMMAND) {
    if (!OnCommand(wParam, lParam)) return FALSE;
    *result = 1;
    return TRUE;
  }
  if (message == WM_NOTIFY) {
    auto* hdr = reinterpret_cast<NMHDR*>(lParam);
    if (!hdr || !hdr->hwndFrom) return FALSE;
    return OnNotify(wParam, lParam, result);
  }
  return DispatchMap(message, wParam, lParam, 0, result);
}

BOOL CWnd::OnCommand(WPARAM wParam, LPARAM lParam) {
  UINT id = LOWORD(wParam);
  HWND control = reinterpret_cast<HWND>(lParam);
  int code = HIWORD(wParam);
  // lParam 0 means a menu or accelerator, routed as CN_COMMAND. A control's command is offered to
  // the control first, and one from a control with id 0 is not routed further.
  if (!control) {
    code = CN_COMMAND;
  } else {
    // The control may take its own notification (reflection) first.
    CWnd* child = FromHandlePermanent(control);
    if (child && child->OnChildNotify(WM_COMMAND, wParam, lParam, nullptr)) return TRUE;
    if (id == 0) return FALSE;
  }
  return OnCmdMsg(id, code, nullptr, nullptr);
}

BOOL CWnd::OnNotify(WPARAM wParam, LPARAM lParam, LRESULT* result) {
  auto* hdr = reinterpret_cast<NMHDR*>(lParam);
  if (!hdr) return FALSE;
  LRESULT local = 0;
  if (!result) result = &local;
  CWnd* child = FromHandlePermanent(hdr->hwndFrom);
  // The sending control gets the notification first. Otherwise the code is packed with WM_NOTIFY
  // in the high word and the control's id is looked up from its handle.
  if (child && child->OnChildNotify(WM_NOTIFY, wParam, lParam, result)) return TRUE;
  UINT id = static_cast<UINT>(::GetDlgCtrlID(hdr->hwndFrom));
  AFX_NOTIFY notify{result, hdr};
  return OnCmdMsg(id, static_cast<int>(MAKELONG(hdr->code, WM_NOTIFY)), &notify, nullptr);
}

BOOL CWnd::OnChildNotify(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result) {
  return ReflectChildNotify(message, wParam, lParam, result);
}

// Reflected messages reach the child's map as WM_REFLECT_BASE + message. WM_COMMAND and WM_NOTIFY
// reflections go through OnCmdMsg with id 0, so a reflection entry's id range must include 0.
BOOL CWnd::ReflectChildNotify(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result) {
  switch (message) {
    case WM_HSCROLL:
    case WM_VSCROLL:
    case WM_PARENTNOTIFY:
    case WM_DRAWITEM:
    case WM_MEASUREITEM:
    case WM_DELETEITEM:
    case WM_COMPAREITEM:
      return DispatchMap(WM_REFLECT_BASE + message, wParam, lParam, 0, result);
    case WM_COMMAND: {
      int code = HIWORD(wParam);
      if (OnCmdMsg(0, static_cast<int>(MAKELONG(code, WM_REFLECT_BASE + WM_COMMAND)), nullptr, nullptr)) {
        if (result) *result = 1;
        return TRUE;
      }
      return FALSE;
    }
    case WM_NOTIFY: {
      auto* hdr = reinterpret_cast<NMHDR*>(lParam);
      if (!hdr) return FALSE;
      LRESULT local = 0;
      AFX_NOTIFY notify{result ? result : &local, hdr};
      return OnCmdMsg(0, static_cast<int>(MAKELONG(hdr->code, WM_REFLECT_BASE + WM_NOTIFY)), &notify, nullptr);
    }
    default:
      if (message >= WM_CTLCOLORMSGBOX && message <= WM_CTLCOLORSTATIC)
        return DispatchMap(WM_REFLECT_BASE + WM_CTLCOLOR, wParam, lParam, message - WM_CTLCOLORMSGBOX, result);
      return FALSE;
  }
}

// Only a child with an attached object can take the reflected message.
BOOL CWnd::ReflectLastMsg(HWND child, LRESULT* result) {
  CWnd* wnd = FromHandlePermanent(child);
  return wnd ? wnd->SendChildNotifyLastMsg(result) : FALSE;
}

BOOL CWnd::SendChildNotifyLastMsg(LRESULT* result) {
  return OnChildNotify(t_lastMsg.message, t_lastMsg.wParam, t_lastMsg.lParam, result);
}

// A child's reflected handler supplies the brush through r; without one, the window's default
// result is converted to a brush.
HBRUSH CWnd::OnCtlColor(CDC*, CWnd* wnd, UINT) {
  LRESULT r = 0;
  CWnd* child = wnd ? FromHandlePermanent(wnd->m_hWnd) : nullptr;
  if (child && child->OnChildNotify(t_lastMsg.message, t_lastMsg.wParam, t_lastMsg.lParam, &r))
    return reinterpret_cast<HBRUSH>(r);
  return reinterpret_cast<HBRUSH>(Default());
}

void CWnd::OnDrawItem(int id, LPDRAWITEMSTRUCT dis) {
  // Menu items have no control window, so they skip reflection.
  if (dis && dis->CtlType != ODT_MENU) {
    CWnd* child = FromHandlePermanent(dis->hwndItem);
    LRESULT r = 0;
    if (child && child->OnChildNotify(WM_DRAWITEM, static_cast<WPARAM>(id), reinterpret_cast<LPARAM>(dis), &r))
      return;
  }
  Default();
}

void CWnd::OnMeasureItem(int id, LPMEASUREITEMSTRUCT mis) {
  if (mis && mis->CtlType != ODT_MENU) {
    // MEASUREITEMSTRUCT has no control handle, so the child is found by its id.
    CWnd* child = FromHandlePermanent(::GetDlgItem(m_hWnd, id));
    LRESULT r = 0;
    if (child && child->OnChildNotify(WM_MEASUREITEM, static_cast<WPARAM>(id), reinterpret_cast<LPARAM>(mis), &r))
      return;
  }
  Default();
}

void CWnd::OnHScroll(UINT, UINT, CScrollBar*) {
  // For scroll messages lParam is the scroll bar's handle. It is zero for a window's own scroll
  // bars, which have no object, so those fall to Default.
  if (ReflectLastMsg(reinterpret_cast<HWND>(t_lastMsg.lParam))) return;
  Default();
}
void CWnd::OnVScroll(UINT, UINT, CScrollBar*) {
  if (ReflectLastMsg(reinterpret_cast<HWND>(t_lastMsg.lParam))) return;
  Default();
}

void CWnd::OnNcDestroy() {
  CWinThread* thread = AfxGetThread();
  // Destroying the thread's main window ends the application's loop only on the application
  // thread; the thread's main and active window pointers are cleared either way.
  if (thread && thread->m_pMainWnd == this) {
    // The main window is gone: the application's loop ends, as in MFC.
    if (thread == AfxGetApp()) AfxPostQuitMessage(0);
    thread->m_pMainWnd = nullptr;
  }
  if (thread && thread->m_pActiveWnd == this) thread->m_pActiveWnd = nullptr;
  HWND h = m_hWnd;
  // The procedure is read before Default. The original is restored afterwards only if nothing
  // replaced AfxWndProc since. PostNcDestroy comes last because it may delete this object.
  auto current = reinterpret_cast<WNDPROC>(::GetWindowLongW(h, GWL_WNDPROC));
  Default();
  if (m_pfnSuper && reinterpret_cast<WNDPROC>(::GetWindowLongW(h, GWL_WNDPROC)) == current)
    ::SetWindowLongW(h, GWL_WNDPROC, reinterpret_cast<LONG_PTR>(m_pfnSuper));
  m_pfnSuper = nullptr;
  Detach();
  PostNcDestroy();
}

BOOL CWnd::PreTranslateMessage(MSG*) { return FALSE; }

BOOL CWnd::PreTranslateInput(MSG* msg) {
  // Only keyboard and mouse messages are offered to IsDialogMessageW for dialog-style key
  // handling; everything else is not translated.
  if ((msg->message < WM_KEYFIRST || msg->message > WM_KEYLAST) &&
      (msg->message < WM_MOUSEFIRST || msg->message > WM_MOUSELAST))
    return FALSE;
  return ::IsDialogMessageW(m_hWnd, msg);
}

BOOL CWnd::WalkPreTranslateTree(HWND stop, MSG* msg) {
  // Offers the message to its window and then each ancestor, up to and including stop. A null stop
  // walks to the top, and the first object that returns TRUE ends the walk.
  for (HWND h = msg->hwnd; h; h = ::GetParent(h)) {
    CWnd* wnd = FromHandlePermanent(h);
    if (wnd && wnd->PreTranslateMessage(msg)) return TRUE;
    if (h == stop) break;
  }
  return FALSE;
}

void CWnd::SendMessageToDescendants(UINT message, WPARAM wParam, LPARAM lParam, BOOL deep) {
  for (HWND child = ::GetWindow(m_hWnd, GW_CHILD); child; child = ::GetWindow(child, GW_HWNDNEXT)) {
    ::SendMessageW(child, message, wParam, lParam);
    // Recursion uses FromHandle, so children without objects get temporary wrappers.
    if (deep) {
      CWnd* c = FromHandle(child);
      c->SendMessageToDescendants(message, wParam, lParam, TRUE);
    }
  }
}

BOOL CWnd::ModifyStyle(HWND hwnd, DWORD remove, DWORD add, UINT swpFlags) {
  auto style = static_cast<DWORD>(::GetWindowLongW(hwnd, GWL_STYLE));
  // Example: style 0x30, remove 0x10, add 0 gives 0x20. An unchanged style returns FALSE and skips
  // SetWindowPos, which runs only when the caller passes extra flags.
  DWORD next = (style & ~remove) | add;
  if (style == next) return FALSE;
  ::SetWindowLongW(hwnd, GWL_STYLE, static_cast<LONG_PTR>(next));
  if (swpFlags)
    ::SetWindowPos(hwnd, nullptr, 0, 0, 0, 0, SWP_NOSIZE | SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE | swpFlags);
  return TRUE;
}
BOOL CWnd::ModifyStyleEx(HWND hwnd, DWORD remove, DWORD add, UINT swpFlags) {
  auto style = static_cast<DWORD>(::GetWindowLongW(hwnd, GWL_EXSTYLE));
  DWORD next = (style & ~remove) | add;
  if (style == next) return FALSE;
  ::SetWindowLongW(hwnd, GWL_EXSTYLE, static_cast<LONG_PTR>(next));
  if (swpFlags)
    ::SetWindowPos(hwnd, nullptr, 0, 0, 0, 0, SWP_NOSIZE | SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE | swpFlags);
  return TRUE;
}
BOOL CWnd::ModifyStyle(DWORD remove, DWORD add, UINT swpFlags) { return ModifyStyle(m_hWnd, remove, add, swpFlags); }
BOOL CWnd::ModifyStyleEx(DWORD remove, DWORD add, UINT swpFlags) {
  return ModifyStyleEx(m_hWnd, remove, add, swpFlags);
}

// A RECT is treated as its two corner POINTs.
void CWnd::ClientToScreen(LPRECT r) const { ::MapWindowPoints(m_hWnd, nullptr, reinterpret_cast<LPPOINT>(r), 2); }
void CWnd::ScreenToClient(LPRECT r) const { ::MapWindowPoints(nullptr, m_hWnd, reinterpret_cast<LPPOINT>(r), 2); }

// Centres over the given owner, else the parent, else the whole screen. A 200-wide window over an
// area from 0 to 800 lands at x 300; a child's point is converted to its parent's client
// coordinates.
void CWnd::CenterWindow(CWnd* alternateOwner) {
  RECT self{}, area{};
  ::GetWindowRect(m_hWnd, &self);
  HWND around = alternateOwner ? alternateOwner->m_hWnd : ::GetParent(m_hWnd);
  if (around) {
    ::GetWindowRect(around, &area);
  } else {
    area = RECT{0, 0, ::GetSystemMetrics(SM_CXSCREEN), ::GetSystemMetrics(SM_CYSCREEN)};
  }
  int w = self.right - self.left, h = self.bottom - self.top;
  POINT p{area.left + (area.right - area.left - w) / 2, area.top + (area.bottom - area.top - h) / 2};
  if (GetStyle() & WS_CHILD) ::ScreenToClient(::GetParent(m_hWnd), &p);
  ::SetWindowPos(m_hWnd, nullptr, p.x, p.y, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

void CWnd::InvalidateRgn(CRgn* region, BOOL erase) {
  ::InvalidateRgn(m_hWnd, region ? static_cast<HRGN>(region->GetSafeHandle()) : nullptr, erase);
}

BOOL CWnd::RedrawWindow(LPCRECT rect, CRgn* region, UINT flags) {
  return ::RedrawWindow(m_hWnd, rect, region ? static_cast<HRGN>(region->GetSafeHandle()) : nullptr, flags);
}

CDC* CWnd::GetDC() { return CDC::FromHandle(::GetDC(m_hWnd)); }
CDC* CWnd::GetWindowDC() { return CDC::FromHandle(::GetWindowDC(m_hWnd)); }
int CWnd::ReleaseDC(CDC* dc) { return dc ? ::ReleaseDC(m_hWnd, dc->GetSafeHdc()) : 0; }

void CWnd::GetWindowText(CString& text) const {
  // Allows one extra character for the terminator, and clamps the reported count into 0..n before
  // fixing the length.
  int n = ::GetWindowTextLengthW(m_hWnd);
  WCHAR* p = text.GetBufferSetLength(n + 1);
  int got = ::GetWindowTextW(m_hWnd, p, n + 1);
  text.ReleaseBuffer(got < 0 ? 0 : (got > n ? n : got));
}

int CWnd::GetDlgItemText(int id, CString& text) const {
  HWND item = ::GetDlgItem(m_hWnd, id);
  if (!item) {
    text.Empty();
    return 0;
  }
  FromHandle(item)->GetWindowText(text);
  return text.GetLength();
}

void CWnd::SetFont(CFont* font, BOOL redraw) {
  SendMessage(WM_SETFONT, reinterpret_cast<WPARAM>(font ? font->GetSafeHandle() : nullptr), redraw);
}

CFont* CWnd::GetFont() const {
  return CFont::FromHandle(reinterpret_cast<HFONT>(SendMessage(WM_GETFONT, 0, 0)));
}

// Returns the permanent object if there is one, otherwise a temporary wrapper.
CWnd* CWnd::GetTopLevelParent() const { return FromHandle(TopLevelOf(m_hWnd)); }

int CWnd::MessageBox(LPCTSTR text, LPCTSTR caption, UINT type) {
  // With no caption, the application's name is used.
  return ::MessageBoxW(m_hWnd, text, caption ? caption : AfxGetAppName(), type);
}


BOOL CWnd::ContinueModal() { return (m_nFlags & WF_CONTINUEMODAL) != 0; }

// The result is stored even when no modal loop is running. WM_NULL is posted only when the flag is
// being cleared.
void CWnd::EndModalLoop(int result) {
  m_nModalResult = result;
  if (m_nFlags & WF_CONTINUEMODAL) {
    m_nFlags &= ~WF_CONTINUEMODAL;
    // Wake the loop so it sees the change.
    ::PostMessageW(m_hWnd, WM_NULL, 0, 0);
  }
}

// The exit flag and the window's existence are checked before each message, so EndModalLoop or
// destroying the window ends the loop. When WM_QUIT arrives, the quit is posted again so outer
// loops also stop, and -1 is returned.
int CWnd::RunModalLoop(DWORD flags) {
  bool showIdle = (flags & MLF_SHOWONIDLE) && !(GetStyle() & WS_VISIBLE);
  const HWND self = m_hWnd;
  m_nFlags |= WF_MODALLOOP | WF_CONTINUEMODAL;
  for (;;) {
    if (!ContinueModal() || !::IsWindow(self)) break;
    MSG peek{};
    if (!::PeekMessageW(&peek, nullptr, 0, 0, PM_NOREMOVE)) {
      // The queue went idle: show a dialog that is not visible yet, then tidy up.
      if (showIdle) {
        ShowWindow(SW_SHOWNORMAL);
        UpdateWindow();
        showIdle = false;
        continue;
      }
      DeleteTempMap();
    }
    if (!AfxPumpMessage()) {
      AfxPostQuitMessage(t_quitCode);
      m_nFlags &= ~(WF_MODALLOOP | WF_CONTINUEMODAL);
      return -1;
    }
  }
  m_nFlags &= ~(WF_MODALLOOP | WF_CONTINUEMODAL);
  return m_nModalResult;
}

LPCTSTR AfxRegisterWndClass(UINT classStyle, HCURSOR cursor, HBRUSH background, HICON icon) {
  std::u16string name;
  // The default parameters share "AfxWnd". Other combinations get a name built from the instance
  // and every argument, so identical requests reuse one class.
  if (classStyle == CS_DBLCLKS && !cursor && !background && !icon) {
    name = u"AfxWnd";
  } else {
    name = FormatW(u"Afx:%p:%x:%p:%p:%p", static_cast<void*>(AfxGetInstanceHandle()), classStyle,
                   static_cast<void*>(cursor), static_cast<void*>(background), static_cast<void*>(icon));
  }
  auto& st = State();
  std::lock_guard<std::recursive_mutex> lock(st.mutex);
  auto it = st.registeredClasses.find(name);
  if (it == st.registeredClasses.end()) {
    // The name is stored before registering, and both RegisterClassW and the returned pointer use
    // the stored copy rather than the local string.
    it = st.registeredClasses.insert(name).first;
    WNDCLASSW wc{};
    wc.style = classStyle;
    wc.lpfnWndProc = &CWnd::AfxWndProc;
    wc.hInstance = AfxGetInstanceHandle();
    wc.hIcon = icon;
    wc.hCursor = cursor;
    wc.hbrBackground = background;
    wc.lpszClassName = it->c_str();
    ::RegisterClassW(&wc);
  }
  return it->c_str();
}

// ---- Threads' message loops ------------------------------------------------------------------------
CWnd* CWinThread::GetMainWnd() { return m_pMainWnd; }

BOOL CWinThread::PumpMessage() {
  MSG msg{};
  // GetMessageW returns zero on WM_QUIT, whose wParam is kept as the exit code for ExitInstance
  // and RunModalLoop.
  if (!::GetMessageW(&msg, nullptr, 0, 0)) {
    t_quitCode = static_cast<int>(msg.wParam);
    return FALSE;
  }
  // WM_KICKIDLE is retrieved but never dispatched.
  if (msg.message != WM_KICKIDLE && !PreTranslateMessage(&msg)) {
    ::TranslateMessage(&msg);
    ::DispatchMessageW(&msg);
  }
  return TRUE;
}

// Every message the loop retrieves goes from its window up to the main window; one for
// a window outside the main window's family (or for the thread) goes to the main window.
BOOL CWinThread::PreTranslateMessage(MSG* msg) {
  CWnd* main = AfxGetMainWnd();
  HWND mainHwnd = plat::mfc::SafeHwnd(main);
  if (CWnd::WalkPreTranslateTree(mainHwnd, msg)) return TRUE;
  main = AfxGetMainWnd();  // the walk may have ended it
  // Thread messages (null hwnd) and messages for other top-level windows also get the main
  // window's PreTranslateMessage.
  if (main && main->m_hWnd && TopLevelOf(msg->hwnd) != main->m_hWnd) return main->PreTranslateMessage(msg);
  return FALSE;
}

BOOL CWinThread::OnIdle(LONG) {
  // Returning FALSE asks for no further idle calls.
  CWnd::DeleteTempMap();
  return FALSE;
}

BOOL CWinThread::IsIdleMessage(MSG* msg) {
  // Returns FALSE for the three messages listed, so they do not count as activity.
  return msg->message != WM_TIMER && msg->message != WM_PAINT && msg->message != 0x0118;
}

// OnIdle runs once each time the queue is empty, before PumpMessage blocks. The loop ends only on
// WM_QUIT.
int CWinThread::Run() {
  for (;;) {
    MSG peek{};
    if (!::PeekMessageW(&peek, nullptr, 0, 0, PM_NOREMOVE)) OnIdle(0);
    if (!PumpMessage()) return ExitInstance();
  }
}

int CWinThread::ExitInstance() { return t_quitCode; }

// Without a thread object, the message goes through the whole parent chain of its window before
// dispatch.
BOOL AfxPumpMessage() {
  CWinThread* thread = AfxGetThread();
  if (thread) return thread->PumpMessage();
  MSG msg{};
  if (!::GetMessageW(&msg, nullptr, 0, 0)) {
    t_quitCode = static_cast<int>(msg.wParam);
    return FALSE;
  }
  if (!CWnd::WalkPreTranslateTree(nullptr, &msg)) {
    ::TranslateMessage(&msg);
    ::DispatchMessageW(&msg);
  }
  return TRUE;
}

void AfxPostQuitMessage(int exitCode) { ::PostQuitMessage(exitCode); }

// ---- The application -----------------------------------------------------------------------------
IMPLEMENT_DYNAMIC(CWinApp, CWinThread)

namespace {
// The executable name comes from the device's program and is kept in m_strExeName_, which
// m_pszExeName points at. The application name defaults to it.
void EnsureAppNames(CWinApp* app) {
  if (!app->m_pszExeName) {
    app->m_strExeName_ = CString(plat::FromUtf8(plat::CurrentDevice().program()));
    app->m_pszExeName = app->m_strExeName_;
  }
  if (!app->m_pszAppName) app->m_pszAppName = app->m_pszExeName;
}
}  // namespace

// The first application object constructed becomes the one AfxGetApp returns. It is not
// auto-deleted.
CWinApp::CWinApp(LPCTSTR appName) {
  if (appName) {
    m_strAppName_ = appName;
    m_pszAppName = m_strAppName_;
    m_bOwnName_ = true;
  }
  m_bAutoDelete = FALSE;
  if (!g_app) g_app = this;
}

CWinApp::~CWinApp() {
  if (g_app == this) g_app = nullptr;
}

int CWinApp::ExitInstance() { return t_quitCode; }
int CWinApp::Run() { return CWinThread::Run(); }

int CWinApp::DoMessageBox(LPCTSTR prompt, UINT type, UINT) {
  EnsureAppNames(this);
  HWND owner = nullptr;
  // The box is owned by the main window only when it exists and is visible.
  if (m_pMainWnd && ::IsWindow(m_pMainWnd->m_hWnd) && ::IsWindowVisible(m_pMainWnd->m_hWnd))
    owner = m_pMainWnd->m_hWnd;
  return ::MessageBoxW(owner, prompt, m_pszAppName, type);
}

HICON CWinApp::LoadIcon(UINT id) const { return ::LoadIconW(AfxGetResourceHandle(), MAKEINTRESOURCEW(id)); }
HICON CWinApp::LoadIcon(LPCTSTR name) const { return ::LoadIconW(AfxGetResourceHandle(), name); }
HICON CWinApp::LoadStandardIcon(LPCTSTR name) const { return ::LoadIconW(nullptr, name); }

CWinApp* AfxGetApp() { return g_app; }

CWnd* AfxGetMainWnd() {
  CWinThread* thread = AfxGetThread();
  return thread ? thread->GetMainWnd() : nullptr;
}

LPCTSTR AfxGetAppName() {
  if (g_app) {
    EnsureAppNames(g_app);
    return g_app->m_pszAppName;
  }
  // Without an application object: the program's name, kept per device.
  auto& st = State();
  std::lock_guard<std::recursive_mutex> lock(st.mutex);
  // One string per thread, rewritten on each call, so the returned pointer lasts until the next
  // call on that thread.
  static thread_local std::u16string name;
  name = plat::FromUtf8(plat::CurrentDevice().program());
  return name.c_str();
}

int AfxMessageBox(LPCTSTR text, UINT type, UINT helpId) {
  if (g_app) return g_app->DoMessageBox(text, type, helpId);
  return ::MessageBoxW(nullptr, text, AfxGetAppName(), type);
}

int AfxMessageBox(UINT promptId, UINT type, UINT helpId) {
  CString text;
  text.LoadString(promptId);
  // A help id of UINT(-1) means the prompt's own id is used.
  return AfxMessageBox(text, type, helpId == UINT(-1) ? promptId : helpId);
}

void AfxEnableControlContainer() {}
BOOL AfxInitRichEdit() { return TRUE; }

HINSTANCE AfxGetResourceHandle() {
  // Outside a device there is no state to read, so null is returned.
  if (!plat::HasDevice()) return nullptr;
  return State().resourceHandle;
}
void AfxSetResourceHandle(HINSTANCE module) { State().resourceHandle = module; }
HINSTANCE AfxGetInstanceHandle() { return ::GetModuleHandleW(nullptr); }

// Without an application object, returns 1. If InitInstance fails, any main window it created is
// destroyed and ExitInstance's code returned; otherwise Run's.
int plat::mfc::RunApplication() {
  CWinApp* app = AfxGetApp();
  if (!app) return 1;
  EnsureAppNames(app);
  app->m_hInstance = AfxGetInstanceHandle();
  app->m_nThreadID = ::GetCurrentThreadId();
  if (!app->InitInstance()) {
    if (app->m_pMainWnd && ::IsWindow(app->m_pMainWnd->m_hWnd)) app->m_pMainWnd->DestroyWindow();
    return app->ExitInstance();
  }
  return app->Run();
}
