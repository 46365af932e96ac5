// The opened mod (one open file and one entry walk for a run of look-ups)
// and the output limit of expansions.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "ArchiveTestUtil.h"
#include "MethodTable.h"

namespace gta3 {
namespace {

using test::ArchiveWriter;
using test::Bytes;

Bytes Text(const std::string& s) { return Bytes(s.begin(), s.end()); }

// Plain data that every method codes differently: runs (for RLE), marker
// bytes 0x94, repeats at many distances and noise.
Bytes Pattern(size_t size, unsigned seed) {
    Bytes data(size);
    for (size_t i = 0; i < size; ++i) {
        if ((i / 40) % 3 == 0)
            data[i] = static_cast<uint8_t>(i / 120 + seed);
        else
            data[i] = static_cast<uint8_t>((i * 31 + i / 7 + seed) ^ (i >> 9));
    }
    return data;
}

Bytes ExpandOpened(TModArchive& archive, TOpenMod& mod, const std::string& name) {
    TMemoryStream dest;
    EXPECT_EQ(archive.ExpandEntryToStream(mod, dest, name), TExpandEnd::Complete);
    return dest.Data();
}

Bytes ExpandPath(TModArchive& archive, const std::string& path, const std::string& name) {
    TMemoryStream dest;
    EXPECT_EQ(archive.ExpandEntryToStream(path, dest, name), TExpandEnd::Complete);
    return dest.Data();
}

// The file rewritten in place to another layout of the same length, with
// its modification time put back: nothing of the earlier walk is used, by
// the path-based calls nor by a mod opened afresh.
TEST(OpenMod, AFileRewrittenInPlaceIsReadAfresh) {
    ArchiveWriter first;
    first.Add("a", Text("xyz1234"));
    ArchiveWriter second;
    second.Add("aa", Text("xyz123"));
    ASSERT_EQ(first.Build().size(), second.Build().size());

    test::TempDir dir;
    const std::string path = dir.Write("m.GTA3_Mod", first.Build());
    const auto written = std::filesystem::last_write_time(path);
    TModArchive archive;
    EXPECT_EQ(ExpandPath(archive, path, "a"), Text("xyz1234"));
    {
        TOpenMod mod = archive.OpenMod(path);
        EXPECT_EQ(ExpandOpened(archive, mod, "a"), Text("xyz1234"));
    }

    dir.Write("m.GTA3_Mod", second.Build());
    std::filesystem::last_write_time(path, written);
    EXPECT_EQ(ExpandPath(archive, path, "aa"), Text("xyz123"));
    EXPECT_EQ(ExpandPath(archive, path, "a"), Bytes{});
    EXPECT_TRUE(archive.HasEntry(path, "aa"));
    EXPECT_FALSE(archive.HasEntry(path, "a"));
    TOpenMod mod = archive.OpenMod(path);
    EXPECT_EQ(ExpandOpened(archive, mod, "AA"), Text("xyz123"));
    EXPECT_FALSE(archive.HasEntry(mod, "a"));
}

// Name after name, each method, from the file opened once; the file is
// shared for reading meanwhile and kept from writers.
TEST(OpenMod, ExpandsNameAfterNameFromTheOneOpenFile) {
    ArchiveWriter writer;
    writer.Add("a", Text("alpha alpha alpha"), kMethodLzh);
    writer.Add("b", Pattern(30000, 5), kMethodLh5);
    writer.Add("A", Text("again"), kMethodRle);
    writer.Add("c", Text("stored"), kMethodStored);
    test::TempDir dir;
    const std::string path = dir.Write("m.GTA3_Mod", writer.Build());

    TModArchive archive;
    TOpenMod mod = archive.OpenMod(path);
    EXPECT_EQ(mod.Path(), path);
    EXPECT_TRUE(archive.HasEntry(path, "b"));  // a shared reader may come in
    EXPECT_ANY_THROW(TFileStream(path, TFileMode::ReadWriteExclusive));
#if !defined(_WIN32)
    // Only the open file is left to read from.
    std::filesystem::remove(path);
#endif
    EXPECT_TRUE(archive.HasEntry(mod, "B"));
    EXPECT_FALSE(archive.HasEntry(mod, "d"));
    EXPECT_EQ(ExpandOpened(archive, mod, "a"), Text("alpha alpha alphaagain"));
    EXPECT_EQ(ExpandOpened(archive, mod, "b"), Pattern(30000, 5));
    EXPECT_EQ(ExpandOpened(archive, mod, "c"), Text("stored"));
    EXPECT_EQ(ExpandOpened(archive, mod, "d"), Bytes{});
    EXPECT_EQ(ExpandOpened(archive, mod, "a"), Text("alpha alpha alphaagain"));
}

// Opening raises what the path-based call raises, message and all.
TEST(OpenMod, OpenFailuresRaiseAsThePathBasedCall) {
    ArchiveWriter badMagic;
    badMagic.magic = "SPIS!";
    ArchiveWriter badType;
    badType.archiveType = 2;
    ArchiveWriter unknownMethod;
    unknownMethod.methodId = "XYZ";
    test::TempDir dir;
    const std::vector<std::string> paths = {
        dir.Write("magic.GTA3_Mod", badMagic.Build()), dir.Write("type.GTA3_Mod", badType.Build()),
        dir.Write("method.GTA3_Mod", unknownMethod.Build()), (dir.Path() / "missing.GTA3_Mod").string()};
    auto raised = [](const auto& call) -> std::string {
        try {
            call();
        } catch (const Exception& error) {
            return DescribeError(error);
        }
        return "nothing";
    };
    for (const std::string& path : paths) {
        TModArchive archive;
        TMemoryStream dest;
        const std::string byPath = raised([&] { archive.ExpandEntryToStream(path, dest, "a"); });
        EXPECT_NE(byPath, "nothing") << path;
        EXPECT_EQ(raised([&] { archive.OpenMod(path); }), byPath) << path;
    }
}

// ---------------------------------------------------------------------------
// Output limit

class OutputLimit : public ::testing::TestWithParam<uint8_t> {};

// Each row: a limit and how the expansion of the entries named "t" (20000
// and 5000 bytes, the second after another entry) ends. A stopped expansion
// leaves exactly the bytes up to the limit and checks no checksum (the
// first entry's is wrong in the rows marked so).
TEST_P(OutputLimit, StopsAtTheLimitKeepingTheBytesUpToIt) {
    const uint8_t method = GetParam();
    const Bytes one = Pattern(20000, 1);
    const Bytes two = Pattern(5000, 2);
    Bytes both = one;
    both.insert(both.end(), two.begin(), two.end());

    struct Row {
        int64_t limit;
        bool badChecksum;
        TExpandEnd end;
    };
    const Row rows[] = {
        {0, false, TExpandEnd::LimitReached},      {1, false, TExpandEnd::LimitReached},
        {8191, false, TExpandEnd::LimitReached},   {8192, false, TExpandEnd::LimitReached},
        {8193, false, TExpandEnd::LimitReached},   {19999, true, TExpandEnd::LimitReached},
        {20000, false, TExpandEnd::LimitReached},  {20001, false, TExpandEnd::LimitReached},
        {24999, false, TExpandEnd::LimitReached},  {25000, false, TExpandEnd::Complete},
        {25001, false, TExpandEnd::Complete},      {TModArchive::kNoOutputLimit, false, TExpandEnd::Complete},
    };
    test::TempDir dir;
    for (const Row& row : rows) {
        SCOPED_TRACE(::testing::Message() << "limit " << row.limit);
        ArchiveWriter writer;
        test::ArchiveEntry& first = writer.Add("t", one, method);
        if (row.badChecksum) first.checksum = 12345;
        writer.Add("other", Pattern(3000, 3), method);
        writer.Add("T", two, method);
        const std::string path = dir.Write("m.GTA3_Mod", writer.Build());
        const size_t kept = static_cast<size_t>(std::min<int64_t>(row.limit, static_cast<int64_t>(both.size())));
        const Bytes expected(both.begin(), both.begin() + static_cast<ptrdiff_t>(kept));

        TModArchive archive;
        TMemoryStream byPath;
        EXPECT_EQ(archive.ExpandEntryToStream(path, byPath, "t", row.limit), row.end);
        EXPECT_EQ(byPath.Data(), expected);

        TOpenMod mod = archive.OpenMod(path);
        TMemoryStream opened;
        EXPECT_EQ(archive.ExpandEntryToStream(mod, opened, "t", row.limit), row.end);
        EXPECT_EQ(opened.Data(), expected);
        // The opened mod goes on after a stopped expansion.
        EXPECT_EQ(ExpandOpened(archive, mod, "other"), Pattern(3000, 3));
    }
}

INSTANTIATE_TEST_SUITE_P(Methods, OutputLimit,
                         ::testing::Values(kMethodStored, kMethodRle, kMethodLzh, kMethodLh5),
                         [](const ::testing::TestParamInfo<uint8_t>& info) {
                             return std::string(MethodByNumber(info.param)->Id);
                         });

}  // namespace
}  // namespace gta3
