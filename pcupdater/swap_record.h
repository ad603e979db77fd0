// The record an update of the card keeps in the card's root while it runs (kSwapRecord):
// what it swaps and how far it got, read back by the next run after a power cut.
#pragma once

#include <string>
#include <vector>

#include "mfc.h"

// The card's record of an update under way (kSwapRecord), one line a fact:
//   pcupdater card update
//   copy <id>              which run wrote it, so that a run never takes another's for its own
//   made <folder>          a folder made for new files, in the order made
//   entry old|new <name>   an entry swapped; "old": one stood there and is set aside
//   kept name <folder>     a folder marked system of the old application, carried into the
//                          staged one: the device's data, at the application's name
//   brought old|new <file> a file the update brings into such a folder; "old": the old
//                          application had one there, which its set-aside copy keeps
//   plan end               the plan is whole: only now is anything staged
//   swap                   every new entry staged and flushed: renames may have begun
//   commit                 every new entry in place: only the old ones remain to go
// A repair that undoes the rest of an update but leaves an old entry as the update made
// it (its old copy gone) first turns the entry's "old" into "OLD", in place: the card
// alone could not tell that entry from one undone, and an overwrite takes no room on a
// full card.
// An undo turns a kept folder's "name" into "back" in place once it has taken from the
// set-aside application's copy what the device removed at the name since, and before it
// carries the device's files there: once carried, they are missing at the name, as ones
// the device removed would be, and only the note tells the two apart.
// A repair that cannot undo an update without losing the device's data turns its "swap"
// into "SWAP" in place: the update goes on to its end, and every repair after it finishes
// it, never undoes it, as a committed one. An undo past the swap mark turns it into "undo"
// before its first step: from then on the update cannot be finished, and every repair
// after it undoes it.
// Names are relative to the card's root. A line cut short by a power cut counts for
// nothing, so each mark either holds or was never made.
struct SwapRecord {
  enum class Phase { kNone, kPlanning, kStaging, kSwapping, kCommitted };
  struct Entry {
    CString name;
    bool old = false;
    bool madeByRepair = false;  // "OLD"
    size_t at = 0;              // where its line starts in the record; 0: not known
  };
  struct Kept {
    CString name;
    bool back = false;  // "back": the device's data may be carried into the set-aside application
    size_t at = 0;
  };
  struct Brought {
    CString name;
    bool old = false;
  };
  std::string id;  // may be missing from an older record
  std::vector<CString> made;
  std::vector<Entry> entries;
  std::vector<Kept> kept;
  std::vector<Brought> brought;
  Phase phase = Phase::kNone;
  bool goesOn = false;    // "SWAP": finished, never undone
  bool goesBack = false;  // "undo": undone, never finished
  size_t swapAt = 0;    // where the swap mark's line starts in the record; 0: not known
};

// The marks added to the record, each on a line of its own, as the update passes them.
inline constexpr char kSwapMark[] = "swap";
inline constexpr char kCommitMark[] = "commit";
// An old entry's word once a repair left it as the update made it, and where it stands
// in the entry's line.
inline constexpr char kMadeByRepair[] = "OLD";
inline constexpr size_t kEntryWordAt = 6;
inline constexpr char kSwapGoesOn[] = "SWAP";
inline constexpr char kSwapGoesBack[] = "undo";
inline constexpr char kKeptBack[] = "back";
inline constexpr size_t kKeptWordAt = 5;

// The record's text: its plan (the entries and folders), without marks.
std::string PlanText(const SwapRecord& record);
// The same, with where each entry's and kept folder's line starts set in `record`, so
// that a note written in place lands on its line.
std::string PlaceLines(SwapRecord& record);
// The record's text read back: false when it is not a record of this program's, names a
// place off the card or is too long. Lines may end with "\r\n". A plan not written whole gives the phase kPlanning
// with nothing in it: nothing was staged yet.
bool ParseRecord(const std::string& text, SwapRecord& record);
// A record larger than this is not one of ours: the copy refuses, before it touches the
// card, an update whose plan could need more (some 250,000 files of long names).
inline constexpr size_t kRecordLimit = 64u << 20;
