// Resource identifiers of the serial connection editor (range 5100-5199), shared by
// serial_connection_dialog.rc and the code.
#pragma once

#define IDD_SERIAL_CONNECTION 5100
#define IDC_SERIAL_PORT 5101
#define IDC_SERIAL_TYPE 5102
#define IDC_SERIAL_PACKET 5103
#define IDC_SERIAL_PACKET_SPIN 5104
#define IDC_SERIAL_PORT_LABEL 5105
#define IDC_SERIAL_TYPE_LABEL 5106
#define IDC_SERIAL_PACKET_LABEL 5107
