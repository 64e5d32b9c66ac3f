// Reading another process's windows the way UI-automation tools do: messages whose
// answers hold pointers get a buffer inside the target process (VirtualAllocEx),
// and the answer is read back with ReadProcessMemory.
#pragma once

#include <string>
#include <vector>

#include "ui/handles.h"
#include "ui/win32_api.h"

// A block of memory inside another process, freed when this object goes.
class TRemoteBuffer {
public:
    TRemoteBuffer(HANDLE process, size_t size);
    ~TRemoteBuffer();
    TRemoteBuffer(const TRemoteBuffer&) = delete;
    TRemoteBuffer& operator=(const TRemoteBuffer&) = delete;

    bool Valid() const { return address_ != nullptr; }
    void* Address() const { return address_; }
    LPARAM AsLParam() const { return reinterpret_cast<LPARAM>(address_); }
    bool Write(const void* data, size_t size, size_t offset = 0);
    bool Read(void* data, size_t size, size_t offset = 0) const;

private:
    HANDLE process_;
    void* address_ = nullptr;
    size_t size_;
};

// One window of another process, with the process opened for memory access.
class TRemoteWindow {
public:
    explicit TRemoteWindow(HWND hwnd);
    HWND Handle() const { return hwnd_; }
    bool Valid() const { return process_.Valid(); }

    std::wstring Text() const;                      // WM_GETTEXT (marshalled by the system)
    std::wstring StatusBarText(int part) const;     // SB_GETTEXTW
    int StatusBarParts() const;
    int ToolBarButtonCount() const;
    std::wstring ToolBarButtonText(int command) const;
    UINT ToolBarButtonState(int command) const;     // TBSTATE_* bits
    // The rich edit's text colour at a character position (CFE_AUTOCOLOR reported as
    // the colour -1).
    bool RichEditColourAt(LONG position, COLORREF& colour) const;
    int ListViewItemCount() const;
    int ListViewColumnCount() const;
    std::wstring ListViewColumnText(int column) const;
    // LVM_GETITEMTEXTW: owner-data lists answer through their owner too.
    std::wstring ListViewItemText(int item, int subItem) const;

private:
    HWND hwnd_;
    TKernelHandle process_;
};
