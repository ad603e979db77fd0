// Dialog templates, modal loops, the dialog manager's keys and message boxes.
#include <string>
#include <vector>

#include "user/wm_test_util.h"

using namespace wmtest;
using plat::user::InjectKey;
using plat::user::PumpMessages;

namespace {

// A dialog template in the standard binary form, as the resource compiler writes it.
class TemplateBuilder {
 public:
  TemplateBuilder(DWORD style, short x, short y, short cx, short cy, const std::u16string& title) {
    Dword(style);
    Dword(0);
    countAt_ = bytes_.size();
    Word(0);
    Word(static_cast<WORD>(x));
    Word(static_cast<WORD>(y));
    Word(static_cast<WORD>(cx));
    Word(static_cast<WORD>(cy));
    Word(0);  // no menu
    Word(0);  // the dialog class
    Str(title);
    if (style & DS_SETFONT) {
      Word(8);
      Str(u"MS Sans Serif");
    }
  }
  TemplateBuilder& Item(WORD classAtom, const std::u16string& text, WORD id, DWORD style, short x, short y, short cx,
                        short cy) {
    while (bytes_.size() % 4) bytes_.push_back(0);
    Dword(style | WS_CHILD | WS_VISIBLE);
    Dword(0);
    Word(static_cast<WORD>(x));
    Word(static_cast<WORD>(y));
    Word(static_cast<WORD>(cx));
    Word(static_cast<WORD>(cy));
    Word(id);
    Word(0xFFFF);
    Word(classAtom);
    Str(text);
    Word(0);  // no creation data
    ++count_;
    bytes_[countAt_] = static_cast<BYTE>(count_);
    return *this;
  }
  const std::vector<BYTE>& bytes() const { return bytes_; }
  LPCDLGTEMPLATE get() const { return reinterpret_cast<LPCDLGTEMPLATE>(bytes_.data()); }

