// The client's internals, shared by the session (obex_client.cpp) and the profile
// operations (obex_profiles.cpp): the request and response buffers, the common
// headers, the exchange and the GET/PUT engines. Private to src/obex. Portable.
#pragma once

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <exception>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "common/debug_output.h"
#include "common/local_file.h"
#include "obex/obex_auth.h"
#include "obex/obex_client.h"
#include "obex/obex_local_time.h"
#include "obex/obex_packet.h"
#include "transport/obex_transport_base.h"

struct TOBEXClient::Impl {
    // ---- constants and helpers -------------------------------------------

    static constexpr int kBufferSize = OBEXMaxPacket;
    static constexpr OBEXResult kReadFault = OBEXResult_ReadFault;
    static constexpr OBEXResult kWriteFault = OBEXResult_WriteFault;

    // An ABORT is answered at once by a phone that honours it. obexd sends no answer at
    // all to an ABORT in the middle of a GET, so the full time-out would only keep the
    // user waiting: until the peer has answered one ABORT, we wait this long at most.
    static constexpr uint32_t kAbortAnswerWait = 2000;
    // The DISCONNECT of a session ended from the window waits no longer than this.
    static constexpr uint32_t kDisconnectWait = 5000;
    static constexpr uint32_t kIdlePoll = 1;

    static constexpr char16_t kPathSeparator = u'\\';

    static bool IsSeparator(char16_t c) { return c == u'\\' || c == u'/'; }

    // The elements of a folder path as separated by "\" and "/". An empty element
    // (leading or doubled separator) stands for the root; one trailing separator adds
    // nothing. An empty path is one empty element: the root.
    static std::vector<std::u16string> PathElements(const std::u16string& path) {
        std::vector<std::u16string> elements;
        std::u16string element;
        for (char16_t c : path) {
            if (IsSeparator(c)) {
                elements.push_back(element);
                element.clear();
            } else {
                element.push_back(c);
            }
        }
        if (!element.empty() || elements.empty()) elements.push_back(element);
        return elements;
    }

    static std::string Decimal(uint32_t value) {
        char text[16];
        std::snprintf(text, sizeof text, "%u", value);
        return text;
    }

    static std::string HexByte(uint8_t value) {
        char text[8];
        std::snprintf(text, sizeof text, "0x%02X", value);
        return text;
    }

    static void WipeSecret(std::string& secret) {
        // Overwrite before releasing so the old password does not linger in freed memory.
        volatile char* p = secret.empty() ? nullptr : &secret[0];
        for (size_t i = 0; i < secret.size(); ++i) p[i] = 0;
        secret.clear();
    }

    // The progress callback of one transfer: stage 1 opens it, stage 2 closes it once,
    // verdict 3 silences it for the rest of the transfer.
    class TProgress {
    public:
        explicit TProgress(const TOBEXProgressCallback& callback) : callback_(callback) {}

        uint8_t Call(int64_t total, int64_t done, int32_t packetBytes, uint8_t stage) {
            if (!callback_ || quiet_ || closed_) return ProgressVerdict_Continue;
            if (stage == ProgressStage_Close) closed_ = true;
            const uint8_t verdict = callback_(total, done, packetBytes, stage);
            if (verdict == ProgressVerdict_Quiet) quiet_ = true;
            return verdict;
        }
        void Close(int64_t total, int64_t done, int32_t packetBytes) {
            Call(total, done, packetBytes, ProgressStage_Close);
        }

    private:
        const TOBEXProgressCallback& callback_;
        bool quiet_ = false;
        bool closed_ = false;
    };

    explicit Impl(TOBEXClient& client)
        : c(client), request(kBufferSize, 0), response(kBufferSize, 0) {}

    TOBEXClient& c;
    std::vector<uint8_t> request;
    std::vector<uint8_t> response;
    THeaderIndex index;
    bool needConnected = false;

    // ---- framework -------------------------------------------------------

    // Runs one public operation: refuses a second one, refuses when not connected,
    // turns exceptions into -1, and on every exit clears busy and the challenge flag
    // and runs a disconnect asked for meanwhile.
    template <class Body>
    OBEXResult Run(const char* name, bool requireConnected, Body body) {
        bool idle = false;
        if (!c.busy_.compare_exchange_strong(idle, true)) return OBEXResult_Busy;
        // A fresh serial: a cancel asked for an earlier operation names another one.
        if (++c.lastOperation_ == 0) ++c.lastOperation_;
        c.runningOperation_ = c.lastOperation_;
        struct TEndOfOperation {
            TOBEXClient& client;
            ~TEndOfOperation() {
                client.challengePending_ = false;
                client.runningOperation_ = 0;
                // Still busy: whoever waits for idle finds the session already ended.
                if (client.disconnectPending_.exchange(false)) client.impl_->EndSession();
                client.busy_ = false;
                client.RunPendingDisconnect();
            }
        } end{c};

        OBEXResult result = OBEXResult_ConnectionError;
        try {
            needConnected = requireConnected;
            if (!requireConnected || c.connected_) result = body();
        } catch (const std::exception& e) {
            DebugOutput(std::string(name) + ": exception: " + e.what());
            result = OBEXResult_ConnectionError;
        } catch (...) {
            DebugOutput(std::string(name) + ": unknown exception");
            result = OBEXResult_ConnectionError;
        }
        c.lastResult_ = result;
        return result;
    }

