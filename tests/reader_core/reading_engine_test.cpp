// The reading engine with the real library: espeak-ng's Italian voice on the
// silent sink (sped up), the real browser and document, the 5 ms timer.
#include "RowNames.h"
#include "TestForm.h"
#include "TextIndex.h"
#include "TraceSupport.h"
#include "WordSplitter.h"

#include <QTemporaryFile>
#include <QTextStream>

#include <optional>
#include <tuple>

#include <dlfcn.h>
#include <time.h>

namespace {

// Scan mode has no getter among the exports: the call is observed on its way
// into the library (this definition comes first; the real one is called).
std::vector<int32_t> gScanCalls;
} // namespace

extern "C" void QV_SetScan(int32_t Scan)
{
    gScanCalls.push_back(Scan);
    using TSetScan = void (*)(int32_t);
    static const auto real = reinterpret_cast<TSetScan>(dlsym(RTLD_NEXT, "QV_SetScan"));
    if (real != nullptr)
        real(Scan);
}

namespace {
using orve::testing::ReadFinishedTrace;
using orve::testing::TTraceTick;

// The word the library speaks is the word highlighted: the word of the handed
// text that holds the library's position (split by the reader's own word
// rules, "un'immagine" and "3,5" being one word) reads the same as the
// highlighted one. The position is the library's own (QV_GetPosition, trace
// field 2): UTF-16 units for a SAPI 5 voice, bytes of the UTF-8 text for a
// SAPI 4 voice. The handed text is the reading's, so the trace must hold that
// reading's ticks only.
enum class TUnits { Utf16, Bytes };

void ExpectEveryTickOnTheSpokenWord(const std::vector<TTraceTick> &Trace, const QString &Handed, const char *Page,
                                    TUnits Units = TUnits::Utf16)
{
    const std::vector<int> starts = WordSplitter::Split(Handed);
    const QByteArray utf8 = Handed.toUtf8();
    int checked = 0;
    for (const TTraceTick &t : Trace) {
        if (t.Spoken.trimmed().isEmpty())
            continue; // a waiting tick before the voice starts
        const int position =
            Units == TUnits::Utf16 ? t.Position : static_cast<int>(QString::fromUtf8(utf8.left(t.Position)).size());
        EXPECT_EQ(t.Unicode, position) << Page << ": the position in UTF-16 units";
        const auto next = std::upper_bound(starts.begin(), starts.end(), position);
        ASSERT_NE(next, starts.begin()) << Page;
        const int end = next == starts.end() ? static_cast<int>(Handed.size()) : *next;
        const QString word = Handed.mid(*(next - 1), end - *(next - 1)).trimmed();
        EXPECT_EQ(t.Highlighted.trimmed(), word) << Page << ": at " << position;
        ++checked;
    }
    EXPECT_GT(checked, 0) << Page;
}

// The engine again on another configuration, and back to the test
// program's own when it goes.
class TEngineWithConfig {
public:
    explicit TEngineWithConfig(const QByteArray &Config) : FPrevious(qgetenv("QUELVOX_ROOT"))
    {
        QV_DestroySpeechEngine();
        QDir(FRoot.path()).mkpath(QStringLiteral("ZORVELLA"));
        QFile cfg(FRoot.path() + QStringLiteral("/ZORVELLA/SPEECH.CFG"));
        if (cfg.open(QIODevice::WriteOnly))
            cfg.write(Config);
        cfg.close();
        qputenv("QUELVOX_ROOT", FRoot.path().toLocal8Bit());
        Created = (QV_CreateSpeechEngine() & 0xFF) != 0;
    }
    ~TEngineWithConfig()
    {
        QV_DestroySpeechEngine();
        qputenv("QUELVOX_ROOT", FPrevious);
        QV_CreateSpeechEngine();
    }
    bool Created = false;

private:
    QTemporaryDir FRoot;
    QByteArray FPrevious;
};

class ReadingEngineTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(TSpeechEnvironment::Ready()) << "the Italian voice could not be started";
        Form = std::make_unique<TTestForm>();
        ASSERT_TRUE(Trace.open());
        Trace.close();
        ASSERT_TRUE(Form->Engine.SetTraceFile(Trace.fileName()));
    }
    void TearDown() override
    {
        if (!Form)
            return;
        Form->Engine.OnStop();
        Form.reset();
        EXPECT_TRUE(RunUntil([] { return (QV_IsTalking() & 0xFF) == 0; }));
    }
    // Reads a whole page from the start and returns its trace.
    std::vector<TTraceTick> ReadWholePage(const QString &Page)
    {
        EXPECT_TRUE(Form->Load(Page));
        EXPECT_TRUE(Form->Engine.SetTraceFile(Trace.fileName())); // a fresh trace per page
        const int ended = Form->Ended;
        Form->Engine.OnPlay();
        EXPECT_TRUE(Form->WaitEnded(ended)) << Page.toStdString();
        return ReadFinishedTrace(Trace.fileName());
    }
    std::unique_ptr<TTestForm> Form;
    QTemporaryFile Trace;
};

// The system's monotonic clock in microseconds, as the trace's eighth field.
qint64 MonotonicMicros()
{
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<qint64>(now.tv_sec) * 1000000 + now.tv_nsec / 1000;
}

