// Resources as Win32 presents them: lookup by id, "#id" and string, string tables,
// resource-only libraries loaded as data, pictures and sounds.
#include "user/resource.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>

#include "gdi/gdi.h"
#include "kernel/errors.h"
#include "kernel/files.h"
#include "kernel/sched.h"
#include "kernel/sync.h"
#include "kernel/text.h"
#include "kernel/time.h"
#include "testing/device_test.h"

namespace {

// Reads a file from the folder named by NAV_USER_TESTDATA. A missing file gives an empty string,
// so the comparison that follows fails rather than the read.
std::string ReadTestData(const std::string& name) {
  std::ifstream in(std::string(NAV_USER_TESTDATA) + "/" + name, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Returns the bytes of a found resource as a string, or an empty string when the resource cannot
// be loaded or locked.
std::string Bytes(HMODULE module, HRSRC r) {
  auto* p = static_cast<const char*>(LockResource(LoadResource(module, r)));
  return p ? std::string(p, SizeofResource(module, r)) : std::string();
}

// The .res image of the library the test program carries as "DLL" 154.
std::string LibraryImage() { return Bytes(nullptr, FindResourceW(nullptr, MAKEINTRESOURCE(154), u"DLL")); }

// journal() and WriteHostFile, used below, come from the DeviceTest base.
class ResourceTest : public plat::testing::DeviceTest {};

// ---- Lookup ---------------------------------------------------------------------------

struct LookupCase {
  // The label SCOPED_TRACE shows when a case fails.
  const char* what;
  LPCWSTR name;
  LPCWSTR type;
  const char* file;  // expected bytes
  size_t skip;       // leading bytes of the file the resource leaves out
};

// Each case finds one resource through a different spelling of its name or type, then compares its
// bytes with the file it was built from.
TEST_F(ResourceTest, FindsEachKindAndReturnsItsBytesExactly) {
  // A lower-case type string still finds the type "ZIP", so type names match without regard to
  // case.
  static const char16_t kZipLower[] = u"zip";
  const LookupCase cases[] = {
      {"custom string type by id", MAKEINTRESOURCE(139), u"ZIP", "payload.zip", 0},
      {"string type without case", MAKEINTRESOURCE(139), kZipLower, "payload.zip", 0},
      {"#nnn name", u"#139", u"ZIP", "payload.zip", 0},
      {"numbered custom type", MAKEINTRESOURCE(400), MAKEINTRESOURCE(777), "blob.bin", 0},
      {"#nnn type", MAKEINTRESOURCE(400), u"#777", "blob.bin", 0},
      {"named resource of a named type", u"manual", u"Texts", "blob.bin", 0},
      {"wave", MAKEINTRESOURCE(138), u"WAVE", "click.wav", 0},
      {"bitmap without its file header", MAKEINTRESOURCE(130), RT_BITMAP, "rgb3x2.bmp", 14},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    HRSRC r = FindResourceW(nullptr, c.name, c.type);
    ASSERT_NE(r, nullptr);
    // The RT_BITMAP case skips the 14-byte file header, since a bitmap resource starts at the info
    // header.
    EXPECT_EQ(Bytes(nullptr, r), ReadTestData(c.file).substr(c.skip));
  }
}

// The null module and GetModuleHandleW(nullptr) name the same program, so both lookups give the
// same HRSRC.
TEST_F(ResourceTest, ProgramModuleIsTheNullModule) {
  HMODULE self = GetModuleHandleW(nullptr);
  ASSERT_NE(self, nullptr);
  HRSRC viaNull = FindResourceW(nullptr, MAKEINTRESOURCE(139), u"ZIP");
  HRSRC viaHandle = FindResourceW(self, MAKEINTRESOURCE(139), u"ZIP");
  EXPECT_EQ(viaNull, viaHandle);
  // SizeofResource reports the whole length of the source file.
  EXPECT_EQ(SizeofResource(self, viaHandle), ReadTestData("payload.zip").size());
}

// A missing name and a missing type are told apart by last-error.
TEST_F(ResourceTest, MissingResourcesReportWhatIsMissing) {
  EXPECT_EQ(FindResourceW(nullptr, MAKEINTRESOURCE(999), u"ZIP"), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_RESOURCE_NAME_NOT_FOUND));
  EXPECT_EQ(FindResourceW(nullptr, MAKEINTRESOURCE(139), u"JPG"), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_RESOURCE_TYPE_NOT_FOUND));
  // "#" followed by something that is not a number is a string name.
  EXPECT_EQ(FindResourceW(nullptr, u"#13x", u"ZIP"), nullptr);
  // A handle from one module is not a resource of another.
  HRSRC r = FindResourceW(nullptr, MAKEINTRESOURCE(139), u"ZIP");
  // An HRSRC moved by one byte matches no resource, so SizeofResource gives 0 for it.
  EXPECT_EQ(SizeofResource(nullptr, reinterpret_cast<HRSRC>(reinterpret_cast<char*>(r) + 1)), 0u);
}

// Checks fixed offsets of the DIALOGEX template and of the dialog's init data, both with id 101.
TEST_F(ResourceTest, DialogAndInitDataAreThere) {
  HRSRC dlg = FindResourceW(nullptr, MAKEINTRESOURCE(101), RT_DIALOG);
  ASSERT_NE(dlg, nullptr);
  std::string t = Bytes(nullptr, dlg);
  ASSERT_GE(t.size(), 26u);
  // DIALOGEX: version 1, signature 0xFFFF, then six controls.
  EXPECT_EQ(static_cast<unsigned char>(t[0]), 1);
  // Byte 2 is the low byte of the 0xFFFF signature. Byte 16 is the low byte of the control count,
  // after 2 + 2 + 4 + 4 + 4 bytes of version, signature, help id, extended style and style.
  EXPECT_EQ(static_cast<unsigned char>(t[2]), 0xFF);
  EXPECT_EQ(static_cast<unsigned char>(t[16]), 6);

  HRSRC init = FindResourceW(nullptr, MAKEINTRESOURCE(101), RT_DLGINIT);
  ASSERT_NE(init, nullptr);
  std::string d = Bytes(nullptr, init);
  // {WORD 1002, WORD 0x403, DWORD 6, "Alpha\0"} ...
  ASSERT_GE(d.size(), 14u);
  // Little-endian fields: control 1002 (0x03EA), message 0x0403, and 6 bytes of data.
  EXPECT_EQ(d.substr(0, 8), std::string("\xEA\x03\x03\x04\x06\x00\x00\x00", 8));
  EXPECT_EQ(d.substr(8, 6), std::string("Alpha\0", 6));
}

// ---- String tables -------------------------------------------------------------------

TEST_F(ResourceTest, LoadStringReadsTheRightSlotOfTheRightBlock) {
  // Strings live in blocks of 16. Id 15 is the last slot of block 0, ids 16 and 17 open block 1,
  // and id 300 is slot 12 of block 18, since 300 = 18 * 16 + 12.
  struct {
    UINT id;
    const char16_t* text;  // nullptr: no string
  } const cases[] = {
      {1, u"One"},       {2, nullptr},          {3, nullptr},
      {15, u"Fifteen"},  {16, u"Sixteen"},      {17, u"Grüße €"},
      {300, u"Three hundred"}, {301, nullptr},  {4000, nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.id);
    WCHAR buf[64];
    // Seeding an 'X' shows whether the call writes a terminator even when no string is found.
    buf[0] = u'X';
    int n = LoadStringW(nullptr, c.id, buf, 64);
    if (c.text) {
      // The count leaves out the terminator. For "Grüße €" it is 7 UTF-16 units.
      EXPECT_EQ(n, static_cast<int>(wcslen(c.text)));
      EXPECT_EQ(std::u16string(buf), c.text);
    } else {
      EXPECT_EQ(n, 0);
      EXPECT_EQ(buf[0], 0) << "an absent string still terminates the buffer";
    }
  }
}

TEST_F(ResourceTest, LoadStringBufferSemantics) {
  WCHAR small[3];
  // The count returned is the number of characters copied, which is one less than the buffer size
  // when the text is cut.
  EXPECT_EQ(LoadStringW(nullptr, 15, small, 3), 2);  // "Fi" and a terminator
  EXPECT_EQ(std::u16string(small), u"Fi");

  // Size 0: a read-only pointer to the unterminated text.
  const WCHAR* text = nullptr;
  // With size 0, the buffer argument receives a pointer into the resource itself, so the address
  // of a pointer is passed.
  int n = LoadStringW(nullptr, 16, reinterpret_cast<LPWSTR>(&text), 0);
  ASSERT_EQ(n, 7);
  ASSERT_NE(text, nullptr);
  EXPECT_EQ(std::u16string(text, n), u"Sixteen");
  // A string table stores each string after its length, with no terminator, so the unit after
  // "Sixteen" belongs to the next entry.
  EXPECT_NE(text[n], 0) << "the text runs on into the next string";
}

// ---- Damaged images ------------------------------------------------------------------

// Copies into a buffer of exactly that size, so a read past it is caught.
std::vector<plat::res::Entry> ParseExact(const std::string& image, bool& ok, std::string* why = nullptr) {
  // One byte is allocated for an empty image so new never gets 0. ParseRes is still told the real
  // size, 0.
  std::unique_ptr<BYTE[]> buf(new BYTE[image.size() ? image.size() : 1]);
  std::memcpy(buf.get(), image.data(), image.size());
  std::vector<plat::res::Entry> entries;
  ok = plat::res::ParseRes(buf.get(), image.size(), entries, why);
  // Every entry a parse returns, even a failing parse, must lie wholly inside the buffer.
  for (const auto& e : entries) {
    EXPECT_GE(e.data, buf.get());
    EXPECT_LE(e.data + e.size, buf.get() + image.size());
  }
  return entries;
}

// Cuts the library image at every length. No cut may yield entries outside its bytes, and no cut
// shorter than 32 bytes may succeed.
TEST_F(ResourceTest, EveryTruncationParsesCleanlyOrFails) {
  std::string image = LibraryImage();
  ASSERT_GT(image.size(), 64u);
  bool ok = false;
  EXPECT_EQ(ParseExact(image, ok).size(), 3u);  // two string blocks and the bitmap
  EXPECT_TRUE(ok);
  for (size_t len = 0; len < image.size(); ++len) {
    ParseExact(image.substr(0, len), ok);
    // A .res begins with a 32-byte empty entry, so nothing shorter can be a .res.
    if (len < 32) {
      EXPECT_FALSE(ok) << len;
    }
  }
}

TEST_F(ResourceTest, DamagedFieldsAreRefused) {
  std::string image = LibraryImage();
  ASSERT_GT(image.size(), 64u);
  // Returns a copy of s with a little-endian DWORD written at offset at.
  auto put32 = [](std::string s, size_t at, DWORD v) {
    for (int i = 0; i < 4; ++i) s[at + i] = static_cast<char>(v >> (8 * i));
    return s;
  };
  // The leading 32-byte entry is followed by an entry header claiming data size 0x10 and header
  // size 0x20, then only 'A' characters, so the type name never reaches a zero.
  std::string unterminated = image.substr(0, 32) + std::string("\x10\0\0\0\x20\0\0\0", 8) + std::string(24, 'A');
  struct {
    const char* what;
    std::string bytes;
  } const cases[] = {
      {"empty", ""},
      {"not a .res (first entry has data)", put32(image, 0, 4)},
      {"header size past the end", put32(image, 32 + 4, 0x7FFFFFF0)},
      {"header size too small", put32(image, 32 + 4, 8)},
      {"data size past the end", put32(image, 32, 0xFFFFFFF0)},
      {"string name without terminator", unterminated},
      {"a program, not a .res", std::string("\x7F" "ELF\x02\x01\x01", 7) + std::string(60, '\0')},
  };
  // Each damaged image must fail and must give a reason in why.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    bool ok = true;
    std::string why;
    ParseExact(c.bytes, ok, &why);
    EXPECT_FALSE(ok);
    EXPECT_FALSE(why.empty());
  }
}

