// Message boxes: answered at once from a script's queue or by the default button, or
// shown over the screen as a modal dialog that a person (or a held script) answers.
#include <algorithm>
#include <string>
#include <vector>

#include "gdi/gdi.h"
#include "gdi/screen.h"
#include "kernel/journal.h"
#include "kernel/sync.h"
#include "user/controls_internal.h"
#include "user/wm_internal.h"

namespace plat::user {
namespace {

// Sent to a box on screen by AnswerShownMessageBox: wParam is the answer.
constexpr UINT kAnswerBox = WM_USER + 0x4D42;

// The buttons of a box type, left to right, and which answers the keys give.
struct Buttons {
  int ids[3] = {};
  int count = 0;
  int defaultId = IDOK;
  // What Escape (and closing the box) answers: Cancel, else No, else OK when it stands
  // alone; 0 when the box has none of them (Abort/Retry/Ignore).
  int escapeId = 0;

  bool Has(int id) const { return std::find(ids, ids + count, id) != ids + count; }
};

Buttons ButtonsOf(UINT type) {
  static const int kIds[6][3] = {{IDOK, 0, 0},          {IDOK, IDCANCEL, 0}, {IDABORT, IDRETRY, IDIGNORE},
                                 {IDYES, IDNO, IDCANCEL}, {IDYES, IDNO, 0},    {IDRETRY, IDCANCEL, 0}};
  UINT kind = type & MB_TYPEMASK;
  if (kind > 5) kind = 0;
  Buttons b;
  for (int id : kIds[kind])
    if (id) b.ids[b.count++] = id;
  UINT def = (type & MB_DEFMASK) >> 8;
  b.defaultId = b.ids[def < static_cast<UINT>(b.count) ? def : 0];
  b.escapeId = b.Has(IDCANCEL) ? IDCANCEL : b.Has(IDNO) ? IDNO : b.count == 1 ? IDOK : 0;
  return b;
}

const char16_t* ButtonLabel(int id) {
  switch (id) {
    case IDOK: return u"OK";
    case IDCANCEL: return u"Cancel";
    case IDABORT: return u"Abort";
    case IDRETRY: return u"Retry";
    case IDIGNORE: return u"Ignore";
    case IDYES: return u"Yes";
    case IDNO: return u"No";
  }
  return u"";
}

// The look, in screen pixels: sized for the device's 480x272 touch screen (buttons a
// finger can hit) and as plain on the computer's larger one.
constexpr int kEdge = 8;  // the least room between the box and the screen's edges
constexpr int kMaxWidth = 420;
constexpr int kMinWidth = 220;
constexpr int kCaptionHeight = 24;
constexpr int kPad = 14;
constexpr int kIconSize = 32;
constexpr int kButtonWidth = 80, kButtonHeight = 28, kButtonGap = 10;
constexpr int kFooterHeight = kButtonHeight + 2 * 9;
constexpr int kTextHeight = 13;

constexpr COLORREF kFrame = RGB(0x40, 0x40, 0x48);
constexpr COLORREF kCaption = RGB(0x24, 0x50, 0x8C);
constexpr COLORREF kCaptionText = RGB(0xFF, 0xFF, 0xFF);
constexpr COLORREF kBody = RGB(0xFF, 0xFF, 0xFF);
constexpr COLORREF kText = RGB(0x20, 0x20, 0x20);
constexpr COLORREF kFooter = RGB(0xEC, 0xEC, 0xEC);
constexpr COLORREF kRule = RGB(0xD0, 0xD0, 0xD0);
constexpr COLORREF kButtonFace = RGB(0xFF, 0xFF, 0xFF);
constexpr COLORREF kButtonPushed = RGB(0xC8, 0xDC, 0xF4);
constexpr COLORREF kButtonEdge = RGB(0x90, 0x90, 0x90);

enum class Icon { None, Error, Question, Warning, Information };

Icon IconOf(UINT type) {
  switch (type & MB_ICONMASK) {
    case MB_ICONHAND: return Icon::Error;
    case MB_ICONQUESTION: return Icon::Question;
    case MB_ICONEXCLAMATION: return Icon::Warning;
    case MB_ICONASTERISK: return Icon::Information;
  }
  return Icon::None;
}

// One box on screen: what it shows and where (client coordinates).
struct Box {
  std::u16string text, caption;
  Buttons buttons;
  Icon icon = Icon::None;
  HFONT textFont = nullptr, captionFont = nullptr, iconFont = nullptr;
  RECT textRect{}, iconRect{}, footer{};
  std::vector<HWND> disabled;  // the windows the box keeps from input while it is up

