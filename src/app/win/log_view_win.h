// The operation log at the bottom of the main window: a read-only rich edit
// ("RICHEDIT50W" from msftedit.dll) that only ever grows at its end, in three colours.
#pragma once

#include <string>

#include "common/vantrel_types.h"
#include "ui/win32_api.h"

constexpr COLORREF kLogTextColour = RGB(0, 0, 0);
constexpr COLORREF kLogSuccessColour = RGB(0, 0, 255);
constexpr COLORREF kLogFailureColour = RGB(255, 0, 0);

// Blue for the OBEX success codes 0xA0 to 0xA2, red for every other result.
COLORREF ResultColour(OBEXResult code);

class TLogView {
public:
    // Loads msftedit.dll and creates the control; false when either fails.
    bool Create(HINSTANCE instance, HWND parent, UINT id);
    HWND Handle() const { return edit_; }

    // The remote view switches logging off around its own navigation; while off, the
    // three writers do nothing.
    void SetLogging(bool on) { logging_ = on; }

    // Appends text in black (no line break added).
    void LogText(const std::wstring& text);
    // Appends the result's text and a line break, blue or red; scrolls to the end.
    void LogResult(OBEXResult code);
    // Appends text and a carriage return in red; scrolls one line.
    void LogError(const std::wstring& text);
    void Clear();

private:
    void Append(const std::wstring& text, COLORREF colour);

    HWND edit_ = nullptr;
    bool logging_ = true;
};
