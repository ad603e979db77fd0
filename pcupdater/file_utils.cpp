// File utilities over the Win32-style file calls and the shell's move.
#include "file_utils.h"

#include <vector>

#include "desktop/win32_desktop.h"

namespace {

// Either separator counts, so a trailing "/" or "\" is treated alike when a path is trimmed or
// split into folders.
bool IsSeparator(TCHAR c) { return c == u'\\' || c == u'/'; }

// Folder searches report the "." and ".." entries, and the recursive walkers skip them so they do
// not revisit the folder itself or its parent.
bool IsDots(const WIN32_FIND_DATA& data) {
  CString name(data.cFileName);
  return name == u"." || name == u"..";
}

// A null list excludes nothing. Whole paths are compared without case, so an entry matches only if
// it is spelled like the walker's own path (base, one "\", name): "e:\F\KEEP.TXT" matches
// "E:\f\keep.txt".
bool Excluded(const CString& path, const CStringList* exclusions) {
  if (!exclusions) return false;
  for (POSITION pos = exclusions->GetHeadPosition(); pos;)
    if (path.CompareNoCase(exclusions->GetNext(pos)) == 0) return true;
  return false;
}

bool HiddenOrSystem(DWORD attributes) { return (attributes & (FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM)) != 0; }

// The extension runs from the last dot, dot included, so filters need the leading dot: "a.b.bmp"
// gives ".BMP", and ".bmpx" does not match ".BMP". A name without a dot never matches.
bool MatchesFilter(const CString& name, const CStringList& filters) {
  int dot = name.ReverseFind(u'.');
  if (dot < 0) return false;
  CString extension = name.Mid(dot);
  extension.MakeUpper();
  for (POSITION pos = filters.GetHeadPosition(); pos;)
    if (extension.CompareNoCase(filters.GetNext(pos)) == 0) return true;
  return false;
}

// WriteFile may write less than asked, so the rest is written in a loop. A call that writes
// nothing counts as a failure, which keeps the loop from running forever.
bool WriteAll(HANDLE file, const BYTE* data, DWORD size) {
  while (size > 0) {
    DWORD written = 0;
    if (!WriteFile(file, data, size, &written, nullptr) || written == 0) return false;
    data += written;
    size -= written;
  }
  return true;
}

// NUL-separated, ended by an empty string, with "\" for "/".
std::u16string ShellList(const CStringList& paths) {
  std::u16string out;
  for (POSITION pos = paths.GetHeadPosition(); pos;) {
    CString path = paths.GetNext(pos);
    // The shell's file operation is given "\"-separated paths only.
    path.Replace(u'/', u'\\');
    out += path.GetString();
    out += u'\0';
  }
  // This NUL follows the last entry's own NUL and makes the double NUL that ends the list. An
  // empty list gives a single NUL.
  out += u'\0';
  return out;
}

}  // namespace

