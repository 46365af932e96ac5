// Files on Windows: names go to the system as the run spells them (either
// separator, any letter case), share modes refuse opens with the system's own
// reason, and a read-only file does not open for writing.
#if defined(_WIN32)

#include <windows.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "Exception.h"
#include "Paths.h"
#include "Stream.h"
#include "SystemError.h"
#include "TempDir.h"

namespace gta3 {
namespace {

class WindowsNames : public ::testing::Test {
protected:
    void SetUp() override {
        dir.Write("gta3/models/gta3.dir", {1});
        dir.Write("txd/HUD.TXD", {3});
        std::filesystem::create_directories(dir.Path() / "gta3" / "folder.txd");
        // The current folder is shared by the whole process, and Windows does not remove a folder
        // that is some process's current one. TearDown() therefore goes back before `dir` is
        // destroyed.
        old = std::filesystem::current_path();
        std::filesystem::current_path(dir.Path() / "gta3");
    }
    void TearDown() override { std::filesystem::current_path(old); }
    test::TempDir dir;
    std::filesystem::path old;
};

TEST_F(WindowsNames, OpenInAnyCaseWithEitherSeparator) {
    for (const char* name : {"models\\gta3.dir", "MODELS\\GTA3.DIR", "Models/Gta3.Dir", "..\\TXD\\hud.txd",
                             "../txd/HUD.TXD", ".\\models\\..\\models\\gta3.dir"}) {
        SCOPED_TRACE(name);
        EXPECT_TRUE(FileExists(name));
        EXPECT_EQ(HostPath(name), name) << "names reach the system unchanged";
        TFileStream stream(name, TFileMode::ReadDenyWrite);
        // Both files the names lead to hold one byte, so a size of 1 shows that the stream reached
        // existing content and did not create an empty file.
        EXPECT_EQ(stream.Size(), 1);
    }
    EXPECT_FALSE(FileExists("folder.txd")) << "a folder is no file";
    EXPECT_FALSE(FileExists("models\\missing.dir"));
    EXPECT_THROW(TFileStream("folder.txd", TFileMode::ReadDenyWrite), EFOpenError);
}

TEST_F(WindowsNames, OneFileWhateverItsSpelling) {
    // Both streams can be open together because ReadDenyWrite shares with other readers. Each
    // identity comes from its own open file, so their equality does not rest on comparing names.
    const TFileStream lower("models\\gta3.dir", TFileMode::ReadDenyWrite);
    const TFileStream upper("MODELS/GTA3.DIR", TFileMode::ReadDenyWrite);
    EXPECT_EQ(lower.Identity(), upper.Identity());
    EXPECT_EQ(FileIdentity("Models\\GTA3.dir"), lower.Identity());
    // Held unshared under one spelling, refused under another.
    const TFileStream held("..\\txd\\hud.txd", TFileMode::ReadWriteExclusive);
    EXPECT_THROW(TFileStream("../TXD/HUD.TXD", TFileMode::ReadDenyWrite), EFOpenError);
    EXPECT_TRUE(FileIdentity("../TXD/HUD.TXD")) << "the identity is read without opening the file";
}

TEST_F(WindowsNames, RefusalsCarryTheSystemsReason) {
    const TFileStream held("models\\gta3.dir", TFileMode::ReadExclusive);
    try {
        // The holder is still open, so this open is refused. The message must repeat the path
        // exactly as given, followed by the system's text for a sharing violation.
        TFileStream("models\\gta3.dir", TFileMode::ReadDenyWrite);
        FAIL();
    } catch (const EFOpenError& error) {
        EXPECT_EQ(std::string(error.what()),
                  "Cannot open file \"models\\gta3.dir\". " + SystemErrorText(ERROR_SHARING_VIOLATION));
    }
    const std::string reason = SystemErrorText(ERROR_SHARING_VIOLATION);
    // 32 is the value of ERROR_SHARING_VIOLATION, so "Error 32" would be a bare number in place of
    // a text. System messages usually end with a full stop and a line break; the next two checks
    // make sure neither is left.
    EXPECT_NE(reason, "Error 32") << "FormatMessageA has a text for it";
    EXPECT_NE(reason.back(), '\n');
    EXPECT_NE(reason.back(), '.');
}

TEST_F(WindowsNames, ReadOnlyAttributeRefusesWritingOnly) {
    dir.Write("gta3/ro.txd", {1});
    // The name is relative to the folder SetUp() entered, so it means the file just written.
    // ASSERT, because without the attribute the refusal below would prove nothing.
    ASSERT_TRUE(::SetFileAttributesA("ro.txd", FILE_ATTRIBUTE_READONLY));
    EXPECT_THROW(TFileStream("ro.txd", TFileMode::ReadWriteExclusive), EFOpenError);
    // Reading is still allowed. The attribute is cleared afterwards because Windows does not
    // delete a read-only file.
    EXPECT_NO_THROW(TFileStream("ro.txd", TFileMode::ReadDenyWrite));
    ::SetFileAttributesA("ro.txd", FILE_ATTRIBUTE_NORMAL);
}

}  // namespace
}  // namespace gta3

#endif  // defined(_WIN32)
