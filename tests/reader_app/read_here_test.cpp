// Reading from a word (right click, Ctrl+click) and the sentence band, on the
// real window with the Italian voice, checked with the engine's trace; the
// contrast of the highlight and of the band measured from the rendered page.
#include "TestSupport.h"
#include "TraceSupport.h"

#include "ReadableColors.h"
#include "RowNames.h"
#include "ShownColors.h"
#include "quelvox.h"

#include <QAction>
#include <QApplication>
#include <QContextMenuEvent>
#include <QHash>
#include <QImage>
#include <QMenu>
#include <QTemporaryFile>
#include <QTest>
#include <QTextCursor>
#include <QToolButton>

#include <algorithm>

using namespace readertest;
using orve::testing::ExpectTicksOnTheSpokenWord;
using orve::testing::ReadFinishedTrace;
using orve::testing::ReadTraceFile;
using orve::testing::TTraceTick;

namespace {

class ReadHereTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(Trace.open());
        Trace.close();
        Window = std::make_unique<TFormUnderTest>(Fixture(QStringLiteral("frasi")));
        Window->Form->show();
        ASSERT_TRUE(Window->WaitForDocument());
        ASSERT_TRUE(Form().SetTraceFile(Trace.fileName()));
        QObject::connect(&Form().Engine(), &TReadingEngine::ReadingEnded, [this] { Ended = true; });
    }
    void TearDown() override
    {
        if (Window)
            Window->Form->ButtonStop->click();
        EXPECT_TRUE(RunUntil([] { return (QV_IsTalking() & 0xFF) == 0; }));
    }
    TReaderWindow &Form() { return *Window->Form; }
    int PlaceOf(const char *Text)
    {
        THtmlDocument &doc = *Form().Document();
        const QString text = doc.TextOf(0, doc.TextLength()).remove(u'\r').replace(u'\n', u' ');
        return static_cast<int>(text.indexOf(QString::fromUtf8(Text)));
    }
    // A point of the viewport inside the word that starts at Place.
    QPoint PointOf(int Place)
    {
        QTextCursor cursor(Form().Browser->document());
        cursor.setPosition(Place + 1);
        return Form().Browser->cursorRect(cursor).center();
    }
    QMenu *OpenMenuAt(const QPoint &At)
    {
        QWidget *viewport = Form().Browser->viewport();
        QContextMenuEvent event(QContextMenuEvent::Mouse, At, viewport->mapToGlobal(At));
        QApplication::sendEvent(viewport, &event);
        return qobject_cast<QMenu *>(QApplication::activePopupWidget());
    }
    std::vector<TTraceTick> ReadToTheEnd()
    {
        EXPECT_TRUE(RunUntil([this] { return Ended; }));
        return ReadFinishedTrace(Trace.fileName());
    }

    TSpeechRoot Root{true};
    QTemporaryFile Trace;
    std::unique_ptr<TFormUnderTest> Window;
    bool Ended = false;
};

TEST_F(ReadHereTest, MenuOffersReadingAboveTheBrowsersOwnEntries)
{
    QMenu *menu = OpenMenuAt(PointOf(PlaceOf("abbaia")));
    ASSERT_NE(menu, nullptr);
    const QList<QAction *> actions = menu->actions();
    ASSERT_GE(actions.size(), 4);
    EXPECT_EQ(actions[0]->text(), QStringLiteral("Leggi da &qui"));
    EXPECT_EQ(actions[1]->text(), QStringLiteral("Leggi questa &frase"));
    EXPECT_TRUE(actions[0]->isEnabled());
    EXPECT_TRUE(actions[2]->isSeparator());
    // Qt's own entries stay, below.
    QStringList own;
    for (auto it = actions.begin() + 3; it != actions.end(); ++it)
        own << (*it)->objectName();
    EXPECT_TRUE(own.contains(QStringLiteral("edit-copy")) && own.contains(QStringLiteral("select-all")))
        << own.join(u' ').toStdString();
    menu->close();

    // Below the text there is no word: the entries are there but off.
    menu = OpenMenuAt(QPoint(5, Form().Browser->viewport()->height() - 5));
    ASSERT_NE(menu, nullptr);
    EXPECT_FALSE(menu->actions()[0]->isEnabled());
    EXPECT_FALSE(menu->actions()[1]->isEnabled());
    menu->close();
}

