// htmswap: with arguments, the command-line mode; without, the window.
#include "CommandLine.h"
#include "QtTranslations.h"
#include "SwapForm.h"

#include <QApplication>
#include <QDir>

#include <clocale>
#include <iostream>

#include <unistd.h>

namespace {

// Qt ends the program with abort() when it finds no display for the window.
// Until the window system is up, its messages are held back, and that end is
// turned into the usage error a terminal user expects (status 2). The held
// messages are printed once the window system answers.
QStringList GHeld;

void StartMessages(QtMsgType Type, const QMessageLogContext &, const QString &Message)
{
    if (Type != QtFatalMsg) {
        GHeld.append(Message);
        return;
    }
    std::cerr << "htmswap: nessuno schermo su cui aprire la finestra; senza finestra: htmswap --search S "
                 "--replace R\nProva 'htmswap --help'.\n"
              << std::flush;
    ::_exit(htmswap::ExitUsage);
}

} // namespace

int main(int argc, char **argv)
{
    if (argc > 1) {
        // Wildcards and system messages follow the user's locale, as they do
        // under the window (QApplication sets it there).
        std::setlocale(LC_ALL, "");
        return htmswap::RunCommandLine(std::vector<std::string>(argv + 1, argv + argc), std::cout, std::cerr);
    }
    const QtMessageHandler QtHandler = qInstallMessageHandler(StartMessages);
    QApplication App(argc, argv);
    qInstallMessageHandler(QtHandler);
    for (const QString &Message : GHeld)
        std::cerr << Message.toStdString() << '\n';
    QApplication::setApplicationName("htmswap");
    // Qt's own texts (a field's right-click menu, the error box's button) in
    // the language of the course folder the author works in, Italian like
    // the window's own texts unless its LANGUAGE.INI says otherwise.
    const auto translation =
        QtTranslations::Install(QtTranslations::InterfaceLocale(QtTranslations::LanguageOfFolder(QDir::currentPath())));
    if (!translation.Problem.isEmpty())
        std::cerr << "htmswap: " << translation.Problem.toStdString() << '\n';
    htmswap::TSwapWindow SwapWindow;
    SwapWindow.show();
    return App.exec();
}
