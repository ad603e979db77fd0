// Calling interface of the unzip library that the updater carries and loads at run time.
// One UnzDllExec call is one pass over an archive, extracting relative to the current
// directory (or only testing), with a callback for every entry and every problem.
// Before any entry a pass reads the archive's central directory and refuses, with nothing
// unpacked, an archive without one, without entries, whose entries overlap, whose local
// headers disagree with it on an entry's name, method, CRC or sizes, or whose entries claim
// more than can be unpacked into the current directory. The directory is the truth: an
// entry that unpacks to more or less than it states fails (kUnzErrData), and no file grows
// past that size. Entry names are UTF-8 when the entry's flag bit 11 says so; names
// without the flag are UTF-8 too when the archive was made on Unix or macOS and they are
// valid UTF-8, else CP437. Empty entries unpack without their data being decoded.
// The records keep the field order callers were written against; pointers are native,
// so callers fill and read fields by name, never by byte offset.
#pragma once

#include <cstdint>

#if defined(UNZ_DLL_BUILD)
#define UNZ_EXPORT __attribute__((visibility("default")))
#else
#define UNZ_EXPORT
#endif

extern "C" {

enum : int32_t {
  kUnzDllVersion = 0x0102,  // the version the block must carry
  kUnzStructCheck = 7,      // the block's check value
};

// Action of a callback record.
enum : int32_t {
  kUnzActionMessage = 0,  // a message of the library; text is the message
  kUnzActionEntry = 1,    // a file entry is being processed; text is its name
};

// Error codes of callback records. They stay clear of the wrapper's own statuses (1 to 3).
enum UnzError : int32_t {
  kUnzOk = 0,
  kUnzErrBadParams = 50,   // wrong check value or version, or no archive name
  kUnzErrOpen = 51,        // the archive is missing or cannot be opened
  kUnzErrFormat = 52,      // damaged or truncated archive structure
  kUnzErrData = 53,        // damaged entry data (bad CRC, data cut short)
  kUnzErrUnsafeName = 54,  // the entry's name would leave the target folder
  kUnzErrLink = 55,        // a link entry, never extracted
  kUnzErrWrite = 56,       // a file or folder cannot be written
  kUnzErrNoEntry = 57,     // the archive holds no entry, or no file to unpack
  kUnzErrTooLarge = 58,    // the entries claim more than can be unpacked (over 2 GB, or the free space)
  kUnzErrCancelled = 59,   // the callback asked the pass to stop
};

struct UnzCallbackRecord {
  int32_t reserved[4];
  int32_t action;     // kUnzActionMessage or kUnzActionEntry
  int32_t errorCode;  // an UnzError; 0 for none
  int32_t size;       // the entry's size in bytes (capped at INT32_MAX)
  const char* text;   // the entry's name or the message, UTF-8; valid during the call only
};

// Called once per event; returns 0 to go on. Any other answer cancels the pass: it stops
// before the next entry (an entry record is sent before the entry is written, so that
// entry is not written either; a file whose writing had begun is removed), sends one last
// record with kUnzErrCancelled, whose answer is not read, and returns the files processed
// so far.
typedef int (*UnzCallback)(UnzCallbackRecord* record);

// Index into UnzParams::switches of the two words that select the test pass.
enum { kUnzTestSwitch = 3, kUnzTestListSwitch = 6 };

struct UnzParams {
  void* window;            // owner window; none
  void* callerData;        // none
  int32_t version;         // kUnzDllVersion, from GetUnzDllVersion
  UnzCallback callback;    // may be null: no records
  int32_t switches[10];    // all 0 to extract; kUnzTestSwitch or kUnzTestListSwitch set: test only
  int32_t keepFolders;     // 1: recreate the entries' folders; 0: every file into the target folder
  int32_t overwrite;       // 1: replace existing files; 0: keep them
  int32_t fileSpecCount;   // number of pointers in fileSpecs (the block is allocated for them)
  char* archiveName;       // NUL-terminated; ".zip" and ".ZIP" are tried when it does not exist
  int32_t structCheck;     // kUnzStructCheck
  char* fileSpecs[1];      // wildcard patterns; "*.*" or "*" is every entry
};

// The library's version number.
UNZ_EXPORT int32_t GetUnzDllVersion(void);
// Runs one pass; returns the number of file entries processed (folders not counted).
UNZ_EXPORT int32_t UnzDllExec(UnzParams* params);

typedef int32_t (*GetUnzDllVersionProc)(void);
typedef int32_t (*UnzDllExecProc)(UnzParams* params);

}  // extern "C"
