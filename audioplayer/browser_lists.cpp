// CLibraryBrowserDlg: what the list shows. The categories and their one drill level,
// filling the list from the media database (count, then fill), a tapped row, the hand-
// over of the shown songs to the play queue, storage rebuilds and finding the queue's
// song again.
#include <new>

#include "browser_dlg.h"
#include "orb_resource.h"
#include "play_queue.h"
#include "player_controller.h"
#include "player_dlg.h"
#include "skin_helpers.h"

// Indexed by BrowseCategory, so the order must match the enum, BROWSE_SONG 0 to BROWSE_PLAYLIST 4;
// FillList looks up the title key here by m_nCategory.
const LPCWSTR g_BrowseCategoryNames[BROWSE_CATEGORIES] = {u"Song", u"Artist", u"Album", u"Genre", u"Playlist"};

// Traced for Artist: the top list is artist names (column 0), a tap on a name shows BROWSE_SONG
// (column 1) filled with that artist's songs, and a tap on one of those songs reaches BROWSE_END
// (column 2) and plays it. The Song category's top list already holds songs, so its column 1 is
// BROWSE_END and a tap plays at once.
const BYTE g_DrillTable[BROWSE_CATEGORIES][3] = {
    {BROWSE_SONG, BROWSE_END, BROWSE_SONG},
    {BROWSE_ARTIST, BROWSE_SONG, BROWSE_END},
    {BROWSE_ALBUM, BROWSE_SONG, BROWSE_END},
    {BROWSE_GENRE, BROWSE_SONG, BROWSE_END},
    {BROWSE_PLAYLIST, BROWSE_SONG, BROWSE_END},
};

namespace {

// The drill step of `category` at `level` (0 top list, 1 a tap on it, 2 a tap below);
// anything outside the table plays the row, so a tap never reads past it.
int DrillStep(int category, int level) {
  if (category < 0 || category >= BROWSE_CATEGORIES || level < 0 || level > 2) return BROWSE_END;
  return g_DrillTable[category][level];
}

// Count, then fill an exact-size buffer; an empty result allocates nothing.
template <typename T, typename CountFn, typename FillFn>
void Query(std::vector<T>& out, CountFn count, FillFn fill) {
  // Emptied first, so every early return below leaves no rows from an earlier query.
  out.clear();
  const DWORD n = count();
  if (n == 0) return;
  // A count too large to allocate gives an empty list instead of letting std::bad_alloc leave
  // Query.
  try {
    out.resize(n);
  } catch (const std::bad_alloc&) {
    out.clear();
    return;
  }
  // The fill writes into the n-entry buffer; any result but MEDIADB_OK discards all of it, so a
  // partly filled buffer is never shown.
  if (fill(out.data()) != MEDIADB_OK) out.clear();
}

}  // namespace

CMediaDatabase* CLibraryBrowserDlg::CurrentDatabase() { return m_pController ? m_pController->GetDatabase() : nullptr; }

// Negative rows, rows past the current vector and null titles all come back as "", which
// OnLButtonUp uses to ignore a tap and OnNotify writes as an empty cell.
LPCWSTR CLibraryBrowserDlg::RowText(int row) const {
  if (row < 0) return u"";
  const size_t i = static_cast<size_t>(row);
  LPCWSTR text = nullptr;
  // m_bSongsShown picks the vector: song rows give their title, name lists give the name itself.
  if (m_bSongsShown) {
    if (i < m_songRows.size()) text = m_songRows[i].title;
  } else if (i < m_names.size()) {
    text = m_names[i];
  }
  return text ? text : u"";
}

// shrink_to_fit gives back the capacity too, so a large earlier list does not keep its memory
// while a small one is shown.
void CLibraryBrowserDlg::FreeRows() {
  m_songRows.clear();
  m_songRows.shrink_to_fit();
  m_names.clear();
  m_names.shrink_to_fit();
}