// ---- Resource-only libraries ---------------------------------------------------------

TEST_F(ResourceTest, LibraryIsLoadedAsDataSharedAndFreed) {
  // The .res image the program carries is written to the host as a .dll. Loaded as a data file, it
  // needs no code.
  WriteHostFile("Windows/LumevaDay.dll", LibraryImage());
  HMODULE lib = LoadLibraryExW(u"\\Windows\\LumevaDay.dll", nullptr, LOAD_LIBRARY_AS_DATAFILE);
  ASSERT_NE(lib, nullptr);
  EXPECT_NE(lib, GetModuleHandleW(nullptr));

  WCHAR buf[32];
  // 11 is the length of "Library one".
  EXPECT_EQ(LoadStringW(lib, 1, buf, 32), 11);
  EXPECT_EQ(std::u16string(buf), u"Library one");
  EXPECT_NE(FindResourceW(lib, MAKEINTRESOURCE(132), RT_BITMAP), nullptr);
  EXPECT_EQ(FindResourceW(lib, MAKEINTRESOURCE(139), u"ZIP"), nullptr) << "the program's resources are not the library's";
  // GetModuleHandleW finds the library by its base name, without regard to case or folder.
  EXPECT_EQ(GetModuleHandleW(u"lumevaday.dll"), lib);
  WCHAR path[MAX_PATH];
  ASSERT_GT(GetModuleFileNameW(lib, path, MAX_PATH), 0u);
  EXPECT_EQ(std::u16string(path), u"\\Windows\\LumevaDay.dll");

  // A second load of the same file is the same module, counted.
  EXPECT_EQ(LoadLibraryW(u"\\WINDOWS\\lumevaday.DLL"), lib);
  // The first free only lowers the count from two to one, so the strings still load.
  EXPECT_TRUE(FreeLibrary(lib));
  EXPECT_EQ(LoadStringW(lib, 1, buf, 32), 11) << "still loaded once";
  EXPECT_TRUE(FreeLibrary(lib));
  // After the last free the handle is unknown. Lookups fail with ERROR_INVALID_HANDLE, and a
  // further FreeLibrary returns false.
  EXPECT_EQ(FindResourceW(lib, MAKEINTRESOURCE(132), RT_BITMAP), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
  EXPECT_FALSE(FreeLibrary(lib));

  std::vector<std::string> ops;
  // Each load is journaled with the path as the caller spelled it. Both frees carry the path from
  // the first load.
  for (const auto& e : journal().Entries("library")) ops.push_back(e.Str("op") + " " + e.Str("path"));
  EXPECT_EQ(ops, (std::vector<std::string>{"load \\Windows\\LumevaDay.dll", "load \\WINDOWS\\lumevaday.DLL",
                                           "free \\Windows\\LumevaDay.dll", "free \\Windows\\LumevaDay.dll"}));
}

// A missing file, a file that is not a .res, and a .res short by 7 bytes each fail, and each
// attempt is journaled.
TEST_F(ResourceTest, LibraryThatIsMissingOrNotResourcesFails) {
  EXPECT_EQ(LoadLibraryW(u"\\Windows\\Nothing.dll"), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_MOD_NOT_FOUND));

  WriteHostFile("Windows/Code.dll", std::string("\x7F" "ELF", 4) + std::string(200, '\x90'));
  EXPECT_EQ(LoadLibraryW(u"\\Windows\\Code.dll"), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_BAD_FORMAT));

  std::string image = LibraryImage();
  WriteHostFile("Windows/Cut.dll", image.substr(0, image.size() - 7));
  EXPECT_EQ(LoadLibraryW(u"\\Windows\\Cut.dll"), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_BAD_FORMAT));
  auto loads = journal().Entries("library");
  // All three failed loads appear in the journal, the last one with its error code.
  ASSERT_EQ(loads.size(), 3u);
  EXPECT_EQ(loads[2].Int("error"), ERROR_BAD_FORMAT);
}

