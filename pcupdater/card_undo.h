// The undo of an interrupted card update's application folder: the old application given
// back beside the device's data. One pure step computes the whole plan from the record
// and the listings of the folder at the name and the set-aside folder; an executor carries
// a plan out change by change. Every run plans again from the card and the record, so a
// run cut anywhere is taken up by the next.
//
// The rule the plan follows:
// - Every path the update ships in the application ends holding exactly what the old
//   application held there (a folder with all below it, a file), or nothing where it held
//   nothing. Marks never make the update's files the device's.
// - Every other file in the device's folders (those the record names as kept, whatever
//   their mark now, and every folder marked system at the name now, at any depth) survives
//   with the bytes the device left; what the device removed from a kept folder stays
//   removed. Everything else of the old application is exactly old.
// - Where the device's data stands at a place an entry of the old application takes back
//   (a file where the device has a folder, a folder where it has a file, or an entry of the
//   old application's own, outside the kept folders, where it has a file), the plan says so
//   (`blocked`): the caller finishes the update instead while it still can, and else the
//   device's data there is kept beside it under another name (`apart`), never deleted.
// - A link, or anything else that is not a plain file or folder, is removed as itself.
#pragma once

#include <cstdint>
#include <vector>

#include "mfc.h"

// Beside an entry of the old application: the device's data that could not go back in its
// place.
inline constexpr const char16_t kDevicesSuffix[] = u".pcupdater-device";

namespace card_undo {

enum class Kind : std::uint8_t {
  kFile,
  kFolder,
  kOther,  // a link or anything that is not a plain file or folder: never followed
};

// One entry of a folder's listing, at any depth: its path below the listed folder ("\"
// between names, as the card has them) and its marks (read-only, hidden, system, archive).
struct Listed {
  CString path;
  Kind kind = Kind::kFile;
  DWORD marks = 0;
};
using Listing = std::vector<Listed>;

// A folder of the old application the record names as kept, and whether the record notes
// that what the device removed from it is gone from the set-aside copy already.
struct KeptFolder {
  CString path;  // below the application folder
  bool settled = false;
};

// What the plan is made from, all of it plain data.
struct Facts {
  Listing atName;  // the application folder at the name
  Listing aside;   // the old application, set aside
  // The files the update brings into the application, below it (the record's "brought").
  std::vector<CString> ships;
  std::vector<KeptFolder> kept;
  // The new application took the name: the device may have used it, and the kept folders
  // and the update's files are at the name.
  bool tookName = true;
};

enum class Op : std::uint8_t {
  kDrop,        // at the name: `path` goes, a folder whole, a link as itself
  kDropAside,   // in the set-aside application: `path`, which the device removed, goes
  kNoteKept,    // the record notes kept folder `kept` settled (KeptFolder::settled)
  kMakeAside,   // in the set-aside application: folder `to` made, with `marks`
  kMarkAside,   // in the set-aside application: folder `to` marked system too
  kPutApart,    // the device's entry `path` at the name, where the old application has
                // one of the other kind, moved whole to `to`, a name of its own beside it
  kCarry,       // the device's file `path` at the name moved to `to` in the set-aside
                // application; `replaces`: the device's old file, from a kept folder, stands
                // there, which it takes the place of unless both hold the same bytes
  kDropName,    // the folder at the name, holding nothing of the device's now, goes
  kTakeName,    // the set-aside application takes the name
};

struct Step {
  Op op;
  CString path;  // at the name, below the application folder
  CString to;    // in the set-aside application, below it
  Kind kind = Kind::kFile;
  DWORD marks = 0;
  size_t kept = 0;  // for kNoteKept: the index in Facts::kept
  bool replaces = false;
};

struct Plan {
  std::vector<Step> steps;  // in order; each taken once the one before it is
  // The first place where the device's data meets an entry the old application takes
  // back; empty when there is none.
  CString blocked;
  // Where the device's data that cannot go back is kept instead, below the application:
  // the names this plan gives, never one an earlier undo gave.
  std::vector<CString> apart;
  // For the box, of the folder at the name as it stands: whether it holds a file that is
  // not the device's, whether it holds a folder of the device's, and the empty folders the
  // copy made there for its files.
  bool holdsSoftware = false;
  bool holdsDevicesFolder = false;
  std::vector<CString> madeLeft;
};

Plan PlanUndo(const Facts& facts);

// Where a plan is carried out: each change made, or false with the entry it was about
// noted by the card's side. Every change is asked for once, in the plan's order.
class Changes {
 public:
  virtual ~Changes() = default;
  virtual bool Remove(const CString& path, Kind kind) = 0;  // a path on the card, as listed
  virtual bool Move(const CString& from, const CString& to) = 0;
  virtual bool MakeFolder(const CString& path, DWORD marks) = 0;
  virtual bool AddSystemMark(const CString& path) = 0;
  virtual bool Alike(const CString& a, const CString& b) = 0;  // two files hold the same bytes
  virtual bool NoteKept(size_t kept) = 0;
  // The device's entry is kept under `to`, below the set-aside application, now.
  virtual void KeptApart(const CString& to) = 0;
};

// Carries out `plan` on the application folder `app` at the name and `aside`, its old
// copy (full paths, without a trailing "\").
bool CarryOut(const Plan& plan, const CString& app, const CString& aside, Changes& changes);

}  // namespace card_undo