    void Activity(uint8_t stage) {
        if (c.OnActivity) c.OnActivity(stage);
    }

    bool CancelRequested() const {
        const uint32_t running = c.runningOperation_;
        return running != 0 && c.cancelledOperation_ == running;
    }

    // Sends the request and receives one whole response packet: its length, or the
    // transport's failure (0 or less).
    int Exchange(int requestLength) {
        TOBEXTransportBase* t = c.transport_.get();
        if (t == nullptr) return OBEXResult_ConnectionError;
        // A link lost before the request went out cannot bring its answer. Once it
        // is out, the transport delivers what the peer sent before it closed (a
        // phone may answer the last PUT and hang up at once).
        if (needConnected && !c.connected_) return OBEXResult_ConnectionError;
        Activity(0);
        const int32_t sent = t->SendData(request.data(), requestLength);
        Activity(1);
        if (sent <= 0) return sent;
        Activity(2);
        const int32_t received = t->ReceiveResponse(response.data());
        Activity(3);
        return received;
    }

    uint8_t Code() const { return response[0]; }

    int RequestCapacity() const {
        // After CONNECT a request must not pass the packet size the server accepts.
        return c.maxPacketLength_ >= OBEXMinMaxPacket ? c.maxPacketLength_ : kBufferSize;
    }

    void AppendConnectionId(TPacketWriter& w) {
        if (c.hasConnectionId_) ::AppendConnectionId(w, c.connectionId_);
    }
    void AppendWho(TPacketWriter& w) {
        if (!c.who_.empty()) AppendTextHeader(w, OBEXHeader_Who, c.who_, false);
    }
    // Nothing for an object without a register number: the phone picks by name.
    void AppendSharpRegister(TPacketWriter& w, const std::optional<uint32_t>& registerNumber) {
        if (!registerNumber) return;
        const uint32_t number = *registerNumber;
        const uint8_t params[6] = {0x00, 0x04, static_cast<uint8_t>(number >> 24),
                                   static_cast<uint8_t>(number >> 16),
                                   static_cast<uint8_t>(number >> 8),
                                   static_cast<uint8_t>(number)};
        AppendByteSeqHeader(w, OBEXHeader_AppParameters, params, 6);
    }

    // ---- authentication --------------------------------------------------

    // Every challenge header of the response from `start`; a readable one sets the
    // challenge-pending flag.
    void ReadChallenges(int length, int start) {
        if (length < start) return;
        if (IndexHeaders(response.data(), length, start, index) < 0) {
            DebugOutput("authentication: the 0xC1 answer's headers do not index");
            return;
        }
        for (int i = 0; i < index.count; ++i) {
            if (index.entries[i].id != OBEXHeader_AuthChallenge) continue;
            const int offset = index.entries[i].offset;
            TAuthChallenge challenge;
            if (!ParseAuthChallenge(HeaderData(response.data(), offset),
                                    HeaderDataLength(response.data(), offset), challenge)) {
                DebugOutput("authentication: a challenge with a malformed or short triple is ignored");
                continue;
            }
            // A challenge without a nonce answers the previous one.
            if (challenge.hasNonce) std::memcpy(c.serverNonce_, challenge.nonce, AuthNonceSize);
            if (challenge.hasOptions) c.challengeOptions_ = challenge.options;
            if (challenge.hasRealm) {
                c.realm_ = challenge.realm;
                c.realmCharset_ = challenge.realmCharset;
            }
            c.challengePending_ = true;
        }
    }

    // Asks the owner for credentials. The old ones are dropped first, so that a
    // cancelled prompt leaves no password and the operation is not retried.
    bool AskForCredentials() {
        c.userId_.clear();
        WipeSecret(c.password_);
        if (c.OnAuthenticate) c.OnAuthenticate();
        if (c.password_.empty()) {
            DebugOutput("authentication: no password given; not retried");
            c.challengePending_ = false;
            return false;
        }
        return true;
    }

    void AppendAuthAnswer(TPacketWriter& w) {
        uint8_t digest[AuthDigestSize];
        AuthDigest(c.serverNonce_, c.password_, digest);
        const bool withUserId = (c.challengeOptions_ & AuthOption_UserIdWanted) != 0;
        AppendAuthResponse(w, digest, withUserId ? &c.userId_ : nullptr);
        c.challengePending_ = false;
    }

    // ---- CONNECT / DISCONNECT / ABORT ------------------------------------

