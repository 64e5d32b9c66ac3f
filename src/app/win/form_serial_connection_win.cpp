/*
 * Edits one serial connection: its COM port, phone type and largest packet size. The form works on
 * a copy of the entry, or on a default entry when it is created without one, and fills the
 * controls from it on init. OK parses the port and the packet box and writes all three fields only
 * when both parse. EditSerialConnection copies the result back to the caller only when the dialog
 * ends with IDOK.
 */
#include "app/win/form_serial_connection_win.h"

#include <array>
#include <string>

#include "app/connection_rules.h"
#include "app/win/serial_connection_ids.h"
#include "app/win/translate_win.h"
#include "transport/serial_at.h"
#include "ui/wide_text.h"

namespace {

// The type list, top to bottom.
constexpr std::array<uint8_t, 9> kPhoneTypes = {
    PhoneType_PlainOBEX, PhoneType_Nokia,   PhoneType_SonyEricsson, PhoneType_Siemens, PhoneType_Motorola,
    PhoneType_Sharp,     PhoneType_Samsung, PhoneType_LG,           PhoneType_Generic,
};

// The packet-size bounds are applied twice: as the spin box range and as the clamp in
// ParsePacketBox.
constexpr int kSmallestPacket = 255;
constexpr int kLargestPacket = 65535;
constexpr int kPacketStep = 1024;

std::wstring ControlText(HWND dialog, int id) {
    HWND control = ::GetDlgItem(dialog, id);
    const int length = ::GetWindowTextLengthW(control);
    std::wstring text(static_cast<size_t>(length > 0 ? length : 0) + 1, L'\0');
    const int copied = ::GetWindowTextW(control, text.data(), static_cast<int>(text.size()));
    text.resize(static_cast<size_t>(copied > 0 ? copied : 0));
    return text;
}

// The packet box: decimal digits only, brought into the spin box's range; false
// for an empty or non-numeric text.
bool ParsePacketBox(const std::wstring& text, uint16_t& size) {
    // At most nine digits keeps the running value within a 32-bit long (999,999,999 at most).
    if (text.empty() || text.size() > 9) return false;
    long value = 0;
    for (wchar_t c : text) {
        if (c < L'0' || c > L'9') return false;
        value = value * 10 + (c - L'0');
    }
    // Out-of-range numbers are clamped rather than refused. For example, "100" becomes 255 and
    // "70000" becomes 65535.
    if (value < kSmallestPacket) value = kSmallestPacket;
    if (value > kLargestPacket) value = kLargestPacket;
    size = static_cast<uint16_t>(value);
    return true;
}

}  // namespace

// A null item gives a default entry and marks the form fresh, so OnInitDialog puts defaults in the
// controls instead of the entry's values.
TFormAddCOM::TFormAddCOM(const TSerialConnItem* item) : item_(item ? *item : TSerialConnItem{}), fresh_(item == nullptr) {
    Messages().OnMessage(WM_INITDIALOG, [this](WPARAM, LPARAM) { return OnInitDialog(); });
    Messages().OnCommand(IDOK, [this](UINT) { OnOk(); });
}

LRESULT TFormAddCOM::OnInitDialog() {
    HWND dialog = Handle();
    TranslateWindowTree(dialog);
    HWND types = ::GetDlgItem(dialog, IDC_SERIAL_TYPE);
    // Names are added in kPhoneTypes order, so a list index maps straight back through that array.
    for (uint8_t code : kPhoneTypes) {
        ::SendMessageW(types, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(Tr(WideFromUtf8(PhoneTypeName(code))).c_str()));
    }
    FillPorts();
    ::SendDlgItemMessageW(dialog, IDC_SERIAL_PORT, CB_LIMITTEXT, 16, 0);
    ::SendDlgItemMessageW(dialog, IDC_SERIAL_PACKET, EM_SETLIMITTEXT, 5, 0);
    HWND spin = ::GetDlgItem(dialog, IDC_SERIAL_PACKET_SPIN);
    ::SendMessageW(spin, UDM_SETRANGE32, kSmallestPacket, kLargestPacket);
    // With one acceleration step at 0 seconds, each spin click moves the packet size by 1024.
    UDACCEL step{0, kPacketStep};
    ::SendMessageW(spin, UDM_SETACCEL, 1, reinterpret_cast<LPARAM>(&step));
    // A new entry starts on the first listed port, plain OBEX and a 1024-byte packet; an existing
    // one shows its own values.
    if (fresh_) {
        ::SendDlgItemMessageW(dialog, IDC_SERIAL_PORT, CB_SETCURSEL, 0, 0);
        SelectPhoneType(PhoneType_PlainOBEX);
        ::SendMessageW(spin, UDM_SETPOS32, 0, 1024);
    } else {
        ::SetDlgItemTextW(dialog, IDC_SERIAL_PORT, (L"COM" + std::to_wstring(item_.port)).c_str());
        SelectPhoneType(item_.phoneType);
        ::SendMessageW(spin, UDM_SETPOS32, 0, item_.maxPacketSize);
    }
    CentreOnOwner();
    return TRUE;   // the system puts the focus on the port box
}

