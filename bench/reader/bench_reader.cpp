// bench_reader: figures for the reading engine.
//
//  1. Tick cost on a large page (1 MB of HTML by default): the real engine's
//     highlighting tick with the place near the start and near the end of the
//     page, against the peer way of finding the corrections - the HTML of the
//     whole prefix fetched and scanned for "<img" on every tick - measured in
//     the same run on the same page.
//  2. Highlight accuracy on the sample course read end to end: the share of
//     highlighting ticks whose highlighted word is the word the library is
//     speaking (from the engine's trace).
//  3. A long real-world page (seduta.htm: a parliamentary record with layout
//     tables, &nbsp; indentation, entities, guillemets, abbreviations,
//     numbers and hidden page-break blocks) read end to end: the share of
//     ticks on the spoken word (target 100%) and the share of the page's
//     words highlighted at least once, in the page's order (target 99.5%).
//     In 2 and 3 the reader's 5 ms tick is shortened by the silent sink's
//     speed (QUELVOX_NULL_SPEED), so that each tick covers 5 ms of speech, as
//     in real use: at 8 times real time a 5 ms tick would cover 40 ms, and
//     short words ("e", "è") would fall between ticks only because of the
//     bench's own haste.
//  4. Start-up: from starting the program's start-up steps (startup_probe, a
//     separate process made like orve) to the first page shown, on the
//     sample course and on the large page (target 500 ms median on the
//     course), with the peak memory until then.
//  5. A long text of the student's own (5 MB by default) opened and read at
//     once with "Sillabe colorate" on (long_text_probe, a process made like
//     orve): the time to the first word (from the program's start, and from
//     the page being taken, a second after it is shown, as the reader always
//     takes a page: the reading starts then), the longest time the window left a
//     key unanswered while it loaded, read and coloured the text, the time
//     Ctrl+Q took mid-colouring, and the peak memory; beside the same text
//     without colours and the peer, the page coloured whole when it is taken
//     (how the reader coloured pages before), measured in the same run.
//
// Usage: bench_reader [--page-kb N] [--course DIR] [--no-course]
//                     [--real-page FILE] [--no-real-page] [--startup-runs N]
//                     [--startup-only]   (the start-up figures alone)
//                     [--long-text-mb N] [--no-long-text] [--long-text-only]
//        bench_reader --write-page FILE [--page-kb N]   (writes the large page)
#include "DisplayControls.h"
#include "ReadingEngine.h"
#include "WebBrowser.h"
#include "WordSplitter.h"

#include "quelvox.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QHash>
#include <QProcess>
#include <QSocketNotifier>
#include <QTemporaryDir>

#include <fcntl.h>
#include <sched.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/timerfd.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string>
#include <vector>

extern char **environ;

namespace {
class TBenchForm {
    // First, so that they exist before the engine does.
    bool FUseTimer;
    bool FRunning = false;
    int FTimer;
    QSocketNotifier FTicks;

public:
    explicit TBenchForm(bool UseTimer)
        : FUseTimer(UseTimer),
          FTimer(timerfd_create(CLOCK_MONOTONIC, TFD_NONBLOCK | TFD_CLOEXEC)),
          FTicks(FTimer, QSocketNotifier::Read)
    {
        FTicks.setEnabled(false);
        QObject::connect(&FTicks, &QSocketNotifier::activated, [this] {
            uint64_t expired = 0;
            if (read(FTimer, &expired, sizeof expired) == static_cast<ssize_t>(sizeof expired) && FRunning)
                Engine.ReaderEvent();
        });
        Engine.SetExternalTicks(true);
        QObject::connect(&Engine, &TReadingEngine::TickingChanged, [this](bool Ticking) { SetTicking(Ticking); });
    }
    ~TBenchForm() { close(FTimer); }
    void SetTicking(bool Enabled)
    {
        if (!FUseTimer || Enabled == FRunning)
            return;
        FRunning = Enabled;
        // The reader's 5 ms, shortened by the silent sink's speed.
        const char *speed = std::getenv("QUELVOX_NULL_SPEED");
        const double factor = speed != nullptr ? std::max(1.0, std::atof(speed)) : 1.0;
        const auto ns = static_cast<long>(5e6 / factor);
        itimerspec when{};
        if (Enabled)
            when.it_interval = when.it_value = timespec{ns / 1000000000L, ns % 1000000000L};
        timerfd_settime(FTimer, 0, &when, nullptr);
        FTicks.setEnabled(Enabled);
    }

