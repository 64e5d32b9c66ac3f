// Records and enumerations shared by every layer. Portable: no <windows.h>.
#pragma once

#include <cstdint>
#include <string>

// Result of every transport, OBEX and transfer operation.
//   1..255  an OBEX response code (0xA0 success, 0xA1 created, 0xA2 accepted)
//   0, < 0  failure; a negative value is a negated Windows or Winsock error number.
using OBEXResult = int32_t;

// The failures the engine produces itself. The numbers are Windows error numbers,
// negated, so the log can show the system text for them.
constexpr OBEXResult OBEXResult_TransportFailed = 0;    // one-packet commands: exchange failed
constexpr OBEXResult OBEXResult_ConnectionError = -1;   // link failure, not connected, internal error
constexpr OBEXResult OBEXResult_NotFound = -2;          // ERROR_FILE_NOT_FOUND
constexpr OBEXResult OBEXResult_PathNotFound = -3;      // ERROR_PATH_NOT_FOUND
constexpr OBEXResult OBEXResult_CannotOpenFile = -4;    // ERROR_TOO_MANY_OPEN_FILES
constexpr OBEXResult OBEXResult_AccessDenied = -5;      // ERROR_ACCESS_DENIED
constexpr OBEXResult OBEXResult_InvalidHandle = -6;     // ERROR_INVALID_HANDLE
constexpr OBEXResult OBEXResult_DeviceNotFound = -20;   // ERROR_BAD_UNIT
constexpr OBEXResult OBEXResult_DeviceNotReady = -21;   // ERROR_NOT_READY
constexpr OBEXResult OBEXResult_SwitchFailed = -22;     // ERROR_BAD_COMMAND: the phone did not take the AT switch
constexpr OBEXResult OBEXResult_FileTooLarge = -24;     // ERROR_BAD_LENGTH: object of 2 GiB or more
constexpr OBEXResult OBEXResult_WriteFault = -29;       // ERROR_WRITE_FAULT: the local destination refused data
constexpr OBEXResult OBEXResult_ReadFault = -30;        // ERROR_READ_FAULT: the local source ended early or failed
constexpr OBEXResult OBEXResult_GeneralFailure = -31;   // ERROR_GEN_FAILURE
constexpr OBEXResult OBEXResult_NotSupported = -50;     // ERROR_NOT_SUPPORTED
constexpr OBEXResult OBEXResult_DeviceNotExist = -55;   // WSAEADDRNOTAVAIL mapped
constexpr OBEXResult OBEXResult_NetworkAccessDenied = -65;  // ERROR_NETWORK_ACCESS_DENIED
constexpr OBEXResult OBEXResult_FileExists = -80;       // ERROR_FILE_EXISTS
constexpr OBEXResult OBEXResult_InvalidParameter = -87; // ERROR_INVALID_PARAMETER
constexpr OBEXResult OBEXResult_BufferOverflow = -111;  // ERROR_BUFFER_OVERFLOW: request does not fit a packet
constexpr OBEXResult OBEXResult_DiskFull = -112;        // ERROR_DISK_FULL
constexpr OBEXResult OBEXResult_InvalidName = -123;     // ERROR_INVALID_NAME
constexpr OBEXResult OBEXResult_ListingUnparsable = -153;
constexpr OBEXResult OBEXResult_Busy = -170;            // ERROR_BUSY: another operation in progress
constexpr OBEXResult OBEXResult_AlreadyExists = -183;   // ERROR_ALREADY_EXISTS
constexpr OBEXResult OBEXResult_NameTooLong = -206;     // ERROR_FILENAME_EXCED_RANGE
constexpr OBEXResult OBEXResult_InvalidAddress = -487;  // ERROR_INVALID_ADDRESS
constexpr OBEXResult OBEXResult_BadPacketLength = -1106;
constexpr OBEXResult OBEXResult_Cancelled = -1223;      // ERROR_CANCELLED
constexpr OBEXResult OBEXResult_ConnectionRefused = -1225;  // ERROR_CONNECTION_REFUSED
constexpr OBEXResult OBEXResult_Unreachable = -1231;    // ERROR_NETWORK_UNREACHABLE
constexpr OBEXResult OBEXResult_ServiceNotExist = -1243;
constexpr OBEXResult OBEXResult_NotAuthenticated = -1244;   // ERROR_NOT_AUTHENTICATED: pairing refused (wrong PIN)
constexpr OBEXResult OBEXResult_Timeout = -1460;        // ERROR_TIMEOUT
constexpr OBEXResult OBEXResult_ConnectionStillActive = -2402;
constexpr OBEXResult OBEXResult_DeviceInUse = -2404;

// OBEX response codes the client acts on.
constexpr uint8_t OBEXResponse_Continue = 0x90;
constexpr uint8_t OBEXResponse_Success = 0xA0;
constexpr uint8_t OBEXResponse_Created = 0xA1;
constexpr uint8_t OBEXResponse_Accepted = 0xA2;
constexpr uint8_t OBEXResponse_Forbidden = 0xC3;
constexpr uint8_t OBEXResponse_NotFound = 0xC4;
constexpr uint8_t OBEXResponse_Unauthorized = 0xC1;

// Same fields, order and widths as the Windows SYSTEMTIME record.
struct TSystemTime {
    uint16_t wYear = 0;
    uint16_t wMonth = 0;
    uint16_t wDayOfWeek = 0;
    uint16_t wDay = 0;
    uint16_t wHour = 0;
    uint16_t wMinute = 0;
    uint16_t wSecond = 0;
    uint16_t wMilliseconds = 0;
};

// Same layout as the Windows GUID record.
struct TGuid {
    uint32_t Data1 = 0;
    uint16_t Data2 = 0;
    uint16_t Data3 = 0;
    uint8_t Data4[8] = {};
};

// The OBEX service a connection is made to; the value is the index of the
// connection manager's service list.
enum TOBEXService : uint8_t {
    OBEXService_ObjectPush = 0,
    OBEXService_FolderBrowsing = 1,
    OBEXService_NokiaPCCS = 2,
    OBEXService_SiemensDataExchange = 3,
    OBEXService_SharpPCSoftware = 4,
    OBEXService_ImagePush = 5,
    OBEXService_ImagePull = 6,
    OBEXService_IrMC = 7,
    OBEXService_MessageAccess = 8,
    OBEXService_PhonebookAccess = 9,
    OBEXService_SyncML = 10,
};
constexpr int OBEXService_Count = 11;

// The medium of a connection, stored with saved connections.
enum TOBEXMedium : uint8_t {
    OBEXMedium_TCP = 0,
    OBEXMedium_IRDA = 1,
    OBEXMedium_BTMS = 2,
    OBEXMedium_BTWC = 3,
    OBEXMedium_BTTS = 4,
    OBEXMedium_BTBS = 5,
    OBEXMedium_COM_Generic = 6,
    OBEXMedium_COM_PLAIN = 7,
    OBEXMedium_COM_SE = 8,
    OBEXMedium_COM_Siemens = 9,
    OBEXMedium_COM_Motorola = 10,
    OBEXMedium_COM_Sharp = 11,
    OBEXMedium_DKU2 = 12,
    OBEXMedium_COM_NokiaDKU5 = 13,
    OBEXMedium_COM_LG = 14,
    OBEXMedium_COM_SAMSUNG = 15,
    OBEXMedium_COMUnknown = 16,
    OBEXMedium_BTUnknown = 17,
};
