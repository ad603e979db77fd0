// Dialog templates, dialog creation, the dialog manager and modal loops.
#include <algorithm>
#include <cstring>
#include <memory>

#include "gdi/gdi.h"
#include "kernel/debug.h"
#include "kernel/journal.h"
#include "kernel/sync.h"
#include "kernel/text.h"
#include "user/controls.h"
#include "user/resource.h"
#include "user/wm_internal.h"

namespace plat::user {

// Converts dialog units to pixels, rounding halves away from zero, and uses a 64-bit intermediate
// so large inputs do not overflow. X is scaled by 25/16: 4 gives (100+8)/16 = 6, and -4 gives
// -108/16 = -6.
int DialogUnitsToPixelsX(int x) { return static_cast<int>((static_cast<long long>(x) * 25 + (x >= 0 ? 8 : -8)) / 16); }
// Y is scaled by 16/11: 11 gives (176+5)/11 = 16.
int DialogUnitsToPixelsY(int y) { return static_cast<int>((static_cast<long long>(y) * 16 + (y >= 0 ? 5 : -5)) / 11); }

namespace {

// Bounds-checked reading of template bytes.
class Reader {
 public:
  // Every read checks the bytes that remain. Once a read runs past the end, ok_ stays false and
  // later reads return 0 or empty, so callers may check ok() once after a whole sequence.
  Reader(const BYTE* p, size_t size) : p_(p), size_(size) {}
  bool ok() const { return ok_; }
  size_t pos() const { return pos_; }
  WORD Word() {
    if (!Need(2)) return 0;
    // Little-endian: the low byte comes first.
    WORD v = static_cast<WORD>(p_[pos_] | (p_[pos_ + 1] << 8));
    pos_ += 2;
    return v;
  }
  DWORD Dword() {
    // If the low word fails, the high word fails too, and the result is 0.
    DWORD lo = Word();
    DWORD hi = Word();
    return lo | (hi << 16);
  }
  BYTE Byte() {
    if (!Need(1)) return 0;
    return p_[pos_++];
  }
  short Short() { return static_cast<short>(Word()); }
  void Align(size_t n) {
    // Rounds the position up to a multiple of n, measured from the start of the given bytes:
    // position 6 with n 4 becomes 8.
    size_t a = (pos_ + n - 1) / n * n;
    if (a > size_) {
      pos_ = size_;  // trailing padding may be missing after the last item
      return;
    }
    pos_ = a;
  }
  // Reads words until a zero word. If the data runs out first, it returns what was read so far and
  // leaves ok() false.
  std::u16string Sz() {
    std::u16string s;
    for (;;) {
      WORD c = Word();
      if (!ok_ || c == 0) return s;
      s.push_back(static_cast<char16_t>(c));
    }
  }
  // sz_Or_Ord: 0 none, 0xFFFF then an ordinal, else a string.
  void SzOrOrd(std::u16string& s, WORD& ord, bool& isOrd) {
    isOrd = false;
    ord = 0;
    s.clear();
    WORD first = Word();
    // A zero first word means no value: an empty string, ordinal 0 and isOrd false.
    if (!ok_ || first == 0) return;
    if (first == 0xFFFF) {
      ord = Word();
      isOrd = true;
      return;
    }
    // The first word, already consumed, is the string's first character, so it is appended before
    // the rest.
    s.push_back(static_cast<char16_t>(first));
    s += Sz();
  }
  std::vector<BYTE> Bytes(size_t n) {
    // A request of 0 bytes yields an empty vector and leaves ok() true.
    if (!Need(n)) return {};
    std::vector<BYTE> v(p_ + pos_, p_ + pos_ + n);
    pos_ += n;
    return v;
  }

