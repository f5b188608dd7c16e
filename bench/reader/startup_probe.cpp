// startup_probe: the reader's start as the program makes it (the same steps
// as orve's main: the language file, the window, show), stopping once the
// first page is shown. It prints when that was, on the monotonic clock, and
// the peak memory until then; bench_reader starts it and keeps the time from
// its own start.
//
// With a settings file, the window keeps the student's session from it and
// reads the first page at once; the probe stops at the first word
// highlighted (the first word spoken) and prints the processor time it used
// until then.
//
//   startup_probe COURSE_DIR [SETTINGS_FILE]
#include "HtmlReader.h"
#include "Localize.h"
#include "WebBrowser.h"

#include <QApplication>
#include <QFileInfo>
#include <QTimer>

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <string>

namespace {

long long NowMicros()
{
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return static_cast<long long>(t.tv_sec) * 1000000 + t.tv_nsec / 1000;
}

long long CpuMicros()
{
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return static_cast<long long>(t.tv_sec) * 1000000 + t.tv_nsec / 1000;
}

long PeakKb()
{
    std::ifstream in("/proc/self/status");
    std::string line;
    while (std::getline(in, line))
        if (line.rfind("VmHWM:", 0) == 0)
            return std::stol(line.substr(6));
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    if (argc != 2 && argc != 3)
        return 2;
    QApplication::setApplicationName(QStringLiteral("orve"));
    TReaderSettings settings;
    settings.AppFolder = QFileInfo(QString::fromLocal8Bit(argv[1])).absoluteFilePath() + u'/';
    Localize::InitLocalize(settings.AppFolder);
    QApplication::setApplicationDisplayName(QStringLiteral("Dislessia - ORVE"));
    if (argc == 3) {
        settings.SettingsFile = QString::fromLocal8Bit(argv[2]);
        settings.ReadAtStart = true;
        TReaderWindow form(std::move(settings));
        QObject::connect(&form.Engine(), &TReadingEngine::WordHighlighted, &form, [] {
            std::printf("first_word_cpu_us %lld\npeak_kb %ld\n", CpuMicros(), PeakKb());
            std::fflush(stdout);
            // At once: the window's teardown is no part of the figure.
            std::_Exit(0);
        });
        form.show();
        return QApplication::exec();
    }
    TReaderWindow form(std::move(settings));
    QObject::connect(form.Browser, &TWebBrowser::DocumentComplete, &form, [&form] {
        // Shown: the page laid out and the window painted with it.
        form.repaint();
        std::printf("shown_us %lld\npeak_kb %ld\n", NowMicros(), PeakKb());
        std::fflush(stdout);
        QTimer::singleShot(0, qApp, &QCoreApplication::quit);
    });
    form.show();
    return QApplication::exec();
}
