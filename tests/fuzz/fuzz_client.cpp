// The client against a hostile server: every answer comes from the fuzz input.
// A session of CONNECT, GET, PUT, a folder listing, a folder change and DISCONNECT
// must end (the clock is fake, so time-outs cost no time), every operation must
// return an OBEXResult, and every request the client sends must be a well-formed
// packet no longer than the server allowed.
//
// Input: flags, our packet size (2 bytes), PUT size (2 bytes), cancel-at, link byte,
// ABORT answer delay, then the server's byte stream.
//   flags: 0x01 the medium counts waiting bytes, 0x02 the whole stream is there from
//          the start (else one packet, by its length field, per request), 0x04 Who
//          "vantrel", 0x08 a password is given when challenged, 0x10 a user id too,
//          0x20 the progress callback cancels at call number cancel-at, 0x40 the peer
//          closes after the stream, 0x80 (paced) the answer to an ABORT comes the
//          ABORT answer delay in ms after it (and before any later answer): in time,
//          just too late, or while the client waits for its next answer
//   link byte: low nibble the service, high nibble n > 0 caps each read at 2^(n-1) bytes
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "common/debug_output.h"
#include "common/obex_stream.h"
#include "fuzz_support.h"
#include "obex/obex_auth.h"
#include "obex/obex_client.h"
#include "obex/obex_packet.h"

namespace {

using vfuzz::BigEndian16;

constexpr size_t kHeaderBytes = 8;
constexpr uint32_t kTimeout = 25;

bool IsResult(OBEXResult r) {
    if (r >= 0 && r <= 255) return true;   // 0 (exchange failed) or the server's response code
    switch (r) {
    case OBEXResult_ConnectionError:
    case OBEXResult_NotFound:
    case OBEXResult_PathNotFound:
    case OBEXResult_AccessDenied:
    case OBEXResult_FileTooLarge:
    case OBEXResult_InvalidParameter:
    case OBEXResult_BufferOverflow:
    case OBEXResult_InvalidName:
    case OBEXResult_ListingUnparsable:
    case OBEXResult_AlreadyExists:
    case OBEXResult_BadPacketLength:
    case OBEXResult_Cancelled:
    case OBEXResult_Timeout:
    case -29:   // the local destination refused data
    case -30:   // the local source ended early
        return true;
    default:
        return false;
    }
}

int HeadersStart(uint8_t opcode) {
    if (opcode == OBEXOp_Connect) return 7;
    if (opcode == OBEXOp_SetPath) return 5;
    return 3;
}

bool IsRequestCode(uint8_t opcode) {
    switch (opcode) {
    case OBEXOp_Connect:
    case OBEXOp_Disconnect:
    case OBEXOp_Put:
    case OBEXOp_PutFinal:
    case OBEXOp_GetFinal:
    case OBEXOp_SetPath:
    case OBEXOp_Action:
    case OBEXOp_Abort:
        return true;
    default:
        return false;
    }
}

// Plays the server: cuts each request out of what the client wrote, checks it, and
// (paced) releases the next answer.
class TServer {
public:
    TServer(TOBEXClient& client, vfuzz::TFuzzMedium& medium, vfuzz::TFuzzClock& clock,
            const uint8_t* stream, bool paced, uint32_t abortAnswerDelay)
        : client_(client), medium_(medium), clock_(clock), stream_(stream), paced_(paced),
          abortAnswerDelay_(abortAnswerDelay) {}

    void Written() {
        const std::vector<uint8_t>& w = medium_.written;
        while (w.size() - cut_ >= 3) {
            const uint8_t* request = w.data() + cut_;
            const int length = BigEndian16(request + 1);
            FUZZ_CHECK(length >= 3);
            if (w.size() - cut_ < static_cast<size_t>(length)) return;
            CheckRequest(request, length);
            cut_ += static_cast<size_t>(length);
            if (!paced_) continue;
            if (abortAnswerDelay_ > 0 && request[0] == OBEXOp_Abort) {
                heldUntil_.push_back(clock_.now + abortAnswerDelay_);
                continue;
            }
            // The stream keeps its order: answers held back go out ahead of this one.
            for (; !heldUntil_.empty(); heldUntil_.erase(heldUntil_.begin())) ReleaseAnswer();
            ReleaseAnswer();
        }
    }
    // Every millisecond: held answers whose time has come.
    void Tick() {
        while (!heldUntil_.empty() && static_cast<int32_t>(clock_.now - heldUntil_.front()) >= 0) {
            ReleaseAnswer();
            heldUntil_.erase(heldUntil_.begin());
        }
    }
    // SendData hands a whole request to one write, so nothing is ever left half sent.
    bool AllCut() const { return cut_ == medium_.written.size(); }

private:
    void CheckRequest(const uint8_t* request, int length) {
        const uint8_t opcode = request[0];
        FUZZ_CHECK(IsRequestCode(opcode));
        // After CONNECT the client is held to the packet size it settled on.
        if (opcode != OBEXOp_Connect) FUZZ_CHECK(length <= client_.MaxPacketLength());
        THeaderIndex index;
        FUZZ_CHECK(IndexHeaders(request, length, HeadersStart(opcode), index) >= 0);
    }

