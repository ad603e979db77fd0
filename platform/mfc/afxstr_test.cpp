// CString as the programs use it: MFC's clamping rules, buffers and the Windows
// formatting conventions.
#include <gtest/gtest.h>

#include "mfc/afxcoll.h"
#include "mfc/afxstr.h"
#include "testing/device_test.h"

namespace {

std::u16string S(const CString& s) { return std::u16string(static_cast<LPCTSTR>(s)); }

class CStringTest : public plat::testing::DeviceTest {};

TEST_F(CStringTest, FormatFollowsWindowsConventions) {
  struct Case {
    const char* what;
    CString got;
    std::u16string want;
  };
  CString a, b, c, d, e, f;
  a.Format(_T("%s-%d"), _T("wide"), 7);
  b.Format(_T("%S"), "narrow");
  c.Format(_T("%I64d"), static_cast<long long>(1) << 40);
  d.Format(_T("%ld|%lu"), static_cast<LONG>(-1), static_cast<DWORD>(0xFFFFFFFFu));
  e.Format(_T("%02d:%02d"), 9, 5);
  f.Format(_T("%x"), 10);
  f.AppendFormat(_T("/%c"), u'Z');
  const Case cases[] = {
      {"%s is wide in a wide format", a, u"wide-7"},
      {"%S is narrow", b, u"narrow"},
      {"%I64d is 64 bits", c, u"1099511627776"},
      {"l is 32 bits", d, u"-1|4294967295"},
      {"zero padding", e, u"09:05"},
      {"AppendFormat appends", f, u"a/Z"},
  };
  for (const auto& tc : cases) EXPECT_EQ(S(tc.got), tc.want) << tc.what;
}

TEST_F(CStringTest, NarrowStringFormatsWithTheSameConventions) {
  CStringA a;
  a.Format("%s=%S", "key", u"value");
  EXPECT_STREQ(static_cast<LPCSTR>(a), "key=value");
  CStringA fromWide(u"caf\u00e9");  // through the ANSI code page (1252)
  ASSERT_EQ(fromWide.GetLength(), 4);
  EXPECT_EQ(static_cast<unsigned char>(fromWide[3]), 0xE9);
  CString back("caf\xE9");
  EXPECT_EQ(S(back), u"caf\u00e9");
}

// GetBuffer(10) keeps the current text, so p[0] is still 'a'. ReleaseBuffer() with no length
// measures up to the terminator ("hello" gives 5). ReleaseBuffer(2) cuts the text at 2, so "hEllo"
// becomes "hE". GetBufferSetLength(4) sets the length at once, with no ReleaseBuffer call.
TEST_F(CStringTest, GetBufferReleaseBufferMeasuresTheText) {
  CString s(_T("abc"));
  WCHAR* p = s.GetBuffer(10);
  EXPECT_EQ(p[0], u'a');
  wcscpy(p, u"hello");
  s.ReleaseBuffer();
  EXPECT_EQ(s.GetLength(), 5);
  EXPECT_EQ(S(s), u"hello");

  p = s.GetBuffer(3);
  p[1] = u'E';
  s.ReleaseBuffer(2);
  EXPECT_EQ(S(s), u"hE");

  WCHAR* q = s.GetBufferSetLength(4);
  q[2] = u'x';
  q[3] = u'y';
  EXPECT_EQ(s.GetLength(), 4);
  EXPECT_EQ(s[2], u'x');
}

// In "Hello, World", 'o' sits at 4 and 8 and 'W' at 7. Out-of-range arguments are clamped rather
// than rejected: Mid(-3, 2) starts at 0 and gives "He", a start past the end gives "", and
// GetAt(100) gives 0. FindOneOf(",W") stops at the comma at 5.
TEST_F(CStringTest, ExtractionAndSearchClampRatherThanOverrun) {
  CString s(_T("Hello, World"));
  EXPECT_EQ(S(s.Mid(7)), u"World");
  EXPECT_EQ(S(s.Mid(7, 100)), u"World");
  EXPECT_EQ(S(s.Mid(-3, 2)), u"He");
  EXPECT_EQ(S(s.Mid(50)), u"");
  EXPECT_EQ(S(s.Left(99)), u"Hello, World");
  EXPECT_EQ(S(s.Left(-1)), u"");
  EXPECT_EQ(S(s.Right(5)), u"World");
  EXPECT_EQ(s.Find(u'o'), 4);
  EXPECT_EQ(s.Find(u'o', 5), 8);
  EXPECT_EQ(s.Find(u'o', 100), -1);
  EXPECT_EQ(s.Find(_T("World")), 7);
  EXPECT_EQ(s.Find(_T("world")), -1);
  EXPECT_EQ(s.ReverseFind(u'o'), 8);
  EXPECT_EQ(s.FindOneOf(_T(",W")), 5);
  EXPECT_EQ(s.GetAt(100), 0);
}

// Each editing call returns a count. Replace and Remove return how many items they changed (2
// dots, 4 colons). Insert and Delete return the new length: Insert(99, '!') clamps to the end,
// giving "a-bc!" of length 5. Compare is case-sensitive, and "AC!" sorts below "ac!" because
// upper-case codes are smaller.
TEST_F(CStringTest, EditingMembers) {
  CString s(_T("  a.b.c \t"));
  s.Trim();
  EXPECT_EQ(S(s), u"a.b.c");
  EXPECT_EQ(s.Replace(_T("."), _T("::")), 2);
  EXPECT_EQ(S(s), u"a::b::c");
  EXPECT_EQ(s.Remove(u':'), 4);
  EXPECT_EQ(s.Insert(1, _T("-")), 4);
  EXPECT_EQ(s.Insert(99, u'!'), 5);
  EXPECT_EQ(S(s), u"a-bc!");
  EXPECT_EQ(s.Delete(1, 2), 3);
  EXPECT_EQ(S(s), u"ac!");
  s.MakeUpper();
  EXPECT_EQ(S(s), u"AC!");
  EXPECT_EQ(s.CompareNoCase(_T("ac!")), 0);
  EXPECT_LT(s.Compare(_T("ac!")), 0);
  EXPECT_TRUE(s == _T("AC!"));
  EXPECT_TRUE(_T("AC!") == s);
  EXPECT_TRUE(s < CString(_T("B")));
  CString joined = CString(_T("x")) + _T("y") + u'z';
  EXPECT_EQ(S(joined), u"xyz");
  // The Windows C library lower-cases before comparing, so '_' sorts before letters.
  EXPECT_LT(CString(_T("_a")).CompareNoCase(_T("A")), 0);
}

// Fields are counted from 0, so "a|bb||d" gives "a", "bb", "", "d". An empty field still succeeds,
// while index 4 is past the last field and returns FALSE.
TEST_F(CStringTest, ExtractSubString) {
  CString part;
  EXPECT_TRUE(AfxExtractSubString(part, _T("a|bb||d"), 1, u'|'));
  EXPECT_EQ(S(part), u"bb");
  EXPECT_TRUE(AfxExtractSubString(part, _T("a|bb||d"), 2, u'|'));
  EXPECT_EQ(S(part), u"");
  EXPECT_FALSE(AfxExtractSubString(part, _T("a|bb||d"), 4, u'|'));
}

// A failed LoadString leaves the old text in place rather than emptying it.
TEST_F(CStringTest, StringResourceThatDoesNotExistLeavesTheTextAlone) {
  CString s(_T("keep"));
  EXPECT_FALSE(s.LoadString(60000));
  EXPECT_EQ(S(s), u"keep");
}

}  // namespace
