// Course files written on Windows: found without regard to letter case when
// the exact name is missing; course documents resolved inside the data folder.
#include "TestSupport.h"

#include "CourseFiles.h"

#include <QLabel>
#include <QToolButton>

using platform::shell::TRefusal;
using namespace readertest;

namespace {

// A course folder named the way a Windows author might have typed it.
class CourseFilesTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(FRoot.isValid());
        Course = FRoot.path() + QStringLiteral("/corso");
        WriteFile(Course + QStringLiteral("/INDEX.HTM"), "<html><head><title>Prima</title></head><body><p>Ciao.</p>"
                                                         "<p><a href=\"#d#Scheda.TXT@\">Scheda</a></p></body></html>");
        WriteFile(Course + QStringLiteral("/Language.Ini"), "[LANGUAGE]\nLANGUAGE=english\n");
        WriteFile(Course + QStringLiteral("/English.STR"), "[Hint]\n1=Play\n2=Speed\n");
        WriteFile(Course + QStringLiteral("/Dati/scheda.txt"), "scheda\n");
        WriteFile(Course + QStringLiteral("/Dati/Sotto/Annidato.txt"), "annidato\n");
        WriteFile(Course + QStringLiteral("/Dati/note..txt"), "note\n");
        WriteFile(Course + QStringLiteral("/Dati/Doppio.txt"), "maiuscolo\n");
        WriteFile(Course + QStringLiteral("/Dati/doppio.txt"), "minuscolo\n");
        WriteFile(FRoot.path() + QStringLiteral("/segreto.txt"), "segreto\n");
        WriteFile(Course + QStringLiteral("/Dati/Scheda uno è.txt"), "scheda\n");
        // Links inside and out, made here since a repository does not keep them well.
        QFile::link(FRoot.path() + QStringLiteral("/segreto.txt"), Course + QStringLiteral("/Dati/Fuori.txt"));
        QFile::link(FRoot.path(), Course + QStringLiteral("/Dati/Esterno"));
        QFile::link(Course + QStringLiteral("/Dati/scheda.txt"), Course + QStringLiteral("/Dati/Dentro.txt"));
        QFile::link(Course + QStringLiteral("/Dati/manca.txt"), Course + QStringLiteral("/Dati/rotto.txt"));
        Data = Course + QStringLiteral("/Dati");
    }
    QString Canonical(const QString &Path) const { return QFileInfo(Course + u'/' + Path).canonicalFilePath(); }

    QTemporaryDir FRoot;
    QString Course, Data;
};

struct TFindCase {
    const char *Label;
    const char *Name;
    const char *Found; // below the course, nullptr: nothing
};

TEST_F(CourseFilesTest, FindsFilesWithoutRegardToCase)
{
    const TFindCase rows[] = {
        {"exact", "INDEX.HTM", "INDEX.HTM"},
        {"other_case", "index.htm", "INDEX.HTM"},
        {"folder_and_file", "dati/SOTTO/annidato.TXT", "Dati/Sotto/Annidato.txt"},
        {"windows_separator", "DATI\\Sotto\\ANNIDATO.txt", "Dati/Sotto/Annidato.txt"},
        {"exact_wins", "Dati/doppio.txt", "Dati/doppio.txt"},
        {"first_in_name_order", "Dati/DOPPIO.TXT", "Dati/Doppio.txt"},
        {"missing", "manca.htm", nullptr},
        {"missing_folder", "Altro/scheda.txt", nullptr},
    };
    for (const TFindCase &row : rows) {
        SCOPED_TRACE(row.Label);
        const QString found = CourseFiles::FindFile(Course, QString::fromUtf8(row.Name));
        EXPECT_EQ(found, row.Found ? Course + u'/' + QString::fromUtf8(row.Found) : QString());
    }
    EXPECT_EQ(CourseFiles::FindPath(Course + QStringLiteral("/DATI/Scheda.txt")),
              Course + QStringLiteral("/Dati/scheda.txt"));
    EXPECT_EQ(CourseFiles::FindPath(QStringLiteral("relativo/x")), QString());
}

struct TDocumentCase {
    const char *Label;
    const char *Name;
    TRefusal Refusal;
    const char *Opened; // below the course
};

