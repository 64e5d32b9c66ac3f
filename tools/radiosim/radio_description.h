// The simulated radio's world: the local radio and the phones in range, read from
// (and written back to) one INI-style text file that every process of a test run
// shares: the native stack suite, and later the Win32 stand-ins loaded into the
// program under Wine. Each service's RFCOMM channel leads to a loopback TCP
// endpoint (phonesim or BlueZ obexd).
//
//   [Radio]
//   Address=00:1a:7d:da:71:13        Name=...   ClassOfDevice=0x3e010c
//   Ready=1                          StackVersion=10.0.19041.1
//
//   [Phone]                          one section per phone, in inquiry order
//   Address=00:12:37:aa:bb:01        Name=...   ClassOfDevice=0x5a020c
//   InRange=1        Remembered=1    Paired=1   LinkKey=...   Pin=1234
//   Connected=0      RefusePin=0     CancelPairing=0
//   FoundAfterMs=0   (inquiry time before the phone answers)
//   RateBitsPerSecond=2100000  LatencyMs=20  AnswerDelayMs=0  DropAfterBytes=0
//   Service=CLASS;CHANNEL;ENDPOINT;NAME   (repeatable; CLASS "1106" or a GUID;
//                                          ENDPOINT "127.0.0.1:PORT" or empty)
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "bluetooth/bluetooth_types.h"

struct TRadioService {
    TGuid serviceClass{};
    int channel = -1;
    std::string endpoint;   // "host:port" on loopback; empty: nothing answers
    std::string name;       // UTF-8
};

struct TRadioPhone {
    TBluetoothAddress address = 0;
    std::string name;       // UTF-8
    uint32_t classOfDevice = 0;
    bool inRange = true;
    bool remembered = false;
    bool paired = false;
    std::string linkKey;    // changes with each successful pairing
    std::string pin;
    bool connected = false;
    bool refusePin = false;
    bool cancelPairing = false;
    uint32_t foundAfterMs = 0;
    uint32_t rateBitsPerSecond = 0;   // 0: unshaped
    uint32_t latencyMs = 0;           // per exchange (the first answer byte after a request)
    uint32_t answerDelayMs = 0;       // added to the latency: a phone slow to answer
    uint64_t dropAfterBytes = 0;      // the link drops once the phone has sent this many; 0 never
    std::vector<TRadioService> services;
};

struct TRadioDescription {
    TBluetoothAddress address = 0;
    std::string name;
    uint32_t classOfDevice = 0;
    bool ready = true;
    TBluetoothVersion stackVersion{0, 0, 0, 0};
    std::vector<TRadioPhone> phones;

    TRadioPhone* FindPhone(TBluetoothAddress phone);
};

// Empty string on success, else the first line that could not be read ("line 7:
// ...") — a test description with a typo should fail loudly, not half-work.
std::string ParseRadioDescription(const std::string& text, TRadioDescription& description);
std::string FormatRadioDescription(const TRadioDescription& description);
