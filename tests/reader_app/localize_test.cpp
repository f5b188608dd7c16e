// The language file: which file LANGUAGE.INI names and what it gives.
#include "RowNames.h"
#include "TestSupport.h"

using namespace readertest;

namespace {

// One row: the files to put in an empty folder, the key to read and the text that must come back.
struct TLanguageCase {
    const char *Label;
    const char *LanguageIni;  // nullptr: no LANGUAGE.INI
    const char *FileName;     // the text file written, nullptr: none
    // Raw bytes, because the windows_1252 row holds bytes that are not valid UTF-8.
    QByteArray Texts;         // its bytes
    const char *LanguageFile; // expected file name of LanguageFile()
    int Key;
    // Empty when the file, the section or the key is missing.
    QString Expected;
};
using orve::testing::PrintTo;

class LanguageFileTest : public ::testing::TestWithParam<TLanguageCase> {};

TEST_P(LanguageFileTest, ReadsTheTextOfTheNamedLanguage)
{
    const TLanguageCase &row = GetParam();
    // A folder for each row, removed at the end, so no row finds the files of another.
    QTemporaryDir folder;
    if (row.LanguageIni)
        WriteFile(folder.filePath(QStringLiteral("LANGUAGE.INI")), row.LanguageIni);
    if (row.FileName)
        WriteFile(folder.filePath(QString::fromUtf8(row.FileName)), row.Texts);

    // Called once the files are written, as LANGUAGE.INI must be there for its name to be found.
    Localize::InitLocalize(folder.path());
    EXPECT_EQ(Localize::LanguageFile(), folder.path() + u'/' + QString::fromUtf8(row.LanguageFile));
    // Earlier rows in the same run have chosen "Hint", so InitLocalize must clear the section.
    EXPECT_TRUE(Localize::TextSection().isEmpty());
    Localize::SetTextSection(QStringLiteral("Hint"));
    // A starting text that no row expects: a missing key must empty the variable, not leave it
    // alone.
    QString text = QStringLiteral("not read");
    Localize::ReadLocalText(row.Key, text);
    EXPECT_EQ(text, row.Expected);
}

// Names with a folder part, such as ../english or .., fall back to italian.str. Section names
// match in any case: [HINT] serves for Hint. Byte E0 is read as à and 80 as €, and a value of 3000
// letters is cut to 2047.
INSTANTIATE_TEST_SUITE_P(
    Files, LanguageFileTest,
    ::testing::Values(
        TLanguageCase{"default_italian", nullptr, "italian.str", "[Hint]\n2=Velocità\n", "italian.str", 2,
                      QString::fromUtf8("Velocità")},
        TLanguageCase{"ini_without_key", "[LANGUAGE]\nOTHER=x\n", "italian.str", "[Hint]\n1=Leggi\n", "italian.str", 1,
                      QStringLiteral("Leggi")},
        TLanguageCase{"english", "[language]\nlanguage=english\n", "english.str", "[HINT]\n1=Read\n", "english.str", 1,
                      QStringLiteral("Read")},
        TLanguageCase{"windows_1252", nullptr, "italian.str", "[Hint]\r\n2=Velocit\xe0 \x80\r\n", "italian.str", 2,
                      QString::fromUtf8("Velocità €")},
        TLanguageCase{"key_in_other_section", nullptr, "italian.str", "[Altro]\n2=Velocità\n", "italian.str", 2,
                      QString()},
        TLanguageCase{"missing_key", nullptr, "italian.str", "[Hint]\n1=Leggi\n", "italian.str", 3, QString()},
        TLanguageCase{"missing_file", "[LANGUAGE]\nLANGUAGE=klingon\n", nullptr, "", "klingon.str", 1, QString()},
        TLanguageCase{"name_with_folder", "[LANGUAGE]\nLANGUAGE=../english\n", "italian.str", "[Hint]\n1=Leggi\n",
                      "italian.str", 1, QStringLiteral("Leggi")},
        TLanguageCase{"name_dot_dot", "[LANGUAGE]\nLANGUAGE=..\n", "italian.str", "[Hint]\n1=Leggi\n", "italian.str", 1,
                      QStringLiteral("Leggi")},
        TLanguageCase{"long_value_cut", nullptr, "italian.str", "[Hint]\n1=" + QByteArray(3000, 'a') + "\n",
                      "italian.str", 1, QString(2047, u'a')}),
    orve::testing::RowName);

// Each read opens the file afresh: a change between two reads is seen.
TEST(LanguageFile, ReadsTheFileAfreshEachTime)
{
    QTemporaryDir folder;
    WriteFile(folder.filePath(QStringLiteral("italian.str")), "[Hint]\n1=prima\n");
    // The folder ends in a slash here and has none in the rows above; both forms must work.
    Localize::InitLocalize(folder.path() + u'/');
    Localize::SetTextSection(QStringLiteral("Hint"));
    QString text;
    Localize::ReadLocalText(1, text);
    EXPECT_EQ(text, QStringLiteral("prima"));
    // InitLocalize is not called again, so the new text can only come from reading the file a
    // second time.
    WriteFile(folder.filePath(QStringLiteral("italian.str")), "[Hint]\n1=dopo\n");
    Localize::ReadLocalText(1, text);
    EXPECT_EQ(text, QStringLiteral("dopo"));
}

} // namespace
