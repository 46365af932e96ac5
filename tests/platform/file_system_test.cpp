// Folder and file operations besides streams, on the disk itself.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "Exception.h"
#include "FileSystem.h"
#include "Stream.h"
#include "TempDir.h"

namespace gta3 {
namespace {

using Bytes = std::vector<uint8_t>;
using Names = std::vector<std::string>;

// Each test works in a temp folder of its own, so names such as "file" or "to" cannot meet those
// of another test.
class FileSystemTest : public ::testing::Test {
protected:
    std::string At(const std::string& relative) const { return (dir.Path() / relative).string(); }

    test::TempDir dir;
};

TEST_F(FileSystemTest, MakeFolderTakesAnExistingFolderButNoFile) {
    const std::string folder = At("journal");
    EXPECT_FALSE(FolderExists(folder));
    MakeFolder(folder);
    EXPECT_TRUE(FolderExists(folder));
    // Making a folder that is there already must pass quietly; an exception here would fail the
    // test.
    MakeFolder(folder);
    EXPECT_NO_THROW(FlushFolder(folder));

    dir.Write("file", Bytes(3, 1));
    EXPECT_FALSE(FolderExists(At("file")));
    // A file of that name is not taken for the folder, and missing parents are not created on the
    // way.
    EXPECT_THROW(MakeFolder(At("file")), EFOpenError);
    EXPECT_THROW(MakeFolder(At("no/such/parent")), EFOpenError);
}

TEST_F(FileSystemTest, ListFolderGivesNamesInByteOrder) {
    dir.Write("list/b.txt", Bytes(1, 0));
    dir.Write("list/B2", Bytes(1, 0));
    dir.Write("list/a", Bytes(1, 0));
    // Only "sub" may show up in the listing, not "inner": the listing does not go down into
    // subfolders.
    dir.Write("list/sub/inner", Bytes(1, 0));
    // Byte order puts capitals first: "B2" starts with 0x42 and "a" with 0x61. An order that
    // ignores case would put "a" in front.
    EXPECT_EQ(ListFolder(At("list")), (Names{"B2", "a", "b.txt", "sub"}));
    EXPECT_EQ(ListFolder(At("list") + "/"), (Names{"B2", "a", "b.txt", "sub"}));
    // A missing folder counts as an empty one and is no error.
    EXPECT_TRUE(ListFolder(At("missing")).empty());
}

TEST_F(FileSystemTest, RenameReplacesTheTargetAndDeleteRemoves) {
    dir.Write("from", Bytes{1, 2, 3});
    dir.Write("to", Bytes{9});
    RenameFileDurably(At("from"), At("to"));
    EXPECT_FALSE(std::filesystem::exists(At("from")));
    EXPECT_EQ(dir.Read("to"), (Bytes{1, 2, 3}));
    // The source is gone after the first rename. The delete that follows also relies on this
    // failed attempt leaving "to" in place.
    EXPECT_THROW(RenameFileDurably(At("from"), At("to")), EWriteError);

    DeleteFileDurably(At("to"));
    EXPECT_FALSE(std::filesystem::exists(At("to")));
    // Deleting what is not there is an error, not a silent success.
    EXPECT_THROW(DeleteFileDurably(At("to")), EWriteError);
}

TEST_F(FileSystemTest, WritePermittedFollowsTheReadOnlyMark) {
    namespace fs = std::filesystem;
    dir.Write("game.img", Bytes(4, 0));
    EXPECT_TRUE(WritePermitted(At("game.img")));
    // Replaces all permissions with read bits, which leaves nobody the right to write.
    fs::permissions(At("game.img"), fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
    EXPECT_FALSE(WritePermitted(At("game.img")));
    // A missing file answers false and does not throw, so false alone does not mean that the file
    // is read-only.
    EXPECT_FALSE(WritePermitted(At("missing.img")));
    // Gives the owner the write bit back, so no read-only file is left for whoever removes the
    // folder.
    fs::permissions(At("game.img"), fs::perms::owner_write, fs::perm_options::add);
}

TEST_F(FileSystemTest, FlushKeepsTheBytesAndFailsOnceClosed) {
    TFileStream file(At("journal.bin"), TFileMode::Create);
    file.WriteBuffer("entry", 5);
    EXPECT_NO_THROW(file.Flush());
    file.Close();
    // A closed stream has to fail loudly: a caller that relies on Flush must not take silence for
    // bytes on the disk.
    EXPECT_THROW(file.Flush(), EWriteError);
    EXPECT_EQ(dir.Read("journal.bin"), (Bytes{'e', 'n', 't', 'r', 'y'}));
}

#if defined(_WIN32)
// A file another program holds (the game holding its texture cache, say)
// cannot be renamed over or removed: it is open without delete sharing.
TEST_F(FileSystemTest, HeldFileIsNeitherReplacedNorRemoved) {
    dir.Write("txd.img", Bytes(8, 7));
    dir.Write("new", Bytes(2, 1));
    // Has to live until the end of the test, since the file is held only as long as this stream is
    // open.
    const TFileStream holder(At("txd.img"), TFileMode::ReadDenyWrite);
    EXPECT_THROW(RenameFileDurably(At("new"), At("txd.img")), EWriteError);
    // The held file is refused as the source of a rename too, not only as its target.
    EXPECT_THROW(RenameFileDurably(At("txd.img"), At("moved")), EWriteError);
    EXPECT_THROW(DeleteFileDurably(At("txd.img")), EWriteError);
    // Reading works while the file is held, because the holder denies others only writing.
    EXPECT_EQ(dir.Read("txd.img"), Bytes(8, 7));
}
#endif

}  // namespace
}  // namespace gta3

namespace gta3 {
namespace {

// Making a new file and renaming to a new name never take a name that is
// there, a link of that name included (which is not followed).
class NewNameTest : public ::testing::Test {
protected:
    std::string At(const std::string& relative) const { return (dir.Path() / relative).string(); }
    test::TempDir dir;
};

TEST_F(NewNameTest, TakenNamesAreRefusedAndLinksNotFollowed) {
    dir.Write("target", std::vector<uint8_t>(3, 9));
    dir.Write("taken", std::vector<uint8_t>(2, 8));
    dir.Write("moving", std::vector<uint8_t>(1, 7));
    std::vector<std::string> taken = {"taken"};
#if !defined(_WIN32)
    std::filesystem::create_symlink(At("target"), At("link"));
    // Points to a name that does not exist. A check that follows links would call this name free,
    // although the link itself takes it.
    std::filesystem::create_symlink(At("nowhere"), At("dangling"));
    taken.insert(taken.end(), {"link", "dangling"});
#endif
    for (const std::string& name : taken) {
        EXPECT_THROW(TFileStream(At(name), TFileMode::CreateNew), EFOpenError) << name;
        // The same "moving" is tried against each taken name and renamed for real further down, so
        // a refused rename must leave its source in place.
        EXPECT_THROW(RenameFileNewDurably(At("moving"), At(name)), EWriteError) << name;
    }
    // Opening "link" by following it would have emptied or changed this file.
    EXPECT_EQ(dir.Read("target"), std::vector<uint8_t>(3, 9));
    EXPECT_EQ(dir.Read("taken"), std::vector<uint8_t>(2, 8));
    // Following the dangling link would have created this file.
    EXPECT_FALSE(std::filesystem::exists(At("nowhere")));

    // The temporary stream is destroyed at the end of the statement, which closes the file before
    // it is read back.
    TFileStream(At("new"), TFileMode::CreateNew).WriteBuffer("ab", 2);
    EXPECT_EQ(dir.Read("new").size(), 2u);
    RenameFileNewDurably(At("moving"), At("moved"));
    EXPECT_EQ(dir.Read("moved"), std::vector<uint8_t>(1, 7));
    EXPECT_FALSE(std::filesystem::exists(At("moving")));
    EXPECT_TRUE(IsRegularFileItself(At("moved")));
    EXPECT_TRUE(IsRealFolder(dir.Path().string()));
#if !defined(_WIN32)
    // The link leads to a regular file, but the question is about the name itself, so the answer
    // is no.
    EXPECT_FALSE(IsRegularFileItself(At("link")));
    // Leads back to the temp folder, which passed as a real folder above. Only the link makes the
    // answer differ.
    std::filesystem::create_directory_symlink(dir.Path(), At("folder-link"));
    EXPECT_FALSE(IsRealFolder(At("folder-link")));
#endif
}

}  // namespace
}  // namespace gta3
