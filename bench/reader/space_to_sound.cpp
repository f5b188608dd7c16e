// From a key to the voice: the time from the Space key (and, beside it, from
// a click on the play button) to the first sound of the reading on the sound
// server, recorded from the null sink's monitor (MonitorRecorder.h).
//
// The reader's real window (offscreen) reads the sample course's first page
// through the PulseAudio path.
//
//   bench_space_to_sound COURSE [ROUNDS]
#include "HtmlReader.h"
#include "Localize.h"
#include "MonitorRecorder.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTest>
#include <QTimer>
#include <QToolButton>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <vector>

namespace {

// One time base for the whole run: the recorder is given this clock and each press is stamped with
// it, so a sound's time minus the press's time is a latency in milliseconds.
QElapsedTimer GClock;

// Checks Done about once a millisecond and runs a nested event loop in between, so the window
// keeps handling its events while main waits. Returns false once LimitMs has passed; with a Done
// that is always false it is a plain pause.
bool Wait(const std::function<bool()> &Done, int LimitMs)
{
    QElapsedTimer t;
    t.start();
    while (!Done()) {
        if (t.elapsed() > LimitMs)
            return false;
        QEventLoop loop;
        QTimer::singleShot(1, &loop, &QEventLoop::quit);
        loop.exec();
    }
    return true;
}

double Median(std::vector<double> V)
{
    if (V.empty())
        return -1;
    std::sort(V.begin(), V.end());
    return V.size() % 2 ? V[V.size() / 2] : (V[V.size() / 2 - 1] + V[V.size() / 2]) / 2;
}

double Percentile(std::vector<double> V, double P)
{
    if (V.empty())
        return -1;
    std::sort(V.begin(), V.end());
    return V[std::min(V.size() - 1, static_cast<size_t>(P * static_cast<double>(V.size() - 1) + 0.5))];
}

} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    if (argc < 2) {
        std::fprintf(stderr, "usage: bench_space_to_sound COURSE [ROUNDS]\n");
        return 2;
    }
    const int rounds = argc > 2 ? std::atoi(argv[2]) : 15;
    GClock.start();

    TReaderSettings settings;
    settings.AppFolder = QString::fromLocal8Bit(argv[1]) + u'/';
    settings.ReportError = [](const QString &Message) { std::fprintf(stderr, "%s\n", qPrintable(Message)); };
    Localize::InitLocalize(settings.AppFolder);
    TReaderWindow form(settings);
    if (!form.EngineCreated()) {
        std::fprintf(stderr, "no voice: check QUELVOX_ROOT\n");
        return 1;
    }
    bool taken = false;
    // Connected before show(), so that a page taken while the window comes up is not missed.
    QObject::connect(&form, &TReaderWindow::DocumentTaken, [&taken] { taken = true; });
    form.show();
    QApplication::setActiveWindow(&form);
    if (!QTest::qWaitForWindowActive(&form) || !Wait([&] { return taken; }, 20000)) {
        std::fprintf(stderr, "the first page did not come\n");
        return 1;
    }
    form.Browser->setFocus();

    TMonitorRecorder recorder(GClock);
    if (!recorder.Start()) {
        std::fprintf(stderr, "parec did not start (is the sound server running?)\n");
        return 1;
    }
    Wait([] { return false; }, 500);

    std::vector<double> space, click;
    int missed = 0;
    // Key and click take turns, so a drift of the machine or the sound server weighs on both
    // alike: 15 rounds make 30 starts, the even ones by key.
    for (int round = 0; round < 2 * rounds; ++round) {
        const bool byKey = round % 2 == 0;
        // The sound of the round before must die away first, or it could be taken for this
        // start's.
        Wait([&] { return recorder.Quiet(); }, 3000);
        // Taken before the event is sent: QTest delivers it synchronously, so the window's own
        // handling counts in the latency.
        const double t0 = GClock.nsecsElapsed() / 1e6;
        if (byKey)
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Space);
        else
            QTest::mouseClick(form.ButtonPlay, Qt::LeftButton);
        double heard = -1;
        // The condition also stores its result: heard stays negative until a sound is found, and a
        // start still negative after 3 s is counted as missed and kept out of the medians.
        Wait([&] { return (heard = recorder.FirstSoundAfter(t0)) >= 0; }, 3000);
        if (heard < 0)
            ++missed;
        else
            (byKey ? space : click).push_back(heard - t0);
        // Some of the page, then stop, as a student would.
        Wait([] { return false; }, 300);
        form.ButtonStop->click();
        // The next Space goes to whichever widget has the focus, so the page must have it again.
        form.Browser->setFocus();
    }
    recorder.Stop();

    std::printf("Space key to first sound on the null sink (%d rounds each, the recording's fragment ~2 ms "
                "counts in both):\n",
                rounds);
    std::printf("  Space key         median %6.1f ms   p90 %6.1f ms   (target <= 60 ms median)\n", Median(space),
                Percentile(space, 0.9));
    std::printf("  click on Leggi    median %6.1f ms   p90 %6.1f ms   (the same start by the mouse)\n", Median(click),
                Percentile(click, 0.9));
    std::printf("  ratio key/click   %.2f\n", Median(click) > 0 ? Median(space) / Median(click) : 0.0);
    if (missed > 0)
        std::printf("  %d starts without sound within 3 s\n", missed);
    return missed > 0 ? 1 : 0;
}
