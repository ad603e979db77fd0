// The now-playing dialog: created hidden and never shown; it holds the play queue and the
// owner-data list through which the queue keeps its row count and reads song paths.
#pragma once

#include "mfc.h"
#include "play_queue.h"
#include "skin_controls.h"
#include "skin_package.h"

class IPlayerController;

class CNowPlayingDlg : public CDialog, public IPlayQueue {
 public:
  CNowPlayingDlg();
  using CDialog::Create;
  BOOL Create(CWnd* parent);
  void SetController(IPlayerController* controller) { m_pController = controller; }

  // IPlayQueue (an empty queue until the queue's navigation is built).
  void Redraw(BOOL immediate) override;
  void Clear() override;
  void Select(int row) override;
  LPCWSTR NextPath() override { return nullptr; }
  LPCWSTR PrevPath() override { return nullptr; }
  LPCWSTR CurrentPath() override { return nullptr; }
  int CurrentIndex() override { return m_nCurrent; }
  void SetModes(UINT repeatMode, UINT shuffle) override;
  void SetCount(UINT rows) override;
  void Append(CMediaDatabase* database, UINT songIndex) override;
  CMediaDatabase* GetDatabase() override { return m_pDatabase; }

  // Never filled: the now-playing list keeps its look.
  WCHAR m_szSkinPath[SKIN_PATH_CHARS];
  CSkinListCtrl m_list;

 protected:
  void DoDataExchange(CDataExchange* dx) override;
  BOOL OnInitDialog() override;
  void OnOK() override {}
  void OnCancel() override {}

  IPlayerController* m_pController = nullptr;
  CMediaDatabase* m_pDatabase = nullptr;
  int m_nCurrent = -1;
  UINT m_nRepeat = 0;
  UINT m_nShuffle = 0;
};
