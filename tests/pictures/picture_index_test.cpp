// The index file: what export writes is read back field for field, also
// with hostile names; what is no index file is refused by line.
#include "PictureIndex.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

namespace gta3 {
namespace {

// Copies the whole buffer by iterators, so zero bytes are kept and the stream's position plays no
// part.
std::string Text(const TMemoryStream& stream) {
    return std::string(stream.Data().begin(), stream.Data().end());
}

// Rewinds after writing, because the reader starts at the current position and would otherwise see
// nothing but the end.
void Fill(TMemoryStream& stream, const std::string& text) {
    stream.WriteBuffer(text.data(), static_cast<int64_t>(text.size()));
    stream.SetPosition(0);
}

TEST(PictureIndex, EntriesComeBackFieldForFieldWhateverTheirNamesHold) {
    // The values are positional: the last four are the picture path, Travels, Why and SafeName.
    TPictureEntry travels{"models\\gta3.dir", "generic.txd", "road", "32-bit 8888", 16, 8, 1, std::string(64, 'a'),
                          "models/gta3.dir/generic.txd/road.png", true, "", false};
    // The explicit length 8 takes in the literal's terminating zero, so the texture name holds a
    // NUL byte besides the line breaks, control byte, 0xFF and percent sign. Width 65535 is one
    // below the height refused further down.
    TPictureEntry hostile{"txd\\h%d.txd", "h\t.txd", std::string("a\nb\r\x01\xff%", 8), "8-bit palette (888)", 1, 65535,
                          4, std::string(64, 'f'), "txd/h_d.txd/a_b___~2.png", false, "the patch run finds another\ttexture", true};
    // With no picture, both the hash and the path are empty, and both must come back empty.
    TPictureEntry noPicture{"x.txd", "x.txd", "dxt", "DXT1 compressed", 4, 4, 1, "", "", false, "Cannot show this kind", false};
    TMemoryStream out;
    TPictureIndexWriter writer(out);
    for (const TPictureEntry* e : {&travels, &hostile, &noPicture}) writer.Add(*e);

    // One line a texture and two heading lines: no name breaks a line.
    const std::string text = Text(out);
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 5);
    // These bytes may not appear raw. Tabs are not looked for, since they separate the fields.
    EXPECT_EQ(text.find_first_of(std::string("\r\x01\xff", 3)), std::string::npos);

    out.SetPosition(0);
    const std::vector<TPictureEntry> back = ReadPictureIndex(out);
    ASSERT_EQ(back.size(), 3u);
    for (size_t i = 0; i < 3; ++i) {
        const TPictureEntry& want = i == 0 ? travels : i == 1 ? hostile : noPicture;
        SCOPED_TRACE(i);
        EXPECT_EQ(back[i].GameFile, want.GameFile);
        EXPECT_EQ(back[i].Txd, want.Txd);
        EXPECT_EQ(back[i].Texture, want.Texture);
        EXPECT_EQ(back[i].Kind, want.Kind);
        EXPECT_EQ(back[i].Width, want.Width);
        EXPECT_EQ(back[i].Height, want.Height);
        EXPECT_EQ(back[i].Levels, want.Levels);
        EXPECT_EQ(back[i].PixelsHash, want.PixelsHash);
        EXPECT_EQ(back[i].Picture, want.Picture);
        EXPECT_EQ(back[i].Travels, want.Travels);
        EXPECT_EQ(back[i].Why, want.Why);
        EXPECT_EQ(back[i].SafeName, want.SafeName);
    }
}

struct TRefusalCase {
    const char* label;
    std::string text;
    // Matched as a substring, so the rest of the message may be reworded freely.
    std::string reason;  // a part of the message
};

class PictureIndexRefusal : public testing::TestWithParam<TRefusalCase> {};

TEST_P(PictureIndexRefusal, IsRefusedWithItsLine) {
    TMemoryStream in;
    Fill(in, GetParam().text);
    try {
        ReadPictureIndex(in);
        // Reached only when the bad text was accepted. An exception of another type is not caught
        // here and fails the test too.
        FAIL() << "read";
    } catch (const EPictureIndexError& error) {
        EXPECT_NE(std::string(error.what()).find(GetParam().reason), std::string::npos) << error.what();
    }
}

const std::string kHead = "gta3patch pictures 1\ncolumns\n";
// Has the full 64 characters, so that a row using it is refused for its own spoiled field and not
// for the hash.
const std::string kHash(64, '0');

// Most rows spoil one field of a ten-field record. "1x" must not pass as 1, "%5C" is an escaped
// backslash, and "g%4" breaks off after one hex digit. The labels become test names, so they must
// be unique and hold no spaces or punctuation.
INSTANTIATE_TEST_SUITE_P(
    Files, PictureIndexRefusal,
    testing::Values(
        TRefusalCase{"Empty", "", "no index file"}, TRefusalCase{"OtherFile", "\x89PNG\r\n", "first line"},
        TRefusalCase{"FieldsMissing", kHead + "a\tb\tc\n", "Line 3"},
        TRefusalCase{"WidthNoNumber", kHead + "g\tt\tx\tk\t1x\t2\t1\t" + kHash + "\tt/x.png\ttravels\n", "width"},
        TRefusalCase{"HeightTooLarge", kHead + "g\tt\tx\tk\t1\t65536\t1\t" + kHash + "\tt/x.png\ttravels\n", "height"},
        TRefusalCase{"PathLeaves", kHead + "g\tt\tx\tk\t1\t1\t1\t" + kHash + "\t../../etc/x.png\ttravels\n", "picture path"},
        TRefusalCase{"PathAbsolute", kHead + "g\tt\tx\tk\t1\t1\t1\t" + kHash + "\t/etc/x.png\ttravels\n", "picture path"},
        TRefusalCase{"PathWindows", kHead + "g\tt\tx\tk\t1\t1\t1\t" + kHash + "\tC:%5Cx.png\ttravels\n", "picture path"},
        TRefusalCase{"UnknownState", kHead + "g\tt\tx\tk\t1\t1\t1\t" + kHash + "\tt/x.png\tmaybe\n", "state"},
        TRefusalCase{"BadEscape", kHead + "g%4\tt\tx\tk\t1\t1\t1\t" + kHash + "\tt/x.png\ttravels\n", "%"},
        TRefusalCase{"PictureWithoutHash", kHead + "g\tt\tx\tk\t1\t1\t1\t-\tt/x.png\ttravels\n", "hash"}),
    [](const testing::TestParamInfo<TRefusalCase>& info) { return std::string(info.param.label); });

}  // namespace
}  // namespace gta3
