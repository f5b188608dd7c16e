// orve: the reader program. Shows a course's pages and reads them aloud.
//
//   orve [--course DIR] [--read] [--quit-at-end] [--scan] [--trace FILE] [FILE]
#include "CourseChoice.h"
#include "HtmlReader.h"
#include "Localize.h"
#include "OwnText.h"
#include "QtTranslations.h"
#include "SettingsStore.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QDir>
#include <QFileInfo>

#include <cstdio>
#include <memory>
#include <utility>

#include <unistd.h>

namespace {

int UsageError(const QString &Message)
{
    std::fprintf(stderr, "orve: %s\nTry 'orve --help' for more information.\n", qPrintable(Message));
    return 2;
}

// --help and --version only print, so they work where no display is open
// (a terminal over ssh, a package check). Printing: those two options, so
// that their spellings are the parser's own.
bool OnlyPrints(int argc, char **argv, const QList<QCommandLineOption> &Printing)
{
    for (int i = 1; i < argc; ++i) {
        const QString arg = QString::fromLocal8Bit(argv[i]);
        if (arg == u"--")
            break;
        for (const QCommandLineOption &option : Printing)
            for (const QString &name : option.names())
                if (arg == (name.size() == 1 ? QStringLiteral("-") : QStringLiteral("--")) + name)
                    return true;
    }
    return false;
}

// Qt ends the program with abort() when the window system cannot be reached
// (no DISPLAY, or a display that does not answer). Until the application is
// up its messages are held back, and that end becomes a usage error (status
// 2) that says what is missing; the held messages are printed once it is up.
QStringList GHeld;

void StartMessages(QtMsgType Type, const QMessageLogContext &, const QString &Message)
{
    if (Type != QtFatalMsg) {
        GHeld.append(Message);
        return;
    }
    // The window system's own words say which display it tried.
    std::fprintf(stderr, "orve: nessuno schermo su cui aprire la finestra / no display to open the window on\n");
    for (const QString &held : GHeld)
        std::fprintf(stderr, "%s\n", qPrintable(held));
    std::fprintf(stderr, "Try 'orve --help' for more information.\n");
    std::fflush(stderr);
    ::_exit(2);
}

} // namespace

