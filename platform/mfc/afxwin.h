// Command targets, windows with message maps, and the application object.
//
// A message map is a static table per class; each entry carries a small type-safe thunk
// (a captureless lambda written by the ON_* macro) that unpacks the message's arguments
// and calls the handler with MFC's signature. Maps chain to the base class's map.
#pragma once

#include <type_traits>

#include "gdi/gdi.h"
#include "kernel/sync.h"
#include "user/controls.h"
#include "user/resource.h"
#include "user/user.h"
#include "mfc/afxbase.h"
#include "mfc/afxcoll.h"
#include "mfc/afxmt.h"
#include "mfc/afxstr.h"
#include "mfc/afxgdi.h"

// Declares the message-map machinery and the window and application classes of an MFC-style layer
// on the Win32 API. A class puts DECLARE_MESSAGE_MAP in its body and one ON_* row per handled
// message between BEGIN_MESSAGE_MAP and END_MESSAGE_MAP. Each row is a static AFX_MSGMAP_ENTRY
// whose thunk casts the CCmdTarget to the declaring class, unpacks wParam and lParam from a
// MsgCall into the handler's MFC signature and stores the reply in MsgCall::result. The virtual
// GetMessageMap yields the most-derived table, and each map links to its base class's map, so a
// lookup walks from the class toward CCmdTarget. CWnd wraps one HWND: most members forward inline
// to the wide Win32 calls, and the default handlers pass the current message to Default(); CWinApp
// carries the instance, names and command line that RunApplication fills before driving
// InitInstance, Run and ExitInstance.
class CCmdTarget;
class CWnd;
class CWinApp;
class CDialog;

// Reflected forms of a message are keyed as this base plus the original message number, as the
// *_REFLECT macros below build them, so a control's own map can hold rows for reflected WM_NOTIFY,
// WM_COMMAND, WM_CTLCOLOR, WM_DRAWITEM and scroll messages without clashing with rows for the
// plain messages.
#define WM_REFLECT_BASE 0xBC00
#define WM_KICKIDLE 0x036A
// One WM_CTLCOLOR row serves every control-colour kind: the thunk takes the kind from
// MsgCall::ctlColorType, one of the CTLCOLOR_* values that follow, not from the message number.
#define WM_CTLCOLOR 0x0019
#define CN_COMMAND 0
#define CN_NOTIFY 0x004E
#define CTLCOLOR_MSGBOX 0
#define CTLCOLOR_EDIT 1
#define CTLCOLOR_LISTBOX 2
#define CTLCOLOR_BTN 3
#define CTLCOLOR_DLG 4
#define CTLCOLOR_SCROLLBAR 5
#define CTLCOLOR_STATIC 6
#ifndef GET_X_LPARAM
// The low word is read as a signed short before widening, so coordinates left of or above the
// origin stay negative: a low word of 0xFFFF gives -1, not 65535. The #ifndef keeps any definition
// the platform headers already supply.
#define GET_X_LPARAM(lp) (static_cast<int>(static_cast<short>(LOWORD(lp))))
#define GET_Y_LPARAM(lp) (static_cast<int>(static_cast<short>(HIWORD(lp))))
#endif

// Ties a notification header to the slot its handler writes the reply into; WM_NOTIFY thunks reach
// it through MsgCall::notify and dereference it without a check, so for those rows notify must be
// non-null.
struct AFX_NOTIFY {
  LRESULT* pResult;
  NMHDR* pNMHDR;
};

namespace plat::mfc {
// Declared here, ahead of CWnd's body, so the inline CWnd members that accept a possibly null
// CWnd* can turn it into an HWND; the declaration at the end of the file repeats it with its
// description.
HWND SafeHwnd(const CWnd* wnd);
// One call of a message-map entry: the message and what the thunk hands back.
struct MsgCall {
  UINT message = 0;
  WPARAM wParam = 0;
  LPARAM lParam = 0;
  // Starts at 0, so a row whose handler returns void leaves 0 as the message's result unless the
  // row macro stores a value itself, as the draw-item and measure-item rows do with TRUE.
  LRESULT result = 0;
  UINT ctlColorType = 0;        // WM_CTLCOLOR: CTLCOLOR_*
  // Handed to the handler by the EX, range and notify-range rows, so one handler can tell which id
  // of its range fired.
  UINT cmdId = 0;               // commands and notifications: the control id
  AFX_NOTIFY* notify = nullptr;  // WM_NOTIFY
};
}  // namespace plat::mfc

// Returns false when the handler declined (ON_COMMAND_EX style); true when it ran.
using AFX_PMSG_THUNK = bool (*)(CCmdTarget*, plat::mfc::MsgCall&);

// One row of a class's message table. Rows built by the ON_* macros always carry a thunk; only the
// row END_MESSAGE_MAP appends has every field zero and a null pfn, which marks the table's end.
// Ids and codes are stored cut to 16 bits by static_cast<WORD>, and the single-id macros put the
// same value in nID and nLastID.
struct AFX_MSGMAP_ENTRY {
  UINT nMessage;  // message; WM_COMMAND/WM_NOTIFY for commands; 0xC000 for registered
  UINT nCode;     // control notification code (16 bits)
  UINT nID;       // first control id
  UINT nLastID;   // last control id
  // Only ON_REGISTERED_MESSAGE fills this, with the address of the caller's variable, because a
  // static table cannot hold a number obtained at run time; every other row leaves it null.
  const UINT* pnRegistered;  // registered message number (read at dispatch)
  AFX_PMSG_THUNK pfn;
};

// A class's map: its own zero-terminated row array plus a function yielding its base class's map,
// which END_MESSAGE_MAP fills with TheBaseClass::GetThisMessageMap, so following pfnGetBaseMap
// moves from the derived class toward CCmdTarget.
struct AFX_MSGMAP {
  const AFX_MSGMAP* (*pfnGetBaseMap)();
  const AFX_MSGMAP_ENTRY* lpEntries;
};

// Goes inside the class body. GetMessageMap is marked override, so the class must derive from
// CCmdTarget; the macro ends with private:, so members written after it are private unless another
// access label follows.
#define DECLARE_MESSAGE_MAP()                      \
 protected:                                        \
  static const AFX_MSGMAP* GetThisMessageMap();    \
  const AFX_MSGMAP* GetMessageMap() const override; \
                                                   \
 private:

// Opens both function bodies and the row array, and defines ThisClass for the thunks and
// TheBaseClass for END_MESSAGE_MAP. ON_* rows go between it and END_MESSAGE_MAP with no commas
// between them, since each row macro ends in its own comma. The array and map are function-local
// statics, built on the first call to GetThisMessageMap.
#define BEGIN_MESSAGE_MAP(theClass, baseClass)                                               \
  const AFX_MSGMAP* theClass::GetMessageMap() const { return GetThisMessageMap(); }          \
  const AFX_MSGMAP* theClass::GetThisMessageMap() {                                          \
    using ThisClass = theClass;                                                              \
    using TheBaseClass = baseClass;                                                          \
    static const AFX_MSGMAP_ENTRY _messageEntries[] = {
// Closes the array with the terminating row, builds the map linking to the base class's
// GetThisMessageMap and returns its address, which stays valid for the rest of the program because
// the map is static.
#define END_MESSAGE_MAP()                                                                    \
  { 0, 0, 0, 0, nullptr, nullptr }                                                           \
  }                                                                                          \
  ;                                                                                          \
  static const AFX_MSGMAP messageMap = {&TheBaseClass::GetThisMessageMap, &_messageEntries[0]}; \
  return &messageMap;                                                                        \
  }

// The thunk body sees `p_` (the object as ThisClass*) and `m_` (the MsgCall).
#define NAV_MSG_THUNK(...)                                                      \
  [](CCmdTarget* t_, plat::mfc::MsgCall& m_) -> bool {                          \
    ThisClass* p_ = static_cast<ThisClass*>(t_);                                \
    (void)p_;                                                                   \
    (void)m_;                                                                   \
    __VA_ARGS__;                                                                \
    return true;                                                                \
  }
// A row keyed by message number alone: code, id range and registered pointer are zero. Its body
// comes from NAV_MSG_THUNK, whose trailing return true means these handlers never decline.
#define NAV_MSG_ENTRY(msg, ...) {static_cast<UINT>(msg), 0, 0, 0, nullptr, NAV_MSG_THUNK(__VA_ARGS__)},
// Builds the CPoint the mouse handlers expect from the signed x and y halves of lParam.
#define NAV_POINT(lp) CPoint(GET_X_LPARAM(lp), GET_Y_LPARAM(lp))

// The handler's int becomes the message result, so a handler returning -1 leaves -1 in m_.result.
#define ON_WM_CREATE() \
  NAV_MSG_ENTRY(WM_CREATE, m_.result = p_->OnCreate(reinterpret_cast<LPCREATESTRUCT>(m_.lParam)))
#define ON_WM_DESTROY() NAV_MSG_ENTRY(WM_DESTROY, p_->OnDestroy())
#define ON_WM_NCDESTROY() NAV_MSG_ENTRY(WM_NCDESTROY, p_->OnNcDestroy())
#define ON_WM_PAINT() NAV_MSG_ENTRY(WM_PAINT, p_->OnPaint())
// wParam carries the device context, which CDC::FromHandle wraps; the handler's BOOL becomes the
// result.
#define ON_WM_ERASEBKGND() \
  NAV_MSG_ENTRY(WM_ERASEBKGND, m_.result = p_->OnEraseBkgnd(CDC::FromHandle(reinterpret_cast<HDC>(m_.wParam))))
#define ON_WM_TIMER() NAV_MSG_ENTRY(WM_TIMER, p_->OnTimer(static_cast<UINT_PTR>(m_.wParam)))
// Mouse rows pass wParam as the key-state flags and lParam as a signed client point.
#define ON_WM_LBUTTONDOWN() \
  NAV_MSG_ENTRY(WM_LBUTTONDOWN, p_->OnLButtonDown(static_cast<UINT>(m_.wParam), NAV_POINT(m_.lParam)))
#define ON_WM_LBUTTONUP() \
  NAV_MSG_ENTRY(WM_LBUTTONUP, p_->OnLButtonUp(static_cast<UINT>(m_.wParam), NAV_POINT(m_.lParam)))
#define ON_WM_LBUTTONDBLCLK() \
  NAV_MSG_ENTRY(WM_LBUTTONDBLCLK, p_->OnLButtonDblClk(static_cast<UINT>(m_.wParam), NAV_POINT(m_.lParam)))
#define ON_WM_RBUTTONDOWN() \
  NAV_MSG_ENTRY(WM_RBUTTONDOWN, p_->OnRButtonDown(static_cast<UINT>(m_.wParam), NAV_POINT(m_.lParam)))
#define ON_WM_RBUTTONUP() \
  NAV_MSG_ENTRY(WM_RBUTTONUP, p_->OnRButtonUp(static_cast<UINT>(m_.wParam), NAV_POINT(m_.lParam)))
#define ON_WM_MOUSEMOVE() \
  NAV_MSG_ENTRY(WM_MOUSEMOVE, p_->OnMouseMove(static_cast<UINT>(m_.wParam), NAV_POINT(m_.lParam)))
// Key rows pass wParam as the key code, then lParam split in two: for lParam 0x001E0001 the
// handler receives 1 from the low word and 0x1E from the high word.
#define NAV_KEY_ARGS static_cast<UINT>(m_.wParam), static_cast<UINT>(LOWORD(m_.lParam)), static_cast<UINT>(HIWORD(m_.lParam))
#define ON_WM_KEYDOWN() NAV_MSG_ENTRY(WM_KEYDOWN, p_->OnKeyDown(NAV_KEY_ARGS))
#define ON_WM_KEYUP() NAV_MSG_ENTRY(WM_KEYUP, p_->OnKeyUp(NAV_KEY_ARGS))
#define ON_WM_CHAR() NAV_MSG_ENTRY(WM_CHAR, p_->OnChar(NAV_KEY_ARGS))
#define ON_WM_SYSKEYDOWN() NAV_MSG_ENTRY(WM_SYSKEYDOWN, p_->OnSysKeyDown(NAV_KEY_ARGS))
#define ON_WM_SYSKEYUP() NAV_MSG_ENTRY(WM_SYSKEYUP, p_->OnSysKeyUp(NAV_KEY_ARGS))
#define ON_WM_SHOWWINDOW() \
  NAV_MSG_ENTRY(WM_SHOWWINDOW, p_->OnShowWindow(static_cast<BOOL>(m_.wParam), static_cast<UINT>(m_.lParam)))
// wParam is split: its low word is the activation state, its high word the minimized flag. lParam
// is the other window and may be null, in which case FromHandle yields nullptr.
#define ON_WM_ACTIVATE()                                                                      \
  NAV_MSG_ENTRY(WM_ACTIVATE, p_->OnActivate(static_cast<UINT>(LOWORD(m_.wParam)),               \
                                            CWnd::FromHandle(reinterpret_cast<HWND>(m_.lParam)), \
                                            static_cast<BOOL>(HIWORD(m_.wParam))))