TEST_F(ReadHereTest, ReadFromHereReadsFromTheWordToThePageEnd)
{
    QMenu *menu = OpenMenuAt(PointOf(PlaceOf("abbaia")));
    ASSERT_NE(menu, nullptr);
    menu->actions()[0]->trigger();
    menu->close();
    const std::vector<TTraceTick> trace = ReadToTheEnd();
    ASSERT_FALSE(trace.empty());
    EXPECT_EQ(trace.front().Start, PlaceOf("abbaia"));
    EXPECT_EQ(trace.front().HighlightedWord(), QStringLiteral("abbaia"));
    EXPECT_TRUE(
        std::none_of(trace.begin(), trace.end(), [](const TTraceTick &T) { return T.HighlightedWord() == "dorme"; }));
    // What the voice was given runs to the page's end. (A starved machine
    // may skip the highlight of the last quick words at 20 times real time,
    // so the end is checked on the text handed over.)
    EXPECT_TRUE(Form().Engine().HandedText().startsWith(QStringLiteral("abbaia")));
    EXPECT_TRUE(Form().Engine().HandedText().trimmed().endsWith(QStringLiteral("della pagina.")));
    ExpectTicksOnTheSpokenWord(trace, "from abbaia", Form().Engine().HandedText());
    EXPECT_TRUE(Window->Errors.isEmpty()) << Window->Errors.join(u'\n').toStdString();
}

TEST_F(ReadHereTest, ReadThisSentenceReadsOnlyItsSentence)
{
    QMenu *menu = OpenMenuAt(PointOf(PlaceOf("giardino")));
    ASSERT_NE(menu, nullptr);
    menu->actions()[1]->trigger();
    menu->close();
    const std::vector<TTraceTick> trace = ReadToTheEnd();
    ASSERT_FALSE(trace.empty());
    EXPECT_EQ(trace.front().HighlightedWord(), QStringLiteral("Il"));
    EXPECT_EQ(trace.front().Start, PlaceOf("Il cane"));
    // The selection is widened to whole words, which take their trailing blank.
    EXPECT_EQ(Form().Engine().HandedText().trimmed(),
              QStringLiteral("Il cane abbaia forte nel giardino, poi corre verso il cancello!"));
    ExpectTicksOnTheSpokenWord(trace, "the sentence", Form().Engine().HandedText());
}

