// htmswap: with arguments, the command-line mode; without, the window.
#include "CommandLine.h"
#include "QtTranslations.h"
#include "SwapForm.h"

#include <QApplication>
#include <QDir>

#include <clocale>
#include <iostream>

int main(int argc, char **argv)
{
    if (argc > 1) {
        // Wildcards and system messages follow the user's locale, as they do
        // under the window (QApplication sets it there).
        std::setlocale(LC_ALL, "");
        return htmswap::RunCommandLine(std::vector<std::string>(argv + 1, argv + argc), std::cout, std::cerr);
    }
    QApplication App(argc, argv);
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
