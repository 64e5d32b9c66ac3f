#include "ui/toolbar_images.h"

#include "ui/dpi.h"

namespace {

UINT_PTR BitmapOf(TCommonToolBarImages set, bool large) {
    switch (set) {
    case TCommonToolBarImages::Standard: return large ? IDB_STD_LARGE_COLOR : IDB_STD_SMALL_COLOR;
    case TCommonToolBarImages::View: return large ? IDB_VIEW_LARGE_COLOR : IDB_VIEW_SMALL_COLOR;
    case TCommonToolBarImages::History: return large ? IDB_HIST_LARGE_COLOR : IDB_HIST_SMALL_COLOR;
    }
    return IDB_STD_SMALL_COLOR;
}

}  // namespace

std::array<int, 3> LoadCommonToolBarImages(HWND toolBar, UINT dpi, std::initializer_list<TCommonToolBarImages> sets,
                                           TImageListHandle& images) {
    // The common controls have the two sizes only: 24 pixels is the nearer from 144 DPI on.
    const bool large = dpi >= 144;
    const int size = large ? 24 : 16;
    TImageListHandle fresh(::ImageList_Create(size, size, ILC_COLOR32 | ILC_MASK, 32, 8));
    std::array<int, 3> bases{};
    // A tool bar remembers which of these sets it has loaded and does not load one a
    // second time, even into a new list; a hidden tool bar of its own loads them.
    HWND loader = ::CreateWindowExW(0, TOOLBARCLASSNAMEW, nullptr, WS_CHILD | CCS_NORESIZE | CCS_NOPARENTALIGN, 0, 0,
                                    0, 0, ::GetParent(toolBar), nullptr, nullptr, nullptr);
    if (loader && fresh) {
        ::SendMessageW(loader, TB_BUTTONSTRUCTSIZE, sizeof(TBBUTTON), 0);
        ::SendMessageW(loader, TB_SETBITMAPSIZE, 0, MAKELPARAM(size, size));
        ::SendMessageW(loader, TB_SETIMAGELIST, 0, reinterpret_cast<LPARAM>(fresh.Get()));
        size_t index = 0;
        for (TCommonToolBarImages set : sets) {
            if (index == bases.size()) break;
            bases[index++] = ::ImageList_GetImageCount(fresh.Get());
            ::SendMessageW(loader, TB_LOADIMAGES, BitmapOf(set, large), reinterpret_cast<LPARAM>(HINST_COMMCTRL));
        }
        ::SendMessageW(loader, TB_SETIMAGELIST, 0, 0);
    }
    if (loader) ::DestroyWindow(loader);
    ::SendMessageW(toolBar, TB_SETBITMAPSIZE, 0, MAKELPARAM(size, size));
    ::SendMessageW(toolBar, TB_SETIMAGELIST, 0, reinterpret_cast<LPARAM>(fresh.Get()));
    images = std::move(fresh);  // the old list goes only now that the tool bar holds the new one
    ::SendMessageW(toolBar, TB_SETBUTTONSIZE, 0, 0);
    ::SendMessageW(toolBar, TB_AUTOSIZE, 0, 0);
    ::InvalidateRect(toolBar, nullptr, TRUE);
    return bases;
}
