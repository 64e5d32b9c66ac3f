/*
 * Reads controls that belong to another process. TRemoteBuffer allocates memory inside the target
 * process, and Write and Read copy bytes in and out at an offset. TRemoteWindow opens the window's
 * owning process. It sends messages through Send, which gives up on a hung target. When a message
 * needs a structure or text buffer in the target's address space, the request is written into a
 * TRemoteBuffer and the buffer's address is passed as lParam. The answer is then read back from
 * the same buffer.
 */
#include "remote_process.h"

#include <array>

namespace {

// Milliseconds a single message may take before Send gives up.
constexpr UINT kSendTimeout = 5000;

// Yields 0 on timeout or failure, so callers cannot tell a genuine zero answer from a failed send.
LRESULT Send(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    DWORD_PTR result = 0;
    if (!::SendMessageTimeoutW(hwnd, message, wParam, lParam, SMTO_ABORTIFHUNG, kSendTimeout, &result)) return 0;
    return static_cast<LRESULT>(result);
}

}  // namespace

// address_ stays null when allocation fails, and Write and Read then return false.
TRemoteBuffer::TRemoteBuffer(HANDLE process, size_t size) : process_(process), size_(size) {
    address_ = ::VirtualAllocEx(process, nullptr, size, MEM_COMMIT | MEM_RESERVE, PAGE_READWRITE);
}

TRemoteBuffer::~TRemoteBuffer() {
    // MEM_RELEASE requires a size of 0 and frees the whole region.
    if (address_) ::VirtualFreeEx(process_, address_, 0, MEM_RELEASE);
}

bool TRemoteBuffer::Write(const void* data, size_t size, size_t offset) {
    // The range check is ordered so the sum cannot overflow: offset is checked first, then size
    // against the room left. With size_ 10, offset 8 and size 4, 4 > 2 rejects the write.
    if (!address_ || offset > size_ || size > size_ - offset) return false;
    SIZE_T written = 0;
    return ::WriteProcessMemory(process_, static_cast<char*>(address_) + offset, data, size, &written) &&
           written == size;
}

bool TRemoteBuffer::Read(void* data, size_t size, size_t offset) const {
    // The same bounds rule as Write, and a short read counts as failure.
    if (!address_ || offset > size_ || size > size_ - offset) return false;
    SIZE_T read = 0;
    return ::ReadProcessMemory(process_, static_cast<const char*>(address_) + offset, data, size, &read) &&
           read == size;
}

TRemoteWindow::TRemoteWindow(HWND hwnd) : hwnd_(hwnd) {
    DWORD processId = 0;
    ::GetWindowThreadProcessId(hwnd, &processId);
    // The VM rights are what VirtualAllocEx and ReadProcessMemory/WriteProcessMemory need for
    // TRemoteBuffer.
    process_.Reset(::OpenProcess(PROCESS_VM_OPERATION | PROCESS_VM_READ | PROCESS_VM_WRITE |
                                     PROCESS_QUERY_INFORMATION, FALSE, processId));
}

// The system copies WM_GETTEXT text across processes, so a local buffer works here. The buffer
// holds length+1 for the terminator, and the result is cut to the copied count; a length of 5
// gives a 6-character buffer trimmed to 5.
std::wstring TRemoteWindow::Text() const {
    const LRESULT length = Send(hwnd_, WM_GETTEXTLENGTH, 0, 0);
    if (length <= 0) return {};
    std::wstring text(static_cast<size_t>(length) + 1, L'\0');
    const LRESULT copied = Send(hwnd_, WM_GETTEXT, text.size(), reinterpret_cast<LPARAM>(text.data()));
    text.resize(copied > 0 ? static_cast<size_t>(copied) : 0);
    return text;
}

std::wstring TRemoteWindow::StatusBarText(int part) const {
    const LRESULT info = Send(hwnd_, SB_GETTEXTLENGTHW, static_cast<WPARAM>(part), 0);
    // The low word is the length in characters; the high word carries drawing flags.
    const size_t length = LOWORD(info);
    TRemoteBuffer buffer(process_.Get(), (length + 1) * sizeof(wchar_t));
    if (!buffer.Valid()) return {};
    Send(hwnd_, SB_GETTEXTW, static_cast<WPARAM>(part), buffer.AsLParam());
    std::wstring text(length, L'\0');
    // A length of 0 reads nothing and returns an empty text.
    if (length > 0 && !buffer.Read(text.data(), length * sizeof(wchar_t))) return {};
    return text;
}

int TRemoteWindow::StatusBarParts() const {
    return static_cast<int>(Send(hwnd_, SB_GETPARTS, 0, 0));
}

int TRemoteWindow::ToolBarButtonCount() const { return static_cast<int>(Send(hwnd_, TB_BUTTONCOUNT, 0, 0)); }

