/*
 * Thin wrappers over list-view macros for columns, owner-data counts and the focused item.
 */
#include "ui/list_view.h"

void ListViewAddColumn(HWND listView, const std::wstring& caption, int width, int format) {
    // Copied because LVCOLUMNW takes a non-const text pointer.
    std::wstring text = caption;
    LVCOLUMNW column{};
    column.mask = LVCF_TEXT | LVCF_WIDTH | LVCF_FMT;
    column.fmt = format;
    column.cx = width;
    column.pszText = text.data();
    // Inserting at the header's item count puts the column last.
    ListView_InsertColumn(listView, ListViewColumnCount(listView), &column);
}

int ListViewColumnCount(HWND listView) {
    HWND header = ListView_GetHeader(listView);
    return header ? Header_GetItemCount(header) : 0;
}

void ListViewSetVirtualCount(HWND listView, int count) {
    // The flags keep the scroll position and skip repainting every item.
    ListView_SetItemCountEx(listView, count, LVSICF_NOINVALIDATEALL | LVSICF_NOSCROLL);
}

int ListViewFocusedItem(HWND listView) {
    return ListView_GetNextItem(listView, -1, LVNI_FOCUSED);
}
