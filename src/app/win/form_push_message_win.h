// The push-message dialog: message type, recipient and text of a new message. "Save
// draft" and "Send" both close it with OK; the target folder tells which was pressed.
#pragma once

#include "ui/win32_api.h"

#include <cstdint>
#include <string>

#include "ui/dialog.h"

// The longest message text the dialog takes.
constexpr int PushMessageMaxChars = 20000;

class TFormPushMessage final : public TDialog {
public:
    TFormPushMessage();

    // True when "Save draft" or "Send" closed the dialog.
    bool Execute(HWND owner);

    uint8_t getMessageType() const { return messageType_; }   // 0 SMS_GSM, 1 SMS_CDMA
    const std::u16string& getRecipientName() const { return recipientName_; }
    const std::u16string& getRecipientAddressing() const { return recipientAddressing_; }
    const std::u16string& getMessage() const { return message_; }
    const std::u16string& gettargetFolder() const { return targetFolder_; }   // "draft" or "outbox"

private:
    LRESULT OnInitDialog();
    void buttonDraftClick();
    void buttonSendClick();
    void TakeFields();

    uint8_t messageType_ = 0;
    std::u16string recipientName_;
    std::u16string recipientAddressing_;
    std::u16string message_;
    std::u16string targetFolder_;
};
