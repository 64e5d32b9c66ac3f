#include "app/win/file_type_icons_win.h"

#include <shellapi.h>

namespace {

// A shell icon of a type without touching any file: only the name and the attributes count.
HICON ShellIcon(const wchar_t* name, DWORD attributes, UINT sizeFlag, std::wstring* typeName) {
    SHFILEINFOW info{};
    UINT flags = SHGFI_USEFILEATTRIBUTES | SHGFI_ICON | sizeFlag;
    if (typeName) flags |= SHGFI_TYPENAME;
    if (!::SHGetFileInfoW(name, attributes, &info, sizeof(info), flags)) return nullptr;
    if (typeName) *typeName = info.szTypeName;
    return info.hIcon;
}

}  // namespace

TFileTypeIcons::TFileTypeIcons(int smallSize, int largeSize)
    : small_(::ImageList_Create(smallSize, smallSize, ILC_COLOR32 | ILC_MASK, 16, 16)),
      large_(::ImageList_Create(largeSize, largeSize, ILC_COLOR32 | ILC_MASK, 16, 16)) {
    // Images 0 and 1: a folder and a file of no particular type.
    TIconHandle folderSmall(ShellIcon(L"folder", FILE_ATTRIBUTE_DIRECTORY, SHGFI_SMALLICON, nullptr));
    TIconHandle folderLarge(ShellIcon(L"folder", FILE_ATTRIBUTE_DIRECTORY, SHGFI_LARGEICON, nullptr));
    AddIcons(folderSmall.Get(), folderLarge.Get());
    TIconHandle fileSmall(ShellIcon(L"file", FILE_ATTRIBUTE_NORMAL, SHGFI_SMALLICON, nullptr));
    TIconHandle fileLarge(ShellIcon(L"file", FILE_ATTRIBUTE_NORMAL, SHGFI_LARGEICON, nullptr));
    AddIcons(fileSmall.Get(), fileLarge.Get());
}

std::wstring TFileTypeIcons::ExtensionKey(const std::wstring& name) {
    const size_t dot = name.find_last_of(L'.');
    if (dot == std::wstring::npos || dot + 1 == name.size()) return std::wstring();
    std::wstring key = name.substr(dot);
    // A dot inside a folder part is no extension.
    if (key.find_first_of(L"\\/") != std::wstring::npos) return std::wstring();
    ::CharUpperBuffW(key.data(), static_cast<DWORD>(key.size()));
    return key;
}

int TFileTypeIcons::AddIcons(HICON smallIcon, HICON largeIcon) {
    // Both lists keep the same index for a type: a failure in either leaves the generic file.
    if (!smallIcon || !largeIcon) return kFileImage;
    const int smallIndex = ::ImageList_AddIcon(small_.Get(), smallIcon);
    if (smallIndex < 0) return kFileImage;
    const int largeIndex = ::ImageList_AddIcon(large_.Get(), largeIcon);
    if (largeIndex != smallIndex) {
        ::ImageList_Remove(small_.Get(), smallIndex);
        if (largeIndex >= 0) ::ImageList_Remove(large_.Get(), largeIndex);
        return kFileImage;
    }
    return smallIndex;
}

const TFileTypeIcons::TKnownType& TFileTypeIcons::Lookup(const std::wstring& name) {
    const std::wstring key = ExtensionKey(name);
    const auto found = known_.find(key);
    if (found != known_.end()) return found->second;
    TKnownType type;
    if (!key.empty()) {
        // The shell is asked with the name's own extension: a type it does not know is
        // named after the extension as written (".bin file"), as the local pane shows it.
        const std::wstring probe = L"file" + name.substr(name.size() - key.size());
        TIconHandle smallIcon(ShellIcon(probe.c_str(), FILE_ATTRIBUTE_NORMAL, SHGFI_SMALLICON, &type.typeName));
        TIconHandle largeIcon(ShellIcon(probe.c_str(), FILE_ATTRIBUTE_NORMAL, SHGFI_LARGEICON, nullptr));
        type.image = AddIcons(smallIcon.Get(), largeIcon.Get());
        // Type names are kept short, as the listing keeps them.
        if (type.typeName.size() > 79) type.typeName.resize(79);
    }
    return known_.emplace(key, std::move(type)).first->second;
}

int TFileTypeIcons::ImageIndex(const std::wstring& name) { return Lookup(name).image; }

std::wstring TFileTypeIcons::TypeName(const std::wstring& name) { return Lookup(name).typeName; }