    OBEXResult DoConnect(uint16_t maxPacketLength, const std::string& who) {
        c.challengePending_ = false;
        c.challengeOptions_ = 0;
        c.userId_.clear();
        WipeSecret(c.password_);
        c.hasConnectionId_ = false;
        std::memset(c.connectionId_, 0, sizeof c.connectionId_);
        c.connected_ = false;
        // Below 255 is no OBEX packet size; our own caller's value is lifted to it.
        const uint16_t offered = std::max<uint16_t>(maxPacketLength, OBEXMinMaxPacket);
        c.maxPacketLength_ = offered;
        c.who_ = who;
        c.peerAnswersAbort_ = false;   // a new session: nothing known of this peer yet

        bool retried = false;
        for (;;) {
            TPacketWriter w(request.data(), kBufferSize);
            BeginConnectPacket(w, offered);
            const std::string target = ServiceTarget(c.service_);
            if (!target.empty()) AppendTextHeader(w, OBEXHeader_Target, target, false);
            AppendWho(w);
            c.challengedServer_ = false;
            if (c.challengePending_) {
                AppendAuthAnswer(w);
                RandomNonce(c.clientNonce_);
                AppendAuthChallenge(w, c.clientNonce_);
                c.challengedServer_ = true;
            }
            const int length = FinishPacket(w);
            if (length < 0) return length;

            const int received = Exchange(length);
            if (received <= 0) return OBEXResult_ConnectionError;

            const uint8_t code = Code();
            if (code == OBEXResponse_Success) return ConnectAccepted(received, offered);
            if (code == OBEXResponse_Unauthorized) {
                ReadChallenges(received, 7);
                if (!retried && c.challengePending_ && AskForCredentials()) {
                    retried = true;
                    continue;
                }
                c.challengePending_ = false;
                return OBEXResponse_Unauthorized;
            }
            return code;
        }
    }

    OBEXResult ConnectAccepted(int length, uint16_t offered) {
        const bool challenged = c.challengedServer_;
        c.challengedServer_ = false;
        // The server's packet size sits in bytes 5-6; a shorter answer would have us
        // read whatever an earlier packet left in the buffer.
        if (length < 7) {
            DebugOutput("CONNECT: the success answer has " + Decimal(static_cast<uint32_t>(length)) +
                        " bytes, too short to carry the server's packet size");
            return OBEXResult_BadPacketLength;
        }
        const uint16_t serverMax = static_cast<uint16_t>((response[5] << 8) | response[6]);
        if (serverMax < OBEXMinMaxPacket) {
            DebugOutput("CONNECT: the server offers a maximum packet of " + Decimal(serverMax) +
                        " bytes, below the OBEX minimum of 255");
            return OBEXResult_BadPacketLength;
        }
        if (IndexHeaders(response.data(), length, 7, index) < 0) {
            DebugOutput("CONNECT: the success answer's headers do not index");
            return OBEXResult_BadPacketLength;
        }

        bool answered = false;
        for (int i = 0; i < index.count; ++i) {
            const int offset = index.entries[i].offset;
            switch (index.entries[i].id) {
            case OBEXHeader_ConnectionId:
                // A token: stored and echoed in the byte order received.
                std::memcpy(c.connectionId_, response.data() + offset + 1, 4);
                c.hasConnectionId_ = true;
                break;
            case OBEXHeader_AuthResponse: {
                if (!challenged) {
                    DebugOutput("CONNECT: an authentication answer we did not ask for is ignored");
                    break;
                }
                uint8_t theirs[AuthDigestSize];
                uint8_t expected[AuthDigestSize];
                AuthDigest(c.clientNonce_, c.password_, expected);
                if (!ParseAuthResponseDigest(HeaderData(response.data(), offset),
                                             HeaderDataLength(response.data(), offset), theirs) ||
                    !SameDigest(theirs, expected)) {
                    DebugOutput("CONNECT: the server's authentication digest does not match; not connected");
                    c.hasConnectionId_ = false;
                    return OBEXResponse_Unauthorized;
                }
                answered = true;
                break;
            }
            default:
                break;
            }
        }
        if (challenged && !answered)
            DebugOutput("CONNECT: the server did not answer our authentication challenge; accepted "
                        "(many phones ignore it)");

        if (serverMax < offered) c.maxPacketLength_ = serverMax;
        c.connected_ = true;
        c.currentPath_.clear();
        return OBEXResponse_Success;
    }

    OBEXResult DoDisconnect() {
        struct TDrop {
            TOBEXClient& client;
            ~TDrop() { client.connected_ = false; }
        } drop{c};
        TPacketWriter w(request.data(), RequestCapacity());
        BeginPacket(w, OBEXOp_Disconnect);
        AppendConnectionId(w);
        AppendWho(w);
        const int length = FinishPacket(w);
        if (length < 0) return OBEXResult_ConnectionError;
        const int received = Exchange(length);
        return received > 0 && Code() == OBEXResponse_Success ? OBEXResponse_Success
                                                               : OBEXResult_ConnectionError;
    }

    // Closes the link and leaves the session: nothing more is read on it.
    void DropSession() {
        c.connected_ = false;
        c.hasConnectionId_ = false;
        if (c.transport_) c.transport_->Disconnect();
    }