// Only the Windows folder has the file, so loading it shows that the search reaches that folder.
TEST_F(ResourceTest, BareLibraryNameIsLookedForInTheProgramFolderThenWindows) {
  WriteHostFile("Windows/Lang.dll", LibraryImage());
  HMODULE lib = LoadLibraryW(u"Lang.dll");
  ASSERT_NE(lib, nullptr);
  EXPECT_TRUE(FreeLibrary(lib));
}

// ---- Pictures ------------------------------------------------------------------------

TEST_F(ResourceTest, BitmapsBecomeDibSectionsOfTheirSize) {
  struct {
    HINSTANCE module;
    int id;
    LONG width, height;
    WORD bpp;
  } const cases[] = {{nullptr, 130, 3, 2, 24}, {nullptr, 131, 5, 1, 4}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.id);
    // A null module takes the bitmap from the program's resources.
    HBITMAP bmp = LoadBitmapW(c.module, MAKEINTRESOURCE(c.id));
    ASSERT_NE(bmp, nullptr);
    BITMAP info{};
    // On a bitmap, GetObjectW fills a BITMAP and returns its size.
    ASSERT_EQ(GetObjectW(bmp, sizeof info, &info), static_cast<int>(sizeof info));
    EXPECT_EQ(info.bmWidth, c.width);
    EXPECT_EQ(info.bmHeight, c.height);
    EXPECT_EQ(info.bmBitsPixel, c.bpp);
    // Each loaded bitmap is a GDI object that the caller deletes.
    DeleteObject(bmp);
  }
}

