// The pages in-process: each page's screen from its skin, the controls handed over at
// creation, the skin switch that creates nothing, the page events and the registry's
// skin set.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <vector>

#include "dux_app.h"
#include "dux_dlg.h"
#include "dux_in_process.h"
#include "dux_pages.h"
#include "dux_resource.h"
#include "dux_skin_fixture.h"
#include "gdi/screen.h"
#include "list_view.h"
#include "skin_controls_ex.h"
#include "skin_page.h"
#include "testing/device_test.h"
#include "user/user.h"

namespace {

using namespace duxskin;

// Creates the key under HKEY_CURRENT_USER if needed and writes a REG_SZ value. The byte size
// counts the terminating null: "play.xml" is (8 + 1) × 2 = 18 bytes. The ASSERT in a void helper
// returns from this helper only, and the test goes on.
void SetString(const std::u16string& key, const char16_t* name, const std::u16string& value) {
  HKEY k = nullptr;
  ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, key.c_str(), 0, nullptr, 0, 0, nullptr, &k, nullptr), ERROR_SUCCESS);
  RegSetValueExW(k, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                 static_cast<DWORD>((value.size() + 1) * sizeof(char16_t)));
  RegCloseKey(k);
}

// Same as SetString, but writes a four-byte REG_DWORD.
void SetDword(const std::u16string& key, const char16_t* name, DWORD value) {
  HKEY k = nullptr;
  ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, key.c_str(), 0, nullptr, 0, 0, nullptr, &k, nullptr), ERROR_SUCCESS);
  RegSetValueExW(k, name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value), sizeof value);
  RegCloseKey(k);
}

// Registers one skin set under Software\DUX\<subkey>: its path plus the four page description file
// names. Every set gets the same file names, so sets here differ only by path.
void RegisterSet(const std::u16string& subkey, const std::u16string& skinPath) {
  const std::u16string key = u"Software\\DUX\\" + subkey;
  SetString(key, u"SkinPath", skinPath);
  SetString(key, u"BrowserFileName", u"browser.xml");
  SetString(key, u"ControlFileName", u"control.xml");
  SetString(key, u"PlayFileName", u"play.xml");
  SetString(key, u"MTPFileName", u"mtp.xml");
}

// Before each test, set 0 is written as a folder and set 1 as a ZIP package, both registered as
// subkeys "0" and "1", and then DUX is started. No CurrentSkinID is written, and the tests below
// expect the pages to come up in set 0.
class DuxPagesTest : public plat::testing::DeviceTest {
 protected:
  DuxPagesTest() : DeviceTest(true, "DUX") {}
  void SetUp() override {
    DeviceTest::SetUp();
    WriteFolder(HostPath("ResidentFlash/DUX/skins/set0"), MakeSkinSet(0));
    WriteHostFile("ResidentFlash/DUX/skins/set1.zip", Package(MakeSkinSet(1)));
    RegisterSet(u"0", u"skins\\set0\\");
    RegisterSet(u"1", u"skins\\set1.zip");
    ASSERT_TRUE(dux_.Start());
    app_ = dux_.app.get();
    dialog_ = dux_.dialog.get();
    ASSERT_NE(g_pEventRouter, nullptr);
    // The pages have been built by the dialog's creation; pumping runs whatever they posted while
    // being made.
    Pump();
  }
  void TearDown() override {
    dux_.Stop();
    DeviceTest::TearDown();
  }

