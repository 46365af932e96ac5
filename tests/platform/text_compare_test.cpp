/*
 * Checks two ways of ignoring case: LowerAscii() changes only A to Z, while
 * CompareTextIgnoreCase() also matches Latin-1 pairs such as C9 and E9.
 */
#include "TextCompare.h"

#include <gtest/gtest.h>

namespace gta3 {
namespace {

TEST(TextCompare, LowerAsciiChangesOnlyAToZ) {
    EXPECT_EQ(LowerAscii("GENERIC.TXD\xC9"), "generic.txd\xC9");
}

TEST(TextCompare, FoldsLatin1Capitals) {
    EXPECT_EQ(CompareTextIgnoreCase("\xC9t\xC9", "\xE9T\xE9"), 0);
    // These two differ by 20 hex, just as the letter pairs do.
    EXPECT_NE(CompareTextIgnoreCase("\xD7", "\xF7"), 0);  // multiplication and division signs stay apart
    EXPECT_LT(CompareTextIgnoreCase("a", "B"), 0);
    EXPECT_LT(CompareTextIgnoreCase("abc", "abcd"), 0);
    EXPECT_FALSE(SameTextIgnoreCase("abc", "abcd"));
}

}  // namespace
}  // namespace gta3
