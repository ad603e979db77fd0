/* DUX's resource identifiers, shared by dux.rc and the code. */
#ifndef DUX_RESOURCE_H
#define DUX_RESOURCE_H

#define IDD_DUX_DIALOG 103
#define IDR_MAINFRAME 128
#define IDR_WAVE_CLICK 137

#endif
