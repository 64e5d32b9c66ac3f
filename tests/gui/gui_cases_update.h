// The update check's GUI cases: "Check for Update..." against local HTTP servers.
#pragma once

#include <string>
#include <vector>

// Runs Vantrel.exe at `program` and checks each answer's message box; returns the
// failures (empty: passed). `screenshot` saves the screen under a name.
std::vector<std::string> RunUpdateCheckCase(const std::wstring& program,
                                            void (*screenshot)(const std::wstring& name));