// wParam is the other window in the focus change and goes through FromHandle, so the handler may
// get a temporary object or nullptr and should not keep the pointer; the kill-focus row works the
// same way.
#define ON_WM_SETFOCUS() \
  NAV_MSG_ENTRY(WM_SETFOCUS, p_->OnSetFocus(CWnd::FromHandle(reinterpret_cast<HWND>(m_.wParam))))
#define ON_WM_KILLFOCUS() \
  NAV_MSG_ENTRY(WM_KILLFOCUS, p_->OnKillFocus(CWnd::FromHandle(reinterpret_cast<HWND>(m_.wParam))))
#define ON_WM_ENABLE() NAV_MSG_ENTRY(WM_ENABLE, p_->OnEnable(static_cast<BOOL>(m_.wParam)))
#define ON_WM_CLOSE() NAV_MSG_ENTRY(WM_CLOSE, p_->OnClose())
// Width and height come from lParam's low and high words through the signed coordinate macros;
// wParam is the sizing type.
#define ON_WM_SIZE()                                                                               \
  NAV_MSG_ENTRY(WM_SIZE, p_->OnSize(static_cast<UINT>(m_.wParam), GET_X_LPARAM(m_.lParam), \
                                    GET_Y_LPARAM(m_.lParam)))
#define ON_WM_MOVE() NAV_MSG_ENTRY(WM_MOVE, p_->OnMove(GET_X_LPARAM(m_.lParam), GET_Y_LPARAM(m_.lParam)))
// The handler's HBRUSH becomes the result; ctlColorType says which CTLCOLOR_* kind is being
// painted, and lParam's control is wrapped with FromHandle.
#define ON_WM_CTLCOLOR()                                                                               \
  NAV_MSG_ENTRY(WM_CTLCOLOR, m_.result = reinterpret_cast<LRESULT>(p_->OnCtlColor(                    \
                                 CDC::FromHandle(reinterpret_cast<HDC>(m_.wParam)),                   \
                                 CWnd::FromHandle(reinterpret_cast<HWND>(m_.lParam)), m_.ctlColorType)))
// The handler returns void, so the row sets the result to TRUE itself after the call; the
// measure-item row below does the same.
#define ON_WM_DRAWITEM()                                                                  \
  NAV_MSG_ENTRY(WM_DRAWITEM, p_->OnDrawItem(static_cast<int>(m_.wParam),                    \
                                            reinterpret_cast<LPDRAWITEMSTRUCT>(m_.lParam)); \
                m_.result = TRUE)
#define ON_WM_MEASUREITEM()                                                                     \
  NAV_MSG_ENTRY(WM_MEASUREITEM, p_->OnMeasureItem(static_cast<int>(m_.wParam),                    \
                                                  reinterpret_cast<LPMEASUREITEMSTRUCT>(m_.lParam)); \
                m_.result = TRUE)
#define ON_WM_GETDLGCODE() NAV_MSG_ENTRY(WM_GETDLGCODE, m_.result = static_cast<LRESULT>(p_->OnGetDlgCode()))
// The sender is handed over only when it is a scroll bar: up-down controls send these
// messages too, and a CWnd of another kind may not be used as a CScrollBar.
#define NAV_SCROLL_ARGS                                                                  \
  static_cast<UINT>(LOWORD(m_.wParam)), static_cast<UINT>(static_cast<short>(HIWORD(m_.wParam))), \
      dynamic_cast<CScrollBar*>(CWnd::FromHandle(reinterpret_cast<HWND>(m_.lParam)))
// HIWORD is narrowed to short before widening to UINT, so a position word of 0xFFFF reaches the
// handler as 0xFFFFFFFF, not 65535; the reflected scroll rows below use the same conversion.
#define ON_WM_HSCROLL() NAV_MSG_ENTRY(WM_HSCROLL, p_->OnHScroll(NAV_SCROLL_ARGS))
#define ON_WM_VSCROLL() NAV_MSG_ENTRY(WM_VSCROLL, p_->OnVScroll(NAV_SCROLL_ARGS))
#define ON_WM_SETTINGCHANGE() \
  NAV_MSG_ENTRY(WM_SETTINGCHANGE, p_->OnSettingChange(static_cast<UINT>(m_.wParam), reinterpret_cast<LPCTSTR>(m_.lParam)))
#define ON_WM_CANCELMODE() NAV_MSG_ENTRY(WM_CANCELMODE, p_->OnCancelMode())
// lParam is the window taking the capture, wrapped with FromHandle.
#define ON_WM_CAPTURECHANGED() \
  NAV_MSG_ENTRY(WM_CAPTURECHANGED, p_->OnCaptureChanged(CWnd::FromHandle(reinterpret_cast<HWND>(m_.lParam))))
#define ON_WM_QUERYDRAGICON() NAV_MSG_ENTRY(WM_QUERYDRAGICON, m_.result = reinterpret_cast<LRESULT>(p_->OnQueryDragIcon()))
// wParam is the hot-key id, lParam's low word the modifiers and its high word the virtual key.
#define ON_WM_HOTKEY()                                                                               \
  NAV_MSG_ENTRY(WM_HOTKEY, p_->OnHotKey(static_cast<UINT>(m_.wParam), static_cast<UINT>(LOWORD(m_.lParam)), \
                                        static_cast<UINT>(HIWORD(m_.lParam))))
#define ON_WM_WINDOWPOSCHANGED() \
  NAV_MSG_ENTRY(WM_WINDOWPOSCHANGED, p_->OnWindowPosChanged(reinterpret_cast<WINDOWPOS*>(m_.lParam)))
// wParam is the window under the cursor, lParam's low word the hit-test code and its high word the
// mouse message that caused it; the handler's BOOL becomes the result.
#define ON_WM_SETCURSOR()                                                                             \
  NAV_MSG_ENTRY(0x0020, m_.result = p_->OnSetCursor(CWnd::FromHandle(reinterpret_cast<HWND>(m_.wParam)), \
                                                    LOWORD(m_.lParam), HIWORD(m_.lParam)))

// Handlers with the (WPARAM, LPARAM) signature; a void handler returns 0.
#define NAV_CALL_WL(fn)                                                     \
  using R_ = decltype((p_->*(fn))(m_.wParam, m_.lParam));                   \
  if constexpr (std::is_void_v<R_>) {                                       \
    (p_->*(fn))(m_.wParam, m_.lParam);                                      \
    m_.result = 0;                                                          \
  } else {                                                                  \
    m_.result = static_cast<LRESULT>((p_->*(fn))(m_.wParam, m_.lParam));    \
  }