 private:
  bool Need(size_t n) {
    // pos_ never exceeds size_, so size_ - pos_ cannot wrap. Comparing n against the remainder
    // also avoids computing pos_ + n, which could overflow for a huge n.
    if (!ok_ || n > size_ - pos_) {
      ok_ = false;
      return false;
    }
    return true;
  }
  const BYTE* p_;
  size_t size_;
  size_t pos_ = 0;
  bool ok_ = true;
};

// One control read from a template. Coordinates are in dialog units. The class and the text are
// each either a string or an ordinal, and a flag says which. data holds the item's creation bytes.
struct DialogItem {
  DWORD style = 0, exStyle = 0;
  short x = 0, y = 0, cx = 0, cy = 0;
  DWORD id = 0;
  std::u16string cls;
  WORD clsOrd = 0;
  bool clsIsOrd = false;
  std::u16string text;
  WORD textOrd = 0;
  bool textIsOrd = false;
  std::vector<BYTE> data;
};

// Header fields plus the parsed items. weight keeps FW_NORMAL unless an extended template supplies
// one.
struct DialogTemplate {
  DWORD style = 0, exStyle = 0;
  short x = 0, y = 0, cx = 0, cy = 0;
  std::u16string cls;
  WORD clsOrd = 0;
  bool clsIsOrd = false;
  std::u16string title;
  bool hasFont = false;
  WORD pointSize = 0, weight = FW_NORMAL;
  BYTE italic = 0;
  std::u16string face;
  std::vector<DialogItem> items;
};

// Recognizes the extended form by a first word of 1 and a second word of 0xFFFF. The two forms
// differ in the order of style and exStyle, in the help ids, in the extra font fields and in
// 32-bit item ids. Fewer than 18 bytes is rejected outright.
bool ParseTemplate(const BYTE* data, size_t size, DialogTemplate& t) {
  if (!data || size < 18) return false;
  Reader r(data, size);
  bool ex = data[0] == 1 && data[1] == 0 && data[2] == 0xFF && data[3] == 0xFF;
  WORD count;
  if (ex) {
    r.Word();
    r.Word();
    r.Dword();  // help id
    t.exStyle = r.Dword();
    t.style = r.Dword();
  } else {
    t.style = r.Dword();
    t.exStyle = r.Dword();
  }
  count = r.Word();
  t.x = r.Short();
  t.y = r.Short();
  t.cx = r.Short();
  t.cy = r.Short();
  std::u16string menu;
  WORD menuOrd;
  bool menuIsOrd;
  r.SzOrOrd(menu, menuOrd, menuIsOrd);
  r.SzOrOrd(t.cls, t.clsOrd, t.clsIsOrd);
  t.title = r.Sz();
  if (t.style & DS_SETFONT) {
    t.hasFont = true;
    t.pointSize = r.Word();
    if (ex) {
      t.weight = r.Word();
      t.italic = r.Byte();
      r.Byte();  // character set
    }
    t.face = r.Sz();
  }
  // The reader's failure flag is sticky, so this single check covers every header read.
  if (!r.ok()) return false;
  for (WORD i = 0; i < count; ++i) {
    DialogItem it;
    // Each item starts on a 4-byte boundary counted from the start of the template.
    r.Align(4);
    if (ex) {
      r.Dword();  // help id
      it.exStyle = r.Dword();
      it.style = r.Dword();
    } else {
      it.style = r.Dword();
      it.exStyle = r.Dword();
    }
    it.x = r.Short();
    it.y = r.Short();
    it.cx = r.Short();
    it.cy = r.Short();
    it.id = ex ? r.Dword() : r.Word();
    r.SzOrOrd(it.cls, it.clsOrd, it.clsIsOrd);
    r.SzOrOrd(it.text, it.textOrd, it.textIsOrd);
    WORD extra = r.Word();
    if (!ex && extra >= 2) extra = static_cast<WORD>(extra - 2);  // the count includes its own word
    if (extra) it.data = r.Bytes(extra);
    // A damaged item makes the whole parse fail. Items already read stay in t.
    if (!r.ok()) return false;
    t.items.push_back(std::move(it));
  }
  return true;
}

// Maps the standard control-class ordinals to class names. Any other ordinal yields null, and the
// caller then passes the ordinal itself as the class pointer.
const char16_t* PredefinedClass(WORD ord) {
  switch (ord) {
    case 0x0080: return u"Button";
    case 0x0081: return u"Edit";
    case 0x0082: return u"Static";
    case 0x0083: return u"ListBox";
    case 0x0084: return u"ScrollBar";
    case 0x0085: return u"ComboBox";
  }
  return nullptr;
}

// The dialog procedure a window being created as a dialog gets before WM_NCCREATE.
thread_local bool tCreatingDialog = false;
// Both variables are thread-local, so a dialog being created on one thread cannot pick up another
// thread's procedure.
thread_local DLGPROC tPendingProc = nullptr;

// Yields null both for unknown handles and for windows without dialog state. Every caller in this
// file holds the kernel lock around it.
DialogState* DialogOf(WindowManager& wm, HWND h) {
  Wnd* w = wm.Find(h);
  return w ? w->dlg.get() : nullptr;
}

// Walks entries made of an id word, a message word, a dword length and the data. The block is
// valid when a zero id ends it, or when the entries fill it exactly. A single stray trailing byte
// ends the loop with pos != size, which fails.
bool ValidDialogInit(const BYTE* p, size_t size) {
  Reader r(p, size);
  while (r.pos() + 2 <= size) {
    WORD id = r.Word();
    if (id == 0) return true;
    r.Word();
    DWORD len = r.Dword();
    // The length is checked against the bytes that remain before they are read. An oversized
    // length rejects the block.
    if (!r.ok() || len > size - r.pos()) return false;
    r.Bytes(len);
  }
  return r.ok() && r.pos() == size;
}

// Finds the first visible, enabled WS_TABSTOP child in child order, or null if there is none.
HWND FirstTabStop(HWND dlg) { return GetNextDlgTabItem(dlg, nullptr, FALSE); }

// A drop-down combo box's template height is how far its list may reach; the box itself
// is one row of its font tall, so that the controls below it stay uncovered.
void FitComboToItsField(HWND c, LPCWSTR cls) {
  // A class given as an ordinal has zero high 16 bits and is not a string, so only a string class
  // that compares equal to "ComboBox", ignoring case, is adjusted. Predefined ordinals already
  // arrive here as names from PredefinedClass.
  if ((reinterpret_cast<ULONG_PTR>(cls) >> 16) == 0 || _wcsicmp(cls, u"ComboBox") != 0) return;
  // The low two style bits select the combo kind. A simple combo keeps its template height.
  if ((GetWindowLongW(c, GWL_STYLE) & 3) == CBS_SIMPLE) return;
  // An item height of 16 gives a field of 20, so a 100-pixel control shrinks to 20. The > 4 test
  // skips a non-positive item height.
  const int fieldHeight = static_cast<int>(SendMessageW(c, CB_GETITEMHEIGHT, 0, 0)) + 4;
  RECT r{};
  GetWindowRect(c, &r);
  if (fieldHeight > 4 && fieldHeight < r.bottom - r.top)
    SetWindowPos(c, nullptr, 0, 0, r.right - r.left, fieldHeight, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
}

// Parses the template, places and creates the hidden dialog, sets its font, creates its controls,
// applies the init data, sends WM_INITDIALOG, settles the focus and shows the dialog if asked.
// endedEarly reports whether EndDialog ran during that setup.
HWND CreateDialogCore(HINSTANCE inst, const BYTE* data, size_t size, HWND owner, DLGPROC proc, LPARAM param,
                      const BYTE* init, size_t initSize, bool forceVisible, bool* endedEarly) {
  auto t = std::make_unique<DialogTemplate>();
  if (!ParseTemplate(data, size, *t)) {
    OutputDebugStringW(u"dialog: damaged dialog template\r\n");
    SetLastError(ERROR_INVALID_DATA);
    return nullptr;
  }
  WindowManager& wm = WM();
  int x = DialogUnitsToPixelsX(t->x), y = DialogUnitsToPixelsY(t->y);
  int cx = DialogUnitsToPixelsX(t->cx), cy = DialogUnitsToPixelsY(t->cy);
  // A pop-up dialog with an owner is placed relative to the owner's client origin unless
  // DS_ABSALIGN is set. Template x 8 gives 13 pixels, and an owner client origin at screen x 200
  // makes it 213.
  if (!(t->style & WS_CHILD) && owner && !(t->style & DS_ABSALIGN)) {
    POINT o{0, 0};
    ClientToScreen(owner, &o);
    x += o.x;
    y += o.y;
  }
  // DS_CENTER replaces any earlier position. With the desktop's right edge at 1920 and cx 400, x
  // becomes 760.
  if (t->style & DS_CENTER) {
    RECT screen;
    GetWindowRect(GetDesktopWindow(), &screen);
    x = (screen.right - cx) / 2;
    y = (screen.bottom - cy) / 2;
  }
  std::u16string clsName = t->clsIsOrd ? std::u16string() : t->cls;
  // clsName is a local so its c_str() stays valid through creation. An ordinal class is passed as
  // an integer pointer. When no class is given, "#32770" is used.
  LPCWSTR cls = clsName.empty() ? (t->clsIsOrd ? reinterpret_cast<LPCWSTR>(static_cast<ULONG_PTR>(t->clsOrd)) : u"#32770")
                                : clsName.c_str();
  HWND dlg = CreateDialogWindow(t->exStyle, cls, t->title.c_str(), t->style, RECT{x, y, x + cx, y + cy}, owner, inst,
                                proc, param);
  if (!dlg) return nullptr;
  HFONT font = nullptr;
  if (t->hasFont) {
    // Converts points to pixels at 96 per inch, rounding half up. The height is negated to give a
    // character height: 8 pt gives (768+36)/72 = 11, so -11. A weight of 0 falls back to
    // FW_NORMAL.
    font = CreateFontW(-static_cast<int>((t->pointSize * 96 + 36) / 72), 0, 0, 0, t->weight ? t->weight : FW_NORMAL,
                       t->italic, 0, 0, DEFAULT_CHARSET, 0, 0, 0, 0, t->face.c_str());
    {
      auto lock = LockKernel();
      if (DialogState* d = DialogOf(wm, dlg)) {
        d->font = font;
        // ownsFont marks a font created here, so that WM_NCDESTROY in DefDlgProcW deletes it.
        d->ownsFont = font != nullptr;
      }
    }
    if (font) SendMessageW(dlg, WM_SETFONT, reinterpret_cast<WPARAM>(font), FALSE);
  }
  for (const DialogItem& it : t->items) {
    std::u16string iclsName = it.clsIsOrd ? std::u16string() : it.cls;
    // A predefined ordinal becomes its name. An unknown ordinal is passed as an integer pointer.
    LPCWSTR icls = it.clsIsOrd ? PredefinedClass(it.clsOrd) : iclsName.c_str();
    if (!icls) icls = reinterpret_cast<LPCWSTR>(static_cast<ULONG_PTR>(it.clsOrd));
    std::u16string text = it.text;
    // An ordinal text is encoded as two characters: 0xFFFF, then the ordinal.
    if (it.textIsOrd) text = std::u16string{u'\xFFFF', static_cast<char16_t>(it.textOrd)};
    // WS_CHILD is always added. The creation-data pointer points into the item's vector, which
    // lives until t is freed when this function returns.
    HWND c = CreateWindowExW(it.exStyle, icls, text.c_str(), it.style | WS_CHILD, DialogUnitsToPixelsX(it.x),
                             DialogUnitsToPixelsY(it.y), DialogUnitsToPixelsX(it.cx), DialogUnitsToPixelsY(it.cy), dlg,
                             reinterpret_cast<HMENU>(static_cast<UINT_PTR>(it.id)), inst,
                             it.data.empty() ? nullptr : const_cast<BYTE*>(it.data.data()));
    // A control that cannot be created is logged and skipped, and the dialog keeps the others.
    if (!c) {
      // For the log, a string class is converted to UTF-8 and an ordinal is printed as a number.
      std::string name = (reinterpret_cast<ULONG_PTR>(icls) >> 16) ? ToUtf8(icls) : std::to_string(it.clsOrd);
      Log("trace", {{"text", "dialog: cannot create control " + std::to_string(it.id) + " of class " + name}});
      continue;
    }
    if (font) SendMessageW(c, WM_SETFONT, reinterpret_cast<WPARAM>(font), FALSE);
    FitComboToItsField(c, icls);
    // The template's default push button takes Enter from the start, so that a dialog
    // without an OK button is not ended by Enter.
    if (SendMessageW(c, WM_GETDLGCODE, 0, 0) & DLGC_DEFPUSHBUTTON) {
      auto lock = LockKernel();
      // A later default push button overwrites an earlier one, so the last one in the template
      // wins.
      if (DialogState* d = DialogOf(wm, dlg)) d->defId = static_cast<int>(it.id);
    }
  }
  // Strings are added to the combo and list boxes before WM_INITDIALOG, so the procedure already
  // sees them.
  if (init && initSize) ApplyDialogInitData(dlg, init, initSize);
  HWND focus = FirstTabStop(dlg);
  // The first tab stop is passed in wParam. A nonzero result asks for the focus to go there.
  LRESULT setFocus = SendMessageW(dlg, WM_INITDIALOG, reinterpret_cast<WPARAM>(focus), param);
  // The procedure may destroy the dialog during WM_INITDIALOG. Creation then reports null.
  if (!IsWindow(dlg)) return nullptr;
  if (setFocus && focus && IsWindow(focus)) {
    // A window the dialog showed while it started (a screen over it) keeps the
    // activation: the dialog's first tab stop waits until the dialog is active.
    if (IsWindowVisible(dlg) && GetActiveWindow() == dlg) {
      SetFocus(focus);
    } else {
      auto lock = LockKernel();
      // lastFocus is what WM_ACTIVATE and WM_SETFOCUS in DefDlgProcW restore once the dialog is
      // active.
      if (DialogState* d = DialogOf(wm, dlg)) d->lastFocus = focus;
    }
  }
  bool ended = false;
  {
    auto lock = LockKernel();
    if (DialogState* d = DialogOf(wm, dlg)) ended = d->ended;
  }
  if (endedEarly) *endedEarly = ended;
  // A dialog ended during setup is never shown. DialogBoxCore passes forceVisible false and shows
  // the dialog itself.
  if (!ended && ((t->style & WS_VISIBLE) || forceVisible)) ShowWindow(dlg, SW_SHOWNORMAL);
  return dlg;
}

// Holds a locked resource pointer and its size. A null data pointer means the resource was not
// found or not loaded.
struct ResourceBytes {
  const BYTE* data = nullptr;
  size_t size = 0;
};

ResourceBytes FindBytes(HINSTANCE inst, LPCWSTR name, LPCWSTR type) {
  HRSRC r = FindResourceW(inst, name, type);
  if (!r) return {};
  HGLOBAL g = LoadResource(inst, r);
  if (!g) return {};
  return ResourceBytes{static_cast<const BYTE*>(LockResource(g)), SizeofResource(inst, r)};
}

// Runs a dialog modally under the owner's top-level window, which is disabled for the length of
// the loop. It returns -1 when creation fails.
INT_PTR DialogBoxCore(HINSTANCE inst, const BYTE* data, size_t size, HWND owner, DLGPROC proc, LPARAM param,
                      const BYTE* init, size_t initSize) {
  WindowManager& wm = WM();
  HWND top = nullptr;
  {
    auto lock = LockKernel();
    // The owner is replaced by its top-level ancestor, so passing a child control still disables
    // the whole frame.
    if (Wnd* o = wm.Find(owner)) top = wm.TopLevelOf(o)->h;
  }
  bool ended = false;
  HWND dlg = CreateDialogCore(inst, data, size, top, proc, param, init, initSize, false, &ended);
  if (!dlg) return -1;
  bool disabledOwner = false;
  // The owner is disabled only when it is enabled, and disabledOwner records this. Only an owner
  // that this call disabled is enabled again afterwards.
  if (top && IsWindowEnabled(top)) {
    EnableWindow(top, FALSE);
    disabledOwner = true;
  }
  {
    auto lock = LockKernel();
    // modalOwner lets EndDialog enable the owner before the dialog hides.
    if (DialogState* d = DialogOf(wm, dlg)) d->modalOwner = disabledOwner ? top : nullptr;
  }
  INT_PTR result;
  if (!ended) {
    ShowWindow(dlg, SW_SHOWNORMAL);
    result = RunModalLoop(dlg);
  } else {
    // When the dialog ended during setup, the result is taken from its state without running the
    // loop.
    IsModalLoopDone(dlg, &result);
  }
  // EndDialog may already have enabled the owner, hence the check that it is still disabled.
  if (disabledOwner && IsWindow(top) && !IsWindowEnabled(top)) EnableWindow(top, TRUE);
  if (IsWindow(dlg)) DestroyWindow(dlg);
  return result;
}

}  // namespace

// Validates the whole block first, then reads it a second time. Only string-list entries add
// anything. Each entry's text is taken as ANSI bytes up to the first zero byte.
bool ApplyDialogInitData(HWND dialog, const void* data, size_t size) {
  auto* p = static_cast<const BYTE*>(data);
  if (!p || !ValidDialogInit(p, size)) {
    OutputDebugStringW(u"dialog: damaged dialog init data\r\n");
    return false;
  }
  Reader r(p, size);
  while (r.pos() + 2 <= size) {
    WORD id = r.Word();
    if (id == 0) break;
    WORD msg = r.Word();
    DWORD len = r.Dword();
    std::vector<BYTE> bytes = r.Bytes(len);
    if (msg != 0x403 && msg != 0x401) continue;  // only string lists (combo box, list box)
    // n is the length up to the first zero byte, or the whole entry if it has none.
    size_t n = std::find(bytes.begin(), bytes.end(), 0) - bytes.begin();
    // Each byte converts to at most one wide character, so n+1 characters is enough. The string is
    // then cut to the count actually converted.
    std::u16string text(n + 1, u'\0');
    int got = n ? MultiByteToWideChar(CP_ACP, 0, reinterpret_cast<const char*>(bytes.data()), static_cast<int>(n),
                                      text.data(), static_cast<int>(n) + 1)
                : 0;
    // A failed conversion gives an empty string, which is still added.
    text.resize(static_cast<size_t>(std::max(got, 0)));
    SendDlgItemMessageW(dialog, id, msg == 0x403 ? 0x0143 /*CB_ADDSTRING*/ : 0x0180 /*LB_ADDSTRING*/, 0,
                        reinterpret_cast<LPARAM>(text.c_str()));
  }
  return true;
}

HWND CreateDialogFromBytes(HINSTANCE instance, const void* data, size_t size, HWND owner, DLGPROC proc,
                           LPARAM initParam) {
  return CreateDialogCore(instance, static_cast<const BYTE*>(data), size, owner, proc, initParam, nullptr, 0, false,
                          nullptr);
}

INT_PTR DialogBoxFromBytes(HINSTANCE instance, const void* data, size_t size, HWND owner, DLGPROC proc,
                           LPARAM initParam) {
  return DialogBoxCore(instance, static_cast<const BYTE*>(data), size, owner, proc, initParam, nullptr, 0);
}

// A handle that is gone or is not a dialog counts as done, with -1. result is written only once
// the dialog has ended.
bool IsModalLoopDone(HWND dialog, INT_PTR* result) {
  auto lock = LockKernel();
  DialogState* d = DialogOf(WM(), dialog);
  if (!d) {
    if (result) *result = -1;
    return true;
  }
  if (d->ended && result) *result = d->result;
  return d->ended;
}

INT_PTR RunModalLoop(HWND dialog) {
  INT_PTR result = -1;
  MSG m;
  while (!IsModalLoopDone(dialog, &result)) {
    // GetMessageW returns 0 on WM_QUIT, whose exit code is in m.wParam.
    if (!GetMessageW(&m, nullptr, 0, 0)) {
      PostQuitMessage(static_cast<int>(m.wParam));  // the outer loop must see it too
      return -1;
    }
    ModalFilter filter;
    {
      auto lock = LockKernel();
      // The thread's filter is copied under the lock and called after the lock is released. A true
      // result swallows the message.
      filter = WM().Queue(GetCurrentThreadId()).filter;
    }
    if (filter && filter(m)) continue;
    // Messages for windows outside the dialog, thread messages included, are translated and
    // dispatched as usual.
    if (!IsDialogMessageW(dialog, &m)) {
      TranslateMessage(&m);
      DispatchMessageW(&m);
    }
  }
  return result;
}

HWND CreateDialogWindow(DWORD exStyle, LPCWSTR cls, LPCWSTR title, DWORD style, const RECT& r, HWND owner,
                        HINSTANCE instance, DLGPROC proc, LPARAM param) {
  // The flags tell CreateWindowExW on this thread, through TakePendingDialog, to attach proc
  // before WM_NCCREATE.
  tCreatingDialog = true;
  tPendingProc = proc;
  // WS_VISIBLE is removed so the dialog stays hidden until its controls and focus are set up.
  HWND dlg = CreateWindowExW(exStyle, cls, title, style & ~WS_VISIBLE, r.left, r.top, r.right - r.left,
                             r.bottom - r.top, owner, nullptr, instance, reinterpret_cast<LPVOID>(param));
  tCreatingDialog = false;
  tPendingProc = nullptr;
  return dlg;
}

// Used by CreateWindowExW for windows created as dialogs.
bool TakePendingDialog(DLGPROC* proc) {
  if (!tCreatingDialog) return false;
  *proc = tPendingProc;
  // Only the creating flag is cleared, so windows created during the dialog's own creation are not
  // treated as dialogs.
  tCreatingDialog = false;
  return true;
}

}  // namespace plat::user

using namespace plat;
using namespace plat::user;

HWND CreateDialogIndirectParamW(HINSTANCE instance, LPCDLGTEMPLATE tmpl, HWND owner, DLGPROC proc, LPARAM initParam) {
  // The caller's template has no stated size: parsing stops at what the template says.
  return CreateDialogCore(instance, reinterpret_cast<const BYTE*>(tmpl), tmpl ? 0x10000 : 0, owner, proc, initParam,
                          nullptr, 0, false, nullptr);
}

HWND CreateDialogParamW(HINSTANCE instance, LPCWSTR templateName, HWND owner, DLGPROC proc, LPARAM initParam) {
  ResourceBytes t = FindBytes(instance, templateName, RT_DIALOG);
  if (!t.data) {
    SetLastError(ERROR_RESOURCE_NAME_NOT_FOUND);
    return nullptr;
  }
  // The RT_DLGINIT resource with the same name is optional. When it is absent, init is null and no
  // init data is applied.
  ResourceBytes init = FindBytes(instance, templateName, RT_DLGINIT);
  return CreateDialogCore(instance, t.data, t.size, owner, proc, initParam, init.data, init.size, false, nullptr);
}

INT_PTR DialogBoxIndirectParamW(HINSTANCE instance, LPCDLGTEMPLATE tmpl, HWND owner, DLGPROC proc, LPARAM initParam) {
  return DialogBoxCore(instance, reinterpret_cast<const BYTE*>(tmpl), tmpl ? 0x10000 : 0, owner, proc, initParam,
                       nullptr, 0);
}

INT_PTR DialogBoxParamW(HINSTANCE instance, LPCWSTR templateName, HWND owner, DLGPROC proc, LPARAM initParam) {
  ResourceBytes t = FindBytes(instance, templateName, RT_DIALOG);
  if (!t.data) {
    SetLastError(ERROR_RESOURCE_NAME_NOT_FOUND);
    // A missing template returns -1, the same value DialogBoxCore returns when creation fails.
    return -1;
  }
  ResourceBytes init = FindBytes(instance, templateName, RT_DLGINIT);
  return DialogBoxCore(instance, t.data, t.size, owner, proc, initParam, init.data, init.size);
}

BOOL EndDialog(HWND dialog, INT_PTR result) {
  WindowManager& wm = WM();
  HWND owner = nullptr;
  {
    // The ended flag and the result are set under the lock, and Notify wakes any waiters. The
    // window is only hidden: DialogBoxCore destroys it after its loop.
    auto lock = LockKernel();
    DialogState* d = DialogOf(wm, dialog);
    if (!d) return FALSE;
    d->ended = true;
    d->result = result;
    owner = d->modalOwner;
    Notify();
  }
  // The owner comes back first and takes the activation, even while a modal loop of the
  // caller's own (MFC) still keeps it disabled, so that it does not pass to another window.
  if (owner && IsWindow(owner)) EnableWindow(owner, TRUE);
  // Activation is moved only when this dialog is the active window and has an owner.
  HWND activeOwner = GetWindow(dialog, GW_OWNER);
  if (activeOwner && GetActiveWindow() == dialog) {
    // An owner that another modal loop keeps disabled (a page opened from a page, both
    // owned by the main window) is not where the person goes back to: the window the
    // dialog took the activation from, still shown and enabled, is.
    HWND from = nullptr;
    if (!IsWindowEnabled(activeOwner)) {
      auto lock = LockKernel();
      DialogState* d = DialogOf(wm, dialog);
      Wnd* dw = wm.Find(dialog);
      // The window the dialog took activation from qualifies only if it is top-level, on the same
      // thread, not the dialog, not being destroyed, shown on screen and not disabled.
      Wnd* f = d ? wm.Find(d->activatedFrom) : nullptr;
      if (f && dw && f != dw && !f->parent && f->tid == dw->tid && !f->destroying && wm.ShownOnScreen(f) &&
          !(f->style & WS_DISABLED))
        from = f->h;
    }
    ApplyActivation(from ? from : activeOwner, false);
  }
  ShowWindow(dialog, SW_HIDE);
  PostMessageW(dialog, WM_NULL, 0, 0);  // wakes a modal loop waiting on another thread
  return TRUE;
}

LRESULT DefDlgProcW(HWND dialog, UINT msg, WPARAM wParam, LPARAM lParam) {
  WindowManager& wm = WM();
  DLGPROC proc = nullptr;
  {
    auto lock = LockKernel();
    DialogState* d = DialogOf(wm, dialog);
    if (!d) return DefWindowProcW(dialog, msg, wParam, lParam);
    proc = d->proc;
    d->msgResult = 0;
  }
  // The procedure is called without the lock, so it may call back into the window functions.
  INT_PTR r = proc ? proc(dialog, msg, wParam, lParam) : 0;
  if (r) {
    switch (msg) {
      case WM_CTLCOLORMSGBOX:
      case WM_CTLCOLOREDIT:
      case WM_CTLCOLORLISTBOX:
      case WM_CTLCOLORBTN:
      case WM_CTLCOLORDLG:
      case WM_CTLCOLORSCROLLBAR:
      case WM_CTLCOLORSTATIC:
      case WM_COMPAREITEM:
      case 0x002E:  // WM_VKEYTOITEM
      case 0x002F:  // WM_CHARTOITEM
      case WM_QUERYDRAGICON:
      // For these messages the procedure's return is the result itself. For the others the result
      // is msgResult, which is reset to 0 before each call so a value left from an earlier message
      // is not returned.
      case WM_INITDIALOG: return r;
    }
    auto lock = LockKernel();
    DialogState* d = DialogOf(wm, dialog);
    return d ? d->msgResult : 0;
  }
  // The procedure may have destroyed the dialog. No default processing is done then.
  if (!IsWindow(dialog)) return 0;
  switch (msg) {
    case WM_INITDIALOG: return 0;
    case WM_CLOSE:
      // Close becomes an IDCANCEL command carrying the Cancel control's handle, or null when there
      // is none.
      SendMessageW(dialog, WM_COMMAND, MAKEWPARAM(IDCANCEL, 0), reinterpret_cast<LPARAM>(GetDlgItem(dialog, IDCANCEL)));
      return 0;
    case WM_SETFONT: {
      auto lock = LockKernel();
      if (DialogState* d = DialogOf(wm, dialog)) d->font = reinterpret_cast<HFONT>(wParam);
      return 0;
    }
    case WM_GETFONT: {
      auto lock = LockKernel();
      DialogState* d = DialogOf(wm, dialog);
      return d ? reinterpret_cast<LRESULT>(d->font) : 0;
    }
    case WM_ERASEBKGND: {
      HDC dc = reinterpret_cast<HDC>(wParam);
      // The brush comes from WM_CTLCOLORDLG, so the procedure can supply one. If it does not,
      // DefWindowProcW returns the button-face brush.
      auto brush = reinterpret_cast<HBRUSH>(SendMessageW(dialog, WM_CTLCOLORDLG, wParam, reinterpret_cast<LPARAM>(dialog)));
      if (!brush) return 0;
      RECT rc;
      GetClientRect(dialog, &rc);
      FillRect(dc, &rc, brush);
      return 1;
    }
    case WM_ACTIVATE: {
      HWND f = GetFocus();
      const bool here = f == dialog || (f && IsChild(dialog, f));
      if (LOWORD(wParam) == WA_INACTIVE) {
        auto lock = LockKernel();
        // On deactivation the focus is remembered only when it lies in the dialog.
        if (DialogState* d = DialogOf(wm, dialog); d && here) d->lastFocus = f;
        return 0;
      }
      // Whatever window held the focus meanwhile (another program's, a page beneath),
      // the dialog takes it back: its control that had it, its first tab stop, or the
      // dialog itself, so that its keys reach it. (A WM_ACTIVATE sent to a dialog that is
      // not the active window moves nothing.)
      if (here || GetActiveWindow() != dialog) return 0;
      HWND target;
      {
        auto lock = LockKernel();
        DialogState* d = DialogOf(wm, dialog);
        target = d ? d->lastFocus : nullptr;
      }
      // lastFocus is used only when it is the dialog or a visible, enabled child. Otherwise the
      // first tab stop is used, and failing that the dialog itself.
      if (target != dialog &&
          !(target && IsChild(dialog, target) && IsWindowVisible(target) && IsWindowEnabled(target)))
        target = FirstTabStop(dialog);
      SetFocus(target ? target : dialog);
      return 0;
    }
    case WM_SETFOCUS: {
      HWND target;
      {
        auto lock = LockKernel();
        DialogState* d = DialogOf(wm, dialog);
        // IsWindow is checked because the remembered control may have been destroyed since.
        target = d && IsWindow(d->lastFocus) ? d->lastFocus : nullptr;
      }
      if (!target) target = FirstTabStop(dialog);
      HWND f = GetFocus();
      // The focus moves only when no child of the dialog already holds it.
      if (target && f != target && !(f && IsChild(dialog, f))) SetFocus(target);
      else if (!target && !f) SetFocus(dialog);
      return 0;
    }
    case DM_GETDEFID: {
      auto lock = LockKernel();
      DialogState* d = DialogOf(wm, dialog);
      // The high word always reports DC_HASDEFID, with the stored id in the low word.
      return d ? MAKELRESULT(d->defId, DC_HASDEFID) : 0;
    }
    case DM_SETDEFID: {
      auto lock = LockKernel();
      if (DialogState* d = DialogOf(wm, dialog)) d->defId = static_cast<int>(wParam);
      return TRUE;
    }
    case WM_NEXTDLGCTL: {
      // A nonzero LOWORD(lParam) means wParam is the control handle. Otherwise a nonzero wParam
      // steps backwards from the focus.
      HWND target = LOWORD(lParam) ? reinterpret_cast<HWND>(wParam)
                                   : GetNextDlgTabItem(dialog, GetFocus(), wParam ? TRUE : FALSE);
      if (target) SetFocus(target);
      return 0;
    }
    case WM_NCDESTROY: {
      HFONT font = nullptr;
      {
        auto lock = LockKernel();
        // ownsFont is cleared under the lock so the font is deleted at most once. The deletion
        // itself runs after the lock is released.
        if (DialogState* d = DialogOf(wm, dialog); d && d->ownsFont) {
          font = d->font;
          d->ownsFont = false;
        }
      }
      if (font) DeleteObject(font);
      return 0;
    }
  }
  return DefWindowProcW(dialog, msg, wParam, lParam);
}

BOOL IsDialogMessageW(HWND dialog, LPMSG msg) {
  // Returns FALSE only for a missing message, a dead dialog, or a window that is neither the
  // dialog nor a child of it. Every other message is handled or dispatched here, and TRUE is
  // returned.
  if (!msg || !IsWindow(dialog)) return FALSE;
  if (msg->hwnd != dialog && !IsChild(dialog, msg->hwnd)) return FALSE;
  if (msg->message == WM_KEYDOWN &&
      (msg->wParam == VK_RETURN || msg->wParam == VK_ESCAPE || msg->wParam == VK_TAB)) {
    LRESULT code = SendMessageW(msg->hwnd, WM_GETDLGCODE, msg->wParam, reinterpret_cast<LPARAM>(msg));
    // DLGC_WANTALLKEYS claims all three keys, while DLGC_WANTTAB claims Tab only.
    bool wants = (code & DLGC_WANTALLKEYS) || (msg->wParam == VK_TAB && (code & DLGC_WANTTAB));
    if (!wants) {
      // A key's repeats act only in the dialog its press acted in: an Enter held to answer
      // a box, or to close the page above, presses nothing here.
      if (!TakeKey(dialog, *msg)) return TRUE;
      if (msg->wParam == VK_TAB) {
        // A negative GetKeyState value means Shift is held, so the search goes backwards.
        HWND next = GetNextDlgTabItem(dialog, GetFocus(), GetKeyState(VK_SHIFT) < 0);
        if (next) SetFocus(next);
        return TRUE;
      }
      // Escape and anything not handled above map to IDCANCEL.
      int id = IDCANCEL;
      if (msg->wParam == VK_RETURN) {
        HWND f = GetFocus();
        LRESULT fc = f && IsChild(dialog, f) ? SendMessageW(f, WM_GETDLGCODE, 0, 0) : 0;
        // Enter on a focused push button clicks that button. Otherwise the dialog's default id is
        // used, and IDOK when there is none.
        if (fc & (DLGC_DEFPUSHBUTTON | DLGC_UNDEFPUSHBUTTON)) {
          id = GetDlgCtrlID(f);
        } else {
          LRESULT def = SendMessageW(dialog, DM_GETDEFID, 0, 0);
          id = HIWORD(def) == DC_HASDEFID ? LOWORD(def) : IDOK;
        }
      }
      HWND ctl = GetDlgItem(dialog, id);
      // A disabled target beeps and sends nothing. A missing control still sends WM_COMMAND, with
      // lParam null.
      if (ctl && !IsWindowEnabled(ctl)) {
        MessageBeep(0);
        return TRUE;
      }
      SendMessageW(dialog, WM_COMMAND, MAKEWPARAM(id, 0 /*BN_CLICKED*/), reinterpret_cast<LPARAM>(ctl));
      return TRUE;
    }
  }
  if (msg->message == WM_CHAR && (msg->wParam == '\r' || msg->wParam == 0x1B || msg->wParam == '\t')) {
    LRESULT code = SendMessageW(msg->hwnd, WM_GETDLGCODE, msg->wParam, reinterpret_cast<LPARAM>(msg));
    // The character of these keys is swallowed unless the control asked for keys or characters.
    if (!(code & (DLGC_WANTALLKEYS | DLGC_WANTCHARS))) return TRUE;
  }
  DispatchMessageW(msg);
  return TRUE;
}

HWND GetDlgItem(HWND dialog, int id) {
  auto lock = LockKernel();
  Wnd* d = WM().Find(dialog);
  if (!d) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return nullptr;
  }
  Wnd* best = nullptr;
  for (Wnd* c : d->children)
    if (static_cast<int>(c->id) == id && (!best || c->serial < best->serial)) best = c;
  if (!best) SetLastError(ERROR_CONTROL_ID_NOT_FOUND);
  return best ? best->h : nullptr;
}

