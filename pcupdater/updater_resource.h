// Resource ids of the updater and of its language library.
#pragma once

// The updater's own resources: what it writes into its private temporary folder.
#define IDR_UPDATE_ARCHIVE 139    // "ZIP": the update, written as "GPS.zip"
#define IDR_UNZIP_LIBRARY 138     // "DLL": the unzip library, written as "UNZIP.dll"
#define IDR_LANGUAGE_LIBRARY 154  // "DLL": the English texts and pictures, "Trelis.DLL"

// The language library's resources.
#define IDD_UPDATE_WIZARD 102
#define IDI_UPDATER 1015
#define IDS_CONFIRM_EDITION 31
#define IDS_EDITION_NAME 32
#define IDB_STEP_FALLBACK 132  // asked of the library as a bitmap; it holds only a JPG of that id

#define IDC_STEP_LABEL_1 1013
#define IDC_STEP_LABEL_2 1002
#define IDC_STEP_LABEL_3 1003
#define IDC_STEP_LABEL_4 1004
#define IDC_STEP_LABEL_5 1005
#define IDC_STEP_LABEL_6 1006
#define IDC_STEP_LABEL_7 1012
#define IDC_STEP_LABEL_8 1007
#define IDC_STEP_LABEL_9 1008
#define IDC_STEP_LABEL_10 1009
#define IDC_STEP_LABEL_11 1010
#define IDC_INSTRUCTION 1011
#define IDC_TITLE 1014
#define IDC_PICTURE_PLACE 1016
#define IDC_NEXT 1000
#define IDC_BACK 1001
