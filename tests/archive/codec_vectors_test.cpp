// The shared codec vectors: each names an archive, an entry, a key and what
// the destination must hold afterwards (or which error must leave, and what
// the destination holds then).
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "ModArchive.h"
#include "Sha256.h"
#include "Stream.h"

namespace gta3 {
namespace {

const std::filesystem::path kVectorDir = std::filesystem::path(GTA3_SHARED_DIR) / "vectors" / "codec";

struct CodecVector {
    std::string file;
    std::string name;
    int32_t key = 0;
    std::string expected;  // "ok" or an error class name
    int64_t length = 0;    // of the final content, or of the prefix for an error
    std::string sha256;
};

// Names are written with \xHH for bytes outside printable ASCII, blanks and '\'.
std::string Unescape(const std::string& text) {
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\\' && i + 3 < text.size() && text[i + 1] == 'x') {
            out += static_cast<char>(std::stoi(text.substr(i + 2, 2), nullptr, 16));
            i += 3;
        } else {
            out += text[i];
        }
    }
    return out;
}

std::vector<CodecVector> LoadVectors() {
    std::vector<CodecVector> vectors;
    std::ifstream manifest(kVectorDir / "manifest.tsv");
    std::string line;
    std::getline(manifest, line);  // column names
    while (std::getline(manifest, line)) {
        if (line.empty()) continue;
        std::vector<std::string> fields;
        std::stringstream split(line);
        for (std::string field; std::getline(split, field, '\t');) fields.push_back(field);
        if (fields.size() < 5) continue;
        CodecVector v;
        v.file = fields[0];
        v.name = Unescape(fields[1]);
        v.key = static_cast<int32_t>(std::stol(fields[2]));
        std::stringstream expected(fields[3]);
        expected >> v.expected;
        if (v.expected == "ok") {
            expected >> v.length >> v.sha256;
        } else {
            std::stringstream prefix(fields[4]);
            prefix >> v.length >> v.sha256;
        }
        vectors.push_back(v);
    }
    return vectors;
}

void PrintTo(const CodecVector& v, std::ostream* os) { *os << v.file << " [" << v.name << "] key " << v.key; }

class CodecVectors : public ::testing::TestWithParam<CodecVector> {};

TEST_P(CodecVectors, ExpandAsExpected) {
    const CodecVector& v = GetParam();
    TModArchive archive;
    archive.Key = v.key;
    TMemoryStream dest;
    std::string raised = "ok";
    try {
        archive.ExpandEntryToStream((kVectorDir / v.file).string(), dest, v.name);
    } catch (const Exception& error) {
        raised = error.ClassName();
    }
    if (v.expected == "halt") {
        EXPECT_EQ(dest.Size(), v.length);
    } else {
        EXPECT_EQ(raised, v.expected);
    }
    EXPECT_EQ(dest.Size(), v.length);
    EXPECT_EQ(test::Sha256Hex(dest.Data()), v.sha256);
}

INSTANTIATE_TEST_SUITE_P(Shared, CodecVectors, ::testing::ValuesIn(LoadVectors()),
                         [](const auto& info) {
                             std::string id = info.param.file.substr(0, info.param.file.find('.'));
                             for (char& c : id)
                                 if (!isalnum(static_cast<unsigned char>(c))) c = '_';
                             return id;
                         });

TEST(CodecVectorSet, IsPresent) { EXPECT_FALSE(LoadVectors().empty()) << kVectorDir; }

}  // namespace
}  // namespace gta3

namespace gta3 {
namespace {

// The walk as the format defines it, header by header, with no shortcuts.
std::string ReferenceExpand(const std::string& path, const std::string& name, int32_t key, TMemoryStream& dest) {
    TModArchive archive;
    archive.Key = key;
    try {
        TFileStream source(path, TFileMode::ReadExclusive);
        const TArchiveHeader header = archive.ReadArchiveHeader(source);
        archive.WalkEntries(source, header.TotalExpandedSize, [&](const TEntryHeader& entry, const std::string& entryName) {
            if (!SameEntryName(entryName, name)) return false;
            archive.ExpandEntry(dest, source, entry, header.MethodId);
            return true;
        });
    } catch (const Exception& error) {
        return error.ClassName();
    }
    return "ok";
}

// One reader asked for name after name (as a patch run asks) answers exactly
// as the header-by-header walk does, for every entry name of every vector.
TEST(CodecVectorSet, OneReaderServesEveryNameAsTheFullWalkDoes) {
    for (const CodecVector& v : LoadVectors()) {
        const std::string path = (kVectorDir / v.file).string();
        std::vector<std::string> names = {v.name, "filelist"};
        try {
            TModArchive lister;
            TFileStream source(path, TFileMode::ReadDenyWrite);
            const TArchiveHeader header = lister.ReadArchiveHeader(source);
            lister.WalkEntries(source, header.TotalExpandedSize, [&](const TEntryHeader&, const std::string& n) {
                names.push_back(n);
                return false;
            });
        } catch (const Exception&) {
        }
        TModArchive shared;
        shared.Key = v.key;
        for (int round = 0; round < 2; ++round) {
            for (const std::string& name : names) {
                TMemoryStream expected, got;
                const std::string expectedOutcome = ReferenceExpand(path, name, v.key, expected);
                std::string outcome = "ok";
                try {
                    shared.ExpandEntryToStream(path, got, name);
                } catch (const Exception& error) {
                    outcome = error.ClassName();
                }
                EXPECT_EQ(outcome, expectedOutcome) << v.file << " [" << name << "]";
                EXPECT_EQ(got.Data(), expected.Data()) << v.file << " [" << name << "]";
            }
        }
    }
}

}  // namespace
}  // namespace gta3
