/* The skin switch's resource identifiers, shared by skinswitch.rc and the code. */
#ifndef SKINSWITCH_RESOURCE_H
#define SKINSWITCH_RESOURCE_H

#define IDD_SKINSWITCH_DIALOG 102
#define IDR_MAINFRAME 128
#define IDC_START 1000
#define IDC_STOP 1001
#define IDC_INTERVAL 1003
#define IDC_COUNT 1004

#endif
