// Window classes, the window tree, creation and destruction, placement and state.
#include <algorithm>
#include <cstring>
#include <functional>

#include "gdi/gdi.h"
#include "gdi/screen.h"
#include "kernel/errors.h"
#include "kernel/journal.h"
#include "kernel/sync.h"
#include "kernel/text.h"
#include "user/bridge.h"
#include "user/wm_internal.h"

namespace plat::user {
// Defined by the controls module; weak so the window manager links without it.
void RegisterControlClasses() __attribute__((weak));
}  // namespace plat::user

namespace plat::user {

std::string Utf8(const std::u16string& s) { return ToUtf8(s); }

// Lowercases each UTF-16 unit with towlower16 and returns the copy. Class names are stored and
// looked up under this key, so "Rec", "REC" and "rec" all name one class.
std::u16string Lower(std::u16string s) {
  for (char16_t& c : s) c = towlower16(c);
  return s;
}

WindowManager::WindowManager(Device& d) : device(d) {}
WindowManager::~WindowManager() = default;

// The window manager lives on the current device, and every entry point below reaches it through
// this call. Its containers are read and changed only while LockKernel is held.
WindowManager& WM() { return CurrentDevice().Get<WindowManager>(); }

// Null, unknown handles and windows flagged destroyed all give null, so a handle stops resolving
// as soon as its teardown marks it, even before the map entry is erased.
Wnd* WindowManager::Find(HWND h) const {
  if (!h) return nullptr;
  auto it = windows.find(h);
  if (it == windows.end() || it->second->destroyed) return nullptr;
  return it->second.get();
}

// Creates a thread's queue on first use, keyed by thread id, and returns the same one afterwards.
// CreateWindowExW calls it so that every thread owning a window has a queue.
ThreadQueue& WindowManager::Queue(DWORD tid) {
  auto& q = queues[tid];
  if (!q) {
    q = std::make_shared<ThreadQueue>();
    q->tid = tid;
  }
  return *q;
}

namespace {
// A pointer whose value fits in the low 16 bits is an atom passed in place of a string, as with
// MAKEINTATOM. For example, a value of 0xC001 is an atom, while any real string pointer above
// 0xFFFF is not.
bool IsAtom(LPCWSTR p) { return (reinterpret_cast<ULONG_PTR>(p) >> 16) == 0; }
std::u16string Str(LPCWSTR s) { return s ? std::u16string(s) : std::u16string(); }

// Bad arguments are rejected before the lock is taken: a missing or atom name, no window
// procedure, or class or window extras outside 0..4096. A name already registered under any case
// fails with ERROR_CLASS_ALREADY_EXISTS.
ATOM AddClass(const WNDCLASSW& wc, bool system) {
  if (!wc.lpszClassName || IsAtom(wc.lpszClassName) || !wc.lpfnWndProc || wc.cbClsExtra < 0 ||
      wc.cbWndExtra < 0 || wc.cbClsExtra > 4096 || wc.cbWndExtra > 4096) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  auto lock = LockKernel();
  WindowManager& wm = WM();
  std::u16string key = Lower(wc.lpszClassName);
  auto it = wm.classes.find(key);
  if (it != wm.classes.end()) {
    SetLastError(ERROR_CLASS_ALREADY_EXISTS);
    return 0;
  }
  auto ci = std::make_shared<ClassInfo>();
  // The stored WNDCLASSW is made to point at ClassInfo's own strings, so it stays valid after the
  // caller's buffers go away. A menu name given as an atom keeps its atom value.
  ci->name = wc.lpszClassName;
  ci->wc = wc;
  ci->menuName = IsAtom(wc.lpszMenuName) ? std::u16string() : Str(wc.lpszMenuName);
  ci->wc.lpszClassName = ci->name.c_str();
  if (!IsAtom(wc.lpszMenuName)) ci->wc.lpszMenuName = ci->menuName.c_str();
  ci->system = system;
  // Atoms are handed out in increasing order. FindClass finds a class given by atom by scanning
  // for this value.
  ci->atom = wm.nextAtom++;
  // Class extra bytes start zeroed and number exactly cbClsExtra. GetClassLongW reads them by byte
  // offset.
  ci->extra.assign(static_cast<size_t>(wc.cbClsExtra), 0);
  wm.classes[key] = ci;
  return ci->atom;
}

// Window procedure of the built-in "Message" class; it passes every message on to DefWindowProcW.
LRESULT CALLBACK DesktoplessProc(HWND h, UINT m, WPARAM w, LPARAM l) { return DefWindowProcW(h, m, w, l); }
}  // namespace

// The first call on any path registers the built-in classes once: the dialog class "#32770" with
// DefDlgProcW and DLGWINDOWEXTRA, then "Message", then the controls if that module is linked in.
std::shared_ptr<ClassInfo> WindowManager::FindClass(LPCWSTR name) {
  if (!controlsRegistered) {
    // The flag is set before anything is registered, so a FindClass call made during registration
    // does not start the registration again.
    controlsRegistered = true;
    WNDCLASSW dlg{};
    dlg.lpfnWndProc = DefDlgProcW;
    dlg.cbWndExtra = DLGWINDOWEXTRA;
    dlg.hbrBackground = reinterpret_cast<HBRUSH>(static_cast<INT_PTR>(COLOR_BTNFACE + 1));
    dlg.lpszClassName = u"#32770";
    dlg.style = CS_GLOBALCLASS;
    AddClass(dlg, true);
    WNDCLASSW msgOnly{};
    msgOnly.lpfnWndProc = DesktoplessProc;
    msgOnly.lpszClassName = u"Message";
    AddClass(msgOnly, true);
    // RegisterControlClasses is a weak symbol, so its address is null when the controls module is
    // absent.
    if (&RegisterControlClasses) RegisterControlClasses();
  }
  // A null name only triggers the one-time registration; RegisterClassW calls it this way.
  if (!name) return nullptr;
  // An atom is matched by a linear scan over all classes; a string goes through the lowercase key.
  if (IsAtom(name)) {
    ATOM a = static_cast<ATOM>(reinterpret_cast<ULONG_PTR>(name));
    for (auto& [k, c] : classes)
      if (c->atom == a) return c;
    return nullptr;
  }
  auto it = classes.find(Lower(name));
  return it == classes.end() ? nullptr : it->second;
}

// Follows parent links up to the window with no parent. Owners are not followed, and a null window
// gives null.
Wnd* WindowManager::TopLevelOf(Wnd* w) const {
  while (w && w->parent) w = w->parent;
  return w;
}

// The test is strict: the walk starts at w's parent, so IsDescendant(a, a) is false.
bool WindowManager::IsDescendant(const Wnd* ancestor, const Wnd* w) const {
  for (const Wnd* p = w ? w->parent : nullptr; p; p = p->parent)
    if (p == ancestor) return true;
  return false;
}

// Returns the z-ordered list that w sits in: its parent's children, or the top-level list. The
// front of the list is the top of the z order.
std::vector<Wnd*>& WindowManager::Siblings(const Wnd* w) { return w->parent ? w->parent->children : topLevel; }

// A window's rect is relative to its parent's rect, so each ancestor's left and top are added. For
// example, a child at {10,10,50,30} inside a parent at left 100 and top 200 gives
// {110,210,150,230}.
RECT WindowManager::ScreenRect(const Wnd* w) const {
  RECT r = w->rect;
  for (const Wnd* p = w->parent; p; p = p->parent) {
    r.left += p->rect.left;
    r.right += p->rect.left;
    r.top += p->rect.top;
    r.bottom += p->rect.top;
  }
  return r;
}

// The client origin is the window's own screen top-left, with no non-client offset. GetClientRect
// agrees with this, giving the whole window size.
POINT WindowManager::ClientOrigin(const Wnd* w) const {
  RECT r = ScreenRect(w);
  return POINT{r.left, r.top};
}

// Erases w from its sibling list wherever it appears; if w is not in the list, nothing changes.
void WindowManager::ZRemove(Wnd* w) {
  auto& s = Siblings(w);
  s.erase(std::remove(s.begin(), s.end(), w), s.end());
}

// A child goes straight to the front of its parent's children. A top-level window carries the
// group of windows it owns along with it.
void WindowManager::ZInsertTop(Wnd* w) {
  if (w->parent) {
    ZRemove(w);
    w->parent->children.insert(w->parent->children.begin(), w);
    return;
  }
  // The window moves with the windows it owns (recursively), which stay above it.
  std::vector<Wnd*> group{w};
  // The loop repeats whole passes over the top-level list, adding any window whose owner is
  // already in the group, and stops after a pass adds nothing. For example, if A owns B and B owns
  // C, and C comes before B in the list, pass one adds B and pass two adds C.
  for (bool grew = true; grew;) {
    grew = false;
    for (Wnd* t : topLevel)
      if (t->owner && std::find(group.begin(), group.end(), t) == group.end())
        for (Wnd* g : group)
          if (g->h == t->owner) {
            group.push_back(t);
            grew = true;
            break;
          }
  }
  // Owned windows keep their current relative order and are followed by w, so after the insert
  // they all sit above it.
  std::vector<Wnd*> ordered;
  for (Wnd* t : topLevel)
    if (t != w && std::find(group.begin(), group.end(), t) != group.end()) ordered.push_back(t);
  ordered.push_back(w);
  // The whole group is taken out before the insertion point is found.
  for (Wnd* g : group) ZRemove(g);
  auto pos = topLevel.begin();
  // A non-topmost window goes below the run of topmost windows at the front; a topmost one goes to
  // the very front. For example, with [T1 topmost, A, B], raising B gives [T1, B, A].
  if (!(w->exStyle & WS_EX_TOPMOST))
    while (pos != topLevel.end() && ((*pos)->exStyle & WS_EX_TOPMOST)) ++pos;
  topLevel.insert(pos, ordered.begin(), ordered.end());
}

// Writes a "window" journal entry holding the operation, title and class. The title test reads
// back op "title" and the new title from it.
void JournalWindow(const char* op, HWND hwnd) {
  Log("window", {{"op", op}, {"title", WindowTitleUtf8(hwnd)}, {"class", WindowClassUtf8(hwnd)}});
}

// Takes the lock itself and returns an empty string for unknown handles. For this reason
// JournalWindow is called with the lock released.
std::string WindowTitleUtf8(HWND hwnd) {
  auto lock = LockKernel();
  Wnd* w = WM().Find(hwnd);
  return w ? Utf8(w->title) : std::string();
}

std::string WindowClassUtf8(HWND hwnd) {
  auto lock = LockKernel();
  Wnd* w = WM().Find(hwnd);
  return w && w->cls ? Utf8(w->cls->name) : std::string();
}

// Classes registered through this path are flagged as system classes, and UnregisterClassW refuses
// to remove them.
ATOM RegisterSystemClass(const WNDCLASSW& wc) { return AddClass(wc, true); }

// Sets the window's journal flag; an unknown handle is ignored.
void SetJournalMessages(HWND hwnd, bool on) {
  auto lock = LockKernel();
  if (Wnd* w = WM().Find(hwnd)) w->journal = on;
}

}  // namespace plat::user

