// The OBEX client: one object that owns the current transport and performs every
// OBEX operation against the phone. Every operation is synchronous, runs on the
// calling thread and returns an OBEXResult. Portable.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "common/obex_stream.h"
#include "common/vantrel_types.h"
#include "transport/obex_transport_base.h"


// Listings and the capability object are held in memory whole: a peer may not make
// us hold more than this.
constexpr uint32_t OBEXListingLimit = 16u * 1024u * 1024u;

// What the caller passes with GET, PUT and DELETE.
struct TOBEXObjectInfo {
    int32_t Size = -1;            // -1: unknown; a GET stores the server's Length here
    TSystemTime Modified;         // wYear 0: no time known; a GET stores the server's Time here
    // Sharp PC Software: the object's register number; none leaves the Application
    // Parameters header out of the request.
    std::optional<uint32_t> RegisterNumber;
    std::string Type;             // MIME type, up to 128 characters; empty: no Type header
};

// Progress stages and verdicts.
constexpr uint8_t ProgressStage_Packet = 0;
constexpr uint8_t ProgressStage_Open = 1;
constexpr uint8_t ProgressStage_Close = 2;
constexpr uint8_t ProgressVerdict_Continue = 0;
constexpr uint8_t ProgressVerdict_Cancel = 1;
constexpr uint8_t ProgressVerdict_Quiet = 3;   // continue without further callbacks

// (total size or -1, bytes done, bytes in this packet, stage) -> verdict.
// Called on the thread that runs the operation.
using TOBEXProgressCallback =
    std::function<uint8_t(int64_t total, int64_t done, int32_t packetBytes, uint8_t stage)>;

// Stage of the exchange: 0 before sending, 1 after sending, 2 before receiving, 3 after.
using TOBEXActivityEvent = std::function<void(uint8_t stage)>;

// SETPATH flag bytes.
constexpr uint8_t SetPathFlags_EnterOnly = 0x02;
constexpr uint8_t SetPathFlags_EnterOrCreate = 0x00;
constexpr uint8_t SetPathFlags_BackUp = 0x03;

// Threads. One operation runs at a time, on the thread that called it (the window
// thread for navigation and small commands, the transfer worker for transfers); a
// second call while one runs returns OBEXResult_Busy (-170) without touching the
// session. From any thread, at any time, only these are safe: IsBusy, IsConnected,
// RequestCancel, WaitUntilIdle, DisconnectWhenIdle, and the transport's link-lost
// report (LinkLost). SetTransport, SetTimeout and SetService refuse with -170 while
// an operation runs: the transport must not be freed or retimed under it. The
// window thread disconnects safely by one of:
//   - DisconnectWhenIdle: cancels a running operation and closes the session and
//     the link as soon as no operation runs (at once when idle; otherwise the
//     operation's own thread does it on its way out); the transport stays attached
//     and can be replaced with SetTransport once IsBusy is false;
//   - WaitUntilIdle with a pump that takes the window's messages (the socket
//     notifications need them), then Disconnect and SetTransport as usual. Never
//     from the thread that runs the operation: it would wait for itself.
// OnLinkLost may run on the window thread while a worker is inside an operation,
// or (media that notice the loss while reading) on the operation's own thread:
// its handler calls DisconnectWhenIdle and never frees the transport itself.
// The progress callback and OnActivity run on the operation's thread.
class TOBEXConnection : public TOBEXLinkOwner {
public:
    TOBEXConnection();
    virtual ~TOBEXConnection();   // frees the transport

    // Takes ownership; frees the previous transport. 0, or OBEXResult_Busy (the
    // given transport is then freed unused) while an operation runs.
    OBEXResult SetTransport(std::unique_ptr<TOBEXTransportBase> transport);
    TOBEXTransportBase* Transport() const { return transport_.get(); }
    OBEXResult SetService(TOBEXService service);   // 0, or OBEXResult_Busy
    TOBEXService Service() const { return service_; }
    OBEXResult SetTimeout(uint32_t milliseconds);   // also passed to the transport; 0 or OBEXResult_Busy
    uint32_t Timeout() const override { return timeout_; }
    void SetFixedChunk(uint16_t bodySize) override { fixedBodySize_ = bodySize; }
    bool IsBusy() const override { return busy_; }
    bool IsConnected() const { return connected_; }