void CLibraryBrowserDlg::RedrawList() {
  if (!m_list.GetSafeHwnd()) return;
  HDC dc = ::GetDC(m_list.m_hWnd);
  m_list.RedrawItems(dc);
  ::ReleaseDC(m_list.m_hWnd, dc);
}

// Unlike FillList this leaves m_drillPath and the category alone; ReleaseStorage clears the drill
// path itself before calling it.
void CLibraryBrowserDlg::ClearList() {
  FreeRows();
  m_bSongsShown = FALSE;
  if (!m_list.GetSafeHwnd()) return;
  if (m_list.GetItemCount() > 0) m_list.SetItemCount(0);
  m_list.m_nTopIndex = 0;
  m_list.m_nSelected = -1;
  m_list.m_bDrawBackground = TRUE;
  RedrawList();
}

// parent is BROWSE_TOP_LIST or nullptr for a category's top list, otherwise the name tapped one
// level up, which the caller has already pushed onto m_drillPath. With no library the list is
// emptied and the category's button is still checked.
void CLibraryBrowserDlg::FillList(int category, LPCWSTR parent, BOOL redraw) {
  FreeRows();
  if (!m_pController) return;
  CMediaDatabase* db = CurrentDatabase();
  const bool top = parent == BROWSE_TOP_LIST || parent == nullptr;
  if (!db) {
    if (m_list.GetSafeHwnd() && m_list.GetItemCount() > 0) {
      m_list.SetItemCount(0);
      m_list.m_nTopIndex = 0;
    }
    m_bSongsShown = FALSE;
    if (m_list.GetSafeHwnd()) {
      m_list.m_nSelected = -1;
      if (redraw) RedrawList();
    }
  } else {
    int kind = BROWSE_END;
    // At the top the drill path restarts. Below it, the step of the previous level names the list
    // the parent came from: with one pushed name, level 0 of Artist gives BROWSE_ARTIST, so the
    // songs shown are that artist's.
    if (top)
      m_drillPath.clear();
    else
      kind = DrillStep(m_nCategory, static_cast<int>(m_drillPath.size()) - 1);
    // Only BROWSE_SONG uses the parent; the name categories always list every name, and a category
    // outside 0 to 4 leaves both vectors empty.
    if (category == BROWSE_SONG) {
      switch (kind) {
        case BROWSE_ARTIST:
          Query(m_songRows, [&] { return db->GetArtistSongCount(parent); },
                [&](SongRow* out) { return db->GetArtistSongs(parent, out); });
          break;
        case BROWSE_ALBUM:
          Query(m_songRows, [&] { return db->GetAlbumSongCount(parent); },
                [&](SongRow* out) { return db->GetAlbumSongs(parent, out); });
          break;
        case BROWSE_GENRE:
          Query(m_songRows, [&] { return db->GetGenreSongCount(parent); },
                [&](SongRow* out) { return db->GetGenreSongs(parent, out); });
          break;
        case BROWSE_PLAYLIST:
          Query(m_songRows, [&] { return db->GetPlaylistSongCount(parent); },
                [&](SongRow* out) { return db->GetPlaylistSongs(parent, out); });
          break;
        // The Song category's top list, or any kind not listed above, shows every song.
        default:
          Query(m_songRows, [&] { return db->GetSongCount(); }, [&](SongRow* out) { return db->GetAllSongs(out); });
          break;
      }
    } else if (category == BROWSE_ARTIST) {
      Query(m_names, [&] { return db->GetArtistCount(); }, [&](LPCWSTR* out) { return db->GetArtists(out); });
    } else if (category == BROWSE_ALBUM) {
      Query(m_names, [&] { return db->GetAlbumCount(); }, [&](LPCWSTR* out) { return db->GetAlbums(out); });
    } else if (category == BROWSE_GENRE) {
      Query(m_names, [&] { return db->GetGenreCount(); }, [&](LPCWSTR* out) { return db->GetGenres(out); });
    } else if (category == BROWSE_PLAYLIST) {
      Query(m_names, [&] { return db->GetPlaylistCount(); }, [&](LPCWSTR* out) { return db->GetPlaylists(out); });
    }
    const bool songs = category == BROWSE_SONG;
    const int rows = static_cast<int>(songs ? m_songRows.size() : m_names.size());
    m_bSongsShown = songs;
    if (m_list.GetSafeHwnd()) {
      // The count drops to zero and the top row to 0 before the new count is set, so the list
      // starts at its first row; the first row is selected when there is one.
      if (m_list.GetItemCount() > 0) m_list.SetItemCount(0);
      m_list.m_nTopIndex = 0;
      m_list.SetItemCount(rows);
      m_list.m_bDrawBackground = TRUE;
      m_list.m_nSelected = rows > 0 ? 0 : -1;
      if (redraw) RedrawList();
    }
    // A drilled list keeps the category and its checked button; the title becomes the tapped name,
    // passed to the main window only while the browser is visible.
    if (!top) {
      m_strTitle = m_drillPath.empty() ? u"" : m_drillPath.back();
      if (IsWindowVisible()) m_pController->SetTitleText(m_strTitle);
      return;
    }
  }
  // A category's top list (or nothing to show): its button is the checked one.
  if (category < 0 || category >= BROWSE_CATEGORIES) category = BROWSE_SONG;
  // The old button is unchecked before m_nCategory changes, because CategoryButton is given the
  // old category to find it.
  if (category != m_nCategory) {
    CSkinButton* old = CategoryButton(m_nCategory);
    if (old && old->m_bChecked) {
      old->m_bChecked = FALSE;
      old->Redraw();
    }
    m_nCategory = category;
  }
  m_strTitle = SkinString(g_BrowseCategoryNames[m_nCategory]);
  if (IsWindowVisible()) m_pController->SetTitleText(m_strTitle);
  CSkinButton* button = CategoryButton(m_nCategory);
  if (button && !button->m_bChecked) {
    button->m_bChecked = TRUE;
    button->Redraw();
  }
}

