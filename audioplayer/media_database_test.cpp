/*
 * Builds tagged MP3 files and playlists on the device's host-backed storage, constructs a
 * CMediaDatabase over one root and checks its answers. The fixture helpers size each buffer from
 * the matching count query before filling it, as the header requires. Titles checks that every
 * returned row agrees with the song table. The cases cover title and name ordering without case,
 * which files count as audio, fallback names, exact playlist matching, and the unusable state
 * after a failed scan.
 */
#include "audioplayer/media_database.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "audioplayer/tag_fixtures.h"
#include "testing/device_test.h"

namespace {

using namespace tagfx;

// Adds a text frame only for each non-empty argument, then appends audio bytes after the tag.
Bytes Mp3(const Bytes& title, const Bytes& artist = "", const Bytes& album = "", const Bytes& genre = "") {
  Bytes frames;
  if (!title.empty()) frames += Id3Frame(3, "TIT2", Latin(title));
  if (!artist.empty()) frames += Id3Frame(3, "TPE1", Latin(artist));
  if (!album.empty()) frames += Id3Frame(3, "TALB", Latin(album));
  if (!genre.empty()) frames += Id3Frame(3, "TCON", Latin(genre));
  return Id3Tag(3, frames) + Audio();
}

// Concatenates each path as UTF-16LE using Utf16Le's default second argument; the unended case
// calls Utf16Le with false for its last path instead.
Bytes Playlist(std::initializer_list<std::u16string> paths) {
  Bytes out;
  for (const auto& p : paths) out += Utf16Le(p);
  return out;
}

// Cross-checks each row's title pointer against GetSongTitle of the row's index, then returns the
// titles in row order.
std::vector<std::u16string> Titles(const CMediaDatabase& db, std::vector<SongRow> rows) {
  std::vector<std::u16string> out;
  for (const SongRow& r : rows) {
    EXPECT_EQ(std::u16string(db.GetSongTitle(static_cast<DWORD>(r.index))), std::u16string(r.title));
    out.emplace_back(r.title);
  }
  return out;
}

std::vector<std::u16string> Names(std::vector<LPCWSTR> names) { return {names.begin(), names.end()}; }

class MediaDatabaseTest : public plat::testing::DeviceTest {
 protected:
  using U = std::vector<std::u16string>;

