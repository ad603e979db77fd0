// The registry, Win32 style, persisted in one SQLite database per device
// (<device>/.device/registry.db) that every process of the device shares.
//
// Behaviour the programs rely on:
// - Keys and value names are compared without regard to case and keep the case in
//   which they were first written. Values keep their type and their exact bytes: a
//   REG_SZ written without its terminator reads back with exactly the bytes written.
// - RegQueryValueExW: a null data pointer returns the size; a buffer too small returns
//   ERROR_MORE_DATA with the size needed and leaves the buffer untouched.
// - RegCreateKeyExW creates the missing keys on the way; RegDeleteKeyW deletes the
//   whole subtree, as Windows CE does.
// - An HKEY that is not open (closed, never opened, garbage) gives ERROR_INVALID_HANDLE.
//
// Durability: every write is its own transaction; once the call returns, every other
// process of the device sees it, and it survives the writing process being killed
// (the database runs in WAL mode with synchronous=NORMAL). RegFlushKey checkpoints
// the WAL into the database file and syncs it, so a flushed value also survives a
// power loss of the host.
//
// Failures: a missing or read-only device folder, an unreadable or damaged database
// (checked when a process first opens it) are reported once, naming the file, as a
// "trace" journal entry and on standard error; from then on the calls of that device
// fail (ERROR_CANTOPEN, ERROR_BADDB). A read-only database cannot even be read: WAL
// mode needs its shared-memory file. Failures later on (disk full, I/O error) are
// reported each time and give ERROR_CANTWRITE or ERROR_CANTREAD. A damaged database
// is never recreated or overwritten.
//
// Every write, delete and flush is journaled: reg.write {key, value, type, data,
// bytes}, reg.delete {key, value (absent for a key)}, reg.flush {key}.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "kernel/errors.h"
#include "kernel/types.h"

#define HKEY_CLASSES_ROOT (reinterpret_cast<HKEY>(static_cast<ULONG_PTR>(0x80000000u)))
#define HKEY_CURRENT_USER (reinterpret_cast<HKEY>(static_cast<ULONG_PTR>(0x80000001u)))
#define HKEY_LOCAL_MACHINE (reinterpret_cast<HKEY>(static_cast<ULONG_PTR>(0x80000002u)))
#define HKEY_USERS (reinterpret_cast<HKEY>(static_cast<ULONG_PTR>(0x80000003u)))

using REGSAM = DWORD;
using PFILETIME = FILETIME*;

// Access rights are accepted and not enforced, as on Windows CE.
#define KEY_QUERY_VALUE 0x0001
#define KEY_SET_VALUE 0x0002
#define KEY_CREATE_SUB_KEY 0x0004
#define KEY_ENUMERATE_SUB_KEYS 0x0008
#define KEY_NOTIFY 0x0010
#define KEY_CREATE_LINK 0x0020
#define KEY_READ 0x20019
#define KEY_WRITE 0x20006
#define KEY_EXECUTE 0x20019
#define KEY_ALL_ACCESS 0xF003F

#define REG_OPTION_RESERVED 0x00000000
#define REG_OPTION_NON_VOLATILE 0x00000000
#define REG_OPTION_VOLATILE 0x00000001

#define REG_CREATED_NEW_KEY 1
#define REG_OPENED_EXISTING_KEY 2

#define REG_NONE 0
#define REG_SZ 1
#define REG_EXPAND_SZ 2
#define REG_BINARY 3
#define REG_DWORD 4
#define REG_DWORD_LITTLE_ENDIAN 4
#define REG_DWORD_BIG_ENDIAN 5
#define REG_LINK 6
#define REG_MULTI_SZ 7
#define REG_RESOURCE_LIST 8
#define REG_QWORD 11

LONG RegOpenKeyExW(HKEY key, LPCWSTR subKey, DWORD options, REGSAM access, PHKEY result);
LONG RegCreateKeyExW(HKEY key, LPCWSTR subKey, DWORD reserved, LPWSTR className, DWORD options, REGSAM access,
                     LPSECURITY_ATTRIBUTES security, PHKEY result, LPDWORD disposition);
LONG RegOpenKeyW(HKEY key, LPCWSTR subKey, PHKEY result);
LONG RegCreateKeyW(HKEY key, LPCWSTR subKey, PHKEY result);
LONG RegCloseKey(HKEY key);
LONG RegFlushKey(HKEY key);
// A null or empty name is the key's default value.
LONG RegQueryValueExW(HKEY key, LPCWSTR name, LPDWORD reserved, LPDWORD type, LPBYTE data, LPDWORD dataBytes);
LONG RegSetValueExW(HKEY key, LPCWSTR name, DWORD reserved, DWORD type, const BYTE* data, DWORD dataBytes);
LONG RegDeleteValueW(HKEY key, LPCWSTR name);
LONG RegDeleteKeyW(HKEY key, LPCWSTR subKey);
// Values come in the order they were first written, subkeys by name (without case).
// nameChars: in, the buffer's size with the terminator; out, the name's length
// without it. A name that does not fit gives ERROR_MORE_DATA.
LONG RegEnumValueW(HKEY key, DWORD index, LPWSTR name, LPDWORD nameChars, LPDWORD reserved, LPDWORD type,
                   LPBYTE data, LPDWORD dataBytes);
