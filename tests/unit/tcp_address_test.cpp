/*
 * Tests the TCP address helpers. ParseTcpAddress splits host:port text, IsDottedIPv4 decides
 * whether a host is a dotted IPv4 literal, and MapConnectError turns socket error numbers into
 * OBEXResult values. Each one runs over a table of inputs. The parse test also checks that a
 * refused text leaves the caller's out-parameters as they were.
 */
#include <gtest/gtest.h>

#include "transport/tcp_address.h"

namespace {

// One row of the parse table: result 0 is success, and only then are host, port and ipv6 compared.
struct AddressCase {
    const char* name;
    const char* text;
    OBEXResult result;
    const char* host;   // expected when result is 0
    uint16_t port;
    bool ipv6;
};

// Without a port, the default 650 is expected. A port must be 1 to 65535 in plain decimal digits,
// and leading zeros are allowed. IPv6 needs brackets, and the text inside is kept as it is, zone
// included. 4294967946 is 2^32 + 650, so a parser that wrapped at 32 bits would wrongly read 650.
const AddressCase kAddressCases[] = {
    {"BracketedV6", "[::1]:650", 0, "::1", 650, true},
    {"BracketedV6NoPort", "[fe80::1%3]", 0, "fe80::1%3", 650, true},
    {"DottedV4", "192.168.0.5:650", 0, "192.168.0.5", 650, false},
    {"NameWithPort", "phone.local:9000", 0, "phone.local", 9000, false},
    {"NameDefaultPort", "host", 0, "host", 650, false},
    {"LeadingZeroPort", "host:0650", 0, "host", 650, false},
    {"HighestPort", "host:65535", 0, "host", 65535, false},
    {"PortZero", "host:0", OBEXResult_InvalidAddress, "", 0, false},
    {"PortTooLarge", "host:65536", OBEXResult_InvalidAddress, "", 0, false},
    {"PortHugeNoWrap", "host:4294967946", OBEXResult_InvalidAddress, "", 0, false},
    {"PortNotNumber", "host:abc", OBEXResult_InvalidAddress, "", 0, false},
    {"PortSigned", "host:+650", OBEXResult_InvalidAddress, "", 0, false},
    {"PortEmpty", "host:", OBEXResult_InvalidAddress, "", 0, false},
    {"SecondColon", "host:650:1", OBEXResult_InvalidAddress, "", 0, false},
    {"UnbracketedV6", "::1", OBEXResult_InvalidAddress, "", 0, false},
    {"UnclosedBracket", "[::1", OBEXResult_InvalidAddress, "", 0, false},
    {"EmptyBrackets", "[]:650", OBEXResult_InvalidAddress, "", 0, false},
    {"JunkAfterBracket", "[::1]650", OBEXResult_InvalidAddress, "", 0, false},
    {"BracketPortEmpty", "[::1]:", OBEXResult_InvalidAddress, "", 0, false},
    {"Empty", "", OBEXResult_InvalidAddress, "", 0, false},
    {"OnlyPort", ":650", OBEXResult_InvalidAddress, "", 0, false},
};

class ParseTcpAddressTest : public testing::TestWithParam<AddressCase> {};

TEST_P(ParseTcpAddressTest, SplitsOrRefuses) {
    const AddressCase& c = GetParam();
    // Sentinels that no successful row produces, so the refused branch can tell whether anything
    // was written.
    std::string host = "untouched";
    uint16_t port = 1;
    bool ipv6 = false;
    // ASSERT ends the case on a wrong result, before its out-parameters are compared.
    ASSERT_EQ(ParseTcpAddress(c.text, host, port, ipv6), c.result);
    if (c.result == 0) {
        EXPECT_EQ(host, c.host);
        EXPECT_EQ(port, c.port);
        EXPECT_EQ(ipv6, c.ipv6);
    } else {
        // A refused text leaves the caller's values alone.
        EXPECT_EQ(host, "untouched");
        // ipv6 is not checked on refusal; only host and port must survive it.
        EXPECT_EQ(port, 1);
    }
}

INSTANTIATE_TEST_SUITE_P(Table, ParseTcpAddressTest, testing::ValuesIn(kAddressCases),
                         [](const testing::TestParamInfo<AddressCase>& info) { return info.param.name; });

struct DottedCase {
    const char* text;
    bool dotted;
};

// Exactly four decimal parts, each 0 to 255 with no leading zero, joined by single dots with
// nothing around them. Signs, spaces, letters, a fifth part or an empty part all make the text not
// dotted.
TEST(IsDottedIPv4Test, AcceptsOnlyFourPartsFrom0To255WithoutLeadingZeros) {
    const DottedCase cases[] = {
        {"192.168.0.5", true},   {"0.0.0.0", true},       {"255.255.255.255", true},
        {"10.0.199.249", true},  {"1.2.3.4", true},       {"01.2.3.4", false},
        {"1.2.3.00", false},     {"256.1.1.1", false},    {"1.2.3.260", false},
        {"1.2.3", false},        {"1.2.3.4.5", false},    {"1.2.3.4.", false},
        {".1.2.3", false},       {"1..2.3", false},       {"1.2.3.1000", false},
        {"a.b.c.d", false},      {"1.2.3.4 ", false},     {"", false},
        {"-1.2.3.4", false},     {"phone", false},
    };
    for (const DottedCase& c : cases) {
        EXPECT_EQ(IsDottedIPv4(c.text), c.dotted) << "'" << c.text << "'";
    }
}

// Known socket errors map to results of their own. Any other positive number comes back negated
// (10051 becomes -10051), and 0 or a negative number becomes -1.
TEST(MapConnectErrorTest, TableOfSocketErrors) {
    const struct {
        int socketError;
        OBEXResult result;
    } cases[] = {
        {10048, -2402}, {10049, -55}, {10054, -2404}, {10060, -1460}, {10061, -1243},
        {-1, -1},       {10051, -10051}, {10065, -10065}, {87, -87},
        // Never success, never an OBEX response code.
        {0, -1},        {-7, -1},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(MapConnectError(c.socketError), c.result) << c.socketError;
    }
}

}  // namespace
