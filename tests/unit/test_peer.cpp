/*
 * Builds the in-memory link the unit tests run the client over. The byte helpers lay out OBEX
 * packets and headers by hand. TMemoryTransport queues bytes that become readable at a tick of
 * TFakeClock and records what the client writes. TScriptedPeer hears those writes through onWrite,
 * cuts them into packets, checks each against the next scripted step and delivers that step's
 * reply back into the transport. TClientRig wires client, transport and peer together in that
 * order, and TDebugCapture collects debug output while it lives.
 */
#include "test_peer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>

#include "common/debug_output.h"

namespace vtest {

// Reads pairs of hex digits, skipping spaces and newlines, and copies a single-quoted run byte for
// byte. "4A 00 05 'me'" gives five bytes, the last two being the letters m and e. Any other
// position must start two hex digits.
Bytes Hex(const std::string& text) {
    Bytes out;
    for (size_t i = 0; i < text.size();) {
        const char c = text[i];
        if (c == ' ' || c == '\n') {
            ++i;
        } else if (c == '\'') {
            const size_t end = text.find('\'', i + 1);
            for (size_t k = i + 1; k < end; ++k) out.push_back(static_cast<uint8_t>(text[k]));
            i = end + 1;
        } else {
            out.push_back(static_cast<uint8_t>(std::stoul(text.substr(i, 2), nullptr, 16)));
            i += 2;
        }
    }
    return out;
}

// Upper-case pairs joined by single spaces, with the final space removed, so {0xA0, 0x00} reads
// "A0 00"; empty input gives an empty string. part holds two digits, a space and the terminator.
std::string ToHex(const Bytes& bytes) {
    std::string out;
    char part[4];
    for (uint8_t b : bytes) {
        std::snprintf(part, sizeof part, "%02X ", b);
        out += part;
    }
    if (!out.empty()) out.pop_back();
    return out;
}

// Parts are appended in the order given; an empty list gives no bytes.
Bytes Cat(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const Bytes& part : parts) out.insert(out.end(), part.begin(), part.end());
    return out;
}

Bytes Ascii(const std::string& text) { return Bytes(text.begin(), text.end()); }

namespace {

// Identifier or code, then a 16-bit length covering these three bytes and `data`.
// Built with reserve and push_back: g++ 12 warns falsely about an insert into a
// vector made from a three-byte initializer list.
Bytes Framed(uint8_t first, const Bytes& data) {
    // The length counts the three leading bytes too. Two data bytes make a length of 5, so the
    // result starts with first, 00, 05, written high byte first.
    const size_t length = data.size() + 3;
    Bytes out;
    out.reserve(length);
    out.push_back(first);
    out.push_back(static_cast<uint8_t>(length >> 8));
    out.push_back(static_cast<uint8_t>(length));
    out.insert(out.end(), data.begin(), data.end());
    return out;
}

}  // namespace

// The parts are concatenated first, so the length covers all of them together.
Bytes Packet(uint8_t code, std::initializer_list<Bytes> parts) { return Framed(code, Cat(parts)); }

// Each UTF-16 unit goes high byte first, and two zero bytes end a non-empty text. An empty text
// gives a bare three-byte header. u"ab" gives four bytes plus the two zeros, for a length of 9.
Bytes UnicodeHeader(uint8_t id, const std::u16string& text) {
    Bytes units;
    for (char16_t c : text) {
        units.push_back(static_cast<uint8_t>(c >> 8));
        units.push_back(static_cast<uint8_t>(c));
    }
    if (!text.empty()) {
        units.push_back(0);
        units.push_back(0);
    }
    return Framed(id, units);
}

Bytes ByteSeqHeader(uint8_t id, const Bytes& data) { return Framed(id, data); }

// A fixed five bytes: the id, then the value high byte first, with no length field.
Bytes U32Header(uint8_t id, uint32_t value) {
    return {id, static_cast<uint8_t>(value >> 24), static_cast<uint8_t>(value >> 16),
            static_cast<uint8_t>(value >> 8), static_cast<uint8_t>(value)};
}

// Connection Id 1, the value TClientRig::Connect has the server hand out.
Bytes ConnectionIdHeader() { return Hex("CB 00 00 00 01"); }

Bytes FolderBrowsingTarget() {
    return Hex("46 00 13 F9 EC 7B C4 95 3C 11 D2 98 4E 52 54 00 DC 9E 09");
}

// ---------------------------------------------------------------------------

TMemoryTransport::TMemoryTransport(TOBEXConnection* client, TFakeClock& clock)
    : TOBEXTransportBase(client), clock_(clock) {
    // The base class gets the same fake clock whose now the due checks below read.
    SetClock(&clock);
}

// Only the flag changes; there is no link to set up.
int32_t TMemoryTransport::Connect() {
    connected_ = true;
    return 0;
}

