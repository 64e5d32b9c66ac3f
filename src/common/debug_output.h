// Debug output: the developer's trace, never shown to the user. OutputDebugString on
// Windows, standard error (when VANTREL_DEBUG is set) elsewhere; tests may capture it.
// Nothing secret (passwords, digests' inputs) is ever written here.
#pragma once

#include <functional>
#include <string>

void DebugOutput(const std::string& text);
// Replaces the sink (nullptr restores the default). For tests and the CLI's -v.
void SetDebugOutputSink(std::function<void(const std::string&)> sink);

// The platform's own channel, used when no sink is set (debug_output_posix.cpp,
// debug_output_win.cpp).
void DefaultDebugOutput(const std::string& text);