// Trace field 1 is the time since the reading started, in milliseconds;
// field 8 the system's monotonic clock when the tick was written. Both only
// go forward and lie within the reading, whatever the load.
TEST_F(ReadingEngineTest, TraceTimesAreTheReadingsAndTheSystemClocks)
{
    const qint64 before = MonotonicMicros();
    const std::vector<TTraceTick> trace = ReadWholePage(QStringLiteral("page.htm"));
    const qint64 after = MonotonicMicros();
    ASSERT_FALSE(trace.empty());
    for (size_t i = 0; i < trace.size(); ++i) {
        const TTraceTick &t = trace[i];
        ASSERT_EQ(t.Fields, 8) << t.Line.toStdString();
        ASSERT_TRUE(t.MonotonicMicros.has_value());
        EXPECT_GE(*t.MonotonicMicros, before) << t.Line.toStdString();
        EXPECT_LE(*t.MonotonicMicros, after) << t.Line.toStdString();
        EXPECT_GE(t.Ms, 0) << t.Line.toStdString();
        EXPECT_LE(t.Ms, (after - before) / 1000 + 1) << t.Line.toStdString();
        if (i > 0) {
            EXPECT_GE(t.Ms, trace[i - 1].Ms) << t.Line.toStdString();
            EXPECT_GE(*t.MonotonicMicros, *trace[i - 1].MonotonicMicros) << t.Line.toStdString();
        }
    }
    // The reading took time: its ticks are not all stamped at one moment.
    EXPECT_GT(*trace.back().MonotonicMicros, *trace.front().MonotonicMicros);
    EXPECT_GT(trace.back().Ms, trace.front().Ms);
}

TEST_F(ReadingEngineTest, EveryHighlightingTickShowsTheSpokenWord)
{
    for (const char *page : {"page.htm", "help.htm"}) {
        const std::vector<TTraceTick> trace = ReadWholePage(QString::fromLatin1(page));
        ASSERT_GT(trace.size(), 20u) << page;
        ExpectEveryTickOnTheSpokenWord(trace, Form->Engine.HandedText(), page);
        // The whole page was read: its first and last words were spoken, the
        // library's position only moved forward.
        QStringList spoken;
        for (size_t i = 0; i < trace.size(); ++i) {
            spoken << trace[i].Spoken.trimmed();
            if (i > 0) {
                EXPECT_GE(trace[i].Position, trace[i - 1].Position) << page;
            }
            EXPECT_EQ(trace[i].Base, 1) << page << ": the page starts with a word";
        }
        const QString all = spoken.join(u' ');
        EXPECT_TRUE(all.startsWith(page == std::string("page.htm") ? QStringLiteral("Il") : QStringLiteral("Premi")));
        // (the voice reports no word of its own for the closing «sempre»)
        EXPECT_TRUE(
            all.contains(page == std::string("page.htm") ? QStringLiteral("volte") : QStringLiteral("fermare.")))
            << all.toStdString();
        // The end of the reading: nothing highlighted, play enabled, no place.
        EXPECT_FALSE(Form->Engine.Reading());
        EXPECT_FALSE(Form->Engine.Started());
        EXPECT_EQ(Form->Engine.Position(), 0);
        EXPECT_TRUE(Form->ButtonPlay.isEnabled());
        EXPECT_EQ(Form->Browser.Document()->Selection().Type(), QStringLiteral("None"));
        EXPECT_TRUE(Form->Errors.isEmpty());
    }
}

// A page's hidden page-break block and hidden note are neither handed to the
// voice nor highlighted; the words after them are, on the spoken word.
TEST_F(ReadingEngineTest, HiddenContentIsNotRead)
{
    const std::vector<TTraceTick> trace = ReadWholePage(QStringLiteral("hidden.htm"));
    EXPECT_EQ(Form->Engine.HandedText(), QStringLiteral("Il Senato approva il testo. La Camera lo esamina domani. "));
    ExpectEveryTickOnTheSpokenWord(trace, Form->Engine.HandedText(), "hidden.htm");
    QStringList highlighted;
    for (const TTraceTick &t : trace)
        highlighted << t.Highlighted.trimmed();
    EXPECT_TRUE(highlighted.contains(QStringLiteral("domani."))) << highlighted.join(u' ').toStdString();
    EXPECT_FALSE(highlighted.contains(QStringLiteral("Pag."))) << highlighted.join(u' ').toStdString();
}

// A SAPI 4 voice counts its positions in bytes of the 8-bit text; every
// accented letter before the word would move the highlight one character on.
// The highlight follows the position in UTF-16 units, as exact as with a
// SAPI 5 voice, on a page full of accents.
TEST_F(ReadingEngineTest, EveryTickOnTheSpokenWordWithASapi4Voice)
{
    TEngineWithConfig engine("[Advanced]\nSAPI4=1\n[Languages]\n1040=1\n[1040]\nItalian=1\n"
                             "[Italian-1040]\nSAPI=4\n");
    ASSERT_TRUE(engine.Created);
    const std::vector<TTraceTick> trace = ReadWholePage(QStringLiteral("accents.htm"));
    ASSERT_GT(trace.size(), 20u);
    ExpectEveryTickOnTheSpokenWord(trace, Form->Engine.HandedText(), "accents.htm", TUnits::Bytes);
}

TEST_F(ReadingEngineTest, HandsTheCleanedPageTextToTheLibrary)
{
    ReadWholePage(QStringLiteral("page.htm"));
    const QString body = Form->Browser.Document()->Body().InnerText();
    // The engine signals the text before it is cleaned.
    EXPECT_EQ(Form->Handed, QStringList{body});
    QString cleaned = body;
    cleaned.remove(u'\r');
    cleaned.replace(u'\n', u' ');
    EXPECT_EQ(Form->Engine.HandedText(), cleaned);
    EXPECT_FALSE(Form->Engine.HandedText().contains(QChar(0xFFFC)));
}

