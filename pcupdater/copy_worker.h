// The update wizard's copy: the update archive unpacked into the private temporary
// folder, then moved onto the device's card. It runs on a worker thread so the wizard
// keeps painting; every window it changes is changed on the wizard's own thread.
#pragma once

#include "mfc.h"
#include "unzip_dll.h"

// The card's folder of the device software; everything else on the card is left alone.
inline constexpr const char16_t kApplicationFolder[] = u"{BDB23F4C-AF46-4148-8BEA-39989953A2FE}";
// Below the temporary folder: where the archive is unpacked before anything is moved.
inline constexpr const char16_t kExtractionFolder[] = u"PND_firmware\\";

// The wizard's instruction text, which the worker and the unzip callbacks write too.
extern CStatic g_wndInstructionText;
// Entries counted by the test pass, and entries extracted so far.
extern int g_nExtractTotal;
extern int g_nExtractCount;

// Callbacks of the test and the extraction pass. Both note errors as the library's
// default callback does, without its message boxes; the progress callback also shows
// "<string 26> [n of total] size KB" for every file entry.
int UnzipCountCallback(UnzCallbackRecord* record);
int UnzipProgressCallback(UnzCallbackRecord* record);

enum class CopyOutcome {
  kCopied,
  kExtractionFailed,  // the card was not touched
  kCardFailed,        // emptying the card's application folder or the move failed
};

// Unpacks "<tempFolder>GPS.zip" into a freshly emptied extraction folder and, only when
// that worked, empties the card's application folder and moves everything unpacked to
// the same place below `cardRoot` ("E:\"). Both folders end with "\".
CopyOutcome CopyUpdateToCard(const CString& tempFolder, const CString& cardRoot, HWND owner);

// Posted to the wizard when the worker has finished; wParam is the CopyOutcome.
inline constexpr UINT WM_COPY_FINISHED = WM_APP + 1;

// The worker thread: runs the copy for the wizard (its parameter) and posts
// WM_COPY_FINISHED to it. Returns 0.
UINT CopyWorkerThread(LPVOID wizard);