using namespace plat;
using namespace plat::user;

// ---- Classes -------------------------------------------------------------------------
ATOM RegisterClassW(const WNDCLASSW* wc) {
  if (!wc) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  {
    auto lock = LockKernel();
    WM().FindClass(nullptr);  // built-in classes first, so a program's class can't shadow them unnoticed
  }
  // AddClass takes the lock itself, so the scope above has to end first.
  return AddClass(*wc, false);
}

// The class may be named by string or atom, and the instance argument is not used. A class fails
// to unregister if it is a system class or if any live window still uses it.
BOOL UnregisterClassW(LPCWSTR className, HINSTANCE) {
  auto lock = LockKernel();
  WindowManager& wm = WM();
  auto c = wm.FindClass(className);
  if (!c || c->system) {
    SetLastError(ERROR_CLASS_DOES_NOT_EXIST);
    return FALSE;
  }
  for (auto& [h, w] : wm.windows)
    if (!w->destroyed && w->cls == c) {
      SetLastError(ERROR_CLASS_HAS_WINDOWS);
      return FALSE;
    }
  // The class is erased under its stored name's lowercase key, so this also works when the caller
  // passed an atom.
  wm.classes.erase(Lower(c->name));
  return TRUE;
}

// Copies the stored WNDCLASSW, whose string pointers point into ClassInfo and stay valid while the
// class is registered. A null out pointer is reported as a missing class.
BOOL GetClassInfoW(HINSTANCE, LPCWSTR className, WNDCLASSW* out) {
  auto lock = LockKernel();
  auto c = WM().FindClass(className);
  if (!c || !out) {
    SetLastError(ERROR_CLASS_DOES_NOT_EXIST);
    return FALSE;
  }
  *out = c->wc;
  return TRUE;
}

// Copies at most count-1 units and always terminates, returning the number copied. For example,
// "Rec" with count 3 gives "Re" and returns 2.
int GetClassNameW(HWND hwnd, LPWSTR buffer, int count) {
  auto lock = LockKernel();
  Wnd* w = WM().Find(hwnd);
  if (!w || !buffer || count <= 0) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return 0;
  }
  int n = std::min<int>(static_cast<int>(w->cls->name.size()), count - 1);
  std::memcpy(buffer, w->cls->name.data(), n * sizeof(WCHAR));
  buffer[n] = 0;
  return n;
}

// The named GCL_ indexes come from the stored WNDCLASSW. Any other non-negative index reads 4
// bytes of class extras when index+4 fits: with cbClsExtra 8, indexes 0 to 4 are valid. An unknown
// window returns 0 without setting an error.
ULONG_PTR GetClassLongW(HWND hwnd, int index) {
  auto lock = LockKernel();
  Wnd* w = WM().Find(hwnd);
  if (!w) return 0;
  const WNDCLASSW& wc = w->cls->wc;
  switch (index) {
    case GCL_HBRBACKGROUND: return reinterpret_cast<ULONG_PTR>(wc.hbrBackground);
    case GCL_HCURSOR: return reinterpret_cast<ULONG_PTR>(wc.hCursor);
    case GCL_HICON: return reinterpret_cast<ULONG_PTR>(wc.hIcon);
    case GCL_WNDPROC: return reinterpret_cast<ULONG_PTR>(wc.lpfnWndProc);
    case GCL_STYLE: return wc.style;
  }
  if (index >= 0 && static_cast<size_t>(index) + 4 <= w->cls->extra.size()) {
    DWORD v;
    std::memcpy(&v, w->cls->extra.data() + index, 4);
    return v;
  }
  SetLastError(ERROR_INVALID_INDEX);
  return 0;
}

