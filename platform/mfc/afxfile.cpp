/*
 * Wraps a kernel file handle in the MFC CFile and CFileException classes. Open turns MFC open
 * flags into CreateFileW access, share and disposition values. Failures in Open come back as FALSE
 * and fill in a caller's exception; the other members throw a heap CFileException built by
 * ThrowLast from GetLastError through OsErrorToException. Each CFile keeps its state in m_hFile
 * and m_strFileName. Open and the destructor both call Abort first, so a reopened or destroyed
 * CFile closes any earlier handle without throwing.
 */
#include "mfc/afxfile.h"

#include "kernel/errors.h"
#include "kernel/files.h"
#include "kernel/sync.h"
#include "kernel/text.h"

IMPLEMENT_DYNAMIC(CFileException, CException)
IMPLEMENT_DYNAMIC(CFile, CObject)

const HANDLE CFile::hFileNull = INVALID_HANDLE_VALUE;

// Maps a system error code to a cause from the CFileException enum. For example, both
// ERROR_PATH_NOT_FOUND and ERROR_INVALID_NAME become badPath, and ERROR_WRITE_PROTECT becomes
// accessDenied. Any code not listed falls to genericException.
int CFileException::OsErrorToException(LONG osError) {
  switch (osError) {
    case ERROR_SUCCESS: return none;
    case ERROR_FILE_NOT_FOUND: return fileNotFound;
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_NAME: return badPath;
    case ERROR_TOO_MANY_OPEN_FILES: return tooManyOpenFiles;
    case ERROR_ACCESS_DENIED:
    case ERROR_WRITE_PROTECT: return accessDenied;
    case ERROR_INVALID_HANDLE: return invalidFile;
    case ERROR_SHARING_VIOLATION: return sharingViolation;
    case ERROR_DISK_FULL: return diskFull;
    case ERROR_HANDLE_EOF: return endOfFile;
    default: return genericException;
  }
}

// The help-context argument is ignored. The message is cut to at most maxError-1 characters so it
// fits the caller's buffer. A null buffer or a zero size returns FALSE and writes nothing.
BOOL CFileException::GetErrorMessage(LPTSTR error, UINT maxError, PUINT) const {
  if (!error || maxError == 0) return FALSE;
  std::u16string text = FormatW(u"File error %d (system error %ld) on %s", m_cause, static_cast<long>(m_lOsError),
                                static_cast<LPCTSTR>(m_strFileName));
  wcsncpy_s(error, maxError, text.c_str(), maxError - 1);
  return TRUE;
}

void AfxThrowFileException(int cause, LONG osError, LPCTSTR fileName) {
  throw new CFileException(cause, osError, fileName);
}

namespace {
// Reads GetLastError first, before building the name or the exception, so no later call can
// replace the code it reports.
[[noreturn]] void ThrowLast(const CString& name) {
  LONG error = static_cast<LONG>(GetLastError());
  AfxThrowFileException(CFileException::OsErrorToException(error), error, name);
}
}  // namespace

// Opens into a local exception, then throws a new heap copy of its cause and OS error so the
// constructor reports failures the way the other members do.
CFile::CFile(LPCTSTR fileName, UINT openFlags) {
  CFileException e;
  if (!Open(fileName, openFlags, &e)) AfxThrowFileException(e.m_cause, e.m_lOsError, fileName);
}

CFile::~CFile() { Abort(); }

// Abort runs first, so reopening a CFile silently closes its old handle. The name is stored before
// CreateFileW so that a failure reports it. A null name is stored as an empty string.
BOOL CFile::Open(LPCTSTR fileName, UINT openFlags, CFileException* error) {
  Abort();
  m_strFileName = fileName ? fileName : u"";
  // Only the low two bits choose access: 1 is write-only and 2 is read-write. Both 0 (modeRead)
  // and 3 open for reading only.
  DWORD access = (openFlags & 3) == modeWrite ? GENERIC_WRITE
                 : (openFlags & 3) == modeReadWrite ? GENERIC_READ | GENERIC_WRITE
                                                     : GENERIC_READ;
  DWORD share;
  // Bits 0x70 choose sharing. shareCompat (0), shareDenyNone (0x40) and any other unlisted value
  // all let others read and write.
  switch (openFlags & 0x70) {
    case shareExclusive: share = 0; break;
    case shareDenyWrite: share = FILE_SHARE_READ; break;
    case shareDenyRead: share = FILE_SHARE_WRITE; break;
    default: share = FILE_SHARE_READ | FILE_SHARE_WRITE; break;
  }
  // modeCreate alone truncates or creates (CREATE_ALWAYS). modeCreate with modeNoTruncate keeps an
  // existing file or creates one. Without modeCreate the file must already exist, and
  // modeNoTruncate then has no effect.
  DWORD disposition = (openFlags & modeCreate) ? ((openFlags & modeNoTruncate) ? OPEN_ALWAYS : CREATE_ALWAYS)
                                               : OPEN_EXISTING;
  HANDLE h = CreateFileW(m_strFileName, access, share, nullptr, disposition, FILE_ATTRIBUTE_NORMAL, nullptr);
  // On failure m_hFile stays hFileNull, as Abort left it, so the object reads as closed.
  if (h == INVALID_HANDLE_VALUE) {
    if (error) {
      error->m_lOsError = static_cast<LONG>(GetLastError());
      error->m_cause = CFileException::OsErrorToException(error->m_lOsError);
      error->m_strFileName = m_strFileName;
    }
    return FALSE;
  }
  m_hFile = h;
  return TRUE;
}

