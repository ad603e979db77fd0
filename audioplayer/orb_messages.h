// The audio player's private window messages (the framework's own are in its headers).
#pragma once

#include "win32.h"

#define WM_MTP_STARTED 0x8007      // the watch thread: MTP mode began
#define WM_MTP_ENDED 0x8008        // the watch thread: MTP mode ended
#define WM_STORAGE_UPDATING 0x8009 // the watch thread: a library is being rebuilt
#define WM_STORAGE_UPDATED 0x800A  // the watch thread: the libraries are rebuilt
#define WM_SKIN_CHANGED 0x800C     // reload the skin package (main window, browser, MTP screen)
#define WM_SKIN_CHECK 0x800F       // the shell asked for a skin change: re-read the skin set
#define WM_SHOW_BROWSER 0x8010
#define WM_ACK_SOURCE 0x8011

// Fixed numbers that programs outside the player post to its window.
#define WM_SET_PLAYER_VOLUME 0x060B      // (percent 0..100, slider position 0..100)
#define WM_RESTORE_PLAYER_VOLUME 0x060C  // back to the volume before the last override
#define WM_EXTERNAL_PAUSE 0x060D         // (1 resume, 2 pause)
#define WM_EXTERNAL_0x60E 0x060E         // accepted, no effect
#define WM_EXTERNAL_MEDIA_KEY 0x060F     // accepted, no effect

// The now-playing caption for the shell, sent to the main window: (text, playing flag).
// The text is g_szNowPlaying or 0 (no text); the window never reads any other address.
#ifndef WM_SET_CAPTION
#define WM_SET_CAPTION 0x0610
#endif
#define NOW_PLAYING_CHARS 260
// The current song's title; the controller fills it, the main window owns it.
extern WCHAR g_szNowPlaying[NOW_PLAYING_CHARS];

// The controller's other threads hand work to its user-interface thread:
// (the call, its argument), to the controller's message-only window.
#define WM_CONTROLLER_CALL (WM_APP + 0x200)
