// The Bluetooth transport base: the handshake a Sharp phone's PC software service
// needs before OBEX, over a scripted RFCOMM link and a clock that only moves on.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "bluetooth/bluetooth_stack.h"
#include "unit/test_peer.h"

namespace {

// An RFCOMM link whose phone answers each AT command from a table (no entry:
// silence). Connect runs the base's handshake the way every stack's Connect does.
class TScriptedRfcomm final : public TOBEXTransportBluetooth {
public:
    explicit TScriptedRfcomm(vtest::TFakeClock& clock) : TOBEXTransportBluetooth(nullptr) { SetClock(&clock); }

    int32_t FindChannel() override { return 4; }
    int32_t Connect() override {
        ReportProgress(ConnectStage_Begun);
        connected_ = true;
        if (!ServiceHandshake()) {
            connected_ = false;
            ReportProgress(ConnectStage_Failed);
            return OBEXResult_ServiceNotExist;
        }
        ReportProgress(ConnectStage_Connected);
        return 0;
    }
    int32_t Disconnect() override {
        connected_ = false;
        return 0;
    }
    int32_t BytesAvailable() override { return static_cast<int32_t>(pending_.size()); }
    int32_t WriteRaw(const uint8_t* buffer, int32_t length) override {
        const std::string command(reinterpret_cast<const char*>(buffer), static_cast<size_t>(length));
        written += command;
        const auto answer = answers.find(command);
        if (answer != answers.end()) pending_ += answer->second;
        return length;
    }
    int32_t ReadRaw(uint8_t* buffer, int32_t length) override {
        const size_t count = std::min(pending_.size(), static_cast<size_t>(length));
        std::copy(pending_.begin(), pending_.begin() + static_cast<std::ptrdiff_t>(count), buffer);
        pending_.erase(0, count);
        return static_cast<int32_t>(count);
    }

    std::map<std::string, std::string> answers;
    std::string written;

private:
    std::string pending_;
};

bool RecordStage(void* userData, int32_t stage) {
    static_cast<std::vector<int32_t>*>(userData)->push_back(stage);
    return false;
}

TEST(BluetoothTransport, ASharpServiceOpensOnlyAfterATAndXLNK) {
    struct Case {
        const char* what;
        TOBEXService service;
        std::map<std::string, std::string> answers;
        OBEXResult result;
        std::string written;
        std::vector<int32_t> stages;
    };
    const std::string at = "AT\r\n", xlnk = "AT+XLNK\r\n";
    const Case cases[] = {
        {"another service opens at once", OBEXService_FolderBrowsing, {}, 0, "", {0, 2}},
        {"both taken", OBEXService_SharpPCSoftware, {{at, "\r\nOK\r\n"}, {xlnk, "\r\nOK\r\n"}}, 0, at + xlnk, {0, 2}},
        {"AT+XLNK refused", OBEXService_SharpPCSoftware, {{at, "OK\r\n"}, {xlnk, "\r\nERROR\r\n"}},
         OBEXResult_ServiceNotExist, at + xlnk, {0, 3}},
        {"AT+XLNK unanswered", OBEXService_SharpPCSoftware, {{at, "OK\r\n"}}, OBEXResult_ServiceNotExist, at + xlnk,
         {0, 3}},
        {"AT unanswered", OBEXService_SharpPCSoftware, {}, OBEXResult_ServiceNotExist, at, {0, 3}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        vtest::TFakeClock clock;
        TScriptedRfcomm link(clock);
        std::vector<int32_t> stages;
        link.SetConnectProgress(RecordStage, &stages);
        link.SetService(c.service);
        link.SetDeviceAddress(0xFFFF00123456789Aull);
        link.answers = c.answers;
        EXPECT_EQ(link.Connect(), c.result);
        EXPECT_EQ(link.written, c.written);
        EXPECT_EQ(stages, c.stages);
        EXPECT_EQ(link.IsConnected(), c.result == 0);
        EXPECT_EQ(link.DeviceAddress(), 0x00123456789Aull);
        // A silent phone is given up on within the AT reply time, not waited for.
        EXPECT_LE(clock.slept, 2 * 1000u + 200u);
    }
}

}  // namespace
