// A controller for tests of the windows alone: it takes the views, shows titles and
// song texts, and reports the first library build as finished so that the
// library-update screen makes way for the player. It starts no thread and plays nothing.
#include "orb_test_util.h"
#include "play_queue.h"
#include "player_controller.h"
#include "player_dlg.h"
#include "player_views.h"

namespace {

class CStubController final : public IPlayerController {
 public:
  // Returns FALSE and keeps nothing without a window; otherwise stores the handles the later calls
  // use and turns on paging for the three song labels.
  BOOL Init(IPlayerWindow* window, IPlayerDisplay* display, HWND mainWindow) override {
    if (!window) return FALSE;
    m_pWindow = window;
    m_pDisplay = display;
    m_hMain = mainWindow;
    if (CSkinLabel* labels = window->GetSongLabels())
      for (int i = 0; i < 3; ++i) labels[i].EnablePaging(TRUE);
    // The real watch thread builds the libraries and then says so.
    if (m_hMain) ::PostMessageW(m_hMain, WM_STORAGE_UPDATED, 0, 0);
    // TRUE even without a main window, though then WM_STORAGE_UPDATED is never posted.
    return TRUE;
  }
  void OnMtpStarted() override {}
  void SetPlayQueue(IPlayQueue* queue) override { m_pQueue = queue; }
  IPlayQueue* GetPlayQueue() override { return m_pQueue; }
  void OnTick() override {}
  void SetDeadline(UINT) override {}
  void PlayCurrent() override {}
  void ShowCurrentSong() override {}
  void Spare1() override {}
  void TogglePause() override {}
  void Prev(int) override {}
  void Play() override {}
  void Next(int) override {}
  void Stop(BOOL) override {}
  void Minimize() override {}
  void Spare2() override {}
  int GetState() override { return 0; }
  void BeginSeek(int) override {}
  void NotifyVolume(int percent) override {
    if (m_pWindow) m_pWindow->OnVolumeChanged(percent);
  }
  void SeekPercent(int) override {}
  // Goes through NotifyVolume, so a volume set here comes straight back to the window through
  // OnVolumeChanged.
  void SetVolumePercent(int percent) override { NotifyVolume(percent); }
  void OnButtonRepeat(UINT) override {}
  void OnButtonRepeatEnd(UINT) override {}
  BOOL OnKeyDown(UINT) override { return FALSE; }
  BOOL OnKeyUp(UINT) override { return FALSE; }
  LRESULT OnGraphEvent(BOOL) override { return 0; }
  void OnTrackFinished() override {}
  BOOL OnHotKey(UINT) override { return FALSE; }
  LRESULT OnActivate(WPARAM) override { return 0; }
  // Only observer 0 maps to the window; any other index, or 0 before Init, gives FALSE.
  BOOL IsObserverForeground(int index) override { return index == 0 && m_pWindow ? m_pWindow->IsForeground() : FALSE; }
  BOOL IsIdle() override { return TRUE; }
  void SetTitleText(LPCWSTR text) override {
    if (m_pDisplay) m_pDisplay->SetTitleText(text);
  }
  // Fills the title, artist and album labels in that order, skipping a label not yet created and
  // showing a null text as empty; before Init it does nothing.
  void ShowSongTexts(LPCWSTR title, LPCWSTR artist, LPCWSTR album) override {
    if (!m_pWindow) return;
    CSkinLabel* labels = m_pWindow->GetSongLabels();
    LPCWSTR texts[3] = {title, artist, album};
    for (int i = 0; i < 3; ++i)
      if (labels[i].GetSafeHwnd()) labels[i].SetText(texts[i] ? texts[i] : u"");
  }
  void Spare3() override {}
  void DeleteDatabase(UINT) override {}
  void CreateDatabase(UINT) override {}
  void SetStorage(UINT storage) override {
    // Only 0 and 1 are taken; any other value leaves the current index.
    if (storage < 2) m_nStorage = storage;
  }
  UINT GetStorageIndex(int delta) override {
    // Any result outside 0..1 becomes 0: index 1 with delta +1 gives 2, hence 0, and index 0 with
    // delta -1 wraps to 0xFFFFFFFF, also 0.
    UINT index = static_cast<UINT>(static_cast<int>(m_nStorage) + delta);
    return index < 2 ? index : 0;
  }
  CMediaDatabase* GetDatabase() override { return nullptr; }

 private:
  IPlayerWindow* m_pWindow = nullptr;
  IPlayerDisplay* m_pDisplay = nullptr;
  IPlayQueue* m_pQueue = nullptr;
  HWND m_hMain = nullptr;
  UINT m_nStorage = 0;
};

}  // namespace

// The caller owns the result and returns it through DeleteStubController, which deletes it as the
// concrete type.
IPlayerController* CreateStubController() { return new CStubController(); }
void DeleteStubController(IPlayerController* controller) { delete static_cast<CStubController*>(controller); }
