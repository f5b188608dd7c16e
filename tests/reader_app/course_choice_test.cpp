// Which course the reader opens when no course is named.
#include "CourseChoice.h"
#include "RowNames.h"
#include "TestSupport.h"

#include <QDir>
#include <QFile>
#include <QLabel>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// What a tree holds: prefix/bin (the program's folder), prefix/share/orve/course
// (an installed sample), a course used before, and a settings file.
struct TChoiceCase {
    const char *Label;
    bool ProgramCourse;     // an INDEX.HTM beside the program
    bool Sample;            // the sample course is installed
    const char *LastCourse; // the LastCourse value; "@LAST@" = the course used before
    bool LastHasPage;       // the course used before still has its first page
    const char *Expected;   // "program", "last", "sample"
};
using orve::testing::PrintTo;

void Touch(const QString &Path)
{
    QDir().mkpath(QFileInfo(Path).absolutePath());
    QFile file(Path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("<p>Ciao</p>");
}

class CourseChoiceTest : public ::testing::TestWithParam<TChoiceCase> {};

TEST_P(CourseChoiceTest, OpensTheRightCourse)
{
    const TChoiceCase &row = GetParam();
    QTemporaryDir tree;
    const QString program = tree.filePath(QStringLiteral("prefix/bin"));
    const QString sample = tree.filePath(QStringLiteral("prefix/share/orve/course"));
    const QString last = tree.filePath(QStringLiteral("corsi/storia"));
    QDir().mkpath(program);
    QDir().mkpath(last);
    if (row.ProgramCourse)
        Touch(program + QStringLiteral("/INDEX.HTM"));
    if (row.Sample)
        Touch(sample + QStringLiteral("/index.htm"));
    if (row.LastHasPage)
        Touch(last + QStringLiteral("/Index.htm"));
    const QString settings = tree.filePath(QStringLiteral("orve.ini"));
    if (row.LastCourse != nullptr) {
        QFile file(settings);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("[Reader]\nLastCourse=" +
                   QString::fromUtf8(row.LastCourse).replace(QStringLiteral("@LAST@"), last).toUtf8() + "\n");
    }
    const QString expected = QString::fromUtf8(row.Expected);
    if (expected == u"program" && !row.Sample) {
        // Only when no sample is installed below this build's own prefix either.
        for (const QString &folder : CourseChoice::SampleCourseFolders(program)) {
            if (QFileInfo::exists(folder + QStringLiteral("/index.htm")))
                GTEST_SKIP() << "a sample course is installed at " << folder.toStdString();
        }
    }
    const QString want = expected == u"program" ? program : expected == u"last" ? last : sample;
    EXPECT_EQ(CourseChoice::DefaultCourse(program, settings), QDir::cleanPath(want) + u'/');
}

INSTANTIATE_TEST_SUITE_P(
    Rules, CourseChoiceTest,
    ::testing::Values(TChoiceCase{"course_beside_the_program_first", true, true, "@LAST@", true, "program"},
                      TChoiceCase{"then_the_course_used_last", false, true, "@LAST@", true, "last"},
                      TChoiceCase{"last_course_with_a_trailing_slash", false, true, "@LAST@/", true, "last"},
                      TChoiceCase{"last_course_without_its_first_page", false, true, "@LAST@", false, "sample"},
                      TChoiceCase{"last_course_gone", false, true, "/nonexistent/corso", false, "sample"},
                      TChoiceCase{"relative_last_course", false, true, "corsi/storia", true, "sample"},
                      TChoiceCase{"no_settings_file", false, true, nullptr, true, "sample"},
                      TChoiceCase{"nothing_anywhere", false, false, nullptr, false, "program"}),
    orve::testing::RowName);

// A settings file that is a folder, or holds bytes of every kind, is no
// course and no crash; nothing is written while choosing.
TEST(CourseChoice, BadSettingsFileCountsAsNone)
{
    QTemporaryDir tree;
    const QString program = tree.filePath(QStringLiteral("bin"));
    QDir().mkpath(program);
    Touch(tree.filePath(QStringLiteral("share/orve/course/index.htm")));
    const QString sample = QDir::cleanPath(tree.filePath(QStringLiteral("share/orve/course"))) + u'/';

    const QString folder = tree.filePath(QStringLiteral("settings-folder"));
    QDir().mkpath(folder);
    EXPECT_EQ(CourseChoice::DefaultCourse(program, folder), sample);

    const QString garbage = tree.filePath(QStringLiteral("garbage.ini"));
    QFile file(garbage);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(QByteArray("[Reader]\nLastCourse=\xff\xfe\x00/x\n", 27));
    file.close();
    const QByteArray before = [&] {
        QFile f(garbage);
        f.open(QIODevice::ReadOnly);
        return f.readAll();
    }();
    EXPECT_EQ(CourseChoice::DefaultCourse(program, garbage), sample);
    QFile after(garbage);
    ASSERT_TRUE(after.open(QIODevice::ReadOnly));
    EXPECT_EQ(after.readAll(), before);
}

struct TCourseOfCase {
    const char *Label;
    QStringList Files;  // made below the tree
    const char *File;   // the file asked about
    const char *Course; // the course expected, "" for none
};
void PrintTo(const TCourseOfCase &Row, std::ostream *Out)
{
    *Out << Row.Label;
}

class CourseOfTest : public ::testing::TestWithParam<TCourseOfCase> {};

// A file lies in the nearest folder above it that holds a first page and a
// data folder or a language file, whatever the letter case.
TEST_P(CourseOfTest, FindsTheNearestCourseAbove)
{
    const TCourseOfCase &row = GetParam();
    QTemporaryDir tree;
    for (const QString &file : row.Files) {
        if (file.endsWith(u'/'))
            QDir().mkpath(tree.filePath(file));
        else
            Touch(tree.filePath(file));
    }
    const QString course = QString::fromUtf8(row.Course);
    EXPECT_EQ(CourseChoice::CourseOf(tree.filePath(QString::fromUtf8(row.File))),
              course.isEmpty() ? QString() : QDir::cleanPath(tree.filePath(course)) + u'/');
}

INSTANTIATE_TEST_SUITE_P(
    Trees, CourseOfTest,
    ::testing::Values(
        TCourseOfCase{"first_page", {"c/index.htm", "c/DATI/"}, "c/index.htm", "c"},
        TCourseOfCase{"page_below", {"c/index.htm", "c/LANGUAGE.INI", "c/unita/due/p.htm"}, "c/unita/due/p.htm", "c"},
        TCourseOfCase{"other_case", {"c/INDEX.HTM", "c/Dati/"}, "c/pagina.htm", "c"},
        TCourseOfCase{"language_file_other_case", {"c/Index.htm", "c/language.ini"}, "c/x.txt", "c"},
        TCourseOfCase{"missing_file_of_a_course", {"c/index.htm", "c/DATI/"}, "c/manca.htm", "c"},
        TCourseOfCase{"nearest_wins", {"c/index.htm", "c/DATI/", "c/d/index.htm", "c/d/DATI/"}, "c/d/p.htm", "c/d"},
        TCourseOfCase{"pages_only_is_no_course", {"c/index.htm", "c/d/index.htm"}, "c/d/p.htm", ""},
        TCourseOfCase{"pages_inside_a_course", {"c/index.htm", "c/DATI/", "c/d/index.htm"}, "c/d/p.htm", "c"},
        TCourseOfCase{"data_without_first_page", {"c/DATI/", "c/p.htm"}, "c/p.htm", ""},
        TCourseOfCase{"no_course", {"casa/nota.txt"}, "casa/nota.txt", ""}),
    [](const ::testing::TestParamInfo<TCourseOfCase> &info) { return std::string(info.param.Label); });

struct TStartCase {
    const char *Label;
    const char *File;    // the file given, below the tree; "" for none
    const char *Course;  // the course expected: "sample", "page"
    bool OnItsOwn;       // shown with no course behind it
    const char *Caption; // the Scandito group's caption
};
void PrintTo(const TStartCase &Row, std::ostream *Out)
{
    *Out << Row.Label;
}

class StartCourseTest : public ::testing::TestWithParam<TStartCase> {};

// orve FILE without --course: a page of a course opens its course; any
// other file is shown over the default course, with that course's texts.
TEST_P(StartCourseTest, ShowsTheFileOverACourse)
{
    const TStartCase &row = GetParam();
    readertest::TSpeechRoot speech(false);
    QTemporaryDir tree;
    const QString program = tree.filePath(QStringLiteral("prefix/bin"));
    QDir().mkpath(program);
    const QString sample = tree.filePath(QStringLiteral("prefix/share/orve/course"));
    Touch(sample + QStringLiteral("/index.htm"));
    readertest::WriteFile(sample + QStringLiteral("/italian.str"), "[Hint]\n9=Lettura\n");
    const QString page = tree.filePath(QStringLiteral("corsi/storia"));
    Touch(page + QStringLiteral("/index.htm"));
    Touch(page + QStringLiteral("/roma.htm"));
    QDir().mkpath(page + QStringLiteral("/DATI"));
    readertest::WriteFile(page + QStringLiteral("/italian.str"), "[Hint]\n9=Storia\n");
    Touch(tree.filePath(QStringLiteral("casa/nota.txt")));
    const QString file = *row.File ? tree.filePath(QString::fromUtf8(row.File)) : QString();

    const CourseChoice::TStartCourse start = CourseChoice::StartCourse(file, program, QString());
    const QString expected = QString::fromUtf8(row.Course) == u"sample" ? sample : page;
    EXPECT_EQ(start.Folder, QDir::cleanPath(expected) + u'/');
    EXPECT_EQ(start.FileOnItsOwn, row.OnItsOwn);

    readertest::TFormUnderTest t(start.Folder, [&](TReaderSettings &S) {
        S.OpenFile = file;
        S.FileOnItsOwn = start.FileOnItsOwn;
    });
    ASSERT_TRUE(t.WaitForDocument());
    EXPECT_EQ(t.Form->ScanCheck->Caption(), QString::fromUtf8(row.Caption));
    EXPECT_TRUE(
        t.Form->ScanCheck->findChild<QLabel *>(QStringLiteral("CheckScanditoCaption"))->isVisibleTo(t.Form.get()));
    EXPECT_EQ(t.Form->Browser->LocationURL().toLocalFile(),
              file.isEmpty() ? sample + QStringLiteral("/index.htm") : file);
    EXPECT_TRUE(t.Errors.isEmpty()) << t.Errors.join(u'\n').toStdString();
}

INSTANTIATE_TEST_SUITE_P(
    Starts, StartCourseTest,
    ::testing::Values(TStartCase{"no_file", "", "sample", false, "Lettura"},
                      TStartCase{"own_file", "casa/nota.txt", "sample", false, "Lettura"},
                      TStartCase{"first_page_of_a_course", "corsi/storia/index.htm", "page", false, "Storia"},
                      TStartCase{"page_of_a_course", "corsi/storia/roma.htm", "page", false, "Storia"}),
    [](const ::testing::TestParamInfo<TStartCase> &info) { return std::string(info.param.Label); });

// With no course anywhere a file is shown on its own, with the designed texts.
TEST(StartCourse, NoCourseAnywhereShowsTheFileOnItsOwn)
{
    QTemporaryDir tree;
    const QString program = tree.filePath(QStringLiteral("bin"));
    QDir().mkpath(program);
    for (const QString &folder : CourseChoice::SampleCourseFolders(program)) {
        if (CourseChoice::HoldsCourse(folder))
            GTEST_SKIP() << "a sample course is installed at " << folder.toStdString();
    }
    Touch(tree.filePath(QStringLiteral("nota.txt")));
    const CourseChoice::TStartCourse start =
        CourseChoice::StartCourse(tree.filePath(QStringLiteral("nota.txt")), program, QString());
    EXPECT_TRUE(start.FileOnItsOwn);
    EXPECT_FALSE(CourseChoice::StartCourse(QString(), program, QString()).FileOnItsOwn);
}

// A file that could not be opened is told over the course, once the window
// is up; the course's first page is shown.
TEST(StartCourse, AFileThatCannotBeOpenedIsToldOverTheCourse)
{
    readertest::TSpeechRoot speech(false);
    const QString problem = QString::fromUtf8("Il file \"manca.htm\" non esiste.");
    readertest::TFormUnderTest t(readertest::Fixture(QStringLiteral("course")),
                                 [&](TReaderSettings &S) { S.StartProblem = problem; });
    EXPECT_TRUE(t.Errors.isEmpty()) << "not before the window is up";
    ASSERT_TRUE(t.WaitForDocument());
    EXPECT_EQ(t.Errors, QStringList{problem});
    EXPECT_EQ(t.Form->Document()->Title(), QStringLiteral("Prima pagina"));
}

} // namespace
