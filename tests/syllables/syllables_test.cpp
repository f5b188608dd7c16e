// Syllable offsets in the caller's units, odd text, and the choice of the
// pattern file by locale.
#include <gtest/gtest.h>

#include <unicode/ustring.h>

#include <filesystem>

#include "TestSupport.h"
#include "syllables.h"

using syllables::TSyllabifier;
using syllables::TSyllable;

namespace {

// UTF-8 never needs fewer bytes than the UTF-16 form needs units (è is 2 bytes and 1 unit, 😀 is 4
// bytes and 2 units), so one unit per byte, plus one for the terminator, holds any result. ICU
// reports the true length, and the resize cuts the rest off. Text that is not UTF-8 sets an error
// status and fails the test, which is why such cases are marked BytesOnly.
std::u16string ToUtf16(const std::string &Text)
{
    std::u16string out(Text.size() + 1, u'\0');
    int32_t length = 0;
    UErrorCode status = U_ZERO_ERROR;
    u_strFromUTF8(reinterpret_cast<UChar *>(out.data()), int32_t(out.size()), &length, Text.data(),
                  int32_t(Text.size()), &status);
    EXPECT_TRUE(U_SUCCESS(status)) << Text;
    out.resize(size_t(length));
    return out;
}

std::string ToUtf8(std::u16string_view Text)
{
    // One UTF-16 unit gives at most 3 bytes: a surrogate pair gives 4 for its two units, and an
    // unpaired surrogate is replaced by U+FFFD, which takes 3. The extra byte leaves room for the
    // terminator.
    std::string out(Text.size() * 3 + 1, '\0');
    int32_t length = 0;
    UErrorCode status = U_ZERO_ERROR;
    u_strToUTF8WithSub(out.data(), int32_t(out.size()), &length, reinterpret_cast<const UChar *>(Text.data()),
                       int32_t(Text.size()), 0xFFFD, nullptr, &status);
    out.resize(size_t(length));
    return out;
}

// The syllables as the text they cover: "|" inside a word, " " between words.
template <typename TString, typename TConvert>
std::string Render(const TString &Text, const std::vector<TSyllable> &Syllables, TConvert Convert)
{
    std::string out;
    for (const TSyllable &s : Syllables) {
        if (!out.empty())
            out += s.WordStart ? " " : "|";
        // substr clips a length that runs past the end, so without this check a syllable that is
        // too long would still render as expected.
        EXPECT_LE(s.Start + s.Length, Text.size());
        out += Convert(Text.substr(s.Start, s.Length));
    }
    return out;
}

struct SplitCase {
    const char *Name;
    std::string Bytes;
    // Left empty: the same text as UTF-16; an 8-bit text that is not UTF-8 has no UTF-16 form.
    std::u16string Wide;
    // Written once, in Render's form and as UTF-8, because the byte run and the UTF-16 run must
    // both produce it.
    std::string Expected;
    bool BytesOnly = false;
};

std::ostream &operator<<(std::ostream &Out, const SplitCase &Row)
{
    return Out << Row.Name;
}

// The Italian patterns are loaded once for the suite and shared by its cases, which only call
// Split on them. The fixture owns the released pointer until the suite is torn down; it stays null
// when no pattern file is found, and a case then stops at its first assertion.
class Offsets : public ::testing::TestWithParam<SplitCase> {
protected:
    static void SetUpTestSuite() { GItalian = TSyllabifier::ForLocale("it").release(); }
    static void TearDownTestSuite() { delete GItalian; }
    static inline TSyllabifier *GItalian = nullptr;
};

TEST_P(Offsets, InBytesAndUtf16)
{
    ASSERT_NE(GItalian, nullptr) << "hyphen-it is not installed";
    const SplitCase &c = GetParam();
    // Offsets differ between the two forms of a text, so the comparison goes through the text they
    // cut out: in "Perché" the second syllable is 4 bytes long but 3 UTF-16 units, and both render
    // as "ché".
    EXPECT_EQ(
        Render(c.Bytes, GItalian->Split(std::string_view(c.Bytes)), [](std::string_view S) { return std::string(S); }),
        c.Expected)
        << "bytes";
    if (c.BytesOnly)
        return;
    const std::u16string wide = c.Wide.empty() ? ToUtf16(c.Bytes) : c.Wide;
    EXPECT_EQ(Render(wide, GItalian->Split(std::u16string_view(wide)), ToUtf8), c.Expected) << "UTF-16";
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(Text, Offsets, ::testing::Values(
    SplitCase{"Accents", "Perché l'acqua è città", {}, "Per|ché l'ac|qua è cit|tà"},
    SplitCase{"BeyondTheBasicPlane", "😀amico 🎵 scuola", {}, "a|mi|co scuo|la"},
    SplitCase{"CombiningAccents", "citta\u0300 perche\u0301", {}, "cit|ta\u0300 per|che\u0301"},
    SplitCase{"SoftHyphenStaysInside", "ami\u00ADco", {}, "a|mi\u00AD|co"},
    SplitCase{"HyphenSeparatesWords", "auto-scuola", {}, "au|to scuo|la"},
    SplitCase{"NulInside", std::string("amico\0scuola", 12), {}, "a|mi|co scuo|la"},
    SplitCase{"Empty", "", {}, ""},
    SplitCase{"NoWords", " ... !? -- ", {}, ""},
    SplitCase{"LongWordStaysWhole", std::string(300, 'a'), {}, std::string(300, 'a')},
    SplitCase{"UnpairedSurrogates", "amico scuola", u"\xD800" u"amico\xDC00 scuola", "a|mi|co scuo|la"},
    SplitCase{"Windows1252", "citt\xE0 perch\xE9", {}, "cit|t\xE0 per|ch\xE9", true},
    SplitCase{"BytesOfNoLetter", "\x93" "amico\x81" "scuola\x94", {}, "a|mi|co scuo|la", true}));
// clang-format on

TEST(Offsets, WordStartsAndLengthsCoverEachWord)
{
    const auto italian = TSyllabifier::ForLocale("it");
    ASSERT_NE(italian, nullptr);
    // Offsets in bytes: "Per" covers 0 to 2 and "ché" 3 to 6, since é takes two bytes; the blank
    // at 7 belongs to no syllable, so the next word starts at 8. In UTF-16 é is one unit and that
    // word starts at 7.
    const std::vector<TSyllable> expected{{0, 3, true},  {3, 4, false}, {8, 4, true},  {12, 3, false},
                                          {16, 2, true}, {19, 3, true}, {22, 3, false}};
    EXPECT_EQ(italian->Split(std::string_view("Perché l'acqua è città")), expected);
    const std::vector<TSyllable> wide{{0, 3, true},  {3, 3, false}, {7, 4, true},  {11, 3, false},
                                      {15, 1, true}, {17, 3, true}, {20, 2, false}};
    EXPECT_EQ(italian->Split(std::u16string_view(u"Perché l'acqua è città")), wide);
}

TEST(Languages, EnglishPatterns)
{
    const auto american = TSyllabifier::ForLocale("en_US");
    ASSERT_NE(american, nullptr) << "hyphen-en-us is not installed";
    EXPECT_EQ(american->Marked("an example of hyphenation"), "an ex-am-ple of hy-phen-ation");
    EXPECT_EQ(american->Language(), "en");
}

TEST(Languages, SystemFilesByLocaleAndLcid)
{
    struct Row {
        int32_t Lcid;
        const char *File;
    };
    // 1040 is 0x0410 and differs from 0x0810 only in the country bits, so the first two rows show
    // that the country takes part in the choice.
    for (const Row &row : {Row{1040, "hyph_it_IT.dic"}, Row{0x0810, "hyph_it_CH.dic"}, Row{1033, "hyph_en_US.dic"},
                           Row{2057, "hyph_en_GB.dic"}}) {
        const auto found = TSyllabifier::ForLcid(row.Lcid);
        ASSERT_NE(found, nullptr) << row.Lcid;
        EXPECT_EQ(std::filesystem::path(found->PatternFile()).filename(), row.File) << row.Lcid;
    }
    EXPECT_EQ(TSyllabifier::ForLcid(1040)->Language(), "it");
    // None of these may fall back to a default language; 0x400 has country bits but no language
    // bits.
    for (int32_t none : {0, -1, 0x400, 999999})
        EXPECT_EQ(TSyllabifier::ForLcid(none), nullptr) << none;
}

struct LookupCase {
    const char *Name;
    const char *Locale;
    const char *File; // empty: no syllables
};

std::ostream &operator<<(std::ostream &Out, const LookupCase &Row)
{
    return Out << Row.Name;
}

class Lookup : public ::testing::TestWithParam<LookupCase> {};

// A folder laid out as Debian's, with a few languages.
TEST_P(Lookup, PatternFileForLocale)
{
    orve::testing::TTempFolder folder;
    // The files all get the same valid patterns, because ForLocale below must be able to load
    // whichever one the lookup picks; the names alone decide the outcome.
    const std::string patterns =
        orve::testing::ReadFile(std::string(std::getenv("ORVE_TEST_DATA")) + "/syllables/incomplete.dic");
    for (const char *name :
         {"hyph_it_IT.dic", "hyph_en_GB.dic", "hyph_en_US.dic", "hyph_de_CH.dic", "hyph_sr_Latn_RS.dic"})
        orve::testing::WriteFile(folder / name, patterns);
    std::filesystem::create_directory(folder / "hyph_fr.dic"); // a folder, not a file
    const std::string expected = *GetParam().File == '\0' ? "" : folder / GetParam().File;
    EXPECT_EQ(syllables::PatternFileFor(GetParam().Locale, folder.Path()), expected);
    // The two functions must agree: a syllabifier comes back exactly when a pattern file is
    // expected for the locale.
    EXPECT_EQ(TSyllabifier::ForLocale(GetParam().Locale, folder.Path()) != nullptr, !expected.empty());
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(Locale, Lookup, ::testing::Values(
    LookupCase{"LanguageAndCountry", "it_IT", "hyph_it_IT.dic"},
    LookupCase{"WithHyphen", "it-IT", "hyph_it_IT.dic"},
    LookupCase{"WithEncoding", "it_IT.UTF-8", "hyph_it_IT.dic"},
    LookupCase{"WithModifier", "it_IT@euro", "hyph_it_IT.dic"},
    LookupCase{"AnyCase", "IT_it", "hyph_it_IT.dic"},
    LookupCase{"LanguageOnly", "it", "hyph_it_IT.dic"},
    LookupCase{"OtherCountry", "it_CH", "hyph_it_IT.dic"},
    LookupCase{"FirstCountryByName", "en", "hyph_en_GB.dic"},
    LookupCase{"ExactCountry", "en-US", "hyph_en_US.dic"},
    LookupCase{"Script", "sr_Latn_RS", "hyph_sr_Latn_RS.dic"},
    LookupCase{"NoPatterns", "pt_BR", ""},
    LookupCase{"FolderNotFile", "fr", ""},
    LookupCase{"Empty", "", ""},
    LookupCase{"ParentFolder", "../it", ""},
    LookupCase{"PathInside", "it_IT/../../x", ""},
    LookupCase{"Wildcard", "it_*", ""},
    LookupCase{"TooManyParts", "it_IT_XX_YY", ""}));
// clang-format on

TEST(Lookup, MissingFolderMeansNoSyllables)
{
    EXPECT_EQ(TSyllabifier::ForLocale("it", "/nonexistent/hyphen"), nullptr);
    EXPECT_EQ(TSyllabifier::ForLcid(1040, "/nonexistent/hyphen"), nullptr);
}

} // namespace
