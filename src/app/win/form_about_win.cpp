/*
 * Builds the about box and the system report it shows. The constructor only registers handlers.
 * WM_INITDIALOG then translates the dialog, sets the name font, the version and the icon, and
 * fills the rich edit box with the SystemInformation text. That text is gathered from
 * RtlGetVersion, the registry, the memory status, the Nokia cable driver and the Bluetooth
 * switches. The white brush is made once in the constructor and handed out on every
 * WM_CTLCOLORSTATIC for the top panel's controls.
 */
#include "app/win/form_about_win.h"

#include <array>
#include <cmath>
#include <cwchar>
#include <optional>

#include "app/win/product_links.h"
#include "app/win/resource_ids.h"
#include "app/win/translate_win.h"
#include "transport/win/nokia_usb_win.h"
#include "vantrel_version.h"
#include "ui/dpi.h"

namespace {

// Formats into a fixed 256-character buffer and returns the text up to its first terminator; the
// formats used in this file stay short.
std::wstring Format(const wchar_t* format, ...) {
    std::array<wchar_t, 256> buffer{};
    va_list arguments;
    va_start(arguments, format);
    std::vswprintf(buffer.data(), buffer.size(), format, arguments);
    va_end(arguments);
    return buffer.data();
}

// Returns a REG_SZ value with its leading spaces removed, so "  Foo CPU" becomes "Foo CPU". It
// returns empty when the key cannot be opened, the query fails or the value is of another type.
std::wstring RegistryText(HKEY root, const wchar_t* path, const wchar_t* name) {
    HKEY opened = nullptr;
    if (::RegOpenKeyExW(root, path, 0, KEY_READ, &opened) != ERROR_SUCCESS) return {};
    TRegistryKey key(opened);
    std::array<wchar_t, 256> value{};
    DWORD size = sizeof(value) - sizeof(wchar_t);  // room for a terminator the registry may leave out
    DWORD type = 0;
    if (::RegQueryValueExW(key.Get(), name, nullptr, &type, reinterpret_cast<BYTE*>(value.data()), &size) !=
            ERROR_SUCCESS ||
        type != REG_SZ) {
        return {};
    }
    std::wstring text(value.data());
    // A value made only of spaces gives an empty result.
    const size_t first = text.find_first_not_of(L' ');
    return first == std::wstring::npos ? std::wstring() : text.substr(first);
}

// IsWow64Process is looked up at run time, so a system without that export reports false instead
// of failing to load the program.
bool RunsUnderWow64() {
    using IsWow64ProcessFunction = BOOL(WINAPI*)(HANDLE, PBOOL);
    HMODULE kernel = ::GetModuleHandleW(L"kernel32.dll");
    const auto isWow64 = kernel ? reinterpret_cast<IsWow64ProcessFunction>(
                                      reinterpret_cast<void*>(::GetProcAddress(kernel, "IsWow64Process")))
                                : nullptr;
    BOOL wow64 = FALSE;
    return isWow64 && isWow64(::GetCurrentProcess(), &wow64) && wow64;
}

// Below 1 GiB the size is rounded up to whole megabytes, so 536870912 bytes gives "512 MB". Above
// that it shows gigabytes with two decimals, so 8589934592 bytes gives "8.00 GB". The leading tab
// lines the value up with the box's tab stop, and a failed query gives empty text.
std::wstring MemoryText() {
    MEMORYSTATUSEX status{};
    status.dwLength = sizeof(status);
    if (!::GlobalMemoryStatusEx(&status)) return {};
    const double bytes = static_cast<double>(status.ullTotalPhys);
    if (status.ullTotalPhys < (1ULL << 30)) {
        return Format(L"\t%.0f MB RAM", std::ceil(bytes / 1048576.0));
    }
    return Format(L"\t%2.2f GB RAM", bytes / 1073741824.0);
}

}  // namespace

