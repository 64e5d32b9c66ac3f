// The portable halves of finding an installed Bluetooth stack: the comparisons the
// Win32 look-ups (running processes, their modules, present devices) make, and the
// process-id list that grows until every process fits.
#pragma once

#include <cstdint>
#include <functional>
#include <string_view>
#include <vector>

// True when the file-name part of `executablePath` (after the last '\' or '/'),
// upper-cased, equals `upperName` ("BTTRAY.EXE").
bool ProcessFileNameIs(std::string_view executablePath, std::string_view upperName);

// A module path worth keeping: it holds a ':' (a drive) and no '?' (the kernel's
// "\??\" paths and names the system could not convert).
bool ModulePathUsable(std::string_view path);

// A present device's instance ID ("BTH\MS_BTHBRB\7&1A2B&0&1") matches `prefix`
// when the text after its first '\', upper-cased over the prefix's length, equals
// it; an empty prefix matches every device.
bool DeviceInstanceMatches(std::string_view instanceId, std::string_view prefix);

// Calls `enumerate(ids, bytes, bytesReturned)` (the shape of the system's process
// enumeration) with a buffer that doubles while the answer fills it, so no
// process is left out however many run. Empty when `enumerate` fails or the list
// would pass a million entries.
std::vector<uint32_t> ReadWholeIdList(const std::function<bool(uint32_t*, uint32_t, uint32_t&)>& enumerate);