    void ReleaseAnswer() {
        const size_t at = medium_.Arrived();
        const size_t left = medium_.Size() - at;
        if (left < 3) {
            medium_.Arrive(left);
            return;
        }
        const int own = BigEndian16(stream_ + at + 1);
        medium_.Arrive(own >= 3 ? static_cast<size_t>(own) : left);
    }

    TOBEXClient& client_;
    vfuzz::TFuzzMedium& medium_;
    vfuzz::TFuzzClock& clock_;
    const uint8_t* stream_;
    bool paced_;
    uint32_t abortAnswerDelay_;
    std::vector<uint32_t> heldUntil_;   // due times of the answers held back
    size_t cut_ = 0;
};

// VANTREL_FUZZ_TRACE set: each operation's result and the client's debug lines go
// to standard error, for reading what a reproducer does.
bool gTrace = false;

void CheckDone(TOBEXClient& client, const char* operation, OBEXResult result) {
    if (gTrace) std::fprintf(stderr, "%s: %d\n", operation, static_cast<int>(result));
    FUZZ_CHECK(IsResult(result));
    FUZZ_CHECK(!client.IsBusy());
    FUZZ_CHECK(!client.ChallengePending());
    FUZZ_CHECK(client.LastResult() == result);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    gTrace = std::getenv("VANTREL_FUZZ_TRACE") != nullptr;
    SetDebugOutputSink([](const std::string& line) {
        if (gTrace) std::fprintf(stderr, "  debug: %s\n", line.c_str());
    });
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < kHeaderBytes) return 0;
    const uint8_t flags = data[0];
    const uint16_t offered = BigEndian16(data + 1);
    const uint16_t putSize = BigEndian16(data + 3);
    const int cancelAt = (flags & 0x20) != 0 ? data[5] : -1;
    const uint8_t service = static_cast<uint8_t>((data[6] & 0x0F) % OBEXService_Count);
    const int capShift = data[6] >> 4;
    const uint8_t* stream = data + kHeaderBytes;
    const size_t streamSize = size - kHeaderBytes;
    const bool paced = (flags & 0x02) == 0;

    vfuzz::TFuzzClock clock;
    TOBEXClient client;
    client.SetService(static_cast<TOBEXService>(service));
    client.SetTimeout(kTimeout);
    auto owned = std::make_unique<vfuzz::TFuzzMedium>(&client, clock, stream, streamSize);
    vfuzz::TFuzzMedium& medium = *owned;
    client.SetTransport(std::move(owned));
    medium.countsBytes = (flags & 0x01) != 0;
    medium.closedAtEnd = (flags & 0x40) != 0;
    medium.readCap = capShift > 0 ? int32_t{1} << (capShift - 1) : 0;
    medium.Connect();
    if (!paced) medium.Arrive(streamSize);

    TServer server(client, medium, clock, stream, paced, (flags & 0x80) != 0 ? data[7] : 0);
    medium.onWrite = [&] { server.Written(); };
    clock.onTick = [&] { server.Tick(); };

    client.OnAuthenticate = [&] {
        FUZZ_CHECK(client.Realm().size() <= AuthRealmMaxChars);
        if ((flags & 0x08) != 0) client.SetPassword("secret");
        if ((flags & 0x10) != 0) client.SetUserId("vantrel");
    };
    int progressCalls = 0;
    const TOBEXProgressCallback progress = [&](int64_t total, int64_t done, int32_t packetBytes, uint8_t stage) {
        (void)total;
        FUZZ_CHECK(done >= 0 && packetBytes >= 0 && stage <= ProgressStage_Close);
        return ++progressCalls == cancelAt ? ProgressVerdict_Cancel : ProgressVerdict_Continue;
    };

    OBEXResult result = client.Connect(offered, (flags & 0x04) != 0 ? "vantrel" : "");
    CheckDone(client, "Connect", result);
    if (result == OBEXResponse_Success) {
        FUZZ_CHECK(client.IsConnected());
        FUZZ_CHECK(client.MaxPacketLength() >= OBEXMinMaxPacket);
        FUZZ_CHECK(client.MaxPacketLength() <= std::max<uint16_t>(offered, OBEXMinMaxPacket));
    }

    TMemoryStream got;
    TOBEXObjectInfo info;
    result = client.GetObject(u"photo.jpg", got, progress, &info);
    CheckDone(client, "GetObject", result);
    FUZZ_CHECK(got.Data().size() <= streamSize);

    TMemoryStream put;
    std::vector<uint8_t> content(putSize);
    for (size_t i = 0; i < content.size(); ++i) content[i] = static_cast<uint8_t>(i * 7);
    if (!content.empty()) put.Write(content.data(), static_cast<int32_t>(content.size()));
    TOBEXObjectInfo putInfo;
    putInfo.Type = "application/octet-stream";
    result = client.PutStream(put, &putInfo, {}, progress, u"upload.bin");
    CheckDone(client, "PutStream", result);

    TMemoryStream listing;
    result = client.GetFolderListingRaw(listing);
    CheckDone(client, "GetFolderListingRaw", result);
    FUZZ_CHECK(listing.Data().size() <= streamSize + 1);

    result = client.ChangeFolder(u"Phone\\Pictures", true);
    CheckDone(client, "ChangeFolder", result);

    result = client.Disconnect();
    CheckDone(client, "Disconnect", result);
    FUZZ_CHECK(!client.IsConnected());
    FUZZ_CHECK(server.AllCut());
    return 0;
}
