// The card's part of the update: the unpacked update put onto the device's card as one
// transaction, so that the card ends either as it was or fully updated, and what an
// interrupted one left finished or undone by the next run.
#pragma once

#include <functional>
#include <set>
#include <string>
#include <vector>

#include "mfc.h"
#include "swap_record.h"

// The card's folder of the device software; everything else on the card is left alone.
inline constexpr const char16_t kApplicationFolder[] = u"{BDB23F4C-AF46-4148-8BEA-39989953A2FE}";
// Beside each of its targets on the card: the new copy until it takes the target's
// place, and the old one, set aside until the update is complete.
inline constexpr const char16_t kStagedSuffix[] = u".pcupdater-new";
inline constexpr const char16_t kAsideSuffix[] = u".pcupdater-old";
// In the card's root while an update is under way: what it swaps, and how far it got
// (staged, swapping, committed), so that a copy cut short by a power cut, a pulled cable
// or a crash is finished or undone by the next run before anything new starts.
inline constexpr const char16_t kSwapRecord[] = u".pcupdater-swap";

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
};

// How the card is left by a failed copy.
enum class CardState {
  kAsItWas,           // the software as before this copy (as a repair below left it), nothing beside it
  kLeftovers,         // the software as it was, parts of the new copy still beside it
  kNewWithLeftovers,  // the new software complete, the old copy still beside it
  kIncomplete,        // neither: the software may be incomplete until a later copy repairs it
};

// What this copy found of an interrupted earlier one, before it started.
enum class CardRepair {
  kNone,        // no record
  kUndone,      // undone: the card has the software from before that copy
  kCompleted,   // finished: the card has that copy's new software
  kUnreadable,  // a record this program cannot read: the copy went on without it
  kFailed,      // a record whose steps could not all be carried out: the copy went on without it
};

struct CopyResult {
  CopyOutcome outcome = CopyOutcome::kCopied;
  CardState card = CardState::kAsItWas;
  CardRepair repair = CardRepair::kNone;
  // Copies an earlier run left beside the update's entries, put back or removed without a
  // record that told what they were.
  bool leftoversCleared = false;
  CString entry;             // the card's entry that failed, when one did
  DWORD error = 0;           // the system's error for kCardFailed
  ULONGLONG neededBytes = 0; // the new files' size: the room the copy needs
};

// A line of the copy's trace (debug output), under the copy's name.
void TraceCopy(const CString& text);

// The entries an update ships, as its archive lists them: the application folder as one,
// every file outside it as one, and the folders above those files. A repair touches
// nothing else. Names are relative to the card's root and compared without regard to
// case, as the card compares them.
class UpdateEntries {
 public:
  UpdateEntries();  // the application folder alone
  // A file of the update, "/" or "\" between its folders.
  void Add(const CString& file);
  // Every file below an unpacked update (ending with "\").
  static UpdateEntries Below(const CString& folder);

  bool Ships(const CString& entry) const;      // an entry of the record
  bool HasFolder(const CString& folder) const; // a folder above a file outside the application
  // The largest record a plan of these entries can need, its marks included.
  size_t RecordBound() const { return recordBound_; }

 private:
  std::set<std::u16string> files_, folders_;  // folded
  size_t recordBound_ = 0;
};

// Finishes or undoes what an interrupted update of the card below `cardRoot` ("E:\") left,
// and puts an unpacked update onto the card. `cancelled` is asked between entries and
// steps until the swap begins.
class CardUpdate {
 public:
  CardUpdate(const CString& cardRoot, UpdateEntries update, const std::function<bool()>& cancelled);

  // What an interrupted update left (its record) finished or undone for the entries this
  // update ships, so that they are exactly the old or exactly the new software; what else
  // the record names stays as it is. A record that cannot be read or carried out blocks
  // nothing: the update's own leftovers are then put back or removed without it (Run),
  // and the record is replaced. The result's repair says which.
  void Repair();
  // The repair, then the update from `source` (the unpacked update, ending with "\"):
  // every new file copied beside its target and flushed, the record of the swap written,
  // the old entries set aside and the new ones given their names, the application folder
  // as a whole (keeping the folders marked system in it, as emptying it would); the
  // record then says the update is complete and the old entries go. A failure before that
  // point puts back what was set aside.
  CopyResult Run(const CString& source);

  const CopyResult& result() const { return result_; }

 private:
  struct Entry {
    CString target;  // on the card, without a trailing "\"
    CString from;    // in the extraction folder
    bool folder;
    bool old;  // something stands at the target now
  };
  enum class RecordRead { kNone, kRead, kUnreadable };

  CString Path(const CString& name) const { return root_ + name; }
  CString RecordPath() const { return root_ + kSwapRecord; }
  bool Stop();
  bool Fail(CopyOutcome outcome, const CString& entry, DWORD error = 0);
  void SetFailure(const CString& entry, DWORD error);
  bool WriteFailed(const CString& entry);
  bool StepFailed(const CString& entry);

  RecordRead ReadRecord();
  bool WriteRecord();
  bool Mark(const char* mark);
  bool RemoveRecord();
  std::vector<CString> TouchedFolders() const;
  bool FlushTouched();

  bool Ours(const CString& entry) const;
  bool Rollback();
  bool Complete();
  CopyResult Abort();

  bool Check(const CString& target, bool folder);
  bool ClearUnrecorded(const CString& target);
  void FindSystemFolders(const CString& folder, const CString& relative);
  bool Plan();
  bool Copy(const CString& from, const CString& to);
  bool FlushFolders(const CString& folder);
  bool CopyKept(const CString& from, const CString& to);
  bool Stage();
  bool Rename(const CString& from, const CString& to);
  bool Swap();

  const CString root_;
  const UpdateEntries update_;
  const std::function<bool()>& cancelled_;
  CString source_;
  CopyResult result_;
  SwapRecord record_;
  bool replaceRecord_ = false;  // the card's record was read and is not to be honoured
  std::vector<Entry> entries_;
  std::vector<CString> kept_;  // system folders of the old application, relative to it
  bool renamed_ = false;
  CString stepEntry_;
  DWORD stepError_ = 0;
};
