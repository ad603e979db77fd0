// CFile: a file of the device through the kernel's file calls. Failures of Open come
// back as FALSE with a CFileException filled in; the other members throw one, as MFC does.
#pragma once

#include "mfc/afxbase.h"
#include "mfc/afxstr.h"

// Holds a cause from the enum below, the raw OS error and the file name. Callers usually read
// m_cause.
class CFileException : public CException {
  DECLARE_DYNAMIC(CFileException)
 public:
  // Values run from 0 to 14 in this order. OsErrorToException never produces removeCurrentDir,
  // directoryFull, badSeek, hardIO or lockViolation.
  enum { none = 0, genericException, fileNotFound, badPath, tooManyOpenFiles, accessDenied, invalidFile,
         removeCurrentDir, directoryFull, badSeek, hardIO, sharingViolation, lockViolation, diskFull, endOfFile };
  // An osError of -1 marks an exception that does not come from a system error.
  explicit CFileException(int cause = none, LONG osError = -1, LPCTSTR fileName = nullptr)
      : m_cause(cause), m_lOsError(osError), m_strFileName(fileName ? fileName : u"") {}
  static int OsErrorToException(LONG osError);
  BOOL GetErrorMessage(LPTSTR error, UINT maxError, PUINT helpContext = nullptr) const override;

  int m_cause;
  LONG m_lOsError;
  CString m_strFileName;
};
// Throws a pointer allocated with new. The catcher owns it and must call Delete on it, as the test
// does.
[[noreturn]] void AfxThrowFileException(int cause, LONG osError = -1, LPCTSTR fileName = nullptr);

class CFile : public CObject {
  DECLARE_DYNAMIC(CFile)
 public:
  // Open reads only the low two bits (access), bits 0x70 (sharing), modeCreate and modeNoTruncate.
  // modeNoInherit, typeText and typeBinary are accepted but change nothing there.
  enum OpenFlags : UINT {
    modeRead = 0x0000, modeWrite = 0x0001, modeReadWrite = 0x0002,
    shareCompat = 0x0000, shareExclusive = 0x0010, shareDenyWrite = 0x0020, shareDenyRead = 0x0030,
    shareDenyNone = 0x0040, modeNoInherit = 0x0080, modeCreate = 0x1000, modeNoTruncate = 0x2000,
    typeText = 0x4000, typeBinary = 0x8000
  };
  // Passed unchanged as SetFilePointer's move method.
  enum SeekPosition { begin = 0x0, current = 0x1, end = 0x2 };
  static const HANDLE hFileNull;

  CFile() = default;
  CFile(LPCTSTR fileName, UINT openFlags);  // throws CFileException*
  ~CFile() override;

  virtual BOOL Open(LPCTSTR fileName, UINT openFlags, CFileException* error = nullptr);
  virtual void Close();
  void Abort();  // closes without throwing
  virtual UINT Read(void* buffer, UINT count);
  virtual void Write(const void* buffer, UINT count);
  virtual ULONGLONG Seek(LONGLONG offset, UINT from);
  void SeekToBegin() { Seek(0, begin); }
  ULONGLONG SeekToEnd() { return Seek(0, end); }
  virtual ULONGLONG GetLength() const;
  virtual void SetLength(ULONGLONG length);
  virtual ULONGLONG GetPosition() const;
  virtual void Flush();
  CString GetFileName() const;
  CString GetFilePath() const { return m_strFileName; }
  static void Remove(LPCTSTR fileName);
  static void Rename(LPCTSTR oldName, LPCTSTR newName);

  // Holds hFileNull while closed. Open, Close and Abort keep it that way.
  HANDLE m_hFile = hFileNull;

 protected:
  // The name exactly as given to Open. GetFilePath returns it, and GetFileName splits it.
  CString m_strFileName;
};
