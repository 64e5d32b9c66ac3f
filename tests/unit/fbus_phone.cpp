/*
 * Acts as a phone behind a serial port for tests. Before `AT*NOKIAFBUS` is answered, writes are
 * parsed as AT lines at 19200 baud; after that, writes at 115200 pass through an FBUS frame reader
 * into OnFrame. OnFrame acknowledges fragments by ackMode, joins them into messages and hands each
 * whole message to OnMessage, which queues answers in out_ for Read to drain. Reply records each
 * fragment's sequence in owed_ so the computer's acknowledgements can be matched. The mutex is
 * recursive because Write holds it while OnMessage and onObex call back into Reply.
 */
#include "fbus_phone.h"

#include <algorithm>

namespace vtest {

std::vector<TFbusPhone::TMessage> TFbusPhone::Received(uint8_t type) const {
    // Returns copies of the matching messages, taken under the lock.
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    std::vector<TMessage> out;
    for (const TMessage& m : received)
        if (m.type == type) out.push_back(m);
    return out;
}

int32_t TFbusPhone::InputCount() {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    if (gone_) return -1;
    return static_cast<int32_t>(out_.size());
}

uint32_t TFbusPhone::Read(uint8_t* data, uint32_t count) {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    if (gone_) return 0;
    uint32_t n = 0;
    while (n < count && !out_.empty()) {
        data[n++] = out_.front();
        out_.pop_front();
    }
    // The 100 ms is spent on the fake clock whatever time-outs were set, since SetTimeouts is
    // ignored.
    if (n == 0) clock_.Sleep(100);   // a read with nothing waiting sits out its time-out
    return n;
}

void TFbusPhone::SendRaw(const Bytes& bytes) {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    out_.insert(out_.end(), bytes.begin(), bytes.end());
}

void TFbusPhone::Reply(uint8_t type, const Bytes& data) {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    std::vector<uint8_t> seqs;
    for (const Bytes& f : FbusMessageFrames(FbusAddressComputer, FbusAddressPhone, type, data.data(), data.size(),
                                            sequence_, &seqs))
        out_.insert(out_.end(), f.begin(), f.end());
    // Only the low four bits are kept, and incoming acknowledgements are masked the same way, so
    // higher sequence bits never affect matching.
    for (uint8_t s : seqs) owed_.push_back({type, static_cast<uint8_t>(s & 0x0F)});
}

void TFbusPhone::ObexReply(const Bytes& obex, size_t splitAt, uint8_t onChannel) {
    // 0xFF as onChannel means the phone's own `channel`.
    const uint8_t cc = onChannel == 0xFF ? channel : onChannel;
    // The do-while sends one message even for empty OBEX data. Example: 10 bytes with splitAt 4 go
    // out as three 0xD9 messages of 4, 4 and 2 bytes.
    const size_t step = splitAt == 0 ? obex.size() : splitAt;
    size_t at = 0;
    do {
        const size_t take = std::min(step, obex.size() - at);
        // The channel sits at index 4, the same place OnMessage looks for it in OBEX from the
        // computer.
        Bytes message = {0x00, 0x01, 0x00, 0x20, cc};
        message.insert(message.end(), obex.begin() + static_cast<std::ptrdiff_t>(at),
                       obex.begin() + static_cast<std::ptrdiff_t>(at + take));
        Reply(0xD9, message);
        at += take;
    } while (at < obex.size());
}

uint32_t TFbusPhone::Write(const uint8_t* data, uint32_t count) {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    if (gone_) return 0;
    if (!inFbus) {
        OnAtBytes(data, count);
        return count;
    }
    // Accepted but dropped: the reader never sees these bytes.
    if (rate_ != 115200) return count;   // FBUS at another speed is noise to the phone
    size_t at = 0;
    while (at < count) {
        // The loop advances by what Push reports, and frames completed so far are handled before
        // the rest is pushed.
        at += reader_.Push(data + at, count - at);
        TFbusFrame frame;
        while (reader_.Next(frame)) OnFrame(frame);
    }
    return count;
}

void TFbusPhone::OnAtBytes(const uint8_t* data, size_t count) {
    for (size_t i = 0; i < count; ++i) {
        const char c = static_cast<char>(data[i]);
        if (c == '\n') continue;
        if (c != '\r') {
            atLine_ += c;
            continue;
        }
        const std::string line = atLine_;
        atLine_.clear();
        // The line is cleared even when unanswered, so a command sent at the wrong rate is lost
        // rather than joined to the next one.
        if (!answersAT || rate_ != 19200) continue;
        atCommands.push_back(line);
        const std::string reply = line + "\r\r\nOK\r\n";
        out_.insert(out_.end(), reply.begin(), reply.end());
        // FBUS mode starts only after the OK is queued; frames are still heard only once the rate
        // is 115200.
        if (line == "AT*NOKIAFBUS") inFbus = true;
    }
}

void TFbusPhone::Ack(uint8_t type, uint8_t sequence) {
    const Bytes ack = FbusAckFrame(FbusAddressComputer, FbusAddressPhone, type, sequence);
    out_.insert(out_.end(), ack.begin(), ack.end());
}

void TFbusPhone::FlushLateAcks() {
    for (const auto& [type, seq] : lateAcks_) Ack(type, seq);
    lateAcks_.clear();
}

void TFbusPhone::OnFrame(const TFbusFrame& frame) {
    // An acknowledgement must carry exactly two bytes, type and sequence; erase removes only the
    // first match, so each owed fragment needs its own acknowledgement.
    if (frame.type == FbusTypeAck) {
        ++acksFromComputer;
        const auto it = frame.data.size() == 2
                            ? std::find(owed_.begin(), owed_.end(),
                                        std::make_pair(frame.data[0], static_cast<uint8_t>(frame.data[1] & 0x0F)))
                            : owed_.end();
        if (it == owed_.end())
            ++unmatchedAcksFromComputer;
        else
            owed_.erase(it);
        return;
    }
    if (frame.data.size() < 2) return;
    // Example: a two-fragment message carries count 2 in both fragments; the first has
    // FbusFirstFragment set, and partialLeft_ goes 2, 1, 0 before the message is delivered.
    const uint8_t count = frame.data[frame.data.size() - 2];
    const uint8_t seq = frame.data.back();
    if (seq & FbusFirstFragment) {
        // The computer's next message: acknowledgements held back go out first.
        if (ackMode == TAckMode::AfterReply) FlushLateAcks();
        partialType_ = frame.type;
        partialLeft_ = count;
        partial_.clear();
    }
    // In AtOnce the acknowledgement is queued before the message is handled, so it precedes the
    // answer in out_; Never queues none.
    if (ackMode == TAckMode::AtOnce) Ack(frame.type, seq);
    if (ackMode == TAckMode::AfterReply) lateAcks_.push_back({frame.type, seq});
    // A fragment of another type or count drops the partial message, and with partialLeft_ at 0
    // later fragments are ignored until the next first fragment.
    if (frame.type != partialType_ || partialLeft_ != count) {
        partialLeft_ = 0;
        return;
    }
    partial_.insert(partial_.end(), frame.data.begin(), frame.data.end() - 2);
    if (--partialLeft_ > 0) return;
    received.push_back({frame.type, partial_});
    OnMessage(frame.type, partial_);
    // Held acknowledgements follow the answer only when something was queued; otherwise they wait
    // for the computer's next first fragment.
    if (ackMode == TAckMode::AfterReply && !out_.empty()) FlushLateAcks();
}

void TFbusPhone::OnMessage(uint8_t type, const Bytes& d) {
    // Messages shorter than four bytes get id 0.
    const uint8_t id = d.size() > 3 ? d[3] : 0;
    const auto status = [&] {
        if (chatty) Reply(0x0A, {0x01, 0x08, 0x00, 0x71, 0x01});
    };
    if (type == 0x1B && id == 0x15) {
        status();
        Reply(0x1B, {0x00, 0x01, 0x00, 0x16, 0x01, 0x00});
    } else if (type == 0xDB && id == 0x05 && d.size() > 6) {
        channelAttempts.push_back(d[6]);
        status();
        Reply(0xDB, {0x00, 0x01, 0x01, 0x06, 0x00});
        // With offerOnAttempt at -1 no attempt byte (0–255) matches, so no offer is sent.
        if (offerOnAttempt >= 0 && d[6] == offerOnAttempt) Reply(0xD9, {0x00, 0x01, 0x01, 0x40, 0x21});
    } else if (type == 0xD9 && id == 0x41 && d.size() > 4 && d[4] == 0x21) {
        status();
        Reply(0xD9, {0x00, 0x01, 0x01, 0x61, 0x22});
    } else if (type == 0xD9 && id == 0x60 && d.size() > 4 && d[4] == 0x22) {
        Reply(0xD9, {0x00, 0x01, 0x01, 0x46, 0x23});
    } else if (type == 0xD9 && id == 0x47 && d.size() > 4 && d[4] == 0x23) {
        Reply(0xD9, {0x00, 0x01, 0x01, 0x64, channel});
    } else if (type == 0xDB && id == 0x07 && d.size() > 6) {
        releaseAttempts.push_back(d[6]);
        // The attempt is recorded even when the phone stays silent.
        if (!answersRelease) return;
        Reply(0xDB, {0x00, 0x01, 0x01, 0x08, 0x00});
        Reply(0xD9, {0x00, 0x01, 0x01, 0x42, channel});
    } else if (type == 0xD9 && id == 0x43) {
        released = true;
    } else if (type == 0xD7) {
        leftFbus = true;
    } else if (type == 0xD9 && id == 0x20 && d.size() >= 5 && d[4] == channel) {
        // Only OBEX on the phone's own channel reaches the test, without the five header bytes.
        if (onObex) onObex(Bytes(d.begin() + 5, d.end()));
    }
}

}  // namespace vtest
