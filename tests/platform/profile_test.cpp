// Reading rules of initialisation files, one row per rule.
#include <gtest/gtest.h>

#include <random>

#include "RowNames.h"
#include "TestSupport.h"
#include "profile.h"

using platform::profile::ParseInteger;
using platform::profile::TEncoding;
using platform::profile::TProfile;

namespace {

// Table rows print as their names in test output.
template <typename T>
requires requires(const T &Row)
{
    // Keeps the template away from types without a usable Name, which would otherwise match it
    // too.
    std::string(Row.Name);
}
std::ostream &operator<<(std::ostream &Out, const T &Row)
{
    return Out << Row.Name;
}

// Text as UTF-16 with a byte order mark (ASCII only is enough here).
std::string Utf16(const std::string &Text, bool Little)
{
    // The byte order mark comes first because it tells the reader the byte order of all that
    // follows.
    std::string out = Little ? "\xFF\xFE" : "\xFE\xFF";
    for (char c : Text) {
        // Every character becomes a two-byte unit: 'v' is 76 00 in little endian and 00 76 in big
        // endian.
        out += Little ? c : '\0';
        out += Little ? '\0' : c;
    }
    return out;
}

// One file, one lookup and its answer. File is a std::string because the UTF-16 rows contain zero
// bytes.
struct StringCase {
    const char *Name;
    std::string File;
    const char *Section;
    const char *Key;
    std::string Expected; // "<default>" when the default is expected
};

class ReadStringRules : public ::testing::TestWithParam<StringCase> {};

TEST_P(ReadStringRules, ReadsValue)
{
    const StringCase &c = GetParam();
    const TProfile profile = TProfile::LoadFromBytes(c.File);
    // The marker default tells a missing key apart from a key with an empty value, which reads as
    // "".
    EXPECT_EQ(profile.ReadString(c.Section, c.Key, "<default>"), c.Expected);
}

// Blanks around a value go first, then one matching pair of quotes, so blanks inside the quotes
// survive and ""a"" becomes "a" with its inner quotes. Only the first '=' splits a line. Of two
// sections with the same name only the first is searched, even for a key it lacks. The long values
// are cut at 2047 characters.
INSTANTIATE_TEST_SUITE_P(
    Profile, ReadStringRules,
    ::testing::Values(StringCase{"PlainValue", "[S]\nk=v\n", "S", "k", "v"},
                      StringCase{"SectionNameIgnoresCase", "[Aliases]\nk=v\n", "ALIASES", "k", "v"},
                      StringCase{"KeyNameIgnoresCase", "[S]\nInstalled=1\n", "S", "INSTALLED", "1"},
                      StringCase{"NonAsciiNamesIgnoreCase", "[Città]\nPerché=v\n", "CITTÀ", "PERCHÉ", "v"},
                      StringCase{"BlanksAroundNamesAndValue", "  [ S ]  \n\t k \t=  a b \t\n", "S", "k", "a b"},
                      StringCase{"OnePairOfDoubleQuotesRemoved", "[S]\nk=\"  a  \"\n", "S", "k", "  a  "},
                      StringCase{"OnePairOfSingleQuotesRemoved", "[S]\nk='a'\n", "S", "k", "a"},
                      StringCase{"OnlyOnePairRemoved", "[S]\nk=\"\"a\"\"\n", "S", "k", "\"a\""},
                      StringCase{"UnmatchedQuotesKept", "[S]\nk=\"a'\n", "S", "k", "\"a'"},
                      StringCase{"LoneQuoteKept", "[S]\nk=\"\n", "S", "k", "\""},
                      StringCase{"EqualsInValueKept", "[S]\nk=a=b\n", "S", "k", "a=b"},
                      StringCase{"EmptyValueIsNotDefault", "[S]\nk=\n", "S", "k", ""},
                      StringCase{"KeyWithoutEqualsIsEmpty", "[S]\nk\n", "S", "k", ""},
                      StringCase{"MissingKeyGivesDefault", "[S]\nk=v\n", "S", "other", "<default>"},
                      StringCase{"MissingSectionGivesDefault", "[S]\nk=v\n", "T", "k", "<default>"},
                      StringCase{"CommentLineIgnored", "[S]\n;k=comment\nk=v\n", "S", "k", "v"},
                      StringCase{"IndentedCommentIgnored", "[S]\n   ;k=comment\n", "S", "k", "<default>"},
                      StringCase{"SemicolonInValueKept", "[S]\nk=a;b\n", "S", "k", "a;b"},
                      StringCase{"FirstDuplicateKeyWins", "[S]\nk=first\nK=second\n", "S", "k", "first"},
                      StringCase{"FirstDuplicateSectionWins", "[S]\nk=first\n[s]\nk=second\n", "S", "k", "first"},
                      StringCase{"LaterDuplicateSectionNotSeen", "[S]\na=1\n[s]\nk=second\n", "S", "k", "<default>"},
                      StringCase{"KeysBeforeAnySectionIgnored", "k=v\n[S]\n", "S", "k", "<default>"},
                      StringCase{"CrLfLines", "[S]\r\nk=v\r\n", "S", "k", "v"},
                      StringCase{"LastLineWithoutBreak", "[S]\nk=v", "S", "k", "v"},
                      StringCase{"Utf8ByteOrderMarkSkipped", "\xEF\xBB\xBF[S]\nk=v\n", "S", "k", "v"},
                      StringCase{"SectionWithoutClosingBracket", "[S\nk=v\n", "S", "k", "v"},
                      StringCase{"Utf8Kept", "[S]\nk=Questa è una prova\n", "S", "k", "Questa è una prova"},
                      StringCase{"Windows1252Converted", "[S]\nk=caff\xE8 \x80 \x96\n", "S", "k", "caffè € –"},
                      StringCase{"Utf16LittleEndian", Utf16("[S]\r\nk=v\r\n", true), "s", "K", "v"},
                      StringCase{"Utf16BigEndian", Utf16("[S]\nk=v", false), "S", "k", "v"},
                      StringCase{"Windows1252NamesConverted", "[Citt\xE0]\nk=v\n", "città", "k", "v"},
                      StringCase{"ValueCutTo2047Characters", "[S]\nk=" + std::string(3000, 'a') + "\n", "S", "k",
                                 std::string(2047, 'a')},
                      StringCase{"CutCountsCharactersNotBytes",
                                 "[S]\nk=" + std::string(2, 'a') +
                                     [] {
                                         std::string s;
                                         // Gives 2 + 2100 = 2102 characters, over the limit of
                                         // 2047, with two bytes for each è.
                                         for (int i = 0; i < 2100; ++i)
                                             s += "è";
                                         return s;
                                     }() +
                                     "\n",
                                 "S", "k",
                                 "aa" +
                                     [] {
                                         std::string s;
                                         // 2 + 2045 = 2047 characters remain, which take 2 + 4090
                                         // = 4092 bytes. A cut at 2047 bytes would keep only 1022
                                         // of the è and split the next one.
                                         for (int i = 0; i < 2045; ++i)
                                             s += "è";
                                         return s;
                                     }()}),
    orve::testing::RowName);

TEST(Profile, DefaultIsCutToTheBufferToo)
{
    const TProfile profile;
    // The size counts one place beyond the text, so 4 leaves room for three characters. The
    // profile is empty, which shows that the limit holds for the default as well.
    EXPECT_EQ(profile.ReadString("S", "k", "abcdef", 4), "abc");
    // Size 0 must give an empty string; subtracting one from it without a check would wrap to a
    // huge length.
    EXPECT_EQ(profile.ReadString("S", "k", "abcdef", 0), "");
}

// Expected is nullopt where the text is not a number, which keeps a refusal apart from a parsed 0.
struct IntegerCase {
    const char *Name;
    const char *Text;
    std::optional<int32_t> Expected;
};

class IntegerRules : public ::testing::TestWithParam<IntegerCase> {};

TEST_P(IntegerRules, Parses)
{
    EXPECT_EQ(ParseInteger(GetParam().Text), GetParam().Expected);
}

// A sign comes before the prefix, so "-$10" is -16 and "$-10" is refused. Hex digits fill a 32-bit
// pattern: $FFFFFFFF reads as -1, while $100000000 needs 33 bits and is refused. Decimals must fit
// the signed range, so 2147483648 is refused although -2147483648 is accepted; its magnitude alone
// does not fit an int32_t. The whole text must be used up apart from outer blanks, so "12abc" does
// not give 12.
INSTANTIATE_TEST_SUITE_P(
    Profile, IntegerRules,
    ::testing::Values(
        IntegerCase{"Decimal", "1040", 1040}, IntegerCase{"DollarHex", "$0410", 1040},
        IntegerCase{"ZeroXHex", "0x10", 16}, IntegerCase{"DollarTen", "$10", 16}, IntegerCase{"UpperZeroX", "0X1f", 31},
        IntegerCase{"BareX", "x10", 16}, IntegerCase{"BareUpperX", "XfF", 255}, IntegerCase{"Negative", "-5", -5},
        IntegerCase{"ExplicitPlus", "+5", 5}, IntegerCase{"NegativeHex", "-$10", -16},
        IntegerCase{"HexIsBitPattern", "$FFFFFFFF", -1}, IntegerCase{"HexTooWide", "$100000000", std::nullopt},
        IntegerCase{"Largest", "2147483647", 2147483647}, IntegerCase{"Smallest", "-2147483648", INT32_MIN},
        IntegerCase{"DecimalOverflow", "2147483648", std::nullopt}, IntegerCase{"LeadingZeros", "007", 7},
        IntegerCase{"Blanks", "  7 ", 7}, IntegerCase{"Word", "true", std::nullopt},
        IntegerCase{"Empty", "", std::nullopt}, IntegerCase{"TrailingLetters", "12abc", std::nullopt},
        IntegerCase{"Fraction", "1.5", std::nullopt}, IntegerCase{"PrefixOnly", "0x", std::nullopt},
        IntegerCase{"DollarOnly", "$", std::nullopt}, IntegerCase{"SignOnly", "-", std::nullopt},
        IntegerCase{"SignAfterPrefix", "$-10", std::nullopt}, IntegerCase{"InnerBlank", "1 0", std::nullopt},
        IntegerCase{"HexDigitsInDecimal", "1f", std::nullopt}),
    orve::testing::RowName);

// Line is the complete key line, so a row can also leave the key out.
struct BoolCase {
    const char *Name;
    const char *Line; // nullptr: the key is missing
    bool Default;
    bool Expected;
};

class BoolRules : public ::testing::TestWithParam<BoolCase> {};

TEST_P(BoolRules, Reads)
{
    const BoolCase &c = GetParam();
    // A null Line is replaced by "" because appending a null char pointer to a std::string is
    // undefined. The section then exists without the key.
    const TProfile profile = TProfile::LoadFromBytes(std::string("[S]\n") + (c.Line ? c.Line : "") + "\n");
    EXPECT_EQ(profile.ReadBool("S", "k", c.Default), c.Expected);
}

// Values are read as integers and anything but 0 is true, so -1 and $FF count. Words are not
// numbers: "true" with a default of false stays false. Quotes are removed before the number is
// read.
INSTANTIATE_TEST_SUITE_P(Profile, BoolRules,
                         ::testing::Values(BoolCase{"One", "k=1", false, true},
                                           BoolCase{"MinusOne", "k=-1", false, true},
                                           BoolCase{"HexFF", "k=$FF", false, true},
                                           BoolCase{"Zero", "k=0", true, false},
                                           BoolCase{"WordTrueGivesDefault", "k=true", false, false},
                                           BoolCase{"WordGivesDefaultTrue", "k=yes", true, true},
                                           BoolCase{"QuotedNumber", "k=\"1\"", false, true},
                                           BoolCase{"MissingGivesDefault", nullptr, true, true}),
                         orve::testing::RowName);

TEST(Profile, IntegerWithDefault)
{
    const TProfile profile = TProfile::LoadFromBytes("[S]\na=0x10\nb=ten\n");
    EXPECT_EQ(profile.ReadInteger("S", "a", 5), 16);
    // "ten" is present but not a number and "c" is missing; both give the default.
    EXPECT_EQ(profile.ReadInteger("S", "b", 5), 5);
    EXPECT_EQ(profile.ReadInteger("S", "c", 5), 5);
}

TEST(Profile, KeyNamesInFileOrderOnceEach)
{
    const TProfile profile =
        TProfile::LoadFromBytes("[Languages]\n1040=1\n;1036=1\n$0409=0\n1040=0\nKlingon\n=7\n[languages]\nlate=1\n");
    // The second 1040, the commented 1036, the line with an empty name before '=' and the later
    // [languages] section are all left out. Klingon counts as a key without '='. Names keep their
    // spelling, so $0409 is not turned into a number.
    EXPECT_EQ(profile.KeyNames("LANGUAGES"), (std::vector<std::string>{"1040", "$0409", "Klingon"}));
    EXPECT_TRUE(profile.KeyNames("Missing").empty());
}

TEST(Profile, KeyNamesCutAtTheBuffer)
{
    // 16,384 bytes hold the names, one zero byte after each and one at the
    // end: 1,638 names of 9 characters take 16,381 bytes, so a last name of
    // 2 characters fills the buffer exactly and one of 3 does not fit.
    std::string file = "[S]\n";
    // Counting from 10000000 keeps every number at eight digits, up to 10001637, so with the "k"
    // each name has exactly 9 characters.
    for (int i = 0; i < 1638; ++i)
        file += "k" + std::to_string(10000000 + i) + "=1\n";
    const std::string lastFits = file + "zz=1\n";
    const std::string lastTooLong = file + "abc=1\n";

    EXPECT_EQ(TProfile::LoadFromBytes(file).KeyNames("S").size(), 1638u);
    const auto fits = TProfile::LoadFromBytes(lastFits).KeyNames("S");
    // Stops the test here on a wrong count, so that back() is not called on an empty list.
    ASSERT_EQ(fits.size(), 1639u);
    EXPECT_EQ(fits.back(), "zz");
    // The name that does not fit is left out whole, not cut to "ab".
    EXPECT_EQ(TProfile::LoadFromBytes(lastTooLong).KeyNames("S").size(), 1638u);
    // Keys beyond the list can still be read by name.
    EXPECT_EQ(TProfile::LoadFromBytes(lastTooLong).ReadString("S", "abc", ""), "1");
}

TEST(Profile, SectionNames)
{
    const TProfile profile = TProfile::LoadFromBytes("[B]\n[a]\n[b]\n[C]\n");
    // [b] repeats [B], so the name appears once, in its first spelling. The order is that of the
    // file, not alphabetical, and sections without keys are listed too.
    EXPECT_EQ(profile.SectionNames(), (std::vector<std::string>{"B", "a", "C"}));
    EXPECT_TRUE(profile.SectionExists("c"));
    EXPECT_FALSE(profile.SectionExists("D"));
    EXPECT_FALSE(profile.ValueExists("B", "x"));
}

TEST(Profile, EncodingDetected)
{
    EXPECT_EQ(TProfile::LoadFromBytes("[S]\nk=è\n").Encoding(), TEncoding::Utf8);
    // A lone E8 is not valid UTF-8, so the file as a whole counts as Windows-1252.
    EXPECT_EQ(TProfile::LoadFromBytes("[S]\nk=\xE8\n").Encoding(), TEncoding::Windows1252);
    // An overlong encoding of "/" is not UTF-8.
    EXPECT_EQ(TProfile::LoadFromBytes("[S]\nk=\xC0\xAF\n").Encoding(), TEncoding::Windows1252);
    // UTF-16 is recognised by its byte order mark, which the helper puts in front.
    EXPECT_EQ(TProfile::LoadFromBytes(Utf16("[S]", true)).Encoding(), TEncoding::Utf16);
}

TEST(Profile, MissingFileOrFolderReadsAsEmpty)
{
    orve::testing::TTempFolder folder;
    // The folder itself is a case of its own: on Linux opening a directory for reading can succeed
    // and fail only at the first read.
    for (const std::string &path : {folder / "missing.ini", folder.Path()}) {
        const TProfile profile = TProfile::LoadFromFile(path);
        EXPECT_TRUE(profile.SectionNames().empty()) << path;
        EXPECT_EQ(profile.ReadInteger("S", "k", 42), 42) << path;
    }
}

TEST(Profile, LoadsFromFile)
{
    orve::testing::TTempFolder folder;
    orve::testing::WriteFile(folder / "a.ini", "[S]\nk=v\n");
    EXPECT_EQ(TProfile::LoadFromFile(folder / "a.ini").ReadString("S", "k", ""), "v");
}

// Outside input of odd shapes loads and obeys the same rules.
TEST(ProfileBadInput, RandomBytes)
{
    // A fixed seed makes every run use the same bytes, since the standard defines the output of
    // mt19937 exactly; a failure can be repeated.
    std::mt19937 random(20240611);
    for (int round = 0; round < 20; ++round) {
        std::string bytes(64 * 1024, '\0');
        for (char &c : bytes)
            c = static_cast<char>(random() & 0xFF);
        // Some structure so that sections and keys do occur.
        for (int i = 0; i < 200; ++i)
            bytes[random() % bytes.size()] = "[]=\n;\r"[random() % 6];
        const TProfile profile = TProfile::LoadFromBytes(bytes);
        for (const std::string &section : profile.SectionNames()) {
            for (const std::string &key : profile.KeyNames(section)) {
                // The limit counts characters and UTF-8 takes up to four bytes for each, so 2047 *
                // 4 = 8188 bytes is the upper bound. The integer read after it has no expected
                // value; it only has to return.
                EXPECT_LE(profile.ReadString(section, key, "").size(), 2047u * 4);
                (void)profile.ReadInteger(section, key, 0);
            }
        }
    }
}

TEST(ProfileBadInput, OneTenMegabyteLine)
{
    std::string bytes = "[S]\nk=";
    bytes.append(10 * 1024 * 1024, 'x');
    const TProfile asValue = TProfile::LoadFromBytes(bytes);
    EXPECT_EQ(asValue.ReadString("S", "k", ""), std::string(2047, 'x'));
    // The value starts with the hex prefix 'x' but no digit follows, so it is not a number and the
    // default comes back.
    EXPECT_EQ(asValue.ReadInteger("S", "k", -3), -3);

    // Neither a closing bracket nor a line break ends this name; it must still count as one
    // section.
    const TProfile asSection = TProfile::LoadFromBytes("[" + std::string(10 * 1024 * 1024, 'y'));
    EXPECT_EQ(asSection.SectionNames().size(), 1u);
    EXPECT_TRUE(asSection.KeyNames(std::string(10 * 1024 * 1024, 'Y')).empty());

    const TProfile asKey = TProfile::LoadFromBytes("[S]\n" + std::string(10 * 1024 * 1024, 'z') + "=1");
    // Too long for the list of names, yet readable by name.
    EXPECT_TRUE(asKey.KeyNames("S").empty());
    // The name has to match over its full length to find "1"; the default false would show a
    // failed lookup.
    EXPECT_TRUE(asKey.ReadBool("S", std::string(10 * 1024 * 1024, 'z'), false));
}

// Checks that sections stay separate at a large count: every one has the same key, and its value
// is the section's own number.
TEST(ProfileBadInput, HundredThousandSections)
{
    std::string bytes;
    for (int i = 0; i < 100000; ++i)
        bytes += "[Section" + std::to_string(i) + "]\nkey=" + std::to_string(i) + "\n";
    const TProfile profile = TProfile::LoadFromBytes(bytes);
    EXPECT_EQ(profile.SectionNames().size(), 100000u);
    // Looks up the last section in another letter case, so names must match without regard to case
    // here too.
    EXPECT_EQ(profile.ReadInteger("SECTION99999", "KEY", -1), 99999);
    // The default is -1 because the stored value is 0, which a default of 0 would hide.
    EXPECT_EQ(profile.ReadInteger("section0", "key", -1), 0);
}

} // namespace
