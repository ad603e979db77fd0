// Feeds arbitrary playlist files to the media library beside two scanned songs. The
// library finds its playlists by searching their folder, and searches see the disk: an
// empty list.pls stands there once, and each input is a memory file over it.
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "audioplayer/media_database.h"
#include "audioplayer/tag_fixtures.h"
#include "tag_fuzz_device.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static bool device = [] {
    std::string a = tagfx::Id3Tag(3, tagfx::Id3Frame(3, "TIT2", tagfx::Latin("A"))) + tagfx::Audio();
    fuzzdev::WriteInput("SDMMC/Music/a.mp3", reinterpret_cast<const uint8_t*>(a.data()), a.size());
    fuzzdev::WriteInput("SDMMC/Music/b.mp3", reinterpret_cast<const uint8_t*>(a.data()), a.size());
    fuzzdev::WriteInput("SDMMC/Playlists/list.pls", nullptr, 0);
    return true;
  }();
  (void)device;
  plat::MemoryFile list(u"\\SDMMC\\Playlists\\list.pls", data, size);
  CMediaDatabase db(u"\\SDMMC");
  DWORD count = db.GetPlaylistSongCount(u"list.pls");
  std::vector<SongRow> rows(count);
  if (db.GetPlaylistSongs(u"list.pls", rows.data()) != MEDIADB_OK) std::abort();
  for (const SongRow& r : rows)
    if (!db.GetSongPath(static_cast<DWORD>(r.index))) std::abort();
  return 0;
}