  // Three rounds of draining the queue, 20 ms apart. This also handles messages posted while
  // dispatching or shortly after. It waits a fixed time, not for a condition.
  static void Pump() {
    MSG msg;
    for (int i = 0; i < 3; ++i) {
      while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
        TranslateMessage(&msg);
        DispatchMessageW(&msg);
      }
      Sleep(20);
    }
  }

  CSkinPage* Page(const char16_t* name) { return app_->Pages()[name].get(); }

  // Only that page shown; the screen as a person sees it, kept for a look.
  Shot ShowOnly(const char16_t* name, const std::string& shotName) {
    // The named page is shown and every other page hidden, so the screenshot holds only that page.
    // The comparison is on string contents.
    for (auto& page : app_->Pages()) page.second->ShowWindow(page.first == name ? SW_SHOW : SW_HIDE);
    Pump();
    const std::string path = plat::testing::OutputDir() + "/dux_" + shotName + ".png";
    // The screenshot is written to the output directory, where it stays for a look, and is read
    // back as a Shot.
    EXPECT_TRUE(plat::gdi::Screen::Current().WritePng(path));
    return ReadShot(path);
  }

  // Records what the router runs under these names.
  void Record(std::initializer_list<const char16_t*> names) {
    for (const char16_t* name : names) {
      std::u16string n = name;
      // Each delegate appends its name and argument to fired_ in the order the router runs them.
      // The name is captured as a string copy.
      g_pEventRouter->Register(n, 0, new CFunctionDelegate([this, n](DWORD, EventArg arg) {
                                 fired_.push_back({n, arg});
                               }));
    }
  }

  // Child counts keyed by page name. Comparing two of these maps shows whether any page gained or
  // lost a control.
  std::map<std::u16string, int> ChildCounts() {
    std::map<std::u16string, int> counts;
    for (auto& page : app_->Pages()) counts[page.first] = page.second->ChildCount();
    return counts;
  }

  duxtest::InProcessDux dux_;
  CVideoPlayerApp* app_ = nullptr;
  CVideoPlayerDlg* dialog_ = nullptr;
  std::vector<std::pair<std::u16string, EventArg>> fired_;
};

// Each page, shown alone, must show set 0's background for its own page index in a region that
// none of its controls cover. The RECTs are left, top, right, bottom.
TEST_F(DuxPagesTest, EveryPageShowsItsOwnSkin) {
  const struct {
    const char16_t* name;
    int index;
    RECT bare;  // a part of the page no control covers
  } pages[] = {
      {u"browser", kBrowserPage, {0, 40, 18, 200}},
      {u"play", kPlayPage, {0, 0, 480, 90}},
      {u"control", kControlPage, {0, 0, 480, 100}},
      {u"mtp", kMtpPage, {0, 0, 480, 90}},
  };
  for (const auto& p : pages) {
    Shot shot = ShowOnly(p.name, plat::ToUtf8(p.name));
    ASSERT_TRUE(shot.ok());
    EXPECT_GT(ShowsBackground(shot, 0, p.index, p.bare.left, p.bare.top, p.bare.right, p.bare.bottom), 0.99)
        << plat::ToUtf8(p.name);
  }
  Shot control = ShowOnly(u"control", "control");
  EXPECT_GT(ShowsFace(control, kControlBack, BackFace(0)), 0.99);
  EXPECT_GT(ShowsFace(control, kPlayButton, BackFace(0) + 0x101010), 0.99);
}

// After the build, every control pointer in the app's playback and browser groups is set, and each
// sits on the expected page.
TEST_F(DuxPagesTest, TheSpecialControlsAreHandedOver) {
  const PlaybackControls& playback = app_->Playback();
  const BrowserControls& browser = app_->Browser();
  // The controls have different types; casting each to const void* puts them in one list for the
  // null check.
  for (const void* control :
       {static_cast<const void*>(playback.resumeButton), static_cast<const void*>(playback.playButton),
        static_cast<const void*>(playback.loadingSlider), static_cast<const void*>(playback.positionSlider),
        static_cast<const void*>(playback.titleLabel), static_cast<const void*>(playback.timeLabel),
        static_cast<const void*>(playback.durationLabel), static_cast<const void*>(browser.title),
        static_cast<const void*>(browser.pageUp), static_cast<const void*>(browser.pageDown),
        static_cast<const void*>(browser.clock), static_cast<const void*>(browser.battery),
        static_cast<const void*>(browser.videoList)})
    EXPECT_NE(control, nullptr);
  EXPECT_EQ(playback.playPage, Page(u"play"));
  EXPECT_EQ(playback.controlPage, Page(u"control"));
  EXPECT_EQ(playback.resumeButton, Page(u"browser")->FindChild(u"browser_resume"));
  EXPECT_EQ(playback.resumeButton->m_nType, 1);  // a toggle
  EXPECT_FALSE(browser.pageUp->IsWindowEnabled());
  EXPECT_FALSE(browser.pageDown->IsWindowEnabled());
  // The device clock starts at 12:00:00, so the clock label was set to "12:00" when it was made.
  EXPECT_EQ(std::u16string(browser.clock->m_strText.GetString()), u"12:00");
  EXPECT_EQ(browser.battery->m_nValue, 80);  // the power fake starts at 80 %
  // Children are numbered from 1000 in the order of the skin's records.
  EXPECT_EQ(GetDlgCtrlID(Page(u"browser")->FindChild(u"browser_back")->m_hWnd), 1000);
  EXPECT_EQ(GetDlgCtrlID(Page(u"browser")->FindChild(u"browser_resume")->m_hWnd), 1001);
}

