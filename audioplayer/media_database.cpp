/*
 * Builds an in-memory music library from a folder tree. The constructor scans the tree
 * recursively, opens each file with a dot through the inherited tag reader and records the song in
 * m_songs. It also files the song into the title order and into artist, album and genre indexes
 * keyed without case. After the scan every set is sorted by title once, and the playlists folder
 * is read as zero-terminated UTF-16 paths, matched to songs through a path map that exists only
 * while playlists load. If the medium disappears during the scan, everything is cleared and the
 * list getters report MEDIADB_UNUSABLE.
 */
#include "audioplayer/media_database.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>

namespace {

// Errors that mean the storage medium went away; either one stops the scan or the playlist
// loading.
bool MediumGone(DWORD error) { return error == ERROR_INVALID_HANDLE_STATE || error == ERROR_DEVICE_NOT_AVAILABLE; }

// Null becomes an empty string, so comparisons and lookups never receive a null pointer.
LPCWSTR Text(const WCHAR* s) { return s ? s : u""; }

}  // namespace

// The sort is stable, so titles equal apart from case keep their scan order; each set is sorted
// once, after it is filled.
void SongSet::Seal() {
  const auto& songs = *songs_;
  std::stable_sort(order_.begin(), order_.end(), [&songs](DWORD a, DWORD b) {
    return _wcsicmp(songs[a].title.c_str(), songs[b].title.c_str()) < 0;
  });
}

// Orders index keys without case; the LPCWSTR overloads let find take a raw key, with null
// compared as empty.
bool NoCaseLess::operator()(const std::u16string& a, const std::u16string& b) const {
  return _wcsicmp(a.c_str(), b.c_str()) < 0;
}
bool NoCaseLess::operator()(const std::u16string& a, LPCWSTR b) const { return _wcsicmp(a.c_str(), Text(b)) < 0; }
bool NoCaseLess::operator()(LPCWSTR a, const std::u16string& b) const { return _wcsicmp(Text(a), b.c_str()) < 0; }

// m_titles refers to m_songs, so it can sort song indices by title.
CMediaDatabase::CMediaDatabase(LPCWSTR root) : m_bUnusable(0), m_titles(&m_songs) {
  std::u16string folder = Text(root);
  // A lost medium anywhere in the tree leaves the database empty and unusable.
  if (ScanFolder(folder) == MEDIADB_UNUSABLE) {
    Clear();
    m_bUnusable = 1;
    return;
  }
  // Put in order once, after the scan: cheaper than keeping them in order throughout.
  m_titles.Seal();
  for (Index* index : {&m_artists, &m_albums, &m_genres})
    for (auto& entry : *index) entry.second.Seal();
  LoadPlaylists(folder);
  // The path map serves only playlist matching and is freed once that is done.
  m_byPath.clear();
}

CMediaDatabase::~CMediaDatabase() = default;

int CMediaDatabase::ScanFolder(const std::u16string& folder) {
  // The folder, "\*.*" and the terminator must fit in MAX_PATH.
  if (folder.size() > 255) return MEDIADB_UNUSABLE;
  WIN32_FIND_DATAW data;
  HANDLE find = FindFirstFileW((folder + u"\\*.*").c_str(), &data);
  if (find != INVALID_HANDLE_VALUE) {
    do {
      const WCHAR* name = data.cFileName;
      if (_wcsicmp(name, u".") == 0 || _wcsicmp(name, u"..") == 0) continue;
      std::u16string path = folder + u"\\" + name;
      if (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
        int result = ScanFolder(path);
        // Any nonzero result from a subfolder closes this search and is passed up unchanged.
        if (result != 0) {
          FindClose(find);
          return result;
        }
        continue;
      }
      // Names without a dot are never tried as songs.
      if (!wcschr(name, u'.')) continue;
      // Clearing the last error first means the check below sees only errors from opening and
      // reading this file.
      SetLastError(0);
      if (Open(path.c_str())) AddSong(Artist(), Album(), Genre(), Title(), path);
      DWORD error = GetLastError();
      Close();
      if (MediumGone(error)) {
        FindClose(find);
        return MEDIADB_UNUSABLE;
      }
    } while (FindNextFileW(find, &data));
    // FindNextFileW's error is put back after FindClose, so the check below judges why the listing
    // ended.
    DWORD error = GetLastError();
    FindClose(find);
    SetLastError(error);
  }
  return MediumGone(GetLastError()) ? MEDIADB_UNUSABLE : MEDIADB_OK;
}

