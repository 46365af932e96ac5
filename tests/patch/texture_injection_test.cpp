// Checking and overwriting one texture: every outcome and its log line.
#include "TextureInjection.h"

#include <gtest/gtest.h>

#include <functional>

#include "ImgDirectoryIndex.h"
#include "ByteOrder.h"
#include "LimitedMemoryStream.h"
#include "ImgWriter.h"
#include "ManifestWriter.h"
#include "PatchTestUtil.h"
#include "TempDir.h"
#include "TextureIndex.h"
#include "TxdWriter.h"

namespace gta3 {
namespace {

using test::ArchiveWriter;
using test::Bytes;
using test::TxdTexture;
using test::TxdWriter;

// A stream over memory whose writes fail on demand, as a full disk would:
// write calls number failFrom to failFrom + failCount - 1 (counting from 1)
// take `partialBytes` bytes and stop there. Read calls from number
// readFailFrom on (if not 0) raise, as a failing disk would.
class FailingStream final : public TStream {
public:
    explicit FailingStream(const Bytes& data) { inner_.Data() = data; }
    int64_t Read(void* buffer, int64_t count) override {
        if (readFailFrom > 0 && ++reads_ >= readFailFrom) throw EReadError("Stream read error: Input/output error");
        return inner_.Read(buffer, count);
    }
    int64_t Write(const void* buffer, int64_t count) override {
        ++writes_;
        const bool fails = writes_ >= failFrom && writes_ - failFrom < failCount;
        return inner_.Write(buffer, fails ? std::min(count, partialBytes) : count);
    }
    int64_t Seek(int64_t offset, TSeekOrigin origin) override { return inner_.Seek(offset, origin); }
    int64_t Size() override { return inner_.Size(); }
    const Bytes& Data() const { return inner_.Data(); }

    int failFrom = 1;
    int failCount = 0;
    int64_t partialBytes = 0;
    int readFailFrom = 0;

private:
    TMemoryStream inner_;
    int writes_ = 0;
    int reads_ = 0;
};

// A game file indexed as the patch run indexes it, a mod file, and the
// objects InjectTexture works with.
class InjectionScene {
public:
    InjectionScene() { std::filesystem::current_path(dir.Path()); }

    void IndexGameFile(const std::string& name) {
        state = IndexArchiveDirectory(name, tables);
        IndexTextures(tables, state.Path);
    }

    // Runs InjectTexture for one manifest record against `target`; gives its log line.
    std::string Inject(TStream& target, const std::string& txdName, const std::string& imageName,
                       const std::string& arcName, int32_t bits) {
        mod.WriteTo((dir.Path() / "test.GTA3_Mod").string());
        tables.ManifestTable.ClearTable();
        tables.ManifestRows.Add({state.Path, txdName, imageName, arcName, bits});
        log.lines.clear();
        TOpenMod opened = archive.OpenMod((dir.Path() / "test.GTA3_Mod").string());
        lastOutcome = InjectTexture({tables, target, target.Size(), state.IsLoneTxd, archive, opened, log, buffers});
        EXPECT_EQ(log.lines.size(), 1u);
        return log.lines.empty() ? std::string() : log.lines.back();
    }

