// Tool bars that show the common controls' own pictures (standard, view, history):
// 16 pixels up to 120 DPI, the 24-pixel set from 144 DPI on. The pictures live in
// an image list of our own, made again when the DPI changes, so the buttons keep
// their picture numbers.
#pragma once

#include <array>
#include <initializer_list>

#include "ui/handles.h"
#include "ui/win32_api.h"

enum class TCommonToolBarImages { Standard, View, History };

// Loads the sets in the order given into a new image list of the tool bar, and
// returns the first picture number of each set in that order (the list is kept in
// `images`, which the tool bar does not own).
std::array<int, 3> LoadCommonToolBarImages(HWND toolBar, UINT dpi, std::initializer_list<TCommonToolBarImages> sets,
                                           TImageListHandle& images);
