// What the Qt test folders share: waiting on the event loop until a condition
// holds, fixtures as Qt paths, readable Qt strings in failure messages.
#pragma once

#include <QCoreApplication>
#include <QEventLoop>
#include <QString>
#include <QTimer>

#include <ostream>

#include "TestSupport.h"

// Readable values in failure messages and test names.
inline void PrintTo(const QString &Text, std::ostream *Out)
{
    *Out << '"' << Text.toStdString() << '"';
}

namespace orve::testing {

// Runs the application's event loop for up to a millisecond.
inline void ProcessEvents()
{
    QEventLoop loop;
    QTimer::singleShot(1, &loop, &QEventLoop::quit);
    loop.exec();
}

// Runs the event loop until Done holds; false when it still does not after
// GuardMs (a guard against a hang, not a measure of speed). Needs the
// application object.
inline bool RunUntil(const std::function<bool()> &Done, int GuardMs = static_cast<int>(HangGuard.count()))
{
    return RunUntil(Done, ProcessEvents, std::chrono::milliseconds(GuardMs));
}

// A committed fixture, tests/data/<Folder>/<Name>, as a Qt path.
inline QString QtFixture(const QString &Folder, const QString &Name)
{
    return QString::fromStdString(Fixture(Folder.toStdString(), Name.toStdString()));
}

} // namespace orve::testing