// The change lands on the class, so every window of that class sees it. Each window's procedure,
// however, was copied at creation and is not updated. GCL_WNDPROC and class extras are not
// writable here and give ERROR_INVALID_INDEX.
ULONG_PTR SetClassLongW(HWND hwnd, int index, LONG_PTR value) {
  auto lock = LockKernel();
  Wnd* w = WM().Find(hwnd);
  if (!w) return 0;
  WNDCLASSW& wc = w->cls->wc;
  ULONG_PTR old = 0;
  switch (index) {
    case GCL_HBRBACKGROUND:
      old = reinterpret_cast<ULONG_PTR>(wc.hbrBackground);
      wc.hbrBackground = reinterpret_cast<HBRUSH>(value);
      return old;
    case GCL_HCURSOR:
      old = reinterpret_cast<ULONG_PTR>(wc.hCursor);
      wc.hCursor = reinterpret_cast<HCURSOR>(value);
      return old;
    case GCL_HICON:
      old = reinterpret_cast<ULONG_PTR>(wc.hIcon);
      wc.hIcon = reinterpret_cast<HICON>(value);
      return old;
    case GCL_STYLE:
      old = wc.style;
      wc.style = static_cast<UINT>(value);
      return old;
  }
  SetLastError(ERROR_INVALID_INDEX);
  return 0;
}

// ---- Creation and destruction --------------------------------------------------------
HWND CreateWindowExW(DWORD exStyle, LPCWSTR className, LPCWSTR windowName, DWORD style, int x, int y, int width,
                     int height, HWND parent, HMENU menuOrId, HINSTANCE instance, LPVOID param) {
  auto lock = LockKernel();
  WindowManager& wm = WM();
  auto cls = wm.FindClass(className);
  if (!cls) {
    SetLastError(ERROR_CLASS_DOES_NOT_EXIST);
    return nullptr;
  }
  Wnd* parentWnd = nullptr;
  HWND owner = nullptr;
  // HWND_MESSAGE counts as having no parent.
  if (parent && parent != HWND_MESSAGE) {
    Wnd* p = wm.Find(parent);
    if (!p) {
      SetLastError(ERROR_INVALID_WINDOW_HANDLE);
      return nullptr;
    }
    // With WS_CHILD the given window becomes the parent. Without it the window is top-level and
    // owned by the top-level ancestor of the given window.
    if (style & WS_CHILD) {
      parentWnd = p;
    } else {
      owner = wm.TopLevelOf(p)->h;  // popups are owned by a top-level window
    }
  } else if (style & WS_CHILD) {
    SetLastError(ERROR_TLW_WITH_WSCHILD);
    return nullptr;
  }
  // CW_USEDEFAULT in x places the window at 0,0 whatever y says. A default size means the full
  // screen for a top-level window and zero for a child.
  if (x == CW_USEDEFAULT) x = y = 0;
  if (width == CW_USEDEFAULT) {
    width = parentWnd ? 0 : gdi::Screen::Current().width();
    height = parentWnd ? 0 : gdi::Screen::Current().height();
  }
  auto holder = std::make_shared<Wnd>();
  Wnd* w = holder.get();
  // Handles step by 4 from nextHandle, so each new window gets a new value.
  w->h = reinterpret_cast<HWND>(wm.nextHandle);
  wm.nextHandle += 4;
  w->cls = cls;
  // WS_VISIBLE is held back and applied by ShowWindow at the end, so nothing is drawn or activated
  // before WM_CREATE has run.
  w->style = style & ~WS_VISIBLE;
  w->exStyle = exStyle;
  w->parent = parentWnd;
  w->owner = owner;
  // Negative sizes are clamped to zero width or height.
  w->rect = RECT{x, y, x + std::max(width, 0), y + std::max(height, 0)};
  // The procedure is copied from the class now. Later, SetWindowLongW with GWL_WNDPROC changes it,
  // while SetClassLongW does not.
  w->proc = cls->wc.lpfnWndProc;
  // Only a child keeps menuOrId as its id; for a top-level window it is a menu handle and the id
  // stays 0.
  w->id = parentWnd ? reinterpret_cast<UINT_PTR>(menuOrId) : 0;
  w->instance = instance;
  w->extra.assign(static_cast<size_t>(cls->wc.cbWndExtra), 0);
  w->tid = GetCurrentThreadId();
  // Serial numbers rise in creation order; FirstVisibleTopLevelWindow picks the lowest one.
  w->serial = wm.nextSerial++;
  DLGPROC dlgProc = nullptr;
  // Dialog state is attached when a dialog creation is pending or the class is "#32770". In the
  // second case the dialog procedure stays null unless one was pending.
  if (TakePendingDialog(&dlgProc) || cls->name == u"#32770") {
    w->dlg = std::make_unique<DialogState>();
    w->dlg->proc = dlgProc;
  }
  // The window is entered in the map before any message is sent, so handlers can already find it.
  wm.windows[w->h] = holder;
  if (parentWnd) {
    parentWnd->children.push_back(w);  // a new child joins its siblings at the bottom
  } else {
    wm.ZInsertTop(w);
  }
  wm.Queue(w->tid);
  HWND h = w->h;
  // The lock is dropped before any message goes out, because handlers call back into these
  // functions.
  lock.unlock();

  // An atom given as the window name becomes an empty name.
  std::u16string name = windowName && !IsAtom(windowName) ? std::u16string(windowName) : std::u16string();
  // The CREATESTRUCTW carries the raw parent argument rather than the computed owner, and the
  // position and size after CW_USEDEFAULT substitution.
  CREATESTRUCTW cs{param, instance, menuOrId, parent, height, width, y, x, static_cast<LONG>(style),
                   name.c_str(), className, exStyle};
  // WM_NCCREATE returning 0 or WM_CREATE returning -1 aborts creation: the window is destroyed and
  // null is returned.
  if (!SendMessageW(h, WM_NCCREATE, 0, reinterpret_cast<LPARAM>(&cs)) ||
      SendMessageW(h, WM_CREATE, 0, reinterpret_cast<LPARAM>(&cs)) == -1) {
    DestroyWindow(h);
    return nullptr;
  }
  // A handler may destroy the window during creation, so its existence is checked again before
  // each later step.
  if (!IsWindow(h)) return nullptr;
  {
    auto l2 = LockKernel();
    if (Wnd* cw = wm.Find(h)) {
      RECT r = cw->rect;
      l2.unlock();
      // The size and position come from the rect read under the lock. MAKELPARAM keeps only 16
      // bits of each value.
      SendMessageW(h, WM_SIZE, SIZE_RESTORED, MAKELPARAM(r.right - r.left, r.bottom - r.top));
      SendMessageW(h, WM_MOVE, 0, MAKELPARAM(r.left, r.top));
    }
  }
  // The parent is told unless the child opts out. The low word is WM_CREATE and the high word is
  // the child's id.
  if (parentWnd && !(exStyle & WS_EX_NOPARENTNOTIFY))
    SendMessageW(parent, WM_PARENTNOTIFY, MAKEWPARAM(WM_CREATE, static_cast<WORD>(reinterpret_cast<UINT_PTR>(menuOrId))),
                 reinterpret_cast<LPARAM>(h));
  if (!IsWindow(h)) return nullptr;
  // Only top-level windows are journaled and published through the bridge.
  if (!parentWnd) {
    JournalWindow("create", h);
    bridge::Attach();  // other processes of the device may now find it
  }
  // Showing comes last, so WM_SHOWWINDOW and any activation follow all the creation messages.
  if (style & WS_VISIBLE) ShowWindow(h, SW_SHOW);
  return h;
}

