// The main window's three popups.
#pragma once

#include "browser_dlg.h"
#include "mtp_dlg.h"
#include "now_playing_dlg.h"