// Switching to set 1 and reloading leaves every page's child count unchanged. browser_extra, which
// exists only in set 1, is not created. browser_down, which set 1 lacks, stays the same window.
TEST_F(DuxPagesTest, ASkinSwitchCreatesAndRemovesNoControl) {
  const auto before = ChildCounts();
  CWnd* down = Page(u"browser")->FindChild(u"browser_down");
  SetDword(u"Software\\DUX", u"CurrentSkinID", 1);
  // The reload context is given the app and the dialog whose pages it re-skins.
  PageBuildContext context(app_, dialog_);
  ReloadAllSkins(context);
  EXPECT_EQ(ChildCounts(), before);
  EXPECT_EQ(Page(u"browser")->FindChild(u"browser_extra"), nullptr);
  EXPECT_EQ(Page(u"browser")->FindChild(u"browser_down"), down);
  for (const auto& p : {std::make_pair(u"browser", kBrowserPage), std::make_pair(u"control", kControlPage),
                        std::make_pair(u"mtp", kMtpPage), std::make_pair(u"play", kPlayPage)}) {
    Shot shot = ShowOnly(p.first, "night_" + plat::ToUtf8(p.first));
    // The top-left corner of each page must show set 1's background for that page.
    EXPECT_GT(ShowsBackground(shot, 1, p.second, 0, 0, 18, 40), 0.99) << plat::ToUtf8(p.first);
  }
  // The title takes the new skin's text for the browser's state.
  EXPECT_EQ(std::u16string(app_->Browser().title->m_strText.GetString()), u"No media 1");
}

// Two records of one id make two controls; the page keeps and ends both.
TEST_F(DuxPagesTest, APageKeepsTwoControlsOfTheSameId) {
  auto page = std::make_unique<CSkinPage>();
  // The page is handed over to CreatePage and is reached afterwards by its name through Pages().
  ASSERT_TRUE(CreatePage(*app_, dialog_, std::move(page), u"twice"));
  CSkinPage* twice = Page(u"twice");
  auto* first = new CSkinButtonEx;
  auto* second = new CSkinButtonEx;
  EXPECT_TRUE(twice->CreateChild(SKIN_CHILD_BUTTON, u"same", first));
  EXPECT_TRUE(twice->CreateChild(SKIN_CHILD_BUTTON, u"same", second));
  EXPECT_EQ(twice->ChildCount(), 2);
  // FindChild returns the first control of a duplicated id. The second gets the next dialog id,
  // 1001, after 1000.
  EXPECT_EQ(twice->FindChild(u"same"), first);
  EXPECT_EQ(GetDlgCtrlID(second->m_hWnd), 1001);
  twice->DestroyWindow();
  EXPECT_EQ(twice->ChildCount(), 0);
}

TEST_F(DuxPagesTest, KeysAndTapsFireThePageAndControlNames) {
  Record({u"control_keydown", u"control_keyup", u"browser", u"browser_back", u"title"});
  CSkinPage* control = Page(u"control");
  MSG down{}, up{};
  down.hwnd = up.hwnd = control->m_hWnd;
  down.message = WM_KEYDOWN;
  up.message = WM_KEYUP;
  down.wParam = up.wParam = VK_LEFT;
  // Calling PreTranslateMessage directly fires the key events at once, before any pumping. That is
  // why they are the first two entries in fired_.
  control->PreTranslateMessage(&down);
  control->PreTranslateMessage(&up);
  // A tap on a label fires its id (its click) and the page's name (its forwarded pen-up).
  ShowOnly(u"browser", "tap");
  HWND title = Page(u"browser")->FindChild(u"title")->m_hWnd;
  SendMessageW(title, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(10, 10));
  SendMessageW(title, WM_LBUTTONUP, 0, MAKELPARAM(10, 10));
  Pump();
  using Fired = std::vector<std::pair<std::u16string, EventArg>>;
  const Fired keys = {{u"control_keydown", VK_LEFT}, {u"control_keyup", VK_LEFT}};
  ASSERT_GE(fired_.size(), 2u);
  EXPECT_EQ(Fired(fired_.begin(), fired_.begin() + 2), keys);
  // The tap's two events are sorted, since the test does not fix their order. The set must be
  // exactly "browser" and "title", each once; browser_back, though recorded, must not fire.
  std::vector<std::u16string> rest;
  for (size_t i = 2; i < fired_.size(); ++i) rest.push_back(fired_[i].first);
  std::sort(rest.begin(), rest.end());
  EXPECT_EQ(rest, (std::vector<std::u16string>{u"browser", u"title"}));
}

