// The null sink's monitor, read as it arrives, for the benches that time
// the first sound a student hears. parec records with a small fragment; each
// chunk is stamped on arrival, and a sound sample's moment is its chunk's
// arrival less the samples after it in the chunk (the recording's own delay,
// one fragment at most, counts in every figure alike).
#pragma once

#include <QByteArray>
#include <QElapsedTimer>
#include <QObject>
#include <QProcess>
#include <QStringList>

#include <algorithm>
#include <cstdlib>
#include <vector>

class TMonitorRecorder {
public:
    static constexpr int Rate = 22050;
    static constexpr int Threshold = 200; // 16-bit sample level that counts as sound

    // Clock: the bench's clock, which the moments are on (ms).
    explicit TMonitorRecorder(const QElapsedTimer &Clock) : FClock(Clock) {}

    bool Start(const QString &Monitor = QStringLiteral("null.monitor"))
    {
        FProcess.setProcessChannelMode(QProcess::SeparateChannels);
        QObject::connect(&FProcess, &QProcess::readyReadStandardOutput, [this] { Read(); });
        FProcess.start(QStringLiteral("parec"), {QStringLiteral("--device=") + Monitor, QStringLiteral("--raw"),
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
    // The moment (ms on the clock) of the first sound after Since; -1 for none yet.
    double FirstSoundAfter(double Since) const
    {
        for (const double start : FStarts)
            if (start >= Since)
                return start;
        return -1;
    }
    // Whether the last 100 ms held no sound.
    bool Quiet() const { return FStarts.empty() || Now() - FLast > 100; }

private:
    double Now() const { return static_cast<double>(FClock.nsecsElapsed()) / 1e6; }
    void Read()
    {
        const double now = Now();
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
    const QElapsedTimer &FClock;
    QProcess FProcess;
    QByteArray FPending;
    std::vector<double> FStarts; // starts of sound after silence (ms on the clock)
    double FLast = 0;            // the last sound sample
};