// The handler may return anything convertible to LRESULT, or nothing; NAV_CALL_WL chooses between
// the two at compile time with if constexpr, so a void handler yields 0.
#define ON_MESSAGE(message, memberFxn) NAV_MSG_ENTRY(message, NAV_CALL_WL(memberFxn))
// nMessageVariable must name a UINT object, because its address is stored. The row's nMessage is
// 0xC000 and the real number is read through pnRegistered, so the variable has to be assigned
// before the messages it names arrive.
#define ON_REGISTERED_MESSAGE(nMessageVariable, memberFxn) \
  {0xC000, 0, 0, 0, &(nMessageVariable), NAV_MSG_THUNK(NAV_CALL_WL(memberFxn))},
// Thread messages use exactly the same row as ON_MESSAGE.
#define ON_THREAD_MESSAGE(message, memberFxn) ON_MESSAGE(message, memberFxn)

// A menu or accelerator command: nCode is CN_COMMAND and nID equals nLastID. The id is cut to 16
// bits, so an id of 0x12345 is stored as 0x2345.
#define ON_COMMAND(id, memberFxn) \
  {WM_COMMAND, CN_COMMAND, static_cast<UINT>(static_cast<WORD>(id)), static_cast<UINT>(static_cast<WORD>(id)), nullptr, NAV_MSG_THUNK((p_->*(memberFxn))())},
// Built without NAV_MSG_THUNK so the handler's BOOL, called with the matched id, becomes the
// thunk's return value: a handler returning FALSE reports that it declined.
#define ON_COMMAND_EX(id, memberFxn) \
  {WM_COMMAND, CN_COMMAND, static_cast<UINT>(static_cast<WORD>(id)), static_cast<UINT>(static_cast<WORD>(id)), nullptr, \
   [](CCmdTarget* t_, plat::mfc::MsgCall& m_) -> bool { return (static_cast<ThisClass*>(t_)->*(memberFxn))(m_.cmdId) != 0; }},
// One handler for ids id through idLast; it receives the matched id from m_.cmdId, so
// ON_COMMAND_RANGE(100, 110, OnPick) fired for id 104 runs OnPick(104).
#define ON_COMMAND_RANGE(id, idLast, memberFxn) \
  {WM_COMMAND, CN_COMMAND, static_cast<UINT>(static_cast<WORD>(id)), static_cast<UINT>(static_cast<WORD>(idLast)), nullptr, NAV_MSG_THUNK((p_->*(memberFxn))(m_.cmdId))},
// A control notification: nCode holds the notification code, so rows for the same id with
// different codes stay distinct.
#define ON_CONTROL(wNotifyCode, id, memberFxn) \
  {WM_COMMAND, static_cast<UINT>(static_cast<WORD>(wNotifyCode)), static_cast<UINT>(static_cast<WORD>(id)), static_cast<UINT>(static_cast<WORD>(id)), nullptr, NAV_MSG_THUNK((p_->*(memberFxn))())},
#define ON_CONTROL_RANGE(wNotifyCode, id, idLast, memberFxn) \
  {WM_COMMAND, static_cast<UINT>(static_cast<WORD>(wNotifyCode)), static_cast<UINT>(static_cast<WORD>(id)), static_cast<UINT>(static_cast<WORD>(idLast)), nullptr, NAV_MSG_THUNK((p_->*(memberFxn))(m_.cmdId))},
// Shorthands that fill ON_CONTROL with a standard notification code.
#define ON_BN_CLICKED(id, memberFxn) ON_CONTROL(BN_CLICKED, id, memberFxn)
#define ON_BN_DOUBLECLICKED(id, memberFxn) ON_CONTROL(BN_DOUBLECLICKED, id, memberFxn)
#define ON_STN_CLICKED(id, memberFxn) ON_CONTROL(STN_CLICKED, id, memberFxn)
#define ON_STN_DBLCLK(id, memberFxn) ON_CONTROL(STN_DBLCLK, id, memberFxn)
#define ON_CBN_SELCHANGE(id, memberFxn) ON_CONTROL(CBN_SELCHANGE, id, memberFxn)
#define ON_CBN_SELENDOK(id, memberFxn) ON_CONTROL(CBN_SELENDOK, id, memberFxn)
#define ON_CBN_DROPDOWN(id, memberFxn) ON_CONTROL(CBN_DROPDOWN, id, memberFxn)
#define ON_CBN_CLOSEUP(id, memberFxn) ON_CONTROL(CBN_CLOSEUP, id, memberFxn)
#define ON_CBN_EDITCHANGE(id, memberFxn) ON_CONTROL(CBN_EDITCHANGE, id, memberFxn)

// The handler gets the notification header and the result slot from m_.notify; whatever it writes
// through pResult is the reply.
#define ON_NOTIFY(wNotifyCode, id, memberFxn) \
  {WM_NOTIFY, static_cast<UINT>(static_cast<WORD>(wNotifyCode)), static_cast<UINT>(static_cast<WORD>(id)), static_cast<UINT>(static_cast<WORD>(id)), nullptr, \
   NAV_MSG_THUNK((p_->*(memberFxn))(m_.notify->pNMHDR, m_.notify->pResult))},
// Range form: the matched id comes first, then the same two notify pointers.
#define ON_NOTIFY_RANGE(wNotifyCode, id, idLast, memberFxn) \
  {WM_NOTIFY, static_cast<UINT>(static_cast<WORD>(wNotifyCode)), static_cast<UINT>(static_cast<WORD>(id)), static_cast<UINT>(static_cast<WORD>(idLast)), nullptr, \
   NAV_MSG_THUNK((p_->*(memberFxn))(m_.cmdId, m_.notify->pNMHDR, m_.notify->pResult))},

// Reflected notifications, handled by the control's own class.
#define ON_NOTIFY_REFLECT(wNotifyCode, memberFxn) \
  {WM_REFLECT_BASE + WM_NOTIFY, static_cast<UINT>(static_cast<WORD>(wNotifyCode)), 0, 0, nullptr, \
   NAV_MSG_THUNK((p_->*(memberFxn))(m_.notify->pNMHDR, m_.notify->pResult))},
// The id fields are zero because the row lives in the control's own map, where only the
// notification code tells rows apart.
#define ON_CONTROL_REFLECT(wNotifyCode, memberFxn) \
  {WM_REFLECT_BASE + WM_COMMAND, static_cast<UINT>(static_cast<WORD>(wNotifyCode)), 0, 0, nullptr, NAV_MSG_THUNK((p_->*(memberFxn))())},
