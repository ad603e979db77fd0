// Loading the unzip library, its statuses, the parameter block and the default callback.
#include <dlfcn.h>
#include <unistd.h>

#include <climits>
#include <cstring>

#include "unzip_test_support.h"
#include "user/resource.h"

namespace fs = std::filesystem;

namespace unzipfx {
namespace {

// Every test here runs on the UnzipTest fixture, whose temp_, out_, box_ and unzip_ the tests
// share.
class UnzipLibrary : public UnzipTest {};

// One row of the Load table: `flag` goes to Load as fromTempFolder, `relativeFolder` hands Load a
// relative path instead of temp_ with a trailing slash, and `loaded` and `status` are the expected
// return and GetStatus.
struct LoadCase {
  const char* what;
  const char* library;  // copied over UNZIP.dll; nullptr: the real one; "" : no file at all
  bool flag;
  bool relativeFolder;
  BOOL loaded;
  int status;
};

// Load reports kLoadFailed whenever no module is opened (flag clear, no file, a file dlopen
// rejects, a folder not starting with '/') and kEntryPointMissing when dlopen succeeds but a
// symbol is absent.
TEST_F(UnzipLibrary, LoadReportsWhyItFailed) {
  const LoadCase cases[] = {
      {"the real library", nullptr, true, false, TRUE, CUnzipLibrary::kOk},
      {"flag clear: nothing is loaded", nullptr, false, false, FALSE, CUnzipLibrary::kLoadFailed},
      {"no library file", "", true, false, FALSE, CUnzipLibrary::kLoadFailed},
      {"a text file by that name", "text", true, false, FALSE, CUnzipLibrary::kLoadFailed},
      {"no UnzDllExec", UNZIP_VERSION_ONLY_DLL_FILE, true, false, FALSE, CUnzipLibrary::kEntryPointMissing},
      {"a relative folder is never searched", nullptr, true, true, FALSE, CUnzipLibrary::kLoadFailed},
  };
  for (const LoadCase& c : cases) {
    SCOPED_TRACE(c.what);
    // Each case starts with no library file, which the "" case relies on.
    fs::remove(temp_ + "/UNZIP.dll");
    if (!c.library)
      fs::copy_file(UNZIP_DLL_FILE, temp_ + "/UNZIP.dll");
    else if (!std::strcmp(c.library, "text"))
      WriteFile(temp_ + "/UNZIP.dll", "not a library\n");
    else if (*c.library)
      fs::copy_file(c.library, temp_ + "/UNZIP.dll");
    // fs::relative gives a path without a leading '/', so Load searches nothing although the real
    // library sits there.
    std::string folder = c.relativeFolder ? fs::relative(temp_).string() : temp_ + "/";
    CUnzipLibrary unzip;
    EXPECT_EQ(unzip.Load(c.flag, folder), c.loaded);
    EXPECT_EQ(unzip.GetStatus(), c.status);
    // GetStatus is checked first because a GetVersion on an unloaded wrapper sets the status to
    // kNotLoaded.
    EXPECT_EQ(unzip.GetVersion(), c.loaded ? kUnzDllVersion : 0);
  }
}

TEST_F(UnzipLibrary, LoadsOnceAndFreeUnloads) {
  // The second Load returns TRUE at once through IsLoaded, so "/nonexistent" is never opened.
  ASSERT_TRUE(unzip_.Load(TRUE, temp_));
  // Loaded already: the folder is not looked at again.
  EXPECT_TRUE(unzip_.Load(TRUE, "/nonexistent"));
  EXPECT_EQ(unzip_.GetVersion(), kUnzDllVersion);
  EXPECT_TRUE(unzip_.Free());
  // After Free, IsLoaded is false: GetVersion answers 0 and sets kNotLoaded.
  EXPECT_EQ(unzip_.GetVersion(), 0);
  EXPECT_EQ(unzip_.GetStatus(), CUnzipLibrary::kNotLoaded);
}

// A library lacking UnzDllExec stays mapped after a failed Load; the second Load frees it before
// reopening, so one reference is held, and the destructor's Free drops it.
TEST_F(UnzipLibrary, FreeUnloadsEvenALibraryMissingAnEntryPoint) {
  const std::string folder = temp_ + "/half";
  const std::string path = folder + "/UNZIP.dll";
  fs::create_directory(folder);
  fs::copy_file(UNZIP_VERSION_ONLY_DLL_FILE, path);
  {
    CUnzipLibrary unzip;
    EXPECT_FALSE(unzip.Load(TRUE, folder));
    EXPECT_FALSE(unzip.Load(TRUE, folder));
    // RTLD_NOLOAD yields a handle only for a library already mapped, and takes a reference of its
    // own.
    void* held = dlopen(path.c_str(), RTLD_NOW | RTLD_NOLOAD);
    EXPECT_NE(held, nullptr);
    if (held) dlclose(held);  // drop the reference just taken
  }
  // Once the wrapper is destroyed, no reference at all may remain.
  EXPECT_EQ(dlopen(path.c_str(), RTLD_NOW | RTLD_NOLOAD), nullptr) << "still mapped after the wrapper went";
}

// unzip_ is never loaded here: RunPass enters out_, FillParams sets kNotLoaded, and the pass
// returns 0 before calling the library, so nothing is unpacked.
TEST_F(UnzipLibrary, PassesWithoutTheLibraryDoNothing) {
  std::string zip = Archive("GPS.zip", Zip(UpdateTree()));
  int count = -1;
  EXPECT_TRUE(unzip_.Test(zip.c_str(), out_.c_str(), &count));
  EXPECT_EQ(count, 0);
  EXPECT_EQ(unzip_.GetStatus(), CUnzipLibrary::kNotLoaded);
  EXPECT_TRUE(unzip_.Extract(zip.c_str(), out_.c_str()));
  EXPECT_EQ(unzip_.GetStatus(), CUnzipLibrary::kNotLoaded);
  EXPECT_EQ(BoxContents(), std::vector<std::string>{"out"});
}

TEST_F(UnzipLibrary, FillParamsSetsTheBlock) {
  ASSERT_TRUE(unzip_.Load(TRUE, temp_));
  UnzParams params;
  // Filling with 0x5A shows any field FillParams forgets to clear; archiveName and fileSpecs stay
  // null because RunPass sets them.
  std::memset(&params, 0x5A, sizeof params);
  unzip_.FillParams(&params);
  EXPECT_EQ(params.window, nullptr);
  EXPECT_EQ(params.callerData, nullptr);
  EXPECT_EQ(params.version, kUnzDllVersion);
  EXPECT_EQ(params.callback, &UnzipErrorCallback);
  for (int32_t word : params.switches) EXPECT_EQ(word, 0);
  EXPECT_EQ(params.keepFolders, 1);
  EXPECT_EQ(params.overwrite, 1);
  EXPECT_EQ(params.fileSpecCount, 1);
  EXPECT_EQ(params.archiveName, nullptr);
  EXPECT_EQ(params.structCheck, kUnzStructCheck);
  EXPECT_EQ(params.fileSpecs[0], nullptr);
}

// The library is called directly, bypassing the wrapper: each bad block must give 0 entries and
// exactly one record carrying kUnzErrBadParams.
TEST_F(UnzipLibrary, TheLibraryRefusesABadBlock) {
  void* lib = dlopen(UNZIP_DLL_FILE, RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(lib, nullptr);
  auto exec = reinterpret_cast<UnzDllExecProc>(dlsym(lib, "UnzDllExec"));
  std::string zip = Archive("GPS.zip", Zip(UpdateTree()));
  char spec[] = "*.*";
  struct Case {
    const char* what;
    int32_t check, version;
    bool named;
  } cases[] = {{"check value", 6, kUnzDllVersion, true},
               {"version", kUnzStructCheck, kUnzDllVersion + 1, true},
               {"no archive name", kUnzStructCheck, kUnzDllVersion, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    g_records.clear();
    UnzParams params{};
    params.version = c.version;
    params.structCheck = c.check;
    params.callback = RecordingCallback;
    params.fileSpecCount = 1;
    params.fileSpecs[0] = spec;
    params.archiveName = c.named ? zip.data() : nullptr;
    EXPECT_EQ(exec(&params), 0);
    ASSERT_EQ(g_records.size(), 1u);
    EXPECT_EQ(g_records[0].errorCode, kUnzErrBadParams);
  }
  // A null block also gives 0, with no callback to report through.
  EXPECT_EQ(exec(nullptr), 0);
  dlclose(lib);
}

// An error code wins whatever the action; text is judged only for records that are not entries,
// and only "Error", "error" or "could not open for reading" count, so "inflating" and entry names
// give 0.
TEST_F(UnzipLibrary, ErrorsAreJudgedByCodeAndOnlyMessagesByText) {
  struct Case {
    const char* what;
    int action, code;
    const char* text;
    int status;
  } cases[] = {
      {"an error code", kUnzActionMessage, kUnzErrData, "a.txt: ZIP bad CRC", kUnzErrData},
      {"an entry with an error code", kUnzActionEntry, kUnzErrWrite, "a.txt", kUnzErrWrite},
      {"a message saying Error", kUnzActionMessage, 0, "Error in archive", kUnzipMessageStatus},
      {"a message saying error", kUnzActionMessage, 0, "format error", kUnzipMessageStatus},
      {"a message that cannot open", kUnzActionMessage, 0, "GPS could not open for reading", kUnzipMessageStatus},
      {"a plain message", kUnzActionMessage, 0, "inflating", 0},
      {"an entry named like an error", kUnzActionEntry, 0, "ErrorIcon.bmp", 0},
      {"an entry named error_codes.txt", kUnzActionEntry, 0, "docs/error_codes.txt", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    UnzCallbackRecord record{};
    record.action = c.action;
    record.errorCode = c.code;
    record.text = c.text;
    EXPECT_EQ(NoteUnzipError(&record), c.status);
  }
}

// WithBadCrc leaves only the CRC check to fail, so the error code kUnzErrData becomes the status,
// shown in a single box.
TEST_F(UnzipLibrary, DefaultCallbackShowsTheArchiveTheCodeAndTheText) {
  ASSERT_TRUE(unzip_.Load(TRUE, temp_));
  std::vector<Entry> entries = {{"a.txt", "some stored text"}};
  std::string zip = Archive("GPS.zip", WithBadCrc(entries, "some stored text"));
  unzip_.Extract(zip.c_str(), out_.c_str());
  EXPECT_EQ(unzip_.GetStatus(), kUnzErrData);
  auto boxes = journal().Entries("msgbox");
  ASSERT_EQ(boxes.size(), 1u);
  // The prefix is built as UnzipErrorCallback builds it for a coded status; the rest of the text
  // is the library's, so only "CRC" is looked for.
  std::string expected = zip + "\nError" + std::to_string(kUnzErrData) + ":\na.txt: ";
  EXPECT_EQ(boxes[0].Str("text").substr(0, expected.size()), expected);
  EXPECT_NE(boxes[0].Str("text").find("CRC"), std::string::npos);
}

// CurrentDirectory returns to the saved directory after each pass; the test pass counts 4 entries
// for UpdateTree.
TEST_F(UnzipLibrary, APassReturnsToTheCurrentDirectory) {
  ASSERT_TRUE(unzip_.Load(TRUE, temp_));
  std::string zip = Archive("GPS.zip", Zip(UpdateTree()));
  std::string before = fs::current_path().string();
  int count = 0;
  unzip_.Test(zip.c_str(), out_.c_str(), &count);
  unzip_.Extract(zip.c_str(), out_.c_str());
  EXPECT_EQ(fs::current_path().string(), before);
  EXPECT_EQ(count, 4);
}

TEST_F(UnzipLibrary, AMissingFolderExtractsNothingAnywhere) {
  ASSERT_TRUE(unzip_.Load(TRUE, temp_));
  std::string zip = Archive("GPS.zip", Zip(UpdateTree()));
  std::string before = fs::current_path().string();
  // Standing in box_ means a pass unpacking into the current directory would leave files that
  // BoxContents would list.
  fs::current_path(box_);
  unzip_.Extract(zip.c_str(), (box_ + "/missing").c_str());
  fs::current_path(before);
  // chdir into the missing folder fails, so RunPass stops with kUnzipNoFolderStatus before calling
  // the library.
  EXPECT_EQ(unzip_.GetStatus(), kUnzipNoFolderStatus);
  EXPECT_EQ(BoxContents(), std::vector<std::string>{"out"});
}

}  // namespace
}  // namespace unzipfx

namespace unzipfx {
namespace {

// The library carried in the program's resources must equal the built one and load and extract
// from the temp folder.
TEST_F(UnzipLibrary, TheCarriedLibraryLoadsFromThePrivateFolder) {
  HRSRC found = FindResource(nullptr, MAKEINTRESOURCE(138), u"DLL");
  ASSERT_NE(found, nullptr);
  const char* bytes = static_cast<const char*>(LockResource(LoadResource(nullptr, found)));
  std::string carried(bytes, SizeofResource(nullptr, found));
  fs::remove(temp_ + "/UNZIP.dll");
  WriteFile(temp_ + "/UNZIP.dll", carried);
  EXPECT_EQ(carried, ReadFile(UNZIP_DLL_FILE));
  ASSERT_TRUE(unzip_.Load(TRUE, temp_ + "/"));
  unzip_.Extract(Archive("GPS.zip", Zip(UpdateTree())).c_str(), out_.c_str());
  EXPECT_EQ(unzip_.GetStatus(), 0);
  // A file of UpdateTree arrives with its bytes, so the carried library really unpacks.
  EXPECT_EQ(ReadFile(OutPath("EBOOT.NB0")), "boot image");
}

}  // namespace
}  // namespace unzipfx
