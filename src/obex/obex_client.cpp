// The OBEX client session: CONNECT with authentication, folder navigation with path
// tracking, GET and PUT with chunking, progress and cancel, DELETE, ACTION, ABORT.
#include "obex/obex_client.h"

#include "obex/obex_client_impl.h"

// ---------------------------------------------------------------------------
// TOBEXConnection

TOBEXConnection::TOBEXConnection() = default;

TOBEXConnection::~TOBEXConnection() {
    // The medium closes its own link in its destructor; whatever it reports on the
    // way out must not reach an owner that is going away with us.
    OnLinkLost = nullptr;
    OnActivity = nullptr;
    transport_.reset();
}

// The setters take busy themselves, so that no operation can start while they
// change what it would use.
class TOBEXConnection::TIdleHold {
public:
    explicit TIdleHold(std::atomic<bool>& busy) : busy_(busy) {
        bool idle = false;
        held_ = busy_.compare_exchange_strong(idle, true);
    }
    ~TIdleHold() {
        if (held_) busy_ = false;
    }
    bool Held() const { return held_; }

private:
    std::atomic<bool>& busy_;
    bool held_ = false;
};

OBEXResult TOBEXConnection::SetTransport(std::unique_ptr<TOBEXTransportBase> transport) {
    std::unique_ptr<TOBEXTransportBase> previous;
    {
        TIdleHold hold(busy_);
        if (!hold.Held()) return OBEXResult_Busy;   // `transport` is freed unused
        previous = std::move(transport_);
        transport_ = std::move(transport);
        connected_ = false;   // a new link has no OBEX session yet
        if (transport_) transport_->SetTimeout(timeout_);
    }
    // Freed outside the hold: the old medium may report its link lost on the way out.
    previous.reset();
    return 0;
}

OBEXResult TOBEXConnection::SetService(TOBEXService service) {
    TIdleHold hold(busy_);
    if (!hold.Held()) return OBEXResult_Busy;
    service_ = service;
    return 0;
}

OBEXResult TOBEXConnection::SetTimeout(uint32_t milliseconds) {
    TIdleHold hold(busy_);
    if (!hold.Held()) return OBEXResult_Busy;
    timeout_ = milliseconds;
    if (transport_) transport_->SetTimeout(milliseconds);
    return 0;
}

void TOBEXConnection::LinkLost() {
    // May run on another thread than a running operation. Busy stays as it is: the
    // operation fails on its own (the transport stops waiting) and clears it on its
    // way out; clearing it here would let a second thread drive the client meanwhile.
    connected_ = false;
    if (OnLinkLost) OnLinkLost();
}

// ---------------------------------------------------------------------------
// TOBEXClient

TOBEXClient::TOBEXClient() : impl_(std::make_unique<Impl>(*this)) {}

TOBEXClient::~TOBEXClient() {
    Impl::WipeSecret(password_);
}

void TOBEXClient::SetUserId(const std::string& userId) {
    userId_ = userId.substr(0, AuthUserIdMaxBytes);
}

void TOBEXClient::SetPassword(const std::string& password) {
    Impl::WipeSecret(password_);
    password_ = password.substr(0, AuthPasswordMaxBytes);
}

void TOBEXClient::RequestCancel() {
    // The serial read here is the operation the user saw running; should it end
    // before the store, the mark names a finished operation and reaches no other.
    const uint32_t running = runningOperation_;
    if (running != 0) cancelledOperation_ = running;
}

OBEXResult TOBEXClient::WaitUntilIdle(const std::function<void()>& pump, uint32_t milliseconds) {
    // Real time, not the transport's clock: the operation runs on another thread.
    TOBEXClock& clock = SystemClock();
    const uint32_t start = clock.TickCount();
    for (;;) {
        if (pump) pump();
        if (!busy_) return 0;
        if (clock.TickCount() - start >= milliseconds) return OBEXResult_Timeout;
        clock.Sleep(Impl::kIdlePoll);
    }
}

void TOBEXClient::DisconnectWhenIdle() {
    disconnectPending_ = true;
    RequestCancel();
    RunPendingDisconnect();
}

void TOBEXClient::RunPendingDisconnect() {
    // Whoever holds busy runs this after letting go of it, so a request that came
    // while busy was held is never left behind.
    while (disconnectPending_) {
        bool idle = false;
        if (!busy_.compare_exchange_strong(idle, true)) return;
        if (disconnectPending_.exchange(false)) impl_->EndSession();
        busy_ = false;
    }
}

OBEXResult TOBEXClient::Connect(uint16_t maxPacketLength, const std::string& who) {
    return impl_->Run("Connect", false, [&] { return impl_->DoConnect(maxPacketLength, who); });
}

OBEXResult TOBEXClient::Disconnect() {
    return impl_->Run("Disconnect", true, [&] { return impl_->DoDisconnect(); });
}

