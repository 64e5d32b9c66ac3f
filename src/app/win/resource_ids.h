// Resource and command identifiers of Vantrel.exe, shared by vantrel.rc and the code.
#pragma once

// Icons (built from Tango pictures at build time).
#define IDI_VANTREL 1
#define IDI_CONNECT 10
#define IDI_DISCONNECT 11
#define IDI_LOCAL_BROWSER 12
#define IDI_LOG 13
#define IDI_STATUS_OFFLINE 20
#define IDI_STATUS_IDLE 21
#define IDI_STATUS_ACTIVE 22

// Menus and accelerators.
#define IDM_MAIN 100
#define IDM_TRAY 101
#define IDM_LOG_CONTEXT 102
#define IDA_MAIN 110

// Dialog templates.
#define IDD_ABOUT 200
#define IDC_ABOUT_ICON 201
#define IDC_ABOUT_NAME 202
#define IDC_ABOUT_VERSION 203
#define IDC_ABOUT_INFO 204
#define IDC_ABOUT_LINK 205
#define IDC_ABOUT_SYSTEM 206
#define IDC_ABOUT_GROUP 207
#define IDC_ABOUT_BANNER 208

// Commands (menu items, tool-bar buttons, accelerators).
#define ID_ACTION_CONNECT 1001
#define ID_ACTION_DISCONNECT 1002
#define ID_FILE_SETTINGS 1003
#define ID_FILE_EXIT 1004
#define ID_VIEW_LOCAL_BROWSER 1010
#define ID_VIEW_LOG 1011
#define ID_NOKIA_S40_PHONEBOOK 1020
#define ID_NOKIA_S40_APP 1021
#define ID_NOKIA_S40_GAME 1022
#define ID_NOKIA_SYM_APP 1023
#define ID_NOKIA_SYM_START_BACKUP 1024
#define ID_NOKIA_SYM_STOP_BACKUP 1025
#define ID_HELP_TOPICS 1030
#define ID_HELP_CHECK_UPDATE 1031
#define ID_HELP_REPORT_BUGS 1032
#define ID_HELP_DONATE 1033
#define ID_HELP_ABOUT 1034
#define ID_TRAY_RESTORE 1040
#define ID_LOG_CLEAR 1041
#define ID_NEXT_PANE 1050
#define ID_PREVIOUS_PANE 1051

// Child windows of the main window.
#define IDC_TOOLBAR 2001
#define IDC_STATUSBAR 2002
#define IDC_LOCAL_LIST 2003
#define IDC_REMOTE_LIST 2004
#define IDC_LOG 2005
#define IDC_REMOTE_PANE 2006

// The predefined-folder editor (5000-5099).
#define IDD_PREDEFINED_FOLDER 5000
#define IDC_PREDEF_PATH 5001
#define IDC_PREDEF_ALIAS 5002
#define IDC_PREDEF_PATH_LABEL 5003
#define IDC_PREDEF_ALIAS_LABEL 5004
