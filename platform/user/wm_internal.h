// The window manager's per-device state. Everything here is guarded by the kernel
// lock; window procedures are always called with the lock released.
#pragma once

#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "kernel/device.h"
#include "kernel/sched.h"
#include "kernel/errors.h"
#include "user/user.h"

#ifndef ERROR_TLW_WITH_WSCHILD
#define ERROR_TLW_WITH_WSCHILD 1406L
#endif
#ifndef ERROR_CLASS_HAS_WINDOWS
#define ERROR_CLASS_HAS_WINDOWS 1412L
#endif
#ifndef ERROR_INVALID_INDEX
#define ERROR_INVALID_INDEX 1413L
#endif
#ifndef ERROR_HOTKEY_ALREADY_REGISTERED
#define ERROR_HOTKEY_ALREADY_REGISTERED 1409L
#endif
#ifndef ERROR_INVALID_THREAD_ID
#define ERROR_INVALID_THREAD_ID 1444L
#endif
#ifndef ERROR_CONTROL_ID_NOT_FOUND
#define ERROR_CONTROL_ID_NOT_FOUND 1421L
#endif
#ifndef ERROR_RESOURCE_NAME_NOT_FOUND
#define ERROR_RESOURCE_NAME_NOT_FOUND 1814L
#endif

namespace plat::user {

// A set of non-overlapping rectangles (screen or client coordinates).
class RectList {
 public:
  RectList() = default;
  explicit RectList(const RECT& r) { Add(r); }
  explicit RectList(std::vector<RECT> rects);
  void Add(const RECT& r);  // union
  void Add(const RectList& o) {
    for (const RECT& r : o.rects_) Add(r);
  }
  void Subtract(const RECT& r);
  void Subtract(const RectList& o) {
    for (const RECT& r : o.rects_) Subtract(r);
  }
  void Intersect(const RECT& r);
  void Intersect(const RectList& o);
  void Offset(int dx, int dy);
  bool Contains(POINT p) const;
  bool Empty() const { return rects_.empty(); }
  RECT Bounds() const;
  const std::vector<RECT>& rects() const { return rects_; }
  void Clear() { rects_.clear(); }

 private:
  std::vector<RECT> rects_;
};

bool RectEmpty(const RECT& r);
RECT RectIntersect(const RECT& a, const RECT& b);

struct ClassInfo {
  std::u16string name;
  WNDCLASSW wc{};
  std::u16string menuName;
  ATOM atom = 0;
  bool system = false;
  std::vector<BYTE> extra;  // cbClsExtra
};

struct DialogState {
  DLGPROC proc = nullptr;
  LONG_PTR msgResult = 0;
  LONG_PTR user = 0;
  bool ended = false;
  INT_PTR result = 0;
  HFONT font = nullptr;
  bool ownsFont = false;
  HWND lastFocus = nullptr;      // the dialog or its control that had the focus when it went inactive
  HWND activatedFrom = nullptr;  // the window the dialog first took the activation from
  int defId = IDOK;
  HWND modalOwner = nullptr;  // the owner a modal loop disabled
};

struct Wnd {
  HWND h = nullptr;
  std::shared_ptr<ClassInfo> cls;
  std::u16string title;
  DWORD style = 0;
  DWORD exStyle = 0;
  Wnd* parent = nullptr;  // nullptr: top-level
  HWND owner = nullptr;
  std::vector<Wnd*> children;  // z-order, topmost first
  RECT rect{};                 // in the parent's client coordinates (screen for top-level)
  WNDPROC proc = nullptr;
  LONG_PTR userData = 0;
  UINT_PTR id = 0;
  HINSTANCE instance = nullptr;
  std::vector<BYTE> extra;
  DWORD tid = 0;
  std::uint64_t serial = 0;  // creation order
  HRGN region = nullptr;
  std::vector<RECT> regionRects;  // window coordinates
  bool hasRegion = false;
  RectList update;  // client coordinates
  bool erase = false;
  bool internalPaint = false;
  bool paintedSinceDispatch = false;
  bool destroying = false;
  bool destroyed = false;
  bool journal = false;
  HICON iconBig = nullptr;
  HICON iconSmall = nullptr;
  std::unique_ptr<DialogState> dlg;
};

struct SentMessage {
  HWND hwnd;
  UINT msg;
  WPARAM wParam;
  LPARAM lParam;
  LRESULT result = 0;
  bool done = false;
  bool wantsReply = true;
  // Called on the receiving thread once the window procedure returned (lock not held):
  // how the answer to another process's send goes back.
  std::function<void(LRESULT)> answered = nullptr;
};

struct Timer {
  HWND hwnd;
  UINT_PTR id;
  UINT interval;
  std::uint64_t due;
  TIMERPROC proc;
  DWORD tid;
  std::uint64_t serial;
};

struct ThreadQueue {
  DWORD tid = 0;
  std::deque<MSG> posted;
  std::deque<std::shared_ptr<SentMessage>> sent;
  bool quit = false;
  int quitCode = 0;
  ModalFilter filter;
  int inSend = 0;
  DWORD lastMessageTime = 0;
  POINT lastMessagePos{};
};

struct RawInput {
  enum Kind { TouchDown, TouchMove, TouchUp, KeyDown, KeyUp } kind;
  int x = 0, y = 0;
  UINT vk = 0;
  std::uint64_t time = 0;
};

struct DcRecord {
  HWND hwnd;
  bool paint;
  std::vector<RECT> painted;  // a paint DC's part of the screen
};

class WindowManager {
 public:
  explicit WindowManager(Device& device);
  ~WindowManager();

