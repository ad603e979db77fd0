// The library browser's in-process test bench: the main window with the day skin set, a
// controller that keeps real media libraries per storage root (and records the calls the
// browser makes), a recording play queue, taps on the screen and a small tagged library.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "audioplayer/tag_fixtures.h"
#include "browser_dlg.h"
#include "media_database.h"
#include "orb_resource.h"
#include "orb_test_util.h"
#include "play_queue.h"
#include "player_controller.h"
#include "player_dlg.h"
#include "registry/registry.h"
#include "testing/device_test.h"
#include "user/input.h"

namespace brtest {

using namespace orbtest;
using namespace tagfx;

inline std::string Narrow(LPCWSTR text) {
  std::string out;
  for (; text && *text; ++text) out += *text < 128 ? static_cast<char>(*text) : '?';
  return out;
}

// The queue as the browser fills it.
class RecordingQueue final : public IPlayQueue {
 public:
  void Redraw(BOOL) override {}
  // Also forgets the library, so the next Append may bind the queue to any library.
  void Clear() override {
    ++clears;
    songs.clear();
    database = nullptr;
    selected = -1;
  }
  void Select(int row) override { selected = row; }
  LPCWSTR NextPath() override { return nullptr; }
  LPCWSTR PrevPath() override { return nullptr; }
  LPCWSTR CurrentPath() override {
    // Null while no library is bound or the selection is outside the songs, for example -1 after
    // Clear.
    return database && selected >= 0 && selected < static_cast<int>(songs.size())
               ? database->GetSongPath(songs[static_cast<size_t>(selected)])
               : nullptr;
  }
  int CurrentIndex() override { return selected; }
  void SetModes(UINT, UINT) override {}
  void SetCount(UINT rows) override { count = rows; }
  // The first Append binds the queue to its library; songs from a different library are dropped
  // until Clear.
  void Append(CMediaDatabase* db, UINT songIndex) override {
    if (database && database != db) return;
    database = db;
    songs.push_back(songIndex);
  }
  CMediaDatabase* GetDatabase() override { return database; }

  // Needs a bound library whenever songs is not empty, which Append guarantees by setting it
  // before the first push.
  std::vector<std::string> Titles() const {
    std::vector<std::string> out;
    for (UINT i : songs) out.push_back(Narrow(database->GetSongTitle(i)));
    return out;
  }

  int clears = 0;
  UINT count = 0;
  int selected = -1;
  CMediaDatabase* database = nullptr;
  std::vector<UINT> songs;
};

// A controller with real libraries for "\DataStorage" and "\SDMMC"; it plays nothing.
class LibraryController final : public IPlayerController {
 public:
  // Owns both libraries; DeleteDatabase and this destructor are the only deletes.
  ~LibraryController() {
    for (CMediaDatabase*& db : libraries) {
      delete db;
      db = nullptr;
    }
  }
  BOOL Init(IPlayerWindow*, IPlayerDisplay* d, HWND) override {
    display = d;
    return TRUE;
  }
  void OnMtpStarted() override {}
  void SetPlayQueue(IPlayQueue*) override {}
  IPlayQueue* GetPlayQueue() override { return &queue; }
  void OnTick() override {}
  void SetDeadline(UINT) override {}
  void PlayCurrent() override {}
  void ShowCurrentSong() override { ++shows; }
  void Spare1() override {}
  void TogglePause() override {}
  void Prev(int) override {}
  // Records the queue length at the moment of Play, so a test can tell that the browser filled the
  // queue before posting the command.
  void Play() override {
    ++plays;
    queueAtPlay = queue.songs.size();
  }
  void Next(int) override {}
  void Stop(BOOL) override { ++stops; }
  void Minimize() override {}
  void Spare2() override {}
  int GetState() override { return 0; }
  void BeginSeek(int) override {}
  void NotifyVolume(int) override {}
  void SeekPercent(int) override {}
  void SetVolumePercent(int) override {}
  void OnButtonRepeat(UINT) override {}
  void OnButtonRepeatEnd(UINT) override {}
  BOOL OnKeyDown(UINT) override { return FALSE; }
  BOOL OnKeyUp(UINT) override { return FALSE; }
  LRESULT OnGraphEvent(BOOL) override { return 0; }
  void OnTrackFinished() override {}
  BOOL OnHotKey(UINT) override { return FALSE; }
  LRESULT OnActivate(WPARAM) override { return 0; }
  BOOL IsObserverForeground(int) override { return FALSE; }
  BOOL IsIdle() override { return TRUE; }
  // Keeps the narrowed text for checks and still forwards it, so the main window's title changes
  // as it would with the real controller.
  void SetTitleText(LPCWSTR text) override {
    title = Narrow(text);
    if (display) display->SetTitleText(text);
  }
  void ShowSongTexts(LPCWSTR, LPCWSTR, LPCWSTR) override {}
  void Spare3() override {}
  // Clears the queue first if it holds this library's songs, so the queue never points at a
  // deleted library; deletes counts only libraries that existed.
  void DeleteDatabase(UINT s) override {
    if (s > 1) return;
    if (libraries[s] && queue.GetDatabase() == libraries[s]) queue.Clear();
    if (libraries[s]) ++deletes;
    delete libraries[s];
    libraries[s] = nullptr;
  }
  // Index 0 is the internal store, 1 the card.
  void CreateDatabase(UINT s) override {
    if (s > 1) return;
    libraries[s] = new CMediaDatabase(s == 0 ? u"\\DataStorage" : u"\\SDMMC");
  }
  void SetStorage(UINT s) override {
    if (s < 2) storage = s;
  }
  // Any result outside 0..1 falls back to 0: storage 1 with delta +1 gives 2, then 0; storage 0
  // with delta -1 wraps the unsigned value past 1, then 0.
  UINT GetStorageIndex(int delta) override {
    UINT index = static_cast<UINT>(static_cast<int>(storage) + delta);
    return index < 2 ? index : 0;
  }
  CMediaDatabase* GetDatabase() override { return libraries[storage]; }

