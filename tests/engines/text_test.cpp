// Text on its way to espeak-ng: the XML subset of the SAPI 5 layer, the
// position maps back to the caller's text, and the cutting of long text.
#include <gtest/gtest.h>

#include "RowNames.h"
#include "speech_text.h"
#include "word_start.h"

using namespace runtime;

namespace {

// One chunk boiled down to what a case can state in a row: the text and only the outer edges of
// its position map. For UTF-16 input the positions count units of the caller's text, markup
// included, and LastEnd is one past the last unit: "Sì" after the 21 units of its opening tag runs
// from 21 to 23.
struct Piece {
    std::string Utf8;
    uint32_t FirstBegin;
    uint32_t LastEnd;
    int Pitch;
    bool Absolute;
};

// Drains Text by calling Next until it returns false, so the number of pieces is itself part of
// what a case checks.
std::vector<Piece> Pieces(SpeechText &Text)
{
    std::vector<Piece> out;
    SpeechChunk c;
    while (Text.Next(c)) {
        // Begin and End run in parallel, one pair per character rather than per UTF-8 byte. This
        // is an EXPECT because the ASSERT macros return without a value, which a function
        // returning a vector cannot do.
        EXPECT_EQ(c.Begin.size(), c.End.size());
        // Calling front() or back() on an empty vector is undefined, so a chunk without positions
        // is recorded as 0 to 0.
        out.push_back({c.Utf8, c.Begin.empty() ? 0u : c.Begin.front(), c.End.empty() ? 0u : c.End.back(), c.Pitch,
                       c.PitchAbsolute});
    }
    return out;
}

struct XmlCase {
    const char *Name;
    std::u16string Text;
    // When false, markup is ordinary text: "a <b> c" comes back whole, with all its 7 units
    // mapped.
    bool Xml;
    std::vector<Piece> Expected;
};

// Test names show the case name, not the bytes of the case.
using orve::testing::PrintTo;

class XmlText : public ::testing::TestWithParam<XmlCase> {};

TEST_P(XmlText, SpokenTextPositionsAndPitch)
{
    const XmlCase &c = GetParam();
    auto text = MakeUtf16SpeechText(c.Text, c.Xml);
    const auto got = Pieces(*text);
    // Stops here on a different count, since the loop indexes Expected by the position in got.
    ASSERT_EQ(got.size(), c.Expected.size());
    for (size_t i = 0; i < got.size(); ++i) {
        // Adds the piece's index to any failure below; without it, a case of three pieces would
        // not tell which one differed.
        SCOPED_TRACE(i);
        EXPECT_EQ(got[i].Utf8, c.Expected[i].Utf8);
        EXPECT_EQ(got[i].FirstBegin, c.Expected[i].FirstBegin);
        EXPECT_EQ(got[i].LastEnd, c.Expected[i].LastEnd);
        EXPECT_EQ(got[i].Pitch, c.Expected[i].Pitch);
        EXPECT_EQ(got[i].Absolute, c.Expected[i].Absolute);
    }
}

// The positions can be counted by hand. In NestedAddsUp each opening tag takes 18 units and the
// closing tag 8, so "a" is at 18, "b" at 19 + 18 = 37 and "c" at 38 + 8 = 46. The pitch goes 2,
// then 2 + 3 = 5, then back to 2 once the inner element closes. An absolute 40 comes out as 10. In
// Entities the single piece spans all 18 units, though only six characters are spoken. In
// Surrogates the pair counts as two units and the lone half is spoken as U+FFFD.
INSTANTIATE_TEST_SUITE_P(
    Cases, XmlText,
    ::testing::Values(
        XmlCase{"PlainKeepsTags", u"a <b> c", false, {{"a <b> c", 0, 7, 0, false}}},
        XmlCase{"PitchFive", u"<PITCH MIDDLE = \"5\">Ciao</PITCH>", true, {{"Ciao", 20, 24, 5, false}}},
        XmlCase{"PitchMinusThree", u"<PITCH MIDDLE = \"-3\">Sì</PITCH>", true, {{"Sì", 21, 23, -3, false}}},
        XmlCase{"LowerCaseSingleQuotes",
                u"<pitch middle='2'>x</pitch>y",
                true,
                {{"x", 18, 19, 2, false}, {"y", 27, 28, 0, false}}},
        XmlCase{"NestedAddsUp",
                u"<PITCH MIDDLE=\"2\">a<PITCH MIDDLE=\"3\">b</PITCH>c</PITCH>",
                true,
                {{"a", 18, 19, 2, false}, {"b", 37, 38, 5, false}, {"c", 46, 47, 2, false}}},
        XmlCase{"AbsoluteAndClamped", u"<PITCH ABSMIDDLE=\"40\">a</PITCH>", true, {{"a", 22, 23, 10, true}}},
        XmlCase{"EmptyElementChangesRest",
                u"a<PITCH MIDDLE=\"4\"/>b",
                true,
                {{"a", 0, 1, 0, false}, {"b", 20, 21, 4, false}}},
        XmlCase{"Entities", u"a&lt;b&amp;c&#232;", true, {{"a<b&cè", 0, 18, 0, false}}},
        XmlCase{"StrayLessThanIsText", u"3 < 4 & 5", true, {{"3 < 4 & 5", 0, 9, 0, false}}},
        XmlCase{"UnknownTagDropped", u"<voice required=\"x\">a</voice>", true, {{"a", 20, 21, 0, false}}},
        XmlCase{"Surrogates", u"\U0001F600 \xD800x", false, {{"\xF0\x9F\x98\x80 \xEF\xBF\xBDx", 0, 5, 0, false}}}),
    orve::testing::RowName);

// With byte input the position maps count bytes of the caller's text, whatever length each
// character has once it is re-encoded for the synthesiser.
TEST(BytesText, ValidUtf8AndWindows1252BytesMapToTheirBytes)
{
    // "città" in UTF-8, then a lone 0xE8 (è in Windows-1252) and 0x80 (the euro sign).
    const std::string text = "citt\xC3\xA0 \xE8\x80";
    auto t = MakeBytesSpeechText(text);
    SpeechChunk c;
    ASSERT_TRUE(t->Next(c));
    // The two stray bytes grow on the way: 0xE8 becomes two UTF-8 bytes and 0x80 three. Offsets
    // into Utf8 therefore cannot serve as offsets into the source.
    EXPECT_EQ(c.Utf8, "citt\xC3\xA0 \xC3\xA8\xE2\x82\xAC");
    // The "à" fills bytes 4 and 5, so the next character begins at 6. Each stray byte is one
    // character of one byte, at 7 and 8.
    const std::vector<uint32_t> begins{0, 1, 2, 3, 4, 6, 7, 8};
    const std::vector<uint32_t> ends{1, 2, 3, 4, 6, 7, 8, 9};
    EXPECT_EQ(c.Begin, begins);
    EXPECT_EQ(c.End, ends);
    // Last is already set on the piece that reaches the end, so a caller knows it without asking
    // for another; Next then returns false.
    EXPECT_TRUE(c.Last);
    EXPECT_FALSE(t->Next(c));
}

TEST(LongText, CutAtSentenceEndsWithinTheLimitAndCoversEverything)
{
    std::u16string text;
    // Whole sentences are added until the text holds at least five full chunks, so it always ends
    // with a full stop and a blank.
    while (text.size() < 5 * SpeechChunkMax)
        text += u"Questa è una frase di prova. ";
    auto t = MakeUtf16SpeechText(text, false);
    SpeechChunk c;
    // Each piece must begin where the one before it ended. Together with the check against
    // text.size() after the loop, this shows that no unit is lost or spoken twice.
    uint32_t expectedBegin = 0;
    int pieces = 0;
    while (t->Next(c)) {
        ++pieces;
        ASSERT_LE(c.Begin.size(), SpeechChunkMax);
        EXPECT_EQ(c.Begin.front(), expectedBegin);
        // Every piece but the last ends right after a full stop and its blank.
        if (!c.Last) {
            // Taking the last two bytes is enough because the full stop and the blank are one byte
            // each in UTF-8, even though the sentence also holds accented letters.
            EXPECT_EQ(c.Utf8.substr(c.Utf8.size() - 2), ". ");
        }
        expectedBegin = c.End.back();
    }
    EXPECT_EQ(expectedBegin, text.size());
    // Follows from the sizes: at least 5 * SpeechChunkMax units, in pieces of at most
    // SpeechChunkMax, need five pieces or more. The exact count depends on where the sentences
    // fall.
    EXPECT_GE(pieces, 5);
}

TEST(LongText, WithoutBlanksIsCutAtTheLimit)
{
    // The length is chosen to give one short first piece, one full piece and a remainder of 10.
    // With no blank or full stop anywhere, the limit alone decides the cuts.
    const std::u16string text(SpeechFirstChunkMax + SpeechChunkMax + 10, u'a');
    auto t = MakeUtf16SpeechText(text, false);
    SpeechChunk c;
    // The first piece is short so that sound starts at once.
    ASSERT_TRUE(t->Next(c));
    EXPECT_EQ(c.Begin.size(), SpeechFirstChunkMax);
    EXPECT_FALSE(c.Last);
    ASSERT_TRUE(t->Next(c));
    EXPECT_EQ(c.Begin.size(), SpeechChunkMax);
    EXPECT_FALSE(c.Last);
    ASSERT_TRUE(t->Next(c));
    // The remainder comes out as a piece of its own, and only this one carries Last.
    EXPECT_EQ(c.Begin.size(), 10u);
    EXPECT_TRUE(c.Last);
}

// Where a synthesiser event is shown: marks the event at '^', the word start
// expected at '*' (none: the event is dropped).
struct WordStartCase {
    const char *Name;
    // In UTF-32 each character is one element, so the columns of the three strings line up and an
    // index found in one is valid in the others.
    std::u32string Text;
    std::u32string Event;
    std::u32string Start;
};

class WordStart : public ::testing::TestWithParam<WordStartCase> {};

TEST_P(WordStart, IsWhereTheWordBegins)
{
    const WordStartCase &c = GetParam();
    const size_t expected = c.Start.find(U'*');
    // A missing '*' gives npos, which is turned into NoWordStart, the value WordStartAt returns
    // for a dropped event.
    EXPECT_EQ(WordStartAt(c.Text, c.Event.find(U'^')), expected == std::u32string::npos ? NoWordStart : expected);
}

// Three outcomes are covered. An event on a word's first letter stays. One on a blank, an opening
// guillemet or a free dash moves forward to the next word: in "voti - circa" it goes from the dash
// at 5 over the blank to 7. One inside a word or number, on a sign attached to the word before it,
// or with no word after it is dropped. A hyphen starts a new word but an apostrophe does not:
// "ministro" in "ex-ministro" counts, "11" in "l'11" does not.
INSTANTIATE_TEST_SUITE_P(Events, WordStart,
                         ::testing::Values(WordStartCase{"AtAWordStart", U"di guerra", U"   ^", U"   *"},
                                           WordStartCase{"OnTheBlankBefore", U"v. stampato", U"  ^", U"   *"},
                                           WordStartCase{"OnAnOpeningGuillemet", U"e «Sì»", U"  ^", U"   *"},
                                           WordStartCase{"OnAFreeDash", U"voti - circa", U"     ^", U"       *"},
                                           WordStartCase{"InsideAWord", U"guerra", U"  ^", U""},
                                           WordStartCase{"OnASignAfterAWord", U"3,5% dei", U"   ^", U""},
                                           WordStartCase{"AClosingGuillemet", U"guerra» Il", U"      ^", U""},
                                           WordStartCase{"InsideANumber", U"di 1.000,50 euro", U"      ^", U""},
                                           WordStartCase{"InsideADate", U"il 12/03/2024", U"      ^", U""},
                                           WordStartCase{"AfterAnElision", U"l'11", U"  ^", U""},
                                           WordStartCase{"AfterAHyphen", U"ex-ministro", U"   ^", U"   *"},
                                           WordStartCase{"NothingFollows", U"fine.  ", U"      ^", U""},
                                           WordStartCase{"PastTheEnd", U"fine", U"    ^", U""}),
                         orve::testing::RowName);

} // namespace