// Taps on the browser's own background, outside the list or between rows go to the default
// handler; a row whose text is empty is ignored.
void CLibraryBrowserDlg::OnLButtonUp(UINT flags, CPoint point) {
  (void)flags;
  int row = -1;
  POINT screen{point.x, point.y};
  if (IsOwnTouch() || !m_list.GetSafeHwnd() || !m_list.HitTestItem(screen, &row)) {
    Default();
    return;
  }
  if (RowText(row)[0] == 0) return;
  // The step below the shown level: from a top list (empty path) it reads column 1, from a drilled
  // list column 2; BROWSE_END means the tapped row is a song to play.
  const int next = DrillStep(m_nCategory, static_cast<int>(m_drillPath.size()) + 1);
  if (next != BROWSE_END) {
    // Only a name list leads further down.
    if (m_bSongsShown || static_cast<size_t>(row) >= m_names.size()) return;
    // The pointer is the library's own string, as are all m_drillPath entries; pushing it before
    // FillList lets FillList read the parent's list from the path's length.
    LPCWSTR name = m_names[static_cast<size_t>(row)];
    m_drillPath.push_back(name);
    FillList(next, name, TRUE);
    return;
  }
  // The Home command goes first, then the shown songs become the queue from the tapped row, and
  // the play command is posted, not sent, so the main window handles it after this handler
  // returns.
  SendMessage(WM_COMMAND, IDC_BR_HOME, 0);
  PlayShownSongs(row);
  if (m_pMainWnd && m_pMainWnd->GetSafeHwnd()) m_pMainWnd->PostMessage(WM_COMMAND, IDC_PLAY, 0);
}

// Back from a drilled list returns to the category's top list; from a top list it acts as Home.
void CLibraryBrowserDlg::OnBackButton() {
  if (m_drillPath.empty())
    HomeAction();
  else
    FillList(m_nCategory, BROWSE_TOP_LIST, TRUE);
}

