// System names of locale identifiers.
#include <gtest/gtest.h>

#include "RowNames.h"
#include "localename.h"

namespace {

// Table rows print as their names in test output.
template <typename T>
requires requires(const T &Row)
{
    // Limits the operator to types whose Name can build a std::string. The expression is only
    // checked for validity, not run.
    std::string(Row.Name);
}
std::ostream &operator<<(std::ostream &Out, const T &Row)
{
    return Out << Row.Name;
}

// Lcid is written in decimal or hex as suits the row; 1040 and 0x0410 are the same identifier.
struct NameCase {
    const char *Name;
    int32_t Lcid;
    const char *DisplayLocale;
    const char *Expected;
};

class LocaleNames : public ::testing::TestWithParam<NameCase> {};

TEST_P(LocaleNames, Names)
{
    const NameCase &c = GetParam();
    EXPECT_EQ(platform::locale::LanguageName(c.Lcid, c.DisplayLocale), c.Expected);
}

// 0x0410 and 0x0810 share the language in their low ten bits and differ in the region above them.
// 0x400 and 0x800 have zero in those language bits and give "<unknown>", as do 0, -1 and a number
// no locale has.
INSTANTIATE_TEST_SUITE_P(Locale, LocaleNames,
                         ::testing::Values(NameCase{"Italian", 1040, "en", "Italian (Italy)"},
                                           NameCase{"ItalianInItalian", 0x0410, "it", "Italiano (Italia)"},
                                           NameCase{"SwissItalian", 0x0810, "en", "Italian (Switzerland)"},
                                           NameCase{"AmericanEnglish", 1033, "en", "English (United States)"},
                                           NameCase{"EnglishInItalian", 1033, "it", "Inglese (Stati Uniti)"},
                                           NameCase{"Zero", 0, "en", "<unknown>"},
                                           NameCase{"UserDefault", 0x400, "en", "<unknown>"},
                                           NameCase{"SystemDefault", 0x800, "en", "<unknown>"},
                                           NameCase{"NoSuchLocale", 999999, "en", "<unknown>"},
                                           NameCase{"Negative", -1, "en", "<unknown>"}),
                         orve::testing::RowName);

TEST(Locale, UserLocaleGivesAName)
{
    // Without a display locale the wording depends on the machine's settings, so the test only
    // asks for some name.
    EXPECT_NE(platform::locale::LanguageName(1040), "<unknown>");
    EXPECT_EQ(platform::locale::LanguageName(0), "<unknown>");
}

} // namespace
