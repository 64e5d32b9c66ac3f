// The panes' tool-bar pictures: both sets at 96 DPI and at 144, made again as often
// as the DPI changes (a tool bar loads a set only once, so a second load into a new
// list of the same tool bar came back empty and the buttons lost their pictures).
#include <gtest/gtest.h>

#include "ui/handles.h"
#include "ui/toolbar_images.h"

namespace {

TEST(ToolBarImages, BothSetsAtEachDpiAsOftenAsItChanges) {
    TOwnedWindow parent(::CreateWindowExW(0, L"STATIC", L"", WS_OVERLAPPEDWINDOW, 0, 0, 300, 100, nullptr, nullptr,
                                           nullptr, nullptr));
    ASSERT_TRUE(parent);
    HWND toolBar = ::CreateWindowExW(0, TOOLBARCLASSNAMEW, nullptr, WS_CHILD | WS_VISIBLE | CCS_NORESIZE, 0, 0, 300, 30,
                                     parent.Get(), nullptr, nullptr, nullptr);
    ASSERT_NE(nullptr, toolBar);
    ::SendMessageW(toolBar, TB_BUTTONSTRUCTSIZE, sizeof(TBBUTTON), 0);
    TImageListHandle images;
    for (UINT dpi : {96u, 96u, 144u, 96u, 192u}) {
        const auto bases = LoadCommonToolBarImages(
            toolBar, dpi, {TCommonToolBarImages::History, TCommonToolBarImages::View}, images);
        ASSERT_TRUE(images) << dpi;
        EXPECT_EQ(reinterpret_cast<LRESULT>(images.Get()), ::SendMessageW(toolBar, TB_GETIMAGELIST, 0, 0)) << dpi;
        int width = 0;
        int height = 0;
        ::ImageList_GetIconSize(images.Get(), &width, &height);
        EXPECT_EQ(dpi >= 144 ? 24 : 16, width) << dpi;
        // History has 5 pictures, View 12: the View set starts after the History set.
        EXPECT_EQ(0, bases[0]) << dpi;
        EXPECT_GE(bases[1], 5) << dpi;
        EXPECT_GE(::ImageList_GetImageCount(images.Get()), bases[1] + 12) << dpi;
    }
}

}  // namespace
