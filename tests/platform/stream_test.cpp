// Byte streams and the three open modes.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <future>
#include <memory>
#include <tuple>

#if !defined(_WIN32)
#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>
#endif

#include "CaseName.h"
#include "Exception.h"
#include "Paths.h"
#include "Stream.h"
#include "TempDir.h"

namespace gta3 {
namespace {

TEST(MemoryStream, ReadsWhatIsThereAndGrowsOnWrite) {
    TMemoryStream stream;
    stream.WriteBuffer("abcdef", 6);
    stream.SetPosition(4);
    char buffer[10] = {};
    // Two bytes are left after position 4, so asking for 10 gives 2. At the end Read() gives 0 and
    // does not throw.
    EXPECT_EQ(stream.Read(buffer, 10), 2);
    EXPECT_EQ(std::string(buffer, 2), "ef");
    EXPECT_EQ(stream.Read(buffer, 10), 0);
    // Position 8 lies beyond the 6 bytes held. Setting it is allowed, and the one-byte write then
    // makes the size 9, counting the gap at 6 and 7.
    stream.SetPosition(8);
    stream.WriteBuffer("z", 1);
    EXPECT_EQ(stream.Size(), 9);
    // 9 - 20 falls before the start: the seek answers -1 and the position stays at 9. ReadBuffer()
    // there throws where Read() would give a short count.
    EXPECT_EQ(stream.Seek(-20, TSeekOrigin::Current), -1);
    EXPECT_EQ(stream.Position(), 9);
    EXPECT_THROW(stream.ReadBuffer(buffer, 1), EReadError);
}

TEST(MemoryStream, CopyFromRaisesUnlessEveryByteArrives) {
    TMemoryStream source, dest;
    source.WriteBuffer("12345", 5);
    source.SetPosition(1);
    // Copying starts at the source's position, 1, and moves it to 4. Only "5" is left then, so the
    // second copy of 3 cannot be filled and raises.
    dest.CopyFrom(source, 3);
    EXPECT_EQ(std::string(dest.Data().begin(), dest.Data().end()), "234");
    EXPECT_THROW(dest.CopyFrom(source, 3), EReadError);
}

// A stream with only the four basic operations: ReadAt in its seeking form.
class PlainStream final : public TStream {
public:
    int64_t Read(void* buffer, int64_t count) override { return inner_.Read(buffer, count); }
    int64_t Write(const void* buffer, int64_t count) override { return inner_.Write(buffer, count); }
    int64_t Seek(int64_t offset, TSeekOrigin origin) override { return inner_.Seek(offset, origin); }

private:
    TMemoryStream inner_;
};

// Each case holds a factory and not a stream, so every test starts with its own untouched
// "abcdef". The label becomes the end of the test's name.
struct ReadAtKind {
    const char* label;
    // Makes a stream holding "abcdef" (in `dir` if it needs a file).
    std::function<std::unique_ptr<TStream>(test::TempDir& dir)> make;
};

class AtPosition : public ::testing::TestWithParam<ReadAtKind> {};

TEST_P(AtPosition, ReadsInPlaceAndLeavesThePosition) {
    // Declared before the stream and so destroyed after it: a file stream lets go of its file
    // before the folder object goes.
    test::TempDir dir;
    const std::unique_ptr<TStream> stream = GetParam().make(dir);
    // The factories leave different positions, as the memory kinds have just written 6 bytes, so
    // the test sets a known one that is neither start nor end.
    stream->SetPosition(2);
    struct Case {
        int64_t position, count;
        std::string expected;
    };
    // A read that crosses the end is cut short: 10 bytes from position 4 give "ef". Position 6 is
    // the end itself, 9 is past it and -1 is before the start; all three give no bytes.
    for (const Case& c : {Case{0, 3, "abc"}, Case{4, 10, "ef"}, Case{6, 2, ""}, Case{9, 2, ""}, Case{-1, 2, ""},
                          Case{1, 0, ""}}) {
        SCOPED_TRACE(c.position);
        char buffer[16] = {};
        const int64_t n = stream->ReadAt(c.position, buffer, c.count);
        // The count is held at 0 or more before the cast, since a negative one would turn into a
        // huge size_t. A result of 0 or below therefore counts as "no bytes".
        EXPECT_EQ(std::string(buffer, static_cast<size_t>(std::max<int64_t>(n, 0))), c.expected);
        EXPECT_EQ(stream->Position(), 2);
    }
    // A plain read must go on from 2. This shows that the position itself was kept, not just the
    // number Position() reports, which matters most for the kind that seeks there and back.
    char next[2] = {};
    EXPECT_EQ(stream->Read(next, 2), 2);
    EXPECT_EQ(std::string(next, 2), "cd");
}

TEST_P(AtPosition, WritesInPlaceAndLeavesThePosition) {
    test::TempDir dir;
    const std::unique_ptr<TStream> stream = GetParam().make(dir);
    stream->SetPosition(2);
    EXPECT_EQ(stream->WriteAt(1, "XY", 2), 2);
    // A negative position writes nothing and answers 0, without an exception.
    EXPECT_EQ(stream->WriteAt(-1, "Z", 1), 0);
    EXPECT_EQ(stream->Position(), 2);
    EXPECT_EQ(stream->WriteAt(5, "PQ", 2), 2);  // past the end: the stream grows
    EXPECT_EQ(stream->Position(), 2);
    EXPECT_EQ(stream->Size(), 7);
    char all[7] = {};
    EXPECT_EQ(stream->ReadAt(0, all, 7), 7);
    // "abcdef" becomes "aXYdef" after the first write. "PQ" at 5 then replaces the "f" and adds
    // one byte, giving "aXYdePQ" and size 7.
    EXPECT_EQ(std::string(all, 7), "aXYdePQ");
}

INSTANTIATE_TEST_SUITE_P(
    Streams, AtPosition,
    ::testing::Values(ReadAtKind{"Memory",
                                 [](test::TempDir&) -> std::unique_ptr<TStream> {
                                     auto stream = std::make_unique<TMemoryStream>();
                                     stream->WriteBuffer("abcdef", 6);
                                     return stream;
                                 }},
                      ReadAtKind{"File",
                                 [](test::TempDir& dir) -> std::unique_ptr<TStream> {
                                     const std::string path = dir.Write("a.txd", {'a', 'b', 'c', 'd', 'e', 'f'});
                                     return std::make_unique<TFileStream>(path, TFileMode::ReadWriteExclusive);
                                 }},
                      ReadAtKind{"Seeking",
                                 [](test::TempDir&) -> std::unique_ptr<TStream> {
                                     auto stream = std::make_unique<PlainStream>();
                                     stream->WriteBuffer("abcdef", 6);
                                     return stream;
                                 }}),
    [](const ::testing::TestParamInfo<ReadAtKind>& info) { return std::string(info.param.label); });

// A memory stream that counts the reads made of it.
class CountingStream final : public TStream {
public:
    explicit CountingStream(size_t size) {
        // 7 is odd, so the 50 bytes the tests ask for all differ, and a read from the wrong offset
        // shows up in the contents.
        for (size_t i = 0; i < size; ++i) inner_.Data().push_back(static_cast<uint8_t>(i * 7 + 1));
    }
    int64_t Read(void* buffer, int64_t count) override { return inner_.Read(buffer, count); }
    int64_t Write(const void* buffer, int64_t count) override { return inner_.Write(buffer, count); }
    int64_t Seek(int64_t offset, TSeekOrigin origin) override { return inner_.Seek(offset, origin); }
    int64_t ReadAt(int64_t position, void* buffer, int64_t count) override {
        // Only ReadAt() is counted. The cursor tests rely on this to see how often the cursor goes
        // to its source, so a read made through Read() would not show in the number.
        ++reads;
        return inner_.ReadAt(position, buffer, count);
    }
    int reads = 0;

private:
    TMemoryStream inner_;
};

// Whatever the window, a cursor reads what the stream underneath holds.
TEST(ReadCursor, ReadsWhatTheStreamHoldsWhateverTheWindow) {
    CountingStream source(50);
    // 0 and 1 are the smallest windows, 7 does not divide the 50 bytes evenly, and 64 is larger
    // than the whole source.
    for (const int64_t window : {0, 1, 7, 16, 64}) {
        TReadCursor cursor(source, 0, window);
        // Forward, backward and overlapping, inside and across the end.
        for (int64_t position = 58; position >= -2; position -= 3) {
            for (int64_t count = 0; count <= 20; count += 4) {
                uint8_t got[20] = {}, expected[20] = {};
                const int64_t n = cursor.ReadAt(position, got, count);
                // The source's own ReadAt() is the model, for the count as well as the bytes.
                // ASSERT stops here on a mismatch, before n is used as the length of both buffers.
                ASSERT_EQ(n, source.ReadAt(position, expected, count)) << window << " " << position << " " << count;
                ASSERT_EQ(std::vector<uint8_t>(got, got + n), std::vector<uint8_t>(expected, expected + n));
            }
        }
    }
}

TEST(ReadCursor, KeepsItsOwnPositionAndSharesReadsInItsWindow) {
    CountingStream source(50);
    // The source gets a position of its own, 3, so that the check further down can tell whether
    // the cursor moved it.
    source.SetPosition(3);
    TReadCursor cursor(source, 10, 16);
    EXPECT_EQ(cursor.Position(), 10);
    uint8_t byte = 0;
    for (int i = 10; i < 50; ++i) ASSERT_EQ(cursor.Read(&byte, 1), 1);
    EXPECT_EQ(source.reads, 3);  // 10..25, 26..41, 42..49 (the end)
    // Reading at the end gives 0, and the count below is still 3, so neither this nor the jump
    // back to 45 went to the source: 45 lies in the last window, 42..49.
    EXPECT_EQ(cursor.Read(&byte, 1), 0);
    cursor.SetPosition(45);
    EXPECT_EQ(cursor.Read(&byte, 1), 1);
    EXPECT_EQ(source.reads, 3);
    EXPECT_EQ(source.Position(), 3);

    // The read at 45 left the cursor at 46. 46 - 100 is before the start, so the seek is refused
    // and the position stays. Five back from the end is 50 - 5 = 45.
    EXPECT_EQ(cursor.Seek(-100, TSeekOrigin::Current), -1);
    EXPECT_EQ(cursor.Position(), 46);
    EXPECT_EQ(cursor.Seek(-5, TSeekOrigin::End), 45);
    EXPECT_EQ(cursor.Size(), 50);
    // The cursor is for reading only: a write stores nothing and answers 0.
    EXPECT_EQ(cursor.Write(&byte, 1), 0);

    // A read of a window's size or more goes straight through.
    uint8_t block[32];
    TReadCursor straight(source, 0, 16);
    EXPECT_EQ(straight.Read(block, 32), 32);
    // One read more than before. Filling 16-byte windows would have taken two for the 32 bytes,
    // making 5.
    EXPECT_EQ(source.reads, 4);
}

// The path as the host writes it: a game-file name the Windows way, joined
// to a folder, reads one way only.
TEST(FileStream, OpenErrorNamesThePathTheHostsWay) {
#if defined(_WIN32)
    const std::string shown = "no\\such\\file.img";
#else
    const std::string shown = "no/such/file.img";
#endif
    for (const char* path : {"no\\such\\file.img", "no/such\\file.img"}) {
        try {
            TFileStream stream(path, TFileMode::ReadDenyWrite);
            FAIL();
        } catch (const EFOpenError& error) {
            // rfind() with start 0 matches only at the beginning, so this tests a prefix. The
            // reason that follows comes from the system and is left unchecked.
            EXPECT_EQ(std::string(error.what()).rfind("Cannot open file \"" + shown + "\". ", 0), 0u) << error.what();
        }
    }
}

TEST(FileStream, AFolderCannotBeOpened) {
    test::TempDir dir;
    // The exception comes from the constructor, so no stream object ever exists and there is
    // nothing to close.
    EXPECT_THROW(TFileStream(dir.Path().string(), TFileMode::ReadDenyWrite), EFOpenError);
}

std::string ModeName(TFileMode mode) {
    // Indexed by the enum's value, so the names must stand in the order in which TFileMode
    // declares its modes, and a new mode needs its name here. Test names are built from them.
    static constexpr const char* kModes[] = {"ReadWriteExclusive", "ReadDenyWrite", "ReadExclusive", "Create",
                                             "CreateNew"};
    return kModes[static_cast<int>(mode)];
}

// `held` is opened first and kept open while `wanted` is tried on the same path; `opens` says
// whether that second open must succeed.
struct SharingCase {
    TFileMode held;
    TFileMode wanted;
    bool opens;
};

class Sharing : public ::testing::TestWithParam<SharingCase> {};

TEST_P(Sharing, FollowsTheOpenModes) {
    test::TempDir dir;
    const std::string path = dir.Write("game.img", {1, 2, 3});
    {
        TFileStream held(path, GetParam().held);
        if (GetParam().opens) {
            EXPECT_NO_THROW(TFileStream(path, GetParam().wanted));
        } else {
            // For a Create row the exception alone is not enough: a stream that emptied the file
            // before finding it held would throw as well. Only reading the three bytes back after
            // the block tells the two apart.
            EXPECT_THROW(TFileStream(path, GetParam().wanted), EFOpenError);
        }
    }
    // A refused open, creating ones included, leaves the file as it was
    // (read once the holder let go: on Windows no one reads it before).
    EXPECT_EQ(dir.Read("game.img"), (std::vector<uint8_t>{1, 2, 3}));
}

// Two ReadDenyWrite streams are the one pair here that can share the file. ReadExclusive turns
// away even a reader, and a writer can neither join a reader nor be joined by one.
INSTANTIATE_TEST_SUITE_P(
    Modes, Sharing,
    ::testing::Values(SharingCase{TFileMode::ReadDenyWrite, TFileMode::ReadDenyWrite, true},
                      SharingCase{TFileMode::ReadDenyWrite, TFileMode::ReadWriteExclusive, false},
                      SharingCase{TFileMode::ReadWriteExclusive, TFileMode::ReadDenyWrite, false},
                      SharingCase{TFileMode::ReadWriteExclusive, TFileMode::ReadExclusive, false},
                      SharingCase{TFileMode::ReadExclusive, TFileMode::ReadDenyWrite, false},
                      SharingCase{TFileMode::ReadDenyWrite, TFileMode::Create, false},
                      SharingCase{TFileMode::ReadExclusive, TFileMode::Create, false}),
    [](const ::testing::TestParamInfo<SharingCase>& info) {
        return ModeName(info.param.held) + "Then" + ModeName(info.param.wanted);
    });

TEST(FileStream, CreateEmptiesOnceHeldAndCloseReportsFailure) {
    test::TempDir dir;
    const std::string path = dir.Write("out.bin", {1, 2, 3});
    // The file already holds three bytes, so a size of 0 shows that Create emptied it and did not
    // just open it.
    TFileStream created(path, TFileMode::Create);
    EXPECT_EQ(created.Size(), 0);
    EXPECT_EQ(created.Identity().size, 0);
    created.WriteBuffer("ab", 2);
    // Close() lets go of the file while the object lives on. That is why the folder can read the
    // file back below, and why a later read on the stream has to fail.
    EXPECT_NO_THROW(created.Close());
    EXPECT_NO_THROW(created.Close()) << "a second close does nothing";
    EXPECT_EQ(dir.Read("out.bin"), (std::vector<uint8_t>{'a', 'b'}));
    uint8_t byte = 0;
    EXPECT_THROW(created.ReadBuffer(&byte, 1), EReadError) << "closed";
}

TEST(FileStream, IdentityOfANameWithoutOpeningIt) {
    test::TempDir dir;
    const std::string path = dir.Write("a.bin", {1});
    const TFileStream open(path, TFileMode::ReadDenyWrite);
    // ASSERT because the next line dereferences the result, which is empty when there is no such
    // file. A missing name is an ordinary answer here, not an exception.
    ASSERT_TRUE(FileIdentity(path));
    EXPECT_EQ(FileIdentity(path)->inode, open.Identity().inode);
    EXPECT_FALSE(FileIdentity((dir.Path() / "none.bin").string()));
}

TEST(FileStream, ReadWriteKeepsTheLength) {
    test::TempDir dir;
    const std::string path = dir.Write("a.txd", {0, 0, 0, 0});
    {
        TFileStream stream(path, TFileMode::ReadWriteExclusive);
        // Opening for read and write does not empty the file: two bytes written at 1 turn 0,0,0,0
        // into 0,7,8,0, and the length stays 4.
        stream.SetPosition(1);
        stream.WriteBuffer("\x07\x08", 2);
        EXPECT_EQ(stream.Size(), 4);
    }
    EXPECT_EQ(dir.Read("a.txd"), (std::vector<uint8_t>{0, 7, 8, 0}));
}

TEST(FileStream, ReadOnlyFileDoesNotOpenForWriting) {
    test::TempDir dir;
    const std::string path = dir.Write("ro.txd", {1});
    // permissions() replaces the whole mode unless told otherwise, so no write permission is left.
    // The read half would be allowed; the write half gets the open refused.
    std::filesystem::permissions(path, std::filesystem::perms::owner_read);
    EXPECT_THROW(TFileStream(path, TFileMode::ReadWriteExclusive), EFOpenError);
}

// The name walk of POSIX file systems; Windows matches names itself
// (windows_names_test.cpp).
#if !defined(_WIN32)

class HostPaths : public ::testing::Test {
protected:
    void SetUp() override {
        // Two folders that differ only in case, each with a different file, so a result shows
        // which of them was picked. This needs a file system that tells letter case apart.
        dir.Write("gta3/models/gta3.dir", {1});
        dir.Write("gta3/Models/other.dir", {2});
        dir.Write("txd/HUD.TXD", {3});
        std::filesystem::create_directories(dir.Path() / "gta3" / "folder.txd");
        // The current folder belongs to the whole process. It is saved here and put back in
        // TearDown(), which runs before `dir` is destroyed, so the process does not stay inside
        // the temporary folder.
        old = std::filesystem::current_path();
        std::filesystem::current_path(dir.Path() / "gta3");
    }
    void TearDown() override { std::filesystem::current_path(old); }
    test::TempDir dir;
    std::filesystem::path old;
};

TEST_F(HostPaths, MapWindowsNamesOntoTheFileSystem) {
    EXPECT_EQ(HostPath("models\\gta3.dir"), "models/gta3.dir");
    // "Models" and "models" both match "MODELS": the first in byte order wins.
    EXPECT_EQ(HostPath("MODELS\\OTHER.DIR"), "Models/other.dir");
    // "MODELS" settles on "Models", which holds only other.dir, and the walk does not go back to
    // try "models". With the folder spelled as it exists, the next line finds the file.
    EXPECT_FALSE(FileExists("MODELS\\GTA3.DIR"));
    EXPECT_TRUE(FileExists("models\\GTA3.DIR"));
    EXPECT_EQ(HostPath("..\\txd\\hud.txd"), "../txd/HUD.TXD");
    // A last component that matches nothing keeps its spelling, so the caller still gets a usable
    // path to name or create.
    EXPECT_EQ(HostPath("models/missing.dir"), "models/missing.dir");
    EXPECT_TRUE(FileExists("..\\TXD\\hud.txd"));
    // The folder exists, but only files count.
    EXPECT_FALSE(FileExists("folder.txd"));
    EXPECT_FALSE(FileExists("models\\nothing.dir"));
    const std::string absolute = (dir.Path() / "txd").string() + "\\hud.txd";
    EXPECT_TRUE(FileExists(absolute));
}

// A path that exists as written maps onto itself (separators made "/"),
// even where another spelling of a folder comes first in byte order; one that
// does not is looked up component by component, from the first that differs.
struct HostPathCase {
    const char* path;
    const char* expected;
};

// HostPaths is already a ::testing::Test, so only the parameter interface is added. Deriving from
// TestWithParam would bring in a second Test base.
class HostPathSpellings : public HostPaths, public ::testing::WithParamInterface<HostPathCase> {};

TEST_P(HostPathSpellings, MapAsTheComponentWalkDoes) {
    // Made relative to the folder SetUp() entered. The two trees mirror each other, so the result
    // shows which spelling was chosen at each level.
    std::filesystem::create_directories("Zeta/zeta");
    std::filesystem::create_directories("zeta/Zeta");
    // The link's target does not exist, but its name does. Names must be matched against the
    // folder's entries, without following links.
    std::filesystem::create_symlink("nowhere", "dangling");
    EXPECT_EQ(HostPath(GetParam().path), GetParam().expected);
}

// "zeta\\zeta" keeps "zeta", which exists as written, and finds "Zeta" inside it. "ZETA\\ZETA"
// matches no folder exactly, so "Zeta" wins, as "Z" sorts before "z", and "zeta" is found in it.
// "MODELS\\gta3.dir" goes to "Models" although the file is in "models", and the unmatched name
// stays as written. Doubled and trailing separators are dropped, while "." and ".." are kept and
// not resolved.
INSTANTIATE_TEST_SUITE_P(
    Paths, HostPathSpellings,
    ::testing::Values(HostPathCase{"models\\gta3.dir", "models/gta3.dir"},
                      HostPathCase{"Models\\other.dir", "Models/other.dir"},
                      HostPathCase{"models\\\\gta3.dir\\", "models/gta3.dir"},
                      HostPathCase{".\\models\\..\\Models\\other.dir", "./models/../Models/other.dir"},
                      HostPathCase{"..\\txd\\HUD.TXD", "../txd/HUD.TXD"},
                      HostPathCase{"zeta\\Zeta", "zeta/Zeta"},
                      HostPathCase{"ZETA\\ZETA", "Zeta/zeta"},
                      HostPathCase{"zeta\\zeta", "zeta/Zeta"},
                      HostPathCase{"Zeta\\ZETA", "Zeta/zeta"},
                      HostPathCase{"MODELS\\gta3.dir", "Models/gta3.dir"},
                      HostPathCase{"dangling", "dangling"},
                      HostPathCase{"DANGLING", "dangling"},
                      HostPathCase{"models\\GTA3.DIR\\..", "models/gta3.dir/.."},
                      HostPathCase{"", ""}),
    [](const ::testing::TestParamInfo<HostPathCase>& info) { return test::CaseName(info.index, info.param.path); });

// Opening goes by the same names: as written where that exists, else the
// first other spelling in byte order; creating makes the file as named.
TEST_F(HostPaths, FilesOpenUnderTheNameHostPathGives) {
    // The byte stored tells the two files apart: 1 came from "data", 2 from "Data".
    dir.Write("gta3/data/a.bin", {1});
    dir.Write("gta3/Data/a.bin", {2});
    auto first = [](const std::string& path) {
        TFileStream stream(path, TFileMode::ReadDenyWrite);
        uint8_t byte = 0;
        stream.ReadBuffer(&byte, 1);
        return byte;
    };
    EXPECT_EQ(first("data\\a.bin"), 1);
    EXPECT_EQ(first("Data/a.bin"), 2);
    EXPECT_EQ(first("DATA\\A.BIN"), 2);
    // Only the last component differs here. "data" exists as written and is kept, although "Data"
    // sorts first, so the byte is 1.
    EXPECT_EQ(first("..\\gta3\\data\\A.bin"), 1);
    EXPECT_THROW(first("data\\b.bin"), EFOpenError);
    {
        // The folder part must exist and is mapped, "DATA" to "Data"; the new file has nothing to
        // match and keeps the name given.
        TFileStream created("DATA\\new.bin", TFileMode::Create);
        created.WriteBuffer("x", 1);
    }
    EXPECT_TRUE(std::filesystem::exists("Data/new.bin"));
    EXPECT_FALSE(std::filesystem::exists("data/new.bin"));
}

#endif  // !defined(_WIN32)

TEST(FileStream, IdentityTellsFilesApart) {
    test::TempDir dir;
    const std::string a = dir.Write("a.bin", {1, 2, 3});
    const std::string b = dir.Write("b.bin", {1, 2, 3});
    // The temporary stream is closed at the end of the statement. The identity is a value of its
    // own and can be compared with those of later opens.
    const TFileStream::TIdentity first = TFileStream(a, TFileMode::ReadDenyWrite).Identity();
    EXPECT_EQ(TFileStream(a, TFileMode::ReadDenyWrite).Identity(), first);
    EXPECT_NE(TFileStream(b, TFileMode::ReadDenyWrite).Identity(), first);
    EXPECT_EQ(first.size, 3);
    // The longer content changes the size, which is part of the identity, so the same name no
    // longer compares equal.
    dir.Write("a.bin", {1, 2, 3, 4});
    EXPECT_NE(TFileStream(a, TFileMode::ReadDenyWrite).Identity(), first);
}

#if !defined(_WIN32)
// Only regular files are read or written, in every open mode: a FIFO, a
// device, a socket or a folder (also behind a symlink) is refused at once
// with "not a regular file", and a FIFO nobody writes to must not make the
// open wait. A symlink to a regular file is fine.
enum class TNodeKind { Fifo, Folder, Device, Socket, LinkToFifo, LinkToFile };

class NotRegular : public ::testing::TestWithParam<std::tuple<TNodeKind, TFileMode>> {
protected:
    // Makes the node under test in `dir`; gives its path.
    static std::string MakeNode(const test::TempDir& dir, TNodeKind kind) {
        // The name is fixed because the test opens "fifo.img" itself to release an open that
        // hangs. Both FIFO kinds must therefore use it.
        const std::filesystem::path fifo = dir.Path() / "fifo.img";
        const std::filesystem::path node = dir.Path() / "node.img";
        switch (kind) {
        case TNodeKind::Fifo: ::mkfifo(fifo.c_str(), 0644); return fifo.string();
        case TNodeKind::Folder: std::filesystem::create_directory(node); return node.string();
        case TNodeKind::Device: return "/dev/null";
        case TNodeKind::Socket: {
            sockaddr_un address{};
            address.sun_family = AF_UNIX;
            // sun_path is a short fixed array; snprintf() stays within it and ends the string with
            // a zero.
            std::snprintf(address.sun_path, sizeof address.sun_path, "%s", node.c_str());
            const int socket = ::socket(AF_UNIX, SOCK_STREAM, 0);
            ::bind(socket, reinterpret_cast<const sockaddr*>(&address), sizeof address);
            ::close(socket);  // the socket file stays
            return node.string();
        }
        case TNodeKind::LinkToFifo:
            ::mkfifo(fifo.c_str(), 0644);
            std::filesystem::create_symlink(fifo, node);
            return node.string();
        case TNodeKind::LinkToFile:
            std::filesystem::create_symlink(dir.Write("real.img", {1, 2, 3}), node);
            return node.string();
        }
        return {};
    }
};

std::string NodeCaseName(const ::testing::TestParamInfo<NotRegular::ParamType>& info) {
    // In the order of TNodeKind, whose value is the index. A new kind needs its name at the same
    // place.
    static constexpr const char* kKinds[] = {"Fifo", "Folder", "Device", "Socket", "LinkToFifo", "LinkToFile"};
    return kKinds[static_cast<int>(std::get<0>(info.param))] + ModeName(std::get<1>(info.param));
}

TEST_P(NotRegular, IsRefusedAtOnce) {
    const TNodeKind kind = std::get<0>(GetParam());
    const TFileMode mode = std::get<1>(GetParam());
    test::TempDir dir;
    const std::string path = MakeNode(dir, kind);
    // The open runs on a thread of its own so that the test can stop waiting for it. The async
    // policy is needed: a deferred call would make wait_for() return at once with another status,
    // and the open would then block in get(). The outcome travels back as text, to be compared on
    // the test's thread.
    auto opening = std::async(std::launch::async, [&]() -> std::string {
        try {
            TFileStream stream(path, mode);
            return "opened, size " + std::to_string(stream.Size());
        } catch (const EFOpenError& error) {
            return error.Kind() == TOpenFailure::NotRegularFile ? "not regular" : error.what();
        }
    });
    // Failing straight away would not be enough: the future's destructor waits for the thread, so
    // the stuck open has to be released first. Opening the FIFO for both reading and writing
    // serves either kind of waiter, and this end is closed only after the thread has finished.
    if (opening.wait_for(std::chrono::seconds(10)) == std::future_status::timeout) {
        // Open the FIFO's other end, so that the open waiting for it returns
        // and the test fails instead of hanging.
        const int release = ::open((dir.Path() / "fifo.img").c_str(), O_RDWR | O_NONBLOCK);
        opening.wait();
        if (release >= 0) ::close(release);
        FAIL() << "the open waited for the other end of a FIFO";
    }
    const std::string outcome = opening.get();
    if (kind == TNodeKind::LinkToFile) {
        // The link is followed to real.img with its three bytes. Create empties that file, and the
        // other modes leave its size at 3.
        EXPECT_EQ(outcome, mode == TFileMode::Create ? "opened, size 0" : "opened, size 3");
    } else {
        EXPECT_EQ(outcome, "not regular");
    }
}

// Six kinds with four modes give 24 tests.
INSTANTIATE_TEST_SUITE_P(
    KindsAndModes, NotRegular,
    ::testing::Combine(::testing::Values(TNodeKind::Fifo, TNodeKind::Folder, TNodeKind::Device, TNodeKind::Socket,
                                         TNodeKind::LinkToFifo, TNodeKind::LinkToFile),
                       ::testing::Values(TFileMode::ReadDenyWrite, TFileMode::ReadExclusive,
                                         TFileMode::ReadWriteExclusive, TFileMode::Create)),
    NodeCaseName);

TEST(FileStream, NotARegularFileSaysSo) {
    test::TempDir dir;
    const std::filesystem::path folder = dir.Path() / "gta3.dir";
    std::filesystem::create_directory(folder);
    try {
        TFileStream stream(folder.string(), TFileMode::ReadDenyWrite);
        FAIL();
    } catch (const EFOpenError& error) {
        // The whole text is compared, not a prefix: this reason is the stream's own and does not
        // vary with the system.
        EXPECT_EQ(std::string(error.what()), "Cannot open file \"" + folder.string() + "\". It is not a regular file");
    }
}

TEST_F(HostPaths, AbsolutePathsExistingAsWritten) {
    const std::string root = dir.Path().string();
    EXPECT_EQ(HostPath(root + "\\gta3\\models\\gta3.dir"), root + "/gta3/models/gta3.dir");
    // "GTA3" is corrected to "gta3" and "MODELS" to "Models", the first in byte order. gta3.dir is
    // not in there, so its name is kept and the result is a path to no existing file.
    EXPECT_EQ(HostPath(root + "/GTA3/MODELS/gta3.dir"), root + "/gta3/Models/gta3.dir");
    // The root is the one path whose trailing separator must stay.
    EXPECT_EQ(HostPath("\\"), "/");
}
#endif  // !defined(_WIN32)

}  // namespace
}  // namespace gta3
