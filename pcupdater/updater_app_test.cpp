// Start-up helpers: texts from the language library, the temporary folder and where the
// language library is looked for.
#include "updater_app.h"

#include <gtest/gtest.h>

#include "desktop/desktop_fixture.h"
#include "kernel/text.h"
#include "resource_picture.h"
#include "user/resource.h"

namespace {

class UpdaterStartUp : public plat::testing::DesktopDeviceTest {
 protected:
  void TearDown() override {
    // Resets the resource module so a library set by one test does not reach the next.
    AfxSetResourceHandle(nullptr);
    DesktopDeviceTest::TearDown();
  }
};

TEST_F(UpdaterStartUp, TextsComeFromTheLanguageLibraryOrSayTheyAreMissing) {
  // The test program holds no texts, as the updater holds none of its own.
  EXPECT_EQ(FormatStringOrDefault(31, u"750"), u"Unknown String Resource");
  HMODULE language =
      LoadLibraryExW(plat::desktop::DrivePathOf(LANGUAGE_LIBRARY_FILE).c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE);
  ASSERT_NE(language, nullptr);
  AfxSetResourceHandle(language);
  EXPECT_EQ(FormatStringOrDefault(31, u"750"),
            u"This application will install firmware for the RVN-750, North America edition\n\nClick Yes to "
            u"Continue or No to exit");
  // Only the first 71 characters are compared.
  EXPECT_EQ(FormatStringOrDefault(38, u"750").Left(71),
            u"Please check that there is a SD memory card inserted into the RVN 750 a");
  EXPECT_EQ(FormatStringOrDefault(33, u"750"), u"Unknown String Resource");  // no such string
  // Every step picture the wizard names is there, 413 x 245 pixels.
  CDC screen;
  screen.CreateCompatibleDC(nullptr);
  // These are the picture names listed in the wizard's kSteps.
  for (const char16_t* name : {u"#131", u"#132", u"#133", u"#142", u"#144", u"#145", u"#147", u"#151", u"#153"}) {
    CResourcePicture picture;
    EXPECT_TRUE(picture.Load(u"JPG", name)) << plat::ToUtf8(name);
    EXPECT_EQ(picture.GetPixelSize(&screen), CSize(413, 245)) << plat::ToUtf8(name);
  }
  // The dialog and icon group resources must also be in the library.
  EXPECT_NE(FindResourceW(language, MAKEINTRESOURCEW(102), RT_DIALOG), nullptr);
  EXPECT_NE(FindResourceW(language, MAKEINTRESOURCEW(1015), RT_GROUP_ICON), nullptr);
  FreeLibrary(language);
}

TEST_F(UpdaterStartUp, TheLanguageLibraryIsSoughtByAbsolutePathsOnly) {
  // The private base is reset before any assertion, because a failing ASSERT returns at once and
  // would leave it set for later tests.
  plat::desktop::SetPrivateBase(scratch_);
  CString temp = UpdaterTempFolder();
  plat::desktop::SetPrivateBase("");
  ASSERT_FALSE(temp.IsEmpty());
  EXPECT_EQ(temp.Right(1), u"\\");
  // The folder ends with one separator, not two.
  EXPECT_NE(temp.Right(2), u"\\\\");

  auto paths = LanguageLibraryCandidates(temp);
  // Two candidates above the program's folder plus the copy in the temporary folder; this needs
  // the program's own path to be readable.
  ASSERT_EQ(paths.size(), 3u);
  EXPECT_EQ(paths[2], temp + u"Trelis.dll");
  for (const CString& path : paths) {
    // A drive letter followed by ":\" marks each path as absolute; no doubled separator or ".."
    // may remain.
    EXPECT_EQ(path.Mid(1, 2), u":\\") << plat::ToUtf8(std::u16string(path));
    EXPECT_EQ(path.Find(u"\\\\"), -1) << plat::ToUtf8(std::u16string(path));
    EXPECT_EQ(path.Find(u".."), -1) << plat::ToUtf8(std::u16string(path));
  }
  EXPECT_EQ(paths[0].Right(15), u"\\dll\\Trelis.dll");
  EXPECT_EQ(paths[1].Right(15), u"\\dll\\Trelis.dll");
  // Shorter because it is one folder level further up.
  EXPECT_LT(paths[1].GetLength(), paths[0].GetLength());  // one level further up
}

}  // namespace
