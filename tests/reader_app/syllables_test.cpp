// Scan mode as the student sees it: the highlight on the syllable being
// spoken, "Sillabe colorate" on the page, both kept across pages and sessions.
#include "TestSupport.h"
#include "TraceSupport.h"

#include "HtmlDocument.h"
#include "ReadableColors.h"
#include "RowNames.h"
#include "ShownColors.h"
#include "SyllableView.h"

#include <QAbstractTextDocumentLayout>
#include <QAction>
#include <QCheckBox>
#include <QFile>
#include <QHash>
#include <QImage>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTest>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextLayout>
#include <QToolButton>

using namespace readertest;
using orve::testing::ReadFinishedTrace;
using orve::testing::TTraceTick;

namespace {

QString Course()
{
    return Fixture(QStringLiteral("syllables"));
}

// orve --scan --read --quit-at-end --trace: every highlighting tick shows the
// syllable being spoken, and every syllable of the sentence is spoken in
// turn (the library's word log: a tick may pass over a short syllable on a
// loaded machine, the log never does).
TEST(ScanReading, EveryTickHighlightsTheSyllableBeingSpoken)
{
    QTemporaryDir root;
    WriteFile(root.filePath(QStringLiteral("ZORVELLA/SPEECH.CFG")),
              "[Advanced]\nSAPI5=1\n[Languages]\n1040=1\n[1040]\nItalian=1\n");
    const QString trace = root.filePath(QStringLiteral("trace.txt"));
    const QString words = root.filePath(QStringLiteral("words.log"));
    QProcess process;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("QUELVOX_ROOT"), root.path());
    environment.insert(QStringLiteral("QUELVOX_NULL_SPEED"), QStringLiteral("3"));
    environment.insert(QStringLiteral("QUELVOX_EVENT_LOG"), words);
    process.setProcessEnvironment(environment);
    process.start(QStringLiteral(ORVE_EXECUTABLE),
                  {QStringLiteral("--course"), Course(), QStringLiteral("--read"), QStringLiteral("--quit-at-end"),
                   QStringLiteral("--scan"), QStringLiteral("--trace"), trace});
    // A guard against a program that never ends, not a measure of speed.
    ASSERT_TRUE(process.waitForFinished(120000));
    ASSERT_EQ(process.exitCode(), 0) << process.readAllStandardError().toStdString();

    // "La scuo-la è già a-per-ta, a-mi-co." and "A-van-ti": where each
    // syllable begins in the text the voice was given, in UTF-16 units.
    QList<int> spoken;
    QFile log(words);
    ASSERT_TRUE(log.open(QIODevice::ReadOnly));
    for (const QByteArray &line : log.readAll().split('\n'))
        if (!line.isEmpty())
            spoken << line.split(' ').value(1).toInt();
    EXPECT_EQ(spoken, (QList<int>{0, 3, 7, 10, 12, 16, 17, 20, 24, 25, 27, 31, 32, 35}));

    const QStringList syllables{"La", "scuo", "la", "è", "già", "a", "per", "ta", "a", "mi", "co", "A", "van", "ti"};
    QStringList shown;
    for (const TTraceTick &tick : ReadFinishedTrace(trace)) {
        const QString &highlighted = tick.Highlighted;
        // The highlight is the syllable that begins where the voice is.
        EXPECT_FALSE(highlighted.isEmpty());
        EXPECT_TRUE(tick.Spoken.startsWith(highlighted)) << tick.Line.toStdString();
        if (shown.isEmpty() || shown.back() != highlighted)
            shown << highlighted;
    }
    // What the ticks showed are syllables of the sentence, in its order.
    qsizetype next = 0;
    for (const QString &syllable : shown) {
        while (next < syllables.size() && syllables[next] != syllable)
            ++next;
        EXPECT_LT(next, syllables.size())
            << syllable.toStdString() << " out of order in " << shown.join(u' ').toStdString();
        ++next;
    }
    EXPECT_FALSE(shown.isEmpty());
}

// What the page looks like in the browser: the background (its most common
// colour) and, of the text pixels, the bluest and the reddest at their
// strongest contrast against it.
struct TShot {
    QColor Background;
    double BlueContrast = 0;
    double RedContrast = 0;
    int BluePixels = 0;
    int RedPixels = 0;
    QImage Image;
};