// Ignores CloseHandle's result. This is what lets the destructor and Open use it.
void CFile::Abort() {
  if (m_hFile != hFileNull) CloseHandle(m_hFile);
  m_hFile = hFileNull;
}

// m_hFile is reset before ThrowLast, so the destructor's Abort will not close the failed handle a
// second time.
void CFile::Close() {
  if (m_hFile != hFileNull && !CloseHandle(m_hFile)) {
    m_hFile = hFileNull;
    ThrowLast(m_strFileName);
  }
  m_hFile = hFileNull;
}

// A zero count returns without calling ReadFile. A short count is not an error: at end of file
// this returns fewer bytes, or 0, with no throw.
UINT CFile::Read(void* buffer, UINT count) {
  if (count == 0) return 0;
  DWORD read = 0;
  if (!ReadFile(m_hFile, buffer, count, &read, nullptr)) ThrowLast(m_strFileName);
  return read;
}

// A call that succeeds but writes fewer bytes than asked is reported as diskFull.
void CFile::Write(const void* buffer, UINT count) {
  if (count == 0) return;
  DWORD written = 0;
  if (!WriteFile(m_hFile, buffer, count, &written, nullptr)) ThrowLast(m_strFileName);
  if (written < count) AfxThrowFileException(CFileException::diskFull, ERROR_DISK_FULL, m_strFileName);
}

// Splits the 64-bit offset into halves for SetFilePointer. For example, -5 gives high = -1 and low
// = 0xFFFFFFFB. The last error is cleared first, because INVALID_SET_FILE_POINTER is also a legal
// low half of a large position, and only a changed error code marks a real failure.
ULONGLONG CFile::Seek(LONGLONG offset, UINT from) {
  LONG high = static_cast<LONG>(offset >> 32);
  SetLastError(ERROR_SUCCESS);
  DWORD low = SetFilePointer(m_hFile, static_cast<LONG>(offset & 0xFFFFFFFF), &high, from);
  if (low == INVALID_SET_FILE_POINTER && GetLastError() != ERROR_SUCCESS) ThrowLast(m_strFileName);
  // The high half is read as unsigned DWORD, so the new position is rebuilt as a non-negative
  // 64-bit value.
  return (static_cast<ULONGLONG>(static_cast<DWORD>(high)) << 32) | low;
}

// A zero-distance seek from current reports the position without moving. The const_cast is there
// because Seek is not const.
ULONGLONG CFile::GetPosition() const { return const_cast<CFile*>(this)->Seek(0, current); }

// Uses the same check as Seek: INVALID_FILE_SIZE is a valid low half, so only a set error code
// counts as failure.
ULONGLONG CFile::GetLength() const {
  DWORD high = 0;
  SetLastError(ERROR_SUCCESS);
  DWORD low = GetFileSize(m_hFile, &high);
  if (low == INVALID_FILE_SIZE && GetLastError() != ERROR_SUCCESS) ThrowLast(m_strFileName);
  return (static_cast<ULONGLONG>(high) << 32) | low;
}

// The file is cut or extended at the pointer, which SetEndOfFile leaves at the new end. The old
// position is put back only if it still lies inside the file. At position 11, SetLength(5) leaves
// the pointer at 5. At position 2, SetLength(100) returns to 2.
void CFile::SetLength(ULONGLONG length) {
  ULONGLONG position = GetPosition();
  Seek(static_cast<LONGLONG>(length), begin);
  if (!SetEndOfFile(m_hFile)) ThrowLast(m_strFileName);
  if (position < length) Seek(static_cast<LONGLONG>(position), begin);
}

// Does nothing on a closed file instead of throwing.
void CFile::Flush() {
  if (m_hFile != hFileNull && !FlushFileBuffers(m_hFile)) ThrowLast(m_strFileName);
}

// Returns the part after the last backslash. For "\\DATASTORAGE\\notes.bin" this gives
// "notes.bin". A name with no backslash comes back whole.
CString CFile::GetFileName() const {
  int slash = m_strFileName.ReverseFind(u'\\');
  return slash < 0 ? m_strFileName : m_strFileName.Mid(slash + 1);
}

void CFile::Remove(LPCTSTR fileName) {
  if (!DeleteFileW(fileName)) ThrowLast(fileName);
}

// A failure reports the old name in the exception.
void CFile::Rename(LPCTSTR oldName, LPCTSTR newName) {
  if (!MoveFileW(oldName, newName)) ThrowLast(oldName);
}
