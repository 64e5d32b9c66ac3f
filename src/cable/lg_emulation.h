// The LG phone as an OBEX server: each OBEX request of our client is carried out
// with one or more LG file messages, and answered with an OBEX response built
// here. The messages go through a TLGMessageLink: the cable transport frames them
// on the port, tests answer them from a phone in memory. Portable.
#pragma once

#include <cstdint>
#include <deque>
#include <string>
#include <vector>

#include "transport/lg_protocol.h"

class TLGMessageLink {
public:
    virtual ~TLGMessageLink() = default;
    // Sends one whole message and takes the phone's whole reply. False when the
    // phone did not answer in time or the link broke: then nothing is answered.
    virtual bool Exchange(const std::vector<uint8_t>& request, std::vector<uint8_t>& reply) = 0;
};

// One storage category of the phone's top level and what it accepts.
struct TLGCategory {
    std::u16string name;
    std::vector<std::u16string> extensions;   // "*" accepts every file
};

// OBEX responses this side builds.
constexpr uint8_t LGObex_Continue = 0x90;
constexpr uint8_t LGObex_Success = 0xA0;
constexpr uint8_t LGObex_BadRequest = 0xC0;
constexpr uint8_t LGObex_Forbidden = 0xC3;
constexpr uint8_t LGObex_NotFound = 0xC4;
constexpr uint8_t LGObex_InternalError = 0xD0;
constexpr uint8_t LGObex_NotImplemented = 0xD1;

class TLGEmulation {
public:
    explicit TLGEmulation(TLGMessageLink& link) : link_(link) {}

    // Carries out one OBEX request; its response (if any) waits in the queue.
    // A request that comes while a response still waits is dropped, as the
    // client never sends one then.
    void HandleRequest(const uint8_t* request, size_t length);
    // The oldest waiting response into `destination` (room for 65535 bytes): its
    // length, 0 when none waits.
    int32_t TakeResponse(uint8_t* destination);
    size_t WaitingResponses() const { return responses_.size(); }

    uint16_t MessageNumber() const { return number_; }
    void SetMessageNumber(uint16_t number) { number_ = number; }
    const std::u16string& CurrentFolder() const { return folder_; }
    const std::vector<TLGCategory>& Categories() const { return categories_; }

private:
    struct TTransfer {
        bool reading = false;
        std::u16string folder;
        std::u16string name;
        uint32_t position = 0;
        uint32_t fileLength = 0;
        uint32_t counter = 0;
        bool active = false;
    };
    enum class TAsk { Answered, Silent, Garbled };

    // Sends a built message and advances the number. Garbled: the reply's head is
    // not a whole message of its own stated length.
    TAsk Ask(const std::vector<uint8_t>& message, std::vector<uint8_t>& reply);
    uint8_t Command(const std::vector<uint8_t>& reply) const { return reply.size() > 2 ? reply[2] : 0; }

    void Connect(const uint8_t* request, size_t length);
    void Disconnect();
    void SetPath(const uint8_t* request, size_t length);
    void Get(const uint8_t* request, size_t length);
    void Put(const uint8_t* request, size_t length);
    void Abort();

    // The entries of a folder ("" the root), each part asked for in turn;
    // `parsed` when the phone listed it. Silent: no answer; Garbled: a reply that
    // does not add up, or parts that never end.
    TAsk ListEntries(const std::u16string& folder, std::vector<TLGEntry>& entries, bool& parsed);
    void ListCurrentFolder();
    // 2 a file, 1 a folder, 0 none, -1 no answer, -2 a garbled answer.
    int ExistenceCheck(const std::u16string& path);
    void ReadStart(const std::u16string& name);
    void ReadNext();
    void Write(uint32_t declaredLength, const uint8_t* data, size_t length, bool final);
    void Delete(const std::u16string& name);
    bool UploadAllowed(const std::u16string& name) const;

    // Queued responses.
    void Queue(uint8_t code);
    void QueueWithHeaders(uint8_t code, const std::vector<uint8_t>& headers);
    // Data for the client: as much as one response carries, the rest kept for the
    // client's next GET. `lengthHeader` adds a Length header to the first part.
    void QueueData(const uint8_t* data, size_t length, bool last, const uint32_t* lengthHeader);
    size_t ResponseRoom() const;

    TLGMessageLink& link_;
    uint16_t number_ = 0;
    std::u16string folder_;
    std::vector<TLGCategory> categories_;
    std::deque<std::vector<uint8_t>> responses_;
    TTransfer transfer_;
    // Data the phone gave that did not fit the client's packets yet.
    std::vector<uint8_t> pendingData_;
    bool pendingLast_ = false;
    uint16_t clientMaxPacket_ = 255;
};
