// A path put into a command the user is told to type: it must reach the
// program as one word, whatever it holds.
#include <gtest/gtest.h>

#include <string>

#include "Paths.h"

namespace gta3 {
namespace {

struct WordCase {
    const char* what;
    std::string path;
    std::string posix;    // as a POSIX shell must be given it
    std::string windows;  // as cmd.exe must be given it
};

void PrintTo(const WordCase& c, std::ostream* out) { *out << c.what; }

class CommandLineWordTest : public testing::TestWithParam<WordCase> {};

TEST_P(CommandLineWordTest, ReachesTheProgramAsOneWord) {
    const WordCase& c = GetParam();
#if defined(_WIN32)
    EXPECT_EQ(CommandLineWord(c.path), c.windows);
#else
    EXPECT_EQ(CommandLineWord(c.path), c.posix);
#endif
}

INSTANTIATE_TEST_SUITE_P(
    Paths, CommandLineWordTest,
    testing::Values(WordCase{"Plain", "/games/gta3", "/games/gta3", "/games/gta3"},
                    WordCase{"Space", "/home/p/Grand Theft Auto III", "'/home/p/Grand Theft Auto III'",
                             "\"/home/p/Grand Theft Auto III\""},
                    WordCase{"Quote", "/g/it's", "'/g/it'\\''s'", "\"/g/it's\""},
                    WordCase{"ShellMarks", "/g/$HOME;rm -rf `x`", "'/g/$HOME;rm -rf `x`'",
                             "\"/g/$HOME;rm -rf `x`\""},
                    WordCase{"Backslash", "C:\\Games\\GTA3", "'C:\\Games\\GTA3'", "C:\\Games\\GTA3"},
                    WordCase{"Empty", "", "''", "\"\""}),
    [](const testing::TestParamInfo<WordCase>& info) { return std::string(info.param.what); });

}  // namespace
}  // namespace gta3