TShot Shoot(TReaderWindow &Form)
{
    TShot shot;
    shot.Image = Form.Browser->viewport()->grab().toImage().convertToFormat(QImage::Format_RGB32);
    const QHash<QRgb, int> counts = ColourCounts(shot.Image, shot.Image.rect());
    shot.Background = MostCommon(counts);
    for (auto it = counts.cbegin(); it != counts.cend(); ++it) {
        const QColor c(it.key());
        const double ratio = ReadableColors::ContrastRatio(c, shot.Background);
        // Clearly one hue or the other, not the grey edge of a glyph.
        if (c.blue() > c.red() + 40) {
            shot.BluePixels += it.value();
            shot.BlueContrast = std::max(shot.BlueContrast, ratio);
        } else if (c.red() > c.blue() + 40) {
            shot.RedPixels += it.value();
            shot.RedContrast = std::max(shot.RedContrast, ratio);
        }
    }
    return shot;
}

struct TLook {
    const char *Name;
    bool Inverted;
    const char *Skin; // a skin file of the sample course; null: the built-in one
};

using orve::testing::PrintTo;

class SyllableColours : public ::testing::TestWithParam<TLook> {};

TEST_P(SyllableColours, TwoReadableColoursAndNothingElseChanges)
{
    const TLook &look = GetParam();
    TSpeechRoot speech(true);
    TFormUnderTest f(Course());
    TReaderWindow &form = *f.Form;
    form.resize(900, 500);
    form.show();
    ASSERT_TRUE(f.WaitForDocument());
    if (look.Skin != nullptr) {
        QString error;
        ASSERT_TRUE(form.LoadSkinFile(SourceDir() + QStringLiteral("/examples/course/skins/") + look.Skin, &error))
            << error.toStdString();
    }
    if (look.Inverted)
        form.ButtonInvert->click();
    QTextDocument &doc = form.Document()->TextDocument();
    const QString text = doc.toPlainText();
    const int length = form.Document()->TextLength();
    const QImage plain = Shoot(form).Image;
    const auto selection = form.Document()->SelectionBounds();

    form.ActionSyllableColours->trigger();
    ASSERT_TRUE(form.SyllableView().Coloured());
    const TShot coloured = Shoot(form);
    EXPECT_GT(coloured.BluePixels, 50);
    EXPECT_GT(coloured.RedPixels, 50);
    EXPECT_GE(coloured.BlueContrast, ReadableColors::MinimumRatio) << coloured.Background.name().toStdString();
    EXPECT_GE(coloured.RedContrast, ReadableColors::MinimumRatio) << coloured.Background.name().toStdString();
    // Formatting only: the text, its positions and the selection stay.
    EXPECT_EQ(form.Document()->TextDocument().toPlainText(), text);
    EXPECT_EQ(form.Document()->TextLength(), length);
    EXPECT_EQ(form.Document()->SelectionBounds(), selection);

    // Off again: the page is drawn exactly as before.
    form.ActionSyllableColours->trigger();
    EXPECT_EQ(Shoot(form).Image, plain);
}

INSTANTIATE_TEST_SUITE_P(Looks, SyllableColours,
                         ::testing::Values(TLook{"Normal", false, nullptr}, TLook{"Inverted", true, nullptr},
                                           TLook{"NotteNormal", false, "notte.qss"},
                                           TLook{"NotteInverted", true, "notte.qss"}),
                         orve::testing::RowName);

TEST(SyllableView, SyllableAtAnOffsetOfAWord)
{
    TSyllableView view;
    view.SetLanguage(1040);
    ASSERT_TRUE(view.HasSyllables());
    struct TCase {
        const char *Word;
        int Offset;
        std::pair<int, int> Expected;
    };
    for (const TCase &c : {TCase{"pagliaccio ", 0, {0, 2}}, TCase{"pagliaccio ", 6, {2, 7}},
                           TCase{"pagliaccio ", 7, {7, 10}}, TCase{"l'amico, ", 0, {0, 3}}, TCase{"1984 ", 2, {0, 4}},
                           TCase{"casa ", 4, {0, 4}}, TCase{"casa", -1, {0, 4}}})
        EXPECT_EQ(view.SyllableAt(QString::fromUtf8(c.Word), c.Offset), c.Expected) << c.Word << " " << c.Offset;
    // No patterns for the language: the word stays whole.
    view.SetLanguage(0);
    EXPECT_FALSE(view.HasSyllables());
    EXPECT_EQ(view.SyllableAt(QStringLiteral("pagliaccio "), 3), (std::pair<int, int>{0, 10}));
}

