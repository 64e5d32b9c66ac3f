// What the cable code needs of a COM port: the direct setters and the bounded
// reads and writes. The Win32 TSerialPort and the POSIX terminal port implement
// it; tests drive the cable code through a scripted phone. Portable.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

enum TStopBits : uint8_t { sbOne, sbOnePointFive, sbTwo };
enum TDataBits : uint8_t { dbFive, dbSix, dbSeven, dbEight };
enum TParityBits : uint8_t { prNone, prOdd, prEven, prMark, prSpace };

// The serial driver's hand-flow values.
struct TSerialHandFlow {
    uint32_t ControlHandShake = 0;
    uint32_t FlowReplace = 0;
    int32_t XonLimit = 0;
    int32_t XoffLimit = 0;
};

// Read interval, read total multiplier, read total constant, write total
// multiplier, write total constant; milliseconds.
struct TSerialTimeouts {
    uint32_t ReadInterval = 0;
    uint32_t ReadTotalMultiplier = 0;
    uint32_t ReadTotalConstant = 0;
    uint32_t WriteTotalMultiplier = 0;
    uint32_t WriteTotalConstant = 0;
};

// The longest a single Read or Write waits for its completion.
constexpr uint32_t SerialIoWaitMs = 9999;

class TSerialPortIO {
public:
    virtual ~TSerialPortIO() = default;

    virtual bool SetBaudRate(uint32_t rate) = 0;
    virtual uint32_t BaudRate() const = 0;   // last rate set successfully, 0 before
    virtual bool SetLineControl(TStopBits stopBits, TParityBits parity, TDataBits dataBits) = 0;
    // End-of-file, error, break, event, XON and XOFF characters.
    virtual bool SetSpecialChars(uint8_t eof, uint8_t error, uint8_t brk, uint8_t event,
                                 uint8_t xon, uint8_t xoff) = 0;
    virtual bool SetHandFlow(const TSerialHandFlow& flow) = 0;
    virtual bool SetTimeouts(const TSerialTimeouts& timeouts) = 0;
    // Sizes of the driver's input and output queues (an odd size is taken one smaller).
    virtual bool SetQueueSizes(uint32_t inputSize, uint32_t outputSize) = 0;
    virtual bool SetDTR(bool on) = 0;
    virtual bool SetRTS(bool on) = 0;
    virtual bool Purge(bool input, bool output) = 0;
    // Bytes waiting in the input queue; -1 when the query fails (a gone cable).
    virtual int32_t InputCount() = 0;
    // Both wait at most SerialIoWaitMs; the count moved, 0 on failure or time-out.
    virtual uint32_t Write(const uint8_t* data, uint32_t count) = 0;
    virtual uint32_t Read(uint8_t* data, uint32_t count) = 0;
    // Read of min(maximum, InputCount()) when something waits; 0 at once otherwise.
    uint32_t ReadAvailable(uint8_t* data, uint32_t maximum) {
        const int32_t waiting = InputCount();
        if (waiting <= 0) return 0;
        return Read(data, static_cast<uint32_t>(waiting) < maximum ? static_cast<uint32_t>(waiting) : maximum);
    }
    // The system error of the last failed call, 0 when the failure was not the
    // system's (the cable code maps it for Connect).
    virtual uint32_t LastSystemError() const = 0;
    // Closes the port. Safe while other threads are inside an operation: their
    // waits end, they fail, and the object stays valid until its last holder lets
    // it go. Destroying the object closes it too.
    virtual void Close() {}
    // Device instances of the port and of a modem attached to it; 0 unknown.
    virtual uint32_t PortInstID() const { return 0; }
    virtual uint32_t ModemInstID() const { return 0; }
};