#define ON_BN_CLICKED_REFLECT(memberFxn) ON_CONTROL_REFLECT(BN_CLICKED, memberFxn)
// The control's CtlColor takes only the DC and the kind, with no control pointer, since the
// receiver is the control itself.
#define ON_WM_CTLCOLOR_REFLECT()                                                                      \
  NAV_MSG_ENTRY(WM_REFLECT_BASE + WM_CTLCOLOR,                                                       \
                m_.result = reinterpret_cast<LRESULT>(p_->CtlColor(                                  \
                    CDC::FromHandle(reinterpret_cast<HDC>(m_.wParam)), m_.ctlColorType)))
#define ON_WM_DRAWITEM_REFLECT() \
  NAV_MSG_ENTRY(WM_REFLECT_BASE + WM_DRAWITEM, p_->DrawItem(reinterpret_cast<LPDRAWITEMSTRUCT>(m_.lParam)); m_.result = TRUE)
// No scroll-bar pointer is passed, because the receiving object is the control that scrolled.
#define ON_WM_HSCROLL_REFLECT()                                                       \
  NAV_MSG_ENTRY(WM_REFLECT_BASE + WM_HSCROLL, p_->HScroll(static_cast<UINT>(LOWORD(m_.wParam)), \
                                                          static_cast<UINT>(static_cast<short>(HIWORD(m_.wParam)))))
#define ON_WM_VSCROLL_REFLECT()                                                       \
  NAV_MSG_ENTRY(WM_REFLECT_BASE + WM_VSCROLL, p_->VScroll(static_cast<UINT>(LOWORD(m_.wParam)), \
                                                          static_cast<UINT>(static_cast<short>(HIWORD(m_.wParam)))))

// ---- Command targets --------------------------------------------------------------------------
class CCmdTarget : public CObject {
  DECLARE_DYNAMIC(CCmdTarget)
 public:
  CCmdTarget() = default;
  // nCode packs the message in its high word for WM_NOTIFY and reflected messages, as
  // MFC does; pExtra is the AFX_NOTIFY of a notification.
  virtual BOOL OnCmdMsg(UINT nID, int nCode, void* pExtra, void* pHandlerInfo);
  // The wait-cursor calls do nothing here, so they can be called in any order or left unpaired.
  void BeginWaitCursor() {}
  void EndWaitCursor() {}
  void RestoreWaitCursor() {}

 protected:
  // The map END_MESSAGE_MAP links to for classes whose base is CCmdTarget; each class with
  // DECLARE_MESSAGE_MAP hides it with its own static of the same name, reached by its derived
  // classes through TheBaseClass.
  static const AFX_MSGMAP* GetThisMessageMap();
  // Virtual so a lookup through a CCmdTarget pointer starts at the most-derived class's table;
  // DECLARE_MESSAGE_MAP overrides it.
  virtual const AFX_MSGMAP* GetMessageMap() const;
  // Finds the first entry of the map chain matching the message, code and id.
  static const AFX_MSGMAP_ENTRY* FindEntry(const AFX_MSGMAP* map, UINT message, UINT code, UINT id);
  // CWnd derives from CCmdTarget, yet could not reach these protected members through a pointer to
  // another command target; friendship allows it.
  friend class CWnd;
};

// Declared ahead because CWnd's scroll handlers take a CScrollBar* before its definition below.
class CScrollBar;
class CDataExchange;

// ---- Windows ------------------------------------------------------------------------------------
class CWnd : public CCmdTarget {
  DECLARE_DYNCREATE(CWnd)
 public:
  CWnd();
  ~CWnd() override;
  // A CWnd stands for one window handle, so copying is deleted: two objects would otherwise claim
  // the same HWND.
  CWnd(const CWnd&) = delete;
  CWnd& operator=(const CWnd&) = delete;

  HWND m_hWnd = nullptr;
  // Lets a CWnd be passed wherever the Win32 API expects an HWND; an object with no window yields
  // null.
  operator HWND() const { return m_hWnd; }
  // On a null pointer use plat::mfc::SafeHwnd: a member call on null is undefined.
  HWND GetSafeHwnd() const { return m_hWnd; }

  // The C++ object permanently attached to the window, if any.
  static CWnd* FromHandlePermanent(HWND hwnd);
  // The attached object, else a temporary one (owned by the layer, freed some time after
  // the window is gone). nullptr for a null handle.
  static CWnd* PASCAL FromHandle(HWND hwnd);
  static void PASCAL DeleteTempMap();
  BOOL Attach(HWND hwnd);
  HWND Detach();
  // Routes the existing window's messages through this object (PreSubclassWindow first).
  BOOL SubclassWindow(HWND hwnd);
  BOOL SubclassDlgItem(UINT id, CWnd* parent);
  HWND UnsubclassWindow();

  // ---- Creation
  virtual BOOL PreCreateWindow(CREATESTRUCT& cs);
  virtual BOOL Create(LPCTSTR className, LPCTSTR windowName, DWORD style, const RECT& rect, CWnd* parent,
                      UINT id, void* context = nullptr);
  virtual BOOL CreateEx(DWORD exStyle, LPCTSTR className, LPCTSTR windowName, DWORD style, int x, int y,
                        int width, int height, HWND parent, HMENU idOrMenu, LPVOID param = nullptr);
  BOOL CreateEx(DWORD exStyle, LPCTSTR className, LPCTSTR windowName, DWORD style, const RECT& rect,
                CWnd* parent, UINT id, LPVOID param = nullptr);
  virtual BOOL DestroyWindow();
  virtual void PreSubclassWindow() {}
  virtual void PostNcDestroy() {}

