// A book read in the reader's real window (offscreen, the Italian voice
// through the PulseAudio path, the null sink's monitor recorded):
//   - Play -> first sound on pages all through the book: the view is turned
//     to the page (as Ctrl+G does), and once it is drawn Play is clicked;
//     beside it the peer, espeak-ng started on the same page's text
//     (pdftotext's), from its start to its first sound;
//   - each page is then read for a while and stopped; the words highlighted
//     are checked against the book's words from the first to the last one
//     highlighted: a word counts when it is highlighted after every word
//     before it (words read, in order);
//   - the peak memory of the process, the book open and read all through.
// The trace (every tick of every reading) goes to TRACE for check-trace.sh.
//
//   bench_book_play BOOK COURSE TRACE [STEP] [READ_MS]
//       pages 1, 1 + STEP, ... and the last (STEP 10), each read READ_MS (6000)
#include "BookPane.h"
#include "HtmlReader.h"
#include "Localize.h"
#include "MonitorRecorder.h"
#include "PageView.h"
#include "PagedDocument.h"
#include "ReadingEngine.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QToolButton>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <vector>

namespace {

QElapsedTimer GClock;

double NowMs()
{
    return static_cast<double>(GClock.nsecsElapsed()) / 1e6;
}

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

double Percentile(std::vector<double> V, double P)
{
    if (V.empty())
        return -1;
    std::sort(V.begin(), V.end());
    return V[std::min(V.size() - 1, static_cast<size_t>(P * static_cast<double>(V.size() - 1) + 0.5))];
}

long StatusKb(const char *Field)
{
    QFile f(QStringLiteral("/proc/self/status"));
    if (!f.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : f.readAll().split('\n'))
        if (line.startsWith(Field))
            return line.mid(int(qstrlen(Field))).trimmed().split(' ').front().toLong();
    return -1;
}

struct TOrder {
    int Words = 0, InOrder = 0;
};

// The book's words from the first highlighted to the last, and of them those
// highlighted after every word before them.
TOrder InOrder(TReadableDocument &Doc, const std::vector<int> &Highlighted)
{
    TOrder out;
    if (Highlighted.empty())
        return out;
    const int last = *std::max_element(Highlighted.begin(), Highlighted.end());
    std::vector<int> words;
    for (int pos = Highlighted.front(); pos <= last;) {
        const auto [s, e] = Doc.WordAt(pos);
        // A word is what can be spoken: a dash is not.
        const QString text = Doc.TextOf(s, e);
        if (s >= Highlighted.front() &&
            std::any_of(text.begin(), text.end(), [](QChar C) { return C.isLetterOrNumber(); }))
            words.push_back(s);
        pos = std::max(e, pos + 1);
    }
    std::vector<bool> seen(words.size(), false);
    int previous = -1;
    for (const int start : Highlighted) {
        const auto it = std::lower_bound(words.begin(), words.end(), start);
        if (it == words.end() || *it != start || start <= previous)
            continue;
        seen[static_cast<size_t>(it - words.begin())] = true;
        previous = start;
    }
    out.Words = int(words.size());
    out.InOrder = int(std::count(seen.begin(), seen.end(), true));
    return out;
}

} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    if (argc < 4) {
        std::fprintf(stderr, "usage: bench_book_play BOOK COURSE TRACE [STEP] [READ_MS]\n");
        return 2;
    }
    const QString book = QFileInfo(QString::fromLocal8Bit(argv[1])).absoluteFilePath();
    const int step = argc > 4 ? std::max(1, std::atoi(argv[4])) : 10;
    const int readMs = argc > 5 ? std::max(500, std::atoi(argv[5])) : 6000;
    GClock.start();

    TReaderSettings settings;
    settings.AppFolder = QString::fromLocal8Bit(argv[2]) + u'/';
    settings.OpenFile = book;
    settings.ReportError = [](const QString &Message) { std::fprintf(stderr, "%s\n", qPrintable(Message)); };
    settings.AskQuestion = [](const QString &) { return false; };
    Localize::InitLocalize(settings.AppFolder);
    TReaderWindow form(settings);
    if (!form.EngineCreated()) {
        std::fprintf(stderr, "no voice: check QUELVOX_ROOT\n");
        return 1;
    }
    form.resize(1000, 760);
    form.show();
    QApplication::setActiveWindow(&form);
    if (!QTest::qWaitForWindowActive(&form) || !Wait([&] { return form.BookDocument() != nullptr; }, 60000)) {
        std::fprintf(stderr, "the book's text did not come\n");
        return 1;
    }
    if (!form.SetTraceFile(QString::fromLocal8Bit(argv[3]))) {
        std::fprintf(stderr, "cannot write the trace\n");
        return 1;
    }
    TPageView *view = form.BookPane()->View();
    const int pageCount = view->PageCount();
    std::vector<int> pages;
    for (int page = 1; page <= pageCount; page += step)
        pages.push_back(page);
    if (pages.back() != pageCount)
        pages.push_back(pageCount);

    TMonitorRecorder recorder(GClock);
    if (!recorder.Start()) {
        std::fprintf(stderr, "parec did not start (is the sound server running?)\n");
        return 1;
    }
    Wait([] { return false; }, 500);

    QTemporaryDir texts;
    std::vector<double> ours, peer;
    std::vector<int> highlighted;
    QObject::connect(&form.Engine(), &TReadingEngine::WordHighlighted,
                     [&highlighted](int Start, int) { highlighted.push_back(Start); });
    TOrder order;
    int missed = 0, peerMissed = 0;
    for (const int page : pages) {
        // The peer: espeak-ng on the page's text, from its start.
        const QString text = texts.filePath(QStringLiteral("page-%1.txt").arg(page));
        QProcess::execute(QStringLiteral("pdftotext"), {QStringLiteral("-f"), QString::number(page),
                                                        QStringLiteral("-l"), QString::number(page), book, text});
        Wait([&] { return recorder.Quiet(); }, 3000);
        QProcess espeak;
        double t0 = NowMs();
        espeak.start(QStringLiteral("espeak-ng"),
                     {QStringLiteral("-v"), QStringLiteral("it"), QStringLiteral("-f"), text});
        double heard = -1;
        Wait([&] { return (heard = recorder.FirstSoundAfter(t0)) >= 0; }, 5000);
        if (heard < 0)
            ++peerMissed;
        else
            peer.push_back(heard - t0);
        espeak.kill();
        espeak.waitForFinished(2000);

        // The reader: the page shown, then Play.
        view->GoToPage(page);
        if (!Wait([&] { return view->CurrentPage() == page && view->PageDrawn(page); }, 10000)) {
            std::fprintf(stderr, "page %d was not drawn\n", page);
            ++missed;
            continue;
        }
        Wait([&] { return recorder.Quiet(); }, 3000);
        highlighted.clear();
        t0 = NowMs();
        form.ButtonPlay->click();
        heard = -1;
        Wait([&] { return (heard = recorder.FirstSoundAfter(t0)) >= 0; }, 5000);
        if (heard < 0)
            ++missed;
        else
            ours.push_back(heard - t0);
        Wait([] { return false; }, readMs);
        form.ButtonStop->click();
        Wait([&] { return !form.Engine().Reading(); }, 5000);
        const TOrder o = InOrder(*form.BookDocument(), highlighted);
        order.Words += o.Words;
        order.InOrder += o.InOrder;
        if (std::getenv("BOOK_VERBOSE"))
            std::fprintf(stderr, "page %d: first sound %.1f ms, peer %.1f ms, %d of %d words in order\n", page,
                         ours.empty() ? -1.0 : ours.back(), peer.empty() ? -1.0 : peer.back(), o.InOrder, o.Words);
    }
    recorder.Stop();
    std::printf("pages %zu of %d\n", pages.size(), pageCount);
    std::printf("play_sound_median_ms %.1f\nplay_sound_p90_ms %.1f\nplay_sound_worst_ms %.1f\n", Percentile(ours, 0.5),
                Percentile(ours, 0.9), ours.empty() ? -1.0 : *std::max_element(ours.begin(), ours.end()));
    std::printf("peer_sound_median_ms %.1f\npeer_sound_worst_ms %.1f\n", Percentile(peer, 0.5),
                peer.empty() ? -1.0 : *std::max_element(peer.begin(), peer.end()));
    std::printf("words %d\nwords_in_order %d\n", order.Words, order.InOrder);
    std::printf("peak_kb %ld\n", StatusKb("VmHWM:"));
    std::printf("missed %d\npeer_missed %d\n", missed, peerMissed);
    return missed > 0 ? 1 : 0;
}
