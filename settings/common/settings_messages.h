// The window messages the settings program exchanges with the device shell and the
// other programs: registered by name at start, so that every program agrees on them.
#pragma once

#include "mfc.h"

extern UINT WM_TESSEL_BRIGHTNESS_QUERY;
extern UINT WM_TESSEL_BRIGHTNESS_ACK;
extern UINT WM_TESSEL_BRIGHTNESS_CHANGED;
extern UINT WM_TESSEL_SET_DAYNIGHTMODE;
extern UINT WM_TESSEL_SETTING_SWITCHOUT;
extern UINT WM_TESSEL_SET_LANGUAGE;
extern UINT WM_TESSEL_SET_TIMEZONE;
extern UINT WM_TESSEL_SET_MIXERVOLUME;
extern UINT WM_SYSTEM_SETTING_CHANGED;
extern UINT WM_TESSEL_ACK_SOURCE;

// Fixed numbers, not registered.
constexpr UINT WM_BRIGHTNESS_LEVELS = WM_USER + 101;  // 0x465, to the open brightness page
constexpr UINT WM_SET_PLAYER_VOLUME = 0x60B;

void RegisterSettingsMessages();

// A registered message, never matched before registration (its id is 0 until then).
inline bool IsMessage(UINT message, UINT registered) { return registered != 0 && message == registered; }