namespace {
// Tears down in this order: owned top-level windows through DestroyWindow, then WM_DESTROY, then
// children depth-first, then WM_NCDESTROY, and finally the manager's bookkeeping.
void DestroyRecursive(HWND h) {
  WindowManager& wm = WM();
  // Owned top-level windows go first.
  for (;;) {
    HWND owned = nullptr;
    {
      auto lock = LockKernel();
      for (Wnd* t : wm.topLevel)
        if (t->owner == h && !t->destroying) {
          owned = t->h;
          break;
        }
    }
    if (!owned) break;
    DestroyWindow(owned);
  }
  SendMessageW(h, WM_DESTROY, 0, 0);
  // Each child is marked destroying under the lock before the recursion, so the next rescan passes
  // over it. Children go through DestroyRecursive directly, not DestroyWindow.
  for (;;) {
    HWND child = nullptr;
    {
      auto lock = LockKernel();
      Wnd* w = wm.Find(h);
      if (!w) break;
      for (Wnd* c : w->children)
        if (!c->destroying) {
          child = c->h;
          c->destroying = true;
          break;
        }
    }
    if (!child) break;
    DestroyRecursive(child);
  }
  SendMessageW(h, WM_NCDESTROY, 0, 0);
  auto lock = LockKernel();
  Wnd* w = wm.Find(h);
  if (!w) return;
  // The region handle is kept aside so it can be deleted after the lock is released.
  HRGN region = w->region;
  wm.ZRemove(w);
  w->destroyed = true;
  w->parent = nullptr;
  // Timers, hot keys and window DCs that name this handle are removed along with it. The DCs are
  // freed only after the lock is released.
  wm.timers.erase(std::remove_if(wm.timers.begin(), wm.timers.end(), [&](const Timer& t) { return t.hwnd == h; }),
                  wm.timers.end());
  wm.hotKeys.erase(std::remove_if(wm.hotKeys.begin(), wm.hotKeys.end(), [&](const auto& k) { return k.hwnd == h; }),
                   wm.hotKeys.end());
  std::vector<HDC> dcs;
  for (auto& [dc, rec] : wm.dcs)
    if (rec.hwnd == h) dcs.push_back(dc);
  for (HDC dc : dcs) wm.dcs.erase(dc);
  // Focus and capture are cleared here too, in case the window took them back during its destroy
  // messages.
  if (wm.focus == h) wm.focus = nullptr;
  if (wm.capture == h) wm.capture = nullptr;
  auto keep = wm.windows[h];  // dies when the lock scope ends
  wm.windows.erase(h);
  Notify();
  lock.unlock();
  for (HDC dc : dcs) gdi::DeleteScreenDC(dc);
  if (region) DeleteObject(region);
}
}  // namespace

// Before the teardown, the window's on-screen area is recorded, the window is hidden, capture is
// moved away, and activation is handed on. Afterwards the area is repainted.
BOOL DestroyWindow(HWND hwnd) {
  WindowManager& wm = WM();
  RectList uncovered;
  bool top = false, wasActive = false, shown = false;
  {
    auto lock = LockKernel();
    Wnd* w = wm.Find(hwnd);
    if (!w) {
      SetLastError(ERROR_INVALID_WINDOW_HANDLE);
      return FALSE;
    }
    // A second destroy of a top-level window already being destroyed returns TRUE at once.
    // Children that DestroyRecursive marked as destroying still go through.
    if (w->destroying && !w->parent) return TRUE;
    w->destroying = true;
    top = !w->parent;
    shown = wm.ShownOnScreen(w);
    // The shape is captured before the style loses WS_VISIBLE, which is what lets it be repainted
    // later.
    if (shown) uncovered = wm.Shape(w);
    w->style &= ~WS_VISIBLE;
    // Activation moves on if this window is active or the focus lies somewhere inside it.
    wasActive = wm.active == hwnd || (wm.focus && wm.IsDescendant(w, wm.Find(wm.focus)));
    // Capture held by the window or any descendant is cleared, and the old holder gets
    // WM_CAPTURECHANGED after the lock is released.
    if (wm.capture && (wm.capture == hwnd || wm.IsDescendant(w, wm.Find(wm.capture)))) {
      HWND old = wm.capture;
      wm.capture = nullptr;
      lock.unlock();
      SendMessageW(old, WM_CAPTURECHANGED, 0, 0);
    }
  }
  // The journal entry is written while the title can still be read.
  if (top) JournalWindow("destroy", hwnd);
  ForgetKeysOf(hwnd);
  {
    auto lock = LockKernel();
    // The uncovered area is invalidated once before activation moves on and again after the tree
    // is gone.
    if (!uncovered.Empty()) wm.InvalidateScreenArea(uncovered);
  }
  // The next window is activated before the teardown messages run.
  if (wasActive || wm.active == hwnd) ActivateNext(hwnd);
  DestroyRecursive(hwnd);
  auto lock = LockKernel();
  if (wm.active == hwnd) wm.active = nullptr;
  if (wm.foreground == hwnd) wm.foreground = nullptr;
  if (!uncovered.Empty()) wm.InvalidateScreenArea(uncovered);
  wm.RefreshDcs();
  return TRUE;
}

// Local windows are answered directly. A handle the bridge holds as a proxy is checked with the
// remote process after the lock is released; anything else is FALSE.
BOOL IsWindow(HWND hwnd) {
  {
    auto lock = LockKernel();
    if (WM().Find(hwnd)) return TRUE;
    if (!bridge::IsProxyLocked(hwnd)) return FALSE;
  }
  return bridge::IsRemoteWindow(hwnd) ? TRUE : FALSE;
}

// ---- Visibility and placement ----------------------------------------------------------
namespace {
bool ShouldActivateOnShow(int cmd) {
  return cmd != SW_SHOWNA && cmd != SW_SHOWNOACTIVATE && cmd != SW_SHOWMINNOACTIVE && cmd != SW_HIDE &&
         cmd != SW_MINIMIZE;
}
}  // namespace

