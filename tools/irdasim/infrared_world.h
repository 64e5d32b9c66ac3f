// The simulated infrared world for tests: the devices a discovery finds, what
// their IAS answers, and which loopback TCP endpoint (phonesim or BlueZ obexd)
// serves each of their IrDA service names. One INI-style text, so a test script
// and a test program describe the same phones:
//
//   [Device]                          one section per device, in discovery order
//   Id=0x1a2b3c4d   Name=Nokia 6230   Hints=0x91,0x04   Charset=0   InRange=1
//   Ias=CLASS;ATTRIBUTE;int;VALUE     an integer answer (repeatable)
//   Ias=CLASS;ATTRIBUTE;string;TEXT   a user-string answer
//   Ias=CLASS;ATTRIBUTE;octets;TEXT   an octet-sequence answer
//   Service=NAME;ENDPOINT             ENDPOINT "127.0.0.1:PORT", or "silent": the
//                                     connect is never answered
//
// A device out of range (InRange=0) is not discovered and never answers a connect.
// Portable: read natively and inside the Windows stand-in alike.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "transport/irda_rules.h"

struct TInfraredIasEntry {
    std::string className;
    std::string attribute;
    uint32_t type = IrdaIasType_Integer;
    int32_t integer = 0;
    std::string text;   // string and octet answers
};

struct TInfraredService {
    std::string name;
    std::string endpoint;   // "host:port" on loopback; "silent": never answers
};

struct TInfraredDevice {
    TIrdaDevice record;
    bool inRange = true;
    std::vector<TInfraredIasEntry> ias;
    std::vector<TInfraredService> services;

    const TInfraredIasEntry* FindIas(const std::string& className, const std::string& attribute) const;
    bool HasIasClass(const std::string& className) const;
    const TInfraredService* FindService(const std::string& name) const;
};

struct TInfraredWorld {
    std::vector<TInfraredDevice> devices;
    const TInfraredDevice* FindDevice(uint32_t id) const;
    // The devices a discovery finds now.
    std::vector<TIrdaDevice> InRange() const;
};

// Empty on success, else the first line that could not be read ("line 4: ...").
std::string ParseInfraredWorld(const std::string& text, TInfraredWorld& world);