// A long page of the same paragraph, and a view of it that can be scrolled
// without a widget.
class TScrolledView : public IPageView {
public:
    int Place = 0;
    bool Shows(const QTextDocument &) const override { return true; }
    std::pair<int, int> ViewSelection() const override { return {0, 0}; }
    void ShowSelection(int, int, bool) override {}
    int ScrollPlace() const override { return Place; }
    void PageRewritten(int) override {}
    void ShowColours(const QColor &, const QColor &, bool) override {}
};

const char *const Paragraph = "Il gatto dorme sulla sedia vicino alla finestra, perch\xC3\xA9 la casa \xC3\xA8 calda.";

std::shared_ptr<THtmlDocument> LongPage(int Paragraphs)
{
    QString html = QStringLiteral("<html><body>");
    for (int i = 0; i < Paragraphs; ++i)
        html += QStringLiteral("<p>%1</p>").arg(QString::fromUtf8(Paragraph));
    html += QStringLiteral("</body></html>");
    auto doc = THtmlDocument::FromHtml(html, QUrl::fromLocalFile(QStringLiteral("/lungo.htm")));
    doc->TextDocument().setTextWidth(600);
    return doc;
}

bool Coloured(const QTextBlock &Block)
{
    return Block.layout() != nullptr && !Block.layout()->formats().isEmpty();
}

// What a block's colours are: each range and its colour.
QStringList ColoursOf(const QTextBlock &Block)
{
    QStringList out;
    for (const QTextLayout::FormatRange &r : Block.layout()->formats())
        out << QStringLiteral("%1+%2 %3").arg(r.start).arg(r.length).arg(r.format.foreground().color().name());
    return out;
}

// Paragraphs enough that the whole page is never coloured in the first turns
// of the event loop, however fast the machine.
constexpr int LongParagraphs = 8000;

// What the view shows is coloured at once, the rest in later turns of the
// event loop, and in the end every block as the first one.
TEST(LongPageColours, ShownAtOnceTheRestLaterEveryBlockAlike)
{
    TSyllableView view;
    view.SetLanguage(1040);
    ASSERT_TRUE(view.HasSyllables());
    auto page = LongPage(LongParagraphs);
    TScrolledView shown;
    page->SetView(&shown);
    QTextDocument &doc = page->TextDocument();
    const QTextBlock middle = doc.findBlockByNumber(LongParagraphs / 2);
    shown.Place = static_cast<int>(doc.documentLayout()->blockBoundingRect(middle).top());
    view.SetColoured(true);
    view.ShowOn(page);
    // The block at the top of the view and those just below it: now.
    EXPECT_TRUE(Coloured(middle));
    EXPECT_TRUE(Coloured(middle.next().next()));
    EXPECT_FALSE(Coloured(doc.firstBlock()));
    EXPECT_FALSE(view.ColouringFinished());

    // Scrolled on while the rest is coloured: the new place comes next,
    // before the blocks above the first place.
    const QTextBlock later = doc.findBlockByNumber(LongParagraphs - 50);
    shown.Place = static_cast<int>(doc.documentLayout()->blockBoundingRect(later).top());
    ASSERT_TRUE(RunUntil([&] { return Coloured(later); }));
    EXPECT_FALSE(Coloured(doc.findBlockByNumber(LongParagraphs / 4)));

    ASSERT_TRUE(RunUntil([&] { return view.ColouringFinished(); }));
    const QStringList first = ColoursOf(doc.firstBlock());
    EXPECT_GT(first.size(), 10);
    int differing = 0;
    for (QTextBlock b = doc.firstBlock(); b.isValid(); b = b.next())
        if (!b.text().isEmpty() && ColoursOf(b) != first)
            ++differing;
    EXPECT_EQ(differing, 0);
}

// Switched off, the page moved on, or the page gone while the rest is still
// being coloured: nothing more is done to the page, and switched off it is
// left with no colours.
struct TInterruption {
    const char *Name;
    std::function<void(TSyllableView &, std::shared_ptr<THtmlDocument> &)> Interrupt;
    bool ColoursLeft; // what was coloured stays (a page no longer shown)
};

