// Small helpers over the common-controls list view, owner-data ones included.
#pragma once

#include <string>

#include "ui/win32_api.h"

// Adds a report-view column at the end; width in pixels at the window's DPI.
void ListViewAddColumn(HWND listView, const std::wstring& caption, int width, int format = LVCFMT_LEFT);
// The number of columns the header holds.
int ListViewColumnCount(HWND listView);
// Owner-data lists keep no items of their own: the count is all they know.
void ListViewSetVirtualCount(HWND listView, int count);
// The focused item, or -1.
int ListViewFocusedItem(HWND listView);
