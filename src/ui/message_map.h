// One handler per message and one per command: the table a window or dialog procedure
// dispatches through, so no procedure grows into a long switch.
#pragma once

#include <functional>
#include <unordered_map>

#include "ui/win32_api.h"

class TMessageMap {
public:
    using TMessageHandler = std::function<LRESULT(WPARAM, LPARAM)>;
    // code: the notification code (0 for menus, 1 for accelerators, BN_CLICKED ...).
    using TCommandHandler = std::function<void(UINT code)>;

    void OnMessage(UINT message, TMessageHandler handler) { messages_[message] = std::move(handler); }
    void OnCommand(UINT id, TCommandHandler handler) { commands_[id] = std::move(handler); }

    // WM_COMMAND goes to the command's handler first; everything else to its message
    // handler. False when neither exists.
    bool Dispatch(UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result) const {
        if (message == WM_COMMAND) {
            const auto command = commands_.find(LOWORD(wParam));
            if (command != commands_.end()) {
                command->second(HIWORD(wParam));
                result = 0;
                return true;
            }
        }
        const auto handler = messages_.find(message);
        if (handler == messages_.end()) return false;
        result = handler->second(wParam, lParam);
        return true;
    }

private:
    std::unordered_map<UINT, TMessageHandler> messages_;
    std::unordered_map<UINT, TCommandHandler> commands_;
};
