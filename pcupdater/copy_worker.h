// The update wizard's copy: the update archive unpacked into the private temporary
// folder and checked, then put onto the device's card so that the card ends either as
// it was or fully updated. It runs on a worker thread so the wizard keeps painting;
// every window it changes is changed on the wizard's own thread.
#pragma once

#include <atomic>
#include <functional>

#include "mfc.h"
#include "unzip_dll.h"

// The card's folder of the device software; everything else on the card is left alone.
inline constexpr const char16_t kApplicationFolder[] = u"{BDB23F4C-AF46-4148-8BEA-39989953A2FE}";
// Below the temporary folder: where the archive is unpacked before anything is copied.
inline constexpr const char16_t kExtractionFolder[] = u"PND_firmware\\";
// Beside each of its targets on the card: the new copy until it takes the target's
// place, and the old one, set aside until the update is complete.
inline constexpr const char16_t kStagedSuffix[] = u".pcupdater-new";
inline constexpr const char16_t kAsideSuffix[] = u".pcupdater-old";
// In the card's root while an update is under way: what it swaps, and how far it got
// (staged, swapping, committed), so that a copy cut short by a power cut, a pulled cable
// or a crash is finished or undone by the next run before anything new starts.
inline constexpr const char16_t kSwapRecord[] = u".pcupdater-swap";

// The wizard's instruction text, which the worker and the unzip callbacks write too.
extern CStatic g_wndInstructionText;
// Entries counted by the test pass, and entries extracted so far.
extern int g_nExtractTotal;
extern int g_nExtractCount;

// Callbacks of the test and the extraction pass. Both note errors as the library's
// default callback does, without its message boxes; the progress callback also shows
// "<string 26> [n of total] size KB" for every file entry and notes the entry. Both
// return non-zero once the running copy is cancelled, asking the library to stop.
int UnzipCountCallback(UnzCallbackRecord* record);
int UnzipProgressCallback(UnzCallbackRecord* record);

enum class CopyOutcome {
  kCopied,
  kExtractionFailed,  // the archive did not unpack whole; the card was not touched
  kCancelled,         // stopped when asked; the card is as it was
  kNoRoom,            // the card filled up before the new copy was complete
  kWriteProtected,    // nothing can be written on the card
  kInTheWay,          // a folder stands where an update file goes, or a file where a folder goes
  kUnreachable,       // an entry of the card cannot be opened, such as a link to a folder off the card
  kCardFailed,        // any other failure to write the card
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
  kNone,       // nothing
  kUndone,     // undone: the card has the software from before that copy
  kCompleted,  // finished: the card has that copy's new software
  kFailed,     // neither could be done; the copy did not start
};

struct CopyResult {
  CopyOutcome outcome = CopyOutcome::kCopied;
  CardState card = CardState::kAsItWas;
  CardRepair repair = CardRepair::kNone;
  CString entry;             // the card's entry that failed, when one did
  DWORD error = 0;           // the system's error for kCardFailed
  ULONGLONG neededBytes = 0; // the new files' size: the room the copy needs
};

// What the wizard's box says of a failed copy: what happened and how the card is left.
CString CopyFailureText(const CopyResult& result);
// What a box adds when the copy repaired the card before it failed (a paragraph of its
// own, "" when there was nothing to repair).
CString CopyRepairText(const CopyResult& result);

// First finishes or undoes an update of the card below `cardRoot` ("E:\") that was cut
// short. Then unpacks "<tempFolder>GPS.zip" into a freshly emptied extraction folder and
// checks it (both passes agree, at least one file, every entry there whole). Only then
// the card: every new file is copied beside its target and flushed, the record of the
// swap written, the old entries set aside and the new ones given their names, the
// application folder as a whole (keeping the folders marked system in it, as emptying it
// would); the record then says the update is complete and the old entries go. A
// failure before that point puts back what was set aside. `cancelled` is asked between
// entries and steps; once it says so the copy stops and leaves the card as it was. Both
// folders end with "\".
CopyResult CopyUpdateToCard(const CString& tempFolder, const CString& cardRoot,
                            const std::function<bool()>& cancelled = {});

// Only the first part: an interrupted update of the card finished or undone.
CopyResult RepairInterruptedCopy(const CString& cardRoot);
// The card's part alone, for an update already unpacked and checked in `folder` (ending
// with "\"): the repair, then the update of the card.
CopyResult CopyUnpackedToCard(const CString& folder, const CString& cardRoot);

// One run of the copy, shared by the wizard and its worker so that either may end first.
struct CopyJob {
  CString tempFolder;
  CString cardRoot;
  HWND wizard = nullptr;
  std::atomic<bool> cancel{false};
  CopyResult result;  // written by the worker before it posts WM_COPY_FINISHED
};

// Posted to the wizard when the worker has finished; the outcome is the job's result.
inline constexpr UINT WM_COPY_FINISHED = WM_APP + 1;

// The worker thread: runs the copy of the job (its parameter, a new
// std::shared_ptr<CopyJob> that it takes over) and posts WM_COPY_FINISHED to the wizard.
// Returns 0.
UINT CopyWorkerThread(LPVOID job);