  IPlayerDisplay* display = nullptr;
  RecordingQueue queue;
  // Indexed by storage; a slot is null before CreateDatabase and after DeleteDatabase.
  CMediaDatabase* libraries[2] = {nullptr, nullptr};
  UINT storage = 0;
  std::string title;
  int shows = 0, plays = 0, stops = 0, deletes = 0;
  size_t queueAtPlay = 0;
};

// Only non-empty fields become frames, so Mp3("Song 03") carries a title and nothing else; the tag
// is followed by the audio bytes.
inline Bytes Mp3(const Bytes& title, const Bytes& artist = "", const Bytes& album = "", const Bytes& genre = "") {
  Bytes frames;
  if (!title.empty()) frames += Id3Frame(3, "TIT2", Latin(title));
  if (!artist.empty()) frames += Id3Frame(3, "TPE1", Latin(artist));
  if (!album.empty()) frames += Id3Frame(3, "TALB", Latin(album));
  if (!genre.empty()) frames += Id3Frame(3, "TCON", Latin(genre));
  return Id3Tag(3, frames) + Audio();
}

// The paths are written back to back in UTF-16LE.
inline Bytes Playlist(std::initializer_list<std::u16string> paths) {
  Bytes out;
  for (const auto& p : paths) out += Utf16Le(p);
  return out;
}

// The small library the browser tests share, below `root` ("DataStorage" or "SDMMC").
inline void WriteLibrary(const std::function<void(const std::string&, const std::string&)>& write,
                         const std::string& root) {
  // Six titles sorting A to F; artists Blue (a, b, f), Red (c, d), Green (e); albums Sky (a, c,
  // f), Sea (b, e), Sand (d); genres Rock (a, c, f), Jazz (b, e), Pop (d).
  write(root + "/Music/a.mp3", Mp3("Anthem", "Blue", "Sky", "Rock"));
  write(root + "/Music/b.mp3", Mp3("Breeze", "Blue", "Sea", "Jazz"));
  write(root + "/Music/c.mp3", Mp3("Canyon", "Red", "Sky", "Rock"));
  write(root + "/Music/d.mp3", Mp3("Dune", "Red", "Sand", "Pop"));
  write(root + "/Music/e.mp3", Mp3("Echo", "Green", "Sea", "Jazz"));
  write(root + "/Music/f.mp3", Mp3("Falls", "Blue", "Sky", "Rock"));
  // Playlist paths name the device path of this root, so a library built on the card matches only
  // card songs.
  std::u16string r = root == "SDMMC" ? u"\\SDMMC" : u"\\DataStorage";
  write(root + "/Playlists/mix.pls", Playlist({r + u"\\Music\\d.mp3", r + u"\\Music\\a.mp3"}));
  // Names a file that is never written, giving a playlist that yields no songs.
  write(root + "/Playlists/none.pls", Playlist({r + u"\\Music\\gone.mp3"}));
}

// The browser's list on the screen (day skin): four rows of 46 pixels from y 49.
const int kRowX = 270;
// The middle of a row: row 1 gives 49 + 46 + 23 = 118.
inline int RowY(int row) { return 49 + 46 * row + 23; }

}  // namespace brtest