TEST_F(ReadingEngineTest, ImagesBeforeTheWordAreCounted)
{
    ASSERT_TRUE(Form->Load(QStringLiteral("page.htm")));
    int maxImages = 0;
    QObject::connect(&Form->Engine, &TReadingEngine::WordHighlighted,
                     [&](int, int) { maxImages = std::max(maxImages, Form->Engine.ImageCount()); });
    const int ended = Form->Ended;
    Form->Engine.OnPlay();
    ASSERT_TRUE(Form->WaitEnded(ended));
    EXPECT_EQ(maxImages, 1);
}

// A long text goes to the voice a piece at a time (here pieces of 80
// characters, in a real text 32768), and the pieces follow one another as one
// reading: together they are the whole text, each ends where a paragraph or
// a sentence does (a sentence longer than half a piece after a word), every tick is on the word spoken from its piece, and the
// reading ends once, at the text's last word. A pause in a later piece
// resumes at its word and reads on through the pieces after it.
class PiecesTest : public ReadingEngineTest, public ::testing::WithParamInterface<bool> {};

TEST_P(PiecesTest, ALongTextIsReadPieceAfterPiece)
{
    const bool pause = GetParam();
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("lungo.txt"));
    {
        QFile f(file);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("Il gatto dorme sulla sedia. La volpe corre nel bosco.\n\n"
                "L'acqua del fiume scende dalla montagna fino al mare, e poi torna su come pioggia leggera.\n\n"
                "In autunno le foglie cadono. Il bosco diventa giallo e rosso.\n\n"
                "Perch\xC3\xA9 la neve \xC3\xA8 bianca? Perch\xC3\xA9 riflette la luce del sole.\n");
    }
    ASSERT_TRUE(Form->Load(file));
    Form->Engine.SetHandPiece(80);
    auto doc = Form->Browser.Document();
    const QString whole = doc->TextOf(0, doc->TextLength());
    QStringList cleaned; // the cleaned text of each piece, by its base place
    std::vector<int> bases;
    QObject::connect(&Form->Engine, &TReadingEngine::TextHanded, [&](const QString &) {
        cleaned << Form->Engine.HandedText();
        bases.push_back(Form->Engine.BaseOffset());
    });
    std::vector<int> starts;
    QObject::connect(&Form->Engine, &TReadingEngine::WordHighlighted, [&](int S, int) { starts.push_back(S); });
    const int ended = Form->Ended;
    Form->Engine.OnPlay();
    int pausedAt = -1;
    qsizetype resumedPiece = -1;
    if (pause) {
        // Paused once the third piece is being spoken, then Play.
        ASSERT_TRUE(RunUntil([&] { return bases.size() >= 3 && starts.back() >= bases[2] - 1; }));
        Form->Engine.OnPause();
        ASSERT_TRUE(Form->Engine.Paused());
        pausedAt = Form->Engine.Position();
        ASSERT_GT(pausedAt, 0);
        starts.clear();
        resumedPiece = Form->Handed.size();
        Form->Engine.OnPlay();
    }
    ASSERT_TRUE(Form->WaitEnded(ended));
    QCoreApplication::processEvents();
    EXPECT_EQ(Form->Ended, ended + 1) << "one reading";
    ASSERT_GE(Form->Handed.size(), 4) << "pieces of at most 80 characters";

    if (!pause) {
        EXPECT_EQ(Form->Handed.join(QString()), whole) << "the pieces are the whole text";
    } else {
        // Resumed: the text from the paused word on, again in pieces.
        const int word = doc->WordAt(pausedAt - 1).first;
        ASSERT_LT(resumedPiece, Form->Handed.size());
        EXPECT_EQ(Form->Handed.mid(resumedPiece).join(QString()), doc->TextOf(word, doc->TextLength()));
        ASSERT_FALSE(starts.empty());
        EXPECT_GE(starts.front(), word) << "never an earlier word than the paused one";
    }
    QStringList ends;
    for (qsizetype i = 0; i + 1 < cleaned.size(); ++i) {
        const QString &piece = cleaned[i];
        EXPECT_LE(piece.size(), 80);
        EXPECT_TRUE(piece.endsWith(u' ')) << "piece " << i << " ends inside a word: " << piece.toStdString();
        ends << piece.right(4);
    }
    // Where a paragraph or a sentence ends in a piece's second half, it is
    // cut there, not at any word.
    if (!pause) {
        EXPECT_EQ(ends, (QStringList{QStringLiteral("co. "), QStringLiteral("ome "), QStringLiteral("so. ")}))
            << ends.join(u'|').toStdString();
    }
    // The highlight goes forward through the pieces and ends on the last word.
    EXPECT_TRUE(std::is_sorted(starts.begin(), starts.end()));
    ASSERT_FALSE(starts.empty());
    EXPECT_EQ(doc->TextOf(doc->WordAt(starts.back()).first, doc->WordAt(starts.back()).second).trimmed(),
              QStringLiteral("sole."));
    // Every tick on the word spoken from its own piece.
    const std::vector<TTraceTick> trace = ReadFinishedTrace(Trace.fileName());
    for (size_t k = 0; k < bases.size(); ++k) {
        std::vector<TTraceTick> own;
        std::copy_if(trace.begin(), trace.end(), std::back_inserter(own),
                     [&](const TTraceTick &T) { return T.Base == bases[k]; });
        if (!own.empty())
            ExpectEveryTickOnTheSpokenWord(own, cleaned[static_cast<qsizetype>(k)], "lungo.txt");
    }
    EXPECT_TRUE(Form->Errors.isEmpty());
}

