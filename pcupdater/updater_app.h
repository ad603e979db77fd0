// The desktop updater's application object: one running instance, its files written
// into the private temporary folder, every text and picture from the language library,
// a confirmation, then the update wizard.
#pragma once

#include <vector>

#include "mfc.h"

// The names the updater's files get in the temporary folder.
inline constexpr const char16_t kArchiveFileName[] = u"GPS.zip";
inline constexpr const char16_t kUnzipFileName[] = u"UNZIP.dll";
inline constexpr const char16_t kLanguageFileName[] = u"Trelis.DLL";
inline constexpr const char16_t kUpdaterMutexName[] = u"Vossler Meliot, Sorell Updater-{44}";
inline constexpr const char16_t kUpdaterVersion[] = u"V01.10U";
inline constexpr const char16_t kDeviceModel[] = u"750";
// Shown, and the program ended, when the updater cannot write its own files: running on
// would use whatever an earlier run left there.
inline constexpr const char16_t kCannotWriteFiles[] =
    u"The updater could not write its files to the temporary folder.\n\nPlease free some disk space and "
    u"start it again.";

// The string resource with "%1" replaced by `argument`, or "Unknown String Resource"
// when the resource module has no such string.
CString FormatStringOrDefault(UINT id, LPCTSTR argument);

// The user's temporary folder, ending with exactly one "\"; empty when there is none.
CString UpdaterTempFolder();

// Where the language library is looked for, in order: a translation in a "dll" folder
// one or two levels above the program's own folder, then the copy the program wrote.
std::vector<CString> LanguageLibraryCandidates(const CString& tempFolder);

class CUpdaterApp : public CWinApp {
 public:
  // Runs the whole program; FALSE always, so that it ends when this returns.
  BOOL InitInstance() override;
  // 1 when the program could not start (its files not written), as a failed program ends.
  int ExitInstance() override;
  // The first of the candidates that loads, as data; nullptr when none does.
  static HMODULE LoadLanguageLibrary(const CString& tempFolder);

 private:
  bool m_bStartFailed = false;

  static BOOL WriteTempFiles(const CString& tempFolder);
};
