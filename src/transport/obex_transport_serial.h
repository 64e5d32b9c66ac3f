// OBEX over a COM port. The plain class takes the port as a byte stream at once;
// each maker's subclass first talks its AT dialect to switch the phone from
// command mode into OBEX mode. After that the packet cutter of the base does the
// rest, except for Siemens binary mode, which frames every packet.
//
// The port comes from an opener, so the Win32 build hands out real COM ports, a
// native build terminal ports, and tests a scripted phone. Portable.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "common/vantrel_types.h"
#include "transport/cable_port_settings.h"
#include "transport/obex_transport_base.h"
#include "transport/serial_port_io.h"
#include "transport/siemens_binary.h"

// Opens COM port `comPort`. No port: `systemError` holds why (2 when it does not
// exist, 5 when another program has it, ...), 0 when the system gave no reason.
using TSerialPortFactory =
    std::function<std::unique_ptr<TSerialPortIO>(int32_t comPort, uint32_t& systemError)>;
// The highest rate of a modem attached to COM port n; 0 when none is known.
using TMaxPortSpeedQuery = std::function<uint32_t(int32_t comPort)>;

// True when the cable whose device instance is given has gone away or reports a
// problem (the system's device-node status); false while it works.
using TCableGoneQuery = std::function<bool(uint32_t deviceInstance)>;

// The result Connect gives for a failed port call: 0 (the system gave no error,
// an AT reply did not succeed) -22, 2 and 123 -55, 5 -2404, 31 -20, any other e -e.
OBEXResult SerialOpenResult(uint32_t systemError);

class TOBEXTransportSerial : public TOBEXTransportBase {
public:
    TOBEXTransportSerial(TOBEXLinkOwner* client, TSerialPortFactory opener);
    ~TOBEXTransportSerial() override;   // closes the port

    void SetPortNumber(int32_t n) { portNumber_ = n; }
    int32_t PortNumber() const { return portNumber_; }
    // The phone model read while switching, for display; empty for plain OBEX.
    const std::u16string& ModelName() const { return modelName_; }
    // The cable's device instance, set by the connection manager after Connect; 0 unknown.
    void SetDeviceInstance(uint32_t instance) { deviceInstance_ = instance; }
    uint32_t DeviceInstance() const { return deviceInstance_; }
    void SetMaxPortSpeedQuery(TMaxPortSpeedQuery query) { maxPortSpeed_ = std::move(query); }
    void SetCableGoneQuery(TCableGoneQuery query) { cableGone_ = std::move(query); }
    TSerialPortIO* Port() const { return SharedPort().get(); }
    virtual TOBEXMedium Medium() const { return OBEXMedium_COM_PLAIN; }

    int32_t Connect() override;
    int32_t Disconnect() override;
    int32_t BytesAvailable() override;   // the port's input count; -1 when the cable is gone
    int32_t WriteRaw(const uint8_t* buffer, int32_t length) override;
    int32_t ReadRaw(uint8_t* buffer, int32_t length) override;

    // Polls the input count every 10 ms until `count` bytes wait (true) or the
    // time-out has passed since the call (false). A gone cable ends it at once.
    bool WaitForBytes(int32_t count);

    // Cable removal. The window that receives the system's device-change messages
    // calls DeviceChanged for each; when the device instance is known and
    // CheckDevicePresent says the cable is gone (or has a problem), the link is
    // reported lost. CheckDevicePresent asks the cable-gone query (Windows:
    // CableGone); without one a cable counts as present.
    void DeviceChanged();
    virtual bool CheckDevicePresent() { return !cableGone_ || !cableGone_(deviceInstance_); }

protected:
    // The maker's routine: on success `port` is open and switched and `model` holds
    // the model text; otherwise the result code (the port is closed by then).
    virtual OBEXResult OpenAndSwitch(std::unique_ptr<TSerialPortIO>& port, std::string& model);

