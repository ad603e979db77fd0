// A held key goes on with its press: its repeats and its release act in the window its
// press acted in, and start nothing anywhere else (a box took the press, or the keys went
// to another window while the key was held). The program keeps one record, key by key:
// the window the key's press acted in. User-interface thread only.
#pragma once

#include "win32.h"

// A key-down: whether it may act in `window`. A new press may, and belongs to no window
// until one acts on it; a repeat only in the window its press acted in.
BOOL KeyMayAct(HWND window, const MSG& msg);

// The key-down acted in `window`: the key's repeats and its release are that window's.
void KeyActed(HWND window, const MSG& msg);

// A key message that acts in `window` whenever it may: a key-down that may act is counted
// as acting there; a key-up acts where its press acted, and ends the press wherever it
// comes. TRUE when the message acts in `window`.
BOOL TakeKey(HWND window, const MSG& msg);

// `window` gets no more keys (hidden, or beneath a box): the presses that acted in it are
// over, and whatever comes of them later starts nothing.
void ForgetKeysOf(HWND window);