INSTANTIATE_TEST_SUITE_P(Engine, PiecesTest, ::testing::Bool(), [](const ::testing::TestParamInfo<bool> &Info) {
    return std::string(Info.param ? "PausedInAPieceAndResumed" : "ReadThrough");
});

// Resuming after a pause, with Pause again or with Play.
class PauseResumeTest : public ReadingEngineTest, public ::testing::WithParamInterface<const char *> {};

TEST_P(PauseResumeTest, ResumesOnTheSameWord)
{
    ASSERT_TRUE(Form->Load(QStringLiteral("page.htm")));
    int lastStart = -1;
    QObject::connect(&Form->Engine, &TReadingEngine::WordHighlighted, [&](int S, int) { lastStart = S; });
    Form->Engine.OnPlay();
    // Pause on a word after the image, while the voice speaks it.
    ASSERT_TRUE(RunUntil([&] { return lastStart >= 46 && (QV_IsTalking() & 0xFF); }));
    Form->Engine.OnPause();
    ASSERT_TRUE(Form->Engine.Paused());
    EXPECT_FALSE(Form->Engine.Reading());
    EXPECT_TRUE(Form->Engine.Started());
    EXPECT_TRUE(Form->ButtonPlay.isEnabled());
    EXPECT_EQ(Form->Browser.Document()->Selection().Type(), QStringLiteral("None"));
    const int place = Form->Engine.Position();
    ASSERT_GT(place, 0);
    const auto [wordStart, wordEnd] = Form->Browser.Document()->WordAt(place - 1);
    const QString word = Form->Browser.Document()->TextOf(wordStart, wordEnd).trimmed();

    lastStart = -1;
    ASSERT_TRUE(Form->Engine.SetTraceFile(Trace.fileName())); // the resumed reading's ticks only
    if (QString::fromLatin1(GetParam()) == u"Pause")
        Form->Engine.OnPause();
    else
        Form->Engine.OnPlay();
    ASSERT_TRUE(RunUntil([&] { return lastStart >= 0; }));
    // The voice is given the text from that word on; the first highlight is
    // that word, unless a starved machine let it pass between two ticks (then
    // a later one, never an earlier one).
    EXPECT_TRUE(Form->Engine.HandedText().startsWith(word)) << Form->Engine.HandedText().toStdString();
    EXPECT_GE(lastStart, wordStart) << word.toStdString();
    EXPECT_TRUE(Form->Engine.HandedText().endsWith(QStringLiteral("«sempre». ")));
    EXPECT_FALSE(Form->Engine.Paused());
    // The rest of the page is read to its end; the highlight stays on the
    // spoken word throughout.
    const int ended = Form->Ended;
    ASSERT_TRUE(Form->WaitEnded(ended));
    ExpectEveryTickOnTheSpokenWord(ReadFinishedTrace(Trace.fileName()), Form->Engine.HandedText(), "page.htm resumed");
}

INSTANTIATE_TEST_SUITE_P(Engine, PauseResumeTest, ::testing::Values("Pause", "Play"));

// A selection made while paused is what the student wants read next: it wins
// over the remembered place, whichever button resumes.
TEST_P(PauseResumeTest, ASelectionMadeWhilePausedWins)
{
    ASSERT_TRUE(Form->Load(QStringLiteral("page.htm")));
    auto doc = Form->Browser.Document();
    std::vector<std::pair<int, int>> words;
    QObject::connect(&Form->Engine, &TReadingEngine::WordHighlighted, [&](int S, int E) { words.emplace_back(S, E); });
    Form->Engine.OnPlay();
    ASSERT_TRUE(RunUntil([&] { return !words.empty() && words.back().first >= 46 && (QV_IsTalking() & 0xFF); }));
    Form->Engine.OnPause();
    ASSERT_TRUE(Form->Engine.Paused());

    TTxtRange(doc, 4, 7).Select(); // inside "gatto", before the paused place
    words.clear();
    const int ended = Form->Ended;
    if (QString::fromLatin1(GetParam()) == u"Pause")
        Form->Engine.OnPause();
    else
        Form->Engine.OnPlay();
    ASSERT_TRUE(Form->WaitEnded(ended));
    EXPECT_EQ(Form->Engine.HandedText(), QStringLiteral("gatto "));
    EXPECT_TRUE(Form->Engine.FromSelection());
    ASSERT_FALSE(words.empty());
    for (const auto &[s, e] : words)
        EXPECT_EQ(std::make_pair(s, e), std::make_pair(3, 9));
    // The selection's reading ends the paused one: the next play reads the
    // page from its start.
    EXPECT_FALSE(Form->Engine.Paused());
    EXPECT_FALSE(Form->Engine.Started());
    EXPECT_EQ(Form->Engine.Position(), 0);
}

TEST_F(ReadingEngineTest, ASelectionReadsOnlyItsWords)
{
    ASSERT_TRUE(Form->Load(QStringLiteral("page.htm")));
    auto doc = Form->Browser.Document();
    TTxtRange(doc, 12, 19).Select(); // "ulla se": widened to "sulla sedia."
    std::vector<std::pair<int, int>> words;
    QObject::connect(&Form->Engine, &TReadingEngine::WordHighlighted, [&](int S, int E) { words.emplace_back(S, E); });
    const int ended = Form->Ended;
    Form->Engine.OnPlay();
    ASSERT_TRUE(Form->WaitEnded(ended));
    EXPECT_EQ(Form->Engine.HandedText(), QStringLiteral("sulla sedia."));
    EXPECT_TRUE(Form->Engine.FromSelection());
    ASSERT_FALSE(words.empty());
    for (const auto &[s, e] : words) {
        EXPECT_GE(s, 11);
        EXPECT_LE(e, 23);
    }
    const std::vector<TTraceTick> ticks = ReadFinishedTrace(Trace.fileName());
    ExpectEveryTickOnTheSpokenWord(ticks, Form->Engine.HandedText(), "selection");
    ASSERT_FALSE(ticks.empty());
    EXPECT_EQ(ticks.front().Base, 12);

    // The next play without a selection reads the page from its start.
    Form->Engine.OnPlay();
    ASSERT_TRUE(Form->WaitTalking());
    EXPECT_FALSE(Form->Engine.FromSelection());
    EXPECT_TRUE(Form->Engine.HandedText().startsWith(QStringLiteral("Il gatto")));
}