  Box() = default;
  Box(const Box&) = delete;
  Box& operator=(const Box&) = delete;
  ~Box() {
    for (HFONT f : {textFont, captionFont, iconFont})
      if (f) DeleteObject(f);
  }
};

HFONT Font(int height, int weight) {
  return CreateFontW(-height, 0, 0, 0, weight, FALSE, FALSE, FALSE, DEFAULT_CHARSET, 0, 0, 0, 0, u"Tahoma");
}

void Frame(HDC dc, const RECT& r, COLORREF c, int width) {
  HBRUSH b = CreateSolidBrush(c);
  RECT f = r;
  for (int i = 0; i < width; ++i, InflateRect(&f, -1, -1)) FrameRect(dc, &f, b);
  DeleteObject(b);
}

// Wrapped at words, and within a word too long for a line.
constexpr UINT kTextFormat = DT_LEFT | DT_WORDBREAK | DT_EDITCONTROL | DT_NOPREFIX;

// The text's size once wrapped to `width`, and the height of one of its lines.
SIZE MeasureText(HDC dc, const Box& box, int width, int* lineHeight) {
  HGDIOBJ old = SelectObject(dc, box.textFont);
  RECT r{0, 0, width, 0};
  DrawTextW(dc, box.text.c_str(), -1, &r, DT_CALCRECT | kTextFormat);
  TEXTMETRICW tm{};
  GetTextMetricsW(dc, &tm);
  *lineHeight = std::max(1, static_cast<int>(tm.tmHeight));
  SelectObject(dc, old);
  return SIZE{r.right - r.left, r.bottom - r.top};
}

// Lays the box out for the screen: as wide as its text needs (within bounds), centred,
// the text clipped where the screen cannot hold it all. Returns the box in screen pixels.
RECT Layout(Box& box) {
  gdi::Screen& screen = gdi::Screen::Current();
  const int maxWidth = std::max(0, std::min(kMaxWidth, screen.width() - 2 * kEdge));
  const int iconSpace = box.icon == Icon::None ? 0 : kIconSize + kPad;
  const int buttonsWidth = box.buttons.count * kButtonWidth + (box.buttons.count - 1) * kButtonGap;
  HDC dc = GetDC(nullptr);
  int lineHeight = 1;
  SIZE text = MeasureText(dc, box, std::max(1, maxWidth - 2 * kPad - iconSpace), &lineHeight);
  ReleaseDC(nullptr, dc);

  int width = std::max({kMinWidth, text.cx + 2 * kPad + iconSpace, buttonsWidth + 2 * kPad});
  width = std::min(width, maxWidth);
  int bodyHeight = std::max(text.cy, box.icon == Icon::None ? 0 : kIconSize);
  int height = 1 + kCaptionHeight + kPad + bodyHeight + kPad + kFooterHeight + 1;
  height = std::min(height, std::max(0, screen.height() - 2 * kEdge));

  int top = 1 + kCaptionHeight + kPad;
  box.footer = RECT{1, height - 1 - kFooterHeight, width - 1, height - 1};
  box.iconRect = RECT{kPad, top, kPad + kIconSize, top + kIconSize};
  // Whole lines only where the text is cut short.
  int textHeight = std::max(0, std::min(text.cy, box.footer.top - kPad - top)) / lineHeight * lineHeight;
  box.textRect = RECT{kPad + iconSpace, top, width - kPad, top + textHeight};
  // A short text stands level with the icon's middle.
  if (box.icon != Icon::None && text.cy < kIconSize) OffsetRect(&box.textRect, 0, (kIconSize - text.cy) / 2);
  int left = (screen.width() - width) / 2, y = (screen.height() - height) / 2;
  return RECT{left, y, left + width, y + height};
}

// The buttons' places in the footer, centred, left to right.
RECT ButtonRect(const Box& box, int index) {
  int count = box.buttons.count;
  int total = count * kButtonWidth + (count - 1) * kButtonGap;
  int left = (box.footer.left + box.footer.right - total) / 2 + index * (kButtonWidth + kButtonGap);
  int top = box.footer.top + (kFooterHeight - kButtonHeight) / 2;
  return RECT{left, top, left + kButtonWidth, top + kButtonHeight};
}

void PaintIcon(HDC dc, const Box& box) {
  if (box.icon == Icon::None) return;
  const RECT& r = box.iconRect;
  COLORREF color = box.icon == Icon::Error     ? RGB(0xC8, 0x28, 0x28)
                   : box.icon == Icon::Warning ? RGB(0xE8, 0xA0, 0x10)
                                               : RGB(0x24, 0x50, 0x8C);
  const char16_t* glyph = box.icon == Icon::Error      ? u"\u00D7"
                          : box.icon == Icon::Question ? u"?"
                          : box.icon == Icon::Warning  ? u"!"
                                                       : u"i";
  HBRUSH brush = CreateSolidBrush(color);
  HPEN pen = CreatePen(PS_SOLID, 1, color);
  HGDIOBJ oldBrush = SelectObject(dc, brush), oldPen = SelectObject(dc, pen);
  if (box.icon == Icon::Warning) {
    POINT triangle[3] = {{(r.left + r.right) / 2, r.top}, {r.right - 1, r.bottom - 2}, {r.left, r.bottom - 2}};
    Polygon(dc, triangle, 3);
  } else {
    Ellipse(dc, r.left, r.top, r.right, r.bottom);
  }
  SelectObject(dc, oldBrush);
  SelectObject(dc, oldPen);
  DeleteObject(brush);
  DeleteObject(pen);
  HGDIOBJ oldFont = SelectObject(dc, box.iconFont);
  SetTextColor(dc, box.icon == Icon::Warning ? RGB(0, 0, 0) : RGB(0xFF, 0xFF, 0xFF));
  RECT g = r;
  if (box.icon == Icon::Warning) g.top += 6;
  DrawTextW(dc, glyph, -1, &g, DT_CENTER | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX);
  SelectObject(dc, oldFont);
}

void PaintBox(HWND hwnd, const Box& box) {
  PAINTSTRUCT ps;
  HDC dc = BeginPaint(hwnd, &ps);
  if (!dc) return;
  RECT all;
  GetClientRect(hwnd, &all);
  ctl::FillSolid(dc, all, kBody);
  Frame(dc, all, kFrame, 1);
  SetBkMode(dc, TRANSPARENT);

  RECT caption{1, 1, all.right - 1, 1 + kCaptionHeight};
  ctl::FillSolid(dc, caption, kCaption);
  HGDIOBJ oldFont = SelectObject(dc, box.captionFont);
  SetTextColor(dc, kCaptionText);
  RECT captionText{caption.left + 10, caption.top, caption.right - 10, caption.bottom};
  DrawTextW(dc, box.caption.c_str(), -1, &captionText, DT_LEFT | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX | DT_END_ELLIPSIS);

  PaintIcon(dc, box);
  SelectObject(dc, box.textFont);
  SetTextColor(dc, kText);
  RECT text = box.textRect;
  DrawTextW(dc, box.text.c_str(), -1, &text, kTextFormat);

  ctl::FillSolid(dc, box.footer, kFooter);
  ctl::FillSolid(dc, RECT{box.footer.left, box.footer.top, box.footer.right, box.footer.top + 1}, kRule);
  SelectObject(dc, oldFont);
  EndPaint(hwnd, &ps);
}

// A button: white, sunk in light blue while pressed; the focused one (Enter's) framed
// in the caption's blue.
void PaintButton(const Box& box, const DRAWITEMSTRUCT& item) {
  HDC dc = item.hDC;
  RECT r = item.rcItem;
  ctl::FillSolid(dc, r, (item.itemState & ODS_SELECTED) ? kButtonPushed : kButtonFace);
  bool focus = (item.itemState & ODS_FOCUS) != 0;
  Frame(dc, r, focus ? kCaption : kButtonEdge, focus ? 2 : 1);
  WCHAR label[16];
  int n = GetWindowTextW(item.hwndItem, label, 16);
  HGDIOBJ old = SelectObject(dc, box.textFont);
  SetBkMode(dc, TRANSPARENT);
  SetTextColor(dc, kText);
  DrawTextW(dc, label, n, &r, DT_CENTER | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX);
  SelectObject(dc, old);
}

Box* BoxOf(HWND hwnd) { return reinterpret_cast<Box*>(GetWindowLongPtrW(hwnd, DWLP_USER)); }

void EnableAgain(Box& box) {
  for (HWND w : box.disabled)
    if (IsWindow(w)) EnableWindow(w, TRUE);
  box.disabled.clear();
}

// The windows beneath are enabled again before the box ends, so that the activation it
// gives back, and the focus their activation moves, are taken.
void Answer(HWND hwnd, Box& box, INT_PTR id) {
  EnableAgain(box);
  EndDialog(hwnd, id);
}

INT_PTR CALLBACK BoxProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  Box* box = BoxOf(hwnd);
  if (!box) return FALSE;
  switch (msg) {
    case WM_ERASEBKGND: return TRUE;  // the paint covers it all
    case WM_PAINT:
      PaintBox(hwnd, *box);
      return TRUE;
    case WM_DRAWITEM:
      PaintButton(*box, *reinterpret_cast<const DRAWITEMSTRUCT*>(lParam));
      return TRUE;
    case WM_COMMAND: {
      // A button's click, Enter's button, or IDCANCEL from Escape or a close.
      int id = LOWORD(wParam);
      if (!box->buttons.Has(id) && id == IDCANCEL) id = box->buttons.escapeId;
      if (box->buttons.Has(id)) Answer(hwnd, *box, id);
      return TRUE;
    }
    case kAnswerBox:
      Answer(hwnd, *box, static_cast<INT_PTR>(wParam));
      return TRUE;
  }
  return FALSE;
}

// The box's modality: the owner and every other enabled top-level window of this thread
// are disabled until the box is answered; returns them to enable again.
std::vector<HWND> DisableOthers(HWND box, HWND owner) {
  std::vector<HWND> windows;
  {
    auto lock = LockKernel();
    DWORD tid = GetCurrentThreadId();
    for (Wnd* w : WM().topLevel)
      if (w->h != box && !(w->style & WS_DISABLED) && (w->tid == tid || w->h == owner)) windows.push_back(w->h);
  }
  for (HWND w : windows) EnableWindow(w, FALSE);
  return windows;
}

void SetShown(HWND box, bool shown) {
  auto lock = LockKernel();
  auto& boxes = WM().shownBoxes;
  if (shown)
    boxes.push_back(box);
  else
    boxes.erase(std::remove(boxes.begin(), boxes.end(), box), boxes.end());
}

// Shows the box and runs its modal loop until it is answered. The program's message
// filter (PreTranslateMessage) does not see this loop's messages, as with the real one.
int ShowBox(HWND owner, Box& box) {
  RECT place = Layout(box);
  HWND top = nullptr;
  {
    auto lock = LockKernel();
    if (Wnd* o = WM().Find(owner)) top = WM().TopLevelOf(o)->h;
  }
  HWND dlg = CreateDialogWindow(WS_EX_TOPMOST, u"#32770", box.caption.c_str(), WS_POPUP, place, top, nullptr,
                                BoxProc, 0);
  if (!dlg) return box.buttons.defaultId;
  SetWindowLongPtrW(dlg, DWLP_USER, reinterpret_cast<LONG_PTR>(&box));
  HWND defaultButton = nullptr;
  for (int i = 0; i < box.buttons.count; ++i) {
    int id = box.buttons.ids[i];
    RECT r = ButtonRect(box, i);
    HWND b = CreateWindowExW(0, u"Button", ButtonLabel(id), WS_CHILD | WS_VISIBLE | WS_TABSTOP | BS_OWNERDRAW,
                             r.left, r.top, r.right - r.left, r.bottom - r.top, dlg,
                             reinterpret_cast<HMENU>(static_cast<UINT_PTR>(id)), nullptr, nullptr);
    if (id == box.buttons.defaultId) defaultButton = b;
  }
  SendMessageW(dlg, DM_SETDEFID, static_cast<WPARAM>(box.buttons.defaultId), 0);
  box.disabled = DisableOthers(dlg, top);
  SetShown(dlg, true);
  ShowWindow(dlg, SW_SHOW);
  if (defaultButton) SetFocus(defaultButton);

  INT_PTR result = -1;
  MSG m;
  while (!IsModalLoopDone(dlg, &result)) {
    if (!GetMessageW(&m, nullptr, 0, 0)) {
      PostQuitMessage(static_cast<int>(m.wParam));  // the program's own loop must see it too
      result = -1;
      break;
    }
    if (!IsDialogMessageW(dlg, &m)) {
      TranslateMessage(&m);
      DispatchMessageW(&m);
    }
  }
  SetShown(dlg, false);
  // Ended without an answer: enabled again before the box goes all the same.
  EnableAgain(box);
  if (IsWindow(dlg)) DestroyWindow(dlg);
  // Ended without an answer (the thread told to quit, the owner destroyed): as Escape.
  if (result < 0) return box.buttons.escapeId ? box.buttons.escapeId : box.buttons.defaultId;
  return static_cast<int>(result);
}

}  // namespace