TEST_F(DuxPagesTest, EnterLeavesThePageAndEnterControlFollowsItsFlag) {
  CSkinPage* browser = Page(u"browser");
  ShowOnly(u"browser", "enter");
  MSG enter{};
  enter.hwnd = browser->m_hWnd;
  enter.message = WM_KEYDOWN;
  enter.wParam = VK_RETURN;
  browser->PreTranslateMessage(&enter);
  // Neither Enter through PreTranslateMessage nor an IDOK command may hide the browser.
  browser->SendMessage(WM_COMMAND, IDOK, 0);
  Pump();
  EXPECT_TRUE(browser->IsWindowVisible());

  Record({u"control_back"});
  CSkinPage* control = Page(u"control");
  // With the flag cleared, EnterControl hides the page, fires control_back once and sets the flag
  // again. The next call shows the page and fires nothing.
  control->m_bShowOnEnter = FALSE;
  control->EnterControl(0, 0);
  EXPECT_FALSE(control->IsWindowVisible());
  EXPECT_TRUE(control->m_bShowOnEnter);
  ASSERT_EQ(fired_.size(), 1u);
  EXPECT_EQ(fired_[0].first, u"control_back");
  control->EnterControl(0, 0);
  EXPECT_TRUE(control->IsWindowVisible());
  EXPECT_EQ(fired_.size(), 1u);
}

TEST_F(DuxPagesTest, ActivationGivesTheListTheFocusWhileTheBrowserShows) {
  // Back from another window: the keys go to the list again, unless a video's page
  // covers the browser, whose keys they are then.
  CGenericLstView* list = app_->Browser().videoList;
  ASSERT_NE(list, nullptr);
  HWND other =
      CreateWindowExW(0, u"STATIC", u"other", WS_POPUP | WS_VISIBLE, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
  // For each page in turn, focus is moved to another window and WM_ACTIVATE is sent. The list must
  // get the focus only when the browser is the page shown.
  for (const char16_t* shown : {u"browser", u"play"}) {
    ShowOnly(shown, "activation");
    SetFocus(other);
    dialog_->SendMessage(WM_ACTIVATE, WA_ACTIVE, reinterpret_cast<LPARAM>(other));
    // Comparing against a u16string compares text, not pointers.
    EXPECT_EQ(GetFocus() == list->m_hWnd, shown == std::u16string(u"browser")) << plat::ToUtf8(shown);
  }
  DestroyWindow(other);
}

// CurrentSkinID 10 selects subkey "a". A ControlFileName of SKIN_PATH_CHARS characters and a
// PlayFileName stored as a DWORD each leave their field empty. The other fields are read as
// written.
TEST_F(DuxPagesTest, TheSkinSetComesFromItsSubkeyAndBadValuesLeaveFieldsEmpty) {
  const std::u16string tooLong(SKIN_PATH_CHARS, u'x');
  SetDword(u"Software\\DUX", u"CurrentSkinID", 10);
  RegisterSet(u"a", u"skins\\set1.zip");
  SetString(u"Software\\DUX\\a", u"ControlFileName", tooLong);
  SetDword(u"Software\\DUX\\a", u"PlayFileName", 7);
  // A context made without the app or dialog; ReadSkinSet only fills its fields from the registry.
  PageBuildContext context;
  ReadSkinSet(context);
  EXPECT_EQ(std::u16string(context.skinPath), u"skins\\set1.zip");
  EXPECT_EQ(std::u16string(context.browserFile), u"browser.xml");
  EXPECT_EQ(std::u16string(context.controlFile), u"");
  EXPECT_EQ(std::u16string(context.playFile), u"");
  EXPECT_EQ(std::u16string(context.mtpFile), u"mtp.xml");
  // Exactly as long as the field allows.
  SetString(u"Software\\DUX\\a", u"ControlFileName", tooLong.substr(1));
  // Reading again into the same context replaces controlFile; a value of SKIN_PATH_CHARS − 1
  // characters is kept in full.
  ReadSkinSet(context);
  EXPECT_EQ(std::u16string(context.controlFile), tooLong.substr(1));
}

}  // namespace