int GetDlgCtrlID(HWND hwnd) {
  auto lock = LockKernel();
  Wnd* w = WM().Find(hwnd);
  // A window without a parent reports 0.
  return w && w->parent ? static_cast<int>(w->id) : 0;
}

BOOL SetDlgItemTextW(HWND dialog, int id, LPCWSTR text) {
  HWND c = GetDlgItem(dialog, id);
  return c ? SetWindowTextW(c, text) : FALSE;
}

UINT GetDlgItemTextW(HWND dialog, int id, LPWSTR buffer, int count) {
  // The buffer is cleared first, so it holds an empty string even when the control does not exist.
  if (buffer && count > 0) buffer[0] = 0;
  HWND c = GetDlgItem(dialog, id);
  return c ? static_cast<UINT>(GetWindowTextW(c, buffer, count)) : 0;
}

BOOL SetDlgItemInt(HWND dialog, int id, UINT value, BOOL isSigned) {
  // With isSigned, the value is read as an int, so 4294967295 prints as "-1".
  std::string s = isSigned ? std::to_string(static_cast<int>(value)) : std::to_string(value);
  return SetDlgItemTextW(dialog, id, FromUtf8(s).c_str());
}

UINT GetDlgItemInt(HWND dialog, int id, BOOL* translated, BOOL isSigned) {
  WCHAR buf[32];
  if (translated) *translated = FALSE;
  // Empty text and a missing control both return 0 with translated FALSE. Text longer than 31
  // characters is cut off.
  if (!GetDlgItemTextW(dialog, id, buf, 32)) return 0;
  WCHAR* end = nullptr;
  long v = isSigned ? wcstol(buf, &end, 10) : static_cast<long>(wcstoul(buf, &end, 10));
  // Any trailing character, a space included, fails the parse: "12a" returns 0 untranslated.
  if (!end || end == buf || *end) return 0;
  if (translated) *translated = TRUE;
  return static_cast<UINT>(v);
}