void TFormAddCOM::FillPorts() {
    // The system's serial ports: the data of each value under SERIALCOMM ("COM1", ...).
    HKEY key = nullptr;
    if (::RegOpenKeyExW(HKEY_LOCAL_MACHINE, L"HARDWARE\\DEVICEMAP\\SERIALCOMM", 0, KEY_READ, &key) != ERROR_SUCCESS) {
        return;
    }
    HWND ports = ::GetDlgItem(Handle(), IDC_SERIAL_PORT);
    // The 1024 cap bounds the loop even if the key never reports ERROR_NO_MORE_ITEMS.
    for (DWORD index = 0; index < 1024; ++index) {
        wchar_t name[256] = {};
        DWORD nameChars = 256;
        wchar_t data[64] = {};
        // Registry text is not guaranteed to end in a terminator, so one element is held back and
        // the string is terminated by hand below.
        DWORD dataBytes = sizeof(data) - sizeof(wchar_t);   // room for the terminator
        DWORD type = 0;
        const LONG result = ::RegEnumValueW(key, index, name, &nameChars, nullptr, &type,
                                            reinterpret_cast<BYTE*>(data), &dataBytes);
        if (result == ERROR_NO_MORE_ITEMS) break;
        // ERROR_MORE_DATA, for a name or value that does not fit the buffers, lands here and is
        // skipped.
        if (result != ERROR_SUCCESS || type != REG_SZ) continue;   // too long or not text: not a port name
        data[dataBytes / sizeof(wchar_t)] = L'\0';
        if (data[0] != L'\0') ::SendMessageW(ports, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(data));
    }
    ::RegCloseKey(key);
}

uint8_t TFormAddCOM::SelectedPhoneType() const {
    const LRESULT index = ::SendDlgItemMessageW(Handle(), IDC_SERIAL_TYPE, CB_GETCURSEL, 0, 0);
    // CB_ERR (-1), meaning no selection, or any index outside the table, falls back to the first
    // type.
    if (index < 0 || static_cast<size_t>(index) >= kPhoneTypes.size()) return kPhoneTypes[0];
    return kPhoneTypes[static_cast<size_t>(index)];
}

void TFormAddCOM::SelectPhoneType(uint8_t code) {
    WPARAM index = 0;
    // A code that is not in the table leaves the index at 0, which selects the first type.
    for (size_t i = 0; i < kPhoneTypes.size(); ++i) {
        if (kPhoneTypes[i] == code) index = i;
    }
    ::SendDlgItemMessageW(Handle(), IDC_SERIAL_TYPE, CB_SETCURSEL, index, 0);
}

void TFormAddCOM::OnOk() {
    HWND dialog = Handle();
    const std::wstring portText = ControlText(dialog, IDC_SERIAL_PORT);
    uint16_t port = 0;
    // COM0 is refused too: it would be stored as port - 1 and read back as COM256.
    if (!ParseComPortText(std::u16string(portText.begin(), portText.end()), port)) {
        ::MessageBoxW(dialog, Tr(L"Invalid COM Port"), L"Vantrel", MB_OK | MB_ICONERROR);
        ::SendMessageW(dialog, WM_NEXTDLGCTL, reinterpret_cast<WPARAM>(::GetDlgItem(dialog, IDC_SERIAL_PORT)), TRUE);
        return;
    }
    uint16_t packetSize = 0;
    // A packet text that is empty or not a number only beeps and puts the focus back on the packet
    // box.
    if (!ParsePacketBox(ControlText(dialog, IDC_SERIAL_PACKET), packetSize)) {
        ::MessageBeep(MB_ICONWARNING);
        ::SendMessageW(dialog, WM_NEXTDLGCTL, reinterpret_cast<WPARAM>(::GetDlgItem(dialog, IDC_SERIAL_PACKET)), TRUE);
        return;
    }
    // The entry changes only after both the port and the packet size have parsed.
    item_.port = port;
    item_.phoneType = SelectedPhoneType();
    item_.maxPacketSize = packetSize;
    End(IDOK);
}

bool EditSerialConnection(HWND owner, TSerialConnItem& item, bool fresh) {
    // A fresh edit passes no entry, so the form starts from defaults and ignores what item holds.
    TFormAddCOM form(fresh ? nullptr : &item);
    if (form.RunModal(::GetModuleHandleW(nullptr), IDD_SERIAL_CONNECTION, owner) != IDOK) return false;
    // Cancel or a failed RunModal returns before this line, so item is written only on OK.
    item = form.Item();
    return true;
}
