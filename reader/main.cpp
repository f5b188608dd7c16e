// orve: the reader program. Shows a course's pages and reads them aloud.
//
//   orve [--course DIR] [--read] [--quit-at-end] [--trace FILE]
#include "CourseChoice.h"
#include "HtmlReader.h"
#include "Localize.h"
#include "SettingsStore.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QDir>
#include <QFileInfo>

#include <cstdio>

namespace {

// Returns the exit status for main() to pass on, so a bad command line ends with 2 and its message
// goes to stderr, apart from normal output.
int UsageError(const QString &Message)
{
    std::fprintf(stderr, "orve: %s\nTry 'orve --help' for more information.\n", qPrintable(Message));
    return 2;
}

} // namespace

int main(int argc, char **argv)
{
    // Must come first: arguments() and applicationDirPath() below need the application object, and
    // so do the widgets.
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("orve"));
    QApplication::setApplicationVersion(QStringLiteral("4.0"));

    QCommandLineParser parser;
    parser.setApplicationDescription(
        QStringLiteral("ORVE, a reading aid: shows the pages of a course and reads them aloud,\n"
                       "highlighting the word being spoken."));
    const QCommandLineOption helpOption = parser.addHelpOption();
    const QCommandLineOption versionOption = parser.addVersionOption();
    const QCommandLineOption courseOption(QStringLiteral("course"),
                                          QStringLiteral("The course folder (index.htm, DATI, skins, LANGUAGE.INI); "
                                                         "default: the program's folder when it holds a course, "
                                                         "else the course used last, else the sample course."),
                                          QStringLiteral("DIR"));
    const QCommandLineOption readOption(QStringLiteral("read"),
                                        QStringLiteral("Read the first page aloud as soon as it is shown."));
    const QCommandLineOption quitOption(QStringLiteral("quit-at-end"),
                                        QStringLiteral("Close the window when a reading comes to its end."));
    const QCommandLineOption traceOption(
        QStringLiteral("trace"),
        QStringLiteral("Write one line per highlighted word of each reading to FILE (tab separated)."),
        QStringLiteral("FILE"));
    parser.addOptions({courseOption, readOption, quitOption, traceOption});

    // parse() reports errors and returns, where process() would print and exit by itself. That
    // keeps the messages and exit statuses here, but --help and --version must then be handled by
    // hand.
    if (!parser.parse(QApplication::arguments()))
        return UsageError(parser.errorText());
    // Help and version are answered before stray arguments are checked, so "orve --help x" prints
    // the help and returns 0. An unknown option still fails, as parse() has already rejected it.
    if (parser.isSet(helpOption)) {
        std::fputs(qPrintable(parser.helpText()), stdout);
        return 0;
    }
    if (parser.isSet(versionOption)) {
        std::printf("orve %s\n", qPrintable(QApplication::applicationVersion()));
        return 0;
    }
    if (!parser.positionalArguments().isEmpty())
        return UsageError(QStringLiteral("unexpected argument '%1'").arg(parser.positionalArguments().constFirst()));

    TReaderSettings settings;
    if (parser.isSet(courseOption)) {
        const QFileInfo course(parser.value(courseOption));
        // False for a missing path and also for one that names a file.
        if (!course.isDir())
            return UsageError(QStringLiteral("the course folder '%1' does not exist").arg(parser.value(courseOption)));
        // Made absolute so that it no longer depends on the current directory: "corso" given in
        // /home/u becomes "/home/u/corso/".
        settings.AppFolder = course.absoluteFilePath() + u'/';
    } else {
        settings.AppFolder =
            CourseChoice::DefaultCourse(QApplication::applicationDirPath(), TSettingsStore::DefaultPath());
    }
    settings.ReadAtStart = parser.isSet(readOption);
    settings.QuitAtEnd = parser.isSet(quitOption);
    // An empty string stands for no tracing and is tested as such once the form exists.
    const QString trace =
        parser.isSet(traceOption) ? QFileInfo(parser.value(traceOption)).absoluteFilePath() : QString();

    // The language file is known before the window is made.
    Localize::InitLocalize(settings.AppFolder);
    QApplication::setApplicationDisplayName(QStringLiteral("Dislessia - ORVE"));

    // The settings are moved into the form, so nothing below may read them. The trace file is set
    // before show(), so a failure ends the program without a window appearing.
    TForm1 form(std::move(settings));
    if (!trace.isEmpty() && !form.SetTraceFile(trace))
        return UsageError(QStringLiteral("cannot write the trace file '%1'").arg(trace));
    form.show();
    // The form is a local made after app, so it outlives the event loop and is destroyed before
    // the application object, the order Qt needs for widgets.
    return QApplication::exec();
}
