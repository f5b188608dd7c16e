// The "word" unit: each rule of the splitter is a row.
#include "RowNames.h"
#include "WordSplitter.h"

#include <gtest/gtest.h>

#include <QStringList>

namespace {
// Turns the start positions from Split into the pieces of text. A word ends where the next begins
// and the last one at the end of the text: "il  gatto" gives the starts 0 and 4, hence "il  " and
// "gatto". No starts give an empty list.
QStringList Words(const QString &Text)
{
    const std::vector<int> starts = WordSplitter::Split(Text);
    QStringList out;
    for (size_t i = 0; i < starts.size(); ++i) {
        const int end = i + 1 < starts.size() ? starts[i + 1] : static_cast<int>(Text.size());
        out << Text.mid(starts[i], end - starts[i]);
    }
    return out;
}

// Since each piece runs up to the next start, the Expected pieces joined together give Text again,
// blanks included. A new row has to keep to that.
struct TSplitCase {
    const char *Name;
    const char16_t *Text;
    std::vector<const char16_t *> Expected;
};

// Rows work in pairs that mark a rule's limits. A comma joins digits ("3,5") but splits letters
// ("gatti,cani"); a dot joins single letters ("S.p.A.") but not "v.stampato", where a longer word
// follows.
const TSplitCase Cases[] = {
    {"WordTakesTrailingBlanks", u"il  gatto", {u"il  ", u"gatto"}},
    {"ElisionIsOneWord", u"L'uomo e l'albero", {u"L'uomo ", u"e ", u"l'albero"}},
    {"ElisionInsideWord", u"dell'anno", {u"dell'anno"}},
    {"TypographicApostrophe", u"un\u2019altra volta", {u"un\u2019altra ", u"volta"}},
    {"ElisionBeforeDigit", u"l'11 maggio", {u"l'11 ", u"maggio"}},
    {"ClosingApostrophe", u"po' di pane", {u"po' ", u"di ", u"pane"}},
    {"LeadingApostrophe", u"la 'ndrangheta", {u"la ", u"'ndrangheta"}},
    {"DecimalComma", u"3,5 litri", {u"3,5 ", u"litri"}},
    {"ThousandsAndTime", u"1.000 alle 10:30", {u"1.000 ", u"alle ", u"10:30"}},
    {"CommaAfterWordIsPunctuation", u"gatti,cani", {u"gatti,", u"cani"}},
    {"TrailingPunctuation", u"fine. Poi", {u"fine. ", u"Poi"}},
    {"Initials", u"Alfa S.p.A. nel 44 a.C.", {u"Alfa ", u"S.p.A. ", u"nel ", u"44 ", u"a.C."}},
    {"DotBetweenWordsIsPunctuation", u"fine.Poi v.stampato", {u"fine.", u"Poi ", u"v.", u"stampato"}},
    {"OpeningQuote", u"disse \u00ABCiao\u00BB.", {u"disse ", u"\u00ABCiao\u00BB."}},
    {"Hyphenated", u"e-mail anglo-americano", {u"e-mail ", u"anglo-americano"}},
    {"DashBetweenBlanksStandsAlone", u"uno - due", {u"uno ", u"- ", u"due"}},
    {"AccentedLetters", u"perch\u00E9 citt\u00E0", {u"perch\u00E9 ", u"citt\u00E0"}},
    {"NoBreakSpaceIsBlank", u"a\u00A0b", {u"a\u00A0", u"b"}},
    {"BreakIsItsOwnBlankWord", u"fine\u2029\u2029 Poi", {u"fine", u"\u2029\u2029 ", u"Poi"}},
    {"LineBreak", u"uno\u2028due", {u"uno", u"\u2028", u"due"}},
    {"ImageIsAWord", u"Ecco \uFFFC un", {u"Ecco ", u"\uFFFC ", u"un"}},
    {"TableMarkers", u"\uFDD0Uno\uFDD0due\uFDD1", {u"\uFDD0", u"Uno", u"\uFDD0", u"due", u"\uFDD1"}},
    {"LeadingBlanks", u"  ciao", {u"  ", u"ciao"}},
    {"Empty", u"", {}},
};

using orve::testing::PrintTo;

class WordSplitterTest : public ::testing::TestWithParam<TSplitCase> {};

TEST_P(WordSplitterTest, Splits)
{
    const TSplitCase &c = GetParam();
    QStringList expected;
    // Without a length, fromUtf16 reads up to the terminating zero, so a row cannot contain a zero
    // character.
    for (const char16_t *w : c.Expected)
        expected << QString::fromUtf16(w);
    EXPECT_EQ(Words(QString::fromUtf16(c.Text)), expected) << c.Name;
}

INSTANTIATE_TEST_SUITE_P(Rules, WordSplitterTest, ::testing::ValuesIn(Cases), orve::testing::RowName);

TEST(WordSplitterBlank, BlankTextIsCodesUpTo32)
{
    // Text without any character counts as blank.
    EXPECT_TRUE(WordSplitter::IsBlankText(QString()));
    EXPECT_TRUE(WordSplitter::IsBlankText(QStringLiteral(" \r\n\t")));
    EXPECT_FALSE(WordSplitter::IsBlankText(QStringLiteral(" a ")));
    // The no-break space is code 160, above 32, so it is not blank here, although Split lets a
    // word take it along as a trailing blank (row NoBreakSpaceIsBlank).
    EXPECT_FALSE(WordSplitter::IsBlankText(QString(QChar(0xA0))));
}
} // namespace