void PrintTo(const TInterruption &Case, std::ostream *Out)
{
    *Out << Case.Name;
}

int ColouredBlocks(const QTextDocument &Doc)
{
    int coloured = 0;
    for (QTextBlock b = Doc.firstBlock(); b.isValid(); b = b.next())
        coloured += Coloured(b) ? 1 : 0;
    return coloured;
}

class LongPageInterrupted : public ::testing::TestWithParam<TInterruption> {};

TEST_P(LongPageInterrupted, NothingMoreIsDone)
{
    TSyllableView view;
    view.SetLanguage(1040);
    auto page = LongPage(LongParagraphs);
    const std::shared_ptr<THtmlDocument> kept = page;
    view.SetColoured(true);
    view.ShowOn(page);
    ASSERT_FALSE(view.ColouringFinished());
    const int before = ColouredBlocks(kept->TextDocument());
    GetParam().Interrupt(view, page);
    EXPECT_TRUE(view.ColouringFinished());
    // Turns of the event loop, where the colouring would have gone on.
    for (int i = 0; i < 20; ++i)
        orve::testing::ProcessEvents();
    EXPECT_EQ(ColouredBlocks(kept->TextDocument()), GetParam().ColoursLeft ? before : 0);
}

INSTANTIATE_TEST_SUITE_P(
    Ways, LongPageInterrupted,
    ::testing::Values(TInterruption{"SwitchedOff", [](TSyllableView &V, auto &) { V.SetColoured(false); }, false},
                      TInterruption{"NoPageShown", [](TSyllableView &V, auto &) { V.ShowOn(nullptr); }, true},
                      TInterruption{"AnotherPageShown",
                                    [](TSyllableView &V, auto &) {
                                        V.ShowOn(THtmlDocument::FromHtml(QStringLiteral("<p>Casa.</p>"), QUrl()));
                                    },
                                    true}),
    [](const auto &Info) { return std::string(Info.param.Name); });

// The page destroyed while it is being coloured: the colouring goes with it.
TEST(LongPageColours, PageDestroyedWhileColoured)
{
    TSyllableView view;
    view.SetLanguage(1040);
    view.SetColoured(true);
    auto page = LongPage(LongParagraphs);
    view.ShowOn(page);
    ASSERT_FALSE(view.ColouringFinished());
    page.reset();
    EXPECT_TRUE(view.ColouringFinished());
    for (int i = 0; i < 20; ++i)
        orve::testing::ProcessEvents();
}

// Another page while the first is still being coloured: the new one is
// coloured (what is shown at once, in the end all of it).
TEST(LongPageColours, NextPageWhileTheFirstIsColoured)
{
    TSyllableView view;
    view.SetLanguage(1040);
    view.SetColoured(true);
    auto first = LongPage(LongParagraphs);
    view.ShowOn(first);
    ASSERT_FALSE(view.ColouringFinished());
    auto second = LongPage(LongParagraphs / 4);
    view.ShowOn(second);
    EXPECT_TRUE(Coloured(second->TextDocument().firstBlock()));
    ASSERT_TRUE(RunUntil([&] { return view.ColouringFinished(); }));
    EXPECT_TRUE(Coloured(second->TextDocument().lastBlock().previous()));
}

// A long text of one's own, to be read at once with "Sillabe colorate" on.
struct TLongText {
    QTemporaryDir Home;
    QString Text = Home.filePath(QStringLiteral("lungo.txt"));
    QString Settings = Home.filePath(QStringLiteral("orve.ini"));
    TLongText()
    {
        QByteArray body;
        for (int i = 0; i < LongParagraphs; ++i)
            body += QByteArray(Paragraph) + "\n\n";
        WriteFile(Text, body);
        WriteFile(Settings, "[Reader]\nSyllableColours=1\n");
    }
    std::function<void(TReaderSettings &)> Adjust() const
    {
        return [this](TReaderSettings &S) {
            S.SettingsFile = Settings;
            S.OpenFile = Text;
            S.ReadAtStart = true;
        };
    }
};

