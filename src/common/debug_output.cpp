// The replaceable sink behind DebugOutput.
#include "common/debug_output.h"

#include <memory>
#include <mutex>

namespace {

using TSink = std::function<void(const std::string&)>;

// Held while a line is written, so lines from several threads never interleave;
// recursive so a sink may itself log without deadlocking.
std::recursive_mutex& SinkLock() {
    static std::recursive_mutex lock;
    return lock;
}

std::shared_ptr<const TSink>& CurrentSink() {
    static std::shared_ptr<const TSink> sink;
    return sink;
}

}  // namespace

void DebugOutput(const std::string& text) {
    std::lock_guard<std::recursive_mutex> lock(SinkLock());
    // A copy keeps the sink alive even if it replaces itself while running.
    const std::shared_ptr<const TSink> sink = CurrentSink();
    if (sink) {
        (*sink)(text);
    } else {
        DefaultDebugOutput(text);
    }
}

void SetDebugOutputSink(std::function<void(const std::string&)> sink) {
    std::lock_guard<std::recursive_mutex> lock(SinkLock());
    if (sink) {
        CurrentSink() = std::make_shared<const TSink>(std::move(sink));
    } else {
        CurrentSink().reset();
    }
}
