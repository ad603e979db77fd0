/*
 * Start-up of the desktop updater, all of it run from CUpdaterApp::InitInstance. It refuses a
 * second instance by a named mutex, writes the archive and the two libraries from its own
 * resources into the user's temporary folder, and loads the language library as data to serve as
 * the resource module. It then asks for confirmation and shows the wizard modally.
 * FormatStringOrDefault reads whichever resource module is current, so texts wanted in the user's
 * language can only be loaded after AfxSetResourceHandle; the write-failure message is a literal
 * because it comes earlier.
 */
#include "updater_app.h"

#include <filesystem>

#include "desktop/desktop.h"
#include "desktop/win32_desktop.h"
#include "file_utils.h"
#include "update_wizard_dlg.h"
#include "updater_resource.h"

CString FormatStringOrDefault(UINT id, LPCTSTR argument) {
  CString text;
  AfxFormatString1(text, id, argument);
  // AfxFormatString1 leaves the text empty when the current resource module has no string with
  // this id.
  if (text.IsEmpty()) text = u"Unknown String Resource";
  return text;
}

CString UpdaterTempFolder() {
  WCHAR buffer[MAX_PATH + 1] = {};
  DWORD length = GetTempPathW(MAX_PATH, buffer);
  // GetTempPathW returns 0 on failure and the needed size when the buffer is too small, so a path
  // filling MAX_PATH or more is also treated as no folder.
  if (length == 0 || length >= MAX_PATH) return CString();
  CString folder(buffer);
  // File names are appended straight after the folder, so it must end with exactly one separator.
  if (folder.Right(1) != u"\\") folder += u"\\";
  return folder;
}

std::vector<CString> LanguageLibraryCandidates(const CString& tempFolder) {
  // Anchored at the program's own folder rather than the current directory, so that a
  // library left wherever the user happens to start the program is never picked up.
  std::vector<CString> paths;
  std::error_code error;
  // On error no relative candidates are made and only the copy in the temporary folder is tried.
  // Example: with the program at /a/b/bin/updater the loop yields /a/b/dll then /a/dll.
  std::filesystem::path folder = std::filesystem::read_symlink("/proc/self/exe", error).parent_path();
  if (!error)
    for (int up = 1; up <= 2; ++up) {
      folder = folder.parent_path();
      // The folder is turned into a drive path and given one trailing backslash before the file
      // name is added.
      CString dll(plat::desktop::DrivePathOf((folder / "dll").string()).c_str());
      if (dll.Right(1) != u"\\") dll += u"\\";
      paths.push_back(dll + u"Trelis.dll");
    }
  paths.push_back(tempFolder + u"Trelis.dll");
  return paths;
}

BOOL CUpdaterApp::WriteTempFiles(const CString& tempFolder) {
  struct File {
    const char16_t* name;
    const char16_t* type;
    UINT id;
  };
  const File files[] = {
      {kArchiveFileName, u"ZIP", IDR_UPDATE_ARCHIVE},
      {kUnzipFileName, u"DLL", IDR_UNZIP_LIBRARY},
      {kLanguageFileName, u"DLL", IDR_LANGUAGE_LIBRARY},
  };
  // Stops at the first file that cannot be written, leaving any written before it in place.
  for (const File& f : files)
    if (!WriteResourceToFile(tempFolder + f.name, f.type, f.id)) return FALSE;
  return TRUE;
}

HMODULE CUpdaterApp::LoadLanguageLibrary(const CString& tempFolder) {
  // The library holds only resources: it is read as data, never run.
  for (const CString& path : LanguageLibraryCandidates(tempFolder))
    if (HMODULE module = LoadLibraryExW(path, nullptr, LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE))
      return module;
  return nullptr;
}

BOOL CUpdaterApp::InitInstance() {
  AfxEnableControlContainer();
  Enable3dControls();

  // Held for the whole run; the process's end releases it. A second start ends silently.
  HANDLE mutex = CreateUserMutexW(kUpdaterMutexName);
  // GetLastError must be read right after the creation call; ERROR_ALREADY_EXISTS means another
  // instance holds the mutex, so this handle is closed.
  if (GetLastError() == ERROR_ALREADY_EXISTS) {
    if (mutex) CloseHandle(mutex);
    return FALSE;
  }

  CString tempFolder = UpdaterTempFolder();
  DoWaitCursor(1);
  if (tempFolder.IsEmpty() || !WriteTempFiles(tempFolder)) {
    DoWaitCursor(-1);
    MessageBoxW(nullptr, kCannotWriteFiles, kUpdaterVersion, MB_OK | MB_ICONERROR);
    // Makes ExitInstance report 1.
    m_bStartFailed = true;
    return FALSE;
  }

  // When no candidate loads, the program's own resources stay current and FormatStringOrDefault
  // falls back to its default text.
  if (HMODULE language = LoadLanguageLibrary(tempFolder)) AfxSetResourceHandle(language);

  CString text = FormatStringOrDefault(IDS_CONFIRM_EDITION, kDeviceModel);
  CString caption;
  caption.LoadString(IDS_EDITION_NAME);
  caption += u" - ";
  caption += kUpdaterVersion;
  if (MessageBoxW(nullptr, text, caption, MB_YESNO) == IDYES) {
    CUpdateWizardDlg wizard(tempFolder);
    // Points at the stack object only while DoModal runs and is cleared before the object is
    // destroyed.
    m_pMainWnd = &wizard;
    wizard.DoModal();
    m_pMainWnd = nullptr;
  }

  DoWaitCursor(-1);
  // FALSE ends the application without a message loop; ExitInstance still runs.
  return FALSE;
}

int CUpdaterApp::ExitInstance() {
  const int code = CWinApp::ExitInstance();
  return m_bStartFailed ? 1 : code;
}
