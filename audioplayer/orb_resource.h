/* ORB's resource and control identifiers, shared by orb.rc and the code. */
#ifndef ORB_RESOURCE_H
#define ORB_RESOURCE_H

/* Each dialog id names a template in orb.rc; CPlayerDlg and CNowPlayingDlg pass theirs to their
   CDialog constructors, and the MTP and browser dialogs create from theirs. */
#define IDR_MAINFRAME 128
#define IDD_ORB_DIALOG 129
#define IDD_NOWPLAYING_DIALOG 130
#define IDD_BROWSER_DIALOG 131
#define IDD_MTP_DIALOG 134
/* The click sound lives in the program's own resources; CPlayerDlg::OnPlayClickSound plays it from
   the module that started the process. */
#define IDR_WAVE_CLICK 138

/* Main window (dialog 129). */
#define IDC_QUIT 1000
#define IDC_PLAY 1002
#define IDC_PAUSE 1003
#define IDC_NEXT 1004
#define IDC_STOP 1005
#define IDC_PREV 1006
#define IDC_MENU 1007
#define IDC_REPEAT 1008
#define IDC_SHUFFLE 1009
/* Slider messages carry the control id in wParam, so these two numbers choose seeking or volume in
   the slider handlers. */
#define IDC_POSITION 1016
#define IDC_DURATION 1018
#define IDC_VOLUME 1021
#define IDC_TIME 1022
#define IDC_SYSTIME 1023
#define IDC_SONGINFO 1024
#define IDC_MINIMIZE 1045
#define IDC_TITLE 1050
#define IDC_MEDIASTATUS 1052
#define IDC_SONGARTIST 1053
#define IDC_SONGALBUM 1054
#define IDC_SONGTITLE 1056

/* Now-playing list (dialog 130). */
#define IDC_NOWPLAYING_LIST 1017

/* Library browser (dialog 131). */
#define IDC_BR_SHUFFLE 1032
#define IDC_BR_REPEAT_ALL 1033
#define IDC_BR_REPEAT_TRACK 1034
#define IDC_BR_REPEAT_OFF 1035
#define IDC_BR_HOME 1036
#define IDC_BR_ALBUM 1037
#define IDC_BR_ARTIST 1038
#define IDC_BR_GENRE 1039
#define IDC_BR_PLAYLIST 1040
#define IDC_BR_SONG 1041
#define IDC_BR_LIST 1043
#define IDC_BR_HDD 1044
#define IDC_BR_BACK 1046
#define IDC_BR_ADD 1047
#define IDC_BR_LOADING 1048
/* Control ids only need to be unique within one dialog: 1049 here is also the MTP screen's info
   label. */
#define IDC_BR_SDMMC 1049
#define IDC_BR_SCARD 1051
#define IDC_BR_UP 1055
#define IDC_BR_DOWN 1057

/* MTP screen (dialog 134). */
#define IDC_MTP_SHOWINFO 1049

#endif