    // Sends ABORT and waits for its answer: the answer's code, or -1.
    //
    // OBEX answers carry nothing that ties them to a request, so an answer that comes
    // after we stopped waiting would be read as the answer to the next request, and
    // every answer after it would be one off. Hence an ABORT ends in one of two ways:
    // its answer, or the end of the session (the link is closed, -1). A peer that has
    // answered an ABORT before in this session is given the whole time-out. One not
    // known to answer gets a short wait: obexd never answers an ABORT in the middle of
    // a GET, and the user should not look at a frozen window for the time-out.
    OBEXResult SendAbort() {
        TOBEXTransportBase* t = c.transport_.get();
        if (t == nullptr) return OBEXResult_ConnectionError;
        TPacketWriter w(request.data(), RequestCapacity());
        BeginPacket(w, OBEXOp_Abort);
        AppendConnectionId(w);
        AppendWho(w);
        const int length = FinishPacket(w);
        if (length < 0) return OBEXResult_ConnectionError;
        Activity(0);
        const int32_t sent = t->SendData(request.data(), length);
        Activity(1);
        if (sent <= 0) {
            // Part of it may have gone out; its answer could come at any time.
            DropSession();
            return OBEXResult_ConnectionError;
        }
        Activity(2);
        const uint32_t wait = c.peerAnswersAbort_ ? c.timeout_ : std::min(c.timeout_, kAbortAnswerWait);
        const int32_t received = t->ReceiveResponseTimed(response.data(), wait);
        Activity(3);
        if (received > 0) {
            c.peerAnswersAbort_ = true;
            return Code();
        }
        DebugOutput("ABORT: no answer within " + Decimal(wait) +
                    " ms; the session ends, so that a late answer cannot be taken for another's");
        DropSession();
        return OBEXResult_ConnectionError;
    }

    // Ends a cancelled transfer whose request went out: -1223 when the ABORT was
    // answered with success, else -1.
    OBEXResult AbortCancelled() {
        return SendAbort() == OBEXResponse_Success ? OBEXResult_Cancelled : OBEXResult_ConnectionError;
    }

    // DISCONNECT when the session is up, then the link is closed, whatever the answer.
    // Runs with busy held, on the thread that holds it.
    void EndSession() noexcept {
        TOBEXTransportBase* t = c.transport_.get();
        if (t != nullptr && c.connected_) {
            const uint32_t saved = t->Timeout();
            t->SetTimeout(std::min(c.timeout_, kDisconnectWait));
            needConnected = true;
            try {
                DoDisconnect();
            } catch (...) {
                DebugOutput("Disconnect: exception while ending the session");
            }
            t->SetTimeout(saved);
        }
        DropSession();
    }

    // ---- SETPATH and path tracking ---------------------------------------

    void TrackEnter(const std::u16string& name) {
        const std::vector<std::u16string> elements = PathElements(name);
        for (const std::u16string& element : elements) {
            if (element.empty()) {
                c.currentPath_.clear();   // an empty Name takes the server to its root
            } else if (c.currentPath_.empty()) {
                c.currentPath_ = element;
            } else {
                c.currentPath_ += kPathSeparator;
                c.currentPath_ += element;
            }
        }
    }

    void TrackUp() {
        const size_t at = c.currentPath_.rfind(kPathSeparator);
        if (at == std::u16string::npos)
            c.currentPath_.clear();
        else
            c.currentPath_.erase(at);
    }

    // One SETPATH: the response code, 0 when the exchange failed. A success moves the
    // tracked path exactly as the server moved.
    OBEXResult DoSetPath(const std::u16string& name, uint8_t flags) {
        TPacketWriter w(request.data(), RequestCapacity());
        BeginSetPathPacket(w, flags);
        AppendConnectionId(w);
        const bool backUp = (flags & 0x01) != 0;
        if (!backUp) AppendUnicodeHeader(w, OBEXHeader_Name, name);
        AppendWho(w);
        const int length = FinishPacket(w);
        if (length < 0) return length;
        const int received = Exchange(length);
        if (received <= 0) return OBEXResult_TransportFailed;
        const uint8_t code = Code();
        const bool entered = code == OBEXResponse_Success ||
                             (code == OBEXResponse_Created && flags == SetPathFlags_EnterOrCreate);
        if (entered) {
            if (backUp)
                TrackUp();
            else
                TrackEnter(name);
        }
        return code;
    }

    // Back to the root, then down the remembered path level by level, so the server
    // and the tracked path agree again. Stops at the first level that fails.
    void ReenterPath(const std::u16string& path) {
        if (DoSetPath(std::u16string(), SetPathFlags_EnterOnly) != OBEXResponse_Success) return;
        if (path.empty()) return;
        for (const std::u16string& element : PathElements(path)) {
            if (element.empty()) continue;
            if (DoSetPath(element, SetPathFlags_EnterOnly) != OBEXResponse_Success) {
                DebugOutput("ChangeFolder: could not re-enter the previous folder");
                return;
            }
        }
    }

    OBEXResult DoChangeFolder(const std::u16string& path, bool levelByLevel) {
        if (path.empty()) return DoSetPath(std::u16string(), SetPathFlags_EnterOnly);
        if (!levelByLevel) return DoSetPath(path, SetPathFlags_EnterOnly);

        const std::u16string previous = c.currentPath_;
        int entered = 0;
        OBEXResult result = OBEXResponse_Success;
        for (const std::u16string& element : PathElements(path)) {
            result = DoSetPath(element, SetPathFlags_EnterOnly);
            if (result != OBEXResponse_Success) break;
            ++entered;
        }
        // A broken link (0 or less) leaves nothing to restore.
        if (result != OBEXResponse_Success && result > 0 && entered > 0) ReenterPath(previous);
        return result;
    }

