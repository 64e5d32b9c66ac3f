// Identifiers of the phone pane and its dialogs (6500-6999), shared by
// remote_view_dialogs.rc and the code.
#pragma once

// The pane's children (the list keeps the phone list's id of the main window).
#define IDC_RV_TOOLBAR 6500
#define IDC_RV_PATH 6501
#define IDC_RV_PREDEFINED 6502
#define IDC_RV_STATUS 6503
#define IDC_RV_GET 6504
#define IDC_RV_PUT 6505
#define IDC_RV_GET_A_FILE 6506
#define IDC_RV_TOOLTIP 6507

// Tool-bar and menu commands.
#define ID_RV_REFRESH 6520
#define ID_RV_ROOT 6521
#define ID_RV_PARENT 6522
#define ID_RV_CHANGE_FOLDER 6523
#define ID_RV_CREATE_FOLDER 6524
#define ID_RV_DELETE 6525
#define ID_RV_COPY 6526
#define ID_RV_MOVE 6527
#define ID_RV_PUSH_MESSAGE 6528
#define ID_RV_VIEW_STYLE 6529
#define ID_RV_CAPABILITY 6530
#define ID_RV_VIEW_ICONS 6540
#define ID_RV_VIEW_SMALL_ICONS 6541
#define ID_RV_VIEW_LIST 6542
#define ID_RV_VIEW_DETAILS 6543
#define ID_RV_VIEW_TILES 6545
#define ID_RV_CAPABILITY_OBJECT 6550
#define ID_RV_DEVICE_INFO 6551
// The predefined-folder menu: one command per entry from here on.
#define ID_RV_FOLDER_FIRST 6600
#define ID_RV_FOLDER_LAST 6899

// Menus.
#define IDM_RV_VIEW 6900
#define IDM_RV_CAPABILITY 6901

// The one-line prompt.
#define IDD_RV_INPUT 6910
#define IDC_RV_INPUT_LABEL 6911
#define IDC_RV_INPUT_EDIT 6912

// The capability and device-information viewer.
#define IDD_RV_CAPABILITY 6920
#define IDC_RV_CAPABILITY_TREE 6921
