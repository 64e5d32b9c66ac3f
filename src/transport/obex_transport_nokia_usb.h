// OBEX over a Nokia USB cable: the driver offers the phone's OBEX function as a
// device interface, and each OBEX packet is one USB transfer on it: a write carries
// one request, a read delivers one answer. Portable: the driver's interface comes
// through TNokiaUsbDriver (bound to the system in transport/win, to a fake phone in
// the tests).
//
// Transfers are overlapped. A transfer that does not finish within the transport's
// time-out is cancelled, and the transport waits for the cancel to finish before it
// goes on: the driver may still write into the transfer's buffer until then. The
// buffer belongs to the interface object, never to the caller, so a cancel that
// does not finish leaves it alive with the interface (see TNokiaUsbInterface).
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "transport/nokia_cable.h"
#include "transport/obex_transport_base.h"

enum class TNokiaIoState { Done, Pending, Failed };

// One open interface of the cable: at most one transfer at a time.
class TNokiaUsbInterface {
public:
    virtual ~TNokiaUsbInterface() = default;
    // Starts writing a copy of `data`. Done: `transferred` bytes went; Failed: `error`
    // holds the system error.
    virtual TNokiaIoState StartWrite(const uint8_t* data, uint32_t length, uint32_t& transferred,
                                     uint32_t& error) = 0;
    // Starts reading one transfer of at most `capacity` bytes into ReadData().
    virtual TNokiaIoState StartRead(uint32_t capacity, uint32_t& transferred, uint32_t& error) = 0;
    // Waits up to `milliseconds` for the transfer started last.
    virtual TNokiaIoState Wait(uint32_t milliseconds, uint32_t& transferred, uint32_t& error) = 0;
    // Cancels the pending transfer and waits up to `milliseconds` for the cancel to
    // finish; false when the driver still holds the transfer (the interface then
    // keeps its buffer until the transfer ends, whatever happens to the object).
    virtual bool CancelAndWait(uint32_t milliseconds) = 0;
    // The bytes the last finished read delivered.
    virtual const uint8_t* ReadData() const = 0;
};

// The system side: opening an interface by its device instance, and whether a
// device node still works (a pulled cable does not).
class TNokiaUsbDriver {
public:
    virtual ~TNokiaUsbDriver() = default;
    // The OBEX interface of the device instance, opened for overlapped transfers;
    // nothing, with `systemError` set, when it cannot be opened.
    virtual std::unique_ptr<TNokiaUsbInterface> OpenInterface(uint32_t devInst, uint32_t& systemError) = 0;
    virtual bool DeviceWorking(uint32_t devInst) = 0;
};

// How long a cancelled transfer may take to give the buffer back.
constexpr uint32_t NokiaUsbCancelWaitMs = 2000;
// The largest transfer a read is offered: one whole packet.
constexpr uint32_t NokiaUsbReadMax = 65535;

class TOBEXTransportNokiaUSB : public TOBEXTransportBase {
public:
    // `driver` must outlive the transport.
    TOBEXTransportNokiaUSB(TOBEXLinkOwner* client, TNokiaUsbDriver& driver);
    ~TOBEXTransportNokiaUSB() override;

    void SetCableRecord(const TNokiaCableRecord& record) { record_ = record; }
    const TNokiaCableRecord& CableRecord() const { return record_; }
    void SetService(TOBEXService service) { service_ = service; }
    uint32_t ChosenInterface() const { return chosen_; }

    // Opens the interface chosen for the record and the service: 0, -1243 when the
    // cable has no interface for it, or the mapped open failure.
    int32_t Connect() override;
    int32_t Disconnect() override;
    // One transfer with the whole block: its length, -1460 when it did not finish
    // within the time-out (cancelled), or the negated system error.
    int32_t WriteRaw(const uint8_t* buffer, int32_t length) override;
    // Bytes of the last transfer first; else one new transfer, waited for within the
    // time-out. At most `length` bytes are handed over; the rest of a transfer waits
    // for the next call. -1460 when nothing came in time.
    int32_t ReadRaw(uint8_t* buffer, int32_t length) override;

    // A device came or went: a cable that no longer works ends the session.
    void DeviceChanged();

private:
    // Waits for the started transfer until the deadline; cancels it when it passes.
    int32_t Finish(TNokiaIoState state, uint32_t& transferred, uint32_t error);
    void Drop();

    TNokiaUsbDriver& driver_;
    TNokiaCableRecord record_;
    TOBEXService service_ = OBEXService_FolderBrowsing;
    uint32_t chosen_ = 0;
    std::unique_ptr<TNokiaUsbInterface> interface_;
    std::vector<uint8_t> pending_;   // the rest of the last read transfer
    size_t pendingAt_ = 0;
};