    // Called by the transport when the link dropped.
    void LinkLost() override;

    std::function<void()> OnLinkLost;
    TOBEXActivityEvent OnActivity;

protected:
    class TIdleHold;

    std::unique_ptr<TOBEXTransportBase> transport_;
    TOBEXService service_ = OBEXService_FolderBrowsing;
    uint32_t timeout_ = 30000;
    uint16_t fixedBodySize_ = 0;
    // Atomic: the link-lost notification and IsBusy may come from another thread
    // while an operation runs.
    std::atomic<bool> busy_{false};
    std::atomic<bool> connected_{false};
};

class TOBEXClient : public TOBEXConnection {
public:
    TOBEXClient();
    ~TOBEXClient() override;

    // Configuration (while idle).
    void SetFileDatesOption(bool on) { setFileDates_ = on; }
    void SetUserId(const std::string& userId);
    void SetPassword(const std::string& password);   // never logged
    // Raised after a 0xC1 carrying a challenge; the handler may call SetUserId and
    // SetPassword. Realm(), ChallengeOptions() describe the challenge.
    std::function<void()> OnAuthenticate;

    // Operations. Each returns -1 at once when not connected (except Connect) and
    // OBEXResult_Busy when another operation is running.
    OBEXResult Connect(uint16_t maxPacketLength, const std::string& who);
    OBEXResult Disconnect();
    OBEXResult Abort();
    OBEXResult SetPathDown(const std::u16string& name, uint8_t flags);
    OBEXResult SetPathRoot();
    OBEXResult SetPathUp();
    OBEXResult ChangeFolder(const std::u16string& path, bool levelByLevel);
    OBEXResult CreateFolder(const std::u16string& name, bool stayInside);
    OBEXResult GetToStream(const std::string& type, const std::u16string& name,
                           const std::vector<uint8_t>& appParameters, TOBEXStream& stream);
    OBEXResult GetObject(const std::u16string& name, TOBEXStream& stream,
                         const TOBEXProgressCallback& progress, TOBEXObjectInfo* info);
    // Downloads beside the target and replaces it only on success: a failed or
    // cancelled download leaves an existing local file as it was.
    OBEXResult GetToFile(const std::u16string& name, const std::u16string& localPath,
                         const TOBEXProgressCallback& progress, TOBEXObjectInfo* info);
    OBEXResult PutStream(TOBEXStream& stream, const TOBEXObjectInfo* info,
                         const std::vector<uint8_t>& appParameters,
                         const TOBEXProgressCallback& progress, const std::u16string& name);
    OBEXResult PutFile(const std::u16string& localPath, const std::u16string& name,
                       const TOBEXProgressCallback& progress, TOBEXObjectInfo* info);
    OBEXResult DeleteObject(const std::u16string& name, const TOBEXObjectInfo* info);
    OBEXResult CopyObject(const std::u16string& source, const std::u16string& destination);
    OBEXResult MoveObject(const std::u16string& source, const std::u16string& destination);
    // As GetToStream, but an object of more than `limit` bytes is aborted and fails
    // with OBEXResult_ListingUnparsable (listings, capability and similar texts).
    OBEXResult GetToStreamLimited(const std::string& type, const std::u16string& name,
                                  const std::vector<uint8_t>& appParameters, TOBEXStream& stream,
                                  uint32_t limit);
    // "x-obex/capability" ("x-bt/img-capabilities" for the imaging services) into the stream (capped at 16 MB), a zero byte appended on 0xA0.
    OBEXResult GetCapability(TOBEXStream& stream);
    // Raw "x-obex/folder-listing" of the current folder (capped at 16 MB), zero-terminated on 0xA0.
    OBEXResult GetFolderListingRaw(TOBEXStream& stream);