  Device& device;
  std::map<std::u16string, std::shared_ptr<ClassInfo>> classes;  // key: lower-case name
  std::unordered_map<HWND, std::shared_ptr<Wnd>> windows;
  std::vector<Wnd*> topLevel;  // z-order, topmost first
  std::map<DWORD, std::shared_ptr<ThreadQueue>> queues;
  std::vector<Timer> timers;
  std::deque<RawInput> input;
  std::map<HDC, DcRecord> dcs;
  PaintObserver paintObserver;
  std::uint64_t nextSerial = 1;
  std::uintptr_t nextHandle = 0x10000;
  UINT_PTR nextTimerId = 0x7FF00000;
  ATOM nextAtom = 0xC000;
  bool controlsRegistered = false;

  HWND focus = nullptr;
  HWND active = nullptr;
  HWND foreground = nullptr;
  HWND capture = nullptr;
  POINT cursor{};
  bool touchDown = false;
  BYTE asyncKeys[256] = {};
  BYTE syncKeys[256] = {};  // bit 0x80 down, bit 0x01 toggled
  struct HotKey {
    HWND hwnd;
    int id;
    UINT mods;
    UINT vk;
  };
  std::vector<HotKey> hotKeys;
  // Message boxes: answers queued by scripts (kHoldBox keeps one on screen), whether a
  // box without one waits for a person, and the boxes on screen (latest last).
  static constexpr int kHoldBox = -1;
  std::deque<int> msgBoxAnswers;
  bool msgBoxesWait = false;
  std::vector<HWND> shownBoxes;
  // For each key whose press acted in a window (and is not over), that window.
  std::map<WPARAM, HWND> keyPressedIn;
  int cursorCount = 0;
  HCURSOR cursorShape = nullptr;
  std::map<std::u16string, UINT> registeredByName;  // key: lower-case
  std::map<UINT, std::string> registeredNames;

  // Lookup under the lock; nullptr for a handle that is not (or no longer) a window.
  Wnd* Find(HWND h) const;
  ThreadQueue& Queue(DWORD tid);
  std::shared_ptr<ClassInfo> FindClass(LPCWSTR name);