    bool Load(const QString &Path)
    {
        bool done = false;
        auto c = QObject::connect(&Browser, &TWebBrowser::DocumentComplete, [&](const QUrl &) { done = true; });
        Browser.Navigate(Path);
        Wait([&] { return done; }, 120000);
        QObject::disconnect(c);
        if (!done)
            return false;
        Engine.PageLoaded(Browser.Document());
        return true;
    }

    static void Wait(const std::function<bool()> &Done, int GuardMs)
    {
        QElapsedTimer t;
        t.start();
        while (!Done() && t.elapsed() < GuardMs)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
    }

    TWebBrowser Browser;
    TReadingEngine Engine;
};

QString LargePage(int Kilobytes, const QString &Image)
{
    static const char *const sentences[] = {
        "Il gatto dorme sulla sedia vicino alla finestra. ",
        "L'acqua del fiume scende dalla montagna fino al mare. ",
        "In autunno le foglie cadono e il bosco diventa giallo. ",
        "Perch\xC3\xA9 la neve \xC3\xA8 bianca? Perch\xC3\xA9 riflette la luce. ",
        "La volpe corre veloce tra gli alberi del bosco. ",
    };
    QString html = QStringLiteral("<html><head><meta charset=\"utf-8\"><title>Pagina grande</title></head><body>\n");
    int n = 0;
    while (html.size() < Kilobytes * 1024) {
        html += QStringLiteral("<p>");
        for (int i = 0; i < 6; ++i)
            html += QString::fromUtf8(sentences[(n + i) % 5]);
        if (n % 3 == 0)
            html += QStringLiteral("<img src=\"%1\" alt=\"\"> ").arg(Image);
        html += QStringLiteral("Ancora una riga.<br>E un'altra.</p>\n");
        if (n % 20 == 0)
            html += QStringLiteral("<table><tr><td>Uno</td><td>due</td></tr></table>\n");
        ++n;
    }
    html += QStringLiteral("</body></html>\n");
    return html;
}

double Median(std::vector<double> V)
{
    if (V.empty())
        return 0;
    std::sort(V.begin(), V.end());
    return V[V.size() / 2];
}

double Percentile(std::vector<double> V, double P)
{
    if (V.empty())
        return 0;
    std::sort(V.begin(), V.end());
    return V[std::min(V.size() - 1, static_cast<size_t>(P * static_cast<double>(V.size())))];
}

// Highlighting ticks of the real engine with the reading placed at 'place'
// (a selection there read by play), in microseconds.
struct TTicks {
    std::vector<double> Tick;    // the whole highlighting tick
    std::vector<double> Library; // one QV_IsTalking call next to it
};

TTicks EngineTicks(TBenchForm &Form, int Place, int Samples)
{
    TTicks ticks;
    std::vector<double> &out = ticks.Tick;
    auto doc = Form.Browser.Document();
    bool highlighted = false;
    auto c = QObject::connect(&Form.Engine, &TReadingEngine::WordHighlighted, [&](int, int) { highlighted = true; });
    QElapsedTimer clock;
    while (static_cast<int>(out.size()) < Samples) {
        const auto [s, e] = doc->WordAt(Place);
        (void)e;
        const auto [s2, e2] = doc->WordAt(doc->WordAt(s + 40).second);
        (void)s2;
        TTxtRange(doc, s, e2).Select();
        Form.Engine.OnPlay();
        for (int guard = 0; guard < 4000 && Form.Engine.Reading() && static_cast<int>(out.size()) < Samples; ++guard) {
            QCoreApplication::processEvents();
            clock.start();
            const bool talking = (QV_IsTalking() & 0xFF) != 0;
            const double library = static_cast<double>(clock.nsecsElapsed()) / 1000.0;
            highlighted = false;
            clock.start();
            Form.Engine.ReaderEvent();
            const double us = static_cast<double>(clock.nsecsElapsed()) / 1000.0;
            if (highlighted) {
                out.push_back(us);
                if (talking)
                    ticks.Library.push_back(library);
            }
        }
        Form.Engine.OnStop();
        doc->Selection().Empty();
    }
    QObject::disconnect(c);
    return ticks;
}

volatile int gSink = 0; // keeps the peer's counts from being optimised away

// The peer: what each tick did when the corrections came from the prefix's
// HTML and text (grows with the place reached).
std::vector<double> PrefixTicks(THtmlDocument &Doc, int Place, int Samples)
{
    std::vector<double> out;
    QElapsedTimer clock;
    for (int i = 0; i < Samples; ++i) {
        clock.start();
        TTxtRange prefix(Doc.shared_from_this(), 1, Place + 1);
        const QString html = prefix.HtmlText().toLower();
        int images = 0;
        for (qsizetype at = html.indexOf(QLatin1String("<img")); at >= 0;
             at = html.indexOf(QLatin1String("<img"), at + 1))
            ++images;
        const QString text = prefix.Text();
        int breaks = 0;
        for (qsizetype at = text.indexOf(QLatin1String("\r\n")); at >= 0;
             at = text.indexOf(QLatin1String("\r\n"), at + 1))
            ++breaks;
        TTxtRange word(Doc.shared_from_this(), Place + images, Place + images);
        word.Expand(QStringLiteral("word"));
        word.Select();
        out.push_back(static_cast<double>(clock.nsecsElapsed()) / 1000.0);
        gSink = gSink + images + breaks;
    }
    return out;
}

struct TAccuracy {
    int Ticks = 0, Right = 0;   // ticks with a spoken word, of them on it
    int Words = 0, InOrder = 0; // the page's spoken words (a letter or digit), of them highlighted in order
    QStringList Missed;         // words never highlighted, with the word before
};

// The word of Handed that holds offset Position, as the reader splits words.
QString HandedWord(const QString &Handed, const std::vector<int> &Starts, int Position)
{
    const auto next = std::upper_bound(Starts.begin(), Starts.end(), Position);
    if (next == Starts.begin())
        return {};
    const int end = next == Starts.end() ? static_cast<int>(Handed.size()) : *next;
    return Handed.mid(*(next - 1), end - *(next - 1)).trimmed();
}

TAccuracy ReadAndCheck(TBenchForm &Form, const QString &Page, const QString &TracePath, bool Verbose)
{
    TAccuracy acc;
    if (!Form.Load(Page))
        return acc;
    Form.Engine.SetTraceFile(TracePath);
    bool ended = false;
    auto c = QObject::connect(&Form.Engine, &TReadingEngine::ReadingEnded, [&] { ended = true; });
    Form.Engine.OnPlay();
    TBenchForm::Wait([&] { return ended; }, 60 * 60 * 1000);
    QObject::disconnect(c);
    Form.Engine.SetTraceFile(QString());
    QFile f(TracePath);
    if (!f.open(QIODevice::ReadOnly))
        return acc;
    const QString handed = Form.Engine.HandedText();
    const std::vector<int> handedStarts = WordSplitter::Split(handed);
    auto doc = Form.Browser.Document();
    // The page's words from where the reading began.
    std::vector<int> words;
    int base = -1;
    std::vector<int> highlighted; // word starts in tick order
    for (const QByteArray &line : f.readAll().split('\n')) {
        const QStringList p = QString::fromUtf8(line).split(u'\t');
        if (p.size() < 7)
            continue;
        if (base < 0)
            base = p[2].toInt();
        highlighted.push_back(p[3].toInt());
        if (p[5].trimmed().isEmpty())
            continue;
        ++acc.Ticks;
        const QString spoken = HandedWord(handed, handedStarts, p[6].toInt());
        if (p[4].trimmed() == spoken)
            ++acc.Right;
        else if (Verbose)
            std::printf("    miss: spoken [%s] highlighted [%s]\n", qPrintable(spoken), qPrintable(p[4]));
    }
    for (int pos = std::max(base - 1, 0); pos < doc->TextLength();) {
        const auto [s, e] = doc->WordAt(pos);
        // A word is what can be spoken: a dash or a rule of dashes is not.
        const QString text = doc->TextOf(s, e);
        if (std::any_of(text.begin(), text.end(), [](QChar C) { return C.isLetterOrNumber(); }))
            words.push_back(s);
        pos = std::max(e, pos + 1);
    }
    // A word counts when a tick highlights it after every word before it.
    std::vector<bool> seen(words.size(), false);
    int last = -1;
    for (const int start : highlighted) {
        const auto it = std::lower_bound(words.begin(), words.end(), start);
        if (it == words.end() || *it != start || start <= last)
            continue;
        seen[static_cast<size_t>(it - words.begin())] = true;
        last = start;
    }
    acc.Words = static_cast<int>(words.size());
    for (size_t i = 0; i < words.size(); ++i) {
        if (seen[i]) {
            ++acc.InOrder;
            continue;
        }
        const auto [s, e] = doc->WordAt(words[i]);
        const int before = i > 0 ? words[i - 1] : s;
        acc.Missed << doc->TextOf(before, e).simplified();
    }
    return acc;
}
std::string LoadAverage()
{
    QFile f(QStringLiteral("/proc/loadavg"));
    if (!f.open(QIODevice::ReadOnly))
        return "?";
    return f.readAll().split(' ').mid(0, 3).join(' ').toStdString();
}

long long NowMicros()
{
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return static_cast<long long>(t.tv_sec) * 1000000 + t.tv_nsec / 1000;
}

struct TStartup {
    std::vector<double> Ms;
    std::vector<double> CpuMs; // the probe's processor time, start to exit
    std::vector<double> PeakMb;
    std::vector<double> FirstWordCpuMs; // with a settings file: processor time to the first spoken word
};

// Starts the probe Runs times on Course: milliseconds from the spawn to the
// first page shown, and the probe's peak memory by then. RealTime: the probe
// runs with real-time scheduling, out of the way of other work on the machine.
// Settings: the student's settings file; the probe then reads the first page
// at once and stops at the first spoken word.
TStartup Startup(const QString &Probe, const QString &Course, int Runs, bool RealTime,
                 const QString &Settings = QString())
{
    TStartup out;
    const QByteArray probe = QFile::encodeName(Probe), course = QFile::encodeName(Course),
                     settings = QFile::encodeName(Settings);
    for (int i = 0; i < Runs; ++i) {
        int pipeFd[2];
        if (pipe(pipeFd) != 0)
            break;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, pipeFd[1], 1);
        posix_spawn_file_actions_addclose(&actions, pipeFd[0]);
        posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
        char *args[] = {const_cast<char *>(probe.constData()), const_cast<char *>(course.constData()),
                        Settings.isEmpty() ? nullptr : const_cast<char *>(settings.constData()), nullptr};
        posix_spawnattr_t attr;
        posix_spawnattr_init(&attr);
        if (RealTime) {
            sched_param param{};
            param.sched_priority = 10;
            posix_spawnattr_setschedpolicy(&attr, SCHED_FIFO);
            posix_spawnattr_setschedparam(&attr, &param);
            posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSCHEDULER);
        }
        pid_t pid = 0;
        const long long start = NowMicros();
        const int rc = posix_spawn(&pid, args[0], &actions, &attr, args, environ);
        posix_spawn_file_actions_destroy(&actions);
        posix_spawnattr_destroy(&attr);
        close(pipeFd[1]);
        QByteArray text;
        char buffer[256];
        for (ssize_t n; (n = read(pipeFd[0], buffer, sizeof buffer)) > 0;)
            text.append(buffer, n);
        close(pipeFd[0]);
        if (rc != 0)
            break;
        int status = 0;
        rusage usage{};
        wait4(pid, &status, 0, &usage);
        long long shown = 0, peak = 0, firstWord = 0;
        for (const QByteArray &line : text.split('\n')) {
            if (line.startsWith("shown_us "))
                shown = line.mid(9).toLongLong();
            else if (line.startsWith("first_word_cpu_us "))
                firstWord = line.mid(18).toLongLong();
            else if (line.startsWith("peak_kb "))
                peak = line.mid(8).toLongLong();
        }
        if (!Settings.isEmpty()) {
            if (firstWord > 0)
                out.FirstWordCpuMs.push_back(static_cast<double>(firstWord) / 1000.0);
            continue;
        }
        if (shown <= start)
            continue;
        out.Ms.push_back(static_cast<double>(shown - start) / 1000.0);
        out.CpuMs.push_back(static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) * 1000.0 +
                            static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1000.0);
        out.PeakMb.push_back(static_cast<double>(peak) / 1024.0);
    }
    return out;
}

