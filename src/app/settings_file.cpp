// The settings file on disk, through the local file layer: wide paths on Windows
// (a per-user data folder may hold any characters), and a write that replaces the
// file in one step so an interrupted save never leaves half a file.
#include <memory>

#include "app/settings.h"
#include "common/local_file.h"

namespace {

constexpr int64_t kLargestSettingsFile = 1 << 20;

class TLocalSettingsFile : public TSettingsFile {
public:
    explicit TLocalSettingsFile(std::u16string path) : path_(std::move(path)) {}

    bool Read(std::string& text) override {
        std::unique_ptr<TOBEXStream> stream;
        if (OpenLocalFileRead(path_, stream) != 0) return false;
        const int64_t size = stream->Size();
        if (size < 0 || size > kLargestSettingsFile) return false;
        text.assign(static_cast<size_t>(size), '\0');
        int64_t done = 0;
        while (done < size) {
            const int32_t got = stream->Read(reinterpret_cast<uint8_t*>(&text[static_cast<size_t>(done)]),
                                             static_cast<int32_t>(size - done));
            if (got < 0) return false;
            if (got == 0) break;
            done += got;
        }
        text.resize(static_cast<size_t>(done));
        return true;
    }

    bool Write(const std::string& text) override {
        std::u16string tempPath;
        std::unique_ptr<TOBEXStream> stream;
        if (CreateTempFileBeside(path_, tempPath, stream) != 0) return false;
        const bool written = stream->Write(reinterpret_cast<const uint8_t*>(text.data()),
                                           static_cast<int32_t>(text.size()));
        stream.reset();   // closed before it replaces the old file
        if (!written || ReplaceLocalFile(tempPath, path_) != 0) {
            DeleteLocalFile(tempPath);
            return false;
        }
        return true;
    }

private:
    std::u16string path_;
};

}  // namespace

std::unique_ptr<TSettingsFile> OpenLocalSettingsFile(const std::u16string& path) {
    return std::make_unique<TLocalSettingsFile>(path);
}