int32_t TMemoryTransport::Disconnect() {
    connected_ = false;
    return 0;
}

// The signed 32-bit difference keeps the comparison right across the wrap. With now 0xFFFFFFF0 and
// due 0x10, now - due is -32 as int32_t, so the chunk is not due yet.
bool TMemoryTransport::Due(const TChunk& chunk) const {
    return static_cast<int32_t>(clock_.now - chunk.due) >= 0;
}

// broken takes precedence over countsBytes. Only due bytes are summed, and the loop stops at the
// first chunk not yet due, because Deliver never lets a later chunk fall due before an earlier
// one.
int32_t TMemoryTransport::BytesAvailable() {
    if (broken) return -1;
    if (!countsBytes) return TransportResult_NotImplemented;
    size_t count = 0;
    for (const TChunk& chunk : chunks_) {
        if (!Due(chunk)) break;
        count += chunk.data.size() - chunk.taken;
    }
    return static_cast<int32_t>(count);
}

// Unlike BytesAvailable, this counts every queued byte, due or not.
size_t TMemoryTransport::Pending() const {
    size_t count = 0;
    for (const TChunk& chunk : chunks_) count += chunk.data.size() - chunk.taken;
    return count;
}

// Copies from due chunks in order, across chunk boundaries, up to length or readChunk, and drops
// each chunk once it is used up. With nothing due, the result is 0 when closed and would-block
// otherwise. readCalls counts every call, including those with length 0.
int32_t TMemoryTransport::ReadRaw(uint8_t* buffer, int32_t length) {
    ++readCalls;
    if (length <= 0) return 0;
    size_t want = static_cast<size_t>(length);
    if (readChunk > 0) want = std::min(want, static_cast<size_t>(readChunk));
    size_t got = 0;
    while (got < want && !chunks_.empty() && Due(chunks_.front())) {
        TChunk& chunk = chunks_.front();
        const size_t take = std::min(want - got, chunk.data.size() - chunk.taken);
        std::copy_n(chunk.data.begin() + static_cast<std::ptrdiff_t>(chunk.taken), take, buffer + got);
        chunk.taken += take;
        got += take;
        if (chunk.taken == chunk.data.size()) chunks_.pop_front();
    }
    if (got == 0) return closed ? 0 : TransportResult_WouldBlock;
    return static_cast<int32_t>(got);
}

int32_t TMemoryTransport::WriteRaw(const uint8_t* buffer, int32_t length) {
    int32_t take = length;
    // One scripted result is used per call. A result of 0 or below is returned without recording
    // anything, so nothing reaches written or the peer.
    if (!writeResults.empty()) {
        const int32_t scripted = writeResults.front();
        writeResults.pop_front();
        if (scripted <= 0) return scripted;
        take = std::min(take, scripted);
    }
    // Only the bytes taken are recorded and passed to onWrite, so after a partial write the peer
    // has seen just what the transport accepted.
    written.insert(written.end(), buffer, buffer + take);
    if (onWrite) onWrite(buffer, take);
    return take;
}

void TMemoryTransport::Deliver(const Bytes& bytes, uint32_t delay) {
    // An empty delivery adds no chunk.
    if (bytes.empty()) return;
    uint32_t due = clock_.now + delay;
    // Never ahead of what was delivered before: the stream keeps its order.
    if (!chunks_.empty() && static_cast<int32_t>(chunks_.back().due - due) > 0) due = chunks_.back().due;
    // Example: after a chunk due 100 ms ahead, a delivery with delay 0 is held to that same tick.
    chunks_.push_back(TChunk{due, bytes});
}

// ---------------------------------------------------------------------------

TScriptedPeer::TScriptedPeer(TMemoryTransport& transport) : transport_(transport) {
    // Every byte the client writes reaches Received through this hook, which replaces any earlier
    // onWrite.
    transport_.onWrite = [this](const uint8_t* data, int32_t length) { Received(data, length); };
}

// Steps are played in the order added. Do, After and ReplyWith change the step added last, so a
// step must exist before they are called.
TScriptedPeer& TScriptedPeer::Expect(const std::string& what, const Bytes& request, const Bytes& reply) {
    TStep step;
    step.what = what;
    step.request = request;
    step.reply = reply;
    steps_.push_back(std::move(step));
    return *this;
}

TScriptedPeer& TScriptedPeer::ExpectIf(const std::string& what, std::function<bool(const Bytes&)> check,
                                       const Bytes& reply) {
    TStep step;
    step.what = what;
    step.check = std::move(check);
    step.reply = reply;
    steps_.push_back(std::move(step));
    return *this;
}

TScriptedPeer& TScriptedPeer::Do(std::function<void()> action) {
    steps_.back().action = std::move(action);
    return *this;
}

