// The now-playing dialog: created hidden and never shown; it holds the play queue and the
// owner-data list through which the queue keeps its row count and reads song paths.
#pragma once

#include <vector>

#include "mfc.h"
#include "play_queue.h"
#include "skin_controls.h"
#include "skin_package.h"

class IPlayerController;

// Repeat modes of the queue (the browser's repeat buttons).
enum QueueRepeatMode { REPEAT_OFF = 0, REPEAT_TRACK = 1, REPEAT_ALL = 2 };

class CNowPlayingDlg : public CDialog, public IPlayQueue {
 public:
  CNowPlayingDlg();
  using CDialog::Create;
  BOOL Create(CWnd* parent);
  void SetController(IPlayerController* controller) { m_pController = controller; }

  // IPlayQueue
  void Redraw(BOOL immediate) override;
  void Clear() override;
  void Select(int row) override;
  LPCWSTR NextPath() override { return StepPath(TRUE); }
  LPCWSTR PrevPath() override { return StepPath(FALSE); }
  LPCWSTR CurrentPath() override;
  int CurrentIndex() override { return m_nCurrent; }
  void SetModes(UINT repeatMode, UINT shuffle) override;
  void SetCount(UINT rows) override;
  void Append(CMediaDatabase* database, UINT songIndex) override;
  CMediaDatabase* GetDatabase() override { return m_pDatabase; }

  // The row count that governs navigation (the list's item count).
  int GetCount() const { return m_nCount; }
  // The play order while shuffle is on, and the current song's place in it.
  const std::vector<int>& GetShuffleOrder() const { return m_order; }
  int GetShufflePosition() const { return m_nShufflePos; }

  // Never filled: the now-playing list keeps its look.
  WCHAR m_szSkinPath[SKIN_PATH_CHARS];
  CSkinListCtrl m_list;

 protected:
  void DoDataExchange(CDataExchange* dx) override;
  BOOL OnInitDialog() override;
  void OnOK() override {}
  void OnCancel() override {}
  afx_msg void OnGetDispInfo(NMHDR* header, LRESULT* result);

  // The row that is next (forward) or previous by the modes, or -1.
  int StepRow(BOOL forward);
  LPCWSTR StepPath(BOOL forward);
  void BuildShuffleOrder(int startRow);
  // Column 0 (title) or 1 (path) of a row into `buffer` of `capacity` characters, cut to
  // fit; FALSE (nothing written) when the row has no song.
  BOOL RowText(int row, int column, LPWSTR buffer, int capacity) const;
  LPCWSTR PathOf(int row);

  IPlayerController* m_pController = nullptr;
  CMediaDatabase* m_pDatabase = nullptr;
  std::vector<UINT> m_songs;      // song index of the database, per row
  WCHAR m_szPath[MAX_PATH];       // the path handed out last
  std::vector<int> m_order;       // shuffle order (rows)
  std::vector<int> m_pool;        // rows not yet drawn while the order is built
  int m_nCount = 0;
  int m_nCurrent = -1;
  int m_nShufflePos = 0;
  UINT m_nShuffle = 0;
  UINT m_nRepeat = REPEAT_OFF;
  DECLARE_MESSAGE_MAP()
};