void QueueMessageBoxAnswer(int answer) {
  auto lock = LockKernel();
  WM().msgBoxAnswers.push_back(answer);
}

void HoldNextMessageBox() { QueueMessageBoxAnswer(WindowManager::kHoldBox); }

bool AnswerShownMessageBox(int answer) {
  HWND box;
  {
    auto lock = LockKernel();
    const auto& boxes = WM().shownBoxes;
    if (boxes.empty()) return false;
    box = boxes.back();
  }
  return PostMessageW(box, kAnswerBox, static_cast<WPARAM>(answer), 0) != FALSE;
}

void SetMessageBoxesWait(bool wait) {
  auto lock = LockKernel();
  WM().msgBoxesWait = wait;
}

}  // namespace plat::user

using namespace plat;
using namespace plat::user;

int MessageBoxW(HWND owner, LPCWSTR text, LPCWSTR caption, UINT type) {
  Box box;
  box.text = text ? text : u"";
  box.caption = caption ? caption : u"Error";
  box.buttons = ButtonsOf(type);
  box.icon = IconOf(type);
  int answer = box.buttons.defaultId;
  bool show;
  {
    auto lock = LockKernel();
    WindowManager& wm = WM();
    show = wm.msgBoxesWait;
    if (!wm.msgBoxAnswers.empty()) {
      int queued = wm.msgBoxAnswers.front();
      wm.msgBoxAnswers.pop_front();
      show = queued == WindowManager::kHoldBox;
      if (!show) answer = queued;
    }
  }
  if (show) {
    box.textFont = Font(kTextHeight, FW_NORMAL);
    box.captionFont = Font(kTextHeight, FW_BOLD);
    box.iconFont = Font(22, FW_BOLD);
    answer = ShowBox(owner, box);
  }
  Log("msgbox", {{"text", box.text}, {"caption", box.caption}, {"answer", answer}});
  return answer;
}
