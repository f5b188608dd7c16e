// Which course the reader opens when no course is named.
#include "CourseChoice.h"
#include "RowNames.h"
#include "TestSupport.h"

#include <QDir>
#include <QFile>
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

} // namespace