// Replaces the play queue with every shown song in list order and selects row; without a library
// or a song list with rows the queue is left untouched.
void CLibraryBrowserDlg::PlayShownSongs(int row) {
  if (!m_pController) return;
  CMediaDatabase* db = CurrentDatabase();
  if (!db || !m_bSongsShown || m_songRows.empty() || !m_list.GetSafeHwnd() || m_list.GetItemCount() <= 0) return;
  IPlayQueue* queue = m_pController->GetPlayQueue();
  if (!queue) return;
  // Playback stops before the queue is cleared, and the queue is not repainted until every song is
  // appended.
  m_pController->Stop(FALSE);
  queue->Clear();
  queue->Redraw(FALSE);
  const int n = m_list.GetItemCount();
  queue->SetCount(static_cast<UINT>(n));
  m_list.SetItemCount(n);
  // Bounded by both counts, so a list count larger than m_songRows never reads past the vector.
  for (int i = 0; i < n && static_cast<size_t>(i) < m_songRows.size(); ++i)
    queue->Append(db, static_cast<UINT>(m_songRows[static_cast<size_t>(i)].index));
  queue->Select(row);
  queue->Redraw(TRUE);
  m_pController->ShowCurrentSong();
  // The source records storage, library, category and a copy of the drill path, so
  // SelectSongByName can rebuild this same list later.
  m_source.storage = static_cast<int>(m_pController->GetStorageIndex(0));
  m_source.database = db;
  m_source.category = m_nCategory;
  m_source.drillPath = m_drillPath;
}

void CLibraryBrowserDlg::ForgetQueueSource() {
  m_source.database = nullptr;
  m_source.category = BROWSE_END;
  m_source.drillPath.clear();
}

// Storages above 1 are ignored. Mode 0 only releases, so a removed storage gets no new library;
// modes 1 and 2 release the old library and then create the new one.
void CLibraryBrowserDlg::OnStorageChanged(int mode, UINT storage) {
  if (storage > 1) return;
  // The old library goes with everything that points into it before the new one is
  // taken (the controller scanned it already, on its watch thread).
  ReleaseStorage(storage);
  if (mode != 0 && m_pController) m_pController->CreateDatabase(storage);
  PublishStorage(mode, storage);
}

void CLibraryBrowserDlg::ReleaseStorage(UINT storage) {
  // The queue's source is forgotten only when it came from this storage; the list is cleared only
  // when this storage is the one shown.
  if (m_source.storage == static_cast<int>(storage)) ForgetQueueSource();
  // The shown rows and the drill path point into the library about to go.
  if (m_pController && m_pController->GetStorageIndex(0) == storage) {
    m_drillPath.clear();
    ClearList();
  }
  // Deleted last, once nothing in the browser refers to it.
  if (m_pController) m_pController->DeleteDatabase(storage);
}

// Mode 2 with a queue that has no library yet: the freshly shown songs are queued from row 0. A
// gone storage (mode 0) leaves the media status alone.
void CLibraryBrowserDlg::PublishStorage(int mode, UINT storage) {
  if (mode == 0) m_drillPath.clear();
  SelectStorage(storage);
  if (mode == 2 && m_pController) {
    IPlayQueue* queue = m_pController->GetPlayQueue();
    if (queue && !queue->GetDatabase()) PlayShownSongs(0);
  }
  if (mode != 0) ShowMediaStatus(storage);
}