// Maps the major and minor version and the product type to a name, and returns plain "Windows"
// when RtlGetVersion is missing or fails. For example, 6.1 on a workstation with "Service Pack 1"
// and build 7601 gives "Windows 7 Service Pack 1 (Build 7601)". " 64-bit" is added before the
// service pack only when this process runs under WOW64.
std::wstring OperatingSystemName() {
    // RtlGetVersion tells the truth whatever the manifest says; GetVersionEx does not.
    using RtlGetVersionFunction = LONG(WINAPI*)(OSVERSIONINFOEXW*);
    HMODULE ntdll = ::GetModuleHandleW(L"ntdll.dll");
    const auto rtlGetVersion = ntdll ? reinterpret_cast<RtlGetVersionFunction>(
                                           reinterpret_cast<void*>(::GetProcAddress(ntdll, "RtlGetVersion")))
                                     : nullptr;
    OSVERSIONINFOEXW info{};
    info.dwOSVersionInfoSize = sizeof(info);
    if (!rtlGetVersion || rtlGetVersion(&info) != 0) return L"Windows";
    const DWORD major = info.dwMajorVersion;
    const DWORD minor = info.dwMinorVersion;
    const bool workstation = info.wProductType == VER_NT_WORKSTATION;
    std::wstring name;
    if (major <= 4) name = L"Windows NT";
    else if (major == 5 && minor == 0) name = L"Windows 2000";
    else if (major == 5 && minor == 1) name = L"Windows XP";
    else if (major == 5 && minor == 2) name = workstation ? L"Windows XP" : L"Windows Server 2003";
    else if (major == 6 && minor == 0) name = workstation ? L"Windows Vista" : L"Windows Server 2008";
    else if (major == 6 && minor == 1) name = workstation ? L"Windows 7" : L"Windows Server 2008 R2";
    else if (major == 6 && minor == 2) name = workstation ? L"Windows 8" : L"Windows Server 2012";
    else if (major == 6 && minor == 3) name = workstation ? L"Windows 8.1" : L"Windows Server 2012 R2";
    else name = workstation ? Format(L"Windows %lu.%lu", major, minor) : std::wstring(L"Windows Server 2016");
    if ((major > 5 || (major == 5 && minor >= 2)) && RunsUnderWow64()) name += L" 64-bit";
    if (info.szCSDVersion[0] != L'\0') name += std::wstring(L" ") + info.szCSDVersion;
    // Only the low 16 bits of the build number are shown.
    name += Format(L" (Build %lu)", info.dwBuildNumber & 0xFFFF);
    return name;
}

// The brush lives as long as the dialog because every colour message returns it.
TFormAbout::TFormAbout(HINSTANCE instance, const TStackSwitches& switches)
    : instance_(instance), switches_(switches), bannerBrush_(::CreateSolidBrush(RGB(255, 255, 255))) {
    Messages().OnMessage(WM_INITDIALOG, [this](WPARAM, LPARAM) { return OnInitDialog(); });
    Messages().OnMessage(WM_CTLCOLORSTATIC, [this](WPARAM w, LPARAM l) { return OnControlColour(w, l); });
    Messages().OnMessage(WM_NOTIFY, [this](WPARAM, LPARAM l) { return OnNotify(l); });
}

std::wstring TFormAbout::SystemInformation() const {
    // Each title is on its own line and each value follows a tab, matching the tab stop set in
    // OnInitDialog.
    std::wstring text = Tr(std::wstring(L"Operating System:")) + L"\r\n\t" + OperatingSystemName() + L"\r\n";
    std::wstring processor = RegistryText(HKEY_LOCAL_MACHINE, L"HARDWARE\\DESCRIPTION\\System\\CentralProcessor\\0",
                                          L"ProcessorNameString");
    // When ProcessorNameString is missing or empty, the processor's Identifier value is shown
    // instead.
    if (processor.empty()) {
        processor = RegistryText(HKEY_LOCAL_MACHINE, L"HARDWARE\\DESCRIPTION\\System\\CentralProcessor\\0",
                                 L"Identifier");
    }
    text += Tr(std::wstring(L"Computer:")) + L"\r\n\t" + processor + L"\r\n" + MemoryText() + L"\r\n";
    // The cable driver section appears only when a driver version is found.
    if (const std::optional<std::wstring> cableDriver = CableDriverVersion(SystemNokiaDeviceCalls()))
        text += L"\r\nNokia Connectivity Cable Drivers\r\n\tVersion " + *cableDriver + L"\r\n";
    // The stacks' support is not part of this build yet: each reads "not found", or
    // says that the command line switched it off.
    struct TStack { const wchar_t* name; bool on; const wchar_t* switchText; };
    const std::array<TStack, 4> stacks = {{
        {L"Microsoft Bluetooth Stack", switches_.microsoft, L"-nobtms"},
        {L"WIDCOMM Bluetooth Stack", switches_.widcomm, L"-nobtwc"},
        {L"Toshiba Bluetooth Stack", switches_.toshiba, L"-nobtts"},
        {L"BlueSoleil Bluetooth Stack", switches_.blueSoleil, L"-nobtbs"},
    }};
    for (const TStack& stack : stacks) {
        text += L"\r\n" + std::wstring(stack.name) + L"\r\n\t";
        // The + binds inside the false branch alone, so a stack that is on reads "not found" and
        // one that is off reads, for example, "switched off (-nobtms)".
        text += stack.on ? Tr(std::wstring(L"not found")) : Tr(std::wstring(L"switched off")) + L" (" + stack.switchText + L")";
        text += L"\r\n";
    }
    return text;
}

