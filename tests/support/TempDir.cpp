/*
 * Makes a folder with a fresh name under the system's temporary directory and deletes it with its
 * contents on destruction. One of two constructors is compiled in, and both leave the folder in
 * path_, which Write and Read put before the relative names they get.
 */
#include "TempDir.h"

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <random>
#include <stdexcept>

namespace gta3::test {

#if defined(_WIN32)
// No mkdtemp there: six random letters and digits as mkdtemp would give
// (names in the tests' manifests must stay as short), tried until a new
// folder is made.
TempDir::TempDir() {
    static constexpr char kLetters[] = "abcdefghijklmnopqrstuvwxyz0123456789";
    std::random_device random;
    for (int attempt = 0; attempt < 100; ++attempt) {
        std::string name = "gta3test-";
        // The terminating NUL is left out of the count, so the index runs from 0 to 35.
        for (int i = 0; i < 6; ++i) name += kLetters[random() % (sizeof kLetters - 1)];
        const auto candidate = std::filesystem::temp_directory_path() / name;
        // False means the name is already taken, so another test's folder is never adopted.
        if (std::filesystem::create_directory(candidate)) {
            path_ = candidate;
            return;
        }
    }
    throw std::runtime_error("no temporary folder could be made");
}
#else
TempDir::TempDir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "gta3test-XXXXXX").string();
    // mkdtemp replaces the X's in place, so `pattern` holds the real name afterwards.
    if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    path_ = pattern;
}
#endif

TempDir::~TempDir() {
    // A destructor must not throw, so a folder that cannot be removed is left behind.
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
}

std::string TempDir::Write(const std::string& relative, const std::vector<uint8_t>& data) const {
    const auto full = path_ / relative;
    std::filesystem::create_directories(full.parent_path());
    WriteFileBytes(full, data);
    return full.string();
}

std::vector<uint8_t> TempDir::Read(const std::string& relative) const { return ReadFileBytes(path_ / relative); }

std::vector<uint8_t> ReadFileBytes(const std::filesystem::path& path) {
    std::ifstream file(path, std::ios::binary);
    if (!file) throw std::runtime_error("cannot read " + path.string());
    return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

void WriteFileBytes(const std::filesystem::path& path, const std::vector<uint8_t>& data) {
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    file.write(reinterpret_cast<const char*>(data.data()), static_cast<std::streamsize>(data.size()));
    if (!file) throw std::runtime_error("cannot write " + path.string());
}

}  // namespace gta3::test
