// A Samsung phone without OBEX, made to look like an OBEX server: every request
// packet the OBEX client sends is decoded, carried out with the phone's AT file
// commands, and answered with a response packet built here, which the client then
// reads as if the phone had sent it. Portable: the phone is reached through
// TSamsungLink (the cable transport's port; a scripted port in tests).
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "transport/samsung_at.h"

class TOBEXClock;

// The cable as the emulation needs it.
class TSamsungLink {
public:
    // All of `data` written; false when it fell short or the cable is gone.
    virtual bool LinkWrite(const uint8_t* data, size_t length) = 0;
    // What waits now, at most `maximum` bytes, without waiting: the count, 0 when
    // nothing waits, -1 when the cable is gone.
    virtual int32_t LinkRead(uint8_t* buffer, size_t maximum) = 0;
    virtual TOBEXClock& LinkClock() = 0;
    // The longest silence of the phone before an exchange fails, in ms.
    virtual uint32_t LinkTimeout() const = 0;

protected:
    ~TSamsungLink() = default;
};

// Response codes the emulation answers with.
constexpr uint8_t SamsungResponse_Continue = 0x90;
constexpr uint8_t SamsungResponse_Success = 0xA0;
constexpr uint8_t SamsungResponse_BadRequest = 0xC0;
constexpr uint8_t SamsungResponse_Forbidden = 0xC3;
constexpr uint8_t SamsungResponse_NotFound = 0xC4;
constexpr uint8_t SamsungResponse_NotAcceptable = 0xC6;   // a name the phone's character set cannot hold
constexpr uint8_t SamsungResponse_TooLarge = 0xCD;
constexpr uint8_t SamsungResponse_PhoneFailed = 0xD0;     // the phone's reply was damaged
constexpr uint8_t SamsungResponse_NotImplemented = 0xD1;

// The largest upload the emulation holds: the phone wants the file's CRC-32 before
// its first byte, so an upload is collected whole before it goes out.
constexpr size_t SamsungMaxUpload = 256u * 1024u * 1024u;
// The most listing text one response carries; a longer listing follows in more.
constexpr size_t SamsungListingPiece = 32768;
// The longest text reply taken (a directory block, a status line).
constexpr size_t SamsungMaxTextReply = 65536;

class TSamsungFileEmulator {
public:
    explicit TSamsungFileEmulator(TSamsungLink& link) : link_(link) {}

    // A new connection: the root, nothing queued or under way; names travel in `charset`.
    void Reset(TSamsungCharset charset);
    // Decodes and carries out one request. Ignored while a response waits: the
    // client must read that first.
    void Request(const uint8_t* packet, size_t length);
    // The oldest queued response into `out`; false when none waits.
    bool TakeResponse(std::vector<uint8_t>& out);
    size_t Queued() const { return queue_.size(); }

    const std::u16string& CurrentFolder() const { return folder_; }
    TSamsungCharset Charset() const { return charset_; }

    // One command and its reply: writes `command` whole, then reads until the
    // reply ends (SamsungReplyState with `expected`), for at most the link's
    // time-out of silence. Done and More succeed; `reply` holds what came.
    TSamsungReplyState Exchange(std::string_view command, std::string& reply, std::string_view expected = {});
    // Why the last exchange or read failed, for the debug output.
    const std::string& LastFailure() const { return failure_; }

private:
    struct THeaders;
    void Queue(std::vector<uint8_t> packet);
    void QueueCode(uint8_t code);
    void Connect();
    void SetPath(const uint8_t* packet, size_t length);
    void Get(const THeaders& headers);
    void Put(const uint8_t* packet, size_t length, bool final);
    void Abort();
    void DeleteFile(const std::u16string& name);

    void ListFolder();
    bool ListBlocks(const std::optional<std::string>& command, std::vector<TSamsungEntry>& entries, uint8_t& code);
    void QueueListingPiece();
    void StartRead(const std::u16string& name);
    void ContinueRead();
    void WriteFile();
    // FSCD into the current folder; false (with a response queued) when the phone refuses.
    bool EnterCurrentFolder();
    // A name of the current folder the phone's commands can carry, or false with
    // the response queued (not acceptable, bad request).
    bool UsableName(const std::u16string& name);
    // Reads one chunk reply after "##>": Chunk, End or Failed (link gone or damaged).
    TSamsungChunkReader::TState ReadChunk();

    TSamsungLink& link_;
    TSamsungCharset charset_ = TSamsungCharset::IRA;
    std::u16string folder_;
    std::deque<std::vector<uint8_t>> queue_;
    std::string failure_;

    // A listing being handed out in pieces.
    std::string listing_;
    size_t listingSent_ = 0;
    bool listing_active_ = false;

    // A file being read from the phone.
    bool reading_ = false;
    TSamsungChunkReader chunk_;

    // A file being collected for upload.
    bool writing_ = false;
    std::u16string writeName_;
    std::optional<uint32_t> writeLength_;
    std::vector<uint8_t> writeData_;
};

// The OBEX responses as built here: code, 16-bit length, headers.
std::vector<uint8_t> SamsungResponsePacket(uint8_t code, uint8_t header = 0, const uint8_t* data = nullptr,
                                           size_t length = 0);