    OBEXResult DoCreateFolder(const std::u16string& name, bool stayInside) {
        const std::u16string previous = c.currentPath_;
        OBEXResult result = DoSetPath(name, SetPathFlags_EnterOnly);
        if (result <= 0) return result;
        if (result == OBEXResponse_Success) {
            if (stayInside) return result;
            ReenterPath(previous);
            return OBEXResult_AlreadyExists;
        }
        result = DoSetPath(name, SetPathFlags_EnterOrCreate);
        if ((result == OBEXResponse_Success || result == OBEXResponse_Created) && !stayInside)
            ReenterPath(previous);
        return result;
    }

    // ---- GET -------------------------------------------------------------

    int BuildGetContinuation() {
        TPacketWriter w(request.data(), RequestCapacity());
        BeginPacket(w, OBEXOp_GetFinal);
        AppendConnectionId(w);
        AppendWho(w);
        return FinishPacket(w);
    }

    OBEXResult DoGetToStream(const std::string& type, const std::u16string& name,
                             const std::vector<uint8_t>& appParameters, TOBEXStream& stream,
                             uint64_t limit) {
        stream.Rewind();
        TPacketWriter w(request.data(), RequestCapacity());
        BeginPacket(w, OBEXOp_GetFinal);
        AppendConnectionId(w);
        if (!type.empty()) AppendTextHeader(w, OBEXHeader_Type, type, true);
        if (!name.empty()) AppendUnicodeHeader(w, OBEXHeader_Name, name);
        AppendWho(w);
        if (!appParameters.empty())
            AppendByteSeqHeader(w, OBEXHeader_AppParameters, appParameters.data(),
                                static_cast<int>(appParameters.size()));
        int length = FinishPacket(w);
        if (length < 0) return length;

        uint64_t stored = 0;
        for (;;) {
            const int received = Exchange(length);
            if (received <= 0) return OBEXResult_ConnectionError;
            const uint8_t code = Code();
            if (code != OBEXResponse_Continue && code != OBEXResponse_Success) return code;
            if (IndexHeaders(response.data(), received, 3, index) < 0) {
                DebugOutput("GET: the answer's headers do not index; the transfer ends");
                return code;
            }
            bool refused = false;
            for (int i = 0; i < index.count && !refused; ++i) {
                const uint8_t id = index.entries[i].id;
                if (id != OBEXHeader_Body && id != OBEXHeader_EndOfBody) continue;
                const int offset = index.entries[i].offset;
                const int size = HeaderDataLength(response.data(), offset);
                if (size == 0) continue;
                if (static_cast<uint64_t>(size) > limit - stored ||
                    !stream.Write(HeaderData(response.data(), offset), size))
                    refused = true;
                else
                    stored += static_cast<uint64_t>(size);
            }
            if (refused) {
                DebugOutput("GET: the object passes the size we hold, or the destination refused it; aborted");
                if (code == OBEXResponse_Continue) SendAbort();
                return OBEXResult_ListingUnparsable;
            }
            if (code == OBEXResponse_Success) return code;
            length = BuildGetContinuation();
            if (length < 0) return length;
        }
    }

    // The Time header's characters laid over "19700101T000000" (a phone may stop
    // after the date), then read as a listing's dates are: a date the calendar does
    // not have, or one that is not all numbers, is no time (year 0), never a mix of
    // the phone's fields and whatever the caller held. Only a "Z" the phone sent
    // makes the time UTC.
    static void ApplyTimeText(const uint8_t* data, int size, TSystemTime& time) {
        char text[] = "19700101T000000 ";
        const int used = std::min(std::max(size, 0), 16);
        if (used > 0) std::memcpy(text, data, static_cast<size_t>(used));
        text[8] = 'T';   // the separator was never checked here; only the numbers count
        time = LocalTimeFromObexText(std::string(text, used == 16 ? 16 : 15));
    }

    // Seconds since 1970 in UTC.
    static void ApplyTimeSeconds(uint32_t seconds, TSystemTime& time) { time = LocalTimeFromObexSeconds(seconds); }

    OBEXResult GetObjectOnce(const std::u16string& name, TOBEXStream& stream,
                             const TOBEXProgressCallback& callback, TOBEXObjectInfo* info) {
        TPacketWriter w(request.data(), RequestCapacity());
        BeginPacket(w, OBEXOp_GetFinal);
        AppendConnectionId(w);
        AppendUnicodeHeader(w, OBEXHeader_Name, name);
        if (c.service_ == OBEXService_SharpPCSoftware && info != nullptr) {
            if (!info->Type.empty()) AppendTextHeader(w, OBEXHeader_Type, info->Type, true);
            AppendSharpRegister(w, info->RegisterNumber);
        }
        if (c.challengePending_) AppendAuthAnswer(w);
        AppendWho(w);
        const int length = FinishPacket(w);
        if (length < 0) return length;
        return ReceiveObject(length, stream, callback, info);
    }

