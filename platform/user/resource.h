// Resources: the program's own (compiled from .rc scripts and embedded at build time)
// and those of resource-only libraries, which are .res files on the device loaded as
// data. Nothing a library contains is ever run.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "kernel/types.h"

// ---- Names and types ------------------------------------------------------------------
// An integer resource id travels in the pointer itself, as on Windows.
#define MAKEINTRESOURCEW(i) (reinterpret_cast<LPWSTR>(static_cast<ULONG_PTR>(static_cast<WORD>(i))))
#define MAKEINTRESOURCE MAKEINTRESOURCEW
#define IS_INTRESOURCE(p) ((reinterpret_cast<ULONG_PTR>(p) >> 16) == 0)

#define RT_CURSOR MAKEINTRESOURCE(1)
#define RT_BITMAP MAKEINTRESOURCE(2)
#define RT_ICON MAKEINTRESOURCE(3)
#define RT_MENU MAKEINTRESOURCE(4)
#define RT_DIALOG MAKEINTRESOURCE(5)
#define RT_STRING MAKEINTRESOURCE(6)
#define RT_FONTDIR MAKEINTRESOURCE(7)
#define RT_FONT MAKEINTRESOURCE(8)
#define RT_ACCELERATOR MAKEINTRESOURCE(9)
#define RT_RCDATA MAKEINTRESOURCE(10)
#define RT_MESSAGETABLE MAKEINTRESOURCE(11)
#define RT_GROUP_CURSOR MAKEINTRESOURCE(12)
#define RT_GROUP_ICON MAKEINTRESOURCE(14)
#define RT_VERSION MAKEINTRESOURCE(16)
#define RT_DLGINIT MAKEINTRESOURCE(240)
#define RT_TOOLBAR MAKEINTRESOURCE(241)

#define LANG_NEUTRAL 0x00
#define SUBLANG_NEUTRAL 0x00
#define SUBLANG_DEFAULT 0x01
#define MAKELANGID(p, s) (static_cast<WORD>((static_cast<WORD>(s) << 10) | static_cast<WORD>(p)))

// ---- Lookup ---------------------------------------------------------------------------
// hModule NULL is the program itself. Names and types are integer ids (MAKEINTRESOURCE)
// or strings; a string "#131" means id 131 and strings compare without case. Failure:
// NULL with ERROR_RESOURCE_TYPE_NOT_FOUND / ERROR_RESOURCE_NAME_NOT_FOUND, or
// ERROR_INVALID_HANDLE for a module that is not loaded.
HRSRC FindResourceW(HMODULE module, LPCWSTR name, LPCWSTR type);
// The language chosen when a resource exists in several: this one if present, else
// the first in the file.
HRSRC FindResourceExW(HMODULE module, LPCWSTR type, LPCWSTR name, WORD language);
HGLOBAL LoadResource(HMODULE module, HRSRC resource);
// The bytes stay valid until the module is freed; the program's own never go away.
LPVOID LockResource(HGLOBAL data);
DWORD SizeofResource(HMODULE module, HRSRC resource);
BOOL FreeResource(HGLOBAL data);  // nothing to do: resources are read-only data
#define FindResource FindResourceW
#define FindResourceEx FindResourceExW

// String tables: block id/16 + 1 of 16 counted strings. With bufferMax 0, *buffer
// receives a read-only pointer to the (unterminated) text and the result is its length.
// Otherwise copies at most bufferMax-1 units and terminates. 0 when there is no string.
int LoadStringW(HINSTANCE module, UINT id, LPWSTR buffer, int bufferMax);
#define LoadString LoadStringW

// RT_BITMAP (a DIB without its file header) as a DIB section. NULL when absent or damaged.
HBITMAP LoadBitmapW(HINSTANCE module, LPCWSTR name);
#define LoadBitmap LoadBitmapW

// Icons: a handle naming the icon group (the largest image is chosen); the stock
// icons with module NULL. Drawing reads the image through plat::res::IconImage.
#define IDI_APPLICATION MAKEINTRESOURCE(32512)
#define IDI_HAND MAKEINTRESOURCE(32513)
#define IDI_QUESTION MAKEINTRESOURCE(32514)
#define IDI_EXCLAMATION MAKEINTRESOURCE(32515)
#define IDI_ASTERISK MAKEINTRESOURCE(32516)
HICON LoadIconW(HINSTANCE module, LPCWSTR name);
BOOL DestroyIcon(HICON icon);
#define LoadIcon LoadIconW

#define IMAGE_BITMAP 0
#define IMAGE_ICON 1
#define IMAGE_CURSOR 2
#define LR_DEFAULTCOLOR 0x0000
#define LR_LOADFROMFILE 0x0010
#define LR_DEFAULTSIZE 0x0040
#define LR_CREATEDIBSECTION 0x2000
#define LR_SHARED 0x8000
// Bitmaps and icons from resources; LR_LOADFROMFILE reads a .bmp from a device path.
HANDLE LoadImageW(HINSTANCE module, LPCWSTR name, UINT type, int cx, int cy, UINT flags);
#define LoadImage LoadImageW

