// Names from game files become file names that Linux and Windows both hold.
#include "SafeNames.h"

#include <gtest/gtest.h>

namespace gta3 {
namespace {

struct TNameCase {
    const char* label;
    std::string name;
    std::string file;  // with ".png"
};

class SafeNameTest : public testing::TestWithParam<TNameCase> {};

TEST_P(SafeNameTest, BecomesAFileNameOfBothSystems) {
    TFolderNames names;
    const TFolderNames::TName taken = names.Take(GetParam().name, ".png");
    EXPECT_EQ(taken.FileName, GetParam().file);
    EXPECT_EQ(taken.Renamed, GetParam().file != GetParam().name + ".png");
    EXPECT_TRUE(IsPortableFileName(taken.FileName));
}

INSTANTIATE_TEST_SUITE_P(
    Names, SafeNameTest,
    testing::Values(TNameCase{"Plain", "road", "road.png"}, TNameCase{"Dots", "road.v2", "road.v2.png"},
                    TNameCase{"Slash", "a/b", "a_b.png"}, TNameCase{"Backslash", "..\\..\\x", ".._.._x.png"},
                    TNameCase{"Colon", "c:x", "c_x.png"}, TNameCase{"Control", std::string("a\x01\tb"), "a__b.png"},
                    TNameCase{"HighBytes", "st\xe4" "dt", "st_dt.png"}, TNameCase{"Device", "CON", "_CON.png"},
                    TNameCase{"DeviceAnyCase", "nul", "_nul.png"}, TNameCase{"DeviceWithDot", "com1.tex", "_com1.tex.png"},
                    TNameCase{"NotADevice", "com10", "com10.png"}, TNameCase{"TrailingDot", "x.", "x_.png"},
                    TNameCase{"TrailingSpace", "x ", "x_.png"}, TNameCase{"DotDot", "..", "._.png"},
                    TNameCase{"Empty", "", "_.png"}, TNameCase{"Long", std::string(200, 'a'), std::string(120, 'a') + ".png"}),
    [](const testing::TestParamInfo<TNameCase>& info) { return std::string(info.param.label); });

TEST(FolderNames, NamesThatOneFolderCannotHoldApartAreNumbered) {
    TFolderNames names;
    EXPECT_EQ(names.Take("Road", ".png").FileName, "Road.png");
    const TFolderNames::TName second = names.Take("road", ".png");
    EXPECT_EQ(second.FileName, "road~2.png");
    EXPECT_TRUE(second.Renamed);
    EXPECT_EQ(names.Take("ROAD", ".png").FileName, "ROAD~3.png");
    // A name that is another's safe form: told apart too.
    EXPECT_EQ(names.Take("a/b", ".png").FileName, "a_b.png");
    EXPECT_EQ(names.Take("a_b", ".png").FileName, "a_b~2.png");
    // The name a number gave out is taken as well.
    EXPECT_EQ(names.Take("road~2", ".png").FileName, "road~2~2.png");
    // Folders and pictures in one folder share its names.
    EXPECT_EQ(names.Take("road.png", "").FileName, "road.png~2");
}

}  // namespace
}  // namespace gta3