LONG RegEnumKeyExW(HKEY key, DWORD index, LPWSTR name, LPDWORD nameChars, LPDWORD reserved, LPWSTR className,
                   LPDWORD classChars, PFILETIME lastWriteTime);
// Lengths in characters without the terminator; maxValueBytes in bytes. Keys have no
// class (empty) and no last-write time (zero).
LONG RegQueryInfoKeyW(HKEY key, LPWSTR className, LPDWORD classChars, LPDWORD reserved, LPDWORD subKeys,
                      LPDWORD maxSubKeyChars, LPDWORD maxClassChars, LPDWORD values, LPDWORD maxValueNameChars,
                      LPDWORD maxValueBytes, LPDWORD securityDescriptorBytes, PFILETIME lastWriteTime);

#define RegOpenKeyEx RegOpenKeyExW
#define RegCreateKeyEx RegCreateKeyExW
#define RegOpenKey RegOpenKeyW
#define RegCreateKey RegCreateKeyW
#define RegQueryValueEx RegQueryValueExW
#define RegSetValueEx RegSetValueExW
#define RegDeleteValue RegDeleteValueW
#define RegDeleteKey RegDeleteKeyW
#define RegEnumValue RegEnumValueW
#define RegEnumKeyEx RegEnumKeyExW
#define RegQueryInfoKey RegQueryInfoKeyW

namespace plat::registry {

// Seeding and dumping. The text format, one item a line:
//
//   # comment (also ';')
//   [HKEY_CURRENT_USER\Software\ORB]          a key (created with the keys on the way)
//   [-HKEY_CURRENT_USER\Software\Old]         deletes a key and everything below it
//   CurrentSkinID = dword:0                   REG_DWORD, decimal or 0x hexadecimal
//   "Name with blanks" = sz:"a \"b\" \\ c"    REG_SZ, stored with its terminator
//   Path = expand_sz:"%HOME%\\x"              REG_EXPAND_SZ
//   List = multi_sz:"a","b"                   REG_MULTI_SZ: a\0b\0\0
//   Data = hex:01,02,ff                       REG_BINARY
//   Raw = hex(1):41,00                        any type (number in hexadecimal) with
//                                             exact bytes; here a REG_SZ without
//                                             its terminator
//   @ = sz:"x"                                the key's default (unnamed) value
//   Gone = -                                  deletes the value
//
// Key paths start with a root: HKEY_CURRENT_USER (HKCU), HKEY_LOCAL_MACHINE (HKLM),
// HKEY_CLASSES_ROOT (HKCR), HKEY_USERS (HKU). Names are bare (no blanks, '=' or '"')
// or quoted. Strings are UTF-8 with the escapes \" \\ \n \r \t and \uXXXX (a UTF-16
// unit). Dump() writes this format with keys and values sorted by name (without
// case); a value whose bytes the friendly forms would not reproduce exactly is
// written as hex(N), so Seed(Dump()) restores every byte.
//
// Seed applies all or nothing: on a bad line it changes nothing and returns false
// with "line N: reason" in *error.
bool Seed(std::string_view text, std::string* error = nullptr);
bool SeedFile(const std::string& path, std::string* error = nullptr);
std::string Dump();

// For the runner's "reg" script command: full key paths such as
// "HKEY_CURRENT_USER\\Software\\ORB", UTF-8. They go through the Win32 calls (so they
// are journaled) and return their result. SetDword/SetString create the key; Delete
// with an empty value name deletes the key and its subtree, else the one value.
LONG SetDword(std::string_view key, std::string_view value, DWORD data);
LONG SetString(std::string_view key, std::string_view value, std::string_view text);
LONG Delete(std::string_view key, std::string_view value = {});
// Opens (create: creates) a full key path; ERROR_BADKEY for an unknown root.
LONG OpenPath(std::string_view key, bool create, HKEY* result);

// The database file of the current device.
std::string DatabasePath();

// A number that changes whenever a key or value of this device's registry may have
// changed since the last call, by this process or another: cheap enough to ask every
// device second. 0 while the registry cannot be read.
std::uint64_t ChangeStamp();

// The system's own bookkeeping in the registry (the clock's installed zone): the calls
// made while one lives are not journaled, since the system journals their effect
// itself. Holds the registry lock of this process for its lifetime.
class Unjournaled {
 public:
  Unjournaled();
  ~Unjournaled();
  Unjournaled(const Unjournaled&) = delete;
  Unjournaled& operator=(const Unjournaled&) = delete;

 private:
  bool wasQuiet_;
};

}  // namespace plat::registry
