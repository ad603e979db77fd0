/*
 * Checks CRegistryKey and CRegistryValue against a device registry that each test seeds under
 * HKEY_CURRENT_USER\ControlPanel\Volume. It covers how a stored value becomes a number, that
 * SetDword writes through at once, that value objects outlive a reopen of the same subkey but not
 * a switch to another, and that a key which cannot be opened still hands out values that read 0
 * and write nothing. Each test opens a key, fetches a value by name with GetValue, then reads or
 * sets it. Stored reads the registry directly to show what was actually written.
 */
#include "audioplayer/registry_key.h"

#include <gtest/gtest.h>

#include "testing/device_test.h"

namespace {

class RegistryKeyTest : public plat::testing::DeviceTest {
 protected:
  static constexpr const char16_t* kVolume = u"ControlPanel\\Volume";

  // Takes registry-file text; the Volume section header is prepended, so each caller passes only
  // its value lines.
  void Seed(const std::string& values) {
    std::string error;
    ASSERT_TRUE(plat::registry::Seed("[HKEY_CURRENT_USER\\ControlPanel\\Volume]\n" + values, &error)) << error;
  }
  // The value as stored: its type and number (0 when missing).
  std::pair<DWORD, DWORD> Stored(LPCWSTR name) {
    // At most 4 bytes are read, the width of a DWORD; when the key cannot be opened both parts
    // come back 0.
    HKEY key = nullptr;
    DWORD type = 0, number = 0, size = 4;
    if (RegOpenKeyExW(HKEY_CURRENT_USER, kVolume, 0, KEY_READ, &key) != ERROR_SUCCESS) return {0, 0};
    RegQueryValueExW(key, name, nullptr, &type, reinterpret_cast<BYTE*>(&number), &size);
    RegCloseKey(key);
    return {type, number};
  }
};

struct NumberCase {
  const char* name;
  std::string seed;
  DWORD number;
};

class RegistryNumberTest : public RegistryKeyTest, public ::testing::WithParamInterface<NumberCase> {};

// The access argument 3 is passed as it stands in every test; the Missing case shows GetValue
// returns an object even when no Screen value is stored.
TEST_P(RegistryNumberTest, ReadsTheScreenLevel) {
  Seed(GetParam().seed);
  CRegistryKey key(CRegistryKey::kCreate);
  ASSERT_TRUE(key.Open(kVolume, HKEY_CURRENT_USER, 3));
  EXPECT_EQ(key.GetValue(u"Screen")->GetNumber(), GetParam().number);
}

INSTANTIATE_TEST_SUITE_P(
    Values, RegistryNumberTest,
    ::testing::Values(NumberCase{"Dword", "Screen = dword:5\n", 5}, NumberCase{"Missing", "", 0},
                      NumberCase{"HexText", "Screen = sz:\"0x3\"\n", 3},
                      NumberCase{"OctalText", "Screen = sz:\"010\"\n", 8},
                      NumberCase{"NotANumber", "Screen = sz:\"loud\"\n", 0},
                      NumberCase{"BinaryText", "Screen = hex:37,00,00,00\n", 7},
                      // A text stored without its terminator that fills the whole load
                      // buffer is read no further than its bytes.
                      NumberCase{"UnterminatedTextFillingTheBuffer",
                                 "Screen = hex(1):" + [] {
                                   // One two-byte unit followed by 1023 more: 1024 units, or 2048
                                   // bytes, with no terminating zero unit.
                                   std::string s = "39,00";
                                   for (int i = 1; i < 1024; ++i) s += ",31,00";
                                   return s;
                                 }() + "\n",
                                 0xFFFFFFFF},
                      NumberCase{"ValueLargerThanTheBuffer", "Screen = hex:" + [] {
                        // 2100 single bytes; the case expects a value this long to read as 0.
                        std::string s = "31";
                        for (int i = 1; i < 2100; ++i) s += ",31";
                        return s;
                      }() + "\n", 0}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(RegistryKeyTest, SettingANumberWritesItAtOnce) {
  Seed("Screen = dword:5\n");
  CRegistryKey key(CRegistryKey::kCreate);
  ASSERT_TRUE(key.Open(kVolume, HKEY_CURRENT_USER, 3));
  DWORD zero = 0;
  key.GetValue(u"Screen")->SetDword(&zero);
  // Checked while the key is still open, so the write happens in SetDword and not in Close.
  EXPECT_EQ(Stored(u"Screen"), std::make_pair(DWORD{REG_DWORD}, DWORD{0}));
  key.Close();
}

TEST_F(RegistryKeyTest, MissingValueIsCreatedAtExit) {
  CRegistryKey key(CRegistryKey::kCreate);
  ASSERT_TRUE(key.Open(kVolume, HKEY_CURRENT_USER, 3));
  CRegistryValue* screen = key.GetValue(u"Screen");
  EXPECT_EQ(screen->GetNumber(), 0u);
  // Name lookup ignores case: "SCREEN" yields the same object as "Screen".
  EXPECT_EQ(key.GetValue(u"SCREEN"), screen);
  key.Close();
  ASSERT_TRUE(key.Open(kVolume, HKEY_CURRENT_USER, 3));
  DWORD two = 2;
  key.GetValue(u"Screen")->SetDword(&two);
  EXPECT_EQ(Stored(u"Screen"), std::make_pair(DWORD{REG_DWORD}, DWORD{2}));
}

TEST_F(RegistryKeyTest, ReopeningKeepsValueObjectsAndAnotherSubkeyDropsThem) {
  Seed("Screen = dword:5\n");
  CRegistryKey key(CRegistryKey::kCreate);
  ASSERT_TRUE(key.Open(kVolume, HKEY_CURRENT_USER, 3));
  CRegistryValue* screen = key.GetValue(u"Screen");
  Seed("Screen = dword:6\n");
  // The same subkey in other letter case counts as a reopen: the old object is kept and now reads
  // the reseeded 6.
  ASSERT_TRUE(key.Open(u"controlpanel\\volume", HKEY_CURRENT_USER, 3));
  EXPECT_EQ(key.GetValue(u"Screen"), screen);
  EXPECT_EQ(screen->GetNumber(), 6u);
  ASSERT_TRUE(key.Open(u"ControlPanel\\Other", HKEY_CURRENT_USER, 3));
  // Another subkey drops the old objects; Other holds no Screen value, so a fresh one reads 0.
  EXPECT_EQ(key.GetValue(u"Screen")->GetNumber(), 0u);
}

TEST_F(RegistryKeyTest, KeyThatCannotBeOpenedReadsZeroAndWritesNothing) {
  CRegistryKey key(0);  // without the create flag a missing key stays closed
  EXPECT_FALSE(key.Open(u"ControlPanel\\Missing", HKEY_CURRENT_USER, 3));
  // Open has failed, yet GetValue still returns an object that can be dereferenced; the probe
  // afterwards shows SetDword did not create the key.
  CRegistryValue* screen = key.GetValue(u"Screen");
  EXPECT_EQ(screen->GetNumber(), 0u);
  DWORD one = 1;
  screen->SetDword(&one);
  HKEY probe = nullptr;
  EXPECT_NE(RegOpenKeyExW(HKEY_CURRENT_USER, u"ControlPanel\\Missing", 0, KEY_READ, &probe), ERROR_SUCCESS);
}

}  // namespace
