// TFileTypeIcons: the icons and type names the shell has for file extensions, asked
// once per extension and kept, so the phone pane shows phone files the way the
// local disk shows files of the same type. Images 0 and 1 of both lists are the
// folder and the generic file. Window thread only.
#pragma once

#include <string>
#include <unordered_map>

#include "ui/handles.h"
#include "ui/win32_api.h"

class TFileTypeIcons {
public:
    static constexpr int kFolderImage = 0;
    static constexpr int kFileImage = 1;

    // Image lists for icons of `smallSize` and `largeSize` pixels (16 and 32 at 96 DPI).
    TFileTypeIcons(int smallSize, int largeSize);

    // The small (and large: the same index) image of files named like `name`.
    int ImageIndex(const std::wstring& name);
    // The shell's type name of files named like `name`; empty when it has none.
    std::wstring TypeName(const std::wstring& name);

    HIMAGELIST SmallImages() const { return small_.Get(); }
    HIMAGELIST LargeImages() const { return large_.Get(); }
    // Extensions asked so far (each asked of the shell once).
    size_t KnownCount() const { return known_.size(); }

    // The upper-case extension with its dot (".JPG"), or empty.
    static std::wstring ExtensionKey(const std::wstring& name);

private:
    struct TKnownType {
        int image = kFileImage;
        std::wstring typeName;
    };
    const TKnownType& Lookup(const std::wstring& name);
    int AddIcons(HICON smallIcon, HICON largeIcon);

    TImageListHandle small_;
    TImageListHandle large_;
    std::unordered_map<std::wstring, TKnownType> known_;
};
