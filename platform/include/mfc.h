// The MFC-style classes, as the programs include them.
#pragma once

#include "win32.h"
#include "mfc/afxbase.h"
#include "mfc/afxstr.h"
#include "mfc/afxcoll.h"
#include "mfc/afxmt.h"
#include "mfc/afxwin.h"
#include "mfc/afxdlg.h"
#include "mfc/afxctl.h"
#if __has_include("mfc/afxfile.h")
#include "mfc/afxfile.h"
#endif