// The one rule for a course link's document: a regular file inside the data
// folder, found without regard to case; only a ".." step is a step out of the
// folder ("note..txt" is a name), and links are followed to where they lead.
TEST_F(CourseFilesTest, ResolvesDocumentsInsideTheDataFolder)
{
    const TDocumentCase rows[] = {
        {"plain", "scheda.txt", TRefusal::None, "Dati/scheda.txt"},
        {"other_case", "SCHEDA.txt", TRefusal::None, "Dati/scheda.txt"},
        {"subfolder", "Sotto/Annidato.txt", TRefusal::None, "Dati/Sotto/Annidato.txt"},
        {"subfolder_other_case", "sotto\\annidato.TXT", TRefusal::None, "Dati/Sotto/Annidato.txt"},
        {"blanks_and_accents", "Scheda uno è.txt", TRefusal::None, "Dati/Scheda uno è.txt"},
        {"accents_other_case", "SCHEDA UNO È.TXT", TRefusal::None, "Dati/Scheda uno è.txt"},
        {"dots_in_name", "note..txt", TRefusal::None, "Dati/note..txt"},
        {"dot_step", "./scheda.txt", TRefusal::None, "Dati/scheda.txt"},
        {"link_inside", "dentro.txt", TRefusal::None, "Dati/scheda.txt"},
        {"parent_step", "../INDEX.HTM", TRefusal::ParentStep, nullptr},
        {"parent_step_alone", "..", TRefusal::ParentStep, nullptr},
        {"parent_step_inside", "Sotto/../scheda.txt", TRefusal::ParentStep, nullptr},
        {"parent_step_windows", "..\\INDEX.HTM", TRefusal::ParentStep, nullptr},
        {"absolute", "/etc/passwd", TRefusal::AbsoluteName, nullptr},
        {"drive", "C:\\scheda.txt", TRefusal::AbsoluteName, nullptr},
        {"link_out", "fuori.TXT", TRefusal::OutsideFolder, nullptr},
        {"folder_link_out", "Esterno/segreto.txt", TRefusal::OutsideFolder, nullptr},
        {"folder_link_out_other_case", "ESTERNO/Segreto.TXT", TRefusal::OutsideFolder, nullptr},
        {"dangling_link", "rotto.txt", TRefusal::NotFound, nullptr},
        {"folder", "SOTTO", TRefusal::NotAFile, nullptr},
        {"missing", "manca.txt", TRefusal::NotFound, nullptr},
        {"url", "http://example.org/x", TRefusal::NotFound, nullptr},
        {"empty", "", TRefusal::EmptyName, nullptr},
    };
    for (const TDocumentCase &row : rows) {
        SCOPED_TRACE(row.Label);
        const auto document = CourseFiles::ResolveDocument(Data, QString::fromUtf8(row.Name));
        EXPECT_EQ(document.Refusal, row.Refusal) << platform::shell::RefusalText(document.Refusal);
        EXPECT_EQ(document.Path, row.Opened ? Canonical(QString::fromUtf8(row.Opened)) : QString());
    }
    // The data folder as the course names it, with its trailing separator.
    EXPECT_EQ(CourseFiles::ResolveDocument(Data + u'/', QStringLiteral("scheda.txt")).Path,
              Canonical(QStringLiteral("Dati/scheda.txt")));
    EXPECT_EQ(CourseFiles::ResolveDocument(Course + QStringLiteral("/Manca"), QStringLiteral("scheda.txt")).Refusal,
              TRefusal::NoDataFolder);
}

// The whole course as the reader meets it: its first page, its language
// files and its data folder all named in another case.
TEST_F(CourseFilesTest, TheReaderOpensACourseWrittenOnWindows)
{
    TSpeechRoot root(false);
    TFormUnderTest t(Course);
    ASSERT_TRUE(t.WaitForDocument());
    EXPECT_EQ(t.Form->Document()->Title(), QStringLiteral("Prima"));
    EXPECT_EQ(t.Form->ButtonPlay->toolTip(), QStringLiteral("Play (Spazio)"));
    EXPECT_EQ(t.Form->SpeedLabel->text(), QStringLiteral("Speed"));
    t.Form->Browser->Navigate(QStringLiteral("#d#Scheda.TXT@"));
    EXPECT_EQ(t.Opener->Opened, QStringList{Canonical(QStringLiteral("Dati/scheda.txt"))});
    EXPECT_TRUE(t.Errors.isEmpty()) << t.Errors.join(u'\n').toStdString();
}

} // namespace