// ---- Modules --------------------------------------------------------------------------
#define DONT_RESOLVE_DLL_REFERENCES 0x00000001
#define LOAD_LIBRARY_AS_DATAFILE 0x00000002
#define LOAD_LIBRARY_AS_IMAGE_RESOURCE 0x00000020
#define LOAD_LIBRARY_AS_DATAFILE_EXCLUSIVE 0x00000040
// A library is a .res file at a device path, loaded as data (whatever the flags say).
// Loading the same file again returns the same handle and counts a reference. Every
// load and free is journaled ("library", op load|free, path). A file that is missing
// fails with ERROR_MOD_NOT_FOUND; one that is not a valid .res with ERROR_BAD_FORMAT.
HMODULE LoadLibraryW(LPCWSTR path);
HMODULE LoadLibraryExW(LPCWSTR path, HANDLE reserved, DWORD flags);
BOOL FreeLibrary(HMODULE module);
// NULL: the program. A name: a loaded library whose file name (with or without folder)
// matches, without case.
HMODULE GetModuleHandleW(LPCWSTR name);
#define LoadLibrary LoadLibraryW
#define LoadLibraryEx LoadLibraryExW
#define GetModuleHandle GetModuleHandleW
#ifndef ERROR_MOD_NOT_FOUND
#define ERROR_MOD_NOT_FOUND 126L
#endif
#ifndef ERROR_RESOURCE_LANG_NOT_FOUND
#define ERROR_RESOURCE_LANG_NOT_FOUND 1815L
#endif

// ---- Sound ----------------------------------------------------------------------------
#define SND_SYNC 0x0000
#define SND_ASYNC 0x0001
#define SND_NODEFAULT 0x0002
#define SND_MEMORY 0x0004
#define SND_LOOP 0x0008
#define SND_NOSTOP 0x0010
#define SND_NOWAIT 0x00002000
#define SND_ALIAS 0x00010000
#define SND_FILENAME 0x00020000
#define SND_RESOURCE 0x00040004
// Plays a WAV: a WAVE resource (SND_RESOURCE), a device file (SND_FILENAME, or a bare
// name without either flag: tried as a path, then in the program folder and
// \Windows), or an image in memory (SND_MEMORY). SND_SYNC returns when the sound has
// played (its length on the device clock); SND_ASYNC at once. A NULL name stops the
// sound. Journaled as "sound" {name, flags, ok}.
BOOL PlaySoundW(LPCWSTR name, HMODULE module, DWORD flags);
BOOL sndPlaySoundW(LPCWSTR name, UINT flags);
#define PlaySound PlaySoundW
#define sndPlaySound sndPlaySoundW

namespace plat::res {

// One resource of a .res image: type and name are either an id or an upper-case
// string; data points into the image.
struct Entry {
  bool typeIsId = true;
  WORD typeId = 0;
  std::u16string typeName;
  bool nameIsId = true;
  WORD nameId = 0;
  std::u16string nameStr;
  WORD language = 0;
  const BYTE* data = nullptr;
  DWORD size = 0;
};

// Parses a .res image (the 32-byte empty entry first, then DWORD-aligned entries).
// False, with `error` saying what and where, for anything that is not a whole and
// well-formed image; no read leaves [data, data+size).
bool ParseRes(const BYTE* data, size_t size, std::vector<Entry>& out, std::string* error = nullptr);

// Adds a .res image embedded in the executable to the program's resources. Called from
// the static initialiser that nav_resources() generates; the bytes must live forever.
// Returns a dummy so it can initialise a static.
int RegisterProgramResources(const void* data, size_t size, const char* label);

// The image of an icon handle (one RT_ICON: a DIB with AND mask, or PNG data) and its
// size in pixels; false for a stock icon or a handle that is not an icon.
bool IconImage(HICON icon, const BYTE** data, DWORD* size, int* width, int* height);

// The module a handle names, for layer code that needs all its entries (dialog
// templates walk them). Empty when the handle is not a loaded module.
std::vector<Entry> ModuleEntries(HMODULE module);

// A packed DIB (BITMAPINFOHEADER, colour table or masks, pixels: what RT_BITMAP holds
// and what follows a .bmp file header) as a DIB section. NULL, with ERROR_INVALID_DATA,
// when the header or the sizes do not hold together.
HBITMAP DibSectionFromPacked(const BYTE* data, size_t size);

}  // namespace plat::res

namespace plat::sound {
// A WAV file on the host to which every played sound's PCM is appended, so a person can
// listen to what the device played. The first sound fixes the format; a sound in
// another format is skipped (and traced). Empty turns it off.
void SetSoundLog(const std::string& hostPath);
}  // namespace plat::sound
