// The orve program and its command line.
#include "RowNames.h"
#include "SettingsStore.h"
#include "TestSupport.h"
#include "TraceSupport.h"

#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QSet>

#include <algorithm>
#include <functional>

using namespace readertest;
using orve::testing::ReadFinishedTrace;
using orve::testing::TTraceTick;

namespace {

struct TRun {
    int ExitCode = -1;
    bool Finished = false;
    QString Out, Err;
};

// NoDisplay: as in a terminal with no display to open (the window system's
// own platform, nothing for it to connect to).
TRun RunOrve(const QStringList &Arguments, const QString &SpeechRoot, bool NoDisplay = false)
{
    QProcess process;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    if (NoDisplay) {
        environment.remove(QStringLiteral("DISPLAY"));
        environment.remove(QStringLiteral("WAYLAND_DISPLAY"));
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    }
    environment.insert(QStringLiteral("QUELVOX_ROOT"), SpeechRoot);
    // The student's settings of this run only, never the real ~/.config.
    environment.insert(QStringLiteral("XDG_CONFIG_HOME"), SpeechRoot + QStringLiteral("/config"));
    // Every word the library heard (see LoggedWords).
    environment.insert(QStringLiteral("QUELVOX_EVENT_LOG"), SpeechRoot + QStringLiteral("/words.log"));
    process.setProcessEnvironment(environment);
    process.start(QStringLiteral(ORVE_EXECUTABLE), Arguments);
    TRun run;
    // A guard against a program that never ends, not a measure of speed.
    run.Finished = process.waitForFinished(180000);
    if (!run.Finished)
        process.kill();
    process.waitForFinished();
    run.ExitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    run.Out = QString::fromLocal8Bit(process.readAllStandardOutput());
    run.Err = QString::fromLocal8Bit(process.readAllStandardError());
    return run;
}

struct TArgumentCase {
    const char *Label;
    QStringList Arguments;
    int ExitCode;
    const char *Says; // on standard output for 0, else on standard error
};
using orve::testing::PrintTo;

class CommandLineTest : public ::testing::TestWithParam<TArgumentCase> {};

TEST_P(CommandLineTest, AnswersWithoutOpeningAWindow)
{
    const TArgumentCase &row = GetParam();
    QTemporaryDir root;
    QStringList arguments = row.Arguments;
    arguments.replaceInStrings(QStringLiteral("@COURSE@"), Fixture(QStringLiteral("course")));
    const TRun run = RunOrve(arguments, root.path());
    ASSERT_TRUE(run.Finished);
    EXPECT_EQ(run.ExitCode, row.ExitCode) << run.Err.toStdString();
    EXPECT_TRUE((row.ExitCode == 0 ? run.Out : run.Err).contains(QString::fromUtf8(row.Says)))
        << run.Out.toStdString() << run.Err.toStdString();
}

INSTANTIATE_TEST_SUITE_P(
    Arguments, CommandLineTest,
    ::testing::Values(TArgumentCase{"help", {QStringLiteral("--help")}, 0, "--quit-at-end"},
                      TArgumentCase{"unknown_option", {QStringLiteral("--bogus")}, 2, "bogus"},
                      TArgumentCase{"course_missing",
                                    {QStringLiteral("--course"), QStringLiteral("/nonexistent/corso")},
                                    2,
                                    "does not exist"},
                      TArgumentCase{"course_without_value", {QStringLiteral("--course")}, 2, "course"},
                      TArgumentCase{"stray_argument", {QStringLiteral("uno.htm"), QStringLiteral("corso")}, 2, "corso"},
                      TArgumentCase{"trace_not_writable",
                                    {QStringLiteral("--course"), QStringLiteral("@COURSE@"), QStringLiteral("--trace"),
                                     QStringLiteral("/nonexistent/dir/trace.txt")},
                                    2,
                                    "trace"}),
    orve::testing::RowName);

// Printing the usage (--help-all too) or the version needs no display; anything else that
// would open the window says so instead of crashing without one.
TEST(CommandLineWithoutDisplay, HelpAndVersionPrint)
{
    QTemporaryDir root;
    for (const char *option : {"--help", "--help-all", "--version", "-v"}) {
        const TRun run = RunOrve({QString::fromUtf8(option)}, root.path(), true);
        ASSERT_TRUE(run.Finished);
        EXPECT_EQ(run.ExitCode, 0) << option << run.Err.toStdString();
        EXPECT_TRUE(run.Out.contains(QStringLiteral("orve"))) << option;
    }
    const TRun value = RunOrve({QStringLiteral("--course"), QStringLiteral("--help")}, root.path(), true);
    ASSERT_TRUE(value.Finished);
    EXPECT_EQ(value.ExitCode, 2) << value.Err.toStdString();
    EXPECT_TRUE(value.Err.contains(QStringLiteral("--help"))) << value.Err.toStdString();
}

// The library's word log of a run: where each word heard begins in the text
// the voice was given, in UTF-16 units.
QList<int> LoggedWords(const QString &SpeechRoot)
{
    QList<int> words;
    QFile log(SpeechRoot + QStringLiteral("/words.log"));
    if (log.open(QIODevice::ReadOnly)) {
        for (const QByteArray &line : log.readAll().split('\n'))
            if (!line.isEmpty())
                words << line.split(' ').value(1).toInt();
    }
    return words;
}

// Where Word begins in the text of Course's first page as the reader holds
// it (its last occurrence when Last).
int PlaceInFirstPage(const QString &Course, const char *Word, bool Last)
{
    TSpeechRoot speech(false);
    TFormUnderTest t(Course);
    if (!t.WaitForDocument())
        return -1;
    auto &doc = *t.Form->Document();
    const QString text = doc.TextOf(0, doc.TextLength()).remove(u'\r').replace(u'\n', u' ');
    return static_cast<int>(Last ? text.lastIndexOf(QString::fromUtf8(Word)) : text.indexOf(QString::fromUtf8(Word)));
}

struct TReadCase {
    const char *Label;
    bool WithVoice;
    const char *Voice = "Italian";
    bool SampleCourse = false; // examples/course instead of the test course
};
class ReadToTheEndTest : public ::testing::TestWithParam<TReadCase> {};

// --read reads the first page, --quit-at-end closes the window when the
// reading ends, and the program ends cleanly; with a voice every word of the
// page is traced.
TEST_P(ReadToTheEndTest, ReadsTheFirstPageAndQuits)
{
    const bool voice = GetParam().WithVoice;
    QTemporaryDir root;
    if (voice)
        WriteFile(root.filePath(QStringLiteral("ZORVELLA/SPEECH.CFG")),
                  QByteArray("[Advanced]\nSAPI5=1\n[Languages]\n1040=1\n[1040]\n") + GetParam().Voice + "=1\n");
    const QString trace = root.filePath(QStringLiteral("trace.txt"));
    const QString course = GetParam().SampleCourse ? QStringLiteral(ORVE_SOURCE_TREE "/examples/course")
                                                   : Fixture(QStringLiteral("course"));
    const TRun run = RunOrve({QStringLiteral("--course"), course, QStringLiteral("--read"),
                              QStringLiteral("--quit-at-end"), QStringLiteral("--trace"), trace},
                             root.path());
    ASSERT_TRUE(run.Finished);
    EXPECT_EQ(run.ExitCode, 0) << run.Err.toStdString();

    QStringList words;
    QSet<int> positions;
    int ticksOnAWord = 0;
    const std::vector<TTraceTick> ticks = ReadFinishedTrace(trace);
    ASSERT_FALSE(ticks.empty());
    for (const TTraceTick &tick : ticks) {
        // The reader writes every field, the monotonic clock included.
        ASSERT_EQ(tick.Fields, 8) << tick.Line.toStdString();
        positions << tick.Position;
        words << tick.HighlightedWord();
        // Every tick with a spoken word highlights that word.
        if (!tick.SpokenWord().isEmpty()) {
            ++ticksOnAWord;
            EXPECT_EQ(tick.HighlightedWord(), tick.SpokenWord()) << tick.Line.toStdString();
        }
    }
    if (!voice) {
        // Silent, the reading waits its few ticks on the first word and ends.
        EXPECT_TRUE(words.contains(QStringLiteral("Prima"))) << words.join(u' ').toStdString();
        EXPECT_EQ(positions, QSet<int>{0});
        EXPECT_TRUE(LoggedWords(root.path()).isEmpty());
        return;
    }
    // The page was read from its first word to its last: the library's word
    // log (a tick may pass over a short word on a loaded machine, the log
    // never does), placed in the page by where the handed text begins.
    const bool sample = GetParam().SampleCourse;
    const QList<int> logged = LoggedWords(root.path());
    ASSERT_FALSE(logged.isEmpty());
    const int base = ticks.front().Base - 1;
    EXPECT_EQ(base + logged.front(), PlaceInFirstPage(course, sample ? "Benvenuti" : "Prima", false));
    EXPECT_EQ(base + logged.back(), PlaceInFirstPage(course, sample ? "lavoro!" : "Fine.", true));
    EXPECT_TRUE(std::is_sorted(logged.begin(), logged.end()));
    if (sample) {
        EXPECT_GT(ticksOnAWord, 100);
    }
}

INSTANTIATE_TEST_SUITE_P(Voices, ReadToTheEndTest,
                         ::testing::Values(TReadCase{"without_voice", false}, TReadCase{"with_italian_voice", true},
                                           TReadCase{"with_festival_voice", true,
                                                     "Festival Italian female (lp_diphone)"},
                                           TReadCase{"sample_course_with_festival_voice", true,
                                                     "Festival Italian female (lp_diphone)", true}),
                         orve::testing::RowName);

// The words a finished run highlighted.
QStringList TracedWords(const QString &Trace)
{
    QStringList words;
    for (const TTraceTick &tick : ReadFinishedTrace(Trace))
        words << tick.HighlightedWord();
    return words;
}

// A file of the student's own on the command line: shown and read, and no
// course is kept for it.
TEST(OwnFileArgument, ReadsTheFileWithoutACourse)
{
    QTemporaryDir root;
    WriteFile(root.filePath(QStringLiteral("ZORVELLA/SPEECH.CFG")),
              "[Advanced]\nSAPI5=1\n[Languages]\n1040=1\n[1040]\nItalian=1\n");
    const QString trace = root.filePath(QStringLiteral("trace.txt"));
    const TRun run = RunOrve({Fixture(QStringLiteral("own/appunti-1252.txt")), QStringLiteral("--read"),
                              QStringLiteral("--quit-at-end"), QStringLiteral("--trace"), trace},
                             root.path());
    ASSERT_TRUE(run.Finished);
    EXPECT_EQ(run.ExitCode, 0) << run.Err.toStdString();
    // The voice heard the file from its first word to its last (the
    // library's word log, which load cannot thin out) ...
    const QList<int> logged = LoggedWords(root.path());
    ASSERT_GE(logged.size(), 10);
    EXPECT_EQ(logged.front(), 0);
    EXPECT_TRUE(std::is_sorted(logged.begin(), logged.end()));
    // ... and what was highlighted are the file's words in its order (a
    // starved machine may let a quick word pass between two ticks).
    const QStringList fileWords =
        QString::fromUtf8("Perché l’acqua è blu. Il sole scalda la terra. Poi piove di nuovo.").split(u' ');
    QStringList words = TracedWords(trace);
    words.removeDuplicates();
    ASSERT_FALSE(words.isEmpty());
    qsizetype next = 0;
    for (const QString &word : words) {
        const qsizetype at = fileWords.indexOf(word, next);
        ASSERT_GE(at, next) << word.toStdString() << " in " << words.join(u' ').toStdString();
        next = at + 1;
    }
    // Its folder is no course (the course behind it may be kept).
    const TSettingsStore settings(root.filePath(QStringLiteral("config/ORVE/orve.ini")));
    EXPECT_NE(settings.ReadString(QStringLiteral("Reader"), QStringLiteral("LastCourse")),
              QFileInfo(Fixture(QStringLiteral("own/appunti-1252.txt"))).absolutePath());
}

struct TUnopenedCase {
    const char *Label;
    const char *File; // made below the run's folder by Make
    std::function<void(const QString &)> Make;
    const char *Says; // part of the Italian reason
};
void PrintTo(const TUnopenedCase &Row, std::ostream *Out)
{
    *Out << Row.Label;
}
class UnopenedFileTest : public ::testing::TestWithParam<TUnopenedCase> {};

// Started from the desktop on a file it cannot open, the reader still opens:
// the reason is told (in the window's error box; on stderr too, for a
// terminal) and the course is shown and read. No usage error.
TEST_P(UnopenedFileTest, TellsWhyAndShowsTheCourse)
{
    const TUnopenedCase &row = GetParam();
    QTemporaryDir root;
    const QString file = root.filePath(QString::fromUtf8(row.File));
    if (row.Make)
        row.Make(file);
    const QString trace = root.filePath(QStringLiteral("trace.txt"));
    const TRun run = RunOrve({QStringLiteral("--course"), Fixture(QStringLiteral("course")), QStringLiteral("--read"),
                              QStringLiteral("--quit-at-end"), QStringLiteral("--trace"), trace, file},
                             root.path());
    ASSERT_TRUE(run.Finished);
    EXPECT_EQ(run.ExitCode, 0) << run.Err.toStdString();
    EXPECT_TRUE(run.Err.contains(QString::fromUtf8(row.Says))) << run.Err.toStdString();
    EXPECT_FALSE(run.Err.contains(QStringLiteral("--help"))) << run.Err.toStdString();
    EXPECT_TRUE(TracedWords(trace).contains(QStringLiteral("Prima"))) << TracedWords(trace).join(u' ').toStdString();
}

INSTANTIATE_TEST_SUITE_P(
    Files, UnopenedFileTest,
    ::testing::Values(
        TUnopenedCase{"missing", "manca.htm", {}, "non esiste"},
        TUnopenedCase{"kind_not_read", "lettera.docx", [](const QString &Path) { WriteFile(Path, "PK\x03\x04"); },
                      "Il lettore apre soltanto pagine (.htm, .html)"},
        TUnopenedCase{"folder", "cartella.htm", [](const QString &Path) { QDir().mkpath(Path); }, "è una cartella"},
        TUnopenedCase{"not_a_text", "foto.txt",
                      [](const QString &Path) { WriteFile(Path, QByteArray("\x89PNG\r\n\x1a\n\0\0", 10)); },
                      "non è un file di testo"}),
    [](const ::testing::TestParamInfo<TUnopenedCase> &info) { return std::string(info.param.Label); });

struct TCoursePageCase {
    const char *Label;
    const char *Page; // below the course
    const char *Word; // a word the reading highlights
};
void PrintTo(const TCoursePageCase &Row, std::ostream *Out)
{
    *Out << Row.Label;
}
class CoursePageOpenedTest : public ::testing::TestWithParam<TCoursePageCase> {};

// A page of a course opened by itself (a double click) opens its course, as
// --course does: the course is the one kept, and the page is read.
TEST_P(CoursePageOpenedTest, OpensItsCourse)
{
    QTemporaryDir root;
    const QString course = root.filePath(QStringLiteral("corso"));
    CopyTree(Fixture(QStringLiteral("course")), course);
    const QString trace = root.filePath(QStringLiteral("trace.txt"));
    const TRun run = RunOrve({course + u'/' + QString::fromUtf8(GetParam().Page), QStringLiteral("--read"),
                              QStringLiteral("--quit-at-end"), QStringLiteral("--trace"), trace},
                             root.path());
    ASSERT_TRUE(run.Finished);
    EXPECT_EQ(run.ExitCode, 0) << run.Err.toStdString();
    EXPECT_TRUE(TracedWords(trace).contains(QString::fromUtf8(GetParam().Word)))
        << TracedWords(trace).join(u' ').toStdString();
    const TSettingsStore settings(root.filePath(QStringLiteral("config/ORVE/orve.ini")));
    EXPECT_EQ(settings.ReadString(QStringLiteral("Reader"), QStringLiteral("LastCourse")),
              QFileInfo(course).absoluteFilePath());
}

INSTANTIATE_TEST_SUITE_P(Pages, CoursePageOpenedTest,
                         ::testing::Values(TCoursePageCase{"first_page", "index.htm", "Prima"},
                                           TCoursePageCase{"other_page", "pagina2.htm", "Questa"}),
                         [](const ::testing::TestParamInfo<TCoursePageCase> &info) {
                             return std::string(info.param.Label);
                         });

struct TDamagedCase {
    const char *Label;
    QByteArray Bytes; // the settings file; @COURSE@ stands for a course of the run
    const char *Word; // a word of the first page read
};
void PrintTo(const TDamagedCase &Row, std::ostream *Out)
{
    *Out << Row.Label;
}
class DamagedSettingsTest : public ::testing::TestWithParam<TDamagedCase> {};

// A damaged settings file is said once on stderr and never costs the course:
// the course it still names, else the sample course of the course rule.
TEST_P(DamagedSettingsTest, SaysSoAndKeepsACourse)
{
    QTemporaryDir root;
    const QString course = root.filePath(QStringLiteral("corso"));
    CopyTree(Fixture(QStringLiteral("course")), course);
    QByteArray bytes = GetParam().Bytes;
    bytes.replace("@COURSE@", course.toUtf8());
    WriteFile(root.filePath(QStringLiteral("config/ORVE/orve.ini")), bytes);
    const QString trace = root.filePath(QStringLiteral("trace.txt"));
    const TRun run = RunOrve(
        {QStringLiteral("--read"), QStringLiteral("--quit-at-end"), QStringLiteral("--trace"), trace}, root.path());
    ASSERT_TRUE(run.Finished);
    EXPECT_EQ(run.ExitCode, 0) << run.Err.toStdString();
    EXPECT_EQ(run.Err.count(QStringLiteral("orve.ini is damaged")), 1) << run.Err.toStdString();
    EXPECT_TRUE(TracedWords(trace).contains(QString::fromUtf8(GetParam().Word)))
        << TracedWords(trace).join(u' ').toStdString();
}

INSTANTIATE_TEST_SUITE_P(Files, DamagedSettingsTest,
                         ::testing::Values(TDamagedCase{"binary",
                                                        QByteArray("\x7f"
                                                                   "ELF\x02\x01\x01\0\0\0\0\xff\xfe[Reader\n\x01",
                                                                   22),
                                                        "Benvenuti"},
                                           TDamagedCase{"stray_line_keeps_the_last_course",
                                                        "[Reader]\nLastCourse=@COURSE@\n\x01\x02 rovinato\n", "Prima"}),
                         [](const ::testing::TestParamInfo<TDamagedCase> &info) {
                             return std::string(info.param.Label);
                         });

// The settings file of a run is the next run's: the course opens on its kept
// page and the reading starts at the kept place; its end clears the place.
TEST(SettingsFile, ACourseReopensOnItsPageAndPlace)
{
    QTemporaryDir root;
    WriteFile(root.filePath(QStringLiteral("ZORVELLA/SPEECH.CFG")),
              "[Advanced]\nSAPI5=1\n[Languages]\n1040=1\n[1040]\nItalian=1\n");
    const QString course = root.filePath(QStringLiteral("corso"));
    CopyTree(Fixture(QStringLiteral("course")), course);
    const QString ini = root.filePath(QStringLiteral("config/ORVE/orve.ini"));
    // Place 13: "seconda" in "Questa è la seconda pagina...".
    WriteFile(ini, "[Reader]\nSpeed=2\n[" + TSettingsStore::CourseSection(course).toUtf8() +
                       "]\nPage=pagina2.htm\nPlace=13\n");
    const QString trace = root.filePath(QStringLiteral("trace.txt"));
    const TRun run = RunOrve({QStringLiteral("--course"), course, QStringLiteral("--read"),
                              QStringLiteral("--quit-at-end"), QStringLiteral("--trace"), trace},
                             root.path());
    ASSERT_TRUE(run.Finished);
    EXPECT_EQ(run.ExitCode, 0) << run.Err.toStdString();
    const std::vector<TTraceTick> ticks = ReadFinishedTrace(trace);
    ASSERT_FALSE(ticks.empty());
    EXPECT_EQ(ticks.front().HighlightedWord(), QStringLiteral("seconda")) << ticks.front().Line.toStdString();
    // Read on to the end of the page (not back from its start).
    EXPECT_GT(ticks.back().Start, ticks.front().Start);

    const TSettingsStore settings(ini);
    const QString section = TSettingsStore::CourseSection(course);
    EXPECT_EQ(settings.ReadString(section, QStringLiteral("Page")), QStringLiteral("pagina2.htm"));
    EXPECT_EQ(settings.ReadInteger(section, QStringLiteral("Place"), -1), 0);
    EXPECT_EQ(settings.ReadInteger(QStringLiteral("Reader"), QStringLiteral("Speed"), 0), 2);
    EXPECT_EQ(settings.ReadString(QStringLiteral("Reader"), QStringLiteral("LastCourse")),
              QFileInfo(course).absoluteFilePath());
}

} // namespace
