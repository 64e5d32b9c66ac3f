// Resource identifiers of the Bluetooth dialogs and the connection manager's
// Bluetooth commands (range 7500-7999), shared by bluetooth_dialogs.rc and the code.
#pragma once

#define IDD_BT_PROPERTIES 7500
#define IDC_BT_PROPS_NAME 7501
#define IDC_BT_PROPS_TYPE 7502
#define IDC_BT_PROPS_ADDRESS 7503
#define IDC_BT_PROPS_PICTURE 7504
#define IDC_BT_PROPS_SEARCH 7505
#define IDC_BT_PROPS_SERVICES 7506
#define IDC_BT_PROPS_STATUS 7507
#define IDC_BT_PROPS_NAME_LABEL 7508
#define IDC_BT_PROPS_TYPE_LABEL 7509
#define IDC_BT_PROPS_ADDRESS_LABEL 7510

#define IDD_BT_PAIR 7550
#define IDC_BT_PAIR_NAME 7551
#define IDC_BT_PAIR_PIN 7552
#define IDC_BT_PAIR_GENERATE 7553
#define IDC_BT_PAIR_STATUS 7554
#define IDC_BT_PAIR_PIN_LABEL 7555

#define IDD_BT_ADDRESS 7600
#define IDC_BT_ADDRESS_TEXT 7601
#define IDC_BT_ADDRESS_STATUS 7602
#define IDC_BT_ADDRESS_LABEL 7603

#define IDD_BT_INQUIRY 7650
#define IDC_BT_INQUIRY_STOP 7651
#define IDC_BT_INQUIRY_ANIMATION 7652
#define IDC_BT_INQUIRY_TEXT 7653

// The connection manager's Bluetooth commands (context menus).
#define ID_CONN_BT_PAIR 7700
#define ID_CONN_BT_PROPERTIES 7701
#define ID_CONN_BT_ENTER_ADDRESS 7702
// The inquiry window's Stop, passed on to the connection manager.
#define ID_CONN_BT_STOP_INQUIRY 7703