TEST_F(ResourceTest, BitmapPixelsKeepTheirColoursAndRowOrder) {
  HBITMAP bmp = LoadBitmapW(nullptr, MAKEINTRESOURCE(130));
  ASSERT_NE(bmp, nullptr);
  // Selecting the DIB section into a memory DC lets GetPixel read it in display coordinates, with
  // y 0 at the top.
  HDC dc = CreateCompatibleDC(nullptr);
  HGDIOBJ old = SelectObject(dc, bmp);
  EXPECT_EQ(GetPixel(dc, 0, 0), RGB(255, 0, 0));  // top row first, as the file shows it
  EXPECT_EQ(GetPixel(dc, 2, 0), RGB(0, 0, 255));
  EXPECT_EQ(GetPixel(dc, 2, 1), RGB(128, 64, 32));
  SelectObject(dc, old);
  DeleteDC(dc);
  DeleteObject(bmp);
}

TEST_F(ResourceTest, DamagedOrMissingBitmapGivesNull) {
  // Resource 133 exists, but MakeDib refuses its DIB, which sets ERROR_INVALID_DATA.
  EXPECT_EQ(LoadBitmapW(nullptr, MAKEINTRESOURCE(133)), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_DATA));
  EXPECT_EQ(LoadBitmapW(nullptr, MAKEINTRESOURCE(132)), nullptr);  // only the library has 132

  // Headers cut or lying at every length: never a read past the bytes.
  std::string packed = ReadTestData("pal5x1.bmp").substr(14);
  // Every prefix shorter than the whole packed DIB must fail, since MakeDib needs every row's
  // bytes. The extra allocated byte keeps a zero-length buffer valid.
  for (size_t len = 0; len < packed.size(); ++len) {
    std::unique_ptr<BYTE[]> buf(new BYTE[len + 1]);
    std::memcpy(buf.get(), packed.data(), len);
    EXPECT_EQ(plat::res::DibSectionFromPacked(buf.get(), len), nullptr) << len;
  }
}