    test::CurrentFolderGuard guard;
    test::TempDir dir;
    TPatchTables tables;
    TTextureFile state;
    TModArchive archive;
    ArchiveWriter mod;
    test::RecordingLog log;
    TInjectionBuffers buffers;
    TInjectionOutcome lastOutcome = TInjectionOutcome::Skipped;
};

TxdWriter GenericTxd() {
    TxdWriter txd;
    txd.Add(test::Texture32("road", 8, 8, 1));         // 256 data bytes: ExpectedSize 372
    txd.Add(test::PalettedTexture("sign", 8, 8, 2));   // 64: 1204
    txd.Add(test::Texture16("kerb", 4, 4, 3));         // 32: 148
    txd.Add(test::Texture16("\xC9t\xC9", 4, 4, 4));
    return txd;
}

struct OutcomeCase {
    const char* label;
    std::string txdName, imageName, arcName;
    int32_t bits;
    std::function<void(ArchiveWriter&)> addEntries;
    std::string line;
    bool written;
};

class Outcomes : public ::testing::TestWithParam<OutcomeCase> {};

Bytes NewRoad() { return test::Texture32("ROAD", 8, 8, 77).BuildReplacement(); }

TEST_P(Outcomes, OneLinePerRecordAndWritesOnlyOnSuccess) {
    const OutcomeCase& c = GetParam();
    InjectionScene scene;
    const TxdWriter txd = GenericTxd();
    const Bytes before = txd.Build();
    scene.dir.Write("generic.txd", before);
    scene.IndexGameFile("generic.txd");
    if (c.addEntries) c.addEntries(scene.mod);
    TMemoryStream target;
    target.Data() = before;
    EXPECT_EQ(scene.Inject(target, c.txdName, c.imageName, c.arcName, c.bits), c.line);
    Bytes expected = before;
    if (c.written) {
        const Bytes road = NewRoad();
        std::copy(road.begin(), road.end(), expected.begin() + 28);
    }
    EXPECT_EQ(target.Data(), expected);
    EXPECT_EQ(scene.lastOutcome, c.written ? TInjectionOutcome::Written : TInjectionOutcome::Skipped);
}

INSTANTIATE_TEST_SUITE_P(
    Records, Outcomes,
    ::testing::Values(
        OutcomeCase{"success", "GENERIC.TXD", "Road", "r", 32, [](ArchiveWriter& m) { m.Add("r", NewRoad(), 1); },
                    "Check OK, Injecting generic.txd/road  - OK!", true},
        OutcomeCase{"notFound", "GENERIC.TXD", "Road2", "r", 32, [](ArchiveWriter& m) { m.Add("r", NewRoad()); },
                    "--> Skipping:  not found : GENERIC.TXD/Road2", false},
        OutcomeCase{"notFoundOtherTxd", "generic2.txd", "road", "r", 32, nullptr,
                    "--> Skipping:  not found : generic2.txd/road", false},
        // The lookup folds Latin-1 capitals, the names check only A-Z.
        OutcomeCase{"namesDifferOutsideAsciiCase", "generic.txd", "\xE9T\xE9", "r", 16, nullptr,
                    "--> Skipping : Names do not match: \xC9t\xC9/\xE9T\xE9", false},
        OutcomeCase{"compressionError", "generic.txd", "Road", "r", 32,
                    [](ArchiveWriter& m) { m.Add("r", NewRoad(), 1).checksum = 1; },
                    "--> Skipping: Compression error at image Road", false},
        OutcomeCase{"lockedEntry", "generic.txd", "Road", "r", 32,
                    [](ArchiveWriter& m) { m.Add("r", NewRoad(), 0, 1); },
                    "--> Skipping: Compression error at image Road", false},
        OutcomeCase{"missingEntry", "generic.txd", "sign", "nothing", 8, nullptr,
                    "--> Skipping: Sizes do not match: 1204/0", false},
        OutcomeCase{"oneByteLong", "generic.txd", "road", "r", 32,
                    [](ArchiveWriter& m) {
                        Bytes b = NewRoad();
                        b.push_back(0);
                        m.Add("r", b);
                    },
                    "--> Skipping: Sizes do not match: 372/373", false},
        OutcomeCase{"farTooLong", "generic.txd", "road", "r", 32,
                    [](ArchiveWriter& m) { m.Add("r", Bytes(200000, 0x94), 1); },
                    // The expansion stops at the first byte past ExpectedSize.
                    "--> Skipping: Sizes do not match: 372/373", false},
        OutcomeCase{"dataLengthWordDiffers", "generic.txd", "road", "r", 32,
                    [](ArchiveWriter& m) {
                        Bytes b = NewRoad();
                        WriteLE32(b.data() + 112, 255);
                        m.Add("r", b, 4);
                    },
                    "--> Skipping: the replacement's data length is not the texture's: generic.txd/road", false},
        OutcomeCase{"twoEntriesAppended", "generic.txd", "road", "r", 32,
                    [](ArchiveWriter& m) {
                        const Bytes b = NewRoad();
                        m.Add("r", Bytes(b.begin(), b.begin() + 100));
                        m.Add("other", Bytes(5, 5));
                        m.Add("R", Bytes(b.begin() + 100, b.end()), 1);
                    },
                    "Check OK, Injecting generic.txd/road  - OK!", true},
        OutcomeCase{"bitsOtherThanEightReadThePlainHeader", "generic.txd", "road", "r", -1,
                    [](ArchiveWriter& m) { m.Add("r", NewRoad(), 1); },
                    "Check OK, Injecting generic.txd/road  - OK!", true}),
    [](const auto& info) { return std::string(info.param.label); });

// Bits 8 on a 32-bit texture: the data length comes from offset 1136, here
// inside the next texture.
TEST(TextureInjection, BitsEightReadsTheLengthAt1136) {
    InjectionScene scene;
    const Bytes before = GenericTxd().Build();
    scene.dir.Write("generic.txd", before);
    scene.IndexGameFile("generic.txd");
    scene.mod.Add("r", NewRoad());
    TMemoryStream target;
    target.Data() = before;
    const int32_t atOffset1136 = ReadLE32(before.data() + 28 + 1136);
    EXPECT_EQ(scene.Inject(target, "generic.txd", "road", "r", 8),
              "--> Skipping: Sizes do not match: " + std::to_string(atOffset1136 + 1140) + "/372");
}

// Bits 8 on a 32-bit texture whose bytes at 1136 read as 300: a replacement
// of 1440 bytes passes the sizes check but would run over the next texture.
TEST(TextureInjection, WriteNeverLeavesTheBytesTheIndexMeasured) {
    InjectionScene scene;
    Bytes before = GenericTxd().Build();
    WriteLE32(before.data() + 28 + 1136, 300);
    scene.dir.Write("generic.txd", before);
    scene.IndexGameFile("generic.txd");
    Bytes replacement(before.begin() + 28, before.begin() + 28 + 1140);
    replacement.resize(1440, 0x5A);
    scene.mod.Add("r", replacement, 4);
    TMemoryStream target;
    target.Data() = before;
    EXPECT_EQ(scene.Inject(target, "generic.txd", "road", "r", 8),
              "--> Skipping: write would run past the end of the texture: generic.txd/road");
    EXPECT_EQ(target.Data(), before);
}

TEST(TextureInjection, SecondRecordSeesTheFirstWrite) {
    InjectionScene scene;
    const Bytes before = GenericTxd().Build();
    scene.dir.Write("generic.txd", before);
    scene.IndexGameFile("generic.txd");
    scene.mod.Add("r", test::Texture32("road2", 8, 8, 5).BuildReplacement());
    TMemoryStream target;
    target.Data() = before;
    EXPECT_EQ(scene.Inject(target, "generic.txd", "road", "r", 32), "Check OK, Injecting generic.txd/road  - OK!");
    EXPECT_EQ(scene.Inject(target, "generic.txd", "ROAD", "r", 32), "--> Skipping : Names do not match: road2/ROAD");
}

TEST(TextureInjection, NameOf30And32Characters) {
    for (const char* name : {"abcdefghijklmnopqrstuvwxyz0123", "abcdefghijklmnopqrstuvwxyz012345"}) {
        InjectionScene scene;
        TxdWriter txd;
        txd.Add(test::Texture16(name, 4, 4));
        const Bytes before = txd.Build();
        scene.dir.Write("n.txd", before);
        scene.IndexGameFile("n.txd");
        scene.mod.Add("r", test::Texture16(name, 4, 4, 9).BuildReplacement());
        TMemoryStream target;
        target.Data() = before;
        EXPECT_EQ(scene.Inject(target, "n.txd", name, "r", 16), std::string("Check OK, Injecting n.txd/") + name + "  - OK!");
    }
}

// A replacement that passes the checks but would run past the texture's
// place is skipped, and nothing is written.
TEST(TextureInjection, WriteNeverLeavesTheFile) {
    InjectionScene scene;
    TxdWriter txd;
    txd.Add(test::Texture16("first", 4, 4));
    txd.Add(test::Texture16("last", 4, 4)).dataLength = 32 + 30;  // claims 30 bytes more than it has
    const Bytes lone = txd.Build();
    scene.dir.Write("spill.txd", lone);
    scene.IndexGameFile("spill.txd");
    Bytes claimed = test::Texture16("last", 4, 4).BuildReplacement();
    claimed.resize(claimed.size() + 30, 1);
    WriteLE32(claimed.data() + 112, 62);
    scene.mod.Add("r", claimed);
    TMemoryStream target;
    target.Data() = lone;
    EXPECT_EQ(scene.Inject(target, "spill.txd", "last", "r", 16),
              "--> Skipping: write would run past the end of the file: spill.txd/last");
    EXPECT_EQ(target.Data(), lone);
}

TEST(TextureInjection, WriteNeverLeavesTheImgEntry) {
    InjectionScene scene;
    // One TXD that fills its one-sector entry but for 20 bytes, then another entry.
    TxdWriter txd;
    txd.Add(test::Texture32("fill", 8, 8));
    txd.textures[0].mipLevels[0].resize(256 + 2048 - 20 - txd.Build().size());
    const Bytes txdBytes = txd.Build();
    ASSERT_EQ(txdBytes.size(), 2028u);
    const auto dataLength = static_cast<int32_t>(txd.textures[0].mipLevels[0].size());
    test::ImgWriter img;
    img.Add("fill.txd", txdBytes);
    img.Add("next.dat", Bytes(2048, 0xAB));
    img.WriteTo((scene.dir.Path() / "gta3.dir").string());

    struct Claim {
        int32_t extra;
        std::string line;
    };
    // 24 bytes lie after the pixel data in the TXD, 20 more in the entry's padding.
    for (const Claim& claim : {Claim{44, "Check OK, Injecting fill.txd/fill  - OK!"},
                               Claim{45, "--> Skipping: write would run past the end of the IMG entry: fill.txd/fill"}}) {
        // The index measures the texture as the file claims it: only the
        // entry's end stops the write.
        Bytes archive = img.BuildArchive();
        WriteLE32(archive.data() + 28 + 112, static_cast<uint32_t>(dataLength + claim.extra));
        scene.dir.Write("gta3.img", archive);
        scene.IndexGameFile("gta3.dir");
        Bytes replacement = txd.textures[0].BuildReplacement();
        replacement.resize(replacement.size() + static_cast<size_t>(claim.extra), 2);
        WriteLE32(replacement.data() + 112, static_cast<uint32_t>(dataLength + claim.extra));
        scene.mod.entries.clear();
        scene.mod.Add("r", replacement);
        TMemoryStream target;
        target.Data() = archive;
        EXPECT_EQ(scene.Inject(target, "fill.txd", "fill", "r", 32), claim.line);
        if (claim.line.rfind("Check OK", 0) == 0) {
            std::copy(replacement.begin(), replacement.end(), archive.begin() + 28);
        }
        EXPECT_EQ(target.Data(), archive);
        EXPECT_EQ(std::vector<uint8_t>(target.Data().begin() + 2048, target.Data().end()), Bytes(2048, 0xAB));
    }
}

// Bits 8 on the last (16-bit) texture of a file: the 1140-byte header read
// comes back short, the missing bytes count as zero (data length 0), and the
// 1140-byte replacement would run past the end of the file.
TEST(TextureInjection, ShortHeaderReadCountsMissingBytesAsZero) {
    InjectionScene scene;
    TxdWriter txd;
    txd.Add(test::Texture16("end", 4, 4));
    const Bytes before = txd.Build();
    ASSERT_LT(before.size(), 28u + 1140u);
    scene.dir.Write("end.txd", before);
    scene.IndexGameFile("end.txd");
    Bytes replacement = test::Texture16("end", 4, 4).BuildReplacement();
    replacement.resize(1140, 0);
    scene.mod.Add("r", replacement);
    TMemoryStream target;
    target.Data() = before;
    EXPECT_EQ(scene.Inject(target, "end.txd", "end", "r", 8),
              "--> Skipping: write would run past the end of the file: end.txd/end");
    EXPECT_EQ(target.Data(), before);
}

TEST(TextureInjection, FailedWriteRestoresTheOldBytes) {
    InjectionScene scene;
    const Bytes before = GenericTxd().Build();
    scene.dir.Write("generic.txd", before);
    scene.IndexGameFile("generic.txd");
    scene.mod.Add("r", NewRoad());

    FailingStream restored(before);
    restored.failCount = 1;  // the write stops half way, the restore succeeds
    restored.partialBytes = 100;
    const std::string line = scene.Inject(restored, "generic.txd", "road", "r", 32);
    EXPECT_EQ(line.rfind("Check OK, Injecting generic.txd/road  - write failed (EWriteError: ", 0), 0u) << line;
    EXPECT_EQ(line.substr(line.size() - 18), ", texture restored") << line;
    EXPECT_EQ(scene.lastOutcome, TInjectionOutcome::WriteFailed) << "a restored texture is still a failed write";
    EXPECT_EQ(restored.Data(), before);

    FailingStream lost(before);
    lost.failCount = 2;  // the restore stops half way too
    lost.partialBytes = 100;
    const std::string line2 = scene.Inject(lost, "generic.txd", "road", "r", 32);
    EXPECT_NE(line2.find("), restoring the texture failed too (EWriteError: "), std::string::npos) << line2;

    // The run goes on: the next record writes normally.
    EXPECT_EQ(scene.Inject(restored, "generic.txd", "road", "r", 32), "Check OK, Injecting generic.txd/road  - OK!");
}

// The texture's old bytes come with the header read as far as the index put
// its end, and are read again where that falls short: a failed write puts
// back the file's own bytes whatever length the index holds.
TEST(TextureInjection, RestoredBytesAreTheFilesWhateverTheIndexedLength) {
    for (const int32_t indexed : {0, 116, 300, 371, 372, 373, 5000, -7, 1 << 30}) {
        SCOPED_TRACE(indexed);
        InjectionScene scene;
        const Bytes before = GenericTxd().Build();
        scene.dir.Write("generic.txd", before);
        scene.IndexGameFile("generic.txd");
        scene.mod.Add("r", NewRoad());
        TRecordTable& textures = scene.tables.TextureTable;
        ASSERT_TRUE(textures.FindRecord("Kombi", "generic.txd.road", true));
        textures.FieldNamed("SizeBytes").SetInteger(indexed);

        FailingStream restored(before);
        restored.failCount = 1;
        restored.partialBytes = 100;
        const std::string line = scene.Inject(restored, "generic.txd", "road", "r", 32);
        EXPECT_EQ(line.substr(line.size() - 18), ", texture restored") << line;
        EXPECT_EQ(restored.Data(), before);
    }
}

// A read that fails before the old bytes are all held stops the write; the
// header's own read failing ends the handling of the record with its error.
TEST(TextureInjection, OldBytesThatCannotBeReadAreNotOverwritten) {
    InjectionScene scene;
    const Bytes before = GenericTxd().Build();
    scene.dir.Write("generic.txd", before);
    scene.IndexGameFile("generic.txd");
    scene.mod.Add("r", NewRoad());
    TRecordTable& textures = scene.tables.TextureTable;
    ASSERT_TRUE(textures.FindRecord("Kombi", "generic.txd.road", true));
    textures.FieldNamed("SizeBytes").SetInteger(0);  // the first read brings the header only

    FailingStream stream(before);
    stream.readFailFrom = 2;
    EXPECT_EQ(scene.Inject(stream, "generic.txd", "road", "r", 32),
              "Check OK, Injecting generic.txd/road  - not written: the old bytes could not be read (EReadError: "
              "Stream read error: Input/output error)");
    EXPECT_EQ(stream.Data(), before);

    FailingStream broken(before);
    broken.readFailFrom = 1;
    EXPECT_THROW(scene.Inject(broken, "generic.txd", "road", "r", 32), EReadError);
    EXPECT_EQ(broken.Data(), before);
}

TEST(LimitedMemoryStream, HoldsUpToItsLimitThenRaises) {
    TLimitedMemoryStream stream(10, 1 << 30);
    EXPECT_LE(stream.Data().capacity(), 10u);  // never reserves beyond the limit
    stream.WriteBuffer("abc", 3);
    stream.SetPosition(5);
    EXPECT_THROW(stream.WriteBuffer("defgHIJ", 7), EOutputLimit);
    EXPECT_TRUE(stream.LimitReached());
    EXPECT_EQ(std::string(stream.Data().begin(), stream.Data().end()), std::string("abc\0\0defgH", 10));
    stream.SetPosition(1);
    stream.WriteBuffer("Z", 1);  // inside the limit: overwrites
    EXPECT_EQ(std::string(stream.Data().begin(), stream.Data().end()), std::string("aZc\0\0defgH", 10));

    stream.Reset(2, 0);
    EXPECT_FALSE(stream.LimitReached());
    EXPECT_EQ(stream.Size(), 0);
    EXPECT_THROW(stream.WriteBuffer("xyz", 3), EOutputLimit);
    char buffer[4] = {};
    stream.SetPosition(0);
    EXPECT_EQ(stream.Read(buffer, 4), 2);
    EXPECT_EQ(std::string(buffer, 2), "xy");

    TLimitedMemoryStream none(-5, 100);
    EXPECT_THROW(none.WriteBuffer("a", 1), EOutputLimit);
    EXPECT_EQ(none.Size(), 0);
}

}  // namespace
}  // namespace gta3
