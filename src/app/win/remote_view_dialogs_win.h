// The phone pane's small dialogs: the one-line prompt ("Change folder", "Create
// folder", "Copy to", "Move to", "Get a file") and the capability viewer
// TFormCapability ("Capability Object" / "Device Information").
#pragma once

#include <string>
#include <vector>

#include "obex/folder_listing.h"
#include "ui/dialog.h"

class TFormInputBox final : public TDialog {
public:
    TFormInputBox(std::wstring caption, std::wstring question, std::wstring text = std::wstring());
    // True with the typed text in Text() when the user chose OK.
    bool Ask(HINSTANCE instance, HWND owner);
    const std::wstring& Text() const { return text_; }

private:
    std::wstring caption_;
    std::wstring question_;
    std::wstring text_;
};

class TFormCapability final : public TDialog {
public:
    static constexpr UINT kTemplateId = 6920;   // IDD_RV_CAPABILITY
    // `caption`: "Capability Object" or "Device Information" (translated by the dialog).
    TFormCapability(const wchar_t* caption, const std::vector<TPropertyNode>& roots);
    void Show(HINSTANCE instance, HWND owner) { RunModal(instance, kTemplateId, owner); }

private:
    LRESULT OnInitDialog();
    void LayoutControls();
    void AddRows(HWND list, const std::vector<TPropertyNode>& nodes, int depth, int& row);

    const wchar_t* caption_;
    const std::vector<TPropertyNode>& roots_;
    UINT dpi_ = 96;
};
