// A folder of its own for a test that writes local files, emptied before the test
// and removed after it, with the few file helpers such tests read their results by.
#pragma once

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <system_error>
#include <vector>

namespace vtest {

class ScratchFolder {
public:
    // Tests run side by side in processes of their own, and under the address sanitizer
    // two of them may put their fixture at the same address: the owner's address alone
    // once let one test remove the folder another was writing in. So the folder takes a
    // random suffix as well and is claimed only when this process created it.
    ScratchFolder(const std::string& prefix, const void* owner) {
        std::random_device random;
        const std::filesystem::path temp = std::filesystem::temp_directory_path();
        for (;;) {
            path_ = temp / (prefix + std::to_string(reinterpret_cast<uintptr_t>(owner)) + "-" +
                            std::to_string(random()));
            std::error_code error;
            if (std::filesystem::create_directory(path_, error)) break;
            if (error) throw std::filesystem::filesystem_error("scratch folder", path_, error);
        }
    }
    ~ScratchFolder() {
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
    }
    ScratchFolder(const ScratchFolder&) = delete;
    ScratchFolder& operator=(const ScratchFolder&) = delete;

    const std::filesystem::path& Path() const { return path_; }

    // The names in the folder, sorted: what a failed operation may have left behind.
    std::vector<std::string> Names() const {
        std::vector<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(path_))
            names.push_back(entry.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }

private:
    std::filesystem::path path_;
};

inline void WriteFile(const std::filesystem::path& path, const std::string& content) {
    std::ofstream out(path, std::ios::binary);
    out << content;
}

inline std::string ReadFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

}  // namespace vtest
