// The card's part of the update: the unpacked update put onto the device's card as one
// transaction, so that the card ends either as it was or fully updated, and what an
// interrupted one left finished or undone by the next run.
#pragma once

#include <functional>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "card_record.h"
#include "card_undo.h"
#include "mfc.h"
#include "swap_record.h"

// The card's folder of the device software; everything else on the card is left alone.
inline constexpr const char16_t kApplicationFolder[] = u"{BDB23F4C-AF46-4148-8BEA-39989953A2FE}";
// Beside each of its targets on the card: the new copy until it takes the target's
// place, and the old one, set aside until the update is complete.
inline constexpr const char16_t kStagedSuffix[] = u".pcupdater-new";
inline constexpr const char16_t kAsideSuffix[] = u".pcupdater-old";

enum class CopyOutcome {
  kCopied,
  kExtractionFailed,  // the archive did not unpack whole; the card was not touched
  kCancelled,         // stopped when asked; the card is as it was
  kNoRoom,            // the card filled up before the new copy was complete
  kWriteProtected,    // nothing can be written on the card
  kInTheWay,          // a folder stands where an update file goes, or a file where a folder goes
  kUnreachable,       // an entry of the card cannot be opened, such as a link to a place off the card
  kCardFailed,        // any other failure to write the card
  kTooManyFiles,      // the update's plan would not fit the card's record; nothing was touched
  kSourceFailed,      // an unpacked file on this computer could not be read
  kNameTooLong,       // a name the copy would make is longer than the card takes; nothing was touched
  kCardChanged,       // another card was put in: the copy stopped and changes nothing on it
};

// How the card is left by a failed copy.
enum class CardState {
  kAsItWas,           // the software as before this copy (as a repair below left it), nothing beside it
  kLeftovers,         // the software as it was, parts of the new copy still beside it
  kNewWithLeftovers,  // the new software complete, the old copy still beside it
  kIncomplete,        // neither: the software may be incomplete until a later copy repairs it
  kInterrupted,       // an earlier copy's repair could not be carried out: it and its record stay
  kUndoStopped,       // this copy's own undo stopped midway: atTheNames says what the card holds
};

// What this copy found of an interrupted earlier one, before it started.
enum class CardRepair {
  kNone,          // no record
  kUndone,        // undone: the card has the software from before that copy
  kCompleted,     // finished: the card has that copy's new software
  kMixed,         // each entry as before that copy or as it made it, the record's way where it could
  kUnreadable,    // a record this program cannot read: the copy went on without it
  kNotUndone,     // the undo could not be carried out: the copy stopped, the record stays
  kNotCompleted,  // the completion could not be carried out: the copy stopped, the record stays
};

// What the entries of an interrupted copy hold at their names, when its repair could not
// be carried out.
enum class AtTheNames {
  kBefore,    // what they held before that copy
  kThatCopy,  // that copy's new files
  kPartly,    // some one, some the other
  kNone,      // neither: every one is in atNeither
};

struct CopyResult {
  CopyOutcome outcome = CopyOutcome::kCopied;
  CardState card = CardState::kAsItWas;
  CardRepair repair = CardRepair::kNone;
  // Copies an earlier run left beside the update's entries, put back or removed without a
  // record that told what they were.
  bool leftoversCleared = false;
  // A repair that could not be carried out: what the names hold, and whether old copies
  // are still set aside and new ones still staged beside them.
  AtTheNames atTheNames = AtTheNames::kBefore;
  // Names that hold neither: the old one is set aside and the new one not (or no longer)
  // there, an application folder holding only the folders the device keeps data in.
  std::vector<CString> atNeither;
  bool onlyDevicesData = false;  // one of those holds the device's data folders still
  // Empty folders the copy made for its files (in the card's root, or in a folder of the
  // device's data) that stay after a repair or an undo that could not be carried out.
  std::vector<CString> madeLeft;
  // A repair finished the earlier copy it could not undo without losing the device's
  // data: a file or folder of the software from before it stands where that data goes.
  bool finishedForDevicesData = false;
  // An undo that could no longer finish instead kept the device's data that an entry of
  // the old application takes the place of beside it, under these names.
  std::vector<CString> keptApart;
  bool asideRemains = false;
  bool stagedRemains = false;
  bool recordStays = false;  // for kUndoStopped: the next copy undoes it first
  // Entries of a record that the card does not hold as the record says: left as they stand.
  std::vector<CString> leftAsTheyStand;
  CString entry;              // the entry that failed, when one did: on the card, or for
                              // kSourceFailed on this computer
  DWORD error = 0;            // the system's error for kCardFailed and kSourceFailed
  ULONGLONG neededBytes = 0;  // the new files' size: the room the copy needs
};

// A line of the copy's trace (debug output), under the copy's name.
void TraceCopy(const CString& text);

// The entries an update ships, as its archive lists them: the application folder as one,
// every file outside it as one, and the folders above those files. A repair takes every
// step of a record for these; for what else the record names, only those that cannot
// touch what is not the update's. Names are relative to the card's root and compared
// without regard to case, as the card compares them.
class UpdateEntries {
 public:
  UpdateEntries();  // the application folder alone
  // A file of the update, "/" or "\" between its folders.
  void Add(const CString& file);
  // Every file below an unpacked update (ending with "\").
  static UpdateEntries Below(const CString& folder);

  bool Ships(const CString& entry) const;  // an entry of the record
  // The largest record a plan of these entries can need, its marks included.
  size_t RecordBound() const { return recordBound_; }

