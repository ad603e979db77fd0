// COM and the DirectShow-style playback graph, as the programs include them.
#pragma once

#include "win32.h"
#include "media/com.h"
#include "media/dshow.h"