OBEXResult TOBEXClient::Abort() {
    return impl_->Run("Abort", true, [&] {
        return impl_->SendAbort() == OBEXResponse_Success ? OBEXResult(OBEXResponse_Success)
                                                          : OBEXResult_ConnectionError;
    });
}

OBEXResult TOBEXClient::SetPathDown(const std::u16string& name, uint8_t flags) {
    return impl_->Run("SetPathDown", true, [&] { return impl_->DoSetPath(name, flags); });
}

OBEXResult TOBEXClient::SetPathRoot() {
    return impl_->Run("SetPathRoot", true,
                      [&] { return impl_->DoSetPath(std::u16string(), SetPathFlags_EnterOnly); });
}

OBEXResult TOBEXClient::SetPathUp() {
    return impl_->Run("SetPathUp", true,
                      [&] { return impl_->DoSetPath(std::u16string(), SetPathFlags_BackUp); });
}

OBEXResult TOBEXClient::ChangeFolder(const std::u16string& path, bool levelByLevel) {
    return impl_->Run("ChangeFolder", true, [&] { return impl_->DoChangeFolder(path, levelByLevel); });
}

OBEXResult TOBEXClient::CreateFolder(const std::u16string& name, bool stayInside) {
    return impl_->Run("CreateFolder", true, [&] { return impl_->DoCreateFolder(name, stayInside); });
}

OBEXResult TOBEXClient::GetToStream(const std::string& type, const std::u16string& name,
                                    const std::vector<uint8_t>& appParameters, TOBEXStream& stream) {
    return impl_->Run("GetToStream", true, [&] {
        return impl_->DoGetToStream(type, name, appParameters, stream, UINT64_MAX);
    });
}

OBEXResult TOBEXClient::GetToStreamLimited(const std::string& type, const std::u16string& name,
                                           const std::vector<uint8_t>& appParameters,
                                           TOBEXStream& stream, uint32_t limit) {
    return impl_->Run("GetToStream", true, [&] {
        return impl_->DoGetToStream(type, name, appParameters, stream, limit);
    });
}

OBEXResult TOBEXClient::GetObject(const std::u16string& name, TOBEXStream& stream,
                                  const TOBEXProgressCallback& progress, TOBEXObjectInfo* info) {
    return impl_->Run("GetObject", true, [&] { return impl_->DoGetObject(name, stream, progress, info); });
}

OBEXResult TOBEXClient::GetToFile(const std::u16string& name, const std::u16string& localPath,
                                  const TOBEXProgressCallback& progress, TOBEXObjectInfo* info) {
    return impl_->Run("GetToFile", true,
                      [&] { return impl_->DoGetToFile(name, localPath, progress, info); });
}

OBEXResult TOBEXClient::PutStream(TOBEXStream& stream, const TOBEXObjectInfo* info,
                                  const std::vector<uint8_t>& appParameters,
                                  const TOBEXProgressCallback& progress, const std::u16string& name) {
    return impl_->Run("PutStream", true,
                      [&] { return impl_->DoPutStream(stream, info, appParameters, progress, name); });
}

OBEXResult TOBEXClient::PutFile(const std::u16string& localPath, const std::u16string& name,
                                const TOBEXProgressCallback& progress, TOBEXObjectInfo* info) {
    return impl_->Run("PutFile", true, [&] { return impl_->DoPutFile(localPath, name, progress, info); });
}

OBEXResult TOBEXClient::DeleteObject(const std::u16string& name, const TOBEXObjectInfo* info) {
    return impl_->Run("DeleteObject", true, [&] { return impl_->DoDelete(name, info); });
}

OBEXResult TOBEXClient::CopyObject(const std::u16string& source, const std::u16string& destination) {
    return impl_->Run("CopyObject", true, [&] { return impl_->DoAction(0, source, destination); });
}

OBEXResult TOBEXClient::MoveObject(const std::u16string& source, const std::u16string& destination) {
    return impl_->Run("MoveObject", true, [&] { return impl_->DoAction(1, source, destination); });
}

OBEXResult TOBEXClient::GetCapability(TOBEXStream& stream) {
    return impl_->Run("GetCapability", true,
                      [&] {
                          // The imaging services describe themselves with their own object.
                          const bool imaging = service_ == OBEXService_ImagePush ||
                                               service_ == OBEXService_ImagePull;
                          return impl_->GetTextObject(
                              imaging ? "x-bt/img-capabilities" : "x-obex/capability", stream);
                      });
}

OBEXResult TOBEXClient::GetFolderListingRaw(TOBEXStream& stream) {
    return impl_->Run("GetFolderListing", true,
                      [&] { return impl_->GetTextObject("x-obex/folder-listing", stream); });
}