// The resource is found, loaded and locked in turn, and a failure at any step gives a null
// pointer. The function then returns FALSE before any file is opened, so a missing resource leaves
// no file behind.
BOOL WriteResourceToFile(const CString& path, LPCTSTR type, UINT id, HMODULE module) {
  HRSRC resource = FindResourceW(module, MAKEINTRESOURCE(id), type);
  HGLOBAL loaded = resource ? LoadResource(module, resource) : nullptr;
  const BYTE* bytes = loaded ? static_cast<const BYTE*>(LockResource(loaded)) : nullptr;
  if (!bytes) return FALSE;
  DWORD size = SizeofResource(module, resource);
  // CREATE_ALWAYS truncates an existing file, so a longer earlier copy leaves no trailing bytes. A
  // share mode of 0 keeps others from opening the file while it is written.
  HANDLE file = CreateFileW(path, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return FALSE;
  // The buffers are flushed before the close so that a late write error is seen here. A failed
  // close also counts as a failure.
  bool written = WriteAll(file, bytes, size) && FlushFileBuffers(file);
  if (!CloseHandle(file)) written = false;
  if (!written) DeleteFileW(path);
  return written ? TRUE : FALSE;
}

// "E:\a\b.txt" gives "E:\a\". Only "\" is searched for, so "E:/a/b" gives "".
CString GetDirectoryPart(const CString& path) {
  int last = path.ReverseFind(u'\\');
  return last < 0 ? CString() : path.Left(last + 1);
}

BOOL MakeDirectoryPath(const CString& path) {
  // Only the folder part is made, so "E:\a\d\file.txt" creates "E:\a\d" and never a folder named
  // file.txt.
  CString folder = GetDirectoryPart(path);
  int start = 0;
  // For "\\srv\sh\x\", start becomes the index of the "\" after "sh", so the loop begins below the
  // share. When no share separator exists, start is the length and nothing is made.
  if (folder.Left(2) == u"\\\\") {  // a network path: its server and share exist or not
    start = folder.Find(u'\\', 2);
    start = start < 0 ? folder.GetLength() : folder.Find(u'\\', start + 1);
    if (start < 0) start = folder.GetLength();
  }
  // The loop stops at each separator, so ancestors are tried before children: "E:\a\b\" yields the
  // prefixes "E:", "E:\a" and "E:\a\b".
  for (int i = start + 1; i <= folder.GetLength(); ++i) {
    if (i < folder.GetLength() && !IsSeparator(folder[i])) continue;
    CString prefix = folder.Left(i);
    // Empty prefixes, prefixes ending in a separator (from doubled separators) and folders that
    // already exist are passed over. A second call on an existing tree therefore makes nothing and
    // returns TRUE.
    if (prefix.IsEmpty() || IsSeparator(prefix[prefix.GetLength() - 1]) || IsFolder(prefix)) continue;
    if (CreateDirectoryW(prefix, nullptr)) continue;
    // Another may have made it meanwhile; otherwise the caller reads why it failed.
    DWORD error = GetLastError();
    if (IsFolder(prefix)) continue;
    // IsFolder's attribute lookup can overwrite the last-error, so the saved code is put back. A
    // file standing in the way thus reports ERROR_ALREADY_EXISTS.
    SetLastError(error);
    return FALSE;
  }
  return TRUE;
}

bool IsFolder(const CString& path) {
  DWORD a = GetFileAttributesW(path);
  return a != INVALID_FILE_ATTRIBUTES && (a & FILE_ATTRIBUTE_DIRECTORY);
}

std::optional<ULONGLONG> FileSize(const CString& path) {
  WIN32_FIND_DATA data{};
  HANDLE find = FindFirstFileW(path, &data);
  if (find == INVALID_HANDLE_VALUE) return std::nullopt;
  FindClose(find);
  if (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) return std::nullopt;
  // The two 32-bit halves are joined: a high part of 1 and a low part of 5 give 4294967301.
  return (static_cast<ULONGLONG>(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
}

std::vector<CString> FilesBelow(const CString& folder) {
  CStringList files;
  // No filter, recursion on and hidden or system files included, so every file below is listed.
  // The result is copied out in listing order.
  ListFiles(folder, nullptr, TRUE, nullptr, files, TRUE, nullptr);
  std::vector<CString> out;
  for (POSITION pos = files.GetHeadPosition(); pos;) out.push_back(files.GetNext(pos));
  return out;
}

BOOL DeleteFileForced(const CString& path) {
  if (DeleteFileW(path)) return TRUE;
  // Attributes are reset only after a plain delete fails, which clears read-only. A missing file
  // fails both tries and gives FALSE.
  SetFileAttributesW(path, FILE_ATTRIBUTE_NORMAL);
  return DeleteFileW(path);
}

// Returns 0 only for an empty path or one that is not a folder, and 1 otherwise. The results of
// the individual deletes are not checked.
int EmptyFolder(const CString& folder, BOOL removeFolder, const CStringList* exclusions, BOOL recurse, BOOL passedOn) {
  if (folder.IsEmpty()) return 0;
  CString base = folder;
  // One trailing separator is dropped, so "E:\f\" and "E:\f" both give child paths with a single
  // "\", which exclusion matching depends on.
  if (IsSeparator(base[base.GetLength() - 1])) base = base.Left(base.GetLength() - 1);
  WIN32_FIND_DATA data{};
  HANDLE find = FindFirstFileW(base + u"\\*.*", &data);
  if (find == INVALID_HANDLE_VALUE) {
    if (!IsFolder(base)) return 0;  // the folder cannot be searched
  } else {
    do {
      if (IsDots(data)) continue;
      CString path = base + u"\\" + data.cFileName;
      // The exclusion test comes before the file or folder check, so an excluded folder keeps its
      // whole contents.
      if (Excluded(path, exclusions)) continue;
      if (!(data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) {
        DeleteFileForced(path);
      } else if (recurse && !(data.dwFileAttributes & FILE_ATTRIBUTE_SYSTEM)) {
        // Each subfolder is emptied and then removed. Folders marked system are not entered, so
        // their files stay. Without recurse, subfolders are left untouched.
        EmptyFolder(path, TRUE, exclusions, TRUE, passedOn);
      }
    } while (FindNextFileW(find, &data));
    FindClose(find);
  }
  // RemoveDirectoryW fails on a folder that still holds entries, so a folder keeping excluded or
  // system entries survives. The result is ignored.
  if (removeFolder) RemoveDirectoryW(base);
  return 1;
}

bool FolderHoldsFiles(const CString& folder, bool passSystemFolders) {
  WIN32_FIND_DATA data;
  // "*" is appended directly, so the folder must end with "\". The search stops at the first file
  // found, and a subfolder's result becomes the answer.
  HANDLE search = FindFirstFileW(folder + u"*", &data);
  if (search == INVALID_HANDLE_VALUE) return false;
  bool found = false;
  do {
    if (IsDots(data)) continue;
    if (!(data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY))
      found = true;
    else if (!(passSystemFolders && (data.dwFileAttributes & FILE_ATTRIBUTE_SYSTEM)))
      found = FolderHoldsFiles(folder + data.cFileName + u"\\", passSystemFolders);
  } while (!found && FindNextFileW(search, &data));
  FindClose(search);
  return found;
}

void ListFiles(const CString& folder, const CStringList* filters, BOOL recurse, const BOOL* cancel, CStringList& out,
               BOOL includeHiddenSystem, CStringList* hiddenOut) {
  CString base = folder;
  // A missing trailing "\" is added, so "E:\skin" and "E:\skin\" list alike.
  if (base.IsEmpty() || !IsSeparator(base[base.GetLength() - 1])) base += u"\\";
  WIN32_FIND_DATA data{};
  HANDLE find = FindFirstFileW(base + u"*", &data);
  if (find == INVALID_HANDLE_VALUE) return;
  do {
    // The flag is checked before each entry. If it is already set at the call, nothing is listed.
    if (cancel && *cancel) break;
    if (IsDots(data)) continue;
    CString path = base + data.cFileName;
    bool visible = includeHiddenSystem || !HiddenOrSystem(data.dwFileAttributes);
    if (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
      // Hidden or system folders are entered only when includeHiddenSystem is set. Being inside
      // one does not make a file hidden.
      if (recurse && visible) ListFiles(path + u"\\", filters, recurse, cancel, out, includeHiddenSystem, hiddenOut);
    } else if (visible && !filters) {
      out.AddTail(path);
    } else if (visible && MatchesFilter(data.cFileName, *filters)) {
      out.AddTail(path);
      if (hiddenOut && HiddenOrSystem(data.dwFileAttributes)) hiddenOut->AddTail(path);
    }
  } while (FindNextFileW(find, &data));
  FindClose(find);
}

BOOL MoveFileTree(const CString& fromRoot, const CString& toRoot, const CStringList* filters, BOOL recurse,
                  HWND owner) {
  CStringList sources, destinations;
  ListFiles(fromRoot, filters, recurse, nullptr, sources, TRUE, nullptr);
  for (POSITION pos = sources.GetHeadPosition(); pos;) {
    const CString& source = sources.GetNext(pos);
    // The from-root is the listing's own prefix, so only that prefix is swapped.
    destinations.AddTail(toRoot + source.Mid(fromRoot.GetLength()));
  }
  return ShellMoveFiles(sources, destinations, owner);
}

BOOL ShellMoveFiles(const CStringList& sources, const CStringList& destinations, HWND owner) {
  // With nothing to move, the shell is never called.
  if (sources.IsEmpty()) return TRUE;
  std::u16string from = ShellList(sources), to = ShellList(destinations);
  SHFILEOPSTRUCT op{};
  op.hwnd = owner;
  op.wFunc = FO_MOVE;
  op.pFrom = from.c_str();
  op.pTo = to.c_str();
  // Each source pairs with the destination in the same position. Replacing files and making
  // folders ask no questions. The from and to buffers outlive the call.
  op.fFlags = FOF_MULTIDESTFILES | FOF_NOCONFIRMATION | FOF_NOCONFIRMMKDIR;
  op.lpszProgressTitle = u"";
  return SHFileOperation(&op) == 0 && !op.fAnyOperationsAborted ? TRUE : FALSE;
}