// Stop removes the highlight, so the next start does not take the last
// highlighted word for a selection of the user's.
TEST_F(ReadingEngineTest, StopThenPauseStartsOverFromThePageStart)
{
    ASSERT_TRUE(Form->Load(QStringLiteral("page.htm")));
    int lastStart = -1;
    QObject::connect(&Form->Engine, &TReadingEngine::WordHighlighted, [&](int S, int) { lastStart = S; });
    Form->Engine.OnPlay();
    EXPECT_FALSE(Form->ButtonPlay.isEnabled());
    ASSERT_TRUE(RunUntil([&] { return lastStart >= 11 && (QV_IsTalking() & 0xFF); }));
    Form->Engine.OnStop();
    EXPECT_FALSE(QV_IsTalking() & 0xFF);
    EXPECT_FALSE(Form->Engine.Reading());
    EXPECT_EQ(Form->Engine.Position(), 0);
    EXPECT_TRUE(Form->Engine.Started());
    EXPECT_TRUE(Form->ButtonPlay.isEnabled());
    EXPECT_FALSE(Form->ReaderTimer.isActive());
    EXPECT_EQ(Form->Browser.Document()->Selection().Type(), QStringLiteral("None"));

    lastStart = -1;
    Form->Engine.OnPause();
    ASSERT_TRUE(RunUntil([&] { return lastStart >= 0 && (QV_IsTalking() & 0xFF); }));
    EXPECT_EQ(lastStart, 0);
    EXPECT_TRUE(Form->Engine.HandedText().startsWith(QStringLiteral("Il gatto")));
}

TEST_F(ReadingEngineTest, PauseBeforeAnyReadingDoesNothing)
{
    ASSERT_TRUE(Form->Load(QStringLiteral("page.htm")));
    Form->Engine.OnPause();
    EXPECT_FALSE(Form->Engine.Reading());
    EXPECT_FALSE(Form->ReaderTimer.isActive());
}

// Pause pressed just after Play, before the voice has said anything (its
// first word is already highlighted then, or the text not yet handed over):
// the reading pauses at its first word, as later, and Play goes on from it.
// Taken as "not talking, so start reading", it was lost, and the reading
// went on.
TEST_F(ReadingEngineTest, PauseBeforeTheVoiceStartsPausesAtTheFirstWord)
{
    ASSERT_TRUE(Form->Load(QStringLiteral("page.htm")));
    Form->Engine.OnPlay();
    ASSERT_TRUE(Form->Engine.Reading());
    ASSERT_EQ(QV_IsTalking() & 0xFF, 0);
    Form->Engine.OnPause();
    EXPECT_TRUE(Form->Engine.Paused());
    EXPECT_FALSE(Form->Engine.Reading());
    EXPECT_TRUE(Form->ButtonPlay.isEnabled());
    // Nothing is spoken meanwhile.
    RunUntil([] { return false; }, 100);
    EXPECT_EQ(QV_IsTalking() & 0xFF, 0);
    EXPECT_TRUE(Form->Engine.Paused());

    std::vector<int> starts;
    QObject::connect(&Form->Engine, &TReadingEngine::WordHighlighted, [&](int S, int) { starts.push_back(S); });
    const int ended = Form->Ended;
    Form->Engine.OnPlay();
    ASSERT_TRUE(Form->WaitEnded(ended));
    ASSERT_FALSE(starts.empty());
    const auto doc = Form->Browser.Document();
    EXPECT_EQ(doc->TextOf(doc->WordAt(starts.front()).first, doc->WordAt(starts.front()).second).trimmed(),
              QStringLiteral("Il"));
    EXPECT_TRUE(Form->Engine.HandedText().startsWith(QStringLiteral("Il "))) << Show(Form->Engine.HandedText());
}

// Between following a link and taking the next page the engine still holds
// the old page: Space on Pause meanwhile must not read it (its words would be
// highlighted on the new page), whether the reading was going or paused.
TEST_F(ReadingEngineTest, PauseWhileTheNextPageLoadsReadsNothing)
{
    for (const bool pausedFirst : {false, true}) {
        SCOPED_TRACE(pausedFirst ? "paused" : "reading");
        ASSERT_TRUE(Form->Load(QStringLiteral("page.htm")));
        int lastStart = -1;
        const QMetaObject::Connection seen = QObject::connect(&Form->Engine, &TReadingEngine::WordHighlighted,
                                                              [&](int Start, int) { lastStart = Start; });
        Form->Engine.OnPlay();
        ASSERT_TRUE(RunUntil([&] { return lastStart >= 0; }));
        if (pausedFirst) {
            Form->Engine.OnPause();
            ASSERT_TRUE(Form->Engine.Paused());
        }
        const qsizetype handed = Form->Handed.size();
        Form->Engine.BeforeNavigate();
        Form->Engine.OnPause();
        EXPECT_FALSE(Form->Engine.Reading());
        EXPECT_FALSE(TReadingEngine::LibraryTalking());
        EXPECT_EQ(Form->Handed.size(), handed);
        QObject::disconnect(seen);
        Form->Engine.OnStop();
    }
}

