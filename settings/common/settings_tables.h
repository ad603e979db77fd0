// The text tables (language names, zone names, screen texts in nine languages) and the
// zone tables. The accessors give an empty text for an index outside their table.
#pragma once

#include "kernel/types.h"

constexpr int kLanguageCount = 9;
constexpr int kZoneCount = 10;
#ifdef SORELL_WIZARD_BUILD
constexpr int kUiTextCount = 9;
#else
constexpr int kUiTextCount = 27;
#endif
constexpr int kTextTableSize = kLanguageCount + kLanguageCount * kZoneCount + kLanguageCount;
constexpr int kZoneKeyChars = 128;
constexpr int kLongZoneNameFlagCount = 14;

// 0-8 language names, 9 + 10 x row + zone zone names, 99 + row the screen-text arrays.
extern const void* const (&g_TextTable)[kTextTableSize];
extern const WCHAR g_ZoneKeyTable[kZoneCount][kZoneKeyChars];
extern const int g_ZoneTable[kZoneCount];
extern const int g_LanguagePictureIds[kLanguageCount];
#ifndef SORELL_WIZARD_BUILD
// Rows 0-2 (the only rows with long names): zone field flags 0-6, zone list flags 7-13.
extern const int g_LongZoneNameFlags[3][kLongZoneNameFlagCount];
int LongZoneNameFlag(int row, int flag);  // 0 outside the table
#endif

LPCWSTR GetUiText(int row, int index);
LPCWSTR GetLanguageName(int language);
LPCWSTR GetZoneName(int row, int zone);