// Returns whether the window was visible before the call, not whether the call succeeded.
BOOL ShowWindow(HWND hwnd, int cmd) {
  WindowManager& wm = WM();
  bool wasVisible, show, top;
  {
    auto lock = LockKernel();
    Wnd* w = wm.Find(hwnd);
    if (!w) {
      SetLastError(ERROR_INVALID_WINDOW_HANDLE);
      return FALSE;
    }
    wasVisible = (w->style & WS_VISIBLE) != 0;
    show = cmd != SW_HIDE;
    top = !w->parent;
  }
  bool minimize = cmd == SW_MINIMIZE || cmd == SW_SHOWMINIMIZED || cmd == SW_SHOWMINNOACTIVE;
  // WM_SHOWWINDOW goes out only when visibility actually changes, with no lock held and before the
  // style changes.
  if (show != wasVisible) SendMessageW(hwnd, WM_SHOWWINDOW, show, 0);
  bool activate = false;
  {
    auto lock = LockKernel();
    Wnd* w = wm.Find(hwnd);
    // If a handler destroyed the window, the function stops here.
    if (!w) return wasVisible;
    RectList before = wm.ShownOnScreen(w) ? wm.Shape(w) : RectList();
    DWORD oldStyle = w->style;
    if (show)
      w->style |= WS_VISIBLE;
    else
      w->style &= ~WS_VISIBLE;
    // Minimize commands set WS_MINIMIZE; any other showing command clears it, and SW_RESTORE also
    // clears WS_MAXIMIZE. Hiding leaves both bits alone.
    if (minimize)
      w->style |= WS_MINIMIZE;
    else if (show)
      w->style &= ~(WS_MINIMIZE | (cmd == SW_RESTORE ? WS_MAXIMIZE : 0));
    // Repaints the union of the old and new on-screen areas, and the window's own tree when it is
    // now on screen.
    if (w->style != oldStyle) {
      RectList after = wm.ShownOnScreen(w) ? wm.Shape(w) : RectList();
      before.Add(after);
      wm.InvalidateScreenArea(before);
      if (!after.Empty()) wm.InvalidateTree(w, true);
      wm.RefreshDcs();
      Notify();
    }
    // Only a top-level window that is shown and not minimized can be activated. The command must
    // allow it, and the window must be enabled, allow activation and not already be active.
    activate = top && show && !minimize && ShouldActivateOnShow(cmd) && !(w->style & WS_DISABLED) &&
               !(w->exStyle & WS_EX_NOACTIVATE) && wm.active != hwnd;
  }
  if (top && show != wasVisible) JournalWindow(show ? "show" : "hide", hwnd);
  if (activate) ApplyActivation(hwnd, true);
  // When a window is hidden and it or its focus was active, a top-level window hands activation to
  // the next one.
  if (!show && wasVisible) {
    auto lock = LockKernel();
    bool leaving = wm.active == hwnd || (wm.focus && wm.IsDescendant(wm.Find(hwnd), wm.Find(wm.focus)));
    lock.unlock();
    if (leaving && top) ActivateNext(hwnd);
    // Hidden, it gets no more keys: what comes later of a key pressed in it starts nothing.
    ForgetKeysOf(hwnd);
  }
  return wasVisible;
}

// A window counts as visible only if it and every ancestor carry WS_VISIBLE.
BOOL IsWindowVisible(HWND hwnd) {
  auto lock = LockKernel();
  const Wnd* w = WM().Find(hwnd);
  if (!w) return FALSE;
  for (; w; w = w->parent)
    if (!(w->style & WS_VISIBLE)) return FALSE;
  return TRUE;
}

BOOL IsIconic(HWND hwnd) {
  auto lock = LockKernel();
  const Wnd* w = WM().Find(hwnd);
  return w && (w->style & WS_MINIMIZE);
}

BOOL IsZoomed(HWND hwnd) {
  auto lock = LockKernel();
  const Wnd* w = WM().Find(hwnd);
  return w && (w->style & WS_MAXIMIZE);
}

// Returns the previous disabled state. If the state does not change, it returns early, and no
// WM_ENABLE is sent.
BOOL EnableWindow(HWND hwnd, BOOL enable) {
  WindowManager& wm = WM();
  bool wasDisabled;
  {
    auto lock = LockKernel();
    Wnd* w = wm.Find(hwnd);
    if (!w) {
      SetLastError(ERROR_INVALID_WINDOW_HANDLE);
      return FALSE;
    }
    wasDisabled = (w->style & WS_DISABLED) != 0;
    if (wasDisabled == !enable) return wasDisabled;
    if (enable)
      w->style &= ~WS_DISABLED;
    else
      w->style |= WS_DISABLED;
    Notify();
  }
  // Disabling takes focus away when the focus is the window or inside it. It releases capture only
  // when this window itself holds it.
  if (!enable) {
    auto lock = LockKernel();
    Wnd* w = wm.Find(hwnd);
    bool hadFocus = w && wm.focus && (wm.focus == hwnd || wm.IsDescendant(w, wm.Find(wm.focus)));
    bool hadCapture = wm.capture == hwnd;
    lock.unlock();
    if (hadFocus) SetFocus(nullptr);
    if (hadCapture) ReleaseCapture();
  }
  SendMessageW(hwnd, WM_ENABLE, enable ? TRUE : FALSE, 0);
  // Disabled (beneath a box or a modal page), it gets no more keys: what comes later of a
  // key pressed in it starts nothing, even once it is enabled again.
  if (!enable) ForgetKeysOf(hwnd);
  return wasDisabled;
}

BOOL IsWindowEnabled(HWND hwnd) {
  auto lock = LockKernel();
  const Wnd* w = WM().Find(hwnd);
  return w && !(w->style & WS_DISABLED);
}

// After WM_WINDOWPOSCHANGING, the changes are applied: the rect, z order, and showing or hiding.
// The area is repainted, then activation and WM_WINDOWPOSCHANGED follow.
BOOL SetWindowPos(HWND hwnd, HWND insertAfter, int x, int y, int cx, int cy, UINT flags) {
  WindowManager& wm = WM();
  WINDOWPOS wp{};
  {
    auto lock = LockKernel();
    Wnd* w = wm.Find(hwnd);
    if (!w) {
      SetLastError(ERROR_INVALID_WINDOW_HANDLE);
      return FALSE;
    }
    // NOMOVE and NOSIZE are filled in with the current values, and unchanged values add those
    // flags. For example, a move to the current position becomes NOMOVE, so no rect is written and
    // the tree is not repainted.
    if (flags & SWP_NOMOVE) {
      x = w->rect.left;
      y = w->rect.top;
    }
    if (flags & SWP_NOSIZE) {
      cx = w->rect.right - w->rect.left;
      cy = w->rect.bottom - w->rect.top;
    }
    cx = std::max(cx, 0);
    cy = std::max(cy, 0);
    if (x == w->rect.left && y == w->rect.top) flags |= SWP_NOMOVE;
    if (cx == w->rect.right - w->rect.left && cy == w->rect.bottom - w->rect.top) flags |= SWP_NOSIZE;
    wp = WINDOWPOS{hwnd, insertAfter, x, y, cx, cy, flags};
  }
  // The handler may edit the WINDOWPOS, flags included, and everything after this uses its values.
  if (!(flags & SWP_NOSENDCHANGING)) SendMessageW(hwnd, WM_WINDOWPOSCHANGING, 0, reinterpret_cast<LPARAM>(&wp));
  flags = wp.flags;
  bool activate = false;
  bool shownNow = false, hiddenNow = false, top = false;
  {
    auto lock = LockKernel();
    Wnd* w = wm.Find(hwnd);
    if (!w) return FALSE;
    top = !w->parent;
    RectList before = wm.ShownOnScreen(w) ? wm.Shape(w) : RectList();
    bool changed = false;
    if (!(flags & SWP_NOMOVE) || !(flags & SWP_NOSIZE)) {
      w->rect = RECT{wp.x, wp.y, wp.x + std::max(wp.cx, 0), wp.y + std::max(wp.cy, 0)};
      changed = true;
    }
    if (!(flags & SWP_NOZORDER)) {
      HWND after = wp.hwndInsertAfter;
      // HWND_TOPMOST and HWND_NOTOPMOST change the topmost flag only for top-level windows, and
      // both also raise the window like HWND_TOP.
      if (top && after == HWND_TOPMOST) w->exStyle |= WS_EX_TOPMOST;
      if (top && after == HWND_NOTOPMOST) w->exStyle &= ~WS_EX_TOPMOST;
      auto& sib = wm.Siblings(w);
      if (after == HWND_TOP || after == HWND_TOPMOST || after == HWND_NOTOPMOST) {
        wm.ZInsertTop(w);
      } else if (after == HWND_BOTTOM) {
        wm.ZRemove(w);
        sib.push_back(w);
      } else if (Wnd* a = wm.Find(after); a && a != w && a->parent == w->parent) {
        wm.ZRemove(w);
        sib.insert(std::find(sib.begin(), sib.end(), a) + 1, w);
      }
      changed = true;
    }
    if ((flags & SWP_SHOWWINDOW) && !(w->style & WS_VISIBLE)) {
      w->style |= WS_VISIBLE;
      shownNow = changed = true;
    }
    if ((flags & SWP_HIDEWINDOW) && (w->style & WS_VISIBLE)) {
      w->style &= ~WS_VISIBLE;
      hiddenNow = changed = true;
    }
    if (changed && !(flags & SWP_NOREDRAW)) {
      RectList after = wm.ShownOnScreen(w) ? wm.Shape(w) : RectList();
      RectList area = before;
      area.Add(after);
      wm.InvalidateScreenArea(area);
      // The window's tree is invalidated only when it was just shown, moved or resized, not for a
      // z-order change alone.
      if (!after.Empty() && (shownNow || !(flags & SWP_NOSIZE) || !(flags & SWP_NOMOVE)))
        wm.InvalidateTree(w, true);
    }
    if (changed) {
      wm.RefreshDcs();
      Notify();
    }
    // Activation also requires that the window was just shown or that its z order was applied.
    activate = top && !(flags & SWP_NOACTIVATE) && (w->style & WS_VISIBLE) && !(w->style & WS_DISABLED) &&
               !(w->exStyle & WS_EX_NOACTIVATE) && wm.active != hwnd && (shownNow || !(flags & SWP_NOZORDER));
  }
  if (top && shownNow) JournalWindow("show", hwnd);
  if (top && hiddenNow) JournalWindow("hide", hwnd);
  SendMessageW(hwnd, WM_WINDOWPOSCHANGED, 0, reinterpret_cast<LPARAM>(&wp));
  if (activate) ApplyActivation(hwnd, !(flags & SWP_NOZORDER));
  // Hiding the active top-level window hands activation to the next one.
  if (hiddenNow && top) {
    auto lock = LockKernel();
    bool leaving = wm.active == hwnd;
    lock.unlock();
    if (leaving) ActivateNext(hwnd);
  }
  if (hiddenNow) ForgetKeysOf(hwnd);
  return TRUE;
}