// A page with no word to read: Play says so at once (NothingToRead) and the
// loop does not start, so Play stays usable; a page with words afterwards
// reads as ever.
struct TNothingCase {
    const char *Label;
    const char *File; // written in the test's folder; "" = the fixture blank.htm
    QByteArray Contents;
};
void PrintTo(const TNothingCase &Row, std::ostream *Out)
{
    *Out << Row.Label;
}
class NothingToReadTest : public ReadingEngineTest, public ::testing::WithParamInterface<TNothingCase> {};

TEST_P(NothingToReadTest, PlaySaysSoAndStaysUsable)
{
    QTemporaryDir dir;
    QString page = QStringLiteral("blank.htm");
    if (*GetParam().File != 0) {
        page = dir.filePath(QString::fromLatin1(GetParam().File));
        QFile file(page);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(GetParam().Contents);
        file.close();
        QFile::copy(Fixture(QStringLiteral("punto.png")), dir.filePath(QStringLiteral("punto.png")));
    }
    ASSERT_TRUE(Form->Load(page));
    for (int press = 1; press <= 2; ++press) {
        Form->Engine.OnPlay();
        EXPECT_EQ(Form->NothingRead, press);
        EXPECT_FALSE(Form->Engine.Reading());
        EXPECT_FALSE(Form->Engine.Ticking());
        EXPECT_FALSE(Form->ReaderTimer.isActive());
        EXPECT_TRUE(Form->ButtonPlay.isEnabled());
        EXPECT_TRUE(Form->Handed.isEmpty());
    }
    // Pause and Stop have nothing to act on.
    Form->Engine.OnPause();
    EXPECT_FALSE(Form->Engine.Reading());
    Form->Engine.OnStop();
    EXPECT_EQ(Form->Ended, 0);

    ASSERT_TRUE(Form->Load(QStringLiteral("page.htm")));
    const int ended = Form->Ended;
    Form->Engine.OnPlay();
    ASSERT_TRUE(Form->WaitEnded(ended));
    EXPECT_TRUE(Form->Engine.HandedText().startsWith(QStringLiteral("Il gatto")));
    EXPECT_EQ(Form->NothingRead, 2);
}

INSTANTIATE_TEST_SUITE_P(
    Engine, NothingToReadTest,
    ::testing::Values(TNothingCase{"only_a_picture", "", {}}, TNothingCase{"empty_text", "vuoto.txt", {}},
                      TNothingCase{"blank_text", "spazi.txt", " \n\n\t  \r\n   "},
                      TNothingCase{"breaks_and_pictures", "righe.htm",
                                   "<html><body><p><br><br>&nbsp;<img src=\"punto.png\"></p><p> </p></body></html>"}),
    [](const ::testing::TestParamInfo<TNothingCase> &info) { return std::string(info.param.Label); });

TEST_F(ReadingEngineTest, PlayBeforeAPageIsTakenDoesNothing)
{
    Form->Engine.OnPlay();
    EXPECT_FALSE(Form->Engine.Reading());
    EXPECT_TRUE(Form->ButtonPlay.isEnabled());
}

TEST_F(ReadingEngineTest, AFailingTickClearsItsGuard)
{
    ASSERT_TRUE(Form->Load(QStringLiteral("page.htm")));
    Form->Engine.OnPlay();
    ASSERT_TRUE(Form->WaitTalking());
    const auto doc = Form->Browser.Document();
    Form->Engine.PageLoaded(nullptr); // every document operation now fails
    ASSERT_TRUE(RunUntil([&] { return Form->Errors.size() >= 3; }));
    Form->Engine.PageLoaded(doc);
    int highlighted = 0;
    QObject::connect(&Form->Engine, &TReadingEngine::WordHighlighted, [&](int, int) { ++highlighted; });
    ASSERT_TRUE(RunUntil([&] { return highlighted > 0; }));
}

TEST_F(ReadingEngineTest, LeavingThePageStopsATalkingVoice)
{
    ASSERT_TRUE(Form->Load(QStringLiteral("page.htm")));
    Form->Engine.OnPlay();
    ASSERT_TRUE(Form->WaitTalking());
    ASSERT_TRUE(RunUntil([&] { return Form->Engine.Position() > 0; }));
    Form->Engine.BeforeNavigate();
    EXPECT_FALSE(QV_IsTalking() & 0xFF);
    EXPECT_FALSE(Form->Engine.Reading());
    EXPECT_EQ(Form->Engine.Position(), 0);
    EXPECT_TRUE(Form->ButtonPlay.isEnabled());
}

// The text handed over, the voice not started yet: leaving the page ends the
// reading, so the old page's words are never highlighted on the new one.
TEST_F(ReadingEngineTest, LeavingThePageBeforeTheVoiceStartsEndsTheReading)
{
    ASSERT_TRUE(Form->Load(QStringLiteral("page.htm")));
    Form->Engine.SetExternalTicks(true);
    Form->Engine.OnPlay();
    Form->Engine.ReaderEvent(); // hands the text over
    ASSERT_EQ(Form->Handed.size(), 1);
    QV_StopTalk(); // as before the voice starts: the engine still waits for it
    ASSERT_TRUE(Form->Engine.Reading());
    Form->Engine.BeforeNavigate();
    EXPECT_FALSE(Form->Engine.Reading());
    EXPECT_FALSE(QV_IsTalking() & 0xFF);
    EXPECT_TRUE(Form->ButtonPlay.isEnabled());
    Form->Engine.SetExternalTicks(false);
}

