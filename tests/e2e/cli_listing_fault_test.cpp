// `ls` against a phone whose listing the reader has to give up on: a peer
// scripted in the test answers CONNECT and then the listing GET with a text of
// its choosing. What was read before the fault is printed; the run then fails.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>
#include <thread>
#include <vector>

#include "e2e/e2e_support.h"
#include "obex/result_text.h"

namespace {

using e2e::SendAll;

using e2e::CliKind;
using e2e::ProcessResult;

bool ReadExactly(int fd, uint8_t* data, size_t count) {
    size_t done = 0;
    while (done < count) {
        const ssize_t n = ::recv(fd, data + done, count - done, 0);
        if (n <= 0) return false;
        done += static_cast<size_t>(n);
    }
    return true;
}

// One connection: CONNECT gets a success with a Connection Id, any GET gets the
// listing in one End of Body, everything else a plain success; until the client
// closes.
class ListingPeer {
public:
    explicit ListingPeer(std::string listing) : listing_(std::move(listing)) {
        listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof a;
        if (::bind(listener_, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 && ::listen(listener_, 1) == 0 &&
            ::getsockname(listener_, reinterpret_cast<sockaddr*>(&a), &length) == 0) {
            port_ = ntohs(a.sin_port);
        }
        thread_ = std::thread([this] { Serve(); });
    }
    ~ListingPeer() {
        ::shutdown(listener_, SHUT_RDWR);
        thread_.join();
        ::close(listener_);
    }
    uint16_t Port() const { return port_; }

private:
    void Serve() {
        const int fd = ::accept(listener_, nullptr, nullptr);
        if (fd < 0) return;
        uint8_t head[3];
        std::vector<uint8_t> rest;
        while (ReadExactly(fd, head, 3)) {
            const size_t length = (size_t(head[1]) << 8) | head[2];
            if (length < 3) break;
            rest.resize(length - 3);
            if (!ReadExactly(fd, rest.data(), rest.size())) break;
            if (head[0] == 0x80) {   // CONNECT: version, flags, 32767, Connection Id 1
                SendAll(fd, {0xA0, 0x00, 0x0C, 0x10, 0x00, 0x7F, 0xFF, 0xCB, 0x00, 0x00, 0x00, 0x01});
            } else if (head[0] == 0x83) {
                const size_t total = 3 + 3 + listing_.size();
                std::vector<uint8_t> answer;
                answer.reserve(total);
                answer = {0xA0, uint8_t(total >> 8), uint8_t(total), 0x49, uint8_t((total - 3) >> 8),
                          uint8_t(total - 3)};
                answer.insert(answer.end(), listing_.begin(), listing_.end());
                SendAll(fd, answer);
            } else {
                SendAll(fd, {0xA0, 0x00, 0x03});
            }
        }
        ::close(fd);
    }

    std::string listing_;
    int listener_ = -1;
    uint16_t port_ = 0;
    std::thread thread_;
};

class CliListingFault : public ::testing::TestWithParam<CliKind> {};

TEST_P(CliListingFault, PrintsTheEntriesReadThenFails) {
    // Two records, then the second one's content nests deeper than any listing has reason to.
    std::string deep;
    for (int i = 0; i < 100; ++i) deep += "<x>";
    const std::string listing = "<folder-listing version=\"1.0\"><parent-folder/>"
                                "<file name=\"first.txt\" size=\"12\" modified=\"20240102T030405Z\"/>"
                                "<folder name=\"second\">" + deep + "</folder-listing>";
    ListingPeer peer(listing);
    ASSERT_NE(peer.Port(), 0);
    e2e::ScratchDir local("local");
    const ProcessResult r =
        e2e::RunCli(GetParam(), local.Path(),
                    {"--tcp", e2e::LoopbackAddress("127.0.0.1", peer.Port()), "--timeout", "10", "ls", "mkdir", "x"},
                    120);
    EXPECT_EQ(r.exitCode, 1) << r.out << r.err;
    EXPECT_EQ(r.out, "f\t12\t2024-01-02 03:04:05\t-\tfirst.txt\nd\t-\t-\t-\tsecond\n");
    EXPECT_NE(r.err.find("vantrel-cli: ls: " + ResultLogText(OBEXResult_ListingUnparsable)), std::string::npos) << r.err;
}

std::string KindName(const ::testing::TestParamInfo<CliKind>& info) { return info.param.name; }

INSTANTIATE_TEST_SUITE_P(Scripted, CliListingFault, ::testing::ValuesIn(e2e::AvailableClis()), KindName);

}  // namespace