// MoveWindow never changes z order or activation, and repaint FALSE becomes SWP_NOREDRAW.
BOOL MoveWindow(HWND hwnd, int x, int y, int width, int height, BOOL repaint) {
  return SetWindowPos(hwnd, nullptr, x, y, width, height, SWP_NOZORDER | SWP_NOACTIVATE | (repaint ? 0 : SWP_NOREDRAW));
}

// SWP_NOACTIVATE is not passed, so raising the window may also activate it.
BOOL BringWindowToTop(HWND hwnd) { return SetWindowPos(hwnd, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE); }

BOOL GetWindowRect(HWND hwnd, LPRECT rect) {
  auto lock = LockKernel();
  WindowManager& wm = WM();
  Wnd* w = wm.Find(hwnd);
  if (!rect) return FALSE;
  // Null and the desktop handle both give the whole screen. Other windows give their rect in
  // screen coordinates.
  if (!hwnd || hwnd == GetDesktopWindow()) {
    *rect = RECT{0, 0, gdi::Screen::Current().width(), gdi::Screen::Current().height()};
    return TRUE;
  }
  if (!w) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return FALSE;
  }
  *rect = wm.ScreenRect(w);
  return TRUE;
}

BOOL GetClientRect(HWND hwnd, LPRECT rect) {
  auto lock = LockKernel();
  Wnd* w = WM().Find(hwnd);
  if (!rect) return FALSE;
  if (hwnd == GetDesktopWindow()) {
    *rect = RECT{0, 0, gdi::Screen::Current().width(), gdi::Screen::Current().height()};
    return TRUE;
  }
  if (!w) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return FALSE;
  }
  *rect = RECT{0, 0, w->rect.right - w->rect.left, w->rect.bottom - w->rect.top};
  return TRUE;
}

namespace {
// Null and the desktop have origin 0,0. The caller must already hold the lock.
bool OriginOf(HWND h, POINT& o) {
  if (!h || h == GetDesktopWindow()) {
    o = POINT{0, 0};
    return true;
  }
  WindowManager& wm = WM();
  Wnd* w = wm.Find(h);
  if (!w) return false;
  o = wm.ClientOrigin(w);
  return true;
}
}  // namespace

BOOL ClientToScreen(HWND hwnd, LPPOINT point) {
  auto lock = LockKernel();
  POINT o;
  // The window must be known to the manager, so null and the desktop fail here even though
  // OriginOf accepts them.
  if (!point || !WM().Find(hwnd) || !OriginOf(hwnd, o)) return FALSE;
  point->x += o.x;
  point->y += o.y;
  return TRUE;
}

BOOL ScreenToClient(HWND hwnd, LPPOINT point) {
  auto lock = LockKernel();
  POINT o;
  if (!point || !WM().Find(hwnd) || !OriginOf(hwnd, o)) return FALSE;
  point->x -= o.x;
  point->y -= o.y;
  return TRUE;
}

// Adds the offset (origin of from minus origin of to) to each point. The return value packs dx in
// the low word and dy in the high word: mapping from a child at 110,210 to null gives 0x00D2006E.
int MapWindowPoints(HWND from, HWND to, LPPOINT points, UINT count) {
  auto lock = LockKernel();
  POINT a, b;
  if (!OriginOf(from, a) || !OriginOf(to, b)) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return 0;
  }
  int dx = a.x - b.x, dy = a.y - b.y;
  for (UINT i = 0; points && i < count; ++i) {
    points[i].x += dx;
    points[i].y += dy;
  }
  // Last error is cleared so a caller can tell a zero offset from a failure.
  SetLastError(0);
  return MAKELONG(static_cast<WORD>(dx), static_cast<WORD>(dy));
}

// ---- The tree --------------------------------------------------------------------------
HWND GetParent(HWND hwnd) {
  auto lock = LockKernel();
  Wnd* w = WM().Find(hwnd);
  if (!w) return nullptr;
  // A child reports its parent, a top-level popup reports its owner, and anything else gives null.
  if (w->parent) return (w->style & WS_CHILD) ? w->parent->h : nullptr;
  return (w->style & WS_POPUP) ? w->owner : nullptr;
}

HWND SetParent(HWND child, HWND newParent) {
  WindowManager& wm = WM();
  auto lock = LockKernel();
  Wnd* w = wm.Find(child);
  Wnd* p = newParent ? wm.Find(newParent) : nullptr;
  // A window cannot become its own parent or the child of one of its descendants.
  if (!w || (newParent && !p) || (p && (p == w || wm.IsDescendant(w, p)))) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  // Returns the old parent, or the desktop handle for a window that was top-level. The style,
  // WS_CHILD included, is left as it is.
  HWND old = w->parent ? w->parent->h : GetDesktopWindow();
  RectList before = wm.ShownOnScreen(w) ? wm.Shape(w) : RectList();
  wm.ZRemove(w);
  w->parent = p;
  // A new parent gets the window at the top of its children; a null parent makes it a top-level
  // window.
  if (p)
    p->children.insert(p->children.begin(), w);
  else
    wm.ZInsertTop(w);
  RectList after = wm.ShownOnScreen(w) ? wm.Shape(w) : RectList();
  before.Add(after);
  wm.InvalidateScreenArea(before);
  if (!after.Empty()) wm.InvalidateTree(w, true);
  wm.RefreshDcs();
  Notify();
  return old;
}

