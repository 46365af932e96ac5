/*
 * Turns parts of a fuzz input into files on disk, all under one temporary folder made on first
 * use. The cutting functions move the caller's data and size on together, so fields must be taken
 * in the order the input holds them. Files stay from one input to the next unless overwritten;
 * only CutGameFolder empties its folder first.
 */
#include "FuzzFiles.h"

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>

namespace gta3::fuzz {

const std::string& ScratchFolder() {
    static const std::string folder = [] {
        std::string pattern = (std::filesystem::temp_directory_path() / "gta3-fuzz-XXXXXX").string();
        // mkdtemp replaces the X's in place, so pattern then holds the real name.
        if (::mkdtemp(pattern.data()) == nullptr) std::abort();
        return pattern;
    }();
    return folder;
}

std::string WriteScratch(const std::string& relative, const uint8_t* data, size_t size) {
    const std::filesystem::path path = std::filesystem::path(ScratchFolder()) / relative;
    std::error_code error;
    // The error is not looked at: without the folder, fopen fails and the result is empty.
    std::filesystem::create_directories(path.parent_path(), error);
    FILE* file = std::fopen(path.c_str(), "wb");
    if (file == nullptr) return {};
    // With no bytes the file is still made, empty.
    if (size > 0) std::fwrite(data, 1, size, file);
    std::fclose(file);
    return path.string();
}

namespace {

std::string SafeName(const uint8_t* bytes, size_t length) {
    std::string name;
    for (size_t i = 0; i < length; ++i) {
        const char c = static_cast<char>(bytes[i]);
        const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                           c == '.' || c == '_' || c == '-' || c == '/';
        name += plain ? c : '_';
    }
    if (name.empty() || name[0] == '/' || name.find("..") != std::string::npos) return "_" + name + "_";
    return name;
}

}  // namespace

std::string CutGameFolder(const std::string& relative, const uint8_t*& data, size_t& size) {
    const std::filesystem::path folder = std::filesystem::path(ScratchFolder()) / relative;
    std::error_code error;
    std::filesystem::remove_all(folder, error);
    std::filesystem::create_directories(folder, error);
    for (int file = 0; file < 6 && size > 0 && data[0] != 0; ++file) {
        const size_t nameLength = data[0];
        // A 3-byte name needs at least 1 + 3 + 4 = 8 bytes; with fewer, the list ends and the rest
        // stays unread.
        if (size < 1 + nameLength + 4) break;
        const std::string name = SafeName(data + 1, nameLength);
        data += 1 + nameLength;
        size -= 1 + nameLength;
        // Bytes 10 01 00 00 (hex) ask for 272; if 100 follow the length, 100 are taken.
        const size_t length = std::min<size_t>(
            size - 4, data[0] | size_t{data[1]} << 8 | size_t{data[2]} << 16 | size_t{data[3]} << 24);
        data += 4;
        size -= 4;
        // A name the file system refuses (a part over 255 bytes, say) makes
        // no file, as a game folder could not hold it either.
        WriteScratch(relative + "/" + name, data, length);
        data += length;
        size -= length;
    }
    // Also takes a 0 standing after the sixth file; a cut-off entry starts with another value and
    // is left.
    if (size > 0 && data[0] == 0) {
        ++data;
        --size;
    }
    return folder.string();
}

size_t TakeLength(const uint8_t*& data, size_t& size) {
    if (size < 2) return 0;
    // Bytes 34 12 (hex) give 0x1234. This may exceed what is left, so the caller has to cap it.
    const size_t length = data[0] | size_t{data[1]} << 8;
    data += 2;
    size -= 2;
    return length;
}

}  // namespace gta3::fuzz