// The reading starts while the text is still being coloured, the words on
// screen are coloured before the first is spoken, and the rest in the end.
TEST(LongTextReading, StartsBeforeTheColoursAreDone)
{
    TSpeechRoot speech(true);
    const TLongText text;
    TFormUnderTest f(Course(), text.Adjust());
    TReaderWindow &form = *f.Form;
    int handed = 0;
    bool finishedWhenHanded = true;
    QObject::connect(&form.Engine(), &TReadingEngine::TextHanded, &form, [&](const QString &) {
        ++handed;
        finishedWhenHanded = form.SyllableView().ColouringFinished();
    });
    int firstWord = -1;
    bool wordColoured = false;
    QObject::connect(&form.Engine(), &TReadingEngine::WordHighlighted, &form, [&](int Start, int) {
        if (firstWord >= 0)
            return;
        firstWord = Start;
        wordColoured = Coloured(form.Document()->TextDocument().findBlock(Start));
    });
    form.resize(900, 500);
    form.show();
    ASSERT_TRUE(f.WaitForDocument());
    ASSERT_TRUE(RunUntil([&] { return firstWord >= 0; }));
    EXPECT_EQ(handed, 1);
    EXPECT_FALSE(finishedWhenHanded);
    EXPECT_TRUE(wordColoured);
    ASSERT_TRUE(RunUntil([&] { return form.SyllableView().ColouringFinished(); }));
    const QTextDocument &doc = form.Document()->TextDocument();
    EXPECT_TRUE(Coloured(doc.findBlockByNumber(doc.blockCount() - 2)));
    EXPECT_TRUE(form.Engine().Reading());
}

// Ctrl+Q in the middle of the colouring closes the window, and nothing of
// the colouring outlives it.
TEST(LongTextReading, CtrlQWhileColouringCloses)
{
    TSpeechRoot speech(true);
    const TLongText text;
    TFormUnderTest f(Course(), text.Adjust());
    TReaderWindow &form = *f.Form;
    form.show();
    ASSERT_TRUE(f.WaitForDocument());
    ASSERT_FALSE(form.SyllableView().ColouringFinished());
    QTest::keyClick(&form, Qt::Key_Q, Qt::ControlModifier);
    EXPECT_FALSE(form.isVisible());
    f.Form.reset();
    for (int i = 0; i < 20; ++i)
        orve::testing::ProcessEvents();
}

// Both settings stay on the next page, and a settings file keeps them for the
// next session; --scan alone checks Scandito.
TEST(SyllableSettings, SurvivePagesAndSessions)
{
    TSpeechRoot speech(true);
    QTemporaryDir home;
    const QString settingsFile = home.filePath(QStringLiteral("orve.ini"));
    {
        TFormUnderTest f(Course(), [&](TReaderSettings &S) { S.SettingsFile = settingsFile; });
        TReaderWindow &form = *f.Form;
        ASSERT_TRUE(f.WaitForDocument());
        EXPECT_FALSE(form.ScanChecked());
        form.ScanCheck->Item(0)->click();
        form.ActionSyllableColours->trigger();
        ASSERT_TRUE(form.ScanChecked());
        form.Browser->Navigate(Course() + QStringLiteral("/pagina2.htm"));
        ASSERT_TRUE(f.WaitForDocument());
        EXPECT_TRUE(form.ScanChecked());
        EXPECT_TRUE(form.ActionSyllableColours->isChecked());
        // The new page is coloured too.
        const QTextBlock block = form.Document()->TextDocument().firstBlock();
        ASSERT_TRUE(block.layout() != nullptr);
        EXPECT_FALSE(block.layout()->formats().isEmpty());
    }
    {
        TFormUnderTest f(Course(), [&](TReaderSettings &S) { S.SettingsFile = settingsFile; });
        ASSERT_TRUE(f.WaitForDocument());
        EXPECT_TRUE(f.Form->ScanChecked());
        EXPECT_TRUE(f.Form->ActionSyllableColours->isChecked());
        EXPECT_TRUE(f.Form->SyllableView().Coloured());
    }
    {
        TFormUnderTest f(Course(), [&](TReaderSettings &S) { S.Scan = true; });
        ASSERT_TRUE(f.WaitForDocument());
        EXPECT_TRUE(f.Form->ScanChecked());
        EXPECT_FALSE(f.Form->ActionSyllableColours->isChecked());
    }
}

} // namespace
