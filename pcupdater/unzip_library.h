// CUnzipLibrary: loads the unzip library from the updater's private temporary folder and
// runs its two passes over an archive, a counting test pass and an extraction pass.
// The outcome of a pass is read from the status afterwards.
#pragma once

#include <string>

#include "kernel/types.h"
#include "unzip_dll.h"

// File name of the library in the temporary folder (matched ignoring case).
inline constexpr const char kUnzipLibraryName[] = "UNZIP.DLL";
// Status of a pass whose callback saw a message of the library rather than an error code.
inline constexpr int kUnzipMessageStatus = 123456;
// Status of a pass whose target folder could not be entered: nothing was extracted.
inline constexpr int kUnzipNoFolderStatus = 4;

class CUnzipLibrary {
 public:
  enum Status { kOk = 0, kLoadFailed = 1, kEntryPointMissing = 2, kNotLoaded = 3 };

  CUnzipLibrary() = default;
  CUnzipLibrary(const CUnzipLibrary&) = delete;
  CUnzipLibrary& operator=(const CUnzipLibrary&) = delete;
  virtual ~CUnzipLibrary();

  // With fromTempFolder set, loads kUnzipLibraryName from tempFolder (an absolute path);
  // TRUE at once when already loaded.
  BOOL Load(BOOL fromTempFolder, const std::string& tempFolder);
  BOOL Free();
  int GetVersion();
  void FillParams(UnzParams* params);
  // Both passes run with `folder` as the current directory and return TRUE; a null
  // callback means UnzipErrorCallback. A callback that answers non-zero cancels the pass
  // before the next entry (unzip_dll.h); the pass's last record then carries
  // kUnzErrCancelled, which a callback noting errors (NoteUnzipError) makes the status.
  BOOL Test(const char* archiveName, const char* folder, int* count, UnzCallback callback = nullptr);
  BOOL Extract(const char* archiveName, const char* folder, UnzCallback callback = nullptr);
  int GetStatus() const { return m_status; }

 private:
  bool IsLoaded() const { return m_module && m_exec && m_getVersion; }
  int RunPass(const char* archiveName, const char* folder, UnzCallback callback, bool test);

  int m_status = kOk;
  void* m_module = nullptr;
  UnzDllExecProc m_exec = nullptr;
  GetUnzDllVersionProc m_getVersion = nullptr;
};

// The default callback: notes the record's error (NoteUnzipError) and shows it in a
// message box. Returns 0.
int UnzipErrorCallback(UnzCallbackRecord* record);

// Sets the running pass's error status from a record and returns it (0: no error): the
// record's error code, else kUnzipMessageStatus for a library message that reports an
// error. Entry names are never judged by their text: a file may well be called
// "ErrorIcon.bmp". Callers' own callbacks use it to judge records as the default does.
int NoteUnzipError(const UnzCallbackRecord* record);
