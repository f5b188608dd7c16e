// long_text_probe: the reader started on a long text of the student's own
// ("orve FILE", read at once), as the program makes it, for bench_reader.
//
// It prints, in milliseconds from its start: when the first word was
// highlighted; the longest time the window left a key unanswered from the
// start until the reading had gone on for a while (a thread posts a key to
// the window every few milliseconds and the window's event filter takes the
// time each one waited); when a Ctrl+Q, posted the same way at a fixed time
// after the page was shown, closed the window; and the peak memory until then.
// LIST_WAITS (environment) lists every wait over 30 ms on stderr, with when
// its key was posted, to see what the window was doing; PRESS_AT_MS and
// PRESS_KEY (larger, inverted) change the look once mid-reading and print how
// long the change took.
//
//   long_text_probe MODE FILE COURSE_DIR WORK_DIR
//     MODE colours  "Sillabe colorate" on, as the student keeps it
//          plain    colours off
//          whole    colours off in the window, and the page coloured whole
//                   when it is taken, by a highlighter over every block (the
//                   way the reader coloured pages before, for comparison)
//   READ_MS (environment): how long the reading goes on after the first word
//   before Ctrl+Q (default 3000), and then until the whole text is coloured;
//   QUIT_AFTER_SHOWN_MS: press Ctrl+Q this long after the page was shown
//   instead, whatever the reading and the colouring did by then.
#include "HtmlReader.h"
#include "Localize.h"
#include "SyllableView.h"
#include "WebBrowser.h"

#include "syllables.h"

#include <QApplication>
#include <QFile>
#include <QFileInfo>
#include <QKeyEvent>
#include <QSyntaxHighlighter>
#include <QTest>
#include <QTextDocument>
#include <QTimer>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <string>
#include <thread>

