/*
 * Tests the debug output sink: lines logged from several threads at once each arrive whole, a sink
 * may log and install a replacement from inside its own call, and a null sink stops delivery.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "common/debug_output.h"

namespace {

class DebugOutputTest : public testing::Test {
protected:
    // Each sink captures test locals by reference, so it is cleared here before those locals are
    // destroyed.
    void TearDown() override { SetDebugOutputSink(nullptr); }
};

TEST_F(DebugOutputTest, SinkReceivesEveryLineWhole) {
    std::mutex lock;
    std::vector<std::string> lines;
    SetDebugOutputSink([&](const std::string& text) {
        // Four threads may call the sink at once, so it guards the vector itself.
        std::lock_guard<std::mutex> guard(lock);
        lines.push_back(text);
    });
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([t] {
            for (int i = 0; i < 100; ++i)
                DebugOutput("thread " + std::to_string(t) + " line " + std::to_string(i));
        });
    }
    for (std::thread& thread : threads) thread.join();
    // 4 threads × 100 lines = 400; a lost or merged line changes the count.
    ASSERT_EQ(lines.size(), 400u);
    for (int t = 0; t < 4; ++t) {
        const std::string last = "thread " + std::to_string(t) + " line 99";
        EXPECT_NE(std::find(lines.begin(), lines.end(), last), lines.end()) << last;
    }
}

TEST_F(DebugOutputTest, SinkMayLogAndReplaceItself) {
    std::vector<std::string> lines;
    SetDebugOutputSink([&](const std::string& text) {
        lines.push_back(text);
        if (text == "first") {
            DebugOutput("from the sink");
            SetDebugOutputSink([&](const std::string& next) { lines.push_back("new: " + next); });
        }
    });
    DebugOutput("first");
    DebugOutput("second");
    // The nested line still reaches the old sink; only "second" reaches its replacement.
    const std::vector<std::string> expected = {"first", "from the sink", "new: second"};
    EXPECT_EQ(lines, expected);
}

TEST_F(DebugOutputTest, RemovedSinkNoLongerReceives) {
    int calls = 0;
    SetDebugOutputSink([&](const std::string&) { ++calls; });
    DebugOutput("one");
    SetDebugOutputSink(nullptr);
    DebugOutput("two");
    // Only "one" counts; "two" is logged after the sink was set to null.
    EXPECT_EQ(calls, 1);
}

}  // namespace