    // Sends the GET request of `length` bytes waiting in the request buffer and
    // receives the object into `stream`, with progress, cancel and ABORT.
    OBEXResult ReceiveObject(int length, TOBEXStream& stream, const TOBEXProgressCallback& callback,
                             TOBEXObjectInfo* info) {
        TProgress progress(callback);
        int64_t total = info != nullptr ? info->Size : -1;
        int64_t done = 0;
        bool cancelled = false;
        const uint8_t opening = progress.Call(total, 0, 0, ProgressStage_Open);
        if (opening == 1 || opening == 2 || CancelRequested()) {
            // Nothing was asked for yet: there is no transfer on the server to abort.
            progress.Close(total, 0, 0);
            return OBEXResult_Cancelled;
        }

        OBEXResult result = OBEXResult_ConnectionError;
        bool writeFailed = false;
        bool endOfBody = false;
        while (!cancelled) {
            const int received = Exchange(length);
            if (received <= 0) {
                progress.Close(total, done, 0);
                return OBEXResult_ConnectionError;
            }
            const uint8_t code = Code();
            result = code;
            if (IndexHeaders(response.data(), received, 3, index) < 0) {
                DebugOutput("GET: the answer's headers do not index; the transfer ends");
                break;
            }
            if (code != OBEXResponse_Continue && code != OBEXResponse_Success) {
                if (code == OBEXResponse_Unauthorized) ReadChallenges(received, 3);
                break;
            }
            for (int i = 0; i < index.count && !writeFailed; ++i) {
                const int offset = index.entries[i].offset;
                const uint8_t* data = HeaderData(response.data(), offset);
                switch (index.entries[i].id) {
                case OBEXHeader_Time:
                    if (info != nullptr)
                        ApplyTimeText(data, HeaderDataLength(response.data(), offset), info->Modified);
                    break;
                case OBEXHeader_TimeSeconds:
                    if (info != nullptr)
                        ApplyTimeSeconds(ReadHeaderUInt32(response.data(), offset), info->Modified);
                    break;
                case OBEXHeader_Length: {
                    // Progress only: a Length of 0 in a 0x90 answer (Samsung's emulation
                    // sends one with every answer) does not end the transfer; only 0xA0 does.
                    const uint32_t value = ReadHeaderUInt32(response.data(), offset);
                    total = value;
                    if (info != nullptr) info->Size = static_cast<int32_t>(value);
                    progress.Call(total, done, 0, endOfBody ? ProgressStage_Close : ProgressStage_Open);
                    break;
                }
                case OBEXHeader_Body:
                case OBEXHeader_EndOfBody: {
                    const int size = HeaderDataLength(response.data(), offset);
                    if (size > 0 && !stream.Write(data, size)) {
                        writeFailed = true;
                        break;
                    }
                    done += size;
                    if (index.entries[i].id == OBEXHeader_EndOfBody) endOfBody = true;
                    const uint8_t verdict =
                        progress.Call(total, done, size, endOfBody ? ProgressStage_Close : ProgressStage_Packet);
                    // A cancel after the last data has nothing left to stop.
                    if ((verdict == 1 || verdict == 2) && !endOfBody && code != OBEXResponse_Success)
                        cancelled = true;
                    break;
                }
                default:
                    break;
                }
            }
            if (writeFailed) {
                DebugOutput("GET: the local destination refused the data; aborted");
                progress.Close(total, done, 0);
                if (code == OBEXResponse_Continue) SendAbort();
                return kWriteFault;
            }
            if (endOfBody || code == OBEXResponse_Success) break;
            if (CancelRequested()) cancelled = true;
            if (cancelled) break;
            length = BuildGetContinuation();
            if (length < 0) {
                progress.Close(total, done, 0);
                return length;
            }
        }
        progress.Close(total, done, 0);
        if (cancelled) return AbortCancelled();
        return result;
    }

    OBEXResult DoGetObject(const std::u16string& name, TOBEXStream& stream,
                           const TOBEXProgressCallback& callback, TOBEXObjectInfo* info) {
        OBEXResult result = GetObjectOnce(name, stream, callback, info);
        // One retry, and only with a password the user gave: never a digest keyed on
        // the realm or on nothing.
        if (result == OBEXResponse_Unauthorized && c.challengePending_ && AskForCredentials())
            result = GetObjectOnce(name, stream, callback, info);
        c.challengePending_ = false;
        return result;
    }

    OBEXResult DoGetToFile(const std::u16string& name, const std::u16string& localPath,
                           const TOBEXProgressCallback& callback, TOBEXObjectInfo* info) {
        return DownloadToFile(localPath, info, [&](TOBEXStream& file, TOBEXObjectInfo* fileInfo) {
            return DoGetObject(name, file, callback, fileInfo);
        });
    }

