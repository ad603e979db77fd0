// The updater's file utilities: writing a resource out, making and emptying folders,
// listing files and moving a tree of files with the shell. Paths use "\" and may carry
// a drive ("E:\...").
#pragma once

#include <optional>
#include <vector>

#include "mfc.h"

// Writes the resource's bytes to a new file (an existing one is truncated). FALSE when
// the resource is missing or any write fails; a file that could not be written whole is
// removed, so that no earlier or partial copy is taken for this one.
BOOL WriteResourceToFile(const CString& path, LPCTSTR type, UINT id, HMODULE module = nullptr);
// Creates every missing folder of a path that ends with "\"; TRUE when all exist. On
// FALSE the last-error is the system's reason why the first missing one was not made.
BOOL MakeDirectoryPath(const CString& path);
// Deletes the folder's files (read-only and hidden ones too) and, with `recurse`, its
// subfolders except those marked system; entries equal to one in `exclusions` (without
// case) stay. 0 when the folder cannot be searched, else non-zero.
int EmptyFolder(const CString& folder, BOOL removeFolder, const CStringList* exclusions, BOOL recurse, BOOL passedOn);
// Whether a file is left below `folder` ("...\"); with `passSystemFolders` the contents
// of folders marked system do not count, as EmptyFolder keeps them.
bool FolderHoldsFiles(const CString& folder, bool passSystemFolders);
// Whether the path names an existing folder.
bool IsFolder(const CString& path);
// The size of a file, or nothing when the path names none.
std::optional<ULONGLONG> FileSize(const CString& path);
// Every file below a folder ("..."), hidden and system ones too.
std::vector<CString> FilesBelow(const CString& folder);
// Deletes a file, once more with normal attributes when the first try fails.
BOOL DeleteFileForced(const CString& path);
// Appends the files below `folder` to `out`. With `filters`, only files whose extension
// (".bmp") equals one of them without case; those that are hidden or system also go to
// `hiddenOut` when given. Hidden and system entries are skipped unless included.
void ListFiles(const CString& folder, const CStringList* filters, BOOL recurse, const BOOL* cancel, CStringList& out,
               BOOL includeHiddenSystem, CStringList* hiddenOut);
// Moves every file below `fromRoot` to the same relative path below `toRoot`.
BOOL MoveFileTree(const CString& fromRoot, const CString& toRoot, const CStringList* filters, BOOL recurse, HWND owner);
// The shell's pairwise move; TRUE when it succeeded or there was nothing to move.
BOOL ShellMoveFiles(const CStringList& sources, const CStringList& destinations, HWND owner);
// The path up to and including its last "\" ("" when there is none).
CString GetDirectoryPart(const CString& path);