    // Helpers of the routines. Each returns 0 or the result code of the failure.
    OBEXResult OpenPort(std::unique_ptr<TSerialPortIO>& port);
    // The maker's port settings; with `rateSearch` the search must then find a rate
    // the phone answers at.
    OBEXResult ApplySettings(TSerialPortIO& port, const TCablePortSettings& settings, bool rateSearch = false);
    // One AT command that must succeed; `reply` gets what the phone said.
    OBEXResult Command(TSerialPortIO& port, const std::string& command, std::string& reply,
                       const std::string& expected = std::string());
    // Reads the rest of the line that said "CONNECT" before OBEX starts.
    void FinishConnectLine(TSerialPortIO& port, std::string& reply);
    // The system error of the port call that just failed, mapped.
    static OBEXResult PortCallFailed(TSerialPortIO& port, const char* what);
    // Writes all of `data` straight to the port; false when it fell short.
    bool WriteAll(const uint8_t* data, size_t length);
    // Reads and drops what waits, at most `maximum` bytes.
    void DropWaiting(uint32_t maximum);
    // For transports that open the port through a link of their own.
    const TSerialPortFactory& Opener() const { return opener_; }
    void SetModelName(std::u16string model) { modelName_ = std::move(model); }

    // The open port for one operation: the worker's reads and writes hold it while
    // the window thread's Disconnect closes it, so it is never freed under them.
    std::shared_ptr<TSerialPortIO> SharedPort() const { return std::atomic_load(&port_); }

    // Only ever read through SharedPort and replaced through std::atomic_store or
    // std::atomic_exchange: Disconnect may run on another thread than a transfer.
    std::shared_ptr<TSerialPortIO> port_;

private:
    TSerialPortFactory opener_;
    TMaxPortSpeedQuery maxPortSpeed_;
    TCableGoneQuery cableGone_;
    int32_t portNumber_ = 0;
    std::u16string modelName_;
    uint32_t deviceInstance_ = 0;
};

class TOBEXTransportSerialGenericPhone : public TOBEXTransportSerial {
public:
    using TOBEXTransportSerial::TOBEXTransportSerial;
    TOBEXMedium Medium() const override { return OBEXMedium_COM_Generic; }

protected:
    OBEXResult OpenAndSwitch(std::unique_ptr<TSerialPortIO>& port, std::string& model) override;
};

class TOBEXTransportSerialSonyEricsson : public TOBEXTransportSerial {
public:
    using TOBEXTransportSerial::TOBEXTransportSerial;
    TOBEXMedium Medium() const override { return OBEXMedium_COM_SE; }

protected:
    OBEXResult OpenAndSwitch(std::unique_ptr<TSerialPortIO>& port, std::string& model) override;
};

class TOBEXTransportSerialSiemens : public TOBEXTransportSerial {
public:
    using TOBEXTransportSerial::TOBEXTransportSerial;
    ~TOBEXTransportSerialSiemens() override;   // leaves OBEX mode, closes the port
    TOBEXMedium Medium() const override { return OBEXMedium_COM_Siemens; }

    int32_t Disconnect() override;
    // In binary mode: one data frame in link frames; the packet length + 7, or -1.
    int32_t SendData(const uint8_t* buffer, int32_t length) override;
    // In binary mode: the phone's acknowledgement and data frame, checked, then our
    // acknowledgement. The answer's length, 0 when the phone did not acknowledge,
    // -1 for silence, a gone cable or a damaged frame (nothing is acknowledged then,
    // and the exchange fails: there is no way to ask the phone again).
    int32_t ReceiveResponse(uint8_t* destination) override;

    bool BinaryMode() const { return binaryMode_; }
    uint16_t SendSequence() const { return sendSequence_; }

protected:
    OBEXResult OpenAndSwitch(std::unique_ptr<TSerialPortIO>& port, std::string& model) override;

private:
    int32_t ReceiveFramed(uint8_t* destination);
    bool binaryMode_ = false;
    uint16_t sendSequence_ = 0;   // 0..255
    TSiemensReceiver receiver_;
};

class TOBEXTransportSerialMotorola : public TOBEXTransportSerial {
public:
    using TOBEXTransportSerial::TOBEXTransportSerial;
    TOBEXMedium Medium() const override { return OBEXMedium_COM_Motorola; }

protected:
    OBEXResult OpenAndSwitch(std::unique_ptr<TSerialPortIO>& port, std::string& model) override;
};

class TOBEXTransportSerialSharp : public TOBEXTransportSerial {
public:
    using TOBEXTransportSerial::TOBEXTransportSerial;
    TOBEXMedium Medium() const override { return OBEXMedium_COM_Sharp; }

protected:
    OBEXResult OpenAndSwitch(std::unique_ptr<TSerialPortIO>& port, std::string& model) override;
};