    // Runs `fetch` (stream, info) -> result into a file beside `localPath`.
    template <class Fetch>
    OBEXResult DownloadToFile(const std::u16string& localPath, TOBEXObjectInfo* info, Fetch fetch) {
        TOBEXObjectInfo local;
        if (info == nullptr) info = &local;

        // The download goes to a file beside the target, which replaces the target
        // only on success: a failed or cancelled download must not cost the user the
        // file of the same name they already had.
        std::u16string tempPath;
        std::unique_ptr<TOBEXStream> file;
        const OBEXResult created = CreateTempFileBeside(localPath, tempPath, file);
        if (created != 0) return created;
        struct TTempFile {
            const std::u16string& path;
            std::unique_ptr<TOBEXStream>& file;
            bool keep = false;
            ~TTempFile() {
                file.reset();
                if (!keep) DeleteLocalFile(path);
            }
        } temp{tempPath, file};

        OBEXResult result = fetch(*file, info);
        file.reset();   // closed before it is moved over the target
        if (result != OBEXResponse_Success) return result;

        const OBEXResult replaced = ReplaceLocalFile(tempPath, localPath);
        if (replaced != 0) {
            DebugOutput("GetToFile: could not move the download over the target");
            return replaced;
        }
        temp.keep = true;
        if (c.setFileDates_ && info->Modified.wYear != 0 &&
            SetLocalFileTime(localPath, info->Modified) != 0)
            DebugOutput("GetToFile: could not set the file's modification time");
        return result;
    }

    // ---- PUT -------------------------------------------------------------

    // Reads exactly `count` bytes; false when the source ends early or fails.
    static bool ReadExactly(TOBEXStream& stream, uint8_t* into, int count) {
        while (count > 0) {
            const int32_t got = stream.Read(into, count);
            if (got <= 0 || got > count) return false;
            into += got;
            count -= got;
        }
        return true;
    }

    OBEXResult DoPutStream(TOBEXStream& stream, const TOBEXObjectInfo* info,
                           const std::vector<uint8_t>& appParameters,
                           const TOBEXProgressCallback& callback, const std::u16string& name) {
        // Size -1 in the object information means "unknown": the stream knows.
        int64_t size = info != nullptr && info->Size >= 0 ? info->Size : stream.Size();
        if (size < 0) {
            DebugOutput("PUT: the object's size is unknown");
            return OBEXResult_InvalidParameter;
        }
        if (size >= 2147483647) return OBEXResult_FileTooLarge;
        if (!stream.Rewind()) return kReadFault;

        const bool fixed = c.fixedBodySize_ != 0;
        const int capacity = fixed ? kBufferSize : RequestCapacity();
        // Every packet after the first carries Connection Id and Who: they must leave
        // room for data, or the transfer could never move on.
        const int followHeaders = 3 + (c.hasConnectionId_ ? 5 : 0) +
                                  (c.who_.empty() ? 0 : 3 + static_cast<int>(c.who_.size()));
        if (!fixed && capacity - followHeaders - 3 < (size > 0 ? 1 : 0)) {
            DebugOutput("PUT: the packet size leaves no room for data");
            return OBEXResult_BufferOverflow;
        }

        TPacketWriter w(request.data(), capacity);
        BeginPacket(w, OBEXOp_Put);
        AppendConnectionId(w);
        AppendUnicodeHeader(w, OBEXHeader_Name, name);
        AppendLength(w, static_cast<uint32_t>(size));
        if (info != nullptr && !info->Type.empty()) AppendTextHeader(w, OBEXHeader_Type, info->Type, true);
        if (c.setFileDates_ && info != nullptr && info->Modified.wYear > 0) AppendTime(w, info->Modified);
        if (!appParameters.empty())
            AppendByteSeqHeader(w, OBEXHeader_AppParameters, appParameters.data(),
                                static_cast<int>(appParameters.size()));
        AppendWho(w);
        if (w.overflow) {
            DebugOutput("PUT: the request's headers alone do not fit a packet");
            return OBEXResult_BufferOverflow;
        }

        TProgress progress(callback);
        if (progress.Call(size, 0, 0, ProgressStage_Open) == ProgressVerdict_Cancel || CancelRequested()) {
            // Nothing was sent yet: there is no transfer on the server to abort.
            progress.Close(size, 0, 0);
            return OBEXResult_Cancelled;
        }
        bool cancelled = false;
        int64_t remaining = size;
        int64_t sent = 0;
        OBEXResult result = OBEXResult_ConnectionError;
        bool anythingSent = false;

        while (!cancelled) {
            int room = capacity - w.position - 3;
            if (fixed) room = std::min<int>(room, c.fixedBodySize_);
            bool finalPacket = false;
            int chunk = 0;
            if (room >= 0 && remaining <= room) {
                finalPacket = true;
                chunk = static_cast<int>(remaining);
            } else if (room >= 1) {
                chunk = room;
            }
            // room < 1 with data left: the first packet's headers filled it; they go
            // alone and the data follows in the next packets.
            if (finalPacket || chunk > 0) {
                w.Byte(finalPacket ? OBEXHeader_EndOfBody : OBEXHeader_Body);
                w.Word(static_cast<uint16_t>(3 + chunk));
                if (!w.Reserve(chunk)) return OBEXResult_BufferOverflow;
                if (!ReadExactly(stream, w.buffer + w.position, chunk)) {
                    DebugOutput("PUT: the local source ended before its size");
                    progress.Close(size, sent, 0);
                    if (anythingSent) SendAbort();
                    return kReadFault;
                }
                w.position += chunk;
            }
            request[0] = finalPacket ? OBEXOp_PutFinal : OBEXOp_Put;
            const int length = FinishPacket(w);
            if (length < 0) return length;

            const int received = Exchange(length);
            if (received <= 0) {
                progress.Close(size, sent, 0);
                return OBEXResult_ConnectionError;
            }
            anythingSent = true;
            const uint8_t code = Code();
            result = code;
            if (IndexHeaders(response.data(), received, 3, index) < 0) {
                DebugOutput("PUT: the answer's headers do not index; the transfer ends");
                break;
            }
            if (code != OBEXResponse_Continue && code != OBEXResponse_Success) break;
            sent += chunk;
            remaining -= chunk;
            if (finalPacket) {
                progress.Close(size, sent, chunk);
                break;
            }
            if (progress.Call(size, sent, chunk, ProgressStage_Packet) == ProgressVerdict_Cancel ||
                CancelRequested()) {
                cancelled = true;
                break;
            }
            BeginPacket(w, OBEXOp_Put);
            AppendConnectionId(w);
            AppendWho(w);
        }
        progress.Close(size, sent, 0);
        if (cancelled) return AbortCancelled();
        return result;
    }

