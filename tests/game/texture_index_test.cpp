// The TXD texture index over lone TXD files and IMG archives.
#include "TextureIndex.h"

#include <gtest/gtest.h>

#include <cctype>

#include "ImgDirectoryIndex.h"
#include "IndexLimits.h"
#include "ImgWriter.h"
#include "PatchTestUtil.h"
#include "TempDir.h"
#include "TxdWriter.h"

namespace gta3 {
namespace {

using test::Bytes;
using test::ImgEntry;
using test::ImgWriter;
using test::TxdTexture;
using test::TxdWriter;

struct Texture {
    int32_t pos, dirId;
    std::string kombi, type, dimensions, size;
    int32_t sizeBytes;
    int64_t fpos;
    bool operator==(const Texture&) const = default;
};

void PrintTo(const Texture& t, std::ostream* os) {
    *os << "{" << t.pos << ", " << t.dirId << ", " << t.kombi << ", " << t.type << ", " << t.dimensions << ", "
        << t.size << ", " << t.sizeBytes << ", " << t.fpos << "}";
}

// Indexes the game file `name` (an IMG directory or a lone TXD) in `dir`.
// The run's names use "\" between folders: "/" is no separator in the name
// rules, so the game folder is made current.
std::vector<Texture> Index(const test::TempDir& dir, const std::string& name, TPatchTables& tables) {
    test::CurrentFolderGuard guard;
    std::filesystem::current_path(dir.Path());
    const TTextureFile target = IndexArchiveDirectory(name, tables);
    IndexTextures(tables, target.Path);
    std::vector<Texture> out;
    TRecordTable& t = tables.TextureTable;
    for (t.GoFirst(); !t.AtEnd(); t.GoNext())
        out.push_back({t.FieldNamed("Pos").AsInteger(), t.FieldNamed("DirID").AsInteger(),
                       t.FieldNamed("Kombi").AsText(), t.FieldNamed("Type").AsText(),
                       t.FieldNamed("Dimensions").AsText(), t.FieldNamed("Size").AsText(),
                       t.FieldNamed("SizeBytes").AsInteger(), t.FieldNamed("FPos").AsLargeInt()});
    return out;
}

std::string WriteFile(const test::TempDir& dir, const std::string& name, const Bytes& data) {
    dir.Write(name, data);
    return name;
}

std::vector<Texture> Index(const test::TempDir& dir, const std::string& name) {
    TPatchTables tables;
    return Index(dir, name, tables);
}

TEST(TextureIndex, LoneTxdOfTheThreeKinds) {
    TxdWriter txd;
    txd.Add(test::PalettedTexture("Road", 64, 64));   // 4096 data bytes
    txd.Add(test::Texture32("kerb", 64, 32));         // 8192
    txd.Add(test::Texture16("wide", 256, 128));       // 65536
    test::TempDir dir;
    TPatchTables tables;
    const auto textures = Index(dir, WriteFile(dir, "generic.txd", txd.Build()), tables);
    EXPECT_EQ(textures, (std::vector<Texture>{
                            {1, 1, "generic.txd.Road", "8bit paletted", "64x64", "4096", 5236, 28},
                            {2, 1, "generic.txd.kerb", "32bit", "64x32", "8192", 8308, 28 + 5248},
                            {3, 1, "generic.txd.wide", "16bit", "256x128", "65536", 65652, 28 + 5248 + 8320}}));
    TRecordTable& t = tables.TextureTable;
    t.GoFirst();
    const TTextureRow road = tables.TextureRows.Current();
    ASSERT_TRUE(road.Raster);
    EXPECT_EQ(road.Raster->ImagePos, 28 + 112);
    EXPECT_TRUE(road.Raster->Paletted);
    EXPECT_EQ(road.Raster->Bits, 8);
    EXPECT_EQ(road.Width, 64);
    t.GoNext();
    const TTextureRow kerb = tables.TextureRows.Current();
    ASSERT_TRUE(kerb.Raster);
    EXPECT_FALSE(kerb.Raster->Paletted);
    EXPECT_EQ(kerb.Raster->Bits, 32);
}

TEST(TextureIndex, NamesAreCutAtNulAndAt32) {
    TxdWriter txd;
    txd.Add(test::Texture16(std::string("ab\0cd", 5), 2, 2)).maskName = "maskA";
    txd.Add(test::Texture16("abcdefghijklmnopqrstuvwxyz0123456789", 2, 2));
    test::TempDir dir;
    TPatchTables tables;
    const auto textures = Index(dir, WriteFile(dir, "n.txd", txd.Build()), tables);
    ASSERT_EQ(textures.size(), 2u);
    EXPECT_EQ(textures[0].kombi, "n.txd.ab");
    EXPECT_EQ(textures[1].kombi, "n.txd.abcdefghijklmnopqrstuvwxyz012345");
    tables.TextureTable.GoFirst();
    EXPECT_EQ(tables.TextureTable.FieldNamed("Desc").AsText(), "maskA");
}

TEST(TextureIndex, ImgEntriesNamedLikeTxdsAreWalked) {
    TxdWriter three;
    for (const char* name : {"a", "b", "c"}) three.Add(test::Texture16(name, 4, 4));
    ImgWriter img;
    img.Add("GENERIC.TXD", three.Build());
    img.Add("car.dff", three.Build());
    img.Add("a.txd.old", three.Build());
    test::TempDir dir;
    img.WriteTo((dir.Path() / "gta3.dir").string());
    const auto textures = Index(dir, "gta3.dir");
    ASSERT_EQ(textures.size(), 6u);
    const int64_t third = int64_t{img.OffsetSectors(2)} * test::kSector;
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(textures[static_cast<size_t>(i)].pos, i + 1);
        EXPECT_EQ(textures[static_cast<size_t>(i)].dirId, 1);
        EXPECT_EQ(textures[static_cast<size_t>(i) + 3].pos, i + 1);
        EXPECT_EQ(textures[static_cast<size_t>(i) + 3].dirId, 3);
    }
    EXPECT_EQ(textures[0].kombi, "GENERIC.TXD.a");
    EXPECT_EQ(textures[3].kombi, "a.txd.old.a");
    EXPECT_EQ(textures[3].fpos, third + 28);
}

// Many TXDs of small and large textures side by side, listed in the
// directory in the reverse of their order in the archive: every texture is
// found where it lies, whatever the order and distance of the reads.
TEST(TextureIndex, ManyTxdsInAnyDirectoryOrder) {
    static constexpr uint16_t kSides[] = {2, 16, 64, 128, 8, 256};
    auto label = [](const char* prefix, size_t number, const char* suffix) {
        std::string text = prefix;
        text += std::to_string(number);
        return text += suffix;
    };
    ImgWriter archive;
    std::vector<TxdWriter> txds;
    for (size_t t = 0; t < 12; ++t) {
        TxdWriter txd;
        for (size_t k = 0; k <= t % 5; ++k) {
            const std::string name = label("t", t * 10 + k, "");
            const uint16_t side = kSides[(t * 7 + k) % std::size(kSides)];
            const auto seed = static_cast<uint32_t>(t * 10 + k);
            txd.Add((t + k) % 3 == 0   ? test::PalettedTexture(name, side, side, seed)
                    : (t + k) % 3 == 1 ? test::Texture16(name, side, side / 2 + 1, seed)
                                       : test::Texture32(name, side, side, seed));
        }
        archive.Add(label("t", t, ".txd"), txd.Build());
        if (t % 4 == 1) archive.Add(label("between", t, ".dff"), test::PatternBytes(5000, 7));
        txds.push_back(txd);
    }
    // Hundreds of tiny textures: headers fall on every byte distance from
    // wherever a read ends.
    TxdWriter tiny;
    for (size_t k = 0; k < 400; ++k)
        tiny.Add(k % 2 ? test::Texture16(label("tiny", k, ""), 2, static_cast<uint16_t>(1 + k % 3), 1)
                       : test::Texture32(label("tiny", k, ""), 1, 1, 2));
    archive.Add(label("t", txds.size(), ".txd"), tiny.Build());
    txds.push_back(tiny);
    // The directory lists the archive's entries last to first.
    ImgWriter reversed;
    for (size_t i = archive.entries.size(); i-- > 0;) {
        ImgEntry& entry = reversed.Add(archive.entries[i].name, {});
        entry.offsetSectors = archive.OffsetSectors(i);
        entry.lengthSectors = archive.LengthSectors(i);
    }
    test::TempDir dir;
    dir.Write("mixed.dir", reversed.BuildDirectory());
    dir.Write("mixed.img", archive.BuildArchive());

    std::vector<Texture> expected;
    for (size_t i = archive.entries.size(); i-- > 0;) {
        const std::string& name = archive.entries[i].name;
        if (name.find(".txd") == std::string::npos) continue;
        const TxdWriter& txd = txds[static_cast<size_t>(std::stoi(name.substr(1)))];
        for (size_t k = 0; k < txd.textures.size(); ++k) {
            const TxdTexture& t = txd.textures[k];
            const bool paletted = t.depth == 8;
            const auto dataLength = static_cast<int32_t>(t.mipLevels[0].size());
            expected.push_back({static_cast<int32_t>(k + 1), static_cast<int32_t>(archive.entries.size() - i),
                                name + "." + t.name, paletted ? "8bit paletted" : t.depth == 16 ? "16bit" : "32bit",
                                std::to_string(t.width) + "x" + std::to_string(t.height),
                                std::to_string(dataLength), (paletted ? 1140 : 116) + dataLength,
                                int64_t{archive.OffsetSectors(i)} * 2048 + static_cast<int64_t>(txd.TextureOffset(k))});
        }
    }
    EXPECT_EQ(Index(dir, "mixed.dir"), expected);
}

TEST(TextureIndex, UnknownRasterKindStepsOver112Bytes) {
    TxdTexture odd = test::Texture32("mip", 8, 8);
    odd.levels = 2;  // raster kind 0x40220
    odd.mipLevels.push_back(Bytes(64, 7));
    TxdTexture dxt = test::Texture16("dxt", 8, 8);
    dxt.levels = 1;
    dxt.depth = 16;
    dxt.rasterType = 2;  // 0x40208 would be a paletted 8-bit raster with type 2
    dxt.depth = 8;
    TxdWriter txd;
    txd.Add(dxt);
    txd.count = 1;
    test::TempDir dir;
    const auto textures = Index(dir, WriteFile(dir, "k.txd", txd.Build()));
    ASSERT_EQ(dxt.RasterKind(), 0x20108u);
    ASSERT_EQ(textures.size(), 1u);
    EXPECT_EQ(textures[0].type, "");
    EXPECT_EQ(textures[0].size, "");
    EXPECT_EQ(textures[0].sizeBytes, 100);

    // With a count of 2 the second record is read from inside the first texture.
    TxdWriter two;
    TxdTexture t = test::Texture16("first", 8, 8);
    t.rasterType = 2;
    two.Add(t);
    two.Add(test::Texture16("second", 8, 8));
    const auto stepped = Index(dir, WriteFile(dir, "s.txd", two.Build()));
    ASSERT_EQ(stepped.size(), 2u);
    EXPECT_EQ(stepped[1].fpos, stepped[0].fpos + 112);
    EXPECT_NE(stepped[1].kombi, "s.txd.second");
}

TEST(TextureIndex, CountOfZeroOrLessAddsNothing) {
    for (int32_t count : {0, -1}) {
        TxdWriter txd;
        txd.Add(test::Texture16("a", 2, 2));
        txd.count = count;
        test::TempDir dir;
        EXPECT_TRUE(Index(dir, WriteFile(dir, "z.txd", txd.Build())).empty()) << count;
    }
}

// A bogus count never makes records from outside the entry or the file.
TEST(TextureIndex, WalkStaysInsideTheEntryAndTheFile) {
    TxdWriter txd;
    txd.Add(test::Texture16("only", 2, 2));
    txd.count = 1000000;
    test::TempDir dir;
    const Bytes bytes = txd.Build();
    // Lone file: after the texture lie only the dictionary's 12-byte extension chunk.
    const auto lone = Index(dir, WriteFile(dir, "bogus.txd", bytes));
    ASSERT_EQ(lone.size(), 1u);
    EXPECT_EQ(lone[0].kombi, "bogus.txd.only");

    // In an IMG entry of one sector, junk records come only from the sector's
    // zero padding (112 bytes each), and the next entry is never read.
    ImgWriter img;
    img.Add("bogus.txd", bytes);
    img.Add("next.dat", Bytes(4096, 0x55));
    img.WriteTo((dir.Path() / "b.dir").string());
    const auto inImg = Index(dir, "b.dir");
    const int64_t firstAfter = 28 + 12 + 12 + 88 + 4 + 8 + 12;
    EXPECT_EQ(inImg.size(), 1u + static_cast<size_t>((2048 - firstAfter) / 112));
    for (const auto& t : inImg) EXPECT_LE(t.fpos + 112, 2048);
}

TEST(TextureIndex, NegativeDataLengthEndsTheWalkAfterThatTexture) {
    TxdWriter txd;
    txd.Add(test::Texture32("n1", 4, 4));
    txd.Add(test::Texture32("n2", 4, 4)).dataLength = -1000;
    txd.Add(test::Texture32("n3", 4, 4));
    test::TempDir dir;
    const auto textures = Index(dir, WriteFile(dir, "negl.txd", txd.Build()));
    ASSERT_EQ(textures.size(), 2u);
    EXPECT_EQ(textures[1].size, "-1000");
    EXPECT_EQ(textures[1].sizeBytes, 116 - 1000);
}

TEST(TextureIndex, DataLengthBeyondTheFileReadsAsZero) {
    TxdWriter txd;
    txd.Add(test::PalettedTexture("cut", 4, 4));
    Bytes bytes = txd.Build();
    bytes.resize(28 + 112 + 100);  // the header is whole, the palette is not
    test::TempDir dir;
    const auto textures = Index(dir, WriteFile(dir, "cut.txd", bytes));
    ASSERT_EQ(textures.size(), 1u);
    EXPECT_EQ(textures[0].size, "0");
    EXPECT_EQ(textures[0].sizeBytes, 1140);
}

// `prefix`, `number` in decimal, `suffix` (built up in place: GCC 12 warns
// falsely about a literal + std::to_string).
std::string Numbered(const char* prefix, size_t number, const char* suffix = "") {
    std::string text = prefix;
    text += std::to_string(number);
    return text += suffix;
}

// A directory of `entries` entries, a0.txd, a1.txd, ..., that all point at
// the one TXD of the archive: `textures` 1x1 32-bit textures t0, t1, ...
// (132 bytes each, so 370 of them fill 24 sectors).
void WriteRepeatedTxd(const test::TempDir& dir, size_t entries, size_t textures) {
    TxdWriter txd;
    for (size_t k = 0; k < textures; ++k) txd.Add(test::Texture32(Numbered("t", k), 1, 1, 3));
    ImgWriter archive;
    archive.Add("a0.txd", txd.Build());
    ImgWriter directory;
    for (size_t i = 0; i < entries; ++i) {
        ImgEntry& entry = directory.Add(Numbered("a", i, ".txd"), {});
        entry.offsetSectors = archive.OffsetSectors(0);
        entry.lengthSectors = archive.LengthSectors(0);
    }
    dir.Write("gta3.dir", directory.BuildDirectory());
    dir.Write("gta3.img", archive.BuildArchive());
}

struct RepeatedEntriesCase {
    const char* label;
    size_t entries;
    size_t textures;
    bool refused;
};

void PrintTo(const RepeatedEntriesCase& c, std::ostream* os) { *os << c.label; }

class RepeatedEntriesCases : public ::testing::TestWithParam<RepeatedEntriesCase> {};

// Entries that repeat list the same textures under each name, as long as
// the archive's bytes could hold that many textures apart (one per 112
// bytes); past that the directory is refused, before the table grows with
// entries times textures.
TEST_P(RepeatedEntriesCases, ListedForEachNameWhileTheBytesCouldHoldThem) {
    const RepeatedEntriesCase& c = GetParam();
    test::TempDir dir;
    WriteRepeatedTxd(dir, c.entries, c.textures);
    const int64_t room = static_cast<int64_t>(std::filesystem::file_size(dir.Path() / "gta3.img")) / 112;
    TPatchTables tables;
    if (c.refused) {
        try {
            Index(dir, "gta3.dir", tables);
            FAIL() << "indexed";
        } catch (const EIndexLimit& error) {
            EXPECT_NE(std::string(error.what()).find("overlap or repeat"), std::string::npos) << error.what();
        }
        EXPECT_LE(tables.TextureTable.RecordTotal(), room);
        return;
    }
    const auto textures = Index(dir, "gta3.dir", tables);
    ASSERT_EQ(textures.size(), c.entries * c.textures);
    for (size_t i = 0; i < c.entries; ++i)
        for (size_t k = 0; k < c.textures; ++k) {
            const Texture& t = textures[i * c.textures + k];
            EXPECT_EQ(t.kombi, Numbered("a", i, ".txd.") + Numbered("t", k));
            EXPECT_EQ(t.fpos, textures[k].fpos);
        }
    const std::string last = Numbered("a", c.entries - 1, ".txd.") + Numbered("t", c.textures - 1);
    ASSERT_TRUE(tables.TextureTable.FindRecord("Kombi", last, true));
    EXPECT_EQ(tables.TextureTable.FieldNamed("FPos").AsLargeInt(), textures[c.textures - 1].fpos);
}

INSTANTIATE_TEST_SUITE_P(
    Directories, RepeatedEntriesCases,
    ::testing::Values(RepeatedEntriesCase{"two names for a TXD", 2, 3, false},
                      RepeatedEntriesCase{"a TXD that fills its archive", 1, 370, false},
                      RepeatedEntriesCase{"the same TXD twice", 2, 370, true},
                      RepeatedEntriesCase{"1600 entries onto one TXD", 1600, 370, true}),
    [](const auto& info) {
        std::string name;
        for (const char c : std::string(info.param.label)) name += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
        return name;
    });

// A TXD whose count runs on through a sparse 64 MB archive of zeros: every
// 112 bytes read as a texture of unknown kind, more than any game file holds.
TEST(TextureIndex, TexturesPastTheBoundAreRefused) {
    Bytes head(28, 0);
    head[24] = 0xFF, head[25] = 0xFF, head[26] = 0xFF, head[27] = 0x7F;
    ImgWriter img;
    img.Add("big.txd", head).lengthSectors = 32768;
    test::TempDir dir;
    img.WriteTo((dir.Path() / "gta3.dir").string());
    std::filesystem::resize_file(dir.Path() / "gta3.img", uintmax_t{64} << 20);
    TPatchTables tables;
    try {
        Index(dir, "gta3.dir", tables);
        FAIL() << "indexed";
    } catch (const EIndexLimit& error) {
        EXPECT_NE(std::string(error.what()).find("more than any game file holds"), std::string::npos) << error.what();
    }
    EXPECT_EQ(tables.TextureTable.RecordTotal(), kMaxIndexedTextures);
}

TEST(TextureIndex, ArchiveMissingBesideItsDirectory) {
    ImgWriter img;
    img.Add("a.txd", Bytes(10, 0));
    test::TempDir dir;
    dir.Write("lost.dir", img.BuildDirectory());
    TPatchTables tables;
    EXPECT_THROW(Index(dir, "lost.dir", tables), EFOpenError);
    EXPECT_EQ(tables.EntryTable.RecordTotal(), 1);
    EXPECT_EQ(tables.TextureTable.RecordTotal(), 0);
}

}  // namespace
}  // namespace gta3