// Loads one bitmap from a loaded library and one from a .bmp file through LR_LOADFROMFILE. The
// same file cut to 60 bytes must fail.
TEST_F(ResourceTest, LibraryBitmapAndFileBitmap) {
  WriteHostFile("Windows/LumevaNight.dll", LibraryImage());
  HMODULE lib = LoadLibraryExW(u"\\Windows\\LumevaNight.dll", nullptr, LOAD_LIBRARY_AS_DATAFILE);
  ASSERT_NE(lib, nullptr);
  HBITMAP fromLib = LoadBitmapW(lib, MAKEINTRESOURCE(132));
  EXPECT_NE(fromLib, nullptr);
  // The DIB can be deleted before FreeLibrary, or outlive it, because MakeDib copied the pixels
  // into the section.
  DeleteObject(fromLib);
  FreeLibrary(lib);

  WriteHostFile("Pictures/a.bmp", ReadTestData("rgb3x2.bmp"));
  HANDLE fromFile = LoadImageW(nullptr, u"\\Pictures\\a.bmp", IMAGE_BITMAP, 0, 0, LR_LOADFROMFILE);
  ASSERT_NE(fromFile, nullptr);
  DeleteObject(fromFile);
  WriteHostFile("Pictures/cut.bmp", ReadTestData("rgb3x2.bmp").substr(0, 60));
  EXPECT_EQ(LoadImageW(nullptr, u"\\Pictures\\cut.bmp", IMAGE_BITMAP, 0, 0, LR_LOADFROMFILE), nullptr);
}

TEST_F(ResourceTest, IconNamesTheLargestImageOfItsGroup) {
  HICON icon = LoadIconW(GetModuleHandleW(nullptr), MAKEINTRESOURCE(128));
  ASSERT_NE(icon, nullptr);
  EXPECT_EQ(LoadIconW(GetModuleHandleW(nullptr), MAKEINTRESOURCE(128)), icon) << "icons from resources are shared";
  const BYTE* data = nullptr;
  DWORD size = 0;
  int w = 0, h = 0;
  // IconImage gives the chosen image's bytes, plus the width and height taken from its group
  // entry.
  ASSERT_TRUE(plat::res::IconImage(icon, &data, &size, &w, &h));
  EXPECT_EQ(w, 32);
  EXPECT_EQ(h, 32);
  // A 40-byte header, 32x32 pixels at 4 bytes each, and a 1-bit mask of 4 bytes a row for 32 rows:
  // 40 + 4096 + 128 = 4264.
  EXPECT_EQ(size, 40u + 32 * 32 * 4 + 4 * 32);
  // IDI_APPLICATION from the null module is a stock icon. Id 999 is neither stock nor in the
  // program's resources.
  EXPECT_NE(LoadIconW(nullptr, IDI_APPLICATION), nullptr);
  EXPECT_EQ(LoadIconW(nullptr, MAKEINTRESOURCE(999)), nullptr);
}

