// The window messages of the video player: its own, the notification library's and the
// names of the shell's registered ones.
#pragma once

#include "event_router.h"  // WM_FIRE_EVENT

#define WM_PAGE_CLICK_SOUND 0x8009  // a skinned button was pressed
#define WM_RELOAD_SKIN 0x800A       // reskin every page from the current skin set
#define WM_UPDATE_CLOCK 0x800B      // the clock timer ran out: refresh the clock label
#define WM_WATCHER_REPORT 0x800C    // a watcher thread queued a report for the library
#define WM_SYSDIALOG_NOTIFY 0x8900  // the notification library: lParam = code | detail << 16

// Registered with RegisterWindowMessage under these names.
#define TESSEL_SET_SKIN u"WM_TESSEL_SET_SKIN"
#define TESSEL_DUX_SWITCHINGOUT u"WM_TESSEL_DUX_SWITCHINGOUT"
#define TESSEL_COMMAND_APP u"WM_TESSEL_COMMAND_APP"
#define TESSEL_ACK_APP u"WM_TESSEL_ACK_APP"
#define TESSEL_ACK_SOURCE u"WM_TESSEL_ACK_SOURCE"

// lParam of the player's acknowledgements: the video player names itself to the shell.
#define TESSEL_SOURCE_VIDEO 2