TEST_F(ReadingEngineTest, LeavingAPausedPageResumesTheNewPageFromItsStart)
{
    ASSERT_TRUE(Form->Load(QStringLiteral("page.htm")));
    Form->Engine.OnPlay();
    ASSERT_TRUE(RunUntil([&] { return Form->Engine.Position() > 12 && (QV_IsTalking() & 0xFF); }));
    Form->Engine.OnPause();
    ASSERT_TRUE(Form->Engine.Paused());
    Form->Engine.BeforeNavigate(); // nothing talks: nothing to stop
    EXPECT_TRUE(Form->Engine.Paused());
    ASSERT_TRUE(Form->Load(QStringLiteral("help.htm")));
    EXPECT_EQ(Form->Engine.Position(), 0);
    Form->Engine.OnPause();
    ASSERT_TRUE(Form->WaitTalking());
    EXPECT_TRUE(Form->Engine.HandedText().startsWith(QStringLiteral("Premi il tasto")));
}

struct TSpeedCase {
    const char *Name;
    int Value, Minimum, Default, Maximum, Expected;
};

using orve::testing::PrintTo;

class SpeedTest : public ::testing::TestWithParam<TSpeedCase> {};

TEST_P(SpeedTest, Maps)
{
    const TSpeedCase &c = GetParam();
    EXPECT_EQ(TReadingEngine::SpeedFromRange(c.Value, c.Minimum, c.Default, c.Maximum), c.Expected);
}

INSTANTIATE_TEST_SUITE_P(
    Speed, SpeedTest,
    ::testing::Values(TSpeedCase{"FiveOfTenUp", 5, -10, 0, 10, 5}, TSpeedCase{"ThreeDown", -3, -10, 0, 10, -3},
                      TSpeedCase{"ThreeDownFromFiveTruncates", -3, -10, 5, 10, 1},
                      TSpeedCase{"ZeroIsTheDefault", 0, -10, 7, 10, 7},
                      TSpeedCase{"MinusTenIsTheMinimum", -10, -10, 3, 10, -10},
                      TSpeedCase{"TenIsTheMaximum", 10, -10, 3, 10, 10},
                      TSpeedCase{"BeyondTheRangeIsLeftToTheLibrary", 20, -10, 0, 10, 20},
                      TSpeedCase{"HugeValuesDoNotOverflow", 2000000000, 0, 100, 2000000000, 2147483647}),
    orve::testing::RowName);

// The speed step maps onto the current voice's own range: -10..10 around a
// default of 5 goes down in steps of 1.5 and up in steps of 0.5, truncated.
TEST_F(ReadingEngineTest, VelocitaSetsTheVoiceSpeed)
{
    // A default speed that is not the middle of the range: each half-range
    // has its own step.
    TEngineWithConfig engine("[Advanced]\nSAPI5=1\n[Languages]\n1040=1\n[1040]\nItalian=1\n"
                             "[Italian-1040]\nDefaultSpeed=5\n");
    ASSERT_TRUE(engine.Created);
    ASSERT_EQ(QV_GetMinSpeed(), -10);
    ASSERT_EQ(QV_GetDefaultSpeed(), 5);
    ASSERT_EQ(QV_GetMaxSpeed(), 10);
    const std::pair<int, int> cases[] = {{0, 5}, {-3, 1}, {3, 6}, {-10, -10}, {10, 10}, {50, 10}, {-50, -10}};
    for (const auto &[value, speed] : cases) {
        Form->Engine.SetSpeedStep(value);
        EXPECT_EQ(QV_GetSpeed(), speed) << value;
    }
}

TEST_F(ReadingEngineTest, ScanditoSendsTheScanFlag)
{
    gScanCalls.clear();
    Form->Engine.SetScan(true);
    Form->Engine.SetScan(false);
    EXPECT_EQ(gScanCalls, (std::vector<int32_t>{1, 0}));
}

// A document that is not an HTML page: plain text on page images, as a PDF
// or a scanned page gives it. Lines end in breaks, U+FFFC stands for a
// picture; each line is a row of 7-point letters, 14 points apart, 20 lines
// a page. No browser, no text document: the engine sees only the interface.
class TPlainPages : public TReadableDocument {
public:
    explicit TPlainPages(QString Text) : FIndex(Text.replace(u'\n', QChar(0x2029))) {}

    int TextLength() override { return FIndex.Length(); }
    QString TextOf(int From, int To) override { return FIndex.TextOf(From, To); }
    int PositionOfTextOffset(int From, int Offset) override { return FIndex.PositionOfTextOffset(From, Offset); }
    TTextCounts CountsBetween(int From, int To) override { return FIndex.CountsBetween(From, To); }
    std::pair<int, int> WordAt(int Pos) override { return FIndex.WordAt(Pos); }
    bool IsBlankWord(int Pos) override { return FIndex.IsBlankWord(Pos); }
    std::pair<int, int> SentenceAt(int Pos) override { return FIndex.SentenceAt(Pos); }
    std::pair<int, int> SelectionBounds() const override { return FSelection; }
    void SetSelection(int Start, int End, bool) override
    {
        Start = std::clamp(Start, 0, FIndex.Length());
        FSelection = {Start, std::clamp(End, Start, FIndex.Length())};
    }
    TShownPlace ShownAt(int Start, int End) override
    {
        TShownPlace place;
        int line = 0, column = 0;
        for (int i = 0; i < End && i < FIndex.Length(); ++i) {
            if (TTextIndex::IsBreak(FIndex.Raw()[i])) {
                ++line;
                column = 0;
                continue;
            }
            if (i >= Start) {
                const QRectF letter(column * 7.0, (line % 20) * 14.0, 7.0, 12.0);
                if (place.Boxes.empty() || place.Boxes.back().Box.bottom() != letter.bottom())
                    place.Boxes.push_back({line / 20, letter});
                else
                    place.Boxes.back().Box |= letter;
            }
            ++column;
        }
        return place;
    }

private:
    TTextIndex FIndex;
    std::pair<int, int> FSelection{0, 0};
};