LRESULT SendDlgItemMessageW(HWND dialog, int id, UINT msg, WPARAM wParam, LPARAM lParam) {
  HWND c = GetDlgItem(dialog, id);
  return c ? SendMessageW(c, msg, wParam, lParam) : 0;
}

namespace {
// Collects the visible, enabled children that have every bit of need set, in child order. A need
// of 0 keeps all visible, enabled children.
std::vector<HWND> Controls(HWND dialog, DWORD need) {
  std::vector<HWND> out;
  auto lock = LockKernel();
  Wnd* d = WM().Find(dialog);
  if (!d) return out;
  for (Wnd* c : d->children)
    if ((c->style & WS_VISIBLE) && !(c->style & WS_DISABLED) && (c->style & need) == need) out.push_back(c->h);
  return out;
}
}  // namespace

HWND GetNextDlgTabItem(HWND dialog, HWND control, BOOL previous) {
  std::vector<HWND> list = Controls(dialog, WS_TABSTOP);
  if (list.empty()) return nullptr;
  auto it = std::find(list.begin(), list.end(), control);
  // A control not in the list (null, hidden, disabled or not a tab stop) starts from the first
  // entry going forwards, or the last going backwards.
  if (it == list.end()) return previous ? list.back() : list.front();
  size_t i = static_cast<size_t>(it - list.begin());
  size_t n = list.size();
  // The search wraps around: going backwards from index 0 with n = 3 gives index 2.
  return list[previous ? (i + n - 1) % n : (i + 1) % n];
}

