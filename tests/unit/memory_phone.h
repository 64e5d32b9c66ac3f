// A phone in memory for the transfer tests: an OBEX server over the in-memory link
// of test_peer.h that keeps a tree of folders and files and answers CONNECT,
// SETPATH, PUT (also as DELETE), GET (folder listings, files, messages, vCards and
// phonebook objects by name) and ABORT the way a phone does, so real bytes go
// through the real client. Knobs make it refuse a folder, drop the link at a given
// request, and run a hook on each request; its log lists what it was asked.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "test_peer.h"

namespace vtest {

struct TPhoneNode {
    bool Folder = true;
    std::string Data;
    std::map<std::u16string, TPhoneNode> Children;

    TPhoneNode& AddFolder(const std::u16string& name);
    void AddFile(const std::u16string& name, const std::string& data);
    const TPhoneNode* Find(const std::u16string& path) const;   // "a/b/c.txt"
};

class TMemoryPhone {
public:
    // The phone answers CONNECT with this packet length: bodies come in pieces.
    static constexpr uint16_t kMaxPacket = 0x0400;

    explicit TMemoryPhone(TMemoryTransport& transport);

    TPhoneNode Root;
    // Folder names whose creation the phone refuses with 0xC3.
    std::set<std::u16string> RefuseCreate;
    // Names whose GET the phone answers with 0xC4 after the first piece.
    std::set<std::u16string> FailGetMidway;
    // The link goes down, unanswered, at the first request whose log line this is.
    std::string DropLinkAt;
    // Runs for every request (with its log line) before the answer; may press Cancel.
    std::function<void(const std::string&)> OnRequest;
    // One line per operation: "SETPATH in NAME", "SETPATH create NAME", "SETPATH up",
    // "SETPATH root", "PUT NAME" (first packet), "DELETE NAME", "GET NAME", "GET listing",
    // "ABORT", "CONNECT", "DISCONNECT"; names as UTF-8.
    std::vector<std::string> Log;
    std::u16string CurrentPath() const;

private:
    struct TRequest {
        uint8_t Code = 0;
        std::u16string Name;
        bool HasName = false;
        std::string Type;
        std::string Body;
        bool HasBody = false;
        bool EndOfBody = false;
        uint8_t SetPathFlags = 0;
    };
    void Received(const uint8_t* data, int32_t length);
    void Serve(const Bytes& packet);
    static bool Parse(const Bytes& packet, TRequest& request);
    Bytes Answer(const TRequest& request, std::string& line);
    Bytes NextGetPiece();
    TPhoneNode& Current();
    std::string Listing(const TPhoneNode& folder) const;

    TMemoryTransport& transport_;
    Bytes pending_;
    std::vector<std::u16string> path_;
    // A PUT in progress.
    bool putting_ = false;
    std::u16string putName_;
    std::string putData_;
    // A GET in progress.
    bool getting_ = false;
    std::string getData_;
    size_t getOffset_ = 0;
    bool getFailsMidway_ = false;
    bool dropped_ = false;
};

}  // namespace vtest
