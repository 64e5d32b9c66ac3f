/*
 * Two modal dialogs for the phone pane: an input box that returns one line of text, and a
 * resizable viewer that shows a tree of capability properties as an indented two-column list. Both
 * translate their controls while initialising and centre on their owner. The viewer reads its
 * window's DPI when it initialises. It scales its opening size, least size, column widths, margins
 * and button size from 96-DPI figures, and it places the list and the OK button again on every
 * WM_SIZE.
 */
#include "app/win/remote_view_dialogs_win.h"

#include <utility>

#include "app/win/remote_view_ids.h"
#include "app/win/translate_win.h"
#include "ui/dpi.h"
#include "ui/list_view.h"
#include "ui/wide_text.h"

namespace {

// The viewer's size when it opens and the least it can be made, at 96 DPI.
constexpr int kCapabilityWidth = 480;
constexpr int kCapabilityHeight = 480;
constexpr int kCapabilityMinWidth = 200;
constexpr int kCapabilityMinHeight = 300;
// Deeper levels are still shown, only not indented further.
constexpr int kMaxIndent = 32;

// Reads into a buffer one longer than the length, leaving room for the terminating null, then
// trims it to the length; an empty control gives an empty string.
std::wstring WindowText(HWND window) {
    const int length = ::GetWindowTextLengthW(window);
    std::wstring text(static_cast<size_t>(length) + 1, L'\0');
    ::GetWindowTextW(window, text.data(), length + 1);
    text.resize(static_cast<size_t>(length));
    return text;
}

}  // namespace

TFormInputBox::TFormInputBox(std::wstring caption, std::wstring question, std::wstring text)
    : caption_(std::move(caption)), question_(std::move(question)), text_(std::move(text)) {
    // The whole proposed text is selected, so typing replaces it.
    Messages().OnMessage(WM_INITDIALOG, [this](WPARAM, LPARAM) {
        TranslateWindowTree(Handle());
        ::SetWindowTextW(Handle(), caption_.c_str());
        ::SetDlgItemTextW(Handle(), IDC_RV_INPUT_LABEL, question_.c_str());
        HWND edit = ::GetDlgItem(Handle(), IDC_RV_INPUT_EDIT);
        ::SetWindowTextW(edit, text_.c_str());
        ::SendMessageW(edit, EM_SETSEL, 0, -1);
        CentreOnOwner();
        ::SetFocus(edit);
        return LRESULT{FALSE};   // the focus is set
    });
    // Only OK copies the edit's text into text_, and it does so before End, so the answer can be
    // read after Ask returns.
    Messages().OnCommand(IDOK, [this](UINT) {
        text_ = WindowText(::GetDlgItem(Handle(), IDC_RV_INPUT_EDIT));
        End(IDOK);
    });
}

// True only when the dialog ended through IDOK.
bool TFormInputBox::Ask(HINSTANCE instance, HWND owner) { return RunModal(instance, IDD_RV_INPUT, owner) == IDOK; }

TFormCapability::TFormCapability(const wchar_t* caption, const std::vector<TPropertyNode>& roots)
    : caption_(caption), roots_(roots) {
    Messages().OnMessage(WM_INITDIALOG, [this](WPARAM, LPARAM) { return OnInitDialog(); });
    Messages().OnMessage(WM_SIZE, [this](WPARAM, LPARAM) {
        LayoutControls();
        return LRESULT{0};
    });
    // The least tracking size is the 96-DPI minimum passed through ScaleForDpi with the DPI stored
    // at initialisation.
    Messages().OnMessage(WM_GETMINMAXINFO, [this](WPARAM, LPARAM l) {
        auto* info = reinterpret_cast<MINMAXINFO*>(l);
        info->ptMinTrackSize.x = ScaleForDpi(kCapabilityMinWidth, dpi_);
        info->ptMinTrackSize.y = ScaleForDpi(kCapabilityMinHeight, dpi_);
        return LRESULT{0};
    });
}

