/*
 * Checks TMemoryStream: writing leaves the position at the end, Rewind allows reading back, a
 * write at the position overwrites and then extends, and a write that would pass the limit is
 * refused whole.
 */
#include <gtest/gtest.h>

#include <string>

#include "common/obex_stream.h"

namespace {

const uint8_t* Text(const char* s) { return reinterpret_cast<const uint8_t*>(s); }

std::string Contents(const TMemoryStream& s) {
    return std::string(s.Data().begin(), s.Data().end());
}

TEST(MemoryStream, ReadsBackWhatWasWritten) {
    TMemoryStream s;
    EXPECT_EQ(s.Size(), 0);
    EXPECT_TRUE(s.Write(Text("hello "), 6));
    EXPECT_TRUE(s.Write(Text("world"), 5));
    EXPECT_TRUE(s.Write(nullptr, 0));
    EXPECT_EQ(s.Size(), 11);

    uint8_t buffer[8];
    EXPECT_EQ(s.Read(buffer, 8), 0);   // at the end after writing
    ASSERT_TRUE(s.Rewind());
    EXPECT_EQ(s.Read(buffer, 8), 8);
    EXPECT_EQ(std::string(buffer, buffer + 8), "hello wo");
    EXPECT_EQ(s.Read(buffer, 8), 3);
    EXPECT_EQ(std::string(buffer, buffer + 3), "rld");
    EXPECT_EQ(s.Read(buffer, 8), 0);
    // A negative length or a null buffer is an error and leaves the size at 11.
    EXPECT_LT(s.Read(buffer, -1), 0);
    EXPECT_LT(s.Read(nullptr, 4), 0);
    EXPECT_FALSE(s.Write(Text("x"), -1));
    EXPECT_EQ(s.Size(), 11);
}

TEST(MemoryStream, WritesAtThePosition) {
    TMemoryStream s;
    ASSERT_TRUE(s.Write(Text("abcdef"), 6));
    s.Rewind();
    uint8_t two[2];
    ASSERT_EQ(s.Read(two, 2), 2);
    // The position is 2 after reading "ab". The five bytes replace "cdef" and add one more, giving
    // seven bytes.
    ASSERT_TRUE(s.Write(Text("XYZWV"), 5));   // overwrites cdef, then grows
    EXPECT_EQ(Contents(s), "abXYZWV");
}

TEST(MemoryStream, WriteThatWouldPassTheLimitWritesNothing) {
    TMemoryStream s;
    s.SetLimit(10);
    EXPECT_TRUE(s.Write(Text("12345678"), 8));
    // 8 + 3 passes the limit of 10, so none of "abc" is written.
    EXPECT_FALSE(s.Write(Text("abc"), 3));
    EXPECT_EQ(Contents(s), "12345678");
    EXPECT_TRUE(s.Write(Text("ab"), 2));   // up to the limit exactly
    EXPECT_FALSE(s.Write(Text("c"), 1));
    EXPECT_EQ(Contents(s), "12345678ab");
    // Rewritten bytes count where they land, not on top of what is there.
    s.Rewind();
    EXPECT_TRUE(s.Write(Text("ABCDEFGHIJ"), 10));
    EXPECT_EQ(Contents(s), "ABCDEFGHIJ");
}

}  // namespace
