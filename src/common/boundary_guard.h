// One guard for every place where our code is called by the system: window and dialog
// procedures, thread entries, DLL exports, pipe handlers. An exception must never
// unwind into user32 or the loader; here it becomes a result and a debug line.
#pragma once

#include <exception>
#include <string>
#include <type_traits>
#include <utility>

#include "common/debug_output.h"

// Runs `body` and returns what it returns. An escaped exception is written to the debug
// output with `where` and turned into `onException`.
template <class Body, class Result = std::invoke_result_t<Body>>
Result GuardBoundary(const char* where, Result onException, Body&& body) noexcept {
    try {
        return std::forward<Body>(body)();
    } catch (const std::exception& error) {
        try { DebugOutput(std::string(where) + ": exception stopped at the boundary: " + error.what()); }
        catch (...) {}
    } catch (...) {
        try { DebugOutput(std::string(where) + ": unknown exception stopped at the boundary"); }
        catch (...) {}
    }
    return onException;
}