// Storage 1 with at least one song shows the main window's title and hides the status. Otherwise
// the status reads "NoSong" for storage 1 or "DisplayDemo" for storage 0, shown only while the
// browser is visible, with the title shown in its place while the browser is hidden.
void CLibraryBrowserDlg::ShowMediaStatus(UINT storage) {
  auto* player = dynamic_cast<CPlayerDlg*>(m_pMainWnd);
  if (!player) return;
  CSkinLabel& title = player->m_lblTitle;
  CSkinLabel& status = player->m_lblMediaStatus;
  CMediaDatabase* db = CurrentDatabase();
  if (storage == 1 && db && db->GetSongCount() > 0) {
    if (title.GetSafeHwnd()) title.ShowWindow(SW_SHOW);
    if (status.GetSafeHwnd()) {
      status.ShowWindow(SW_HIDE);
      status.SetText(u"");
    }
    m_nMediaState = MEDIA_STATE_NULL;
    return;
  }
  if (storage == 1) {
    if (status.GetSafeHwnd()) status.SetText(SkinString(u"NoSong"));
    m_nMediaState = MEDIA_STATE_NO_SONG;
  } else {
    if (status.GetSafeHwnd()) status.SetText(SkinString(u"DisplayDemo"));
    m_nMediaState = MEDIA_STATE_DEMO;
  }
  const BOOL visible = IsWindowVisible();
  if (status.GetSafeHwnd()) status.ShowWindow(visible ? SW_SHOW : SW_HIDE);
  if (title.GetSafeHwnd()) title.ShowWindow(visible ? SW_HIDE : SW_SHOW);
}

// Rebuilds the queue's source list without drawing: the category's top list, then one FillList per
// saved name. For an Artist source with one name that is the artist list, then that artist's
// songs.
void CLibraryBrowserDlg::SelectSongByName(LPCWSTR path) {
  if (m_source.category == BROWSE_END || !path) return;
  // Copied: the fills below replace the drill path the source's names are appended to.
  const std::vector<LPCWSTR> sourcePath = m_source.drillPath;
  const int category = m_source.category;
  FillList(category, BROWSE_TOP_LIST, FALSE);
  for (size_t i = 0; i < sourcePath.size(); ++i) {
    m_drillPath.push_back(sourcePath[i]);
    FillList(DrillStep(category, static_cast<int>(i) + 1), sourcePath[i], FALSE);
  }
  // Only a song list can hold the path; a rebuild that ended on names or nothing stops here.
  if (!m_bSongsShown || !m_source.database || !m_list.GetSafeHwnd() || m_list.GetItemCount() <= 0) return;
  int found = -1;
  for (size_t i = 0; i < m_songRows.size(); ++i) {
    LPCWSTR songPath = m_source.database->GetSongPath(static_cast<DWORD>(m_songRows[i].index));
    // Paths are compared case-insensitively, and the first match wins.
    if (songPath && _wcsicmp(songPath, path) == 0) {
      found = static_cast<int>(i);
      break;
    }
  }
  if (found < 0) return;
  const int rows = m_list.m_nVisibleRows > 0 ? m_list.m_nVisibleRows : 1;
  m_list.m_nSelected = found;
  // The top row is the start of the page holding the match: found 9 with 4 visible rows gives 9 /
  // 4 * 4 = 8, so rows 8 to 11 show with row 9 selected.
  m_list.m_nTopIndex = found / rows * rows;
  RedrawList();
}

// Supplies each row's text on demand from RowText; only column 0 of a row within the list's count
// gets text.
BOOL CLibraryBrowserDlg::OnNotify(WPARAM wParam, LPARAM lParam, LRESULT* result) {
  auto* header = reinterpret_cast<NMHDR*>(lParam);
  if (header && header->idFrom == IDC_BR_LIST && header->code == LVN_GETDISPINFO) {
    auto* info = reinterpret_cast<NMLVDISPINFO*>(lParam);
    LVITEMW& item = info->item;
    if ((item.mask & LVIF_TEXT) && item.iSubItem == 0 && item.pszText && item.cchTextMax > 0 && item.iItem >= 0 &&
        item.iItem < m_list.GetItemCount()) {
      LPCWSTR text = RowText(item.iItem);
      const size_t capacity = static_cast<size_t>(item.cchTextMax);
      size_t n = wcslen(text);
      // Cut to fit with its terminator: cchTextMax 4 and "Hello" give n 3 and "Hel".
      if (n > capacity - 1) n = capacity - 1;
      for (size_t i = 0; i < n; ++i) item.pszText[i] = text[i];
      item.pszText[n] = 0;
    }
    // Every display-info request from the list is handled here, even one that got no text.
    if (result) *result = 0;
    return TRUE;
  }
  return CDialog::OnNotify(wParam, lParam, result);
}
