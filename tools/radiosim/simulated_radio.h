// A Bluetooth stack over the simulated radio: the radio and its phones come from
// the description file (radio_description.h), each RFCOMM link is a loopback TCP
// connection to the service's endpoint, shaped like a Bluetooth link (rate,
// latency per exchange) and dropped where the description says. Portable; the
// native stack suite runs every stack test against it, and the Win32 stand-ins of
// the vendor libraries serve their calls from the same radio.
#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "bluetooth/bluetooth_stack.h"
#include "radiosim/radio_description.h"

class TOBEXTransportTCP;

// The shared world. Every operation reads the file again when it changed, so a
// test (or another process) changes the world by rewriting it; pairing writes
// the new bond back.
class TSimulatedRadio {
public:
    // Null (and `error` set) when the file cannot be read.
    static std::shared_ptr<TSimulatedRadio> Open(const std::string& path, std::string& error);

    // The world as the file holds it now.
    TRadioDescription Snapshot();
    // Reads, changes and writes back the world; empty string on success.
    std::string Update(const std::function<void(TRadioDescription&)>& change);

    // RFCOMM links opened since the radio was opened.
    int LinksOpened() const { return linksOpened_; }
    void CountLinkOpened() { ++linksOpened_; }

private:
    explicit TSimulatedRadio(std::string path) : path_(std::move(path)) {}
    std::string RefreshLocked();

    std::mutex mutex_;
    std::string path_;
    std::string lastText_;
    TRadioDescription description_;
    std::atomic<int> linksOpened_{0};
};

class TSimulatedRadioSearcher;

class TSimulatedRadioStack final : public TBluetoothStack {
public:
    explicit TSimulatedRadioStack(std::shared_ptr<TSimulatedRadio> radio, TOBEXMedium medium = OBEXMedium_BTMS);
    ~TSimulatedRadioStack() override;

    TOBEXMedium Medium() const override { return medium_; }
    bool Available() override;
    bool GetLocalRadioInfo(TBluetoothRadioInfo& radio) override;
    bool GetStackVersion(TBluetoothVersion& version) override;
    bool StartDeviceSearch(TBluetoothDeviceList* devices, bool inquiry, TBluetoothSearchNotifier* notifier) override;
    bool StopDeviceSearch() override;
    bool DeviceSearchActive() override;
    int32_t DeviceSearchError() override;
    int32_t QueryDeviceServices(TBluetoothAddress address, TBluetoothServiceList& services,
                                const TGuid* serviceClass) override;
    std::unique_ptr<TOBEXTransportBluetooth> CreateTransport(TOBEXLinkOwner* client) override;

    TSimulatedRadio& Radio() { return *radio_; }

protected:
    OBEXResult Authenticate(TBluetoothAddress address, const std::u16string& pin) override;

private:
    std::shared_ptr<TSimulatedRadio> radio_;
    TOBEXMedium medium_;
    std::unique_ptr<TSimulatedRadioSearcher> searcher_;
};

// The RFCOMM link: a loopback TCP connection inside, shaped and dropped as the
// phone's description says.
class TOBEXTransportSimulatedRadio final : public TOBEXTransportBluetooth {
public:
    TOBEXTransportSimulatedRadio(TOBEXLinkOwner* client, TSimulatedRadioStack& stack);
    ~TOBEXTransportSimulatedRadio() override;

    int32_t FindChannel() override;
    int32_t Connect() override;
    int32_t Disconnect() override;
    int32_t BytesAvailable() override;
    int32_t WriteRaw(const uint8_t* buffer, int32_t length) override;
    int32_t ReadRaw(uint8_t* buffer, int32_t length) override;
    int32_t WaitForData(uint32_t milliseconds) override;
    void WaitForMedium(uint32_t milliseconds, bool forWrite) override;
    bool ProcessMessages() override;

private:
    void Shape(int32_t bytes);
    void Drop();
    // Milliseconds until the awaited answer may be read; 0 when none is awaited.
    uint32_t AnswerWait();

    TSimulatedRadioStack& stack_;
    std::unique_ptr<TOBEXTransportTCP> link_;
    bool dropped_ = false;
    bool awaitingAnswer_ = false;   // a request went out, no answer byte read yet
    uint32_t answerDue_ = 0;        // tick count when its first byte may be read
    uint64_t received_ = 0;
    uint64_t debtMicroseconds_ = 0;
    TRadioPhone shape_;   // the phone's link figures, taken at connect
};
