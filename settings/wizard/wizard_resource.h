// Resource ids of the first-start program: its icon and the empty page templates.
#pragma once

#define IDR_MAINFRAME 128
#define IDD_LANGUAGE_PAGE 102
#define IDD_DISTANCE_PAGE 129
#define IDD_ZONE_PAGE 130
#define IDD_CLOCK_PAGE 131
