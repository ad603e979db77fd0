#include "copy_worker.h"

#include "desktop/desktop.h"
#include "file_utils.h"
#include "unzip_library.h"
#include "update_wizard_dlg.h"

CStatic g_wndInstructionText;
int g_nExtractTotal = 0;
int g_nExtractCount = 0;

namespace {

constexpr UINT kExtractingText = 25;
constexpr UINT kUnzippingText = 26;
constexpr UINT kMovingText = 41;
// The library finds "GPS.zip" by adding the suffix itself.
constexpr char kArchiveBaseName[] = "GPS";

void Trace(const CString& text) { OutputDebugStringW(u"CopyWorker: " + text + u"\n"); }

void ShowInstruction(UINT id) {
  CString text;
  text.LoadString(id);
  g_wndInstructionText.SetWindowText(text);
}

void WaitCursor(int change) {
  if (CWinApp* app = AfxGetApp()) app->DoWaitCursor(change);
}

// A folder that exists and holds no files (an earlier run's would be moved along).
bool PrepareExtractionFolder(const CString& folder) {
  return MakeDirectoryPath(folder) && EmptyFolder(folder, FALSE, nullptr, TRUE, FALSE) != 0 && IsFolder(folder) &&
         !FolderHoldsFiles(folder, false);
}

// Both passes over the archive; false when either reports an error.
bool Unpack(const CString& tempFolder, const CString& extractionFolder) {
  auto temp = plat::desktop::HostPathOf(tempFolder.GetString());
  auto target = plat::desktop::HostPathOf(extractionFolder.GetString());
  if (!temp || !target) return false;
  CUnzipLibrary library;
  if (!library.Load(TRUE, *temp)) {
    Trace(u"the unzip library cannot be loaded");
    return false;
  }
  WaitCursor(1);
  std::string archive = *temp + "/" + kArchiveBaseName;
  g_nExtractTotal = g_nExtractCount = 0;
  library.Test(archive.c_str(), target->c_str(), &g_nExtractTotal, UnzipCountCallback);
  bool unpacked = library.GetStatus() == 0;
  if (unpacked) {
    library.Extract(archive.c_str(), target->c_str(), UnzipProgressCallback);
    unpacked = library.GetStatus() == 0;
  }
  CString status;
  status.Format(u"unzip status %d, %d of %d files", library.GetStatus(), g_nExtractCount, g_nExtractTotal);
  Trace(status);
  library.Free();
  WaitCursor(-1);
  return unpacked;
}

// The card's application folder emptied (a card without one is fine: a first install).
bool EmptyApplicationFolder(const CString& cardRoot) {
  CString folder = cardRoot + kApplicationFolder + u"\\";
  if (!IsFolder(folder)) return GetFileAttributesW(folder) == INVALID_FILE_ATTRIBUTES;
  return EmptyFolder(folder, FALSE, nullptr, TRUE, FALSE) != 0 && !FolderHoldsFiles(folder, true);
}

}  // namespace

int UnzipCountCallback(UnzCallbackRecord* record) {
  NoteUnzipError(record);
  return 0;
}

int UnzipProgressCallback(UnzCallbackRecord* record) {
  NoteUnzipError(record);
  if (record && record->action == kUnzActionEntry && record->text && record->text[0]) {
    ++g_nExtractCount;
    CString unzipping, text;
    unzipping.LoadString(kUnzippingText);
    text.Format(u"%s [%d of %d] %.2f KB", unzipping.GetString(), g_nExtractCount, g_nExtractTotal,
                record->size / 1024.0);
    g_wndInstructionText.SetWindowText(text);
    Trace(text);
  }
  return 0;
}

CopyOutcome CopyUpdateToCard(const CString& tempFolder, const CString& cardRoot, HWND owner) {
  CString extractionFolder = tempFolder + kExtractionFolder;
  if (!PrepareExtractionFolder(extractionFolder)) {
    Trace(u"the extraction folder cannot be prepared");
    return CopyOutcome::kExtractionFailed;
  }
  ShowInstruction(kExtractingText);
  if (!Unpack(tempFolder, extractionFolder)) return CopyOutcome::kExtractionFailed;
  // Only now is the card touched.
  if (!IsFolder(cardRoot) || !EmptyApplicationFolder(cardRoot)) {
    Trace(u"the card's application folder cannot be emptied");
    return CopyOutcome::kCardFailed;
  }
  ShowInstruction(kMovingText);
  if (!MoveFileTree(extractionFolder, cardRoot, nullptr, TRUE, owner) || FolderHoldsFiles(extractionFolder, false)) {
    Trace(u"the move onto the card failed");
    return CopyOutcome::kCardFailed;
  }
  Trace(u"copied");
  return CopyOutcome::kCopied;
}

UINT CopyWorkerThread(LPVOID param) {
  auto* wizard = static_cast<CUpdateWizardDlg*>(param);
  CopyOutcome outcome = CopyUpdateToCard(wizard->TempFolder(), wizard->CardRoot(), wizard->GetSafeHwnd());
  // The wizard carries on on its own thread; it waits for this message before it closes.
  wizard->PostMessage(WM_COPY_FINISHED, static_cast<WPARAM>(outcome));
  return 0;
}