// Ctrl+click starts at once; pause and resume keep to the words asked for:
// a sentence resumed still ends with the sentence.
TEST_F(ReadHereTest, CtrlClickReadsAndASentenceResumedEndsWithIt)
{
    // The sink at twice real time: the pause below comes while the sentence
    // still has over a second of sound to go, also on a loaded machine.
    const QByteArray speed = qgetenv("QUELVOX_NULL_SPEED");
    qputenv("QUELVOX_NULL_SPEED", "2");
    QTest::mouseClick(Form().Browser->viewport(), Qt::LeftButton, Qt::ControlModifier, PointOf(PlaceOf("gatto")));
    ASSERT_TRUE(RunUntil([] { return (QV_IsTalking() & 0xFF) != 0; }));
    ASSERT_TRUE(RunUntil([this] { return !ReadTraceFile(Trace.fileName()).Ticks.empty(); }));
    EXPECT_EQ(ReadTraceFile(Trace.fileName()).Ticks.front().HighlightedWord(), QStringLiteral("gatto"));
    Form().ButtonStop->click();

    Ended = false;
    QMenu *menu = OpenMenuAt(PointOf(PlaceOf("corre")));
    ASSERT_NE(menu, nullptr);
    menu->actions()[1]->trigger();
    menu->close();
    // Paused once the highlight reached "forte" (or a word after it: a tick
    // may pass over a short word).
    ASSERT_TRUE(RunUntil([this] {
        const auto t = ReadTraceFile(Trace.fileName()).Ticks;
        return !t.empty() && t.back().Start >= PlaceOf("forte");
    }));
    Form().ButtonPause->click();
    ASSERT_TRUE(Form().Engine().Paused());
    Form().ButtonPlay->click();
    const std::vector<TTraceTick> trace = ReadToTheEnd();
    ASSERT_FALSE(trace.empty());
    QStringList words;
    for (const TTraceTick &t : trace)
        words << t.HighlightedWord();
    // The rest of the sentence, from the word reached, and nothing after it.
    const QString handed = Form().Engine().HandedText();
    EXPECT_TRUE(handed.endsWith(QStringLiteral("verso il cancello!"))) << handed.toStdString();
    EXPECT_FALSE(handed.startsWith(QStringLiteral("Il cane"))) << handed.toStdString();
    EXPECT_TRUE(std::all_of(trace.begin(), trace.end(), [](const TTraceTick &T) {
        return T.HighlightedWord() != "Alla";
    })) << words.join(u' ').toStdString();
    // Two readings in one trace (Ctrl+click, then the sentence): each tick checked on its own.
    ExpectTicksOnTheSpokenWord(trace, "resumed sentence");
    qputenv("QUELVOX_NULL_SPEED", speed);
}

// The band lies on the sentence of every word highlighted, goes at the end,
// and the window menu switches it off for good (kept in the settings file).
TEST(SentenceBandTest, FollowsTheSpokenSentenceAndIsKeptOff)
{
    TSpeechRoot root(true);
    QTemporaryDir settings;
    const QString file = settings.filePath(QStringLiteral("ORVE/orve.ini"));
    const auto withSettings = [&file](TReaderSettings &S) { S.SettingsFile = file; };
    {
        TFormUnderTest w(Fixture(QStringLiteral("frasi")), withSettings);
        TReaderWindow &form = *w.Form;
        form.show();
        ASSERT_TRUE(w.WaitForDocument());
        EXPECT_TRUE(form.ActionSentenceBand->isChecked());
        int ticks = 0, onBand = 0;
        bool ended = false;
        QObject::connect(&form.Engine(), &TReadingEngine::ReadingEnded, [&ended] { ended = true; });
        QObject::connect(&form.Engine(), &TReadingEngine::WordHighlighted, [&](int Start, int End) {
            const auto band = form.Band().Band();
            const auto sentence = form.Document()->SentenceAt(Start);
            ++ticks;
            if (band == sentence && band.first <= Start && End <= band.second + 1 &&
                form.Browser->extraSelections().size() >= 1)
                ++onBand;
        });
        form.ButtonPlay->click();
        ASSERT_TRUE(RunUntil([&ended] { return ended; }));
        EXPECT_GT(ticks, 10);
        EXPECT_EQ(onBand, ticks);
        EXPECT_TRUE(form.Browser->extraSelections().isEmpty());

        form.ActionSentenceBand->trigger();
        EXPECT_FALSE(form.Band().Enabled());
        ended = false;
        ticks = 0;
        bool drawn = false;
        QObject::connect(&form.Engine(), &TReadingEngine::WordHighlighted,
                         [&] { drawn = drawn || !form.Browser->extraSelections().isEmpty(); });
        form.ButtonPlay->click();
        ASSERT_TRUE(RunUntil([&ended] { return ended; }));
        EXPECT_GT(ticks, 10);
        EXPECT_FALSE(drawn);
    }
    TFormUnderTest again(Fixture(QStringLiteral("frasi")), withSettings);
    EXPECT_FALSE(again.Form->ActionSentenceBand->isChecked());
    EXPECT_FALSE(again.Form->Band().Enabled());
}