HWND GetWindow(HWND hwnd, UINT cmd) {
  WindowManager& wm = WM();
  auto lock = LockKernel();
  Wnd* w = wm.Find(hwnd);
  if (!w) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return nullptr;
  }
  // GW_OWNER answers only for top-level windows. GW_CHILD gives the topmost child, and the sibling
  // commands walk the z order from front (top) to back.
  if (cmd == GW_OWNER) return w->parent ? nullptr : w->owner;
  if (cmd == GW_CHILD) return w->children.empty() ? nullptr : w->children.front()->h;
  auto& sib = wm.Siblings(w);
  auto it = std::find(sib.begin(), sib.end(), w);
  switch (cmd) {
    case GW_HWNDFIRST: return sib.front()->h;
    case GW_HWNDLAST: return sib.back()->h;
    case GW_HWNDNEXT: return (it == sib.end() || it + 1 == sib.end()) ? nullptr : (*(it + 1))->h;
    case GW_HWNDPREV: return (it == sib.begin() || it == sib.end()) ? nullptr : (*(it - 1))->h;
  }
  SetLastError(ERROR_INVALID_PARAMETER);
  return nullptr;
}

HWND GetTopWindow(HWND hwnd) {
  WindowManager& wm = WM();
  auto lock = LockKernel();
  if (!hwnd || hwnd == GetDesktopWindow()) return wm.topLevel.empty() ? nullptr : wm.topLevel.front()->h;
  Wnd* w = wm.Find(hwnd);
  return w && !w->children.empty() ? w->children.front()->h : nullptr;
}

HWND GetDesktopWindow() { return reinterpret_cast<HWND>(static_cast<std::uintptr_t>(0x10)); }

BOOL IsChild(HWND parent, HWND hwnd) {
  WindowManager& wm = WM();
  auto lock = LockKernel();
  Wnd* p = wm.Find(parent);
  Wnd* w = wm.Find(hwnd);
  if (!p || !w) return FALSE;
  // The climb stops at the first link that is not a WS_CHILD, so an owned popup is not a child of
  // its owner.
  for (Wnd* c = w; c->parent && (c->style & WS_CHILD); c = c->parent)
    if (c->parent == p) return TRUE;
  return FALSE;
}

namespace {
// Enumeration works from a handle snapshot so callbacks can create or destroy windows. Each handle
// is checked again with IsWindow before the callback sees it.
std::vector<HWND> Snapshot(const std::vector<Wnd*>& v) {
  std::vector<HWND> out;
  for (Wnd* w : v) out.push_back(w->h);
  return out;
}
}  // namespace

// Top-level windows are visited front to back. A callback returning FALSE stops the walk, and the
// function then returns FALSE.
BOOL EnumWindows(WNDENUMPROC fn, LPARAM param) {
  std::vector<HWND> list;
  {
    auto lock = LockKernel();
    list = Snapshot(WM().topLevel);
  }
  for (HWND h : list)
    if (IsWindow(h) && !fn(h, param)) return FALSE;
  return TRUE;
}

// Picks the earliest-created visible top-level window of the thread that is not being destroyed,
// by serial number rather than z order.
HWND plat::user::FirstVisibleTopLevelWindow(DWORD threadId) {
  auto lock = LockKernel();
  const Wnd* first = nullptr;
  for (const Wnd* w : WM().topLevel)
    if (w->tid == threadId && (w->style & WS_VISIBLE) && !w->destroying && (!first || w->serial < first->serial))
      first = w;
  return first ? first->h : nullptr;
}

BOOL EnumChildWindows(HWND parent, WNDENUMPROC fn, LPARAM param) {
  std::vector<HWND> list;
  {
    auto lock = LockKernel();
    WindowManager& wm = WM();
    Wnd* p = wm.Find(parent);
    if (!p) return FALSE;
    // Collects every descendant depth-first, each parent before its children.
    std::function<void(Wnd*)> walk = [&](Wnd* w) {
      for (Wnd* c : w->children) {
        list.push_back(c->h);
        walk(c);
      }
    };
    walk(p);
  }
  for (HWND h : list)
    if (IsWindow(h) && !fn(h, param)) return FALSE;
  return TRUE;
}

HWND FindWindowW(LPCWSTR className, LPCWSTR windowName) {
  WindowManager& wm = WM();
  {
    auto lock = LockKernel();
    std::shared_ptr<ClassInfo> cls;
    if (className) cls = wm.FindClass(className);
    // The first window in z order whose class and title both match wins; titles compare without
    // case. If nothing local matches, or the class is unknown here, the search goes to the bridge.
    if (cls || !className) {  // a class unknown here may still be another process's
      for (Wnd* w : wm.topLevel) {
        if (cls && w->cls != cls) continue;
        if (windowName && _wcsicmp(w->title.c_str(), windowName) != 0) continue;  // titles match without case
        return w->h;
      }
    }
  }
  // None of this process's own: the other processes of the device.
  return bridge::FindRemote(className, windowName);
}

DWORD GetWindowThreadProcessId(HWND hwnd, LPDWORD processId) {
  auto lock = LockKernel();
  Wnd* w = WM().Find(hwnd);
  if (!w) {
    // A proxied remote handle is answered by the bridge after the lock is released.
    if (bridge::IsProxyLocked(hwnd)) {
      lock.unlock();
      return bridge::ThreadProcessId(hwnd, processId);
    }
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return 0;
  }
  if (processId) *processId = GetCurrentProcessId();
  return w->tid;
}

// ---- Text ----------------------------------------------------------------------------
BOOL SetWindowTextW(HWND hwnd, LPCWSTR text) {
  if (!IsWindow(hwnd)) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return FALSE;
  }
  // A null text is sent as an empty string. Success is a nonzero WM_SETTEXT result.
  bool set = SendMessageW(hwnd, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text ? text : u"")) != 0;
  // A top-level window's title is how other programs find it: its changes are journaled.
  if (set && !(GetWindowLongW(hwnd, GWL_STYLE) & WS_CHILD)) JournalWindow("title", hwnd);
  return set;
}

// The buffer is emptied first. Another thread's window is copied from the stored title without
// sending it a message. Remote windows go through the bridge, and the calling thread's own windows
// get WM_GETTEXT.
int GetWindowTextW(HWND hwnd, LPWSTR buffer, int count) {
  if (!buffer || count <= 0) return 0;
  buffer[0] = 0;
  DWORD tid;
  {
    auto lock = LockKernel();
    Wnd* w = WM().Find(hwnd);
    if (!w) {
      if (bridge::IsProxyLocked(hwnd)) {
        lock.unlock();
        return bridge::GetText(hwnd, buffer, count);
      }
      SetLastError(ERROR_INVALID_WINDOW_HANDLE);
      return 0;
    }
    tid = w->tid;
    if (tid != GetCurrentThreadId()) {  // another thread's window: its text as stored
      int n = std::min<int>(static_cast<int>(w->title.size()), count - 1);
      std::memcpy(buffer, w->title.data(), n * sizeof(WCHAR));
      buffer[n] = 0;
      return n;
    }
  }
  return static_cast<int>(SendMessageW(hwnd, WM_GETTEXT, count, reinterpret_cast<LPARAM>(buffer)));
}

