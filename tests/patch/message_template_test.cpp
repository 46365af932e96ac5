/*
 * Checks FillTemplate against a table of templates, arguments and exact expected texts. Each row
 * becomes one test, which passes its arguments through Fill and compares the whole result,
 * trailing blanks included.
 */
#include "MessageTemplate.h"

#include <gtest/gtest.h>

namespace gta3 {
namespace {

struct TemplateCase {
    // Ends the test's name, so it must be unique in the table and hold only letters, digits or
    // underscores.
    const char* label;
    std::string templ;
    std::vector<TTemplateArg> args;
    std::string expected;
};

class FillTemplateCases : public ::testing::TestWithParam<TemplateCase> {};

// A braced list has its length fixed in the source, so each argument count needs its own call.
std::string Fill(const std::string& templ, const std::vector<TTemplateArg>& args) {
    switch (args.size()) {
        case 0: return FillTemplate(templ, {});
        case 1: return FillTemplate(templ, {args[0]});
        // Two is the most passed on: a third argument in a row would be dropped silently.
        default: return FillTemplate(templ, {args[0], args[1]});
    }
}

TEST_P(FillTemplateCases, FillsAsStated) {
    const TemplateCase& c = GetParam();
    EXPECT_EQ(Fill(c.templ, c.args), c.expected);
}

// Placeholders are filled in number order: "%1/%2" with "a%2b" and "X" becomes "a%2b/%2", then
// "aXb/X".
INSTANTIATE_TEST_SUITE_P(
    Templates, FillTemplateCases,
    ::testing::Values(
        TemplateCase{"oneText", "Cannot find %1", {"x\\y.txd"}, "Cannot find x\\y.txd"},
        TemplateCase{"integers", "--> Skipping: Sizes do not match: %1/%2", {int32_t{12}, int32_t{-3}},
                     "--> Skipping: Sizes do not match: 12/-3"},
        TemplateCase{"wideInteger", "%1/%2", {int32_t{-2147483647 - 1}, int64_t{5000000000}},
                     "-2147483648/5000000000"},
        TemplateCase{"firstArgumentBringsPlaceholder", "--> Skipping %1/%2", {"a%2b", "X"}, "--> Skipping aXb/X"},
        TemplateCase{"insertedTextNotSearchedInItsPass", "%1", {"%1%1"}, "%1%1"},
        TemplateCase{"twice", "%1 and %1", {"x"}, "x and x"},
        TemplateCase{"noPlaceholder", "Let's start modding :)", {"x", int32_t{1}}, "Let's start modding :)"},
        TemplateCase{"missingArgumentStays", "%1/%2", {"a"}, "a/%2"},
        TemplateCase{"twoDigitPlaceholder", "%12", {"a", "b"}, "a2"},
        TemplateCase{"emptyArgument", "[%1]", {TTemplateArg()}, "[]"},
        TemplateCase{"trailingBlankStays", "Check OK, Injecting %1/%2 ", {"generic.txd", "road"},
                     "Check OK, Injecting generic.txd/road "}),
    [](const auto& info) { return std::string(info.param.label); });

}  // namespace
}  // namespace gta3
