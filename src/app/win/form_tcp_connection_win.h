// The TCP connection editor ("TCP Connection": name, address, port) and the port
// prompt asked when a stored TCP connection has port 0.
#pragma once

#include <cstdint>
#include <string>

#include "app/settings.h"
#include "ui/dialog.h"

class TFormAddTCP final : public TDialog {
public:
    // `item` fills the boxes (an empty item: a new connection, port "650").
    explicit TFormAddTCP(const TTCPCheckListItem& item);
    // The entry as accepted by OK.
    const TTCPCheckListItem& Item() const { return item_; }

private:
    LRESULT OnInit();
    void OnOk();

    TTCPCheckListItem item_;
};

class TFormPortPrompt final : public TDialog {
public:
    // Asks until a port from 1 to 65535 is typed; false when cancelled.
    static bool Ask(HINSTANCE instance, HWND owner, uint16_t& port);

private:
    TFormPortPrompt();
    LRESULT OnInit();
    void OnOk();

    uint16_t port_ = 0;
};

// The text of a dialog control.
std::wstring DialogItemText(HWND dialog, int id);
