// htmswap: with arguments, the command-line mode; without, the window.
#include "CommandLine.h"
#include "SwapForm.h"

#include <QApplication>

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
    htmswap::TForm1 Form1;
    Form1.show();
    return App.exec();
}