// Depth-first, in preorder: each node goes in at the running row with its value in column 1, and
// its children follow directly below it one level deeper. Example: roots A (children B, C) and D
// give rows A, B, C, D with indents 0, 1, 1, 0. The row count advances even when an insertion
// fails.
void TFormCapability::AddRows(HWND list, const std::vector<TPropertyNode>& nodes, int depth, int& row) {
    for (const TPropertyNode& node : nodes) {
        std::wstring name = WideFromU16(node.Name);
        LVITEMW item{};
        item.mask = LVIF_TEXT | LVIF_INDENT;
        item.iItem = row;
        item.iIndent = depth < kMaxIndent ? depth : kMaxIndent;
        item.pszText = name.data();
        const int index = static_cast<int>(::SendMessageW(list, LVM_INSERTITEMW, 0, reinterpret_cast<LPARAM>(&item)));
        // The value is set by the index the list returned, and only when the name row was
        // inserted.
        if (index >= 0) {
            std::wstring value = WideFromU16(node.Value);
            LVITEMW cell{};
            cell.iSubItem = 1;
            cell.pszText = value.data();
            ::SendMessageW(list, LVM_SETITEMTEXTW, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(&cell));
        }
        ++row;
        AddRows(list, node.Children, depth + 1, row);
    }
}

// The DPI is read first because every size and width below is scaled by it. Redrawing is off while
// the rows are added. The first row is focused and selected when there is one. FALSE is returned
// because the focus has already been moved to the list.
LRESULT TFormCapability::OnInitDialog() {
    dpi_ = WindowDpi(Handle());
    TranslateWindowTree(Handle());
    ::SetWindowTextW(Handle(), Tr(caption_));
    HWND list = ::GetDlgItem(Handle(), IDC_RV_CAPABILITY_TREE);
    ListView_SetExtendedListViewStyle(list, LVS_EX_FULLROWSELECT | LVS_EX_GRIDLINES | LVS_EX_DOUBLEBUFFER);
    ListViewAddColumn(list, Tr(L"Properties"), ScaleForDpi(200, dpi_));
    ListViewAddColumn(list, Tr(L"Value"), ScaleForDpi(240, dpi_));
    // The tree shown whole: every level indented under its parent.
    ::SendMessageW(list, WM_SETREDRAW, FALSE, 0);
    int row = 0;
    AddRows(list, roots_, 0, row);
    ::SendMessageW(list, WM_SETREDRAW, TRUE, 0);
    if (row > 0) ListView_SetItemState(list, 0, LVIS_FOCUSED | LVIS_SELECTED, LVIS_FOCUSED | LVIS_SELECTED);
    ::SetWindowPos(Handle(), nullptr, 0, 0, ScaleForDpi(kCapabilityWidth, dpi_), ScaleForDpi(kCapabilityHeight, dpi_),
                   SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    CentreOnOwner();
    LayoutControls();
    ::SetFocus(list);
    return FALSE;
}

// The list fills the client area inside the margins, above a strip that holds the OK button at the
// bottom right. Example: with a client area 464 high, a margin of 8 and a button 23 high,
// listBottom is 425, the list runs from 8 to 425, and the button starts at 433.
void TFormCapability::LayoutControls() {
    RECT client{};
    ::GetClientRect(Handle(), &client);
    const int margin = ScaleForDpi(8, dpi_);
    const int buttonWidth = ScaleForDpi(75, dpi_);
    const int buttonHeight = ScaleForDpi(23, dpi_);
    HWND list = ::GetDlgItem(Handle(), IDC_RV_CAPABILITY_TREE);
    HWND ok = ::GetDlgItem(Handle(), IDOK);
    const int listBottom = client.bottom - margin * 2 - buttonHeight;
    ::SetWindowPos(list, nullptr, margin, margin, client.right - margin * 2, listBottom - margin,
                   SWP_NOZORDER | SWP_NOACTIVATE);
    ::SetWindowPos(ok, nullptr, client.right - margin - buttonWidth, client.bottom - margin - buttonHeight, buttonWidth,
                   buttonHeight, SWP_NOZORDER | SWP_NOACTIVATE);
    ::InvalidateRect(Handle(), nullptr, TRUE);
}