TScriptedPeer& TScriptedPeer::ReplyWith(std::function<Bytes(const Bytes&)> make) {
    steps_.back().make = std::move(make);
    return *this;
}

TScriptedPeer& TScriptedPeer::After(uint32_t delay) {
    steps_.back().delay = delay;
    return *this;
}

// Reassembles packets from the write stream. Bytes 1 and 2 hold a big-endian length that includes
// the three-byte prefix. A partial packet waits for more writes, and one write holding two packets
// plays both. A length below 3 could never advance, so it fails the test and drops the buffered
// bytes.
void TScriptedPeer::Received(const uint8_t* data, int32_t length) {
    pending_.insert(pending_.end(), data, data + length);
    while (pending_.size() >= 3) {
        const size_t size = static_cast<size_t>((pending_[1] << 8) | pending_[2]);
        if (size < 3) {
            ADD_FAILURE() << "client sent a packet length below 3: " << ToHex(pending_);
            pending_.clear();
            return;
        }
        if (pending_.size() < size) return;
        Bytes request(pending_.begin(), pending_.begin() + static_cast<std::ptrdiff_t>(size));
        pending_.erase(pending_.begin(), pending_.begin() + static_cast<std::ptrdiff_t>(size));
        Play(request);
    }
}

void TScriptedPeer::Play(const Bytes& request) {
    // Every request is kept, expected or not.
    requests_.push_back(request);
    if (next_ >= steps_.size()) {
        ++unexpected_;
        ADD_FAILURE() << "unexpected request " << ToHex(request);
        return;   // no answer: the client meets silence
    }
    // The step is taken before its check, so a mismatch still uses it up and the next request
    // meets the next step.
    const TStep& step = steps_[next_++];
    if (step.check) {
        EXPECT_TRUE(step.check(request)) << step.what << ": request " << ToHex(request);
    } else {
        // Comparing hex strings makes a failure print both packets readably.
        EXPECT_EQ(ToHex(step.request), ToHex(request)) << step.what;
    }
    // The action runs before the reply is queued, so it sees the transport as it was when the
    // request arrived.
    if (step.action) step.action();
    // make takes precedence over reply. An empty answer is dropped by Deliver, so the client gets
    // no response to that request.
    transport_.Deliver(step.make ? step.make(request) : step.reply, step.delay);
}

// A step never played, or any unexpected request, makes this false.
bool TScriptedPeer::Finished() const { return next_ == steps_.size() && unexpected_ == 0; }

// Lists the labels of the steps not yet played, each followed by "; ".
std::string TScriptedPeer::Remaining() const {
    std::string text;
    for (size_t i = next_; i < steps_.size(); ++i) text += steps_[i].what + "; ";
    return text;
}

// ---------------------------------------------------------------------------

TClientRig::TClientRig(TOBEXService service) {
    // The service is set before the transport is attached.
    client.SetService(service);
    auto medium = std::make_unique<TMemoryTransport>(&client, clock);
    // The raw pointer is taken before the unique_ptr is moved into the client.
    transport = medium.get();
    client.SetTransport(std::move(medium));
    // Only marks the transport connected; no packets are exchanged here.
    transport->Connect();
    // The peer comes last, once the transport exists, and takes over its write hook.
    peer = std::make_unique<TScriptedPeer>(*transport);
}

void TClientRig::Connect(uint16_t offered, uint16_t serverMax) {
    // Both sizes go high byte first into the scripted request and reply.
    const Bytes offer = {static_cast<uint8_t>(offered >> 8), static_cast<uint8_t>(offered)};
    const Bytes server = {static_cast<uint8_t>(serverMax >> 8), static_cast<uint8_t>(serverMax)};
    peer->Expect("CONNECT", Packet(0x80, {Hex("10 00"), offer, FolderBrowsingTarget()}),
                 Packet(0xA0, {Hex("10 00"), server, ConnectionIdHeader()}));
    // Connect must return 0xA0, the code of the scripted reply, and leave the client connected.
    ASSERT_EQ(0xA0, client.Connect(offered, ""));
    ASSERT_TRUE(client.IsConnected());
}

// ---------------------------------------------------------------------------

TDebugCapture::TDebugCapture() : shared_(std::make_shared<std::string>()), text_(*shared_) {
    // The string lives in a shared_ptr, and the sink captures its own copy of that pointer, so the
    // sink's target outlives any single owner. text_ is bound to the same string for Text and
    // Contains. Each output line is stored with a newline appended.
    std::shared_ptr<std::string> target = shared_;
    SetDebugOutputSink([target](const std::string& line) {
        *target += line;
        *target += '\n';
    });
}

TDebugCapture::~TDebugCapture() { SetDebugOutputSink(nullptr); }

}  // namespace vtest
