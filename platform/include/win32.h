// The Win32-style interface of the platform, as the programs include it.
#pragma once

#include "kernel/types.h"
#include "kernel/errors.h"
#include "kernel/text.h"
#include "kernel/sync.h"
#include "kernel/time.h"
#include "kernel/debug.h"
#if __has_include("kernel/files.h")
#include "kernel/files.h"
#endif
#if __has_include("kernel/power.h")
#include "kernel/power.h"
#endif
#if __has_include("registry/registry.h")
#include "registry/registry.h"
#endif
#if __has_include("gdi/gdi.h")
#include "gdi/gdi.h"
#endif
#if __has_include("user/user.h")
#include "user/user.h"
#endif
#if __has_include("user/controls.h")
#include "user/controls.h"
#endif
#if __has_include("user/resource.h")
#include "user/resource.h"
#endif
