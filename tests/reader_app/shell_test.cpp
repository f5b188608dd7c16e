// Course documents open only when they lie inside the course's data folder.
#include "TestSupport.h"

using platform::shell::TRefusal;
using namespace readertest;

namespace {

// Hands document names to OpenDataDocument over a folder tree built on the real disk and checks
// two results: the refusal returned and the paths that reached the recording opener. Each row of
// the table runs as a test of its own, with the tree built afresh in SetUp. The last test leaves
// the data folder out and expects a refusal for that alone.
struct TNameCase {
    // Becomes part of the test's name, so gtest needs it unique and made of letters, digits and
    // underscores.
    const char *Label;
    const char *Name;
    TRefusal Refusal;
    const char *Opened; // path below DATI when opened
};
// Found by gtest through argument-dependent lookup, so it must stay in the namespace of the row
// type.
void PrintTo(const TNameCase &Row, std::ostream *Out)
{
    *Out << Row.Label;
}

// A data folder with a document, a subfolder, a folder, and links inside and
// out; the links are made here since a repository does not keep them well.
class DataFolderTest : public ::testing::TestWithParam<TNameCase> {
protected:
    void SetUp() override
    {
        // An invalid QTemporaryDir has an empty path, and the files below would then be aimed at
        // /corso/DATI on the real disk.
        ASSERT_TRUE(FRoot.isValid());
        Data = FRoot.path() + QStringLiteral("/corso/DATI");
        WriteFile(Data + QStringLiteral("/scheda.txt"), "scheda\n");
        WriteFile(Data + QStringLiteral("/Scheda uno è.txt"), "scheda\n");
        WriteFile(Data + QStringLiteral("/sub/annidato.txt"), "annidato\n");
        // The file exists, so the ParentStep its row expects comes from the two dots in the name
        // and not from a missing file.
        WriteFile(Data + QStringLiteral("/notes..txt"), "notes\n");
        QDir().mkpath(Data + QStringLiteral("/cartella"));
        WriteFile(FRoot.path() + QStringLiteral("/segreto.txt"), "segreto\n");
        QFile::link(FRoot.path() + QStringLiteral("/segreto.txt"), Data + QStringLiteral("/fuori.txt"));
        // Through this link esterno/segreto.txt is a real file with no parent step in its name;
        // only resolving the links shows that it lies outside.
        QFile::link(FRoot.path(), Data + QStringLiteral("/esterno"));
        QFile::link(Data + QStringLiteral("/scheda.txt"), Data + QStringLiteral("/dentro.txt"));
        // The target is not created, which leaves a dangling link; its row expects NotFound.
        QFile::link(Data + QStringLiteral("/manca.txt"), Data + QStringLiteral("/rotto.txt"));
    }

    QTemporaryDir FRoot;
    QString Data;
};

TEST_P(DataFolderTest, OpensOnlyDocumentsInsideTheDataFolder)
{
    const TNameCase &row = GetParam();
    TRecordingOpener opener;
    const TRefusal refusal = platform::shell::OpenDataDocument(opener, Data + u'/', QString::fromUtf8(row.Name));
    EXPECT_EQ(refusal, row.Refusal) << platform::shell::RefusalText(refusal);
    if (row.Opened) {
        ASSERT_EQ(opener.Opened.size(), 1);
        // Compared with links resolved: the row for dentro.txt expects the path of scheda.txt, the
        // link's target.
        EXPECT_EQ(opener.Opened.first(), QFileInfo(Data + u'/' + QString::fromUtf8(row.Opened)).canonicalFilePath());
    } else {
        EXPECT_TRUE(opener.Opened.isEmpty()) << opener.Opened.join(u' ').toStdString();
    }
}

// The name's form counts as well as where it leads: sub/../scheda.txt would end inside the folder
// and is still a ParentStep.
INSTANTIATE_TEST_SUITE_P(
    Names, DataFolderTest,
    ::testing::Values(TNameCase{"plain", "scheda.txt", TRefusal::None, "scheda.txt"},
                      TNameCase{"blanks_and_accents", "Scheda uno è.txt", TRefusal::None, "Scheda uno è.txt"},
                      TNameCase{"subfolder", "sub/annidato.txt", TRefusal::None, "sub/annidato.txt"},
                      TNameCase{"windows_separator", "sub\\annidato.txt", TRefusal::None, "sub/annidato.txt"},
                      TNameCase{"link_inside", "dentro.txt", TRefusal::None, "scheda.txt"},
                      TNameCase{"empty", "", TRefusal::EmptyName, nullptr},
                      TNameCase{"absolute", "/etc/passwd", TRefusal::AbsoluteName, nullptr},
                      TNameCase{"drive", "C:\\Windows\\notepad.exe", TRefusal::AbsoluteName, nullptr},
                      TNameCase{"parent", "../segreto.txt", TRefusal::ParentStep, nullptr},
                      TNameCase{"parent_inside", "sub/../scheda.txt", TRefusal::ParentStep, nullptr},
                      TNameCase{"parent_windows", "..\\segreto.txt", TRefusal::ParentStep, nullptr},
                      TNameCase{"dots_in_name", "notes..txt", TRefusal::ParentStep, nullptr},
                      TNameCase{"link_out", "fuori.txt", TRefusal::OutsideFolder, nullptr},
                      TNameCase{"folder_link_out", "esterno/segreto.txt", TRefusal::OutsideFolder, nullptr},
                      TNameCase{"dangling_link", "rotto.txt", TRefusal::NotFound, nullptr},
                      TNameCase{"missing", "manca.txt", TRefusal::NotFound, nullptr},
                      TNameCase{"folder", "cartella", TRefusal::NotAFile, nullptr},
                      TNameCase{"url", "http://example.org/x", TRefusal::NotFound, nullptr}),
    [](const ::testing::TestParamInfo<TNameCase> &info) { return std::string(info.param.Label); });

TEST(DataFolder, MissingDataFolderOpensNothing)
{
    // The root exists but DATI is not made in it, so the answer must be NoDataFolder and not
    // NotFound.
    QTemporaryDir root;
    TRecordingOpener opener;
    EXPECT_EQ(
        platform::shell::OpenDataDocument(opener, root.path() + QStringLiteral("/DATI/"), QStringLiteral("scheda.txt")),
        TRefusal::NoDataFolder);
    EXPECT_TRUE(opener.Opened.isEmpty());
}

} // namespace
