// Resource ids of the settings program: its icon and the dialog templates of the main
// menu and the pages.
#pragma once

#define IDR_MAINFRAME 128
#define IDD_MAIN_MENU 102
#define IDD_BRIGHTNESS_PAGE 129
#define IDD_USB_PAGE 130
#define IDD_COLOR_MODE_PAGE 131
#define IDD_LANGUAGE_PAGE 132
#define IDD_VOLUME_PAGE 133
#define IDD_BATTERY_PAGE 134
#define IDD_TIME_PAGE 136
#define IDD_ZONE_PAGE 137
