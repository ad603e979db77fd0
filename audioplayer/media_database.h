// The in-memory music library of one storage root. The constructor scans the root
// once, reading every audio file's tags through the facade it is built on, and reads
// the playlists of the root's "\Playlists\" folder; afterwards it is read-only.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "audioplayer/track_info.h"

enum MediaDbResult {
  MEDIADB_OK = 0,
  MEDIADB_UNUSABLE = 3,
};

struct SongRecord {
  std::u16string title;
  std::u16string path;
};

struct SongRow {
  int index;
  LPCWSTR title;
};

// Song indices in the title order of their database's song table (without case);
// equal titles keep the order in which they were added; duplicates are kept. Filled
// by Insert, then put in order once by Seal before it is read.
class SongSet {
 public:
  explicit SongSet(const std::vector<SongRecord>* songs) : songs_(songs) {}
  void Insert(DWORD index) { order_.push_back(index); }
  void Seal();
  DWORD Count() const { return static_cast<DWORD>(order_.size()); }
  template <class F>
  void ForEach(F f) const {
    for (DWORD i : order_) f(i);
  }
  void Clear() { order_.clear(); }

 private:
  const std::vector<SongRecord>* songs_;
  std::vector<DWORD> order_;
};

// Texts ordered without case; lookups by a plain pointer allocate nothing.
struct NoCaseLess {
  using is_transparent = void;
  bool operator()(const std::u16string& a, const std::u16string& b) const;
  bool operator()(const std::u16string& a, LPCWSTR b) const;
  bool operator()(LPCWSTR a, const std::u16string& b) const;
};

class CMediaDatabase : public CTrackInfo {
 public:
  // root: the storage root without a trailing backslash, e.g. "\SDMMC".
  explicit CMediaDatabase(LPCWSTR root);
  ~CMediaDatabase() override;
  CMediaDatabase(const CMediaDatabase&) = delete;
  CMediaDatabase& operator=(const CMediaDatabase&) = delete;

  DWORD GetSongCount() const;
  DWORD GetArtistCount() const;
  DWORD GetAlbumCount() const;
  DWORD GetGenreCount() const;
  DWORD GetPlaylistCount() const;
  DWORD GetArtistSongCount(LPCWSTR artist) const;
  DWORD GetAlbumSongCount(LPCWSTR album) const;
  DWORD GetGenreSongCount(LPCWSTR genre) const;
  DWORD GetPlaylistSongCount(LPCWSTR playlist) const;

  // Each fills exactly as many entries as its count query gave; MEDIADB_UNUSABLE
  // without writing when the scan failed.
  int GetArtists(LPCWSTR* out) const;
  int GetAlbums(LPCWSTR* out) const;
  int GetGenres(LPCWSTR* out) const;
  int GetPlaylists(LPCWSTR* out) const;
  int GetAllSongs(SongRow* out) const;
  int GetArtistSongs(LPCWSTR artist, SongRow* out) const;
  int GetAlbumSongs(LPCWSTR album, SongRow* out) const;
  int GetGenreSongs(LPCWSTR genre, SongRow* out) const;
  int GetPlaylistSongs(LPCWSTR playlist, SongRow* out) const;

  LPCWSTR GetSongTitle(DWORD index) const;
  LPCWSTR GetSongPath(DWORD index) const;

  BOOL IsUnusable() const { return m_bUnusable != 0; }

 private:
  using Index = std::map<std::u16string, SongSet, NoCaseLess>;

  int ScanFolder(const std::u16string& folder);
  void AddSong(LPCWSTR artist, LPCWSTR album, LPCWSTR genre, LPCWSTR title, const std::u16string& path);
  DWORD AddSongRecord(LPCWSTR title, const std::u16string& path);
  // `last`: the entry the song before went to, tried first.
  void AddToIndex(Index& index, Index::value_type*& last, LPCWSTR key, DWORD song);
  void LoadPlaylists(const std::u16string& root);
  void ReadPlaylistFile(const std::u16string& path, LPCWSTR name);
  int FindSongByPath(const std::u16string& path);
  void Clear();

  static DWORD CountOf(const Index& index, LPCWSTR key);
  static int Names(const Index& index, LPCWSTR* out);
  int Rows(const SongSet& set, SongRow* out) const;
  int RowsOf(const Index& index, LPCWSTR key, SongRow* out) const;

  DWORD m_bUnusable;
  std::vector<SongRecord> m_songs;
  Index m_artists;
  Index m_albums;
  Index m_genres;
  SongSet m_titles;
  Index m_playlists;
  Index::value_type* m_lastArtist = nullptr;
  Index::value_type* m_lastAlbum = nullptr;
  Index::value_type* m_lastGenre = nullptr;
  // Path to song, filled in title order before the playlists are matched.
  std::map<std::u16string, int> m_byPath;
};
