// The update wizard's copy: the update archive unpacked into the private temporary
// folder and checked, then put onto the device's card so that the card ends either as
// it was or fully updated. It runs on a worker thread so the wizard keeps painting;
// every window it changes is changed on the wizard's own thread.
#pragma once

#include <atomic>
#include <functional>

#include "card_update.h"
#include "mfc.h"
#include "unzip_dll.h"

// Below the temporary folder: where the archive is unpacked before anything is copied.
inline constexpr const char16_t kExtractionFolder[] = u"PND_firmware\\";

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

// The outcome's name in the trace: "copied", "no room", ...
const char16_t* CopyOutcomeName(CopyOutcome outcome);
// What the wizard's box says of a failed copy: what happened and how the card is left.
CString CopyFailureText(const CopyResult& result);
// What a box adds of what the copy found and did of an earlier copy before it failed (a
// paragraph of its own, "" when there was nothing).
CString CopyRepairText(const CopyResult& result);
// What a box tells after a copy that succeeded but had to keep some of the device's data
// apart while it undid an earlier copy; "" when it did not.
CString CopyNoticeText(const CopyResult& result);

// Unpacks "<tempFolder>GPS.zip" into a freshly emptied extraction folder and checks it
// (both passes agree, at least one file, every entry there whole). Then the card below
// `cardRoot` ("E:\"): what an interrupted update left is finished or undone (also when
// the unpacking failed, once the archive has told which entries are the update's), and
// only after a whole unpacking is the update put onto the card (CardUpdate::Run).
// `cancelled` is asked between entries and steps; once it says so the copy stops and
// leaves the card as it was. Both folders end with "\".
CopyResult CopyUpdateToCard(const CString& tempFolder, const CString& cardRoot,
                            const std::function<bool()>& cancelled = {});

// Only the repair, for the update already unpacked in `folder` (ending with "\").
CopyResult RepairInterruptedCopy(const CString& folder, const CString& cardRoot);
// The card's part alone, for an update already unpacked and checked in `folder`: the
// repair, then the update of the card.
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
