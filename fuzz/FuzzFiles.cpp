#include "FuzzFiles.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>

namespace gta3::fuzz {

const std::string& ScratchFolder() {
    static const std::string folder = [] {
        std::string pattern = (std::filesystem::temp_directory_path() / "gta3-fuzz-XXXXXX").string();
        if (::mkdtemp(pattern.data()) == nullptr) std::abort();
        return pattern;
    }();
    return folder;
}

std::string WriteScratch(const std::string& relative, const uint8_t* data, size_t size) {
    const std::filesystem::path path = std::filesystem::path(ScratchFolder()) / relative;
    std::error_code error;
    std::filesystem::create_directories(path.parent_path(), error);
    FILE* file = std::fopen(path.c_str(), "wb");
    if (file == nullptr) return {};
    if (size > 0) std::fwrite(data, 1, size, file);
    std::fclose(file);
    return path.string();
}

size_t TakeLength(const uint8_t*& data, size_t& size) {
    if (size < 2) return 0;
    const size_t length = data[0] | size_t{data[1]} << 8;
    data += 2;
    size -= 2;
    return length;
}

}  // namespace gta3::fuzz