namespace {

long long NowMicros()
{
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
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

// A key that does nothing in the window (F24), stamped with when it was posted.
constexpr int ProbeKey = Qt::Key_F24;
const QEvent::Type QuitNow = static_cast<QEvent::Type>(QEvent::User + 71);

std::atomic<long long> gLongestWaitUs{0};
long long gStart = 0;              // the probe's start
std::atomic<long long> gPosted{0}; // when the key now in the queue was posted; 0: none
std::atomic<bool> gMeasuring{true};

// Takes the probe keys: how long each waited in the queue.
class TKeyWatch : public QObject {
public:
    std::function<void()> Quit;

protected:
    bool eventFilter(QObject *Watched, QEvent *Event) override
    {
        if (Event->type() == QuitNow) {
            Quit();
            return true;
        }
        if (Event->type() == QEvent::KeyPress && static_cast<QKeyEvent *>(Event)->key() == ProbeKey) {
            const long long posted = gPosted.exchange(0);
            if (posted > 0 && gMeasuring) {
                const long long waited = NowMicros() - posted;
                if (waited > gLongestWaitUs)
                    gLongestWaitUs = waited;
                if (waited > 30000 && qEnvironmentVariableIsSet("LIST_WAITS"))
                    std::fprintf(stderr, "wait %.0f ms from %.0f ms\n", waited / 1000.0, (posted - gStart) / 1000.0);
            }
            return true;
        }
        return QObject::eventFilter(Watched, Event);
    }
};

// The peer: every block of the page coloured the moment it is set, the shown
// ones and all the rest alike.
class TWholeColours : public QSyntaxHighlighter {
public:
    TWholeColours(QTextDocument *Doc, std::shared_ptr<const syllables::TSyllabifier> Syllables, QColor Background)
        : QSyntaxHighlighter(Doc), FSyllables(std::move(Syllables)), FBackground(Background)
    {}

protected:
    void highlightBlock(const QString &Text) override
    {
        if (Text.isEmpty() || !FSyllables)
            return;
        const auto [first, second] = TSyllableView::ColoursOn(FBackground);
        QTextCharFormat one;
        one.setForeground(first);
        QTextCharFormat two;
        two.setForeground(second);
        const std::u16string_view text(reinterpret_cast<const char16_t *>(Text.utf16()),
                                       static_cast<size_t>(Text.size()));
        bool odd = false;
        for (const syllables::TSyllable &s : FSyllables->Split(text)) {
            odd = s.WordStart ? false : !odd;
            setFormat(static_cast<int>(s.Start), static_cast<int>(s.Length), odd ? two : one);
        }
    }

private:
    std::shared_ptr<const syllables::TSyllabifier> FSyllables;
    QColor FBackground;
};

} // namespace

int main(int argc, char **argv)
{
    const long long start = NowMicros();
    gStart = start;
    QApplication app(argc, argv);
    if (argc != 5)
        return 2;
    const QString mode = QString::fromLocal8Bit(argv[1]);
    const bool coloured = mode == u"colours", whole = mode == u"whole";
    const QString work = QString::fromLocal8Bit(argv[4]);
    const int readMs = qEnvironmentVariableIsSet("READ_MS") ? qEnvironmentVariableIntValue("READ_MS") : 3000;
    const int quitAfterShownMs = qEnvironmentVariableIntValue("QUIT_AFTER_SHOWN_MS");

    QApplication::setApplicationName(QStringLiteral("orve"));
    TReaderSettings settings;
    settings.AppFolder = QFileInfo(QString::fromLocal8Bit(argv[3])).absoluteFilePath() + u'/';
    settings.OpenFile = QFileInfo(QString::fromLocal8Bit(argv[2])).absoluteFilePath();
    settings.ReadAtStart = true;
    settings.SettingsFile = work + QStringLiteral("/orve-%1.ini").arg(mode);
    {
        QFile f(settings.SettingsFile);
        if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
            return 2;
        f.write(QStringLiteral("[Reader]\nSyllableColours=%1\n").arg(coloured ? 1 : 0).toUtf8());
    }
    settings.ReportError = [](const QString &Message) { std::fprintf(stderr, "error: %s\n", qPrintable(Message)); };
    Localize::InitLocalize(settings.AppFolder);
    QApplication::setApplicationDisplayName(QStringLiteral("Dislessia - ORVE"));

    long long firstWord = 0, shown = 0, taken = 0, quitPosted = 0, closed = 0, colouredAt = 0;
    std::atomic<long long> quitAt{0}; // when the thread is to post Ctrl+Q
    TKeyWatch watch;
    app.installEventFilter(&watch);
    auto form = std::make_unique<TReaderWindow>(std::move(settings));
    watch.Quit = [&] { QTest::keyClick(form.get(), Qt::Key_Q, Qt::ControlModifier); };
    std::unique_ptr<TWholeColours> peer;
    QObject::connect(form->Browser, &TWebBrowser::DocumentComplete, form.get(), [&] {
        if (shown == 0)
            shown = NowMicros();
        if (quitAfterShownMs > 0)
            quitAt = shown + quitAfterShownMs * 1000LL;
    });
    QObject::connect(form.get(), &TReaderWindow::DocumentTaken, form.get(), [&] {
        if (taken == 0)
            taken = NowMicros();
        if (whole && !peer && form->Document()) {
            QTextDocument &doc = form->Document()->TextDocument();
            peer = std::make_unique<TWholeColours>(&doc, syllables::TSyllabifier::ForLcid(1040),
                                                   form->Document()->ShownBackground());
            peer->rehighlight();
        }
    });
    QObject::connect(&form->Engine(), &TReadingEngine::WordHighlighted, form.get(), [&] {
        if (firstWord != 0)
            return;
        firstWord = NowMicros();
    });
    QObject::connect(&app, &QApplication::lastWindowClosed, [&] {
        closed = NowMicros();
        gMeasuring = false;
    });
    // The colours of the whole text, looked at between the window's events.
    QTimer colouring;
    colouring.setInterval(20);
    // PRESS_AT_MS: a change of the look this long after the first word
    // (PRESS_KEY "larger" Ctrl++, "inverted" Ctrl+I), timed on stderr.
    const int pressAtMs = qEnvironmentVariableIntValue("PRESS_AT_MS");
    bool pressed = false;
    QObject::connect(&colouring, &QTimer::timeout, [&] {
        const long long now = NowMicros();
        if (pressAtMs > 0 && !pressed && firstWord != 0 && now >= firstWord + pressAtMs * 1000LL) {
            pressed = true;
            const bool larger = qEnvironmentVariable("PRESS_KEY") == u"larger";
            const long long before = NowMicros();
            QTest::keyClick(form.get(), larger ? Qt::Key_Plus : Qt::Key_I, Qt::ControlModifier);
            std::fprintf(stderr, "press %s took %.0f ms\n", larger ? "larger" : "inverted",
                         (NowMicros() - before) / 1000.0);
        }
        if (colouredAt == 0 && coloured && taken != 0 && form->SyllableView().ColouringFinished())
            colouredAt = now;
        if (quitAfterShownMs <= 0 && quitAt == 0 && firstWord != 0 && now >= firstWord + readMs * 1000LL &&
            (!coloured || colouredAt != 0))
            quitAt = now;
    });
    colouring.start();

    // The first key event makes Qt's keyboard device, which belongs to this thread.
    {
        QKeyEvent first(QEvent::KeyPress, ProbeKey, Qt::NoModifier);
        Q_UNUSED(first);
    }
    std::atomic<bool> stop{false};
    std::thread poster([&] {
        QWidget *target = form.get();
        while (!stop) {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
            const long long now = NowMicros();
            if (quitAt != 0 && now >= quitAt && quitPosted == 0) {
                // Measured up to here: what follows is the quitting.
                gMeasuring = false;
                quitPosted = now;
                QCoreApplication::postEvent(target, new QEvent(QuitNow));
            }
            long long none = 0;
            if (gMeasuring && gPosted.compare_exchange_strong(none, now))
                QCoreApplication::postEvent(target, new QKeyEvent(QEvent::KeyPress, ProbeKey, Qt::NoModifier));
        }
    });
    form->show();
    form->activateWindow();
    const int rc = QApplication::exec();
    const long long ended = NowMicros();
    stop = true;
    poster.join();
    const long peak = PeakKb();
    auto ms = [&](long long At) { return At > 0 ? static_cast<double>(At - start) / 1000.0 : -1.0; };
    std::printf("shown_ms %.0f\ntaken_ms %.0f\nfirst_word_ms %.0f\nlongest_wait_ms %.1f\ncoloured_ms %.0f\n", ms(shown),
                ms(taken), ms(firstWord), static_cast<double>(gLongestWaitUs.load()) / 1000.0, ms(colouredAt));
    std::printf("quit_ms %.0f\nquit_to_end_ms %.0f\npeak_kb %ld\nrc %d\n",
                closed > 0 && quitPosted > 0 ? static_cast<double>(closed - quitPosted) / 1000.0 : -1.0,
                quitPosted > 0 ? static_cast<double>(ended - quitPosted) / 1000.0 : -1.0, peak, rc);
    std::fflush(stdout);
    // The window's teardown is the system's, after the window went.
    std::_Exit(0);
}
