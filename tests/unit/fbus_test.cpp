// FBUS frames on the wire: byte-exact building (checks, the pad byte, fragments
// of at most 120 bytes with their count and sequence bytes, acknowledgements),
// and the frame reader's way through a stream: garbage, damaged frames, stray
// frame ids with huge lengths, frames for other receivers, pieces, a bounded
// buffer that compacts.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "test_peer.h"
#include "transport/fbus.h"
#include "transport/phone_probe.h"

namespace {

using vtest::Bytes;
using vtest::Hex;
using vtest::ToHex;

TEST(FbusFrames, BuiltByteForByte) {
    struct Case {
        const char* name;
        Bytes built;
        const char* expected;
    } cases[] = {
        // Even length: no pad. Checks: 1E^10^00^D9 and 00^7F^02^03.
        {"acknowledgement", FbusAckFrame(0x00, 0x10, 0xD9, 0x43), "1E 00 10 7F 00 02 D9 03 D7 7E"},
        // Odd length: one zero byte before the checks, counted in them.
        {"odd length", FbusFrame(0x00, 0x10, 0x0A, Hex("AA BB CC").data(), 3), "1E 00 10 0A 00 03 AA BB CC 00 68 B2"},
        {"empty", FbusFrame(0x00, 0x10, 0xD1, nullptr, 0), "1E 00 10 D1 00 00 0E D1"},
        // The wake-up frame the probe sends is the same framing.
        {"probe wake-up", NokiaFbusWakeFrame(), "1E 00 10 D7 00 08 00 00 05 12 04 00 01 40 0E 8D"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ToHex(c.built), ToHex(Hex(c.expected)));
    }
}

TEST(FbusFrames, MessageOf250BytesLeavesAsThreeFragments) {
    Bytes message(250);
    for (size_t i = 0; i < message.size(); ++i) message[i] = static_cast<uint8_t>(i);
    uint8_t sequence = 6;   // wraps after 7
    std::vector<uint8_t> sequenceBytes;
    const auto frames = FbusMessageFrames(0x00, 0x10, 0xD9, message.data(), message.size(), sequence, &sequenceBytes);
    ASSERT_EQ(frames.size(), 3u);
    const size_t sizes[] = {120, 120, 10};
    const uint8_t counts[] = {3, 2, 1};
    const uint8_t seqs[] = {0x46, 0x07, 0x00};
    Bytes joined;
    for (size_t i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        const Bytes& f = frames[i];
        const size_t n = sizes[i] + 2;
        ASSERT_EQ(f.size(), 6 + n + n % 2 + 2);
        EXPECT_EQ(f[0], 0x1E);
        EXPECT_EQ(f[3], 0xD9);
        EXPECT_EQ((f[4] << 8) | f[5], static_cast<int>(n));
        EXPECT_EQ(f[6 + n - 2], counts[i]);
        EXPECT_EQ(f[6 + n - 1], seqs[i]);
        EXPECT_EQ(sequenceBytes[i], seqs[i]);
        joined.insert(joined.end(), f.begin() + 6, f.begin() + 6 + static_cast<std::ptrdiff_t>(sizes[i]));
        // Rebuilding the frame from its fields gives the same checks.
        EXPECT_EQ(ToHex(FbusFrame(0x00, 0x10, 0xD9, f.data() + 6, n)), ToHex(f));
    }
    EXPECT_EQ(joined, message);
    EXPECT_EQ(sequence, 1);
}

TEST(FbusFrames, ExactlyOneHundredTwentyBytesIsOneFragmentAndEmptyIsOne) {
    const Bytes full(120, 0x5A);
    uint8_t sequence = 0;
    auto frames = FbusMessageFrames(0x00, 0x10, 0xD9, full.data(), full.size(), sequence);
    ASSERT_EQ(frames.size(), 1u);
    EXPECT_EQ(frames[0].size(), 6u + 122 + 2);
    frames = FbusMessageFrames(0x00, 0x10, 0xDA, nullptr, 0, sequence);
    ASSERT_EQ(frames.size(), 1u);
    EXPECT_EQ(ToHex(frames[0]), ToHex(FbusFrame(0x00, 0x10, 0xDA, Hex("01 41").data(), 2)));
    // 256 fragments cannot be counted in one byte: nothing is built.
    const Bytes huge(FbusFragmentMax * 256, 1);
    EXPECT_TRUE(FbusMessageFrames(0x00, 0x10, 0xD9, huge.data(), huge.size(), sequence).empty());
}

// Everything the reader takes out of `stream`, pushed in pieces of `piece` bytes.
std::vector<std::string> ReadAll(TFbusFrameReader& reader, const Bytes& stream, size_t piece) {
    std::vector<std::string> out;
    size_t at = 0;
    TFbusFrame frame;
    while (at < stream.size()) {
        const size_t pushed = reader.Push(stream.data() + at, std::min(piece, stream.size() - at));
        at += pushed;
        while (reader.Next(frame)) out.push_back(vtest::ToHex(Bytes{frame.type}) + ":" + ToHex(frame.data));
        if (pushed == 0) break;
    }
    return out;
}

TEST(FbusReader, FindsTheFramesInADirtyStream) {
    const Bytes good = FbusFrame(0x10, 0x00, 0xD9, Hex("01 02 03 41").data(), 4);
    const Bytes other = FbusFrame(0x00, 0x10, 0xD9, Hex("09 09").data(), 2);   // our own frame, echoed
    Bytes damaged = good;
    damaged[damaged.size() - 1] ^= 0x01;
    Bytes badPad = FbusFrame(0x10, 0x00, 0x0A, Hex("01 02 03").data(), 3);
    badPad[9] = 0x77;
    const Bytes stray = Hex("1E 10 00 D9 FF FF");   // a length no frame has
    const std::string want = "D9:01 02 03 41";
    struct Case {
        const char* name;
        Bytes stream;
        std::vector<std::string> frames;
        size_t badFrames, others;
    } cases[] = {
        {"clean", good, {want}, 0, 0},
        {"garbage before", vtest::Cat({Hex("55 55 00 FF 1E"), good}), {want}, 1, 0},
        {"damaged check byte, then a good frame", vtest::Cat({damaged, good}), {want}, 1, 0},
        {"pad byte not zero", vtest::Cat({badPad, good}), {want}, 1, 0},
        {"stray frame id with a huge length", vtest::Cat({stray, good}), {want}, 1, 0},
        {"frame for another receiver skipped", vtest::Cat({other, good}), {want}, 0, 1},
        {"two frames back to back", vtest::Cat({good, good}), {want, want}, 0, 0},
    };
    for (const Case& c : cases) {
        for (size_t piece : {size_t{1}, size_t{3}, size_t{1000}}) {
            SCOPED_TRACE(std::string(c.name) + ", pieces of " + std::to_string(piece));
            TFbusFrameReader reader(0x10);
            EXPECT_EQ(ReadAll(reader, c.stream, piece), c.frames);
            EXPECT_GE(reader.BadFrames(), c.badFrames);
            if (c.badFrames == 0) {
                EXPECT_EQ(reader.BadFrames(), 0u);
            }
            EXPECT_EQ(reader.OtherReceivers(), c.others);
            EXPECT_EQ(reader.Buffered(), 0u);
        }
    }
}

TEST(FbusReader, BoundedBufferCompactsAndNeverOverflows) {
    // 300 frames through a buffer a little larger than one frame: every push is
    // taken only as far as there is room, and every frame still comes out.
    TFbusFrameReader reader(0x10, FbusFrameMax + 7);
    Bytes stream;
    for (int i = 0; i < 300; ++i) {
        Bytes data(static_cast<size_t>(1 + i % FbusFrameDataMax), static_cast<uint8_t>(i));
        const Bytes f = FbusFrame(0x10, 0x00, 0xD9, data.data(), data.size());
        stream.insert(stream.end(), f.begin(), f.end());
    }
    size_t at = 0, frames = 0;
    TFbusFrame frame;
    while (at < stream.size()) {
        at += reader.Push(stream.data() + at, std::min<size_t>(500, stream.size() - at));
        EXPECT_LE(reader.Buffered(), FbusFrameMax + 7);
        while (reader.Next(frame)) {
            EXPECT_EQ(frame.data.size(), static_cast<size_t>(1 + frames % FbusFrameDataMax));
            ++frames;
        }
    }
    EXPECT_EQ(frames, 300u);
    EXPECT_EQ(reader.BadFrames(), 0u);
}

}  // namespace
