// The audio player's private window messages (the framework's own are in its headers).
#pragma once

#define WM_MTP_STARTED 0x8007      // the watch thread: MTP mode began
#define WM_MTP_ENDED 0x8008        // the watch thread: MTP mode ended
#define WM_STORAGE_UPDATING 0x8009 // the watch thread: a library is being rebuilt
#define WM_STORAGE_UPDATED 0x800A  // the watch thread: the libraries are rebuilt
#define WM_SKIN_CHANGED 0x800C     // reload the skin package (main window, browser, MTP screen)
#define WM_SKIN_CHECK 0x800F       // the shell asked for a skin change: re-read the skin set
#define WM_SHOW_BROWSER 0x8010
#define WM_ACK_SOURCE 0x8011