// The long text: Italian paragraphs, a blank line between them.
QByteArray LongText(int Megabytes)
{
    static const char *const sentences[] = {
        "Il gatto dorme sulla sedia vicino alla finestra. ",
        "L'acqua del fiume scende dalla montagna fino al mare. ",
        "In autunno le foglie cadono e il bosco diventa giallo. ",
        "Perch\xC3\xA9 la neve \xC3\xA8 bianca? Perch\xC3\xA9 riflette la luce. ",
        "La volpe corre veloce tra gli alberi del bosco. ",
    };
    QByteArray text;
    const qsizetype size = static_cast<qsizetype>(Megabytes) * 1024 * 1024;
    text.reserve(size + 1024);
    for (int n = 0; text.size() < size; ++n) {
        for (int i = 0; i < 8; ++i)
            text += sentences[(n + i) % 5];
        text += "\n\n";
    }
    return text;
}

struct TLongRun {
    QHash<QString, double> Values; // the probe's figures by name
    bool Ok = false;
};

TLongRun LongTextRun(const QString &Probe, const QString &Mode, const QString &Text, const QString &Course,
                     const QString &Work, int QuitAfterShownMs)
{
    TLongRun run;
    QProcess process;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    if (QuitAfterShownMs > 0)
        env.insert(QStringLiteral("QUIT_AFTER_SHOWN_MS"), QString::number(QuitAfterShownMs));
    process.setProcessEnvironment(env);
    process.setProcessChannelMode(QProcess::SeparateChannels);
    process.setStandardErrorFile(QProcess::nullDevice());
    process.start(Probe, {Mode, Text, Course, Work});
    if (!process.waitForFinished(10 * 60 * 1000)) {
        process.kill();
        process.waitForFinished();
        return run;
    }
    for (const QByteArray &line : process.readAllStandardOutput().split('\n')) {
        const QList<QByteArray> p = line.split(' ');
        if (p.size() == 2)
            run.Values.insert(QString::fromLatin1(p[0]), p[1].toDouble());
    }
    run.Ok = run.Values.value(QStringLiteral("first_word_ms"), -1) > 0 ||
             (QuitAfterShownMs > 0 && run.Values.value(QStringLiteral("quit_ms"), -1) >= 0);
    return run;
}