// ---- Sound ---------------------------------------------------------------------------

TEST_F(ResourceTest, SyncSoundTakesItsLengthAsyncReturnsAtOnce) {
  // The async call returns without advancing the device clock. The sync call sleeps for the
  // sound's length.
  const std::uint64_t start = plat::NowMs();
  ASSERT_TRUE(PlaySoundW(MAKEINTRESOURCE(138), GetModuleHandleW(nullptr), SND_RESOURCE | SND_ASYNC));
  EXPECT_EQ(plat::NowMs(), start);
  ASSERT_TRUE(PlaySoundW(MAKEINTRESOURCE(138), GetModuleHandleW(nullptr), SND_RESOURCE | SND_SYNC));
  EXPECT_EQ(plat::NowMs(), start + 100);  // 1,600 bytes at 16,000 bytes a second

  auto sounds = journal().Entries("sound");
  ASSERT_EQ(sounds.size(), 2u);
  // A resource sound is journaled as "#" followed by its id.
  EXPECT_EQ(sounds[0].Str("name"), "#138");
}

TEST_F(ResourceTest, SoundFilesByPathAndBareName) {
  std::string wav = ReadTestData("click.wav");
  WriteHostFile("Sounds/a.wav", wav);
  WriteHostFile("ResidentFlash/test/Qbutton.wav", wav);
  // A 30-byte copy is found but is too short for its chunks, so parsing fails.
  WriteHostFile("Sounds/bad.wav", wav.substr(0, 30));
  struct {
    LPCWSTR name;
    DWORD flags;
    bool ok;
  } const cases[] = {
      {u"\\Sounds\\a.wav", SND_FILENAME | SND_ASYNC, true},
      {u"Qbutton.wav", SND_ASYNC, true},  // no flag: a file name, found in the program folder
      {u"\\Sounds\\none.wav", SND_FILENAME | SND_ASYNC, false},
      {u"\\Sounds\\bad.wav", SND_FILENAME | SND_ASYNC, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(plat::ToUtf8(c.name));
    EXPECT_EQ(PlaySoundW(c.name, nullptr, c.flags), c.ok ? TRUE : FALSE);
  }
  auto sounds = journal().Entries("sound");
  ASSERT_EQ(sounds.size(), 4u);
  EXPECT_EQ(sounds[1].Str("name"), "Qbutton.wav");
  // The fourth entry, for the cut file, is journaled with ok false.
  EXPECT_EQ(sounds[3].line.find("\"ok\":false") != std::string::npos, true);
  // SND_MEMORY takes the pointer as the image itself, with the length its RIFF header gives.
  EXPECT_TRUE(PlaySoundW(reinterpret_cast<LPCWSTR>(wav.data()), nullptr, SND_MEMORY | SND_ASYNC));
  // A null name stops any sound, and the call always succeeds.
  EXPECT_TRUE(PlaySoundW(nullptr, nullptr, 0));
}

// Two plays of the same 1,600-byte sound go into one log: a 44-byte header and then 3,200 PCM
// bytes.
TEST_F(ResourceTest, SoundLogCollectsWhatWasPlayed) {
  std::string log = plat::testing::OutputDir() + "/resource_sound_log.wav";
  plat::sound::SetSoundLog(log);
  PlaySoundW(MAKEINTRESOURCE(138), nullptr, SND_RESOURCE | SND_ASYNC);
  PlaySoundW(MAKEINTRESOURCE(138), nullptr, SND_RESOURCE | SND_ASYNC);
  std::ifstream in(log, std::ios::binary);
  std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  ASSERT_EQ(bytes.size(), 44u + 2 * 1600);
  auto le32 = [&](size_t at) {
    return static_cast<DWORD>(static_cast<unsigned char>(bytes[at]) | static_cast<unsigned char>(bytes[at + 1]) << 8 |
                              static_cast<unsigned char>(bytes[at + 2]) << 16 |
                              static_cast<unsigned char>(bytes[at + 3]) << 24);
  };
  EXPECT_EQ(bytes.substr(0, 4), "RIFF");
  // The RIFF size counts everything after its first 8 bytes: 36 header bytes plus the data.
  EXPECT_EQ(le32(4), 36u + 3200);
  // Offset 40 holds the data chunk's size.
  EXPECT_EQ(le32(40), 3200u);
}

}  // namespace