void CMediaDatabase::AddSong(LPCWSTR artist, LPCWSTR album, LPCWSTR genre, LPCWSTR title,
                             const std::u16string& path) {
  // A song lacking any of the four texts goes into no index and not into the title order.
  if (!artist || !album || !genre || !title) return;
  DWORD song = AddSongRecord(title, path);
  AddToIndex(m_artists, m_lastArtist, artist, song);
  AddToIndex(m_albums, m_lastAlbum, album, song);
  AddToIndex(m_genres, m_lastGenre, genre, song);
}

DWORD CMediaDatabase::AddSongRecord(LPCWSTR title, const std::u16string& path) {
  // A song's index is its position in m_songs, and that index is what every set stores.
  DWORD index = static_cast<DWORD>(m_songs.size());
  m_songs.push_back(SongRecord{title, path});
  m_titles.Insert(index);
  return index;
}

void CMediaDatabase::AddToIndex(Index& index, Index::value_type*& last, LPCWSTR key, DWORD song) {
  // Songs come folder by folder: the entry of the song before is most often this one's.
  if (!last || _wcsicmp(last->first.c_str(), key) != 0) {
    auto it = index.find(key);
    // A new key gets an empty set bound to m_songs, so it can later sort by title.
    if (it == index.end()) it = index.emplace(std::u16string(key), SongSet(&m_songs)).first;
    last = &*it;
  }
  last->second.Insert(song);
}

void CMediaDatabase::LoadPlaylists(const std::u16string& root) {
  std::u16string folder = root + u"\\Playlists\\";
  WIN32_FIND_DATAW data;
  // The "*" pattern also lists "." and ".."; CreateFileW fails on a directory without extra flags,
  // so ReadPlaylistFile skips those entries.
  HANDLE find = FindFirstFileW((folder + u"*").c_str(), &data);
  if (find == INVALID_HANDLE_VALUE) return;
  do {
    ReadPlaylistFile(folder + data.cFileName, data.cFileName);
    // A lost medium stops reading further playlists; those already read stay.
    if (MediumGone(GetLastError())) break;
  } while (FindNextFileW(find, &data));
  FindClose(find);
}

void CMediaDatabase::ReadPlaylistFile(const std::u16string& path, LPCWSTR name) {
  HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
  if (file == INVALID_HANDLE_VALUE) return;
  DWORD size = GetFileSize(file, nullptr);
  // Empty files and failed size queries add no playlist.
  if (size == 0 || size == INVALID_FILE_SIZE) {
    CloseHandle(file);
    return;
  }
  // The size plus a terminating unit, counted in 64 bits so that it cannot wrap.
  ULONGLONG bytes = static_cast<ULONGLONG>(size) + 2;
  std::unique_ptr<BYTE[]> buffer(new (std::nothrow) BYTE[bytes]);
  DWORD got = 0;
  bool ok = buffer && ReadFile(file, buffer.get(), size, &got, nullptr) && got == size;
  CloseHandle(file);
  if (!ok) return;

  SongSet set(&m_songs);
  // Entries are little-endian UTF-16 paths, each ended by a zero unit; an odd last byte is
  // ignored, so a size of 9 gives 4 units.
  size_t units = size / 2;
  std::u16string entry;
  for (size_t u = 0; u < units;) {
    entry.clear();
    while (u < units) {
      WCHAR c = static_cast<WCHAR>(buffer[2 * u] | buffer[2 * u + 1] << 8);
      ++u;
      if (c == 0) break;
      entry.push_back(c);
    }
    // An empty entry, from two zero units in a row or a leading zero, ends the list; a last entry
    // without a terminator still counts.
    if (entry.empty()) break;
    int song = FindSongByPath(entry);
    // Paths that match no scanned song are skipped.
    if (song >= 0) set.Insert(static_cast<DWORD>(song));
  }
  set.Seal();
  // The key is the file name as listed, extension included.
  m_playlists.emplace(std::u16string(name), std::move(set));
}

int CMediaDatabase::FindSongByPath(const std::u16string& path) {
  // Built on the first lookup and only when songs exist; with no songs every path returns -1.
  if (m_byPath.empty() && !m_songs.empty()) {
    // The first song of the title order wins, as a walk of that order would find it.
    m_titles.ForEach([this](DWORD i) { m_byPath.emplace(m_songs[i].path, static_cast<int>(i)); });
  }
  auto it = m_byPath.find(path);
  return it == m_byPath.end() ? -1 : it->second;
}