  // ---- Messages
  virtual LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam);
  virtual LRESULT DefWindowProc(UINT message, WPARAM wParam, LPARAM lParam);
  virtual BOOL OnWndMsg(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result);
  virtual BOOL OnCommand(WPARAM wParam, LPARAM lParam);
  virtual BOOL OnNotify(WPARAM wParam, LPARAM lParam, LRESULT* result);
  virtual BOOL OnChildNotify(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result);
  virtual BOOL PreTranslateMessage(MSG* msg);
  BOOL ReflectChildNotify(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result);
  static BOOL PASCAL ReflectLastMsg(HWND child, LRESULT* result = nullptr);
  BOOL SendChildNotifyLastMsg(LRESULT* result = nullptr);
  static BOOL PASCAL WalkPreTranslateTree(HWND stop, MSG* msg);
  BOOL PreTranslateInput(MSG* msg);
  // The message being handled, passed on to the default window procedure.
  LRESULT Default();
  static const MSG* PASCAL GetCurrentMessage();
  virtual void DoDataExchange(CDataExchange*) {}
  BOOL UpdateData(BOOL saveAndValidate = TRUE);
  BOOL ExecuteDlgInit(LPCTSTR resourceName);
  virtual BOOL ContinueModal();
  virtual void EndModalLoop(int result);
  int RunModalLoop(DWORD flags = 0);

  // Forwards to the wide-character API on m_hWnd, as the other wrappers below do; they are const
  // because they change no member.
  LRESULT SendMessage(UINT message, WPARAM wParam = 0, LPARAM lParam = 0) const {
    return ::SendMessageW(m_hWnd, message, wParam, lParam);
  }
  BOOL PostMessage(UINT message, WPARAM wParam = 0, LPARAM lParam = 0) const {
    return ::PostMessageW(m_hWnd, message, wParam, lParam);
  }
  BOOL SendNotifyMessage(UINT message, WPARAM wParam, LPARAM lParam) const {
    return ::SendNotifyMessageW(m_hWnd, message, wParam, lParam);
  }
  void SendMessageToDescendants(UINT message, WPARAM wParam = 0, LPARAM lParam = 0, BOOL deep = TRUE);

  // ---- State
  BOOL IsWindow() const { return ::IsWindow(m_hWnd); }
  BOOL ShowWindow(int cmd) { return ::ShowWindow(m_hWnd, cmd); }
  BOOL IsWindowVisible() const { return ::IsWindowVisible(m_hWnd); }
  BOOL IsIconic() const { return ::IsIconic(m_hWnd); }
  BOOL EnableWindow(BOOL enable = TRUE) { return ::EnableWindow(m_hWnd, enable); }
  BOOL IsWindowEnabled() const { return ::IsWindowEnabled(m_hWnd); }
  // Reads the style with GetWindowLongW and reinterprets the signed long as DWORD, so high style
  // bits test as unsigned.
  DWORD GetStyle() const { return static_cast<DWORD>(::GetWindowLongW(m_hWnd, GWL_STYLE)); }
  DWORD GetExStyle() const { return static_cast<DWORD>(::GetWindowLongW(m_hWnd, GWL_EXSTYLE)); }
  BOOL ModifyStyle(DWORD remove, DWORD add, UINT swpFlags = 0);
  BOOL ModifyStyleEx(DWORD remove, DWORD add, UINT swpFlags = 0);
  // Static forms work on a raw HWND, for windows that have no CWnd.
  static BOOL PASCAL ModifyStyle(HWND hwnd, DWORD remove, DWORD add, UINT swpFlags);
  static BOOL PASCAL ModifyStyleEx(HWND hwnd, DWORD remove, DWORD add, UINT swpFlags);
  int GetDlgCtrlID() const { return ::GetDlgCtrlID(m_hWnd); }
  // SetWindowLongW returns the previous value, so the result is the old control id.
  int SetDlgCtrlID(int id) {
    return static_cast<int>(::SetWindowLongW(m_hWnd, GWL_ID, id));
  }

  // ---- Geometry
  void MoveWindow(int x, int y, int width, int height, BOOL repaint = TRUE) {
    ::MoveWindow(m_hWnd, x, y, width, height, repaint);
  }
  // Converts the rectangle's corners into origin and size: {10, 20, 110, 70} moves the window to x
  // 10, y 20 with width 100 and height 50.
  void MoveWindow(LPCRECT rect, BOOL repaint = TRUE) {
    ::MoveWindow(m_hWnd, rect->left, rect->top, rect->right - rect->left, rect->bottom - rect->top, repaint);
  }
  // A null insertAfter passes a null handle; any other pointer, including the static wndTop-style
  // objects, goes through InsertAfterHandle.
  BOOL SetWindowPos(const CWnd* insertAfter, int x, int y, int cx, int cy, UINT flags) {
    return ::SetWindowPos(m_hWnd, insertAfter ? InsertAfterHandle(insertAfter) : nullptr, x, y, cx, cy, flags);
  }
  void GetWindowRect(LPRECT rect) const { ::GetWindowRect(m_hWnd, rect); }
  void GetClientRect(LPRECT rect) const { ::GetClientRect(m_hWnd, rect); }
  void ClientToScreen(LPPOINT p) const { ::ClientToScreen(m_hWnd, p); }
  void ClientToScreen(LPRECT r) const;
  void ScreenToClient(LPPOINT p) const { ::ScreenToClient(m_hWnd, p); }
  void ScreenToClient(LPRECT r) const;
  // A null target goes through SafeHwnd as a null handle, which Win32 treats as screen
  // coordinates.
  void MapWindowPoints(CWnd* to, LPPOINT points, UINT count) const {
    ::MapWindowPoints(m_hWnd, plat::mfc::SafeHwnd(to), points, count);
  }
  // A RECT is two POINTs back to back, so it maps with a count of 2.
  void MapWindowPoints(CWnd* to, LPRECT rect) const {
    ::MapWindowPoints(m_hWnd, plat::mfc::SafeHwnd(to), reinterpret_cast<LPPOINT>(rect), 2);
  }
  void CenterWindow(CWnd* alternateOwner = nullptr);
  BOOL BringWindowToTop() { return ::BringWindowToTop(m_hWnd); }
  // Once the call succeeds the system owns the region, so the caller must not delete it
  // afterwards.
  int SetWindowRgn(HRGN region, BOOL redraw) { return ::SetWindowRgn(m_hWnd, region, redraw); }
  int GetWindowRgn(HRGN into) const { return ::GetWindowRgn(m_hWnd, into); }

  // ---- Painting
  void Invalidate(BOOL erase = TRUE) { ::InvalidateRect(m_hWnd, nullptr, erase); }
  void InvalidateRect(LPCRECT rect, BOOL erase = TRUE) { ::InvalidateRect(m_hWnd, rect, erase); }
  void InvalidateRgn(CRgn* region, BOOL erase = TRUE);
  void ValidateRect(LPCRECT rect) { ::ValidateRect(m_hWnd, rect); }
  void UpdateWindow() { ::UpdateWindow(m_hWnd); }
  BOOL RedrawWindow(LPCRECT rect = nullptr, CRgn* region = nullptr,
                    UINT flags = RDW_INVALIDATE | RDW_UPDATENOW | RDW_ERASE);
  // Pair each DC from GetDC or GetWindowDC with ReleaseDC on the same window.
  CDC* GetDC();
  CDC* GetWindowDC();
  int ReleaseDC(CDC* dc);
  BOOL GetUpdateRect(LPRECT rect, BOOL erase = FALSE) { return ::GetUpdateRect(m_hWnd, rect, erase); }

  // ---- Text, fonts, icons
  void SetWindowText(LPCTSTR text) { ::SetWindowTextW(m_hWnd, text); }
  // count includes the terminating null; the return value is the number of characters copied.
  int GetWindowText(LPTSTR buffer, int count) const { return ::GetWindowTextW(m_hWnd, buffer, count); }
  void GetWindowText(CString& text) const;
  int GetWindowTextLength() const { return ::GetWindowTextLengthW(m_hWnd); }
  void SetFont(CFont* font, BOOL redraw = TRUE);
  CFont* GetFont() const;
  // big picks ICON_BIG or ICON_SMALL; the message's result is the icon set before, cast back to
  // HICON.
  HICON SetIcon(HICON icon, BOOL big) {
    return reinterpret_cast<HICON>(SendMessage(WM_SETICON, big ? ICON_BIG : ICON_SMALL, reinterpret_cast<LPARAM>(icon)));
  }
  HICON GetIcon(BOOL big) const {
    return reinterpret_cast<HICON>(SendMessage(WM_GETICON, big ? ICON_BIG : ICON_SMALL, 0));
  }
  void SetDlgItemText(int id, LPCTSTR text) { ::SetDlgItemTextW(m_hWnd, id, text); }
  int GetDlgItemText(int id, CString& text) const;
  void SetDlgItemInt(int id, UINT value, BOOL isSigned = TRUE) { ::SetDlgItemInt(m_hWnd, id, value, isSigned); }
  // translated, when given, receives whether the text converted; without it a failure and a real 0
  // both return 0.
  UINT GetDlgItemInt(int id, BOOL* translated = nullptr, BOOL isSigned = TRUE) const {
    return ::GetDlgItemInt(m_hWnd, id, translated, isSigned);
  }
  LRESULT SendDlgItemMessage(int id, UINT message, WPARAM wParam = 0, LPARAM lParam = 0) {
    return ::SendDlgItemMessageW(m_hWnd, id, message, wParam, lParam);
  }

  // ---- Relations
  CWnd* GetDlgItem(int id) const { return FromHandle(::GetDlgItem(m_hWnd, id)); }
  void GetDlgItem(int id, HWND* out) const { *out = ::GetDlgItem(m_hWnd, id); }
  CWnd* GetParent() const { return FromHandle(::GetParent(m_hWnd)); }
  CWnd* SetParent(CWnd* parent) { return FromHandle(::SetParent(m_hWnd, plat::mfc::SafeHwnd(parent))); }
  // Asks for the owner first and falls back to the parent when there is none; on the owner path
  // GetWindow is called twice.
  CWnd* GetOwner() const { return FromHandle(::GetWindow(m_hWnd, GW_OWNER) ? ::GetWindow(m_hWnd, GW_OWNER) : ::GetParent(m_hWnd)); }
  CWnd* GetTopLevelParent() const;
  CWnd* GetWindow(UINT cmd) const { return FromHandle(::GetWindow(m_hWnd, cmd)); }
  CWnd* GetNextDlgTabItem(CWnd* control, BOOL previous = FALSE) const {
    return FromHandle(::GetNextDlgTabItem(m_hWnd, plat::mfc::SafeHwnd(control), previous));
  }
  BOOL IsChild(const CWnd* wnd) const { return ::IsChild(m_hWnd, plat::mfc::SafeHwnd(wnd)); }
  // Like the other finders here, the result comes from FromHandle, so it may be a temporary object
  // and is nullptr when no window is found.
  CWnd* ChildWindowFromPoint(POINT p) const { return FromHandle(::ChildWindowFromPoint(m_hWnd, p)); }
  static CWnd* PASCAL WindowFromPoint(POINT p) { return FromHandle(::WindowFromPoint(p)); }
  static CWnd* PASCAL FindWindow(LPCTSTR className, LPCTSTR windowName) {
    return FromHandle(::FindWindowW(className, windowName));
  }
  static CWnd* PASCAL GetDesktopWindow() { return FromHandle(::GetDesktopWindow()); }

  // ---- Focus, capture, activation
  CWnd* SetFocus() { return FromHandle(::SetFocus(m_hWnd)); }
  static CWnd* PASCAL GetFocus() { return FromHandle(::GetFocus()); }
  // Returns the window that held the capture before, or nullptr.
  CWnd* SetCapture() { return FromHandle(::SetCapture(m_hWnd)); }
  static CWnd* PASCAL GetCapture() { return FromHandle(::GetCapture()); }
  BOOL SetForegroundWindow() { return ::SetForegroundWindow(m_hWnd); }
  static CWnd* PASCAL GetForegroundWindow() { return FromHandle(::GetForegroundWindow()); }
  CWnd* SetActiveWindow() { return FromHandle(::SetActiveWindow(m_hWnd)); }
  static CWnd* PASCAL GetActiveWindow() { return FromHandle(::GetActiveWindow()); }

  // ---- Timers, message boxes
  UINT_PTR SetTimer(UINT_PTR id, UINT elapseMs, TIMERPROC proc = nullptr) {
    return ::SetTimer(m_hWnd, id, elapseMs, proc);
  }
  BOOL KillTimer(UINT_PTR id) { return ::KillTimer(m_hWnd, id); }
  int MessageBox(LPCTSTR text, LPCTSTR caption = nullptr, UINT type = MB_OK);

  // ---- Default handlers the message maps may name
  afx_msg int OnCreate(LPCREATESTRUCT) { return static_cast<int>(Default()); }
  // Each default handler calls Default(), passing the message being handled to the default
  // procedure; an override that does not call the base version skips that processing.
  afx_msg void OnDestroy() { Default(); }
  afx_msg void OnNcDestroy();
  afx_msg void OnPaint() { Default(); }
  afx_msg BOOL OnEraseBkgnd(CDC*) { return static_cast<BOOL>(Default()); }
  afx_msg void OnTimer(UINT_PTR) { Default(); }
  afx_msg void OnLButtonDown(UINT, CPoint) { Default(); }
  afx_msg void OnLButtonUp(UINT, CPoint) { Default(); }
  afx_msg void OnLButtonDblClk(UINT, CPoint) { Default(); }
  afx_msg void OnRButtonDown(UINT, CPoint) { Default(); }
  afx_msg void OnRButtonUp(UINT, CPoint) { Default(); }
  afx_msg void OnMouseMove(UINT, CPoint) { Default(); }
  afx_msg void OnKeyDown(UINT, UINT, UINT) { Default(); }
  afx_msg void OnKeyUp(UINT, UINT, UINT) { Default(); }
  afx_msg void OnChar(UINT, UINT, UINT) { Default(); }
  afx_msg void OnSysKeyDown(UINT, UINT, UINT) { Default(); }
  afx_msg void OnSysKeyUp(UINT, UINT, UINT) { Default(); }
  afx_msg void OnShowWindow(BOOL, UINT) { Default(); }
  afx_msg void OnActivate(UINT, CWnd*, BOOL) { Default(); }
  afx_msg void OnSetFocus(CWnd*) { Default(); }
  afx_msg void OnKillFocus(CWnd*) { Default(); }
  afx_msg void OnEnable(BOOL) { Default(); }
  afx_msg void OnClose() { Default(); }
  afx_msg void OnSize(UINT, int, int) { Default(); }
  afx_msg void OnMove(int, int) { Default(); }
  // Defined out of line; the message rows above call them with the DC, control and kind already
  // wrapped.
  afx_msg HBRUSH OnCtlColor(CDC* dc, CWnd* wnd, UINT ctlColor);
  afx_msg void OnDrawItem(int id, LPDRAWITEMSTRUCT dis);
  afx_msg void OnMeasureItem(int id, LPMEASUREITEMSTRUCT mis);
  afx_msg UINT OnGetDlgCode() { return static_cast<UINT>(Default()); }
  // pos arrives sign-extended, and bar is nullptr unless the sender is a CScrollBar (see
  // NAV_SCROLL_ARGS).
  afx_msg void OnHScroll(UINT code, UINT pos, CScrollBar* bar);
  afx_msg void OnVScroll(UINT code, UINT pos, CScrollBar* bar);
  afx_msg void OnSettingChange(UINT, LPCTSTR) { Default(); }
  afx_msg void OnCancelMode() { Default(); }
  afx_msg void OnCaptureChanged(CWnd*) { Default(); }
  afx_msg HCURSOR OnQueryDragIcon() { return reinterpret_cast<HCURSOR>(Default()); }
  afx_msg void OnHotKey(UINT, UINT, UINT) { Default(); }
  afx_msg void OnWindowPosChanged(WINDOWPOS*) { Default(); }
  afx_msg BOOL OnSetCursor(CWnd*, UINT, UINT) { return static_cast<BOOL>(Default()); }

  // The wndproc every attached window runs through.
  static LRESULT AfxWndProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);

  WNDPROC m_pfnSuper = nullptr;  // the procedure the window had before it was subclassed
  int m_nModalResult = -1;
  UINT m_nFlags = 0;

  // Marker objects for the insert-after position; being const, they fit SetWindowPos's const CWnd*
  // parameter.
  static const CWnd wndTop;
  static const CWnd wndBottom;
  static const CWnd wndTopMost;
  static const CWnd wndNoTopMost;

 protected:
  static HWND InsertAfterHandle(const CWnd* w);
  // Looks the message up in the map chain and runs the handler.
  BOOL DispatchMap(UINT message, WPARAM wParam, LPARAM lParam, UINT ctlColorType, LRESULT* result);
  // Placed last because it ends in private:, which would otherwise change the access of members
  // after it.
  DECLARE_MESSAGE_MAP()
};