    OBEXResult DoPutFile(const std::u16string& localPath, const std::u16string& name,
                         const TOBEXProgressCallback& callback, TOBEXObjectInfo* info) {
        std::unique_ptr<TOBEXStream> file;
        const OBEXResult opened = OpenLocalFileRead(localPath, file);
        if (opened != 0) return opened;
        TOBEXObjectInfo local;
        if (info == nullptr) info = &local;
        TSystemTime modified;
        if (GetLocalFileTime(localPath, modified) == 0) info->Modified = modified;
        if (c.service_ == OBEXService_ImagePush || c.service_ == OBEXService_ImagePull)
            info->Type = "x-bt/img-img";
        const int64_t size = file->Size();
        if (size < 0) return kReadFault;
        if (size >= 2147483647) return OBEXResult_FileTooLarge;
        info->Size = static_cast<int32_t>(size);
        return DoPutStream(*file, info, {}, callback, name);
    }

    // ---- one-packet commands ---------------------------------------------

    OBEXResult DoDelete(const std::u16string& name, const TOBEXObjectInfo* info) {
        TPacketWriter w(request.data(), RequestCapacity());
        BeginPacket(w, OBEXOp_PutFinal);
        AppendConnectionId(w);
        AppendUnicodeHeader(w, OBEXHeader_Name, name);
        if (c.service_ == OBEXService_SharpPCSoftware && info != nullptr)
            AppendSharpRegister(w, info->RegisterNumber);
        AppendWho(w);
        const int length = FinishPacket(w);
        if (length < 0) return length;
        const int received = Exchange(length);
        return received > 0 ? Code() : OBEXResult_ConnectionError;
    }

    OBEXResult DoAction(uint8_t action, const std::u16string& source, const std::u16string& destination) {
        TPacketWriter w(request.data(), RequestCapacity());
        BeginPacket(w, OBEXOp_Action);
        AppendByteHeader(w, OBEXHeader_ActionId, action);
        AppendConnectionId(w);
        AppendUnicodeHeader(w, OBEXHeader_Name, source);
        AppendUnicodeHeader(w, OBEXHeader_DestName, destination);
        AppendWho(w);
        const int length = FinishPacket(w);
        if (length < 0) return length;
        const int received = Exchange(length);
        return received > 0 ? Code() : OBEXResult_TransportFailed;
    }

    OBEXResult GetTextObject(const char* type, TOBEXStream& stream) {
        OBEXResult result = DoGetToStream(type, std::u16string(), {}, stream, OBEXListingLimit);
        if (result == OBEXResponse_Success) {
            const uint8_t zero = 0;   // the readers take the text zero-terminated
            stream.Write(&zero, 1);
        }
        return result;
    }

    // ---- profile operations (obex_profiles.cpp) ---------------------------

    // Exchanges the one-packet request being built in `w`: the response code, 0 when
    // the exchange failed.
    OBEXResult ExchangeCommand(TPacketWriter& w);
    OBEXResult DoProfileGetToFile(const std::string& type, const std::u16string& name,
                                  const std::u16string& localPath);
    OBEXResult DoGetMessage(const std::u16string& handle, TOBEXStream& stream,
                            const TOBEXProgressCallback& callback, TOBEXObjectInfo* info);
    OBEXResult DoSetMessageStatus(const std::u16string& handle, uint8_t indicator, uint8_t value);
    OBEXResult DoPushMessage(const std::string& bMessage, const TOBEXProgressCallback& callback);
    OBEXResult DoSiemensCommand(const char* command, const std::u16string& source,
                                const std::u16string& destination);
    OBEXResult DoNokiaBackupMode(bool on);
    OBEXResult DoNokiaInstallSeries40(const std::u16string& fileName);
    OBEXResult DoNokiaInstallConfiguration(const std::u16string& phoneFolder,
                                           const std::u16string& fileName);
};
