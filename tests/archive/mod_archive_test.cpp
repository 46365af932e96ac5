// The archive reader: headers, the entry walk, names, checksums and keys.
#include <gtest/gtest.h>

#include <string>

#include "ArchiveTestUtil.h"
#include "ByteOrder.h"

namespace gta3 {
namespace {

using test::ArchiveEntry;
using test::ArchiveWriter;
using test::Bytes;

Bytes Text(const std::string& s) { return Bytes(s.begin(), s.end()); }

// Expands `name` and reports the error class that left (or "ok") and what dest holds.
struct Outcome {
    // Stays "ok" unless ExpandFile catches an Exception, so a test compares a single string for
    // success and failure alike.
    std::string raised = "ok";
    Bytes dest;
};

// The catch takes the library's Exception base only; another error type leaves the helper and
// fails the test. dest is copied after the try block, so output written before an error stays
// visible to the caller.
Outcome ExpandFile(const std::string& path, const std::string& name, TModArchive& archive) {
    Outcome outcome;
    TMemoryStream dest;
    try {
        archive.ExpandEntryToStream(path, dest, name);
    } catch (const Exception& error) {
        outcome.raised = error.ClassName();
    }
    outcome.dest = dest.Data();
    return outcome;
}

// Takes the reader from the caller, so a test can set handlers such as OnExpand first. dir is a
// local of this function and so outlives the expansion that reads its file.
Outcome Expand(const Bytes& archiveBytes, const std::string& name, TModArchive& archive) {
    test::TempDir dir;
    return ExpandFile(dir.Write("m.GTA3_Mod", archiveBytes), name, archive);
}

// A new reader for each call, so no state passes from one expansion to the next. The key set here
// is the reader's; writer.key is separate, and a test of enciphered data has to give both the same
// value.
Outcome Expand(const ArchiveWriter& writer, const std::string& name, int32_t key = 0) {
    TModArchive archive;
    archive.Key = key;
    return Expand(writer.Build(), name, archive);
}

TEST(ArchiveHeader, FileShorterThanAHeaderExpandsNothing) {
    TModArchive archive;
    // 8 bytes, against the 21 of a full archive header: the expansion ends without output, and no
    // EInvalidHeader is raised although the magic could be compared.
    EXPECT_EQ(Expand(Text("SPIS\x1a" "NON"), "a", archive).raised, "ok");
    EXPECT_EQ(Expand(Bytes{}, "a", archive).dest, Bytes{});
}

struct HeaderCase {
    const char* label;
    std::string magic;
    uint8_t archiveType;
    std::string methodId;
    const char* raised;
};

class ArchiveHeaderChecks : public ::testing::TestWithParam<HeaderCase> {};

TEST_P(ArchiveHeaderChecks, RaiseBeforeAnyEntryIsRead) {
    const HeaderCase& c = GetParam();
    ArchiveWriter writer;
    writer.magic = c.magic;
    writer.archiveType = c.archiveType;
    writer.methodId = c.methodId;
    writer.Add("a", Text("hello"));
    const Outcome outcome = Expand(writer, "a");
    EXPECT_EQ(outcome.raised, c.raised);
    // c.raised is a const char*, so it is wrapped in a std::string to compare the text and not the
    // pointers. A refused header must leave dest empty.
    EXPECT_EQ(outcome.dest, std::string(c.raised) == "ok" ? Text("hello") : Bytes{});
}

// magicTestedFirst spoils all three fields and expects the magic's error, which pins that the
// magic is tested before the other two. customId shows that "CUS" passes with no OnRecognize set,
// while "lzh" in lower case does not.
INSTANTIATE_TEST_SUITE_P(
    Cases, ArchiveHeaderChecks,
    ::testing::Values(HeaderCase{"good", std::string("SPIS\x1A", 5), 1, "LH5", "ok"},
                      HeaderCase{"badMagic", "SPIS!", 1, "NON", "EInvalidHeader"},
                      HeaderCase{"magicTestedFirst", "XPIS\x1A", 0, "xyz", "EInvalidHeader"},
                      HeaderCase{"typeZero", std::string("SPIS\x1A", 5), 0, "NON", "EInvalidHeaderArchiveType"},
                      HeaderCase{"lowerCaseId", std::string("SPIS\x1A", 5), 1, "lzh", "EUnrecognizedCompressionMethod"},
                      HeaderCase{"customId", std::string("SPIS\x1A", 5), 1, "CUS", "ok"}),
    [](const auto& info) { return std::string(info.param.label); });

TEST(ArchiveHeader, UnrecognizedMethodMessageQuotesTheId) {
    ArchiveWriter writer;
    writer.methodId = "lzh";
    TModArchive archive;
    test::TempDir dir;
    const std::string path = dir.Write("m", writer.Build());
    TMemoryStream dest;
    try {
        archive.ExpandEntryToStream(path, dest, "a");
        FAIL();
    } catch (const EUnrecognizedCompressionMethod& e) {
        EXPECT_STREQ(e.what(), "Unrecognized compression method: \"lzh\" in header");
    }
    // The same reader and file again, now with a handler. It receives the id from the header and
    // accepts it by setting recognized. The archive has no entries, so the call only has to get
    // past the header.
    std::string asked;
    archive.OnRecognize = [&](const std::string& id, bool& recognized) {
        asked = id;
        recognized = true;
    };
    archive.ExpandEntryToStream(path, dest, "a");
    EXPECT_EQ(asked, "lzh");
}

// One archive reader expanding from one path again and again, the file
// rewritten between some of the expansions (each time to a new length, so
// that it is unmistakably another file): every expansion answers as a first
// one would, header checks and OnRecognize included.
TEST(ArchiveHeader, EveryExpansionAnswersAsAFirstOne) {
    test::TempDir dir;
    TModArchive archive;
    int asked = 0;
    archive.OnRecognize = [&](const std::string&, bool& recognized) {
        ++asked;
        recognized = true;
    };
    std::string path;
    // Captures path by reference because path gets its value further down, after the lambda is
    // made.
    auto expand = [&](const std::string& name) { return ExpandFile(path, name, archive); };
    ArchiveWriter custom;
    custom.methodId = "ABC";
    custom.Add("a", Text("alpha"));
    custom.Add("b", Text("beta"));
    path = dir.Write("m.GTA3_Mod", custom.Build());
    EXPECT_EQ(expand("a").dest, Text("alpha"));
    EXPECT_EQ(expand("B").dest, Text("beta"));
    EXPECT_EQ(expand("a").dest, Text("alpha"));
    // Three expansions, three questions: an accepted id is not remembered, even for an unchanged
    // file.
    EXPECT_EQ(asked, 3);

    ArchiveWriter broken;
    broken.magic = "SPIS!";
    broken.Add("a", Text("other"));
    dir.Write("m.GTA3_Mod", broken.Build());
    EXPECT_EQ(expand("a").raised, "EInvalidHeader");
    // The second try must raise again; a reader that kept the failed file as already checked would
    // answer "ok" here.
    EXPECT_EQ(expand("a").raised, "EInvalidHeader");

    ArchiveWriter plain;
    plain.Add("a", Text("a longer alpha"));
    dir.Write("m.GTA3_Mod", plain.Build());
    EXPECT_EQ(expand("a").dest, Text("a longer alpha"));
    // "b" was in the first file but is not in this one, so a result here would come from entries
    // kept from the old contents.
    EXPECT_EQ(expand("b").dest, Bytes{});

    dir.Write("m.GTA3_Mod", Text("SPIS"));  // too short for a header: empty
    EXPECT_EQ(expand("a").raised, "ok");
    EXPECT_EQ(expand("a").dest, Bytes{});
    // Still 3: the bad magic raised before the handler was asked, the plain archive's id needed no
    // question, and the short file has no id to ask about.
    EXPECT_EQ(asked, 3);
}

TEST(EntryNames, MatchIgnoringAsciiCaseOnly) {
    EXPECT_TRUE(SameEntryName("filelist", "FILELIST"));
    EXPECT_TRUE(SameEntryName("fILElIST.dAT", "FileList.Dat"));
    // 0xC9 and 0xE9 differ by 0x20, just as 'A' and 'a' do, so folding case by that bit alone
    // would match them wrongly. Only ASCII letters may be folded.
    EXPECT_FALSE(SameEntryName("\xC9t\xE9", "\xE9t\xE9"));
    EXPECT_FALSE(SameEntryName("filelist", "filelis"));
}

TEST(EntryWalk, ExpandsEveryMatchInArchiveOrder) {
    ArchiveWriter writer;
    writer.Add("tex", Text("one"), 0);
    writer.Add("other", Text("zzz"), 0);
    writer.Add("TEX", Text("two"), 1);
    EXPECT_EQ(Expand(writer, "Tex").dest, Text("onetwo"));
    // A name without a match is no error: the walk runs to its end and dest stays empty.
    EXPECT_EQ(Expand(writer, "missing").dest, Bytes{});
}

TEST(EntryWalk, StopsWhereTheExpandedSizesReachTheTotal) {
    ArchiveWriter writer;
    writer.Add("a", Text("12345"));
    writer.Add("a", Text("678"));
    // The sum is compared before an entry is read: 0 < 5 lets the first one in, then 5 has reached
    // the total and "678" is left out. With a total of 0 even the first entry is skipped.
    writer.totalExpandedSize = 5;
    EXPECT_EQ(Expand(writer, "a").dest, Text("12345"));
    writer.totalExpandedSize = 0;
    EXPECT_EQ(Expand(writer, "a").dest, Bytes{});
    writer.totalExpandedSize = 6;  // sum 5 < 6 lets the second entry through
    EXPECT_EQ(Expand(writer, "a").dest, Text("12345678"));
}

TEST(EntryWalk, EntryOfExpandedSizeZeroDoesNotAdvanceTheSum) {
    ArchiveWriter writer;
    // Add returns the entry it appended, so its fields can be changed before Build. Both entries
    // still expand in full; the sum stays 0, below the total of 1, and the walk ends with the
    // file.
    writer.Add("a", Text("xy")).expandedSize = 0;
    writer.Add("a", Text("z")).expandedSize = 0;
    writer.totalExpandedSize = 1;
    EXPECT_EQ(Expand(writer, "a").dest, Text("xyz"));
}

TEST(EntryWalk, FileEndingInsideAnEntryHeaderOrNameEndsTheWalkQuietly) {
    ArchiveWriter writer;
    writer.Add("a", Text("first"));
    writer.Add("a", Text("second"));
    Bytes bytes = writer.Build();
    // Archive header 21, entry header 25, name 1 and the stored bytes of "first" 5, so the second
    // header starts at 52. The cuts at 62 and 77 fall inside that header and right after it,
    // before its name.
    const size_t secondHeader = 21 + 25 + 1 + 5;
    for (size_t cut : {secondHeader + 10, secondHeader + 25}) {
        TModArchive archive;
        const Outcome outcome = Expand(Bytes(bytes.begin(), bytes.begin() + static_cast<long>(cut)), "a", archive);
        EXPECT_EQ(outcome.raised, "ok");
        EXPECT_EQ(outcome.dest, Text("first"));
    }
}

TEST(EntryWalk, NegativeStoredSizeThatLoopsEndsTheWalk) {
    ArchiveWriter writer;
    ArchiveEntry& loop = writer.Add("x", Text("abc"));
    loop.compressedSize = -(25 + 1);  // back to its own header
    // Adds nothing to the sum, which therefore stays at 0 below the total of 100. The total alone
    // would not end this loop.
    loop.expandedSize = 0;
    writer.totalExpandedSize = 100;
    EXPECT_EQ(Expand(writer, "a").raised, "ok");
    // Expanded, it reads nothing (no stored bytes to pull), so its sum fails.
    EXPECT_EQ(Expand(writer, "x").raised, "EBadChecksum");
}

// An entry "y" whose stored size leads back to the header of "a", the first
// entry. Both expand to one byte; the walk goes round while the sum grows.
ArchiveWriter LoopBackToFirst(int32_t yExpandedSize, int32_t total) {
    ArchiveWriter writer;
    writer.Add("a", Text("A"));
    ArchiveEntry& y = writer.Add("y", Bytes{});
    y.expandedSize = yExpandedSize;
    // A stored size is counted from the end of the entry's name. From there, 26 bytes back is y's
    // own header and 27 more is a's: -53 in all.
    y.compressedSize = -static_cast<int32_t>((25 + 1 + 1) + (25 + 1));  // to a's header
    writer.totalExpandedSize = total;
    return writer;
}

TEST(EntryWalk, LoopBackIsFollowedWhileTheSumGrows) {
    // Sums at a's header: 0, 2, 4, then 6 reaches the total.
    EXPECT_EQ(Expand(LoopBackToFirst(1, 6), "a").dest, Text("AAA"));
    // The total can also be reached between the two entries: the sum runs 1 after a, 2 after y, 3
    // after a again, and y is not read a second time.
    EXPECT_EQ(Expand(LoopBackToFirst(1, 3), "a").dest, Text("AA"));
    // y adds nothing, a adds one: each visit to a's header is one higher.
    EXPECT_EQ(Expand(LoopBackToFirst(0, 4), "a").dest, Text("AAAA"));
}

TEST(EntryWalk, LoopBackEndsWhenTheSumDoesNotGrow) {
    // y takes back what a added: at a's second visit the sum is 0 again.
    EXPECT_EQ(Expand(LoopBackToFirst(-1, 100), "a").dest, Text("A"));
    // Here the sum is -4 at the second visit, lower than the 0 of the first; falling ends the walk
    // just as standing still does.
    EXPECT_EQ(Expand(LoopBackToFirst(-5, 100), "a").dest, Text("A"));
}

TEST(EntryWalk, GrowingLoopEndsAfterTheHeaderLimit) {
    // One entry that leads back to its own header, adding 1 each time: the
    // sum never reaches the total before the walk has read its limit.
    ArchiveWriter writer;
    ArchiveEntry& loop = writer.Add("x", Bytes{});
    loop.expandedSize = 1;
    loop.compressedSize = -(25 + 1);
    // With the largest int32 total the header limit ends the walk. With 1000 the sum gets there
    // first: it is n - 1 before visit n, so visit 1000 is the last.
    for (const auto& [total, visits] : {std::pair<int32_t, uint32_t>{2147483647, TWalkGuard::kMaxHeaders},
                                        {1000, 1000}}) {
        writer.totalExpandedSize = total;
        TMemoryStream source;
        const Bytes bytes = writer.Build();
        source.WriteBuffer(bytes.data(), static_cast<int64_t>(bytes.size()));
        // Writing left the position at the end. WalkEntries is called directly here and expects
        // the stream at the first entry header.
        source.SetPosition(TModArchive::kArchiveHeaderSize);
        uint32_t seen = 0;
        TModArchive archive;
        archive.WalkEntries(source, total, [&](const TEntryHeader&, const std::string&) {
            ++seen;
            return false;
        });
        EXPECT_EQ(seen, visits) << total;
    }
}

TEST(EntryWalk, NegativeStoredSizeIsFollowedToANewPlace) {
    // Entry "x" skips back into the stored bytes of entry "a", which hold a
    // complete entry header "b" of their own.
    Bytes inner(25, 0);
    // The embedded header: name length 1 at offset 0, the two sizes at 8 and 12, both 2, and the
    // checksum at 17, 104 + 105 = 209. With the name and two data bytes, inner is 28 bytes long.
    WriteLE16(inner.data(), 1);
    WriteLE32(inner.data() + 8, 2);
    WriteLE32(inner.data() + 12, 2);
    WriteLE32(inner.data() + 17, 'h' + 'i');
    inner.push_back('b');
    inner.push_back('h');
    inner.push_back('i');
    ArchiveWriter writer;
    ArchiveEntry& a = writer.Add("a", inner);
    a.checksum = 0;
    ArchiveEntry& x = writer.Add("x", Bytes{});
    x.compressedSize = -static_cast<int32_t>(25 + 1 + inner.size());  // to the start of a's stored bytes
    x.expandedSize = 1;
    // 28 for a, 1 for x and 2 for b make 31, reached just after "hi". Those two bytes end where
    // x's header begins, so a larger total would let x lead back to b and expand it again.
    writer.totalExpandedSize = static_cast<int32_t>(inner.size()) + 1 + 2;
    EXPECT_EQ(Expand(writer, "b").dest, Text("hi"));
}

TEST(EntryWalk, SumWrapsAsInt32) {
    ArchiveWriter writer;
    writer.Add("a", Text("1")).expandedSize = 2147483647;
    writer.Add("a", Text("2")).expandedSize = 1;  // the sum wraps negative: the walk goes on
    writer.Add("a", Text("3"));
    writer.totalExpandedSize = 2147483647;
    // After the first entry the sum equals the total: the walk stops there.
    EXPECT_EQ(Expand(writer, "a").dest, Text("1"));
}

struct ChecksumCase {
    const char* label;
    uint8_t method;
    int32_t locked;
    int32_t key;
    int32_t checksumDelta;  // added to the plain sum; kZero: store 0
    const char* raised;
};
// A marker no other case uses as a delta; the test turns it into a stored checksum of 0.
constexpr int32_t kZero = 0x7fffffff;

class ChecksumRules : public ::testing::TestWithParam<ChecksumCase> {};

TEST_P(ChecksumRules, DecideAsTheFormatSays) {
    const ChecksumCase& c = GetParam();
    const Bytes plain = Text("some texture bytes");
    ArchiveWriter writer;
    writer.key = c.key;
    ArchiveEntry& entry = writer.Add("a", plain, c.method, c.locked);
    const uint32_t sum = test::ByteSum(plain);
    // Added as uint32_t so that a negative delta wraps instead of overflowing. The plain bytes sum
    // to 1836, so a delta of -1000 stores 836.
    entry.checksum = c.checksumDelta == kZero ? 0 : static_cast<int32_t>(sum + static_cast<uint32_t>(c.checksumDelta));
    const Outcome outcome = Expand(writer, "a", c.key);
    EXPECT_EQ(outcome.raised, c.raised);
    // Only a locked entry without a key is refused before output. With a wrong checksum the plain
    // bytes are already in dest when the error is raised.
    const bool keyMissing = c.locked > 0 && c.key == 0;
    EXPECT_EQ(outcome.dest, keyMissing ? Bytes{} : plain) << "the output is flushed before the checksum test";
}

// An entry with locked above 0 passes with the plain sum or the sum plus the key: with key 77,
// 1836 and 1913 pass, 1841 does not. Its failure is EInvalidKey, an open entry's EBadChecksum. A
// stored 0 is accepted for method 0 but not for method 1.
INSTANTIATE_TEST_SUITE_P(
    Cases, ChecksumRules,
    ::testing::Values(
        ChecksumCase{"openMatch", 1, 0, 0, 0, "ok"},
        ChecksumCase{"openMismatch", 1, 0, 0, 1, "EBadChecksum"},
        ChecksumCase{"storedZeroAccepted", 0, 0, 0, kZero, "ok"},
        ChecksumCase{"rleZeroRejected", 1, 0, 0, kZero, "EBadChecksum"},
        ChecksumCase{"lockedNoKey", 1, 1, 0, 0, "EInvalidKey"},
        ChecksumCase{"lockedPlainSum", 1, 1, 77, 0, "ok"},
        ChecksumCase{"lockedSumPlusKey", 1, 1, 77, 77, "ok"},
        ChecksumCase{"lockedWrong", 1, 1, 77, 5, "EInvalidKey"},
        ChecksumCase{"lockedNegativeKeyWraps", 0, 5, -1000, -1000, "ok"},
        ChecksumCase{"enciphered", 1, 2, 0x5A3C0F11, 0x5A3C0F11, "ok"},
        ChecksumCase{"negativeLockedIsOpen", 1, -3, 0, 1, "EBadChecksum"}),
    [](const auto& info) { return std::string(info.param.label); });

TEST(LockedEntries, KeyMissingRaisesBeforeReadingButEarlierEntriesStay) {
    ArchiveWriter writer;
    writer.Add("a", Text("open"));
    writer.Add("a", Text("locked"), 0, 1);
    // No key is passed, so the reader's key is 0, which counts as missing for a locked entry.
    const Outcome outcome = Expand(writer, "a");
    EXPECT_EQ(outcome.raised, "EInvalidKey");
    EXPECT_EQ(outcome.dest, Text("open"));
}

TEST(LockedEntries, EncipheredBytesCycleThroughTheFourKeyBytes) {
    const int32_t key = static_cast<int32_t>(0x04030201);
    // Zero bytes let the key show through in the stored data. Eleven is no multiple of four, so
    // the last cycle breaks off after its third byte.
    Bytes plain(11, 0);
    ArchiveWriter writer;
    writer.key = key;
    writer.Add("a", plain, 0, 2);
    Bytes stored = writer.Build();
    // stored holds the whole archive; the data of its only entry are the last 11 bytes. The key's
    // low byte comes first.
    const Bytes data(stored.end() - 11, stored.end());
    EXPECT_EQ(data, (Bytes{1, 2, 3, 4, 1, 2, 3, 4, 1, 2, 3}));
    EXPECT_EQ(Expand(writer, "a", key).dest, plain);
}

TEST(CustomMethod, WithoutHandlerWritesNothingAndChecksumZeroPasses) {
    // Without a handler the computed sum is 0. The open entry needs a stored 0; the locked one
    // also passes with 0 + key, so 9 is accepted and 10 is not.
    for (auto [locked, key, checksum, raised] :
         {std::tuple{0, 0, 0, "ok"}, std::tuple{0, 0, 9, "EBadChecksum"}, std::tuple{1, 9, 9, "ok"},
          std::tuple{1, 9, 10, "EInvalidKey"}}) {
        ArchiveEntry entry;
        entry.name = "a";
        entry.method = 3;
        entry.stored = Text("ignored");
        entry.locked = locked;
        entry.checksum = checksum;
        ArchiveWriter writer;
        // Must be above 0, or the walk would stop before it reads the entry.
        writer.totalExpandedSize = 100;
        writer.AddRaw(entry);
        const Outcome outcome = Expand(writer, "a", key);
        EXPECT_EQ(outcome.raised, raised) << locked << " " << key << " " << checksum;
        EXPECT_TRUE(outcome.dest.empty());
    }
}

TEST(CustomMethod, HandlerGetsTheEntryAndTheWalkGoesOnFromWhereItLeft) {
    ArchiveWriter writer;
    writer.methodId = "CUS";
    ArchiveEntry custom;
    custom.name = "a";
    custom.method = 3;
    custom.stored = Text("XYZ");
    custom.expandedSize = 7;
    custom.checksum = 42;
    writer.AddRaw(custom);
    writer.Add("a", Text("next"));
    TModArchive archive;
    // The handler reads all three stored bytes, which leaves source at the header of "next". It
    // writes 3 bytes although 7 are declared, and that is accepted.
    archive.OnExpand = [](TStream& dest, TStream& source, int32_t sourceSize, int32_t destSize,
                          const std::string& id, int32_t& checksum) {
        EXPECT_EQ(sourceSize, 3);
        EXPECT_EQ(destSize, 7);
        EXPECT_EQ(id, "CUS");
        uint8_t bytes[3];
        source.ReadBuffer(bytes, 3);
        dest.WriteBuffer(bytes, 3);
        // The handler's own value is what the entry's checksum is compared with: the bytes of
        // "XYZ" sum to 267, yet 42 passes.
        checksum = 42;
    };
    EXPECT_EQ(Expand(writer.Build(), "a", archive).dest, Text("XYZnext"));
}

TEST(ArchiveComponent, TargetPathGetsATrailingBackslash) {
    TModArchive archive;
    archive.SetTargetPath("C:\\games");
    EXPECT_EQ(archive.TargetPath(), "C:\\games\\");
    archive.SetTargetPath("mods\\");
    EXPECT_EQ(archive.TargetPath(), "mods\\");
    // An empty path stays empty; a lone backslash would mean the root of the current drive.
    archive.SetTargetPath("");
    EXPECT_EQ(archive.TargetPath(), "");
}

}  // namespace
}  // namespace gta3
