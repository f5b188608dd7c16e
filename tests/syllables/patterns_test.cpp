// Loading pattern files: completing the patterns libhyphen's matcher needs,
// and refusing what is no pattern file.
#include <gtest/gtest.h>

#include <hyphen.h>

#include "TestSupport.h"
#include "patterns.h"
#include "syllables.h"

using syllables::TSyllabifier;

namespace {

std::string Data(const std::string &Name)
{
    return std::string(std::getenv("ORVE_TEST_DATA")) + "/syllables/" + Name;
}

// "logo" matches "1g" only through the state "lo", which the file never
// gave that pattern; libhyphen alone finds no break.
TEST(Completion, PatternEndingAStateApplies)
{
    HyphenDict *raw = hnj_hyphen_load(Data("incomplete.dic").c_str());
    ASSERT_NE(raw, nullptr);
    char hyphens[16] = {};
    char **rep = nullptr;
    int *pos = nullptr;
    int *cut = nullptr;
    hnj_hyphen_hyphenate3(raw, "logo", 4, hyphens, nullptr, &rep, &pos, &cut, 1, 1, 1, 1);
    EXPECT_EQ(std::string(hyphens, 4), "0000");
    hnj_hyphen_free(raw);

    const auto ours = TSyllabifier::FromFile(Data("incomplete.dic"), "xx");
    ASSERT_NE(ours, nullptr);
    EXPECT_EQ(ours->Marked("logo"), "lo-go");
}

TEST(Completion, CompletingTwiceChangesNothing)
{
    for (const char *locale : {"it", "en_US", "en_GB"}) {
        const std::string file = syllables::PatternFileFor(locale);
        ASSERT_FALSE(file.empty()) << locale;
        std::string error;
        const std::string once = syllables::CompletePatterns(orve::testing::ReadFile(file), error);
        ASSERT_FALSE(once.empty()) << error;
        EXPECT_EQ(syllables::CompletePatterns(once, error), once) << locale;
    }
}

struct BadFileCase {
    const char *Name;
    std::string Bytes; // written to the file; "-" for no file at all
    const char *Error; // part of the reason given
};

std::ostream &operator<<(std::ostream &Out, const BadFileCase &Row)
{
    return Out << Row.Name;
}

class BadFiles : public ::testing::TestWithParam<BadFileCase> {};

TEST_P(BadFiles, NoSyllablesAndAReason)
{
    orve::testing::TTempFolder folder;
    const std::string path = folder / "hyph_xx.dic";
    if (GetParam().Bytes != "-")
        orve::testing::WriteFile(path, GetParam().Bytes);
    std::string error;
    EXPECT_EQ(TSyllabifier::FromFile(path, "xx", &error), nullptr);
    EXPECT_NE(error.find(GetParam().Error), std::string::npos) << error;
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(Patterns, BadFiles, ::testing::Values(
    BadFileCase{"Missing", "-", "cannot read"},
    BadFileCase{"Empty", "", "empty"},
    BadFileCase{"CharsetOnly", "UTF-8\n% nothing else\n", "no patterns"},
    BadFileCase{"OtherCharset", "ISO8859-1\n1b\n", "not in UTF-8"},
    BadFileCase{"Binary", std::string("\x7f" "ELF\x02\x01\x01\0\0\0\0", 12), "not in UTF-8"},
    BadFileCase{"BrokenUtf8Only", "UTF-8\n\xC3\n\xFF\xFE\n", "no patterns"}));
// clang-format on

} // namespace
