// The phone pane's icon and type cache: one question to the shell per extension,
// the same image for names of one type, folder and generic file first.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/win/file_type_icons_win.h"

#include <shellapi.h>

namespace {

TEST(FileTypeIcons, ExtensionKeysAreUpperCaseWithTheirDot) {
    const std::vector<std::pair<std::wstring, std::wstring>> table = {
        {L"a.jpg", L".JPG"},          {L"Photo.Final.PnG", L".PNG"}, {L"noextension", L""},
        {L"trailing.", L""},          {L".profile", L".PROFILE"},    {L"dir.d\\file", L""},
        {L"dir.d/file", L""},         {L"", L""},                    {L"x.\u00e4bc", L".\u00c4BC"},
    };
    for (const auto& [name, key] : table) EXPECT_EQ(key, TFileTypeIcons::ExtensionKey(name)) << name.size();
}

TEST(FileTypeIcons, FolderAndFileComeFirstAndEachTypeIsAskedOnce) {
    TFileTypeIcons icons(16, 32);
    ASSERT_NE(nullptr, icons.SmallImages());
    ASSERT_NE(nullptr, icons.LargeImages());
    // Images 0 and 1 are there before any type is asked for, in both sizes.
    EXPECT_EQ(2, ::ImageList_GetImageCount(icons.SmallImages()));
    EXPECT_EQ(2, ::ImageList_GetImageCount(icons.LargeImages()));
    int width = 0;
    int height = 0;
    ::ImageList_GetIconSize(icons.LargeImages(), &width, &height);
    EXPECT_EQ(32, width);

    const int text = icons.ImageIndex(L"notes.txt");
    EXPECT_EQ(text, icons.ImageIndex(L"OTHER.TXT"));   // case does not make another type
    EXPECT_EQ(1u, icons.KnownCount());
    EXPECT_GE(text, TFileTypeIcons::kFileImage);
    EXPECT_FALSE(icons.TypeName(L"readme.txt").empty());
    EXPECT_EQ(1u, icons.KnownCount());
    // A name without an extension is a file of no particular type.
    EXPECT_EQ(TFileTypeIcons::kFileImage, icons.ImageIndex(L"Makefile"));
    icons.ImageIndex(L"song.mp3");
    EXPECT_EQ(3u, icons.KnownCount());
    // A type the shell does not know is named as the local pane names it (the shell
    // asked with the name itself), not after an upper-cased extension.
    for (const wchar_t* name : {L"big.bin", L"archive.vtq"}) {
        SHFILEINFOW local{};
        ASSERT_NE(0u, ::SHGetFileInfoW(name, FILE_ATTRIBUTE_NORMAL, &local, sizeof(local),
                                       SHGFI_USEFILEATTRIBUTES | SHGFI_TYPENAME));
        EXPECT_EQ(std::wstring(local.szTypeName), icons.TypeName(name));
    }
    // The lists grow together: an index is good for both sizes.
    EXPECT_EQ(::ImageList_GetImageCount(icons.SmallImages()), ::ImageList_GetImageCount(icons.LargeImages()));
}

}  // namespace
