// The Win32-style interface of the platform, as the programs include it.
#pragma once

#include "kernel/types.h"
#include "kernel/errors.h"
#include "kernel/text.h"
#include "kernel/sync.h"
#include "kernel/time.h"
#include "kernel/mmtimer.h"
#include "kernel/debug.h"
#include "kernel/files.h"
#include "kernel/power.h"
#include "registry/registry.h"
#include "gdi/gdi.h"
#include "user/user.h"
#include "user/controls.h"
#include "user/resource.h"
#include "device/audio.h"