 private:
  std::set<std::u16string> files_, folders_;  // folded; the folders for the record's bound
  std::set<std::u16string> appFiles_;         // folded, below the application folder
  size_t recordBound_ = 0;
};

// Finishes or undoes what an interrupted update of the card below `cardRoot` ("E:\") left,
// and puts an unpacked update onto the card. `cancelled` is asked between entries and
// steps until the swap begins.
class CardUpdate : private card_undo::Changes {
 public:
  CardUpdate(const CString& cardRoot, UpdateEntries update, std::function<bool()> cancelled);

  // What an interrupted update left (its record) finished or undone, so that every entry
  // it names is exactly as before that update or exactly as it made it. The entries this
  // update ships go the record's way; the others take only steps that cannot touch what
  // is not that update's, the other way where the record's needs more, and stay as they
  // stand where the card holds what the record does not explain. A record that cannot be
  // read blocks nothing: the update's own leftovers are then put back or removed without
  // it (Run), and the record is replaced. Every change is made only while the card holds
  // the record read: another card put in meanwhile is left alone (kCardChanged). False
  // when a step could not be carried out: the record stays for the next run, and the copy
  // must not go on. The result's repair says which.
  bool Repair();
  // The repair, then the update from `source` (the unpacked update, ending with "\"):
  // refused first, with the card untouched, when a name it would make is longer than the
  // card takes; every new file copied beside its target and flushed, the record of the swap written,
  // the old entries set aside and the new ones given their names, the application folder
  // as a whole (keeping the folders marked system in it, as emptying it would); the
  // record then says the update is complete and the old entries go. A failure before that
  // point puts back what was set aside, on the card that still holds this run's record;
  // the swap, too, renames only while the card holds it.
  CopyResult Run(const CString& source);

  const CopyResult& result() const { return result_; }

 private:
  struct Entry {
    CString target;  // on the card, without a trailing "\"
    CString from;    // in the extraction folder
    bool folder;
    bool old;  // something stands at the target now
  };
  // How a repair left one entry of the record: as before that update, as it made it,
  // either (the card cannot tell which way an earlier repair took it), or as it stands.
  enum class Settled { kFailed, kAsBefore, kAsMade, kEither, kLeft };

  CString Path(const CString& name) const { return root_ + name; }
  CString RecordPath() const { return record_.Path(); }
  SwapRecord& plan() { return record_.plan(); }
  const SwapRecord& plan() const { return record_.plan(); }
  bool Stop();
  bool Fail(CopyOutcome outcome, const CString& entry, DWORD error = 0);
  void SetFailure(const CString& entry, DWORD error);
  bool WriteFailed(const CString& entry);
  bool StepFailed(const CString& entry);
  // Before a change of the copy's own: false (the copy failed) once the card is another.
  bool MayChange(const CString& entry) { return record_.MayChange() || WriteFailed(entry); }
  // An entry of the record this update ships: this run's own record names only this
  // update's entries, however its archive spells them.
  bool Ships(const CString& entry) const { return record_.own() || update_.Ships(entry); }

  std::vector<CString> TouchedFolders() const;
  bool FlushTouched();

  bool Drop(const CString& path, bool keepSystem = false);
  bool Rename(const CString& from, const CString& to);
  // The undo of the application folder (card_undo.h): what it is planned from, and the
  // changes its executor asks for.
  card_undo::Facts UndoFacts(const CString& target, bool tookName) const;
  bool RestoreApplication(const CString& target, const CString& aside);
  bool Remove(const CString& path, card_undo::Kind kind) override;
  bool Move(const CString& from, const CString& to) override { return Rename(from, to); }
  bool MakeFolder(const CString& path, DWORD marks) override;
  bool AddSystemMark(const CString& path) override;
  bool Alike(const CString& a, const CString& b) override;
  bool NoteKept(size_t kept) override;
  void KeptApart(const CString& to) override;
  bool HasItsNewCopy(const SwapRecord::Entry& e) const;
  bool FinishesInstead();
  bool FinishSwap();
  Settled AtItsName(const SwapRecord::Entry& e, bool forward) const;
  Settled SettleEntry(SwapRecord::Entry& e, bool ships, bool forward);
  bool Settle(bool forward);
  bool Rollback() { return Settle(false); }
  bool Complete() { return Settle(true); }
  void TellWhatStays();
  CopyResult Abort();

  void List();
  bool Fits(const CString& path, const CString& entry);
  bool NamesFit();
  bool Check(const CString& target, bool folder);
  bool ClearUnrecorded(const CString& target);
  bool KeepSystemFolders();
  bool Plan();
  bool Copy(const CString& from, const CString& to);
  bool MakeStagedFolders(const CString& staged, const CString& relative);
  bool FlushStaged(const CString& staged);
  bool CopyKept(const CString& old, const CString& staged, const CString& kept);
  bool Stage();
  bool SwapName(const CString& from, const CString& to);
  bool Swap();

  const CString root_;
  const UpdateEntries update_;
  const std::function<bool()> cancelled_;
  CString source_;
  CopyResult result_;
  CardRecord record_;
  std::vector<Entry> entries_;
  std::vector<CString> appFiles_;  // below the unpacked application folder, relative to it
  std::vector<CString> kept_;      // system folders of the old application, relative to it
  // Folders made below the staged application folder, relative to it: folded, as the
  // card compares them, and in the order made.
  std::set<std::u16string> stagedFolders_;
  std::vector<CString> madeInStaged_;
  bool renamed_ = false;
  // Entries of the record being settled that ended as before it, and as it made them.
  bool wentBack_ = false, wentOn_ = false;
  CString stepEntry_;
  DWORD stepError_ = 0;
};
