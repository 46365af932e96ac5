// What a write meets among the ranges a run journaled: the pieces still to
// journal and the ranges it changes.
#include "JournaledRanges.h"

#include <gtest/gtest.h>

namespace gta3 {
namespace {

// One write into "a.txd" and the answer wanted for it; `name` becomes part of the test's name, so
// it must be unique and alphanumeric.
struct CoverCase {
    const char* name;
    int64_t position, length;
    // Compared in order, so pieces must come by ascending position: a write of 250 at 150 ends at
    // 400 and leaves {200, 100} and {350, 50}.
    std::vector<std::pair<int64_t, int64_t>> uncovered;  // position, length
    std::vector<uint32_t> overlapped;
};

class JournaledRangesTest : public ::testing::TestWithParam<CoverCase> {};

// Held: range 0 at [100, 200), range 1 at [300, 350) of "a.txd"; range 2 at
// [100, 200) of "b.txd".
TEST_P(JournaledRangesTest, CoverGivesNewPiecesAndChangedRanges) {
    TJournaledRanges ranges;
    EXPECT_EQ(ranges.Add("a.txd", {100, 100}), 0u);
    EXPECT_EQ(ranges.Add("a.txd", {300, 50}), 1u);
    // Same positions as range 0 under another name: a Cover that mixed up files would list 2 in
    // the "Same" case.
    EXPECT_EQ(ranges.Add("b.txd", {100, 100}), 2u);
    const CoverCase& c = GetParam();
    const TJournaledRanges::TCover cover = ranges.Cover("a.txd", c.position, c.length);
    // Plain pairs let EXPECT_EQ compare and print the whole list.
    std::vector<std::pair<int64_t, int64_t>> uncovered;
    for (const TJournaledRanges::TPiece& piece : cover.Uncovered) uncovered.emplace_back(piece.Position, piece.Length);
    EXPECT_EQ(uncovered, c.uncovered);
    EXPECT_EQ(cover.Overlapped, c.overlapped);
}

// Ends are exclusive: "Before" stops at 100 and "InTheGap" fills [200, 300), touching held ranges
// but overlapping none.
INSTANTIATE_TEST_SUITE_P(
    Cases, JournaledRangesTest,
    ::testing::Values(CoverCase{"Before", 0, 100, {{0, 100}}, {}},
                      CoverCase{"Same", 100, 100, {}, {0}},
                      CoverCase{"Inside", 120, 10, {}, {0}},
                      CoverCase{"OverTheStart", 50, 100, {{50, 50}}, {0}},
                      CoverCase{"OverTheEnd", 150, 100, {{200, 50}}, {0}},
                      CoverCase{"AcrossTwoAndTheGap", 150, 250, {{200, 100}, {350, 50}}, {0, 1}},
                      CoverCase{"AroundBoth", 0, 500, {{0, 100}, {200, 100}, {350, 150}}, {0, 1}},
                      CoverCase{"InTheGap", 200, 100, {{200, 100}}, {}},
                      CoverCase{"JustAfter", 350, 10, {{350, 10}}, {}}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace gta3