  // Uses count-then-fill: the vector is sized from GetSongCount because GetAllSongs writes exactly
  // that many rows.
  std::vector<SongRow> All(const CMediaDatabase& db) {
    std::vector<SongRow> rows(db.GetSongCount());
    EXPECT_EQ(db.GetAllSongs(rows.data()), MEDIADB_OK);
    return rows;
  }
  std::vector<SongRow> OfArtist(const CMediaDatabase& db, LPCWSTR artist) {
    std::vector<SongRow> rows(db.GetArtistSongCount(artist));
    EXPECT_EQ(db.GetArtistSongs(artist, rows.data()), MEDIADB_OK);
    return rows;
  }
  std::vector<SongRow> OfAlbum(const CMediaDatabase& db, LPCWSTR album) {
    std::vector<SongRow> rows(db.GetAlbumSongCount(album));
    EXPECT_EQ(db.GetAlbumSongs(album, rows.data()), MEDIADB_OK);
    return rows;
  }
  std::vector<SongRow> OfPlaylist(const CMediaDatabase& db, LPCWSTR name) {
    std::vector<SongRow> rows(db.GetPlaylistSongCount(name));
    EXPECT_EQ(db.GetPlaylistSongs(name, rows.data()), MEDIADB_OK);
    return rows;
  }
  std::vector<LPCWSTR> Artists(const CMediaDatabase& db) {
    std::vector<LPCWSTR> out(db.GetArtistCount());
    EXPECT_EQ(db.GetArtists(out.data()), MEDIADB_OK);
    return out;
  }
  std::vector<LPCWSTR> Albums(const CMediaDatabase& db) {
    std::vector<LPCWSTR> out(db.GetAlbumCount());
    EXPECT_EQ(db.GetAlbums(out.data()), MEDIADB_OK);
    return out;
  }
  std::vector<LPCWSTR> Playlists(const CMediaDatabase& db) {
    std::vector<LPCWSTR> out(db.GetPlaylistCount());
    EXPECT_EQ(db.GetPlaylists(out.data()), MEDIADB_OK);
    return out;
  }
};

TEST_F(MediaDatabaseTest, OrdersTitlesWithoutCaseAndMergesArtistSpellings) {
  // Scanned in name order: beta, Alpha, alpha.
  WriteHostFile("SDMMC/Music/1.mp3", Mp3("beta", "ABBA", "Gold"));
  WriteHostFile("SDMMC/Music/2.mp3", Mp3("Alpha", "Abba", "Gold"));
  WriteHostFile("SDMMC/Music/3.mp3", Mp3("alpha", "Other", "Gold"));
  CMediaDatabase db(u"\\SDMMC");
  // "Alpha" and "alpha" are equal without case, so they keep insertion order: 2.mp3 was added
  // before 3.mp3. "beta" sorts after both.
  EXPECT_EQ(Titles(db, All(db)), (U{u"Alpha", u"alpha", u"beta"}));
  // ABBA and Abba merge into one artist listed under the spelling met first, since 1.mp3 is
  // scanned first.
  EXPECT_EQ(Names(Artists(db)), (U{u"ABBA", u"Other"}));
  // The artist lookup ignores case, and its rows come in title order: Alpha (2.mp3) before beta
  // (1.mp3).
  EXPECT_EQ(Titles(db, OfArtist(db, u"abba")), (U{u"Alpha", u"beta"}));
  // Index 0 is the first file scanned, so song indices follow scan order while the lists follow
  // title order.
  EXPECT_EQ(std::u16string(db.GetSongPath(0)), u"\\SDMMC\\Music\\1.mp3");
}

TEST_F(MediaDatabaseTest, TakesOnlyAudioExtensionsAndFallsBackForUntaggedFiles) {
  WriteHostFile("DataStorage/a.MP3", Mp3("A"));
  WriteHostFile("DataStorage/Deep/Er/b.Mp3", Audio(20));
  WriteHostFile("DataStorage/notes.txt", Mp3("Notes"));
  WriteHostFile("DataStorage/song", Mp3("No dot"));
  WriteHostFile("DataStorage/cover.jpg", Mp3("Cover"));
  CMediaDatabase db(u"\\DataStorage");
  // Extensions match without case (.MP3, .Mp3) and nested folders are scanned. The untagged b.Mp3
  // takes its file name without extension as its title. The .txt, .jpg and dot-less files are
  // skipped even though they carry tags.
  EXPECT_EQ(Titles(db, All(db)), (U{u"A", u"b"}));
  EXPECT_EQ(Names(Artists(db)), (U{u"Unknown Artist"}));
  EXPECT_EQ(Names(Albums(db)), (U{u"Unknown Album"}));
  // Both songs lack a genre, so both fall under the fallback genre name.
  EXPECT_EQ(db.GetGenreSongCount(u"Unknown Genre"), 2u);
}

TEST_F(MediaDatabaseTest, AlbumTitleSharedByTwoArtistsIsOneAlbum) {
  WriteHostFile("SDMMC/x.mp3", Mp3("Two", "First", "Greatest Hits"));
  WriteHostFile("SDMMC/y.mp3", Mp3("One", "Second", "Greatest Hits"));
  CMediaDatabase db(u"\\SDMMC");
  // Albums are keyed by title alone, so the two artists' "Greatest Hits" is one entry.
  EXPECT_EQ(Names(Albums(db)), (U{u"Greatest Hits"}));
  EXPECT_EQ(Titles(db, OfAlbum(db, u"Greatest Hits")), (U{u"One", u"Two"}));
  // A name that is not there answers nothing and adds nothing.
  EXPECT_EQ(db.GetAlbumSongCount(u"Missing"), 0u);
  EXPECT_EQ(db.GetAlbumSongs(u"Missing", nullptr), MEDIADB_OK);
  // Querying "Missing" must not insert a key, so the album count stays 1.
  EXPECT_EQ(db.GetAlbumCount(), 1u);
}

TEST_F(MediaDatabaseTest, MatchesPlaylistsExactlyInTitleOrder) {
  WriteHostFile("SDMMC/Music/a.mp3", Mp3("Zulu"));
  WriteHostFile("SDMMC/Music/b.mp3", Mp3("Echo"));
  const std::u16string a = u"\\SDMMC\\Music\\a.mp3", b = u"\\SDMMC\\Music\\b.mp3";
  WriteHostFile("SDMMC/Playlists/good.pls", Playlist({a, b}));
  WriteHostFile("SDMMC/Playlists/twice.pls", Playlist({a, a}));
  WriteHostFile("SDMMC/Playlists/case.pls", Playlist({u"\\SDMMC\\MUSIC\\a.mp3", b}));
  WriteHostFile("SDMMC/Playlists/mark.pls", "\xFF\xFE" + Playlist({a, b}));
  WriteHostFile("SDMMC/Playlists/empty.pls", "");
  WriteHostFile("SDMMC/Playlists/nul.pls", Bytes(2, '\0') + Playlist({a}));
  WriteHostFile("SDMMC/Playlists/none.pls", Playlist({u"\\SDMMC\\gone.mp3"}));
  WriteHostFile("SDMMC/Playlists/unended.pls", Utf16Le(a) + Utf16Le(b, false) + "\x01");
  CMediaDatabase db(u"\\SDMMC");
  // Names keep their extension and are sorted. empty.pls is absent, while nul.pls and none.pls are
  // listed with no songs.
  EXPECT_EQ(Names(Playlists(db)),
            (U{u"case.pls", u"good.pls", u"mark.pls", u"none.pls", u"nul.pls", u"twice.pls", u"unended.pls"}));
  // good.pls lists a then b, but rows come in title order: Echo, Zulu.
  EXPECT_EQ(Titles(db, OfPlaylist(db, u"good.pls")), (U{u"Echo", u"Zulu"}));
  // A path listed twice gives two rows.
  EXPECT_EQ(Titles(db, OfPlaylist(db, u"twice.pls")), (U{u"Zulu", u"Zulu"}));
  // Path matching is exact with case, so the MUSIC spelling matches nothing.
  EXPECT_EQ(Titles(db, OfPlaylist(db, u"case.pls")), (U{u"Echo"}));
  // The byte-order mark is not skipped; it becomes part of the first path, which then fails to
  // match.
  EXPECT_EQ(Titles(db, OfPlaylist(db, u"mark.pls")), (U{u"Echo"}));
  // A leading NUL unit yields zero songs even though a valid path follows it.
  EXPECT_EQ(db.GetPlaylistSongCount(u"nul.pls"), 0u);
  EXPECT_EQ(db.GetPlaylistSongCount(u"none.pls"), 0u);
  // A last path with no terminator, followed by a stray byte, still matches.
  EXPECT_EQ(Titles(db, OfPlaylist(db, u"unended.pls")), (U{u"Echo", u"Zulu"}));
}

TEST_F(MediaDatabaseTest, FolderPathOver255CharactersMakesTheLibraryUnusable) {
  WriteHostFile("SDMMC/a.mp3", Mp3("Kept?"));
  std::string deep = "SDMMC";
  // Each pass adds 61 characters, so the folder path is "\SDMMC" plus 5 × 61 = 311 characters,
  // over 255.
  for (int i = 0; i < 5; ++i) deep += "/" + std::string(60, static_cast<char>('a' + i));
  WriteHostFile(deep + "/z.mp3", Mp3("Deep"));
  WriteHostFile("SDMMC/Playlists/p.pls", Playlist({u"\\SDMMC\\a.mp3"}));
  CMediaDatabase db(u"\\SDMMC");
  EXPECT_TRUE(db.IsUnusable());
  // Songs found before the failure (a.mp3) are dropped too, as are the playlists.
  EXPECT_EQ(db.GetSongCount(), 0u);
  EXPECT_EQ(db.GetArtistCount(), 0u);
  EXPECT_EQ(db.GetPlaylistCount(), 0u);
  SongRow row{-1, nullptr};
  LPCWSTR name = nullptr;
  EXPECT_EQ(db.GetAllSongs(&row), MEDIADB_UNUSABLE);
  EXPECT_EQ(db.GetArtists(&name), MEDIADB_UNUSABLE);
  EXPECT_EQ(db.GetPlaylistSongs(u"p.pls", &row), MEDIADB_UNUSABLE);
  // The sentinels are unchanged, showing the failing getters wrote nothing.
  EXPECT_EQ(row.index, -1);
  EXPECT_EQ(name, nullptr);
}

TEST_F(MediaDatabaseTest, MediumGoneDuringTheScanMakesTheLibraryUnusable) {
  WriteHostFile("SDMMC/a.mp3", Mp3("A"));
  WriteHostFile("SDMMC/b/c.mp3", Mp3("C"));
  plat::InjectFileError(u"\\SDMMC\\b", ERROR_DEVICE_NOT_AVAILABLE);
  CMediaDatabase db(u"\\SDMMC");
  // The error is cleared right after construction, so only the scan sees it.
  plat::InjectFileError(u"\\SDMMC\\b", 0);
  EXPECT_TRUE(db.IsUnusable());
  EXPECT_EQ(db.GetSongCount(), 0u);
}

TEST_F(MediaDatabaseTest, MissingRootIsAnEmptyUsableLibrary) {
  CMediaDatabase db(u"\\SDMMC");
  EXPECT_FALSE(db.IsUnusable());
  EXPECT_EQ(db.GetSongCount(), 0u);
  EXPECT_EQ(db.GetArtistCount(), 0u);
  EXPECT_EQ(db.GetPlaylistCount(), 0u);
  // nullptr is accepted here because zero entries are written.
  EXPECT_EQ(db.GetAllSongs(nullptr), MEDIADB_OK);
}

TEST_F(MediaDatabaseTest, SongLookupsOutsideTheTableAreNull) {
  WriteHostFile("SDMMC/a.mp3", Mp3("A"));
  CMediaDatabase db(u"\\SDMMC");
  ASSERT_EQ(db.GetSongCount(), 1u);
  EXPECT_NE(db.GetSongTitle(0), nullptr);
  // An index equal to the song count is outside the table.
  EXPECT_EQ(db.GetSongTitle(1), nullptr);
  EXPECT_EQ(db.GetSongPath(1), nullptr);
}

}  // namespace
