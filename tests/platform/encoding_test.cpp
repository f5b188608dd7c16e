// The text encodings: the Windows-1252 table, the UTF-8 check and the
// conversions between UTF-8, UTF-16 and Windows-1252.
#include <gtest/gtest.h>

#include "RowNames.h"
#include "encoding.h"

#include <optional>
#include <string>

using namespace platform::encoding;

namespace {

// Builds a string of 256 bytes in which each byte's index is its value. The first byte is NUL, so
// the text has to travel as a std::string with its size; read as a C string it would end at once.
std::string AllBytes()
{
    std::string bytes;
    // The counter is an int because an unsigned char would wrap from 255 to 0 and the loop would
    // not end.
    for (int b = 0; b < 256; ++b)
        bytes += static_cast<char>(b);
    return bytes;
}

// One byte and its character. The pair is checked in both directions, so a row fits only where the
// mapping is one to one.
struct TByteCase {
    const char *Name;
    unsigned char Byte;
    char32_t CodePoint;
};

class Windows1252Table : public testing::TestWithParam<TByteCase> {};

TEST_P(Windows1252Table, ByteAndCharacterBothWays)
{
    const TByteCase &c = GetParam();
    EXPECT_EQ(Windows1252ToUnicode(c.Byte), c.CodePoint);
    // The optional keeps byte 0 of the Nul row apart from nullopt, the answer for a character that
    // has no byte.
    EXPECT_EQ(UnicodeToWindows1252(c.CodePoint), std::optional<unsigned char>(c.Byte));
}

INSTANTIATE_TEST_SUITE_P(
    Bytes, Windows1252Table,
    testing::Values(TByteCase{"Ascii", 'a', U'a'}, TByteCase{"Nul", 0x00, U'\0'}, TByteCase{"Euro", 0x80, U'€'},
                    TByteCase{"LowQuote", 0x82, U'‚'}, TByteCase{"EnDash", 0x96, U'–'},
                    TByteCase{"RightQuote", 0x92, U'’'}, TByteCase{"YDiaeresis", 0x9F, U'Ÿ'},
                    TByteCase{"NoBreakSpace", 0xA0, U'\u00A0'}, TByteCase{"EGrave", 0xE8, U'è'},
                    TByteCase{"YAcuteLast", 0xFF, U'ÿ'},
                    // The five bytes the code page leaves undefined keep
                    // their value, so they survive a read and a write.
                    TByteCase{"Undefined81", 0x81, U'\u0081'}, TByteCase{"Undefined8D", 0x8D, U'\u008D'},
                    TByteCase{"Undefined8F", 0x8F, U'\u008F'}, TByteCase{"Undefined90", 0x90, U'\u0090'},
                    TByteCase{"Undefined9D", 0x9D, U'\u009D'}),
    orve::testing::RowName);

// Chains the converters over all 256 bytes, so a single wrong table entry or a one-way mapping
// shows up as a difference.
TEST(Windows1252, EveryByteSurvivesTheWayThroughUtf8AndUtf16)
{
    const std::string bytes = AllBytes();
    const std::string utf8 = Windows1252ToUtf8(bytes);
    EXPECT_TRUE(IsValidUtf8(utf8));
    EXPECT_EQ(Utf8ToWindows1252(utf8), std::optional<std::string>(bytes));
    // Both routes to UTF-16 agree.
    const std::u16string utf16 = Windows1252ToUtf16(bytes);
    // One byte gives exactly one UTF-16 unit, since no character of the code page needs a
    // surrogate pair. In UTF-8 the same text is longer, as € alone takes three bytes.
    EXPECT_EQ(utf16.size(), bytes.size());
    EXPECT_EQ(Utf8ToUtf16(utf8), utf16);
    EXPECT_EQ(Utf16ToUtf8(utf16), utf8);
}

TEST(Windows1252, CharactersWithoutAPlaceAreRefused)
{
    // U+0080 and U+009F are refused although U+0081 is accepted: bytes 0x80 and 0x9F already stand
    // for € and Ÿ, so these two control characters have no byte left.
    for (const char32_t c : {U'\u0100', U'\u2713', U'\U0001F600', U'\u0080', U'\u009F'})
        EXPECT_EQ(UnicodeToWindows1252(c), std::nullopt) << std::hex << static_cast<unsigned>(c);
    EXPECT_EQ(Utf8ToWindows1252("citt\xC3\xA0 \xE2\x82\xAC"), std::optional<std::string>("citt\xE0 \x80"));
    // A single character without a place refuses the whole text; the convertible "ok " is not
    // handed back.
    EXPECT_EQ(Utf8ToWindows1252("ok \xE2\x9C\x93"), std::nullopt);
    // Text that is not UTF-8 is not converted on a guess.
    EXPECT_EQ(Utf8ToWindows1252("citt\xE0"), std::nullopt);
}

// Bytes is a std::string rather than a char pointer so that a row can hold a NUL inside its text,
// given with an explicit length.
struct TUtf8Case {
    const char *Name;
    std::string Bytes;
    bool Valid;
};

class Utf8Check : public testing::TestWithParam<TUtf8Case> {};

TEST_P(Utf8Check, WellFormedOrNot)
{
    EXPECT_EQ(IsValidUtf8(GetParam().Bytes), GetParam().Valid);
}

// The refused rows sit close to the limits. C0 AF, E0 80 AF and F0 80 80 AF would all decode to
// 0x2F, which fits in one byte; ED A0 80 would give the surrogate D800; F4 90 80 80 would give
// 110000, one past the last valid F4 8F BF BF. "A" is a separate literal because it is a hex digit
// and would otherwise join the \x82 escape.
INSTANTIATE_TEST_SUITE_P(
    Sequences, Utf8Check,
    testing::Values(TUtf8Case{"Empty", "", true}, TUtf8Case{"Ascii", "caffe", true},
                    TUtf8Case{"NulInside", std::string("a\0b", 3), true}, TUtf8Case{"TwoBytes", "caff\xC3\xA8", true},
                    TUtf8Case{"ThreeBytes", "\xE2\x82\xAC", true}, TUtf8Case{"FourBytes", "\xF0\x9F\x98\x80", true},
                    TUtf8Case{"LastScalar", "\xF4\x8F\xBF\xBF", true},
                    TUtf8Case{"Windows1252Letter", "caff\xE8", false}, TUtf8Case{"LoneContinuation", "\x80", false},
                    TUtf8Case{"OverlongTwo", "\xC0\xAF", false}, TUtf8Case{"OverlongThree", "\xE0\x80\xAF", false},
                    TUtf8Case{"OverlongFour", "\xF0\x80\x80\xAF", false}, TUtf8Case{"Surrogate", "\xED\xA0\x80", false},
                    TUtf8Case{"PastUnicode", "\xF4\x90\x80\x80", false}, TUtf8Case{"LeadF5", "\xF5\x80\x80\x80", false},
                    TUtf8Case{"CutAtEnd", "caff\xC3", false},
                    TUtf8Case{"CutBeforeAscii",
                              "\xE2\x82"
                              "A",
                              false}),
    orve::testing::RowName);

struct TToUtf16Case {
    const char *Name;
    std::string Bytes;
    std::u16string Utf16;
};

class Utf8ToUtf16Conversion : public testing::TestWithParam<TToUtf16Case> {};

// This conversion has no failure result: a byte that starts no valid sequence is read as
// Windows-1252 and reading goes on with the next byte.
TEST_P(Utf8ToUtf16Conversion, BytesOutsideUtf8AreWindows1252)
{
    EXPECT_EQ(Utf8ToUtf16(GetParam().Bytes), GetParam().Utf16);
}

// The fallback works byte by byte, not for the whole text. In MixedInOneText, C3 A0 is still read
// as à while the lone E9 and 80 become é and €. A broken sequence gives one character per byte: ED
// A0 80 becomes í, a no-break space and €.
INSTANTIATE_TEST_SUITE_P(
    Texts, Utf8ToUtf16Conversion,
    testing::Values(TToUtf16Case{"Utf8", "perch\xC3\xA9", u"perché"},
                    TToUtf16Case{"Windows1252", "perch\xE9", u"perché"},
                    TToUtf16Case{"MixedInOneText", "citt\xC3\xA0 e perch\xE9 \x80", u"città e perché €"},
                    TToUtf16Case{"OutsideTheBasicPlane", "\xF0\x9F\x98\x80!", u"\U0001F600!"},
                    TToUtf16Case{"SequenceCutAtEnd", "a\xE2\x82", u"aâ‚"}, TToUtf16Case{"Overlong", "\xC0\xAF", u"À¯"},
                    TToUtf16Case{"Surrogate", "\xED\xA0\x80", u"í\u00A0€"},
                    TToUtf16Case{"NulKept", std::string("a\0b", 3), std::u16string(u"a\0b", 3)}),
    orve::testing::RowName);

struct TToUtf8Case {
    const char *Name;
    std::u16string Utf16;
    std::string Utf8;
};

class Utf16ToUtf8Conversion : public testing::TestWithParam<TToUtf8Case> {};

TEST_P(Utf16ToUtf8Conversion, PairsJoinedAndBrokenOnesReplaced)
{
    EXPECT_EQ(Utf16ToUtf8(GetParam().Utf16), GetParam().Utf8);
}

INSTANTIATE_TEST_SUITE_P(Texts, Utf16ToUtf8Conversion,
                         testing::Values(TToUtf8Case{"Accented", u"città", "citt\xC3\xA0"},
                                         TToUtf8Case{"SurrogatePair", u"\U0001F600", "\xF0\x9F\x98\x80"},
                                         TToUtf8Case{"LoneHighSurrogate", std::u16string{0xD83D, u'a'},
                                                     "\xEF\xBF\xBD"
                                                     "a"},
                                         TToUtf8Case{"LoneLowSurrogate", std::u16string{u'a', 0xDE00}, "a\xEF\xBF\xBD"},
                                         TToUtf8Case{"HighSurrogateAtEnd", std::u16string{0xD83D}, "\xEF\xBF\xBD"},
                                         TToUtf8Case{"NulKept", std::u16string(u"a\0b", 3), std::string("a\0b", 3)}),
                         orve::testing::RowName);

TEST(Utf8, ReadingReportsEachCharactersLength)
{
    const std::string text = "a\xC3\xA0\xE2\x82\xAC\xF0\x9F\x98\x80\xE8";
    std::vector<std::pair<char32_t, std::size_t>> read;
    // The step comes from the reader itself, so a wrong Length would also misplace the characters
    // after it.
    for (std::size_t i = 0; i < text.size();) {
        const TCharacter c = ReadUtf8OrWindows1252(text, i);
        // Has to be an ASSERT: with a Length of 0 the index would stand still and the loop would
        // never end.
        ASSERT_GT(c.Length, 0u);
        read.emplace_back(c.CodePoint, c.Length);
        i += c.Length;
    }
    const std::vector<std::pair<char32_t, std::size_t>> expected = {
        {U'a', 1}, {U'à', 2}, {U'€', 3}, {U'\U0001F600', 4}, {U'è', 1}};
    EXPECT_EQ(read, expected);
    // The last byte, E8, opens a three-byte sequence that never follows. ReadUtf8 reports that as
    // Length 0, where the reader with the fallback gave è with Length 1.
    EXPECT_EQ(ReadUtf8(text, text.size() - 1).Length, 0u);
}

} // namespace