TEST_F(ReadingEngineTest, ReadsADocumentThatIsNotHtml)
{
    const QString text = QStringLiteral("Il cane corre nel prato.\nLa gatta dorme sul divano, vicino alla "
                                        "finestra.\n\uFFFC Poi arriva la sera e tutti tornano a casa.");
    auto doc = std::make_shared<TPlainPages>(text);
    Form->Engine.PageLoaded(doc);
    std::vector<std::pair<int, int>> words;
    int images = 0;
    QObject::connect(&Form->Engine, &TReadingEngine::WordHighlighted, [&](int S, int E) {
        // The word highlighted is the document's selection.
        EXPECT_EQ(doc->SelectionBounds(), std::make_pair(S, E));
        words.emplace_back(S, E);
        images = std::max(images, Form->Engine.ImageCount());
    });
    const int ended = Form->Ended;
    Form->Engine.OnPlay();
    ASSERT_TRUE(Form->WaitEnded(ended));
    EXPECT_TRUE(Form->Errors.isEmpty()) << Form->Errors.join(u' ').toStdString();

    // Breaks are spaces to the voice, the picture is nothing.
    QString handed = text;
    handed.replace(u'\n', u' ').remove(QChar(0xFFFC));
    EXPECT_EQ(Form->Engine.HandedText(), handed);
    EXPECT_EQ(Form->Handed, QStringList{doc->TextOf(0, doc->TextLength())});
    const std::vector<TTraceTick> trace = ReadFinishedTrace(Trace.fileName());
    ASSERT_GT(trace.size(), 10u);
    ExpectEveryTickOnTheSpokenWord(trace, handed, "plain pages");
    // Every word of the document was highlighted in order, the ones after
    // the breaks and the picture on their own positions.
    QStringList said;
    for (const auto &[s, e] : words)
        if (said.isEmpty() || said.back() != doc->TextOf(s, e).trimmed())
            said << doc->TextOf(s, e).trimmed();
    EXPECT_TRUE(said.startsWith(QStringLiteral("Il"))) << said.join(u' ').toStdString();
    EXPECT_TRUE(said.contains(QStringLiteral("finestra."))) << said.join(u' ').toStdString();
    EXPECT_TRUE(said.contains(QStringLiteral("Poi"))) << said.join(u' ').toStdString();
    EXPECT_EQ(images, 1);
    // The end of the reading leaves nothing highlighted.
    EXPECT_EQ(doc->SelectionBounds().first, doc->SelectionBounds().second);

    // One sentence of it, found by the document: the second line.
    const int gatta = static_cast<int>(text.indexOf(QStringLiteral("gatta")));
    const auto [start, end] = doc->SentenceAt(gatta);
    EXPECT_EQ(doc->TextOf(start, end), QStringLiteral("La gatta dorme sul divano, vicino alla finestra."));
    words.clear();
    Form->Engine.ReadRange(start, end);
    ASSERT_TRUE(Form->WaitEnded(ended + 1));
    EXPECT_EQ(Form->Engine.HandedText(), doc->TextOf(start, end));
    ASSERT_FALSE(words.empty());
    for (const auto &[s, e] : words) {
        EXPECT_GE(s, start);
        EXPECT_LE(e, end);
    }
    // Where it is shown: its one line on the first page image.
    const TShownPlace place = doc->ShownAt(start, end);
    ASSERT_TRUE(place.OnPages());
    ASSERT_EQ(place.Boxes.size(), 1u);
    EXPECT_EQ(place.Boxes[0].Page, 0);
    EXPECT_EQ(place.Boxes[0].Box, QRectF(0, 14, (end - start) * 7.0, 12));
}

// Moving by words over a page: the word after, the word before.
TEST_F(ReadingEngineTest, DocumentsMoveByWords)
{
    ASSERT_TRUE(Form->Load(QStringLiteral("page.htm")));
    TReadableDocument &doc = *Form->Browser.Document();
    const auto word = [&](int Pos) {
        const auto [s, e] = doc.WordAt(Pos);
        return doc.TextOf(s, e);
    };
    EXPECT_EQ(word(9), QStringLiteral("\u00E8 "));
    EXPECT_EQ(word(doc.NextWord(9)), QStringLiteral("sulla "));
    EXPECT_EQ(word(doc.NextWord(doc.NextWord(9))), QStringLiteral("sedia."));
    EXPECT_EQ(word(doc.PreviousWord(doc.NextWord(9))), QStringLiteral("\u00E8 "));
    EXPECT_EQ(doc.PreviousWord(10), doc.WordAt(9).first) << "inside a word: its own start";
    EXPECT_EQ(doc.PreviousWord(0), 0);
    EXPECT_EQ(doc.NextWord(doc.TextLength()), doc.TextLength());
    // The selection is the page's highlight, in the browser too.
    doc.SetSelection(doc.WordAt(12).first, doc.WordAt(12).second);
    EXPECT_EQ(Form->Browser.textCursor().selectedText(), QStringLiteral("sulla "));
    doc.ClearSelection();
    EXPECT_FALSE(Form->Browser.textCursor().hasSelection());
}

} // namespace