LRESULT TFormAbout::OnInitDialog() {
    HWND dialog = Handle();
    TranslateWindowTree(dialog);
    const UINT dpi = WindowDpi(dialog);
    LOGFONTW name{};
    // A negative height asks for a 16-pixel character height at 96 DPI, scaled to the window's
    // DPI.
    name.lfHeight = -ScaleForDpi(16, dpi);
    name.lfWeight = FW_BOLD;
    name.lfCharSet = DEFAULT_CHARSET;
    wcscpy_s(name.lfFaceName, L"Tahoma");
    // The control does not own a font sent by WM_SETFONT, so nameFont_ keeps it alive while the
    // dialog shows it.
    nameFont_.Reset(::CreateFontIndirectW(&name));
    ::SendDlgItemMessageW(dialog, IDC_ABOUT_NAME, WM_SETFONT, reinterpret_cast<WPARAM>(nameFont_.Get()), TRUE);
    ::SetDlgItemTextW(dialog, IDC_ABOUT_VERSION, (Tr(std::wstring(L"Version")) + L" " VANTREL_VERSION_WTEXT).c_str());
    // LR_SHARED leaves the icon to the system, so it is not destroyed here.
    HICON icon = static_cast<HICON>(::LoadImageW(instance_, MAKEINTRESOURCEW(IDI_VANTREL), IMAGE_ICON,
                                                 ScaleForDpi(32, dpi), ScaleForDpi(32, dpi), LR_SHARED));
    ::SendDlgItemMessageW(dialog, IDC_ABOUT_ICON, STM_SETICON, reinterpret_cast<WPARAM>(icon), 0);

    // EM_SETBKGNDCOLOR sets the rich edit box to the button face colour so it blends with the
    // dialog.
    HWND system = ::GetDlgItem(dialog, IDC_ABOUT_SYSTEM);
    ::SendMessageW(system, EM_SETBKGNDCOLOR, FALSE, static_cast<LPARAM>(::GetSysColor(COLOR_BTNFACE)));
    // Tab stops at about a quarter of the box, so the values line up under their titles.
    PARAFORMAT2 paragraph{};
    paragraph.cbSize = sizeof(paragraph);
    paragraph.dwMask = PFM_TABSTOPS;
    paragraph.cTabCount = 1;
    // 360 twips is a quarter of an inch.
    paragraph.rgxTabs[0] = 360;  // twips
    ::SendMessageW(system, EM_SETSEL, 0, -1);
    ::SendMessageW(system, EM_SETPARAFORMAT, 0, reinterpret_cast<LPARAM>(&paragraph));
    // A wait cursor is shown while the registry, the memory status and the driver are queried, and
    // the previous cursor is restored afterwards.
    const HCURSOR previous = ::SetCursor(::LoadCursorW(nullptr, IDC_WAIT));
    ::SetWindowTextW(system, SystemInformation().c_str());
    ::SetCursor(previous);
    ::SendMessageW(system, EM_SETSEL, 0, 0);
    CentreOnOwner();
    ::SetFocus(::GetDlgItem(dialog, IDOK));
    return FALSE;  // the focus is set
}

LRESULT TFormAbout::OnControlColour(WPARAM wParam, LPARAM lParam) {
    // The top panel is white; its labels sit on white too.
    const int id = ::GetDlgCtrlID(reinterpret_cast<HWND>(lParam));
    // Only the top panel's controls get white paint; every other control gets 0.
    if (id == IDC_ABOUT_NAME || id == IDC_ABOUT_VERSION || id == IDC_ABOUT_INFO || id == IDC_ABOUT_ICON ||
        id == IDC_ABOUT_BANNER) {
        HDC dc = reinterpret_cast<HDC>(wParam);
        ::SetBkColor(dc, RGB(255, 255, 255));
        ::SetTextColor(dc, RGB(0, 0, 0));
        return reinterpret_cast<LRESULT>(bannerBrush_.Get());
    }
    return 0;
}

LRESULT TFormAbout::OnNotify(LPARAM lParam) {
    const auto* header = reinterpret_cast<const NMHDR*>(lParam);
    // Both a mouse click and Enter on the link open the product site.
    if (header->idFrom == IDC_ABOUT_LINK && (header->code == NM_CLICK || header->code == NM_RETURN)) {
        OpenInBrowser(Handle(), kProductSiteUrl);
    }
    return 0;
}
