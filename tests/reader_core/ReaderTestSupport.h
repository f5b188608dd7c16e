// Shared pieces of the reader core tests: the Qt application, fixture paths,
// waiting on the event loop without sleeping.
#pragma once

#include "PageDecoder.h"
#include "WebBrowser.h"

#include <QApplication>
#include <QEventLoop>
#include <QFile>
#include <QTimer>
#include <QUrl>

#include <cstdlib>
#include <functional>
#include <memory>
#include <ostream>
#include <string>

inline QApplication &TestApp()
{
    static int argc = 1;
    static char name[] = "reader_core_test";
    static char *argv[] = {name, nullptr};
    static QApplication *app = new QApplication(argc, argv);
    return *app;
}

inline QString Fixture(const QString &Name)
{
    const char *dir = std::getenv("ORVE_TEST_DATA");
    return QString::fromLocal8Bit(dir ? dir : "tests/data") + QStringLiteral("/reader_core/") + Name;
}

// Runs the event loop until done() holds, or until the guard expires (a hang
// guard, not a timing check: the caller asserts on done() afterwards).
inline bool RunUntil(const std::function<bool()> &Done, int GuardMs = 60000)
{
    TestApp();
    if (Done())
        return true;
    QEventLoop loop;
    QTimer poll;
    poll.setInterval(1);
    QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
        if (Done())
            loop.quit();
    });
    QTimer guard;
    guard.setSingleShot(true);
    QObject::connect(&guard, &QTimer::timeout, &loop, &QEventLoop::quit);
    poll.start();
    guard.start(GuardMs);
    loop.exec();
    return Done();
}

// A page loaded straight from a fixture file (no browser).
inline std::shared_ptr<THtmlDocument> LoadFixture(const QString &Name)
{
    TestApp();
    QFile f(Fixture(Name));
    if (!f.open(QIODevice::ReadOnly))
        return nullptr;
    return THtmlDocument::FromHtml(PageDecoder::DecodePage(f.readAll()), QUrl::fromLocalFile(Fixture(Name)));
}

// Readable failure messages for Qt strings.
inline void PrintTo(const QString &Text, std::ostream *Os)
{
    *Os << '"' << Text.toStdString() << '"';
}

// Visible form of raw text for failure messages.
inline std::string Show(const QString &Text)
{
    QString out = Text;
    out.replace(QStringLiteral("\r\n"), QStringLiteral("\u23CE"));
    return out.toStdString();
}