// A distinct type so NAV_SCROLL_ARGS's dynamic_cast can tell scroll bars from other windows;
// CWnd's virtual members make that cast legal.
class CScrollBar : public CWnd {
  DECLARE_DYNAMIC(CScrollBar)
};

// The WF_* values are separate bits, as are the MLF_* values, so values within each set combine
// with |.
#define WF_CONTINUEMODAL 0x0001
#define WF_MODALLOOP 0x0002
#define WF_TEMPORARY 0x0100
#define MLF_NOIDLEMSG 0x0001
#define MLF_NOKICKIDLE 0x0002
#define MLF_SHOWONIDLE 0x0004

// Registers (once per device) a window class whose messages go to MFC objects.
LPCTSTR AfxRegisterWndClass(UINT classStyle, HCURSOR cursor = nullptr, HBRUSH background = nullptr,
                            HICON icon = nullptr);

// ---- The application ------------------------------------------------------------------------------
class CWinApp : public CWinThread {
  DECLARE_DYNAMIC(CWinApp)
 public:
  // appName nullptr: the application name is the program's name.
  explicit CWinApp(LPCTSTR appName = nullptr);
  ~CWinApp() override;

  // Returns TRUE by default; RunApplication calls Run only when InitInstance returns TRUE.
  BOOL InitInstance() override { return TRUE; }
  int ExitInstance() override;
  // Calls ExitInstance itself, so RunApplication does not call it again after Run.
  int Run() override;
  virtual int DoMessageBox(LPCTSTR prompt, UINT type, UINT helpId);
  HICON LoadIcon(UINT id) const;
  HICON LoadIcon(LPCTSTR name) const;
  HICON LoadStandardIcon(LPCTSTR name) const;
  // These four members do nothing: DoWaitCursor ignores its argument, both 3D-control calls return
  // TRUE and SetRegistryKey ignores the key.
  void DoWaitCursor(int) {}
  BOOL Enable3dControls() { return TRUE; }
  BOOL Enable3dControlsStatic() { return TRUE; }
  void SetRegistryKey(LPCTSTR) {}