// ---- contrast, measured from the rendered page ----

struct TContrastCase {
    const char *Label;
    bool Inverted;
    const char *Skin; // "" = the built-in one
};
using orve::testing::PrintTo;

class ContrastTest : public ::testing::TestWithParam<TContrastCase> {
protected:
    TSpeechRoot Root{false};
};

// The spoken word on the highlight, the words of its sentence on the band
// (links and pale text included) stand out by 4.5:1 at least.
TEST_P(ContrastTest, HighlightAndBandKeepTheirContrast)
{
    const TContrastCase &row = GetParam();
    TFormUnderTest w(Fixture(QStringLiteral("frasi")));
    TReaderWindow &form = *w.Form;
    form.showNormal();
    form.resize(1014, 732);
    ASSERT_TRUE(w.WaitForDocument());
    if (*row.Skin != 0) {
        QString error;
        ASSERT_TRUE(form.LoadSkinFile(SourceDir() + QString::fromUtf8(row.Skin), &error)) << error.toStdString();
    }
    // Larger text: glyph stems wide enough for whole pixels of their colour.
    for (int i = 0; i < 3; ++i)
        form.ButtonUpper->click();
    if (row.Inverted)
        form.ButtonInvert->click();
    RunUntil([] { return false; }, 50);
    THtmlDocument &doc = *form.Document();
    const QString text = doc.TextOf(0, doc.TextLength()).remove(u'\r').replace(u'\n', u' ');

    struct TWord {
        const char *Word;
        bool Spoken; // on the highlight; else on the band
    };
    for (const auto &sentence : {std::vector<TWord>{{"abbaia", true}, {"cane", false}, {"giardino", false}},
                                 std::vector<TWord>{{"riga", true}, {"collegamento", false}, {"grigie", false}}}) {
        const int spoken = static_cast<int>(text.indexOf(QString::fromUtf8(sentence[0].Word)));
        const auto [s, e] = doc.WordAt(spoken);
        doc.SetSelection(s, e);
        form.Band().ShowFor(form.Document(), s, e);
        RunUntil([] { return false; }, 50);
        const QImage page = form.Browser->viewport()->grab().toImage();
        for (const TWord &word : sentence) {
            const int at = static_cast<int>(text.indexOf(QString::fromUtf8(word.Word)));
            QTextCursor from(form.Browser->document());
            from.setPosition(at);
            QTextCursor to(form.Browser->document());
            to.setPosition(at + static_cast<int>(strlen(word.Word)));
            const QRect box =
                form.Browser->cursorRect(from).united(form.Browser->cursorRect(to)).adjusted(3, 1, -3, -1);
            const TShownColors m = MeasureShown(page, box);
            EXPECT_GE(m.Ratio, ReadableColors::MinimumRatio)
                << word.Word << ": " << m.Front.name().toStdString() << " on " << m.Behind.name().toStdString();
            if (word.Spoken) {
                EXPECT_EQ(m.Behind, QColor(0xFF, 0xD4, 0x00)) << word.Word;
            } else {
                EXPECT_EQ(m.Behind, form.Band().BandColor()) << word.Word;
                // The band shows: it is not the page's own background.
                EXPECT_GT(ReadableColors::ContrastRatio(m.Behind, doc.ShownBackground()), 1.05) << word.Word;
            }
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Colours, ContrastTest,
                         ::testing::Values(TContrastCase{"normal", false, ""}, TContrastCase{"inverted", true, ""},
                                           TContrastCase{"normal_notte", false, "/examples/course/skins/notte.qss"},
                                           TContrastCase{"inverted_notte", true, "/examples/course/skins/notte.qss"}),
                         orve::testing::RowName);

} // namespace
