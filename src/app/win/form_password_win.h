// The authentication dialog a phone's password challenge opens: the realm, the user
// id when the phone asks for one, and the password. The typed password goes
// straight to the client and every buffer that held it is wiped; it is never kept
// by the dialog, logged or stored.
#pragma once

#include "obex/obex_client.h"
#include "ui/dialog.h"

class TFormPassword final : public TDialog {
public:
    explicit TFormPassword(TOBEXClient& client);
    // Shows the dialog for the client's pending challenge; on OK the user id (when
    // asked for) and the password are handed to the client. False when cancelled.
    bool Ask(HINSTANCE instance, HWND owner);

private:
    LRESULT OnInit();
    void OnOk();

    TOBEXClient& client_;
};