int GetWindowTextLengthW(HWND hwnd) {
  {
    auto lock = LockKernel();
    Wnd* w = WM().Find(hwnd);
    if (!w) {
      if (!bridge::IsProxyLocked(hwnd)) return 0;
      lock.unlock();
      return bridge::GetText(hwnd, nullptr, 0);
    }
    // As with GetWindowTextW, another thread's window is answered from the stored title, with no
    // message sent.
    if (w->tid != GetCurrentThreadId()) return static_cast<int>(w->title.size());
  }
  return static_cast<int>(SendMessageW(hwnd, WM_GETTEXTLENGTH, 0, 0));
}

// ---- Window longs --------------------------------------------------------------------
LONG_PTR GetWindowLongW(HWND hwnd, int index) {
  auto lock = LockKernel();
  Wnd* w = WM().Find(hwnd);
  if (!w) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return 0;
  }
  // The dialog indexes are served only for windows with dialog state; for others they fall through
  // to the checks below.
  if (w->dlg) {
    switch (index) {
      case DWL_MSGRESULT: return w->dlg->msgResult;
      case DWL_DLGPROC: return reinterpret_cast<LONG_PTR>(w->dlg->proc);
      case DWL_USER: return w->dlg->user;
    }
  }
  switch (index) {
    case GWL_WNDPROC: return reinterpret_cast<LONG_PTR>(w->proc);
    case GWL_HINSTANCE: return reinterpret_cast<LONG_PTR>(w->instance);
    case GWL_HWNDPARENT: return reinterpret_cast<LONG_PTR>(w->parent ? w->parent->h : w->owner);
    case GWL_ID: return static_cast<LONG_PTR>(w->id);
    case GWL_STYLE: return static_cast<LONG>(w->style);
    case GWL_EXSTYLE: return static_cast<LONG>(w->exStyle);
    case GWL_USERDATA: return w->userData;
  }
  // An index into the window extras reads pointer-size bytes if they fit, otherwise 4 bytes. For
  // example, with cbWndExtra 12 on a 64-bit build, index 0 reads 8 bytes and index 8 reads 4.
  if (index >= 0) {
    size_t i = static_cast<size_t>(index);
    if (i + sizeof(LONG_PTR) <= w->extra.size()) {
      LONG_PTR v;
      std::memcpy(&v, w->extra.data() + i, sizeof v);
      return v;
    }
    if (i + sizeof(LONG) <= w->extra.size()) {
      LONG v;
      std::memcpy(&v, w->extra.data() + i, sizeof v);
      return v;
    }
  }
  SetLastError(ERROR_INVALID_INDEX);
  return 0;
}

LONG_PTR SetWindowLongW(HWND hwnd, int index, LONG_PTR value) {
  WindowManager& wm = WM();
  auto lock = LockKernel();
  Wnd* w = wm.Find(hwnd);
  if (!w) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return 0;
  }
  LONG_PTR old = 0;
  if (w->dlg) {
    switch (index) {
      case DWL_MSGRESULT: old = w->dlg->msgResult; w->dlg->msgResult = value; return old;
      case DWL_DLGPROC:
        old = reinterpret_cast<LONG_PTR>(w->dlg->proc);
        w->dlg->proc = reinterpret_cast<DLGPROC>(value);
        return old;
      case DWL_USER: old = w->dlg->user; w->dlg->user = value; return old;
    }
  }
  switch (index) {
    case GWL_WNDPROC:
      old = reinterpret_cast<LONG_PTR>(w->proc);
      w->proc = reinterpret_cast<WNDPROC>(value);
      return old;
    case GWL_HINSTANCE:
      old = reinterpret_cast<LONG_PTR>(w->instance);
      w->instance = reinterpret_cast<HINSTANCE>(value);
      return old;
    // Only a top-level window's owner changes, yet the old owner is returned in every case.
    case GWL_HWNDPARENT:
      old = reinterpret_cast<LONG_PTR>(w->owner);
      if (!w->parent) w->owner = reinterpret_cast<HWND>(value);
      return old;
    case GWL_ID: old = static_cast<LONG_PTR>(w->id); w->id = static_cast<UINT_PTR>(value); return old;
    case GWL_USERDATA: old = w->userData; w->userData = value; return old;
    case GWL_STYLE:
    case GWL_EXSTYLE: {
      DWORD& field = index == GWL_STYLE ? w->style : w->exStyle;
      old = static_cast<LONG>(field);
      DWORD before = field;
      field = static_cast<DWORD>(value);
      // Visibility and enabling through the style take effect at once.
      if (index == GWL_STYLE && ((before ^ field) & (WS_VISIBLE | WS_MINIMIZE))) {
        RECT r = wm.ScreenRect(w);
        wm.InvalidateScreenArea(RectList(r));
        if (wm.ShownOnScreen(w)) wm.InvalidateTree(w, true);
        wm.RefreshDcs();
      }
      Notify();
      return old;
    }
  }
  // Writes to the extras follow the same size rule as the reads, returning the previous contents.
  if (index >= 0) {
    size_t i = static_cast<size_t>(index);
    if (i + sizeof(LONG_PTR) <= w->extra.size()) {
      std::memcpy(&old, w->extra.data() + i, sizeof old);
      std::memcpy(w->extra.data() + i, &value, sizeof value);
      return old;
    }
    if (i + sizeof(LONG) <= w->extra.size()) {
      LONG o, v = static_cast<LONG>(value);
      std::memcpy(&o, w->extra.data() + i, sizeof o);
      std::memcpy(w->extra.data() + i, &v, sizeof v);
      return o;
    }
  }
  SetLastError(ERROR_INVALID_INDEX);
  return 0;
}

// ---- Regions ---------------------------------------------------------------------------
int SetWindowRgn(HWND hwnd, HRGN region, BOOL redraw) {
  // The window takes over the region handle. The previous region is deleted after the lock is
  // released, unless it is the same handle. Its rects are read before the lock is taken.
  WindowManager& wm = WM();
  std::vector<RECT> rects;
  if (region) rects = gdi::RegionRects(region);
  HRGN old = nullptr;
  {
    auto lock = LockKernel();
    Wnd* w = wm.Find(hwnd);
    if (!w) {
      SetLastError(ERROR_INVALID_WINDOW_HANDLE);
      return 0;
    }
    RectList before = wm.ShownOnScreen(w) ? wm.Shape(w) : RectList();
    old = w->region;
    w->region = region;
    w->hasRegion = region != nullptr;
    w->regionRects = std::move(rects);
    if (redraw) {
      RectList after = wm.ShownOnScreen(w) ? wm.Shape(w) : RectList();
      before.Add(after);
      wm.InvalidateScreenArea(before);
    }
    wm.RefreshDcs();
  }
  if (old && old != region) DeleteObject(old);
  // Any known window returns 1, whether or not it was redrawn.
  return 1;
}

// Copies the window's region into the caller's region and returns CombineRgn's result. It returns
// 0 when the window, its region or the target is missing.
int GetWindowRgn(HWND hwnd, HRGN into) {
  HRGN region;
  {
    auto lock = LockKernel();
    Wnd* w = WM().Find(hwnd);
    if (!w || !w->region || !into) return 0;  // ERROR
    region = w->region;
  }
  return CombineRgn(into, region, nullptr, RGN_COPY);
}
