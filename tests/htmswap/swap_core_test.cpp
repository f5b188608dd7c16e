#include "RowNames.h"
#include "SwapCore.h"

#include <gtest/gtest.h>

#include <optional>
#include <random>

namespace htmswap {
namespace {

struct TLineCase {
    const char *Name;
    std::string Search, Replacement, Line, Expected;
};

std::ostream &operator<<(std::ostream &Os, const TLineCase &Case)
{
    return Os << Case.Name;
}

class HtmswapLine : public ::testing::TestWithParam<TLineCase> {};

TEST_P(HtmswapLine, Replaces)
{
    const TLineCase &Case = GetParam();
    TLineReplacer Replacer(Case.Search, Case.Replacement);
    std::string Out = "kept|";
    ASSERT_EQ(Replacer.ReplaceLine(Case.Line, Out), TLineReplacer::TResult::Done);
    EXPECT_EQ(Out, "kept|" + Case.Expected);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, HtmswapLine,
    ::testing::Values(TLineCase{"AnyCaseOfAToZ", "ABC", "x", "abc Abc aBC", "x x x"},
                      TLineCase{"InsertedKeepsItsCase", "x", "AbC", "x-X", "AbC-AbC"},
                      // Only a-z fold: the accented capital (C3 80) differs from C3 A0.
                      TLineCase{"AccentedLettersExact", "citt\xc3\xa0", "X", "Citt\xc3\xa0 CITT\xc3\xa0 CITT\xc3\x80",
                                "X X CITT\xc3\x80"},
                      TLineCase{"Latin1AccentsExact", "\xe0", "a", "\xe0\xc0", "a\xc0"},
                      TLineCase{"OtherBytesNotFolded", "[", "(", "{[", "{("},
                      TLineCase{"FormedWithFollowingText", "aa", "a", "aaaa", "a"},
                      TLineCase{"FormedWithPrecedingText", "ab", "b", "aaab", "b"},
                      TLineCase{"FormedAcrossBothSides", "abc", "b", "aabcc", "b"},
                      TLineCase{"EmptyReplacementCloses", "ab", "", "aabbx", "x"},
                      TLineCase{"LongerWithoutNewOccurrence", "ab", "ba", "aab", "baa"},
                      TLineCase{"EmptySearchNeverFound", "", "x", "abc", "abc"},
                      TLineCase{"SearchLongerThanLine", "abcd", "x", "abc", "abc"},
                      TLineCase{"EmptyLine", "a", "b", "", ""},
                      // The new string contains the search string: each inserted copy is
                      // skipped, as a plain "replace all" does.
                      TLineCase{"SelfContainingEntity", "&", "&amp;", "a&b&&", "a&amp;b&amp;&amp;"},
                      TLineCase{"SelfContainingOtherCase", "ab", "xABy", "aab", "axABy"},
                      TLineCase{"SelfContainingSame", "Ciao", "ciao", "CIAO ciao", "ciao ciao"},
                      TLineCase{"SelfContainingNotRescannedWithNeighbours", "aa", "aaa", "aaa", "aaaa"}),
    orve::testing::RowName);

// Some pairs that do not contain each other still never settle: with "ab"
// and "bbaa", the line "aab" grows for ever, since every inserted "aa" meets
// the "b" of the next copy. Such a line stops with an error instead of
// hanging; the same pair on a line where it settles is fine.
TEST(HtmswapLineLimits, RunawayIsReportedNotRun)
{
    TLineReplacer Replacer("ab", "bbaa");
    std::string Out;
    EXPECT_EQ(Replacer.ReplaceLine("aab", Out), TLineReplacer::TResult::Runaway);
    Out.clear();
    EXPECT_EQ(Replacer.ReplaceLine("xaby", Out), TLineReplacer::TResult::Done);
    EXPECT_EQ(Out, "xbbaay");
}

// The rule written out literally: replace the first occurrence, then search
// again from the start of the line. Gives up after MaxSteps replacements.
std::optional<std::string> LiteralRule(const std::string &Search, const std::string &Replacement, std::string Line,
                                       int MaxSteps)
{
    auto Fold = [](std::string S) {
        for (char &C : S)
            C = static_cast<char>(FoldByte(static_cast<unsigned char>(C)));
        return S;
    };
    if (Search.empty())
        return Line;
    const std::string Pattern = Fold(Search);
    for (int Step = 0; Step < MaxSteps; ++Step) {
        const std::size_t At = Fold(Line).find(Pattern);
        if (At == std::string::npos)
            return Line;
        Line.replace(At, Search.size(), Replacement);
    }
    return std::nullopt;
}

// Plain left-to-right "replace all", inserted text never searched again.
std::string ReplaceAll(const std::string &Search, const std::string &Replacement, const std::string &Line)
{
    std::string Folded = Line, Pattern = Search, Out;
    for (char &C : Folded)
        C = static_cast<char>(FoldByte(static_cast<unsigned char>(C)));
    for (char &C : Pattern)
        C = static_cast<char>(FoldByte(static_cast<unsigned char>(C)));
    std::size_t From = 0;
    for (std::size_t At; (At = Folded.find(Pattern, From)) != std::string::npos; From = At + Search.size())
        Out += Line.substr(From, At - From) + Replacement;
    return Out + Line.substr(From);
}

// Small random strings over a few letters hit every way an inserted text can
// meet its neighbours; the one-pass replacement must give what the literal
// rule gives whenever that rule ends.
TEST(HtmswapLineLimits, AgreesWithTheLiteralRule)
{
    std::mt19937 Random(20240607);
    const std::string Letters = "aAbB-";
    auto Make = [&](int MaxLength) {
        std::string S(std::uniform_int_distribution<int>(0, MaxLength)(Random), ' ');
        for (char &C : S)
            C = Letters[std::uniform_int_distribution<std::size_t>(0, Letters.size() - 1)(Random)];
        return S;
    };
    int Compared = 0;
    for (int Round = 0; Round < 20000; ++Round) {
        const std::string Search = Make(3), Replacement = Make(4), Line = Make(14);
        // A small allowance keeps the lines that never settle cheap; the
        // literal rule's 5000 steps stay well inside it.
        TLineReplacer Replacer(Search, Replacement, 1 << 17);
        std::string Out;
        const auto Result = Replacer.ReplaceLine(Line, Out);
        SCOPED_TRACE("search '" + Search + "' new '" + Replacement + "' line '" + Line + "'");
        if (!Replacer.SearchesInsertedText()) {
            ASSERT_EQ(Result, TLineReplacer::TResult::Done);
            ASSERT_EQ(Out, ReplaceAll(Search, Replacement, Line));
        } else if (const auto Expected = LiteralRule(Search, Replacement, Line, 5000)) {
            ASSERT_EQ(Result, TLineReplacer::TResult::Done);
            ASSERT_EQ(Out, *Expected);
            ++Compared;
        }
    }
    EXPECT_GT(Compared, 5000);
}

struct TTextCase {
    const char *Name;
    std::string Text, Expected;
    std::size_t FirstChanged; // first line with an occurrence, 0 for none
};

std::ostream &operator<<(std::ostream &Os, const TTextCase &Case)
{
    return Os << Case.Name;
}

class HtmswapText : public ::testing::TestWithParam<TTextCase> {};

TEST_P(HtmswapText, SplitsAndEndsLinesWithCrLf)
{
    const TTextCase &Case = GetParam();
    TLineReplacer Replacer("ab", "X");
    std::string Out;
    const TConvertResult Result = ConvertText(Case.Text, Replacer, Out);
    ASSERT_TRUE(Result.Ok);
    EXPECT_EQ(Out, Case.Expected);
    EXPECT_EQ(Result.FirstChanged, std::vector<std::size_t>{Case.FirstChanged});
}

INSTANTIATE_TEST_SUITE_P(
    Cases, HtmswapText,
    ::testing::Values(TTextCase{"CrLf", "ab\r\nc\r\n", "X\r\nc\r\n", 1},
                      TTextCase{"LastLineWithoutEnd", "ab\r\nc", "X\r\nc\r\n", 1},
                      TTextCase{"LfOnly", "a\nb\n", "a\r\nb\r\n", 0}, TTextCase{"LoneCr", "a\rb", "a\r\nb\r\n", 0},
                      TTextCase{"CrThenCrLf", "a\r\r\nb", "a\r\n\r\nb\r\n", 0},
                      TTextCase{"LfThenCr", "\n\r", "\r\n\r\n", 0}, TTextCase{"Empty", "", "", 0},
                      TTextCase{"OneEmptyLine", "\n", "\r\n", 0},
                      TTextCase{"NoMatchAcrossLines", "a\nb", "a\r\nb\r\n", 0},
                      TTextCase{"FirstChangeOnALaterLine", "c\nd\nab ab\nab", "c\r\nd\r\nX X\r\nX\r\n", 3},
                      TTextCase{"ZeroByteEndsText", std::string("ab\r\nc\0d\r\nab", 12), "X\r\nc\r\n", 1},
                      TTextCase{"ZeroByteFirst", std::string("\0ab", 3), "", 0},
                      TTextCase{"ZeroByteAfterLineEnd", std::string("ab\n\0", 4), "X\r\n", 1}),
    orve::testing::RowName);

// With --case every byte counts; the letters a to z no longer fold.
TEST(HtmswapCaseMatched, ComparesEveryByte)
{
    TLineReplacer Replacer("aB", "x", TLineReplacer::DefaultWorkAllowance, TLineReplacer::TCase::Matched);
    std::string Out;
    ASSERT_EQ(Replacer.ReplaceLine("ab AB aB Ab aaBB", Out), TLineReplacer::TResult::Done);
    EXPECT_EQ(Out, "ab AB x Ab axB");
    EXPECT_EQ(Replacer.Replaced(), 2u);
}

// Pairs of a rule file: each one works on what the one before left, line by
// line, and each says where it first replaced something.
TEST(HtmswapTextRules, AppliedInTheirOrder)
{
    std::vector<TLineReplacer> Rules;
    Rules.emplace_back("gatto", "cane");
    Rules.emplace_back("cane", "lupo");
    Rules.emplace_back("zebra", "x");
    Rules.emplace_back("lupo e", "");
    std::string Out;
    const TConvertResult Result = ConvertText("uno\nGatto e cane\r\ncane", Rules, Out);
    ASSERT_TRUE(Result.Ok);
    EXPECT_EQ(Out, "uno\r\n lupo\r\nlupo\r\n");
    EXPECT_EQ(Result.FirstChanged, (std::vector<std::size_t>{2, 2, 0, 2}));

    std::vector<TLineReplacer> Runaway;
    Runaway.emplace_back("q", "a");
    Runaway.emplace_back("ab", "bbaa", 64);
    Out.clear();
    const TConvertResult Failed = ConvertText("x\naqb", Runaway, Out);
    EXPECT_FALSE(Failed.Ok);
    EXPECT_EQ(Failed.FailedLine, 2u);
    EXPECT_EQ(Failed.FailedRule, 1u);
}

TEST(HtmswapTextLimits, RunawayNamesTheLine)
{
    TLineReplacer Replacer("ab", "bbaa");
    std::string Out;
    const TConvertResult Result = ConvertText("ab\r\nfine\naab\nnot reached\n", Replacer, Out);
    EXPECT_FALSE(Result.Ok);
    EXPECT_EQ(Result.FailedLine, 3u);
}

} // namespace
} // namespace htmswap