    // Profile operations (phonebook, messages, imaging, vendor services).
    // Phonebook Access: one vCard entry by its handle, or a phonebook object such as
    // "telecom/pb.vcf" named from the current path; written as GetToFile writes.
    OBEXResult GetVCardToFile(const std::u16string& handle, const std::u16string& localPath);
    OBEXResult GetPhonebookToFile(const std::u16string& objectName, const std::u16string& localPath);
    // Message Access: one message (bMessage) by handle, with progress and cancel.
    OBEXResult GetMessageToFile(const std::u16string& handle, const std::u16string& localPath,
                                const TOBEXProgressCallback& progress);
    OBEXResult GetMessageToStream(const std::u16string& handle, TOBEXStream& stream,
                                  const TOBEXProgressCallback& progress);
    // Status change; the view deletes a message with (MessageStatus_DeletedIndicator, 1).
    OBEXResult SetMessageStatus(const std::u16string& handle, uint8_t indicator, uint8_t value);
    // Uploads a bMessage (BuildBMessage) into the current folder.
    OBEXResult PushMessage(const std::string& bMessage, const TOBEXProgressCallback& progress);
    // Imaging: push a picture ("x-bt/img-img").
    OBEXResult PushImage(const std::u16string& localPath, const std::u16string& name,
                         const TOBEXProgressCallback& progress);
    // Siemens Data Exchange: copy or move inside the phone. Paths are made absolute
    // from the current folder; one longer than SiemensMaxPathChars is refused with
    // OBEXResult_InvalidName before anything is sent.
    OBEXResult SiemensCopy(const std::u16string& source, const std::u16string& destination);
    OBEXResult SiemensMove(const std::u16string& source, const std::u16string& destination);
    // Nokia PC Suite: backup/restore mode on or off (the answer is waited for up to
    // 60 s), Series 40 installation of a file already uploaded, and the
    // configuration installation of `phoneFolder` + "\" + `fileName`.
    OBEXResult NokiaBackupMode(bool on);
    OBEXResult NokiaInstallSeries40(const std::u16string& fileName);
    OBEXResult NokiaInstallConfiguration(const std::u16string& phoneFolder,
                                         const std::u16string& fileName);

    // State.
    const std::u16string& CurrentPath() const { return currentPath_; }
    uint16_t MaxPacketLength() const { return maxPacketLength_; }
    const std::string& Who() const { return who_; }
    OBEXResult LastResult() const { return lastResult_; }
    bool HasConnectionId() const { return hasConnectionId_; }
    const uint8_t* ConnectionId() const { return connectionId_; }

    // Authentication state (read by the authentication dialog).
    bool ChallengePending() const { return challengePending_; }
    uint8_t ChallengeOptions() const { return challengeOptions_; }   // bit 0 user id wanted, bit 1 read-only
    const std::u16string& Realm() const { return realm_; }

    // Cancel the running operation from another thread: the next packet boundary
    // ends it (with ABORT once a request went out). A cancel while no operation runs
    // is dropped: it never reaches the next one.
    void RequestCancel();

    // Calls `pump` (may be empty) and sleeps briefly until no operation runs, at most
    // `milliseconds`: 0 when idle, OBEXResult_Timeout when still busy.
    OBEXResult WaitUntilIdle(const std::function<void()>& pump, uint32_t milliseconds);
    // Cancels a running operation and ends the session once none runs: DISCONNECT
    // when the session is up (time-out at most 5 s), then the link is closed and the
    // client is no longer connected. At once when idle, else on the running
    // operation's thread as it ends. The transport stays attached.
    void DisconnectWhenIdle();

private:
    // ... implementation state: request buffers, authentication state, helpers.
    struct Impl;
    std::unique_ptr<Impl> impl_;

    std::u16string currentPath_;
    uint16_t maxPacketLength_ = 0;
    std::string who_;
    OBEXResult lastResult_ = 0;
    bool hasConnectionId_ = false;
    uint8_t connectionId_[4] = {};
    bool setFileDates_ = false;

    bool challengePending_ = false;
    uint8_t challengeOptions_ = 0;
    std::u16string realm_;
    uint8_t realmCharset_ = 0;
    std::string userId_;
    std::string password_;
    uint8_t serverNonce_[16] = {};
    uint8_t clientNonce_[16] = {};
    bool challengedServer_ = false;

    // The running operation's serial (0: none) and the serial a cancel was asked
    // for: a cancel reaches only the operation that was running when it was asked.
    std::atomic<uint32_t> runningOperation_{0};
    std::atomic<uint32_t> cancelledOperation_{0};
    uint32_t lastOperation_ = 0;   // touched only by the thread holding busy
    std::atomic<bool> disconnectPending_{false};
    // Whether this session's peer has answered an ABORT: then a silent ABORT is
    // waited for up to the full time-out.
    bool peerAnswersAbort_ = false;

    void RunPendingDisconnect();
};
