// From a key to the voice: the time from the Space key (and, beside it, from
// a click on the play button) to the first sound of the reading on the sound
// server, recorded from the null sink's monitor.
//
// The reader's real window (offscreen) reads the sample course's first page
// through the PulseAudio path. parec records the sink's monitor with a small
// fragment; each chunk is stamped on arrival, and a sound sample's moment is
// its chunk's arrival less the samples after it in the chunk. The recording's
// own delay (one fragment at most) counts in both figures alike.
//
//   bench_space_to_sound COURSE [ROUNDS]
#include "HtmlReader.h"
#include "Localize.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QProcess>
#include <QTest>
#include <QTimer>
#include <QToolButton>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <vector>

namespace {

constexpr int Rate = 22050;
constexpr int Threshold = 200; // 16-bit sample level that counts as sound

QElapsedTimer GClock;

// The monitor of the null sink, read as it arrives.
class TRecorder {
public:
    bool Start()
    {
        FProcess.setProcessChannelMode(QProcess::SeparateChannels);
        QObject::connect(&FProcess, &QProcess::readyReadStandardOutput, [this] { Read(); });
        FProcess.start(QStringLiteral("parec"), {QStringLiteral("--device=null.monitor"), QStringLiteral("--raw"),
                                                 QStringLiteral("--format=s16le"), QStringLiteral("--rate=22050"),
                                                 QStringLiteral("--channels=1"), QStringLiteral("--latency-msec=2"),
                                                 QStringLiteral("--process-time-msec=1")});
        return FProcess.waitForStarted(5000);
    }
    void Stop()
    {
        FProcess.kill();
        FProcess.waitForFinished(2000);
    }
    // The moment (ms on GClock) of the first sound after Since; -1 for none yet.
    double FirstSoundAfter(double Since) const
    {
        for (const double start : FStarts)
            if (start >= Since)
                return start;
        return -1;
    }
    // Whether the last 100 ms held no sound.
    bool Quiet() const { return FStarts.empty() || GClock.nsecsElapsed() / 1e6 - FLast > 100; }

private:
    void Read()
    {
        const double now = GClock.nsecsElapsed() / 1e6;
        const QByteArray bytes = FProcess.readAllStandardOutput();
        FPending.append(bytes);
        const qsizetype samples = FPending.size() / 2;
        const auto *data = reinterpret_cast<const qint16 *>(FPending.constData());
        for (qsizetype i = 0; i < samples; ++i) {
            if (std::abs(static_cast<int>(data[i])) >= Threshold) {
                const double ms = now - static_cast<double>(samples - i) * 1000.0 / Rate;
                // A sound after a silence starts a new run.
                if (FStarts.empty() || ms - FLast > 50)
                    FStarts.push_back(ms);
                FLast = std::max(FLast, ms);
            }
        }
        FPending.remove(0, samples * 2);
    }
    QProcess FProcess;
    QByteArray FPending;
    std::vector<double> FStarts; // starts of sound after silence (ms on GClock)
    double FLast = 0;            // the last sound sample
};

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
    QObject::connect(&form, &TReaderWindow::DocumentTaken, [&taken] { taken = true; });
    form.show();
    QApplication::setActiveWindow(&form);
    if (!QTest::qWaitForWindowActive(&form) || !Wait([&] { return taken; }, 20000)) {
        std::fprintf(stderr, "the first page did not come\n");
        return 1;
    }
    form.Browser->setFocus();

    TRecorder recorder;
    if (!recorder.Start()) {
        std::fprintf(stderr, "parec did not start (is the sound server running?)\n");
        return 1;
    }
    Wait([] { return false; }, 500);

    std::vector<double> space, click;
    int missed = 0;
    for (int round = 0; round < 2 * rounds; ++round) {
        const bool byKey = round % 2 == 0;
        Wait([&] { return recorder.Quiet(); }, 3000);
        const double t0 = GClock.nsecsElapsed() / 1e6;
        if (byKey)
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Space);
        else
            QTest::mouseClick(form.ButtonPlay, Qt::LeftButton);
        double heard = -1;
        Wait([&] { return (heard = recorder.FirstSoundAfter(t0)) >= 0; }, 3000);
        if (heard < 0)
            ++missed;
        else
            (byKey ? space : click).push_back(heard - t0);
        // Some of the page, then stop, as a student would.
        Wait([] { return false; }, 300);
        form.ButtonStop->click();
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
