// CFile on device paths.
#include "mfc.h"
#include "testing/device_test.h"

namespace {

class CFileTest : public plat::testing::DeviceTest {};

TEST_F(CFileTest, WritesReadsSeeksAndTruncatesThroughDevicePaths) {
  // The result is ignored, so a directory left over from an earlier run does not fail the test.
  CreateDirectoryW(u"\\DataStorage", nullptr);
  {
    CFile f;
    // The directory case here differs from the one created above. The test expects device paths to
    // match without regard to case.
    ASSERT_TRUE(f.Open(u"\\DATASTORAGE\\notes.bin", CFile::modeCreate | CFile::modeReadWrite));
    f.Write("hello world", 11);
    EXPECT_EQ(f.GetLength(), 11u);
    // An 11-byte file seeked to -5 from end sits at 6. Reading 8 then returns the 5 bytes "world",
    // and the zeroed buffer terminates them.
    f.Seek(-5, CFile::end);
    char buf[8] = {};
    EXPECT_EQ(f.Read(buf, 8), 5u);
    EXPECT_STREQ(buf, "world");
    f.SetLength(5);
    EXPECT_EQ(f.GetLength(), 5u);
    EXPECT_EQ(f.GetFileName(), CString(u"notes.bin"));
  }
  // The inner block's destructor has closed the first handle before this opens the file for
  // reading.
  CFile again(u"\\DataStorage\\NOTES.BIN", CFile::modeRead);
  char buf[8] = {};
  EXPECT_EQ(again.Read(buf, 8), 5u);
  EXPECT_STREQ(buf, "hello");
}

TEST_F(CFileTest, FailuresComeBackAsFileExceptions) {
  CFile f;
  CFileException e;
  // A missing directory maps to badPath, while a missing file in an existing directory gives
  // fileNotFound below.
  EXPECT_FALSE(f.Open(u"\\nowhere\\missing.txt", CFile::modeRead, &e));
  EXPECT_EQ(e.m_cause, CFileException::badPath);
  bool thrown = false;
  try {
    CFile g(u"\\missing.txt", CFile::modeRead);
  } catch (CFileException* ex) {
    thrown = ex->m_cause == CFileException::fileNotFound;
    // Frees the heap exception thrown by AfxThrowFileException.
    ex->Delete();
  }
  EXPECT_TRUE(thrown);
}

}  // namespace