int main(int argc, char **argv)
{
    QCommandLineParser parser;
    parser.setApplicationDescription(
        QStringLiteral("ORVE, a reading aid: shows the pages of a course and reads them aloud,\n"
                       "highlighting the word being spoken."));
    const QCommandLineOption helpOption = parser.addHelpOption();
    const QCommandLineOption versionOption = parser.addVersionOption();
    // The parser lists --help-all beside --help; both print the same here.
    const QCommandLineOption helpAllOption(QStringLiteral("help-all"));
    const QCommandLineOption courseOption(QStringLiteral("course"),
                                          QStringLiteral("The course folder (index.htm, DATI, skins, LANGUAGE.INI); "
                                                         "default: the program's folder when it holds a course, "
                                                         "else the course used last, else the sample course."),
                                          QStringLiteral("DIR"));
    const QCommandLineOption readOption(QStringLiteral("read"),
                                        QStringLiteral("Read the first page aloud as soon as it is shown."));
    const QCommandLineOption quitOption(QStringLiteral("quit-at-end"),
                                        QStringLiteral("Close the window when a reading comes to its end."));
    const QCommandLineOption scanOption(QStringLiteral("scan"),
                                        QStringLiteral("Start with \"Scandito\" checked: read syllable by syllable."));
    const QCommandLineOption traceOption(
        QStringLiteral("trace"),
        QStringLiteral("Write one line per highlighted word of each reading to FILE (tab separated)."),
        QStringLiteral("FILE"));
    parser.addOptions({courseOption, readOption, quitOption, scanOption, traceOption});
    parser.addPositionalArgument(QStringLiteral("FILE"),
                                 QStringLiteral("A page (.htm, .html) or text file (.txt) to show instead of the "
                                                "course's first page; a page of a course opens that course."),
                                 QStringLiteral("[FILE]"));

    // Without a display the window system's start aborts the program: a
    // wrong command line is told before it. (With a display, Qt's own
    // options such as -platform are taken out first, as always.)
    if (qEnvironmentVariableIsEmpty("DISPLAY") && qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY")) {
        QStringList arguments;
        for (int i = 0; i < argc; ++i)
            arguments << QString::fromLocal8Bit(argv[i]);
        if (!parser.parse(arguments))
            return UsageError(parser.errorText());
    }
    const QtMessageHandler qtHandler = qInstallMessageHandler(StartMessages);
    const std::unique_ptr<QCoreApplication> app = OnlyPrints(argc, argv, {helpOption, helpAllOption, versionOption})
                                                      ? std::make_unique<QCoreApplication>(argc, argv)
                                                      : std::make_unique<QApplication>(argc, argv);
    qInstallMessageHandler(qtHandler);
    for (const QString &message : std::exchange(GHeld, {}))
        std::fprintf(stderr, "%s\n", qPrintable(message));
    QApplication::setApplicationName(QStringLiteral("orve"));
    QApplication::setApplicationVersion(QStringLiteral("4.0"));
    if (!parser.parse(QApplication::arguments()))
        return UsageError(parser.errorText());
    if (parser.isSet(helpOption) || parser.isSet(helpAllOption.names().constFirst())) {
        std::fputs(qPrintable(parser.helpText()), stdout);
        return 0;
    }
    if (parser.isSet(versionOption)) {
        std::printf("orve %s\n", qPrintable(QApplication::applicationVersion()));
        return 0;
    }
    // An option's value spelt like --help: the window needs the full application.
    if (!qobject_cast<QApplication *>(app.get()))
        return UsageError(QStringLiteral("an option's value looks like --help or --version"));
    const QStringList files = parser.positionalArguments();
    if (files.size() > 1)
        return UsageError(QStringLiteral("unexpected argument '%1'").arg(files.at(1)));

    TReaderSettings settings;
    settings.SettingsFile = TSettingsStore::DefaultPath();
    if (!files.isEmpty()) {
        // Started from the desktop ("Apri con"), nobody reads stderr: a file
        // that cannot be opened is told in the window, over the course.
        const QString problem = OwnText::CheckFile(files.constFirst());
        if (problem.isEmpty())
            settings.OpenFile = QFileInfo(files.constFirst()).absoluteFilePath();
        else
            std::fprintf(stderr, "orve: %s\n", qPrintable(problem));
        settings.StartProblem = problem;
    }
    if (parser.isSet(courseOption)) {
        const QFileInfo course(parser.value(courseOption));
        if (!course.isDir())
            return UsageError(QStringLiteral("the course folder '%1' does not exist").arg(parser.value(courseOption)));
        settings.AppFolder = course.absoluteFilePath() + u'/';
    } else {
        // A page of a course opened by itself (a double click on its
        // index.htm) opens that course, as with --course; else a course
        // beside the program, the one used last, the installed sample, with
        // a file of the student's own shown over it.
        const CourseChoice::TStartCourse start =
            CourseChoice::StartCourse(files.isEmpty() ? QString() : files.constFirst(),
                                      QApplication::applicationDirPath(), settings.SettingsFile);
        settings.AppFolder = start.Folder;
        settings.FileOnItsOwn = start.FileOnItsOwn;
    }
    settings.ReadAtStart = parser.isSet(readOption);
    settings.QuitAtEnd = parser.isSet(quitOption);
    settings.Scan = parser.isSet(scanOption);
    const QString trace =
        parser.isSet(traceOption) ? QFileInfo(parser.value(traceOption)).absoluteFilePath() : QString();

    // The language file is known before the window is made, and Qt's own
    // texts (menus, message boxes, dialogs) speak the same language.
    Localize::InitLocalize(settings.AppFolder);
    const auto translation = QtTranslations::Install(QtTranslations::InterfaceLocale(Localize::LanguageName()));
    if (!translation.Problem.isEmpty())
        std::fprintf(stderr, "orve: %s\n", qPrintable(translation.Problem));
    QApplication::setApplicationDisplayName(QStringLiteral("Dislessia - ORVE"));

    TReaderWindow form(std::move(settings));
    if (!trace.isEmpty() && !form.SetTraceFile(trace))
        return UsageError(QStringLiteral("cannot write the trace file '%1'").arg(trace));
    form.show();
    return QApplication::exec();
}