  // Geometry (screen coordinates).
  RECT ScreenRect(const Wnd* w) const;
  POINT ClientOrigin(const Wnd* w) const;
  bool ShownOnScreen(const Wnd* w) const;  // it and its ancestors visible, not minimized
  RectList Shape(const Wnd* w) const;      // window rect with its region, screen coords
  // Where a window DC (GetDC) draws: its visible part less its children's, so that
  // drawing outside a paint never covers a control that would not paint again.
  RectList VisibleRegion(const Wnd* w) const;
  // Where its paint draws: the same, but over its children unless it has
  // WS_CLIPCHILDREN, as a dialog's background lies beneath its controls (which then
  // paint again above it).
  RectList PaintRegion(const Wnd* w) const;
  RectList DesktopVisible() const;
  std::vector<Wnd*>& Siblings(const Wnd* w);
  Wnd* TopLevelOf(Wnd* w) const;
  bool IsDescendant(const Wnd* ancestor, const Wnd* w) const;

  // Invalidates `area` (screen coordinates) in every window shown there, and repaints
  // the desktop's part of it at once.
  void InvalidateScreenArea(const RectList& area);
  void InvalidateTree(Wnd* w, bool erase);  // the window and its descendants, entirely
  void InvalidateChildrenUnder(Wnd* w, const RectList& area);  // its descendants within area (screen)
  void RefreshDcs();
  bool ThreadNeedsPaint(DWORD tid, HWND filter) const;
  Wnd* FindPaintWindow(DWORD tid, HWND filter) const;

  // Input routing.
  HWND HitTest(POINT screen, bool* discard) const;
  HWND InputTarget(const RawInput& in) const;

  void ZInsertTop(Wnd* w);  // within its band (topmost or not); owned windows above it
  void ZRemove(Wnd* w);
};

WindowManager& WM();
// Messages a thread waits for: true when GetMessage would return something.
bool HasMessageLocked(WindowManager& wm, ThreadQueue& q, HWND filter, UINT lo, UINT hi);
// Handles incoming cross-thread sends for the current thread (lock held once; released
// around each call). Returns true if it handled any.
bool ProcessSentMessages(KernelLock& lock);
// Calls the window procedure (lock not held).
LRESULT CallProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);
void JournalMessage(const char* how, HWND from, HWND to, UINT msg, WPARAM wParam, LPARAM lParam);
// The same with the sender named (a window of another process).
void JournalMessageFrom(const char* how, const std::string& from, HWND to, UINT msg, WPARAM wParam, LPARAM lParam);
void JournalWindow(const char* op, HWND hwnd);
// Activation and focus bookkeeping after a window is hidden or destroyed.
void ActivateNext(HWND leaving);
void ApplyActivation(HWND hwnd, bool bringToTop);
// A press on a window while another program's window (another thread's) is active, or
// none is, activates the pressed window's top-level window, unless it answers
// WM_MOUSEACTIVATE with one of the MA_NOACTIVATE codes.
void ActivateOnPress(HWND hwnd);
bool MatchesFilter(WindowManager& wm, HWND msgHwnd, HWND filter);
// Input: the message a raw event becomes (false: nobody gets it), and the key and
// button state it leaves once retrieved.
bool BuildInputMessage(WindowManager& wm, const RawInput& in, MSG& out, DWORD& tid);
void ApplyInputState(WindowManager& wm, const RawInput& in);
// True (with its dialog procedure) when the window being created is a dialog.
bool TakePendingDialog(DLGPROC* proc);
// A dialog window of class `cls` with its dialog procedure, hidden (the caller shows
// it); `r` in screen coordinates for a popup.
HWND CreateDialogWindow(DWORD exStyle, LPCWSTR cls, LPCWSTR title, DWORD style, const RECT& r, HWND owner,
                        HINSTANCE instance, DLGPROC proc, LPARAM param);
std::string Utf8(const std::u16string& s);
std::u16string Lower(std::u16string s);

}  // namespace plat::user
