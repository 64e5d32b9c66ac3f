// Wrenlink.dll's exports: the flat, handle-based face of the Widcomm wrapper logic
// (src/widcomm/widcomm_wrapper.h) that the 32-bit main program binds by name. All
// are __stdcall (WINAPI) and exported under their plain names by wrenlink.def; only
// SetFixedPin keeps the decorated name "?SetFixedPin@@YGHHPAD@Z", whose "YG" is
// that same convention. Addresses are `TBluetoothAddress` (8 bytes). A handle the
// library did not hand out (or already took back) is treated as none.
#pragma once

#include "common/win32_api.h"

#include <cstdint>

#include "bluetooth/bluetooth_types.h"

extern "C" {

void* WINAPI InitializeBtIf();
int WINAPI FinalizeBtIf(void* stack);
int WINAPI GetStackStatus(void* stack, int* status);
int WINAPI GetRadioInfo(void* stack, TBluetoothRadioInfo* radio);
int WINAPI StartInquiryDevice(void* stack, TBluetoothDeviceList* list);
int WINAPI StopInquiryDevice(void* stack);
int WINAPI InquiryInProgress(void* stack);
int WINAPI IsAuthenticated(void* stack, const TBluetoothAddress* address);
// 0 paired; the kit's code, or -1 without a stack, address or PIN, or on error.
int WINAPI AuthenticateDevice(void* stack, const TBluetoothAddress* address, const char* pin);
int WINAPI RemoveDevice(void* stack, const TBluetoothAddress* address);
int WINAPI QueryServices(void* stack, const TBluetoothAddress* address, TBluetoothServiceList* services,
                         const GUID* serviceClass);
int WINAPI GetDiscoveredDevicesFromRegistry(TBluetoothDeviceList* list, int onlyPaired);
void* WINAPI RfComm_Create();
int WINAPI RfComm_Destroy(void* port);
int WINAPI RfComm_Connect(void* port, const TBluetoothAddress* address, const GUID* serviceClass, uint8_t channel,
                          uint16_t maxFrameSize, int timeoutMs);
int WINAPI RfComm_GetConnectionState(void* port);
int WINAPI RfComm_Close(void* port);
int WINAPI RfComm_Read(void* port, void* buffer, int length);
int WINAPI RfComm_Write(void* port, const void* data, int length);
int WINAPI RfComm_GetBuffer(void* port);
// 0 stored (or turned off, the stored PIN deleted), -1 on failure. Exported as
// "?SetFixedPin@@YGHHPAD@Z".
int WINAPI WrenlinkSetFixedPin(int use, char* pin);
int WINAPI sdk_init();
int WINAPI sdk_close();
}