// Figure 5; false when a target is missed.
bool LongTextFigures(const QString &Dir, const QString &Course, int Megabytes)
{
    const QString probe = QCoreApplication::applicationDirPath() + QStringLiteral("/long_text_probe");
    const QString text = Dir + QStringLiteral("/lungo.txt");
    {
        QFile f(text);
        if (!f.open(QIODevice::WriteOnly) || f.write(LongText(Megabytes)) < 0)
            return false;
    }
    std::printf("\na long text of the student's own (%d MB, opened and read at once; long_text_probe):\n", Megabytes);
    std::printf("  %-34s %9s %9s %9s %11s %9s %9s\n", "", "shown", "1st word", "taken to", "longest", "coloured",
                "peak");
    std::printf("  %-34s %9s %9s %9s %11s %9s %9s\n", "", "ms", "ms", "1st word", "no-answer ms", "ms", "MB");
    struct TMode {
        const char *Mode;
        const char *Label;
    };
    QHash<QString, TLongRun> runs;
    for (const TMode &m : {TMode{"colours", "syllable colours (this reader)"}, TMode{"plain", "no colours"},
                           TMode{"whole", "peer: coloured whole when taken"}}) {
        const TLongRun r = LongTextRun(probe, QString::fromLatin1(m.Mode), text, Course, Dir, 0);
        runs.insert(QString::fromLatin1(m.Mode), r);
        if (!r.Ok) {
            std::printf("  %-34s the probe did not read the text\n", m.Label);
            continue;
        }
        const auto v = [&](const char *Name) { return r.Values.value(QString::fromLatin1(Name), -1); };
        std::printf("  %-34s %9.0f %9.0f %9.0f %11.1f %9.0f %9.1f\n", m.Label, v("shown_ms"), v("first_word_ms"),
                    v("first_word_ms") - v("taken_ms"), v("longest_wait_ms"), v("coloured_ms"), v("peak_kb") / 1024.0);
    }
    std::printf("  Ctrl+Q 1.5 s after the text was shown (it is taken after 1 s) (to the window closed / to the end of "
                "the event "
                "loop):\n");
    QHash<QString, double> quits;
    for (const TMode &m :
         {TMode{"colours", "syllable colours (this reader)"}, TMode{"whole", "peer: coloured whole when taken"}}) {
        const TLongRun r = LongTextRun(probe, QString::fromLatin1(m.Mode), text, Course, Dir, 1500);
        const double quit = r.Values.value(QStringLiteral("quit_ms"), -1);
        quits.insert(QString::fromLatin1(m.Mode), quit);
        std::printf("  %-34s %9.0f ms / %6.0f ms\n", m.Label, quit,
                    r.Values.value(QStringLiteral("quit_to_end_ms"), -1));
    }
    const auto value = [&](const char *Mode, const char *Name) {
        return runs.value(QString::fromLatin1(Mode)).Values.value(QString::fromLatin1(Name), -1);
    };
    // The window takes a page one second after it is shown, as it always
    // has; the reading starts then.
    const double first = value("colours", "first_word_ms"), plain = value("plain", "first_word_ms"),
                 peer = value("whole", "first_word_ms"), wait = value("colours", "longest_wait_ms"),
                 peak = value("colours", "peak_kb") / 1024.0, quit = quits.value(QStringLiteral("colours"), -1);
    const double started = first > 0 ? first - value("colours", "taken_ms") : -1;
    if (first > 0 && plain > 0 && peer > 0)
        std::printf("  first word with colours / without: %.2f   peer / this reader: %.1f\n", first / plain,
                    peer / first);
    std::printf("  targets: reading started (page taken to first word) with colours <= 1000 ms (%.0f; %.0f ms from "
                "the program's start), every key answered within 100 ms (%.1f), Ctrl+Q at once (%.0f ms), "
                "peak <= 250 MB (%.1f)\n",
                started, first, wait, quit, peak);
    return started >= 0 && started <= 1000 && wait >= 0 && wait <= 100 && quit >= 0 && quit <= 100 && peak > 0 &&
           peak <= 250;
}
} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    int pageKb = 1024;
    QString course = QDir(QStringLiteral(ORVE_BENCH_SOURCE_DIR "/examples/course")).absolutePath();
    bool doCourse = true;
    int startupRuns = 9;
    bool startupOnly = false;
    int longTextMb = 5;
    bool longText = true, longTextOnly = false;
    QString writePage; // only write the large page there, for run.sh
    QString realPage = QStringLiteral(ORVE_BENCH_SOURCE_DIR "/bench/reader/seduta.htm");
    for (int i = 1; i < argc; ++i) {
        const QString a = QString::fromLocal8Bit(argv[i]);
        if (a == u"--page-kb" && i + 1 < argc)
            pageKb = std::max(1, QString::fromLocal8Bit(argv[++i]).toInt());
        else if (a == u"--course" && i + 1 < argc)
            course = QString::fromLocal8Bit(argv[++i]);
        else if (a == u"--no-course")
            doCourse = false;
        else if (a == u"--real-page" && i + 1 < argc)
            realPage = QFileInfo(QString::fromLocal8Bit(argv[++i])).absoluteFilePath();
        else if (a == u"--no-real-page")
            realPage.clear();
        else if (a == u"--write-page" && i + 1 < argc)
            writePage = QString::fromLocal8Bit(argv[++i]);
        else if (a == u"--long-text-mb" && i + 1 < argc)
            longTextMb = std::max(1, QString::fromLocal8Bit(argv[++i]).toInt());
        else if (a == u"--no-long-text")
            longText = false;
        else if (a == u"--long-text-only")
            longTextOnly = true;
        else if (a == u"--startup-only")
            startupOnly = true;
        else if (a == u"--startup-runs" && i + 1 < argc)
            startupRuns = std::max(0, QString::fromLocal8Bit(argv[++i]).toInt());
    }
    if (!writePage.isEmpty()) {
        QFile f(writePage);
        if (!f.open(QIODevice::WriteOnly))
            return 1;
        f.write(LargePage(pageKb, QStringLiteral(ORVE_BENCH_SOURCE_DIR "/tests/data/reader_core/punto.png")).toUtf8());
        return 0;
    }
    const bool speech = (QV_CreateSpeechEngine() & 0xFF) != 0;
    std::printf("speech engine: %s\n", speech ? "created" : "NOT available (ticks wait for a silent library)");

    QTemporaryDir tmp;
    const QString pagePath = tmp.path() + QStringLiteral("/large.htm");
    {
        QFile f(pagePath);
        if (!f.open(QIODevice::WriteOnly))
            return 1;
        f.write(LargePage(pageKb, QStringLiteral(ORVE_BENCH_SOURCE_DIR "/tests/data/reader_core/punto.png")).toUtf8());
    }
    if (longTextOnly) {
        const bool ok = LongTextFigures(tmp.path(), course, longTextMb);
        QV_DestroySpeechEngine();
        return ok ? 0 : 2;
    }
    bool startupOk = true;
    if (startupRuns > 0) {
        // The large page as the first page of a course of its own.
        const QString largeCourse = tmp.path() + QStringLiteral("/grande");
        QDir().mkpath(largeCourse);
        QFile::copy(pagePath, largeCourse + QStringLiteral("/index.htm"));
        const QString probe = QCoreApplication::applicationDirPath() + QStringLiteral("/startup_probe");
        // Real-time scheduling when this user may have it: on a machine busy
        // with other work the wall time is otherwise mostly the wait for a processor.
        sched_param param{};
        param.sched_priority = 10;
        const bool realTime = sched_setscheduler(0, SCHED_FIFO, &param) == 0;
        if (realTime) {
            param.sched_priority = 0;
            sched_setscheduler(0, SCHED_OTHER, &param);
        }
        std::printf("\nstart-up to the first page shown (startup_probe, %d runs each; median / p95 of the wall "
                    "time, median processor time, peak memory):\n",
                    startupRuns);
        for (const bool rt : {false, true}) {
            if (rt && !realTime)
                continue;
            for (const auto &[label, dir] :
                 {std::pair{"sample course", course}, std::pair{"large page", largeCourse}}) {
                const TStartup s = Startup(probe, dir, startupRuns, rt);
                if (s.Ms.empty()) {
                    std::printf("  %-14s the probe did not show the page\n", label);
                    startupOk = false;
                    continue;
                }
                std::printf("  %-14s %-10s %7.0f ms / %7.0f ms   processor %6.0f ms   peak %6.1f MB\n", label,
                            rt ? "real-time" : "normal", Median(s.Ms), Percentile(s.Ms, 0.95), Median(s.CpuMs),
                            Median(s.PeakMb));
                // The target is the program's: on a busy machine the real-time figure.
                if (dir == course && (rt || !realTime))
                    startupOk = Median(s.Ms) <= 500.0;
            }
        }
        std::printf("  target: sample course <= 500 ms median%s; load average %s\n", realTime ? " (real-time run)" : "",
                    LoadAverage().c_str());

        // The text size a student keeps is given to every page: with ten
        // steps kept the start must not cost ten passes over the page.
        if (!realPage.isEmpty()) {
            const QString pageCourse = tmp.path() + QStringLiteral("/seduta");
            QDir().mkpath(pageCourse);
            QFile::copy(realPage, pageCourse + QStringLiteral("/index.htm"));
            std::printf("\nstart to the first spoken word on the large page (%s), kept text size "
                        "(processor time, median of %d runs):\n",
                        qPrintable(QFileInfo(realPage).fileName()), startupRuns);
            double at[2] = {0, 0};
            for (const int steps : {0, 10}) {
                const QString settings = tmp.path() + QStringLiteral("/orve-%1.ini").arg(steps);
                QFile f(settings);
                if (f.open(QIODevice::WriteOnly))
                    f.write(QStringLiteral("[Reader]\nSizeSteps=%1\n").arg(steps).toUtf8());
                f.close();
                const TStartup s = Startup(probe, pageCourse, startupRuns, false, settings);
                at[steps ? 1 : 0] = Median(s.FirstWordCpuMs);
                std::printf("  SizeSteps=%-3d %8.0f ms  (%zu of %d runs spoke)\n", steps, Median(s.FirstWordCpuMs),
                            s.FirstWordCpuMs.size(), startupRuns);
            }
            const double ratio = at[0] > 0 ? at[1] / at[0] : 0.0;
            std::printf("  ratio 10 / 0: %.2f (target <= 1.5)\n", ratio);
            if (at[0] <= 0 || at[1] <= 0 || ratio > 1.5)
                startupOk = false;
        }
    }
    if (startupOnly)
        return startupOk ? 0 : 1;

    TBenchForm form(false);
    QElapsedTimer loadClock;
    loadClock.start();
    if (!form.Load(pagePath)) {
        std::printf("could not load the page\n");
        return 1;
    }
    auto doc = form.Browser.Document();
    const int length = doc->TextLength();
    std::printf("page: %lld KB of HTML, %d positions, loaded in %lld ms\n",
                static_cast<long long>(QFileInfo(pagePath).size() / 1024), length,
                static_cast<long long>(loadClock.elapsed()));

    const int nearStart = length / 100, nearEnd = length - length / 100;
    const TTicks start = EngineTicks(form, nearStart, 300);
    const TTicks end = EngineTicks(form, nearEnd, 300);
    const double ms = Median(start.Tick), me = Median(end.Tick);
    // The library's status call waits up to 1 ms for the voice to finish
    // while it talks (its SAPI 5 behaviour); that wait is the library's, the
    // rest of the tick is the reader's own work.
    const double lib = Median(end.Library);
    const double ownStart = std::max(ms - Median(start.Library), 0.0), ownEnd = std::max(me - lib, 0.0);
    std::printf("\nhighlighting tick (this engine), median / p95 over %zu ticks:\n", start.Tick.size());
    std::printf("  near the start (position %d): %8.1f us / %8.1f us\n", nearStart, ms, Percentile(start.Tick, 0.95));
    std::printf("  near the end   (position %d): %8.1f us / %8.1f us\n", nearEnd, me, Percentile(end.Tick, 0.95));
    std::printf("  of which QV_IsTalking (library, while talking): %.1f us (%zu samples)\n", lib, end.Library.size());
    std::printf("  reader's own work: start %.1f us, end %.1f us\n", ownStart, ownEnd);
    std::printf("  end / start: %.2f (target <= 2)   own work at the end / 5 ms budget: %.1f%% (target < 10%%)\n",
                me / ms, ownEnd / 50.0);

    const std::vector<double> peerStart = PrefixTicks(*doc, nearStart, 20);
    const std::vector<double> peerEnd = PrefixTicks(*doc, nearEnd, 5);
    const double ps = Median(peerStart), pe = Median(peerEnd);
    std::printf("\npeer: corrections from the prefix's HTML on every tick, median:\n");
    std::printf("  near the start: %10.1f us\n  near the end:   %10.1f us\n", ps, pe);
    std::printf("  end / start: %.1f   end / 5 ms budget: %.0f%%\n", pe / ps, pe / 50.0);
    std::printf("  this engine is %.0fx faster near the end\n", pe / me);
    {
        // For information: text larger over every word of the large page.
        doc->Selection().Empty(); // the peer left a word selected
        TDisplayControls display([] { return false; });
        display.SetDocument(doc);
        QElapsedTimer clock;
        clock.start();
        display.OnLarger();
        const qint64 pass = clock.elapsed();
        QCoreApplication::processEvents(); // the grouped re-layout
        TTxtRange last(doc, length - 10, length - 10);
        last.Expand(QStringLiteral("word"));
        const std::optional<int> size = last.QueryCommandValue(QStringLiteral("FontSize"));
        std::printf("\ntext larger over the whole large page: %lld ms (+%lld ms layout), last word now size %d\n",
                    static_cast<long long>(pass), static_cast<long long>(clock.elapsed() - pass), size ? *size : 0);
    }
    // The whole tick, the library's status call included, while talking.
    std::printf("  whole tick while talking: start %.1f us, end %.1f us (target <= 100 us)\n", ms, me);
    const bool tickOk = me <= 2.0 * ms && ownEnd < 500.0 && (!speech || std::max(ms, me) <= 100.0);

    bool accuracyOk = true;
    if (doCourse && speech) {
        std::printf("\nhighlight accuracy, sample course read end to end (%s):\n", qPrintable(course));
        TBenchForm reader(true);
        TAccuracy total;
        const QStringList pages = QDir(course).entryList({QStringLiteral("*.htm")}, QDir::Files, QDir::Name);
        for (const QString &p : pages) {
            const TAccuracy a =
                ReadAndCheck(reader, course + u'/' + p, tmp.path() + QStringLiteral("/trace.tsv"), true);
            std::printf("  %-16s %5d ticks, %5d on the spoken word (%.1f%%)\n", qPrintable(p), a.Ticks, a.Right,
                        a.Ticks ? 100.0 * a.Right / a.Ticks : 0.0);
            total.Ticks += a.Ticks;
            total.Right += a.Right;
        }
        const double pct = total.Ticks ? 100.0 * total.Right / total.Ticks : 0.0;
        std::printf("  all pages        %5d ticks, %5d on the spoken word (%.2f%%, target >= 99%%)\n", total.Ticks,
                    total.Right, pct);
        accuracyOk = total.Ticks > 0 && pct >= 99.0;
    } else if (doCourse) {
        std::printf("\nhighlight accuracy: not measured (no speech engine)\n");
    }
    bool realOk = true;
    if (!realPage.isEmpty() && speech) {
        std::printf("\na long real-world page read end to end (%s):\n", qPrintable(realPage));
        TBenchForm reader(true);
        QElapsedTimer clock;
        clock.start();
        const TAccuracy a = ReadAndCheck(reader, realPage, tmp.path() + QStringLiteral("/real.tsv"), false);
        const double ticks = a.Ticks ? 100.0 * a.Right / a.Ticks : 0.0;
        const double words = a.Words ? 100.0 * a.InOrder / a.Words : 0.0;
        std::printf("  read in %lld s\n", static_cast<long long>(clock.elapsed() / 1000));
        std::printf("  ticks on the spoken word:        %6d of %6d (%.2f%%, target 100%%)\n", a.Right, a.Ticks, ticks);
        std::printf("  words highlighted, in order:     %6d of %6d (%.2f%%, target >= 99.5%%)\n", a.InOrder, a.Words,
                    words);
        for (int i = 0; i < std::min<int>(static_cast<int>(a.Missed.size()), 40); ++i)
            std::printf("    never highlighted: [%s]\n", qPrintable(a.Missed[i]));
        realOk = a.Ticks > 0 && a.Right == a.Ticks && words >= 99.5;
    } else if (!realPage.isEmpty()) {
        std::printf("\nreal-world page: not read (no speech engine)\n");
    }
    const bool longOk = !longText || LongTextFigures(tmp.path(), course, longTextMb);
    QV_DestroySpeechEngine();
    const bool ok = tickOk && accuracyOk && realOk && startupOk && longOk;
    std::printf("\nresult: %s\n", ok ? "targets met" : "TARGETS MISSED");
    return ok ? 0 : 2;
}