void CMediaDatabase::Clear() {
  m_songs.clear();
  m_artists.clear();
  m_albums.clear();
  m_genres.clear();
  m_titles.Clear();
  m_playlists.clear();
  // The cached entry pointers would dangle once the indexes are emptied.
  m_lastArtist = m_lastAlbum = m_lastGenre = nullptr;
  m_byPath.clear();
}

DWORD CMediaDatabase::GetSongCount() const { return static_cast<DWORD>(m_songs.size()); }
DWORD CMediaDatabase::GetArtistCount() const { return static_cast<DWORD>(m_artists.size()); }
DWORD CMediaDatabase::GetAlbumCount() const { return static_cast<DWORD>(m_albums.size()); }
DWORD CMediaDatabase::GetGenreCount() const { return static_cast<DWORD>(m_genres.size()); }
DWORD CMediaDatabase::GetPlaylistCount() const { return static_cast<DWORD>(m_playlists.size()); }

// An unknown or null key counts 0.
DWORD CMediaDatabase::CountOf(const Index& index, LPCWSTR key) {
  auto it = index.find(Text(key));
  return it == index.end() ? 0 : it->second.Count();
}
DWORD CMediaDatabase::GetArtistSongCount(LPCWSTR artist) const { return CountOf(m_artists, artist); }
DWORD CMediaDatabase::GetAlbumSongCount(LPCWSTR album) const { return CountOf(m_albums, album); }
DWORD CMediaDatabase::GetGenreSongCount(LPCWSTR genre) const { return CountOf(m_genres, genre); }
DWORD CMediaDatabase::GetPlaylistSongCount(LPCWSTR playlist) const { return CountOf(m_playlists, playlist); }

// out must have room for one pointer per entry, as given by the matching count getter; the
// pointers point into keys held by the database.
int CMediaDatabase::Names(const Index& index, LPCWSTR* out) {
  for (const auto& entry : index) *out++ = entry.first.c_str();
  return MEDIADB_OK;
}
int CMediaDatabase::GetArtists(LPCWSTR* out) const { return m_bUnusable ? MEDIADB_UNUSABLE : Names(m_artists, out); }
int CMediaDatabase::GetAlbums(LPCWSTR* out) const { return m_bUnusable ? MEDIADB_UNUSABLE : Names(m_albums, out); }
int CMediaDatabase::GetGenres(LPCWSTR* out) const { return m_bUnusable ? MEDIADB_UNUSABLE : Names(m_genres, out); }
int CMediaDatabase::GetPlaylists(LPCWSTR* out) const {
  return m_bUnusable ? MEDIADB_UNUSABLE : Names(m_playlists, out);
}

// Rows come in the set's title order, each with its song index and title.
int CMediaDatabase::Rows(const SongSet& set, SongRow* out) const {
  set.ForEach([&](DWORD i) { *out++ = SongRow{static_cast<int>(i), m_songs[i].title.c_str()}; });
  return MEDIADB_OK;
}
int CMediaDatabase::RowsOf(const Index& index, LPCWSTR key, SongRow* out) const {
  if (m_bUnusable) return MEDIADB_UNUSABLE;
  auto it = index.find(Text(key));
  // An unknown key writes no rows and still reports MEDIADB_OK.
  return it == index.end() ? MEDIADB_OK : Rows(it->second, out);
}
int CMediaDatabase::GetAllSongs(SongRow* out) const { return m_bUnusable ? MEDIADB_UNUSABLE : Rows(m_titles, out); }
int CMediaDatabase::GetArtistSongs(LPCWSTR artist, SongRow* out) const { return RowsOf(m_artists, artist, out); }
int CMediaDatabase::GetAlbumSongs(LPCWSTR album, SongRow* out) const { return RowsOf(m_albums, album, out); }
int CMediaDatabase::GetGenreSongs(LPCWSTR genre, SongRow* out) const { return RowsOf(m_genres, genre, out); }
int CMediaDatabase::GetPlaylistSongs(LPCWSTR playlist, SongRow* out) const {
  return RowsOf(m_playlists, playlist, out);
}

// An index past the last song gives null.
LPCWSTR CMediaDatabase::GetSongTitle(DWORD index) const {
  return index < m_songs.size() ? m_songs[index].title.c_str() : nullptr;
}
LPCWSTR CMediaDatabase::GetSongPath(DWORD index) const {
  return index < m_songs.size() ? m_songs[index].path.c_str() : nullptr;
}
