// The serial connection editor ("Serial Connection"): the COM port a phone cable
// sits on, the kind of phone behind it and the largest packet sent to it. Opened by
// the settings dialog's "Add" and "Edit" of its serial list.
#pragma once

#include <cstdint>

#include "app/settings.h"
#include "ui/dialog.h"

class TFormAddCOM final : public TDialog {
public:
    // `item` fills the boxes; null for a new connection (the system's first port,
    // the first phone type, packets of 1024 bytes).
    explicit TFormAddCOM(const TSerialConnItem* item);
    // The entry as OK took it from the boxes.
    const TSerialConnItem& Item() const { return item_; }

    // The phone type code of the type list's selection (the first type when none).
    uint8_t SelectedPhoneType() const;
    // Selects the type with this code; an unknown code selects the first type.
    void SelectPhoneType(uint8_t code);

private:
    LRESULT OnInitDialog();
    void FillPorts();
    void OnOk();

    TSerialConnItem item_;
    bool fresh_;
};

// Shows the editor; on OK stores the boxes into `item` and returns true. `fresh`:
// a new connection, `item` is not shown.
bool EditSerialConnection(HWND owner, TSerialConnItem& item, bool fresh);