  // The CString members below hold the text these pointers refer to, so the pointers stay valid
  // while the application object lives.
  LPCTSTR m_pszAppName = nullptr;
  LPCTSTR m_pszExeName = nullptr;
  HINSTANCE m_hInstance = nullptr;
  LPTSTR m_lpCmdLine = nullptr;
  int m_nCmdShow = SW_SHOWNORMAL;

  // Storage behind the name pointers (filled in when the program starts).
  CString m_strAppName_;
  CString m_strExeName_;
  CString m_strCmdLine_;
  bool m_bOwnName_ = false;
};

CWinApp* AfxGetApp();
CWnd* AfxGetMainWnd();
LPCTSTR AfxGetAppName();
int AfxMessageBox(LPCTSTR text, UINT type = MB_OK, UINT helpId = 0);
// The id overload defaults helpId to UINT(-1), unlike the text overload's 0.
int AfxMessageBox(UINT promptId, UINT type = MB_OK, UINT helpId = UINT(-1));
void AfxPostQuitMessage(int exitCode);
BOOL AfxPumpMessage();
void AfxEnableControlContainer();
BOOL AfxInitRichEdit();

namespace plat::mfc {
// The program's entry, as MFC's WinMain: fills in the application's names and instance,
// runs InitInstance on the calling (user-interface) thread, then Run() only when it
// returned TRUE, and ExitInstance either way (Run calls it itself). Returns the exit
// code; 1 when there is no application object.
int RunApplication();
// The HWND of a CWnd pointer (null-safe), for code that only sees CWnd as incomplete.
HWND SafeHwnd(const CWnd* wnd);
}  // namespace plat::mfc