HWND GetNextDlgGroupItem(HWND dialog, HWND control, BOOL previous) {
  std::vector<HWND> list = Controls(dialog, 0);
  if (list.empty()) return nullptr;
  auto it = std::find(list.begin(), list.end(), control);
  // Cycles through every visible, enabled child. A control not in the list yields the first child
  // in either direction.
  if (it == list.end()) return list.front();
  size_t i = static_cast<size_t>(it - list.begin());
  size_t n = list.size();
  return list[previous ? (i + n - 1) % n : (i + 1) % n];
}

LONG GetDialogBaseUnits() { return MAKELONG(6, 12); }

// Uses the same fixed scaling as template layout, so {0,0,4,11} becomes {0,0,6,16}.
BOOL MapDialogRect(HWND, LPRECT rect) {
  if (!rect) return FALSE;
  rect->left = DialogUnitsToPixelsX(rect->left);
  rect->right = DialogUnitsToPixelsX(rect->right);
  rect->top = DialogUnitsToPixelsY(rect->top);
  rect->bottom = DialogUnitsToPixelsY(rect->bottom);
  return TRUE;
}

BOOL MessageBeep(UINT type) {
  // Only writes a log entry with the type, and always returns TRUE.
  Log("sound", {{"name", "beep"}, {"type", type}});
  return TRUE;
}