 private:
  void Word(WORD w) {
    bytes_.push_back(static_cast<BYTE>(w));
    bytes_.push_back(static_cast<BYTE>(w >> 8));
  }
  void Dword(DWORD d) {
    Word(static_cast<WORD>(d));
    Word(static_cast<WORD>(d >> 16));
  }
  void Str(const std::u16string& s) {
    for (char16_t c : s) Word(c);
    Word(0);
  }
  std::vector<BYTE> bytes_;
  size_t countAt_ = 0;
  int count_ = 0;
};

using Dialogs = WmTest;

struct Nested {
  std::vector<std::pair<int, INT_PTR>> returned;  // (depth, code its inner dialog returned)
  std::vector<bool> ownerEnabledInside;
  const TemplateBuilder* tmpl = nullptr;
};
Nested* gNested = nullptr;

// Each dialog, on its timer, opens the next one (three deep), then ends with depth * 10.
INT_PTR CALLBACK NestedProc(HWND dlg, UINT msg, WPARAM w, LPARAM l) {
  switch (msg) {
    case WM_INITDIALOG:
      SetWindowLongW(dlg, DWL_USER, l);
      SetTimer(dlg, 1, 100, nullptr);
      return TRUE;
    case WM_TIMER: {
      KillTimer(dlg, 1);
      int depth = static_cast<int>(GetWindowLongW(dlg, DWL_USER));
      gNested->ownerEnabledInside.push_back(IsWindowEnabled(GetParent(dlg)) != FALSE);
      if (depth < 3) {
        INT_PTR inner = DialogBoxIndirectParamW(nullptr, gNested->tmpl->get(), dlg, NestedProc, depth + 1);
        gNested->returned.push_back({depth, inner});
        EXPECT_TRUE(IsWindowEnabled(dlg));  // the inner loop gave it back
      }
      EndDialog(dlg, depth * 10);
      return TRUE;
    }
  }
  return FALSE;
}

TEST_F(Dialogs, NestedModalDialogsReturnEachCodeToItsCaller) {
  HWND main = Top({0, 0, 480, 272}, RGB(1, 2, 3), u"Main");
  TemplateBuilder t(WS_POPUP | DS_SETFONT, 10, 10, 100, 60, u"Nested");
  Nested n;
  n.tmpl = &t;
  gNested = &n;
  std::uint64_t start = plat::NowMs();
  INT_PTR outer = DialogBoxIndirectParamW(nullptr, t.get(), main, NestedProc, 1);
  gNested = nullptr;
  EXPECT_EQ(outer, 10);
  EXPECT_EQ(n.returned, (std::vector<std::pair<int, INT_PTR>>{{2, 30}, {1, 20}}));
  EXPECT_EQ(n.ownerEnabledInside, (std::vector<bool>{false, false, false}));
  EXPECT_TRUE(IsWindowEnabled(main));
  EXPECT_EQ(plat::NowMs() - start, 300u);  // three 100 ms timers on virtual time
  EXPECT_EQ(GetActiveWindow(), main);
}

struct KeyCase {
  const char* what;
  std::vector<UINT> keys;
  bool withDefault;  // DM_SETDEFID to a button
  const TemplateBuilder* tmpl;
  INT_PTR expected;
};

INT_PTR CALLBACK EndOnCommand(HWND dlg, UINT msg, WPARAM w, LPARAM) {
  if (msg == WM_INITDIALOG) return TRUE;
  if (msg == WM_COMMAND) {
    EndDialog(dlg, LOWORD(w));
    return TRUE;
  }
  return FALSE;
}

INT_PTR CALLBACK EndOnCommandWithDefault(HWND dlg, UINT msg, WPARAM w, LPARAM l) {
  if (msg == WM_INITDIALOG) {
    SendMessageW(dlg, DM_SETDEFID, 1234, 0);
    return FALSE;  // keep the focus on the dialog itself
  }
  return EndOnCommand(dlg, msg, w, l);
}

TEST_F(Dialogs, EnterAndEscapeBecomeCommands) {
  TemplateBuilder bare(WS_POPUP, 0, 0, 100, 50, u"Keys");
  // A wizard's buttons: no OK, Next the default push button; the focus on a text field.
  TemplateBuilder next(WS_POPUP, 0, 0, 100, 50, u"Keys");
  next.Item(0x0081, u"", 1001, WS_TABSTOP, 0, 0, 50, 12)
      .Item(0x0080, u"Next", 1000, BS_DEFPUSHBUTTON, 0, 20, 40, 14)
      .Item(0x0080, u"Cancel", IDCANCEL, BS_PUSHBUTTON, 50, 20, 40, 14);
  TemplateBuilder disabledNext(WS_POPUP, 0, 0, 100, 50, u"Keys");
  disabledNext.Item(0x0081, u"", 1001, WS_TABSTOP, 0, 0, 50, 12)
      .Item(0x0080, u"Next", 1000, BS_DEFPUSHBUTTON | WS_DISABLED, 0, 20, 40, 14)
      .Item(0x0080, u"Cancel", IDCANCEL, BS_PUSHBUTTON, 50, 20, 40, 14);
  const KeyCase cases[] = {
      {"Enter without a default button", {VK_RETURN}, false, &bare, IDOK},
      {"Enter with a default button", {VK_RETURN}, true, &bare, 1234},
      {"Escape", {VK_ESCAPE}, false, &bare, IDCANCEL},
      {"Enter with the template's default push button", {VK_RETURN}, false, &next, 1000},
      {"Enter at a disabled default push button, then Escape", {VK_RETURN, VK_ESCAPE}, false, &disabledNext, IDCANCEL},
  };
  for (const KeyCase& c : cases) {
    SCOPED_TRACE(c.what);
    for (UINT vk : c.keys) {
      InjectKey(vk, true);
      InjectKey(vk, false);
    }
    EXPECT_EQ(DialogBoxIndirectParamW(nullptr, c.tmpl->get(), nullptr,
                                      c.withDefault ? EndOnCommandWithDefault : EndOnCommand, 0),
              c.expected);
  }
}

// A held key goes on with its press: its repeats act only where its press acted. An Enter
// or Escape pressed beneath a dialog or a box and held as it comes up presses nothing
// there, nor does Space held over a box's button; the next fresh key acts at once.
TEST_F(Dialogs, AKeyHeldAsADialogOrABoxComesUpActsOnlyAtItsNextPress) {
  TemplateBuilder bare(WS_POPUP, 0, 0, 100, 50, u"Keys");
  const struct {
    const char* what;
    UINT held;     // pressed beneath, then repeated three times and released in the dialog
    UINT fresh;    // then pressed and released there
    bool box;      // an OK/Cancel box rather than a dialog
    INT_PTR expected;
  } cases[] = {
      {"Enter held, then Escape", VK_RETURN, VK_ESCAPE, false, IDCANCEL},
      {"Escape held, then Enter", VK_ESCAPE, VK_RETURN, false, IDOK},
      {"Enter held over a box, then Escape", VK_RETURN, VK_ESCAPE, true, IDCANCEL},
      {"Escape held over a box, then Enter", VK_ESCAPE, VK_RETURN, true, IDOK},
      {"Space held over a box's focused OK, then Escape", VK_SPACE, VK_ESCAPE, true, IDCANCEL},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    HWND main = Top({0, 0, 480, 272}, RGB(1, 2, 3), u"Main");
    PumpMessages();
    InjectKey(c.held, true);
    PumpMessages();  // the press goes to the window beneath, which does nothing with it
    for (int i = 0; i < 3; ++i) InjectKey(c.held, true);
    InjectKey(c.held, false);
    InjectKey(c.fresh, true);
    InjectKey(c.fresh, false);
    if (c.box) {
      plat::user::HoldNextMessageBox();
      EXPECT_EQ(MessageBoxW(main, u"LoadSkinPackage Failed", u"DUX", MB_OKCANCEL), c.expected);
    } else {
      EXPECT_EQ(DialogBoxIndirectParamW(nullptr, bare.get(), main, EndOnCommand, 0), c.expected);
    }
    DestroyWindow(main);
    PumpMessages();
  }
}

INT_PTR CALLBACK CountClicks(HWND dlg, UINT msg, WPARAM w, LPARAM) {
  if (msg == WM_INITDIALOG) return TRUE;
  if (msg == WM_COMMAND && HIWORD(w) == BN_CLICKED) {
    SetWindowLongW(dlg, DWL_USER, GetWindowLongW(dlg, DWL_USER) + 1);
    return TRUE;
  }
  return FALSE;
}

// Space pressed on a dialog's button whose window then gets no keys for a while (a box
// over it, a page hidden and shown again): the press is over, and its release clicks
// nothing, the button drawn up again; the next Space clicks once.
TEST_F(Dialogs, APressCutByABoxOrAHiddenPageClicksNothingAtItsRelease) {
  TemplateBuilder t(WS_POPUP | WS_VISIBLE, 0, 0, 100, 60, u"Page");
  t.Item(0x0080, u"Go", 77, WS_TABSTOP, 60, 40, 30, 14);
  const struct {
    const char* what;
    void (*cut)(HWND dialog);
  } cases[] = {
      {"a box over it",
       [](HWND d) {
         EnableWindow(d, FALSE);
         EnableWindow(d, TRUE);
       }},
      {"hidden and shown again",
       [](HWND d) {
         ShowWindow(d, SW_HIDE);
         ShowWindow(d, SW_SHOW);
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    HWND dlg = CreateDialogIndirectParamW(nullptr, t.get(), nullptr, CountClicks, 0);
    ASSERT_NE(dlg, nullptr);
    PumpMessages();
    HWND button = GetDlgItem(dlg, 77);
    ASSERT_EQ(GetFocus(), button);
    InjectKey(VK_SPACE, true);
    PumpMessages();
    EXPECT_TRUE(SendMessageW(button, BM_GETSTATE, 0, 0) & BST_PUSHED);
    c.cut(dlg);
    SetFocus(button);
    InjectKey(VK_SPACE, true);  // still held
    InjectKey(VK_SPACE, false);
    PumpMessages();
    EXPECT_EQ(GetWindowLongW(dlg, DWL_USER), 0);
    EXPECT_FALSE(SendMessageW(button, BM_GETSTATE, 0, 0) & BST_PUSHED);
    InjectKey(VK_SPACE, true);
    InjectKey(VK_SPACE, false);
    PumpMessages();
    EXPECT_EQ(GetWindowLongW(dlg, DWL_USER), 1);
    DestroyWindow(dlg);
    PumpMessages();
  }
}

TEST_F(Dialogs, TemplateLaysOutControlsInDialogUnits) {
  HWND main = Top({0, 0, 480, 272}, RGB(1, 2, 3), u"Main");
  TemplateBuilder t(WS_POPUP | WS_VISIBLE | DS_SETFONT, 0, 0, 307, 187, u"Page");
  t.Item(0x0082, u"Label", 1001, 0, 16, 8, 64, 11).Item(0x0080, u"OK", IDOK, WS_TABSTOP, 32, 16, 50, 14);
  HWND dlg = CreateDialogIndirectParamW(nullptr, t.get(), main, EndOnCommand, 0);
  ASSERT_NE(dlg, nullptr);
  RECT r;
  GetWindowRect(dlg, &r);
  EXPECT_EQ(r.right - r.left, 480);  // the documented base units: this template fills the screen
  EXPECT_EQ(r.bottom - r.top, 272);
  EXPECT_EQ(GetParent(dlg), main);
  EXPECT_TRUE(IsWindowVisible(dlg));
  HWND label = GetDlgItem(dlg, 1001);
  ASSERT_NE(label, nullptr);
  GetWindowRect(label, &r);
  EXPECT_EQ(r.left, 25);
  EXPECT_EQ(r.top, 12);
  EXPECT_EQ(r.right, 125);
  WCHAR text[16];
  GetDlgItemTextW(dlg, 1001, text, 16);
  EXPECT_EQ(std::u16string(text), u"Label");
  EXPECT_EQ(GetFocus(), GetDlgItem(dlg, IDOK));  // WM_INITDIALOG returned TRUE: the first tab stop
  EXPECT_NE(SendMessageW(dlg, WM_GETFONT, 0, 0), 0);
  PumpMessages();
  DestroyWindow(dlg);
}

TEST_F(Dialogs, DamagedTemplatesFailCleanly) {
  TemplateBuilder t(WS_POPUP | DS_SETFONT, 0, 0, 100, 50, u"Whole");
  t.Item(0x0082, u"Some text", 1, 0, 0, 0, 10, 10).Item(0x0080, u"OK", IDOK, 0, 0, 20, 10, 10);
  const std::vector<BYTE>& full = t.bytes();
  ASSERT_NE(plat::user::CreateDialogFromBytes(nullptr, full.data(), full.size(), nullptr, EndOnCommand, 0), nullptr);
  // Every truncation that cuts into a header, a string or an item fails; none reads past its end.
  size_t lastItemEnd = full.size();
  for (size_t n = 0; n < lastItemEnd; ++n) {
    std::vector<BYTE> cut(full.begin(), full.begin() + static_cast<std::ptrdiff_t>(n));
    HWND h = plat::user::CreateDialogFromBytes(nullptr, cut.data(), cut.size(), nullptr, EndOnCommand, 0);
    EXPECT_EQ(h, nullptr) << "length " << n;
    if (h) DestroyWindow(h);
  }
  std::vector<BYTE> many = full;
  many[8] = 0xFF;  // claims 255 items
  EXPECT_EQ(plat::user::DialogBoxFromBytes(nullptr, many.data(), many.size(), nullptr, EndOnCommand, 0), -1);
}

TEST_F(Dialogs, DialogInitDataFillsComboBoxes) {
  std::vector<std::u16string> added;
  static std::vector<std::u16string>* sink;
  sink = &added;
  WNDCLASSW wc{};
  wc.lpszClassName = u"FakeCombo";
  wc.lpfnWndProc = [](HWND h, UINT m, WPARAM w, LPARAM l) -> LRESULT {
    if (m == 0x0143) sink->push_back(reinterpret_cast<LPCWSTR>(l));
    return DefWindowProcW(h, m, w, l);
  };
  ASSERT_NE(RegisterClassW(&wc), 0);
  HWND dlg = Top({0, 0, 100, 100}, 0);
  CreateWindowExW(0, u"FakeCombo", u"", WS_CHILD, 0, 0, 10, 10, dlg, reinterpret_cast<HMENU>(1000), nullptr, nullptr);
  // {id, 0x403, length, bytes} records, ended by a zero id; "Caf\xE9" is Windows-1252.
  const BYTE init[] = {0xE8, 0x03, 0x03, 0x04, 5, 0, 0, 0, 'C', 'a', 'f', 0xE9, 0,
                       0xE8, 0x03, 0x03, 0x04, 3, 0, 0, 0, 'T', 'w', 0, 0, 0};
  EXPECT_TRUE(plat::user::ApplyDialogInitData(dlg, init, sizeof init));
  EXPECT_EQ(added, (std::vector<std::u16string>{u"Caf\u00E9", u"Tw"}));
  added.clear();
  const BYTE damaged[] = {0xE8, 0x03, 0x03, 0x04, 0xFF, 0, 0, 0, 'x'};  // length past the end
  EXPECT_FALSE(plat::user::ApplyDialogInitData(dlg, damaged, sizeof damaged));
  EXPECT_TRUE(added.empty());
}

struct BoxCase {
  const char* what;
  UINT type;
  int queued;  // 0: none
  int expected;
};

TEST_F(Dialogs, MessageBoxesAreJournaledAndAnsweredWithoutBlocking) {
  const BoxCase cases[] = {
      {"OK box", MB_OK, 0, IDOK},
      {"yes/no: the first button", MB_YESNO, 0, IDYES},
      {"yes/no, second button default", MB_YESNO | MB_DEFBUTTON2, 0, IDNO},
      {"queued answer", MB_YESNO, IDNO, IDNO},
      {"retry/cancel", MB_RETRYCANCEL | MB_ICONERROR, 0, IDRETRY},
  };
  for (const BoxCase& c : cases) {
    SCOPED_TRACE(c.what);
    if (c.queued) plat::user::QueueMessageBoxAnswer(c.queued);
    EXPECT_EQ(MessageBoxW(nullptr, u"Create GraphBuilder failed.", u"ORB", c.type), c.expected);
    auto boxes = journal().Entries("msgbox");
    ASSERT_FALSE(boxes.empty());
    EXPECT_EQ(boxes.back().Str("text"), "Create GraphBuilder failed.");
    EXPECT_EQ(boxes.back().Str("caption"), "ORB");
    EXPECT_EQ(boxes.back().Int("answer"), c.expected);
  }
}

// What a held box looked like to the program's timer while it waited.
struct WhileHeld {
  HWND main = nullptr;
  RECT box{};
  bool mainEnabled = true;
  int answer = 0;
} gHeld;

void CALLBACK LookAndAnswer(HWND hwnd, UINT, UINT_PTR id, DWORD) {
  KillTimer(hwnd, id);
  GetWindowRect(GetActiveWindow(), &gHeld.box);
  gHeld.mainEnabled = IsWindowEnabled(gHeld.main) != FALSE;
  plat::user::AnswerShownMessageBox(gHeld.answer);
}

// Whatever it says, a held box stays within the screen's edges, over a window that takes
// no input meanwhile and has it back after; the program's timers go on while it waits.
TEST_F(Dialogs, AHeldBoxFitsTheScreenWhateverItSays) {
  gHeld = WhileHeld{};
  gHeld.main = Top({0, 0, 480, 272}, RGB(1, 2, 3), u"Main");
  PumpMessages();
  std::u16string longText;
  for (int i = 0; i < 60; ++i) longText += u"Every word of this sentence wraps onto the next line. ";
  const std::u16string longWord(400, u'W'), longCaption(300, u'C');
  const struct {
    const char* what;
    const std::u16string text, caption;
    UINT type;
  } cases[] = {
      {"empty", u"", u"ORB", MB_OK},
      {"long text", longText, u"ORB", MB_YESNOCANCEL | MB_ICONWARNING},
      {"one long word", longWord, u"ORB", MB_ABORTRETRYIGNORE | MB_ICONERROR},
      {"long caption", u"x", longCaption, MB_OKCANCEL | MB_ICONINFORMATION},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    gHeld.answer = 40 + static_cast<int>(&c - cases);
    plat::user::HoldNextMessageBox();
    SetTimer(gHeld.main, 1, 100, LookAndAnswer);
    EXPECT_EQ(MessageBoxW(gHeld.main, c.text.c_str(), c.caption.c_str(), c.type), gHeld.answer);
    EXPECT_GE(gHeld.box.left, 8);
    EXPECT_GE(gHeld.box.top, 8);
    EXPECT_LE(gHeld.box.right, 472);
    EXPECT_LE(gHeld.box.bottom, 264);
    EXPECT_LT(gHeld.box.left, gHeld.box.right);
    EXPECT_FALSE(gHeld.mainEnabled);
    EXPECT_TRUE(IsWindowEnabled(gHeld.main));
    EXPECT_EQ(GetActiveWindow(), gHeld.main);
    EXPECT_EQ(journal().Entries("msgbox").back().Int("answer"), gHeld.answer);
  }
}

// What the program does beneath a held box on its timer, and what the box had then.
struct Beneath {
  HWND main = nullptr, page = nullptr;
  void (*act)(HWND page) = nullptr;
  HWND box = nullptr, activeAfter = nullptr, focusParent = nullptr;
  int focusId = 0;
} gBeneath;

void CALLBACK GiveUp(HWND hwnd, UINT, UINT_PTR id, DWORD) {
  KillTimer(hwnd, id);
  plat::user::AnswerShownMessageBox(-7);  // Escape went elsewhere: the test fails, not hangs
}

void CALLBACK ActBeneathTheBox(HWND hwnd, UINT, UINT_PTR id, DWORD) {
  KillTimer(hwnd, id);
  gBeneath.box = GetActiveWindow();
  gBeneath.act(gBeneath.page);
  gBeneath.activeAfter = GetActiveWindow();
  gBeneath.focusParent = GetParent(GetFocus());
  gBeneath.focusId = GetDlgCtrlID(GetFocus());
  InjectKey(VK_ESCAPE, true);
  InjectKey(VK_ESCAPE, false);
  SetTimer(hwnd, 9, 5000, GiveUp);
}

// Whatever the program shows or brings forward beneath its box (a page shown, a page
// brought to the foreground at a video's end, a window made meanwhile), the box keeps
// the activation and the focus on its button, and Escape answers it.
TEST_F(Dialogs, ABoxKeepsTheActivationAndItsKeysWhateverTheProgramDoesBeneathIt) {
  const struct {
    const char* what;
    bool pageShown;
    void (*act)(HWND page);
  } cases[] = {
      {"a page shown", false, [](HWND p) { ShowWindow(p, SW_SHOWNORMAL); }},
      {"a page shown and given the focus", false,
       [](HWND p) {
         ShowWindow(p, SW_SHOWNORMAL);
         SetFocus(p);
       }},
      {"a page brought to the foreground", true,
       [](HWND p) {
         SetFocus(p);
         SetForegroundWindow(p);
       }},
      {"a page made active", true, [](HWND p) { SetActiveWindow(p); }},
      {"a page brought to the top", true, [](HWND p) { BringWindowToTop(p); }},
      {"a window made while the box is up", false,
       [](HWND p) {
         HWND w = CreateWindowExW(0, u"Rec", u"Late", WS_POPUP, 0, 0, 480, 272, GetWindow(p, GW_OWNER), nullptr,
                                  nullptr, nullptr);
         ShowWindow(w, SW_SHOW);
         SetForegroundWindow(w);
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    gBeneath = Beneath{};
    gBeneath.main = Top({0, 0, 480, 272}, RGB(1, 2, 3), u"Main");
    gBeneath.page =
        Top({0, 0, 480, 272}, RGB(4, 5, 6), u"Page", WS_POPUP | (c.pageShown ? WS_VISIBLE : 0), gBeneath.main);
    gBeneath.act = c.act;
    PumpMessages();
    plat::user::HoldNextMessageBox();
    SetTimer(gBeneath.main, 1, 100, ActBeneathTheBox);
    EXPECT_EQ(MessageBoxW(gBeneath.main, u"LoadSkinPackage Failed", u"DUX", MB_OKCANCEL), IDCANCEL);
    KillTimer(gBeneath.main, 9);
    ASSERT_NE(gBeneath.box, nullptr);
    EXPECT_EQ(gBeneath.activeAfter, gBeneath.box);
    EXPECT_EQ(gBeneath.focusParent, gBeneath.box);
    EXPECT_EQ(gBeneath.focusId, IDOK);
    // Answered, the activation returns to the program.
    EXPECT_TRUE(IsWindowEnabled(gBeneath.main));
    EXPECT_NE(GetActiveWindow(), nullptr);
    for (HWND w = GetWindow(gBeneath.main, GW_HWNDFIRST); w;) {
      HWND next = GetWindow(w, GW_HWNDNEXT);
      if (GetWindow(w, GW_OWNER) == gBeneath.main) DestroyWindow(w);
      w = next;
    }
    DestroyWindow(gBeneath.main);
    PumpMessages();
  }
}

}  // namespace

namespace {

INT_PTR CALLBACK EndOnUserMessage(HWND dlg, UINT msg, WPARAM w, LPARAM) {
  if (msg == WM_INITDIALOG) {
    PostMessageW(GetParent(dlg), WM_USER + 1, 0, 0);  // to the owner, through the modal loop
    PostMessageW(dlg, WM_USER + 2, 0, 0);
    return TRUE;
  }
  if (msg == WM_USER + 2) {
    EndDialog(dlg, 5);
    return TRUE;
  }
  return FALSE;
}

// The modal loop shows every retrieved message to the thread's filter first, whatever its
// window (PreTranslateMessage); a message the filter takes is not dispatched.
TEST_F(Dialogs, ModalLoopPassesEveryMessageToTheFilterFirst) {
  HWND main = Top({0, 0, 480, 272}, RGB(1, 2, 3), u"Main");
  PumpMessages();
  std::vector<UINT> filtered;
  auto old = plat::user::SetModalFilter([&](MSG& m) {
    filtered.push_back(m.message);
    return m.message == WM_USER + 1;  // taken: the owner never sees it
  });
  TemplateBuilder t(WS_POPUP, 0, 0, 100, 50, u"Filtered");
  Clear();
  EXPECT_EQ(DialogBoxIndirectParamW(nullptr, t.get(), main, EndOnUserMessage, 0), 5);
  plat::user::SetModalFilter(old);
  EXPECT_NE(std::find(filtered.begin(), filtered.end(), static_cast<UINT>(WM_USER + 1)), filtered.end());
  EXPECT_NE(std::find(filtered.begin(), filtered.end(), static_cast<UINT>(WM_USER + 2)), filtered.end());
  EXPECT_TRUE(Of(WM_USER + 1).empty());
}

}  // namespace

// ---- The focus after another program's window was active --------------------------------
namespace {

// Another program: a thread of its own whose window is shown (and so takes the
// activation and the focus) and then waits.
struct OtherProgram {
  HWND window = nullptr;
  HANDLE thread = nullptr;
  DWORD tid = 0;
};
OtherProgram* gOther = nullptr;

DWORD OtherProgramThread(LPVOID) {
  HWND h =
      CreateWindowExW(0, u"OtherProgram", u"Other", WS_POPUP, 300, 0, 180, 100, nullptr, nullptr, nullptr, nullptr);
  gOther->window = h;
  ShowWindow(h, SW_SHOW);
  MSG m;
  while (GetMessageW(&m, nullptr, 0, 0) > 0) DispatchMessageW(&m);
  DestroyWindow(h);
  return 0;
}

struct Comeback {
  const char* what;
  void (*activate)(HWND dialog);
  bool withButton;  // a push button with the focus: Enter clicks it
  INT_PTR expected;
};

void TapTheDialog(HWND) {
  plat::user::InjectTouch(plat::user::Touch::Down, 20, 20);
  plat::user::InjectTouch(plat::user::Touch::Up, 20, 20);
}

const Comeback* gComeback = nullptr;
bool gOtherHadTheFocus = false;
constexpr int kButtonId = 77;

INT_PTR CALLBACK ComebackProc(HWND dlg, UINT msg, WPARAM w, LPARAM) {
  switch (msg) {
    case WM_INITDIALOG:
      SetTimer(dlg, 1, 100, nullptr);
      SetTimer(dlg, 9, 5000, nullptr);  // the keys never came: the test fails, not hangs
      return TRUE;
    case WM_TIMER:
      KillTimer(dlg, w);
      if (w == 1) {
        gOther->thread = CreateThread(nullptr, 0, OtherProgramThread, nullptr, 0, &gOther->tid);
        SetTimer(dlg, 2, 100, nullptr);
      } else if (w == 2) {
        gOtherHadTheFocus = GetActiveWindow() == gOther->window && GetFocus() == gOther->window;
        gComeback->activate(dlg);
        InjectKey(VK_RETURN, true);
        InjectKey(VK_RETURN, false);
      } else {
        EndDialog(dlg, -7);
      }
      return TRUE;
    case WM_COMMAND:
      EndDialog(dlg, LOWORD(w));
      return TRUE;
  }
  return FALSE;
}

}  // namespace

// A dialog that another program's window took the activation from gets the focus back
// (its control that had it, else itself) when it is tapped, activated or shown again,
// and Enter reaches it; the focus used to stay on the other window.
TEST_F(Dialogs, ADialogActiveAgainTakesTheFocusBackFromAnotherProgram) {
  WNDCLASSW wc{};
  wc.lpfnWndProc = DefWindowProcW;
  wc.lpszClassName = u"OtherProgram";
  ASSERT_NE(RegisterClassW(&wc), 0);
  const Comeback cases[] = {
      {"tapped", TapTheDialog, false, IDOK},
      {"tapped, the button had the focus", TapTheDialog, true, kButtonId},
      {"activated", [](HWND d) { SetActiveWindow(d); }, false, IDOK},
      {"activated, the button had the focus", [](HWND d) { SetActiveWindow(d); }, true, kButtonId},
      {"shown again",
       [](HWND d) {
         ShowWindow(d, SW_HIDE);
         ShowWindow(d, SW_SHOW);
       },
       true, kButtonId},
  };
  TemplateBuilder plain(WS_POPUP, 0, 0, 100, 60, u"Page");
  TemplateBuilder withButton(WS_POPUP, 0, 0, 100, 60, u"Page");
  withButton.Item(0x0080, u"Go", kButtonId, WS_TABSTOP, 60, 40, 30, 14);
  for (const Comeback& c : cases) {
    SCOPED_TRACE(c.what);
    OtherProgram other;
    gOther = &other;
    gComeback = &c;
    gOtherHadTheFocus = false;
    EXPECT_EQ(DialogBoxIndirectParamW(nullptr, (c.withButton ? withButton : plain).get(), nullptr, ComebackProc, 0),
              c.expected);
    EXPECT_TRUE(gOtherHadTheFocus);
    ASSERT_NE(other.thread, nullptr);
    PostThreadMessageW(other.tid, WM_QUIT, 0, 0);
    EXPECT_EQ(WaitForSingleObject(other.thread, 5000), WAIT_OBJECT_0);
    CloseHandle(other.thread);
    gOther = nullptr;
  }
}

namespace {

struct Stacked {
  HWND main = nullptr;
  const TemplateBuilder* tmpl = nullptr;
  std::vector<std::string> ended;  // "page N: code", in order
};
Stacked* gStacked = nullptr;

// Page 1 opens page 2 over itself, both owned by the main window (which page 1's loop
// keeps disabled); the keys are pressed once page 2 is up.
INT_PTR CALLBACK StackedProc(HWND dlg, UINT msg, WPARAM w, LPARAM l) {
  switch (msg) {
    case WM_INITDIALOG:
      SetWindowLongW(dlg, DWL_USER, l);
      SetTimer(dlg, 1, 100, nullptr);
      SetTimer(dlg, 9, 5000, nullptr);  // an Escape went elsewhere: the test fails, not hangs
      return TRUE;
    case WM_TIMER: {
      KillTimer(dlg, w);
      if (w == 9) {
        EndDialog(dlg, -7);
        return TRUE;
      }
      if (GetWindowLongW(dlg, DWL_USER) == 1) {
        INT_PTR inner = DialogBoxIndirectParamW(nullptr, gStacked->tmpl->get(), gStacked->main, StackedProc, 2);
        gStacked->ended.push_back("page 2: " + std::to_string(inner));
      } else {
        for (int i = 0; i < 2; ++i) {
          InjectKey(VK_ESCAPE, true);
          InjectKey(VK_ESCAPE, false);
        }
      }
      return TRUE;
    }
    case WM_COMMAND:
      EndDialog(dlg, LOWORD(w));
      return TRUE;
  }
  return FALSE;
}

}  // namespace

// Escape on a page opened from a page closes that page; the next Escape closes the page
// beneath, which took the activation and the focus back (not the disabled main window).
TEST_F(Dialogs, EscapeClosesThePageOnTopThenThePageBeneath) {
  HWND main = Top({0, 0, 480, 272}, RGB(1, 2, 3), u"Main");
  TemplateBuilder t(WS_POPUP, 0, 0, 307, 187, u"Page");
  Stacked s;
  s.main = main;
  s.tmpl = &t;
  gStacked = &s;
  INT_PTR outer = DialogBoxIndirectParamW(nullptr, t.get(), main, StackedProc, 1);
  gStacked = nullptr;
  s.ended.push_back("page 1: " + std::to_string(outer));
  EXPECT_EQ(s.ended, (std::vector<std::string>{"page 2: 2", "page 1: 2"}));  // IDCANCEL each
  EXPECT_EQ(GetActiveWindow(), main);
  EXPECT_TRUE(IsWindowEnabled(main));
}