std::wstring TRemoteWindow::ToolBarButtonText(int command) const {
    // With lParam 0 the message only reports the length, excluding the terminator; the second send
    // fills the buffer.
    const LRESULT length = Send(hwnd_, TB_GETBUTTONTEXTW, static_cast<WPARAM>(command), 0);
    if (length <= 0) return {};
    TRemoteBuffer buffer(process_.Get(), (static_cast<size_t>(length) + 1) * sizeof(wchar_t));
    if (!buffer.Valid()) return {};
    Send(hwnd_, TB_GETBUTTONTEXTW, static_cast<WPARAM>(command), buffer.AsLParam());
    std::wstring text(static_cast<size_t>(length), L'\0');
    if (!buffer.Read(text.data(), text.size() * sizeof(wchar_t))) return {};
    return text;
}

UINT TRemoteWindow::ToolBarButtonState(int command) const {
    const LRESULT state = Send(hwnd_, TB_GETSTATE, static_cast<WPARAM>(command), 0);
    // A negative answer, as for an unknown command, becomes 0.
    return state < 0 ? 0 : static_cast<UINT>(state);
}

bool TRemoteWindow::RichEditColourAt(LONG position, COLORREF& colour) const {
    // Selecting one character and asking for the selection's format: the same calls a
    // screen reader makes. The log is read-only, so the selection is all that changes.
    TRemoteBuffer range(process_.Get(), sizeof(CHARRANGE));
    TRemoteBuffer format(process_.Get(), sizeof(CHARFORMAT2W));
    if (!range.Valid() || !format.Valid()) return false;
    const CHARRANGE selection{position, position + 1};
    CHARFORMAT2W request{};
    request.cbSize = sizeof(request);
    request.dwMask = CFM_COLOR;
    if (!range.Write(&selection, sizeof(selection)) || !format.Write(&request, sizeof(request))) return false;
    Send(hwnd_, EM_EXSETSEL, 0, range.AsLParam());
    Send(hwnd_, EM_GETCHARFORMAT, SCF_SELECTION, format.AsLParam());
    CHARFORMAT2W answer{};
    const bool read = format.Read(&answer, sizeof(answer));
    // Leave the caret at the end again, where the log keeps it.
    const CHARRANGE end{-1, -1};
    if (range.Write(&end, sizeof(end))) Send(hwnd_, EM_EXSETSEL, 0, range.AsLParam());
    if (!read) return false;
    // -1 marks automatic colour, which has no fixed crTextColor.
    colour = (answer.dwEffects & CFE_AUTOCOLOR) ? static_cast<COLORREF>(-1) : answer.crTextColor;
    return true;
}

int TRemoteWindow::ListViewItemCount() const { return static_cast<int>(Send(hwnd_, LVM_GETITEMCOUNT, 0, 0)); }

int TRemoteWindow::ListViewColumnCount() const {
    // The column count comes from the list's header control; with no header it is 0.
    HWND header = reinterpret_cast<HWND>(Send(hwnd_, LVM_GETHEADER, 0, 0));
    return header ? static_cast<int>(Send(header, HDM_GETITEMCOUNT, 0, 0)) : 0;
}

std::wstring TRemoteWindow::ListViewColumnText(int column) const {
    constexpr size_t kChars = 128;
    TRemoteBuffer buffer(process_.Get(), sizeof(LVCOLUMNW) + kChars * sizeof(wchar_t));
    if (!buffer.Valid()) return {};
    LVCOLUMNW request{};
    request.mask = LVCF_TEXT;
    request.pszText = reinterpret_cast<LPWSTR>(static_cast<char*>(buffer.Address()) + sizeof(LVCOLUMNW));
    request.cchTextMax = kChars;
    if (!buffer.Write(&request, sizeof(request))) return {};
    if (!Send(hwnd_, LVM_GETCOLUMNW, static_cast<WPARAM>(column), buffer.AsLParam())) return {};
    std::array<wchar_t, kChars> text{};
    if (!buffer.Read(text.data(), sizeof(text), sizeof(LVCOLUMNW))) return {};
    // Forces termination in case the text filled all 128 characters.
    text.back() = L'\0';
    return text.data();
}

std::wstring TRemoteWindow::ListViewItemText(int item, int subItem) const {
    constexpr size_t kChars = 260;
    TRemoteBuffer buffer(process_.Get(), sizeof(LVITEMW) + kChars * sizeof(wchar_t));
    if (!buffer.Valid()) return {};
    LVITEMW request{};
    request.iSubItem = subItem;
    request.pszText = reinterpret_cast<LPWSTR>(static_cast<char*>(buffer.Address()) + sizeof(LVITEMW));
    request.cchTextMax = kChars;
    if (!buffer.Write(&request, sizeof(request))) return {};
    const auto length = Send(hwnd_, LVM_GETITEMTEXTW, static_cast<WPARAM>(item), buffer.AsLParam());
    // An empty or failed answer returns before any read.
    if (length <= 0) return {};
    std::array<wchar_t, kChars> text{};
    if (!buffer.Read(text.data(), sizeof(text), sizeof(LVITEMW))) return {};
    // Forces termination when the text fills the whole 260-character buffer.
    text.back() = L'\0';
    return text.data();
}
