/*
 * Runs a phone in memory for the tests. Bytes the client writes reach Received through the
 * transport hook and are cut into whole OBEX packets. Parse turns each packet into a TRequest, and
 * Answer carries it out on the TPhoneNode tree, with path_ naming the current folder from Root. A
 * PUT or GET spread over several packets keeps its state in the put and get fields between
 * packets, and ABORT clears both. Serve logs the request's line and runs the hook, and it may drop
 * the link before the answer goes back through Deliver.
 */
#include "memory_phone.h"

#include <gtest/gtest.h>

#include "common/text_convert.h"

namespace vtest {

// Children[name] creates the child when it is absent and reuses it otherwise. An existing name is
// only marked a folder and keeps its children. The returned reference lets a test chain
// AddFolder(...).AddFile(...).
TPhoneNode& TPhoneNode::AddFolder(const std::u16string& name) {
    TPhoneNode& node = Children[name];
    node.Folder = true;
    return node;
}

void TPhoneNode::AddFile(const std::u16string& name, const std::string& data) {
    TPhoneNode& node = Children[name];
    node.Folder = false;
    node.Data = data;
}

// Walks the path one '/'-separated element at a time and skips empty elements, so "a//b/" finds
// the same node as "a/b", and an empty path returns this node. It returns null at the first
// missing element. Folders and files are returned alike, so callers check Folder.
const TPhoneNode* TPhoneNode::Find(const std::u16string& path) const {
    const TPhoneNode* node = this;
    size_t start = 0;
    while (start <= path.size()) {
        size_t end = path.find(u'/', start);
        if (end == std::u16string::npos) end = path.size();
        const std::u16string element = path.substr(start, end - start);
        if (!element.empty()) {
            auto found = node->Children.find(element);
            if (found == node->Children.end()) return nullptr;
            node = &found->second;
        }
        start = end + 1;
    }
    return node;
}

TMemoryPhone::TMemoryPhone(TMemoryTransport& transport) : transport_(transport) {
    transport_.onWrite = [this](const uint8_t* data, int32_t length) { Received(data, length); };
}

std::u16string TMemoryPhone::CurrentPath() const {
    std::u16string path;
    for (const std::u16string& element : path_) path += (path.empty() ? u"" : u"/") + element;
    return path;
}

TPhoneNode& TMemoryPhone::Current() {
    TPhoneNode* node = &Root;
    for (const std::u16string& element : path_) node = &node->Children[element];
    return *node;
}

// Bytes may arrive split, or several packets at once. They collect in pending_, and a packet is
// served only once its whole length, read big-endian from bytes 1 and 2, is present. For "80 00 07
// ..." the loop waits for seven bytes and keeps the rest for the next packet. A length under 3
// also stops the loop.
void TMemoryPhone::Received(const uint8_t* data, int32_t length) {
    pending_.insert(pending_.end(), data, data + length);
    while (pending_.size() >= 3) {
        const size_t size = static_cast<size_t>((pending_[1] << 8) | pending_[2]);
        if (size < 3 || pending_.size() < size) return;
        Bytes packet(pending_.begin(), pending_.begin() + static_cast<std::ptrdiff_t>(size));
        pending_.erase(pending_.begin(), pending_.begin() + static_cast<std::ptrdiff_t>(size));
        Serve(packet);
    }
}

// Headers start after the opcode and length, at 7 for CONNECT (four extra bytes) and at 5 for
// SETPATH (flags, then one more byte). The top two bits of a header id give its size: 0 and 1
// carry a two-byte length counting the whole header, 2 takes 2 bytes in all and 3 takes 5. It
// returns false when a header runs past the packet.
bool TMemoryPhone::Parse(const Bytes& packet, TRequest& request) {
    request.Code = packet[0];
    size_t at = 3;
    if (request.Code == 0x80) at = 7;
    if (request.Code == 0x85) {
        if (packet.size() < 5) return false;
        request.SetPathFlags = packet[3];
        at = 5;
    }
    while (at < packet.size()) {
        const uint8_t id = packet[at];
        size_t length = 0;
        switch (id >> 6) {
        case 0:
        case 1:
            if (at + 3 > packet.size()) return false;
            length = static_cast<size_t>((packet[at + 1] << 8) | packet[at + 2]);
            if (length < 3 || at + length > packet.size()) return false;
            break;
        case 2: length = 2; break;
        default: length = 5; break;
        }
        if (at + length > packet.size()) return false;
        if (id == 0x01) {
            request.HasName = true;
            // The name is UTF-16 big-endian and zero units are dropped, so the bytes "00 41 00 62
            // 00 00" give u"Ab".
            for (size_t i = at + 3; i + 1 < at + length; i += 2) {
                const char16_t c = static_cast<char16_t>((packet[i] << 8) | packet[i + 1]);
                if (c != 0) request.Name.push_back(c);
            }
        } else if (id == 0x42) {
            for (size_t i = at + 3; i < at + length; ++i)
                if (packet[i] != 0) request.Type.push_back(static_cast<char>(packet[i]));
        } else if (id == 0x48 || id == 0x49) {
            request.HasBody = true;
            request.EndOfBody = request.EndOfBody || id == 0x49;
            request.Body.append(packet.begin() + static_cast<std::ptrdiff_t>(at + 3),
                                packet.begin() + static_cast<std::ptrdiff_t>(at + length));
        }
        at += length;
    }
    return true;
}

// Once the link is dropped, no packet is answered again. A packet Parse rejects fails the running
// test and is still answered with C0 00 03.
void TMemoryPhone::Serve(const Bytes& packet) {
    if (dropped_) return;
    TRequest request;
    if (!Parse(packet, request)) {
        ADD_FAILURE() << "the phone cannot read " << ToHex(packet);
        transport_.Deliver(Hex("C0 00 03"));
        return;
    }
    std::string line;
    const Bytes answer = Answer(request, line);
    if (!line.empty()) {
        Log.push_back(line);
        if (OnRequest) OnRequest(line);
        // Matching DropLinkAt breaks the transport and withholds this answer.
        if (!DropLinkAt.empty() && line == DropLinkAt) {
            dropped_ = true;
            transport_.broken = true;
            return;
        }
    }
    transport_.Deliver(answer);
}

// Each piece is at most kMaxPacket - 6 = 1018 bytes. So 5000 bytes go as four 1018-byte pieces
// with a continue answer, then 928 bytes with a success answer and an end-of-body header, which
// ends the GET.
Bytes TMemoryPhone::NextGetPiece() {
    // Room for the packet head and the body header in each answer.
    const size_t room = kMaxPacket - 6;
    const size_t left = getData_.size() - getOffset_;
    const size_t take = std::min(room, left);
    const Bytes piece(getData_.begin() + static_cast<std::ptrdiff_t>(getOffset_),
                      getData_.begin() + static_cast<std::ptrdiff_t>(getOffset_ + take));
    getOffset_ += take;
    // getOffset_ exceeds take only from the second piece on. A name in FailGetMidway therefore
    // gets its first piece before the failure, and an object that fits in one piece never fails.
    if (getFailsMidway_ && getOffset_ > take) {
        getting_ = false;
        return Hex("C4 00 03");
    }
    if (getOffset_ < getData_.size()) return Packet(0x90, {ByteSeqHeader(0x48, piece)});
    getting_ = false;
    return Packet(0xA0, {ByteSeqHeader(0x49, piece)});
}

// Builds the XML listing. It has a parent entry only below the root, then one entry per child in
// map order, with files carrying their byte size. Names are converted to UTF-8 and &, <, > and "
// are escaped, so "a&b" becomes "a&amp;b".
std::string TMemoryPhone::Listing(const TPhoneNode& folder) const {
    auto escape = [](const std::u16string& name) {
        std::string out;
        for (char c : Utf16ToUtf8(name)) {
            switch (c) {
            case '&': out += "&amp;"; break;
            case '<': out += "&lt;"; break;
            case '>': out += "&gt;"; break;
            case '"': out += "&quot;"; break;
            default: out.push_back(c);
            }
        }
        return out;
    };
    std::string text = "<?xml version=\"1.0\"?>\r\n<folder-listing version=\"1.0\">\r\n";
    if (!path_.empty()) text += "<parent-folder/>\r\n";
    for (const auto& [name, node] : folder.Children) {
        if (node.Folder)
            text += "<folder name=\"" + escape(name) + "\"/>\r\n";
        else
            text += "<file name=\"" + escape(name) + "\" size=\"" + std::to_string(node.Data.size()) + "\"/>\r\n";
    }
    return text + "</folder-listing>\r\n";
}

// Leaves line empty for the later packets of a PUT or GET, so Serve neither logs them nor checks
// them against the hook or DropLinkAt.
Bytes TMemoryPhone::Answer(const TRequest& request, std::string& line) {
    const std::string name = Utf16ToUtf8(request.Name);
    switch (request.Code) {
    case 0x80:
        line = "CONNECT";
        return Packet(0xA0, {Bytes{0x10, 0x00, static_cast<uint8_t>(kMaxPacket >> 8), static_cast<uint8_t>(kMaxPacket)},
                             Hex("CB 00 00 00 01")});
    case 0x81:
        line = "DISCONNECT";
        return Success();
    case 0xFF:
        line = "ABORT";
        putting_ = false;
        getting_ = false;
        return Success();
    case 0x85: {
        // Flag bit 0x01 goes up one folder and is refused at the root. With no name, or an empty
        // one, the path returns to the root.
        if (request.SetPathFlags & 0x01) {
            line = "SETPATH up";
            if (path_.empty()) return Hex("C4 00 03");
            path_.pop_back();
            return Success();
        }
        if (!request.HasName || request.Name.empty()) {
            line = "SETPATH root";
            path_.clear();
            return Success();
        }
        // Flag bit 0x02 forbids creating, so an absent folder is refused. When creation is
        // allowed, a name in RefuseCreate is refused instead. A file of that name is never
        // entered.
        const bool mayCreate = (request.SetPathFlags & 0x02) == 0;
        line = std::string(mayCreate ? "SETPATH create " : "SETPATH in ") + name;
        TPhoneNode& here = Current();
        auto found = here.Children.find(request.Name);
        if (found == here.Children.end()) {
            if (!mayCreate) return Hex("C4 00 03");
            if (RefuseCreate.count(request.Name) != 0) return Hex("C3 00 03");
            here.AddFolder(request.Name);
        } else if (!found->second.Folder) {
            return Hex("C3 00 03");
        }
        path_.push_back(request.Name);
        return Success();
    }
    case 0x02:
    case 0x82: {
        // With no PUT running, a final packet without a body header is a delete, answered by
        // whether the name existed. Any other packet starts a PUT and logs it.
        const bool final = request.Code == 0x82;
        if (!putting_) {
            if (final && !request.HasBody) {
                line = "DELETE " + name;
                return Current().Children.erase(request.Name) != 0 ? Success() : Hex("C4 00 03");
            }
            line = "PUT " + name;
            putting_ = true;
            putName_ = request.Name;
            putData_.clear();
        }
        // Each packet's body is appended. A non-final packet is answered with continue, and the
        // final one stores the file in the current folder, under "message" when no name came.
        putData_ += request.Body;
        if (!final) return Hex("90 00 03");
        putting_ = false;
        if (putName_.empty()) putName_ = u"message";
        Current().AddFile(putName_, putData_);
        return Success();
    }
    case 0x03:
    case 0x83: {
        // Only the first packet of a GET picks the object and resets the offset. A non-final
        // packet gets continue without data, and pieces go out only on final packets.
        if (!getting_) {
            if (request.Type == "x-obex/folder-listing") {
                line = "GET listing";
                getData_ = Listing(Current());
            } else {
                line = "GET " + name;
                // Phonebook objects are named from the root ("telecom/pb.vcf").
                const TPhoneNode* node = nullptr;
                if (request.Type == "x-bt/phonebook") {
                    node = Root.Find(request.Name);
                } else {
                    // A name of its own first; else a path from here ("telecom/devinfo.txt").
                    auto found = Current().Children.find(request.Name);
                    node = found != Current().Children.end() ? &found->second : Current().Find(request.Name);
                }
                if (node == nullptr || node->Folder) return Hex("C4 00 03");
                getData_ = node->Data;
            }
            getting_ = true;
            getOffset_ = 0;
            getFailsMidway_ = FailGetMidway.count(request.Name) != 0;
        }
        if (request.Code == 0x03) return Hex("90 00 03");
        return NextGetPiece();
    }
    default:
        line = "unknown";
        return Hex("D1 00 03");
    }
}

}  // namespace vtest
