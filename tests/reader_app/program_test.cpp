// The orve program and its command line.
#include "TestSupport.h"

#include <QProcess>
#include <QProcessEnvironment>
#include <QSet>

using namespace readertest;

namespace {

struct TRun {
    int ExitCode = -1;
    bool Finished = false;
    QString Out, Err;
};

TRun RunOrve(const QStringList &Arguments, const QString &SpeechRoot)
{
    QProcess process;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("QUELVOX_ROOT"), SpeechRoot);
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
void PrintTo(const TArgumentCase &Row, std::ostream *Out)
{
    *Out << Row.Label;
}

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
                      TArgumentCase{"stray_argument", {QStringLiteral("corso")}, 2, "corso"},
                      TArgumentCase{"trace_not_writable",
                                    {QStringLiteral("--course"), QStringLiteral("@COURSE@"), QStringLiteral("--trace"),
                                     QStringLiteral("/nonexistent/dir/trace.txt")},
                                    2,
                                    "trace"}),
    [](const ::testing::TestParamInfo<TArgumentCase> &info) { return std::string(info.param.Label); });

struct TReadCase {
    const char *Label;
    bool WithVoice;
};
void PrintTo(const TReadCase &Row, std::ostream *Out)
{
    *Out << Row.Label;
}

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
                  "[Advanced]\nSAPI5=1\n[Languages]\n1040=1\n[1040]\nItalian=1\n");
    const QString trace = root.filePath(QStringLiteral("trace.txt"));
    const TRun run = RunOrve({QStringLiteral("--course"), Fixture(QStringLiteral("course")), QStringLiteral("--read"),
                              QStringLiteral("--quit-at-end"), QStringLiteral("--trace"), trace},
                             root.path());
    ASSERT_TRUE(run.Finished);
    EXPECT_EQ(run.ExitCode, 0) << run.Err.toStdString();

    QFile file(trace);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QStringList lines = QString::fromUtf8(file.readAll()).split(u'\n', Qt::SkipEmptyParts);
    QStringList words;
    QSet<QString> positions;
    for (const QString &line : lines) {
        const QStringList fields = line.split(u'\t');
        ASSERT_EQ(fields.size(), 8) << line.toStdString();
        positions << fields[1];
        words << fields[4].trimmed();
    }
    // Silent, the reading waits its few ticks on the first word and ends.
    EXPECT_TRUE(words.contains(QStringLiteral("Prima"))) << words.join(u' ').toStdString();
    if (voice) {
        EXPECT_TRUE(words.contains(QStringLiteral("Fine."))) << words.join(u' ').toStdString();
    } else {
        EXPECT_EQ(positions, QSet<QString>{QStringLiteral("0")});
    }
}

INSTANTIATE_TEST_SUITE_P(Voices, ReadToTheEndTest,
                         ::testing::Values(TReadCase{"without_voice", false}, TReadCase{"with_italian_voice", true}),
                         [](const ::testing::TestParamInfo<TReadCase> &info) { return std::string(info.param.Label); });

} // namespace
