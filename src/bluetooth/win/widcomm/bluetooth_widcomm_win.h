// The Widcomm stack's Win32 half: which mode the program runs in (a 32-bit
// program on 32-bit Windows loads the wrapper library; anything on 64-bit Windows
// starts Wrenhost.exe), the wrapper library bound by name, and the pipe client.
#pragma once

#include <memory>
#include <string>

#include "widcomm/widcomm_stack.h"

// Library mode: the wrapper library at `path` with its 19 exports; null when it
// cannot be loaded or lacks one of them.
std::unique_ptr<TWidcommBackend> LoadWidcommLibrary(const std::wstring& path);

// Host mode: starts "Wrenhost.exe" from `folder` by its full path, waits for its
// pipe up to `waitMs`, and talks only to the pipe that process serves (a pipe
// another process created first is never used). Null when the host did not start
// or its pipe did not appear in time.
std::unique_ptr<TWidcommBackend> StartWidcommHost(const std::wstring& folder, uint32_t waitMs = 10000);

// The program's own folder, with a trailing backslash.
std::wstring ProgramFolder();

// The stack as the bitness decides: host mode on 64-bit Windows, otherwise the
// wrapper library the kit library's version asks for ("Wrenlegacy.DLL" for 1.0 to
// 1.3, "Wrenlink.DLL" for the others), both from the program's folder. Null when
// the stack's libraries are missing; `why` then says what was missing.
std::unique_ptr<TBluetoothStackBTWC> LoadWidcommStack(std::string& why);
