// What Festival is given to read: Latin-1 text its voices accept, with every
// byte mapped back to the caller's text, cut into sentences.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "RowNames.h"
#include "festival_text.h"
#include "speech_text.h"

namespace {

using runtime::FestivalText;
using runtime::MakeFestivalText;
using runtime::SpeechChunk;

// The first piece of Text as the espeak path would read it (UTF-16 positions).
SpeechChunk ChunkOf(const std::u16string &Text)
{
    // Only the first chunk is taken, so a case's text has to fit in one piece. The check is an
    // EXPECT because gtest's fatal ASSERT macros can't be used in a function that returns a value;
    // a failed Next is reported and the test goes on with the chunk as it is.
    SpeechChunk chunk;
    auto source = runtime::MakeUtf16SpeechText(Text, false);
    EXPECT_TRUE(source->Next(chunk));
    return chunk;
}

std::string Latin1(const std::u16string &Text)
{
    // Each UTF-16 unit is narrowed to one byte, which is right only up to U+00FF: a higher unit
    // would lose its upper half without a word, so expected texts must stay within Latin-1.
    std::string out;
    for (char16_t c : Text)
        out += static_cast<char>(c);
    return out;
}

struct ConversionCase {
    const char *Name;
    const char *Language;
    std::u16string Text;
    std::u16string Expected; // Latin-1 characters only
};

class FestivalTextConversion : public ::testing::TestWithParam<ConversionCase> {};

TEST_P(FestivalTextConversion, ReadsWhatTheVoiceAccepts)
{
    const auto &c = GetParam();
    const FestivalText text = MakeFestivalText(ChunkOf(c.Text), runtime::FestivalTextRulesFor(c.Language));
    EXPECT_EQ(text.Bytes, Latin1(c.Expected));
    // Begin, End and Spelt run parallel to Bytes, one entry for each byte, also where one
    // character became several (the three dots of an ellipsis) or none (a soft hyphen). These are
    // ASSERTs because the arrays are only usable by byte index if the sizes agree.
    ASSERT_EQ(text.Begin.size(), text.Bytes.size());
    ASSERT_EQ(text.End.size(), text.Bytes.size());
    ASSERT_EQ(text.Spelt.size(), text.Bytes.size());
    EXPECT_EQ(text.Bytes.find('\0'), std::string::npos);
}

// Blanks are compared exactly, so they count. In OtherScriptsBlank the two Greek letters give a
// blank each and the emoji, a surrogate pair, gives one; with the three blanks already there that
// makes six. A spelt-out sign brings a blank on both sides, so "3%" ends in one. In NumberShapes a
// slash survives only in a plain token: "12/03" stays whole in MarksInsideTokens, while
// "12/0312/03" becomes "12 0312 03" and "-12/03" becomes "-12 03".
INSTANTIATE_TEST_SUITE_P(
    Cases, FestivalTextConversion,
    ::testing::Values(
        ConversionCase{"ItalianAccentsKept", "it", u"Perché è già così", u"Perch\u00e9 \u00e8 gi\u00e0 cos\u00ec"},
        // Capitals the voices fail on are read in lower case.
        ConversionCase{"ItalianCapitalsLowered", "it", u"\u00c8 \u00c0", u"\u00e8 \u00e0"},
        ConversionCase{"ItalianOtherAccentsFolded", "it", u"r\u00f4le na\u00efve \u00e2", u"role na\u00efve a"},
        ConversionCase{"EnglishFoldsToAscii", "en-us", u"caf\u00e9 na\u00efve Stra\u00dfe", u"cafe naive Strasse"},
        ConversionCase{"TypographicApostrophe", "it", u"l\u2019anno", u"l'anno"},
        ConversionCase{"QuotesAndGuillemets", "it", u"\u00abs\u00ec\u00bb \u201cno\u201d", u"\"s\u00ec\" \"no\""},
        ConversionCase{"DashBetweenBlanksIsAPause", "it", u"ok \u2013 bene - no", u"ok , bene , no"},
        ConversionCase{"HyphenInWordKept", "it", u"nord-est", u"nord-est"},
        ConversionCase{"Ellipsis", "it", u"no\u2026", u"no..."},
        ConversionCase{"PercentSpelt", "it", u"3%", u"3 per cento "},
        ConversionCase{"EuroSpelt", "it", u"5\u20ac", u"5 euro "},
        ConversionCase{"PercentInEnglish", "en", u"3%", u"3 percent "},
        ConversionCase{"UnknownLanguageDropsSymbols", "", u"3%", u"3 "},
        ConversionCase{"DollarBecomesBlank", "it", u"$5", u" 5"},
        ConversionCase{"ApostropheAfterDigit", "it", u"1'30 po'", u"1 30 po'"},
        ConversionCase{"CombiningAccentComposed", "it", u"pero\u0300", u"per\u00f2"},
        ConversionCase{"CombiningAccentUnknownDropped", "en", u"e\u0301x", u"ex"},
        ConversionCase{"SoftHyphenDropped", "it", u"ca\u00adsa", u"casa"},
        ConversionCase{"OtherScriptsBlank", "it", u"a \u03b1\u03b2 \U0001F600 b", u"a      b"},
        ConversionCase{"NoBreakSpaceAndControls", "it", u"a\u00a0b\tc", u"a b c"},
        ConversionCase{"BracketsAsParentheses", "en", u"[a] {b}", u"(a) (b)"},
        // Token shapes the voices' rules fail on are taken apart.
        ConversionCase{"MarksInsideTokens", "it", u")23 12/03)casa ;5 (s\u00ec)", u" 23 12/03 casa  5 (s\u00ec)"},
        ConversionCase{"NumberShapes", "it", u"12/0312/03 3,5912/03 1.000.000 10:30 3,5 -5. -12/03 1l' po'",
                       u"12 0312 03 3 5912 03 1.000.000 10:30 3,5 -5. -12 03 1l  po'"},
        ConversionCase{"CommasBetweenLetters", "en", u"a,b www.x.it km/h", u"a b www.x.it km/h"}),
    orve::testing::RowName);

// Every byte leads back to the character it came from, in the caller's units.
TEST(FestivalTextMap, BytesLeadBackToTheCallersCharacters)
{
    // In UTF-16 units: emoji 0-1, blank 2, l 3, apostrophe 4, è 5, blank 6, digit 7, percent sign
    // 8, full stop 9. In the converted bytes the emoji shrinks to one, so l is byte 2 but still
    // has to report 3.
    const std::u16string source = u"\U0001F600 l\u2019\u00e8 3%.";
    const FestivalText text = MakeFestivalText(ChunkOf(source), runtime::FestivalTextRulesFor("it"));
    // The emoji (two UTF-16 units) is a blank standing for both units.
    ASSERT_GE(text.Bytes.size(), 8u);
    EXPECT_EQ(text.Bytes[0], ' ');
    EXPECT_EQ(text.Begin[0], 0u);
    EXPECT_EQ(text.End[0], 2u);
    const size_t l = text.Bytes.find('l');
    EXPECT_EQ(text.Begin[l], 3u);
    EXPECT_EQ(text.Begin[l + 1], 4u); // the apostrophe
    EXPECT_EQ(text.Begin[l + 2], 5u); // è
    // "per cento" stands for the percent sign and is marked as spelt out.
    const size_t per = text.Bytes.find("per");
    // Stops here if the words are missing, since npos would index far outside Begin and Spelt
    // below.
    ASSERT_NE(per, std::string::npos);
    // The percent sign is unit 8 of the source. "per" also happens to start at byte 8, because the
    // unit lost at the emoji is made up by the blank put in before the word; the checks on l are
    // the ones that tell the two counts apart.
    EXPECT_EQ(text.Begin[per], 8u);
    EXPECT_EQ(text.Spelt[per], 1);
    EXPECT_EQ(text.Spelt[l], 0);
}

TEST(FestivalTextMap, ByteUnitsForEightBitText)
{
    // Here positions count bytes of the UTF-8 input. The ì fills input bytes 3 and 4 but only one
    // Latin-1 byte, so from there on the output index lags by one: v is output byte 5 and input
    // byte 6.
    SpeechChunk chunk;
    auto source = runtime::MakeBytesSpeechText("cos\xc3\xac va");
    ASSERT_TRUE(source->Next(chunk));
    const FestivalText text = MakeFestivalText(chunk, runtime::FestivalTextRulesFor("it"));
    EXPECT_EQ(text.Bytes, "cos"
                          "\xec"
                          " va");
    EXPECT_EQ(text.Begin[3], 3u); // ì: two bytes of the caller's text
    // End is exclusive: 5 is the first input byte after the two of ì.
    EXPECT_EQ(text.End[3], 5u);
    EXPECT_EQ(text.Begin[5], 6u); // v
}

// Max is the longest sentence allowed, in bytes. Sentences holds the pieces in order, without the
// blanks between them.
struct SplitCase {
    const char *Name;
    std::string Text;
    size_t Max;
    std::vector<std::string> Sentences;
};

class FestivalSentences : public ::testing::TestWithParam<SplitCase> {};

TEST_P(FestivalSentences, CutsWhereSentencesEnd)
{
    const auto &c = GetParam();
    std::vector<std::string> got;
    for (const auto &[first, last] : runtime::SplitFestivalSentences(c.Text, c.Max)) {
        // These two must hold before the substr below: with first past last the unsigned length
        // would wrap round and take the rest of the text, and a first beyond the end would throw.
        ASSERT_LE(first, last);
        ASSERT_LE(last, c.Text.size());
        EXPECT_LE(last - first, c.Max);
        got.push_back(c.Text.substr(first, last - first));
    }
    EXPECT_EQ(got, c.Sentences);
}

// With a limit of 16, "aaaa bbbb, cccc" (15 bytes) would fit, yet the cut comes after the comma: a
// comma wins over a later blank. Without a comma the last blank that fits decides: "aaaa bbbb
// cccc" is 14 bytes, and " dddd" would make it 19. A word with no blank is cut at the limit
// itself, 40 letters into 16, 16 and 8.
INSTANTIATE_TEST_SUITE_P(
    Cases, FestivalSentences,
    ::testing::Values(SplitCase{"Plain", "Uno due. Tre quattro! Cinque?", 250, {"Uno due.", "Tre quattro!", "Cinque?"}},
                      SplitCase{
                          "NumberIsNotAnEnd", "Costa 3.5 euro. Poi basta.", 250, {"Costa 3.5 euro.", "Poi basta."}},
                      SplitCase{"ClosingQuoteStays", "Disse \"s\xec.\" Poi no.", 250, {"Disse \"s\xec.\"", "Poi no."}},
                      SplitCase{"NothingToSayLeftOut", "Ciao. ... ! Fine.", 250, {"Ciao.", "Fine."}},
                      SplitCase{"LongCutAfterComma", "aaaa bbbb, cccc dddd eeee", 16, {"aaaa bbbb,", "cccc dddd eeee"}},
                      SplitCase{"LongCutAtBlank", "aaaa bbbb cccc dddd eeee", 16, {"aaaa bbbb cccc", "dddd eeee"}},
                      SplitCase{"LongWordCutHard",
                                std::string(40, 'a'),
                                16,
                                {std::string(16, 'a'), std::string(16, 'a'), std::string(8, 'a')}},
                      SplitCase{"Empty", "", 250, {}}),
    orve::testing::RowName);

// Origin has one entry for each byte of Expected: the index of the byte of Text it stands for.
struct SentenceCase {
    const char *Name;
    const char *Language;
    std::string Text;
    std::string Expected;
    std::vector<size_t> Origin;
};

class FestivalSentenceGuard : public ::testing::TestWithParam<SentenceCase> {};

TEST_P(FestivalSentenceGuard, GivesWhatTheVoiceSurvives)
{
    const auto &c = GetParam();
    // The text is built by hand, without MakeFestivalText, so that only the sentence step is
    // tested. Begin and End are all zero, yet Origin is expected to count up: it holds indexes
    // into text.Bytes, not positions in the caller's text.
    FestivalText text;
    text.Bytes = c.Text;
    text.Begin.assign(c.Text.size(), 0);
    text.End.assign(c.Text.size(), 0);
    text.Spelt.assign(c.Text.size(), 0);
    const auto sentence =
        runtime::MakeFestivalSentence(text, 0, c.Text.size(), runtime::FestivalTextRulesFor(c.Language));
    EXPECT_EQ(sentence.Bytes, c.Expected);
    EXPECT_EQ(sentence.Origin, c.Origin);
}

// An è alone in its sentence gets an apostrophe, which shares the origin of the è, and the signs
// around it turn into blanks that keep their own. In LoneEQuestion the four bytes quote, è,
// question mark, quote become five, with origins 0, 1, 1, 2, 3. With another word beside it, or in
// English, nothing changes.
INSTANTIATE_TEST_SUITE_P(
    Cases, FestivalSentenceGuard,
    ::testing::Values(SentenceCase{"LoneE", "it", "\xe8.", "\xe8' ", {0, 0, 1}},
                      SentenceCase{"LoneEQuestion", "it", "\"\xe8?\"", " \xe8'  ", {0, 1, 1, 2, 3}},
                      SentenceCase{"EWithOthers", "it", "\xe8 vero", "\xe8 vero", {0, 1, 2, 3, 4, 5}},
                      SentenceCase{"EnglishUntouched", "en", "\xe8", "\xe8", {0}}),
    orve::testing::RowName);

TEST(FestivalSentenceGuard, LettersOnlyKeepsPlaces)
{
    // Thirteen bytes with origins 0 to 12. Digits and signs are overwritten with blanks, not
    // removed, so "3,5%" turns into four blanks and l stays at index 5. The apostrophe counts as
    // part of the word and is kept.
    runtime::FestivalSentence s{"3,5% l'\xe8 (no)", {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}};
    runtime::KeepLettersOnly(s);
    EXPECT_EQ(s.Bytes, "     l'\xe8  no ");
    EXPECT_EQ(s.Origin.size(), s.Bytes.size());
}

struct LeadCase {
    const char *Name;
    std::string Text;
    int Words;
    std::string Lead; // what the lead holds; the whole text when there is none
};

// gtest finds this overload by argument-dependent lookup, so it has to stay in the namespace of
// LeadCase. Without it a failing case would be printed as raw bytes.
void PrintTo(const LeadCase &Case, std::ostream *Out)
{
    *Out << Case.Name;
}

class FestivalLead : public ::testing::TestWithParam<LeadCase> {};

TEST_P(FestivalLead, EndsAfterItsWords)
{
    const auto &c = GetParam();
    // The search starts at 0, so the returned end is also the length of the lead.
    const size_t end = runtime::FestivalLeadEnd(c.Text, 0, c.Text.size(), c.Words);
    EXPECT_EQ(c.Text.substr(0, end), c.Lead);
}

// The lead stops right after its last word and the signs attached to it, before the next blank.
// Blanks at the start belong to the lead but don't count as words. If no word would be left after
// it, the lead takes the whole text, as with the lone "..." after four words.
INSTANTIATE_TEST_SUITE_P(
    Cases, FestivalLead,
    ::testing::Values(LeadCase{"FourOfMany", "Ecco a che cosa servono: il triangolo verde", 4, "Ecco a che cosa"},
                      LeadCase{"SignStaysWithItsWord", "uno, due; tre: quattro cinque", 3, "uno, due; tre:"},
                      LeadCase{"ShortSentenceWhole", "Ecco tutto.", 4, "Ecco tutto."},
                      LeadCase{"OnlySignsAfterIsWhole", "uno due tre quattro ...", 4, "uno due tre quattro ..."},
                      LeadCase{"BlanksAtTheStart", "  uno  due tre", 1, "  uno"}),
    [](const auto &Info) { return std::string(Info.param.Name); });

// Letters is the address without its signs, and Offsets says where each part begins in it. Words
// are what the voice said, each with its segment times. Starts has one time for each offset, or -1
// for a part that was not heard.
struct PartCase {
    const char *Name;
    std::string Letters;
    std::vector<size_t> Offsets;
    std::vector<runtime::FestivalSpokenWord> Words;
    std::vector<double> Starts;
};

void PrintTo(const PartCase &Case, std::ostream *Out)
{
    *Out << Case.Name;
}

class FestivalParts : public ::testing::TestWithParam<PartCase> {};

TEST_P(FestivalParts, EachPartWhenItIsHeard)
{
    const auto &c = GetParam();
    // The doubles are compared exactly, so each start must be one of the given segment times,
    // unchanged.
    EXPECT_EQ(runtime::FestivalPartStarts(c.Letters, c.Offsets, c.Words), c.Starts);
}

// Segments every tenth of a second from Tenths tenths on (each time as its
// literal is written).
std::vector<double> Segments(int Tenths, int Count)
{
    std::vector<double> out;
    // Each time is one division of a whole number, which rounds to the same double as the literal:
    // 24 / 10.0 equals 2.4. Adding 0.1 again and again would drift and break the exact comparison.
    for (int i = 0; i < Count; ++i)
        out.push_back((Tenths + i) / 10.0);
    return out;
}

// In Spelt, the part at offset 5 begins after m, a, r, i, o; the "." uses up no letters, so the
// part starts with the next r at 1.7. OneWordForAll has 17 letters and 17 segments, so letter 7
// falls on segment 7, at 2.7. In WholeWords "Example" covers seven letters whatever their case,
// "punto" matches none and is passed over, and "IT" gives 1.5.
INSTANTIATE_TEST_SUITE_P(
    Cases, FestivalParts,
    ::testing::Values(
        // "mario.rossi@example.it" spelt letter by letter, the signs said too.
        PartCase{"Spelt",
                 "mariorossi",
                 {0, 5},
                 {{"m", {1.0}},
                  {"a", {1.1}},
                  {"r", {1.2}},
                  {"i", {1.3}},
                  {"o", {1.4}},
                  {".", {1.5, 1.6}},
                  {"r", {1.7}},
                  {"o", {1.8}},
                  {"s", {1.9}},
                  {"s", {2.0}},
                  {"i", {2.1}}},
                 {1.0, 1.7}},
        // "http://www.example.com" read as one word: each part at the
        // segment that covers its share of the letters.
        PartCase{"OneWordForAll",
                 "httpwwwexamplecom",
                 {0, 4, 7, 14},
                 {{"http://www.example.com", Segments(20, 17)}},
                 {2.0, 2.4, 2.7, 3.4}},
        // Words read whole, in capitals, with the sign said between them.
        PartCase{"WholeWords",
                 "exampleit",
                 {0, 7},
                 {{"Example", Segments(5, 6)}, {"punto", {1.2, 1.3}}, {"IT", {1.5, 1.6}}},
                 {0.5, 1.5}},
        // A part said as a word that is not its letters (a number read out).
        PartCase{"ReadOut", "pagina2", {0, 6}, {{"pagina", Segments(0, 5)}, {"due", {0.6, 0.7}}}, {0.0, 0.6}},
        // Nothing left for the last part: no time for it.
        PartCase{"NothingLeft", "abcd", {0, 2}, {{"ab", {0.3}}}, {0.3, -1}}),
    [](const auto &Info) { return std::string(Info.param.Name); });

TEST(FestivalTokenCursor, FindsTokensInOrder)
{
    const std::string text = "la casa e la casa";
    runtime::FestivalTokenCursor cursor(text, 0, text.size());
    EXPECT_EQ(cursor.Find("la"), 0u);
    EXPECT_EQ(cursor.Find("casa"), 3u);
    EXPECT_EQ(cursor.Find("e"), 8u);
    // The search goes on behind the last hit, so the same word now gives its second place, 10, and
    // not 0 again.
    EXPECT_EQ(cursor.Find("la"), 10u);
    // A name that is not there leaves the cursor where it was.
    EXPECT_EQ(cursor.Find("tetto"), runtime::FestivalTokenCursor::npos);
    EXPECT_EQ(cursor.Find("casa"), 13u);
    // The last "casa" is used up and the cursor doesn't go back to the start.
    EXPECT_EQ(cursor.Find("casa"), runtime::FestivalTokenCursor::npos);
}

} // namespace
