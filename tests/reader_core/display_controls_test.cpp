// Text larger, text smaller, colour inversion and the hidden highlight
// controls, on fixture pages shown in the real browser.
#include "TestForm.h"

#include "ReadableColors.h"
#include "RowNames.h"
#include "ShownColors.h"
#include "TraceSupport.h"

#include <QAbstractTextDocumentLayout>
#include <QFile>
#include <QGlyphRun>
#include <QHash>
#include <QImage>
#include <QRawFont>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTemporaryFile>
#include <QTextBlock>
#include <QTextTable>

namespace {
::testing::Environment *const Speech = ::testing::AddGlobalTestEnvironment(new TSpeechEnvironment);

// Words of sizes.htm (positions): "Dodici" 0, "uno" 30, "tre" 34,
// "cinque" 38, "sei" 45, "misto" 49 (sizes 2 and 4 inside one word).
QString Sizes(THtmlDocument &Doc)
{
    QStringList out;
    for (int pos : {0, 30, 34, 38, 45, 49, 51}) {
        TTxtRange r(Doc.shared_from_this(), pos, pos);
        if (pos >= 49) // the two halves of "misto"
            r = TTxtRange(Doc.shared_from_this(), pos, pos == 49 ? 51 : 54);
        else
            r.Expand(QStringLiteral("word"));
        const std::optional<int> v = r.QueryCommandValue(QStringLiteral("FontSize"));
        out << (v ? QString::number(*v) : QStringLiteral("null"));
    }
    return out.join(u' ');
}

QString InlineSizes(THtmlDocument &Doc)
{
    QStringList out;
    TElementCollection all = Doc.All();
    for (int i = 0; i < all.Length(); ++i)
        if (!all.Item(i).Style().FontSize().isEmpty())
            out << all.Item(i).Style().FontSize();
    return out.join(u' ');
}

struct TSizeCase {
    const char *Name;
    int Step;
    int SelStart, SelEnd; // equal: no selection
    const char *Inline;
    const char *Words;
};

using orve::testing::PrintTo;

class SizeTest : public ::testing::TestWithParam<TSizeCase> {};

TEST_P(SizeTest, ChangesSizes)
{
    const TSizeCase &c = GetParam();
    TTestForm form;
    ASSERT_TRUE(form.Load(QStringLiteral("sizes.htm")));
    auto doc = form.Browser.Document();
    ASSERT_EQ(Sizes(*doc), QStringLiteral("3 1 3 5 6 2 4"));
    if (c.SelEnd > c.SelStart)
        TTxtRange(doc, c.SelStart, c.SelEnd).Select();
    if (c.Step > 0)
        form.Display.OnLarger();
    else
        form.Display.OnSmaller();
    EXPECT_EQ(InlineSizes(*doc), QString::fromLatin1(c.Inline));
    EXPECT_EQ(Sizes(*doc), QString::fromLatin1(c.Words));
    EXPECT_EQ(doc->Selection().Type(), QStringLiteral("None"));
    EXPECT_EQ(doc->TextLength(), 55) << "the text itself never changes";
}

// Inline sizes go up or down by 2 as bare integers (named sizes stay); each
// word's command size goes up or down by 2, at least 2 (a word below that
// stays), on the 1..7 scale; a word of mixed sizes is skipped.
INSTANTIATE_TEST_SUITE_P(
    Display, SizeTest,
    ::testing::Values(TSizeCase{"UpperWholePage", +2, 0, 0, "14 16 large", "5 3 5 7 7 2 4"},
                      TSizeCase{"LowerWholePage", -2, 0, 0, "10 12 large", "2 1 2 3 4 2 4"},
                      TSizeCase{"UpperSelectedWord", +2, 34, 37, "12pt 14px large", "3 1 5 5 6 2 4"},
                      TSizeCase{"LowerSelectionWidenedToWords", -2, 31, 35, "12pt 14px large", "3 1 2 5 6 2 4"},
                      TSizeCase{"SelectionEndingInsideAWordEndsThePass", +2, 36, 40, "12pt 14px large",
                                "3 1 5 7 6 2 4"}),
    orve::testing::RowName);

// The size a word is drawn at, in pixels, from the glyphs the text document
// lays out for it (what the student sees, not a format property).
double ShownPixels(QTextDocument &Doc, const QString &Word)
{
    Doc.documentLayout()->documentSize(); // lays the page out
    const QTextCursor found = Doc.find(Word);
    if (found.isNull())
        return -1;
    const QTextBlock block = Doc.findBlock(found.selectionStart());
    for (auto it = block.begin(); !it.atEnd(); ++it) {
        const QTextFragment f = it.fragment();
        if (f.position() <= found.selectionStart() && found.selectionStart() < f.position() + f.length()) {
            const QList<QGlyphRun> runs = f.glyphRuns();
            return runs.isEmpty() ? -1 : runs.first().rawFont().pixelSize();
        }
    }
    return -1;
}

struct TShownCase {
    const char *Word;
    double Before, Larger, Smaller, Back; // pixels (12 pt is 16 px); Back: larger then smaller
};

void PrintTo(const TShownCase &C, std::ostream *Os)
{
    *Os << C.Word;
}

class ShownSizeTest : public ::testing::TestWithParam<TShownCase> {};

// Larger and smaller over the whole page change what is shown in their own
// direction, whatever gave the text its size: the page's inline pt, px or em
// size, a class of its style sheet, a <font size>, or a <font size> inside a
// sized paragraph. Each inline pt or px size moves by 2 and each word by two
// steps of the scale, on top of each other; text at the scale's floor stays.
TEST_P(ShownSizeTest, LargerAndSmallerAsTheStudentSeesThem)
{
    const TShownCase &c = GetParam();
    const QString word = QString::fromUtf8(c.Word);
    for (const int step : {+2, -2}) {
        TTestForm form;
        ASSERT_TRUE(form.Load(QStringLiteral("sizes_css.htm")));
        QTextDocument &doc = form.Browser.Document()->TextDocument();
        EXPECT_NEAR(ShownPixels(doc, word), c.Before, 0.5) << "as the page shows it";
        if (step > 0)
            form.Display.OnLarger();
        else
            form.Display.OnSmaller();
        QTextDocument &changed = form.Browser.Document()->TextDocument();
        EXPECT_NEAR(ShownPixels(changed, word), step > 0 ? c.Larger : c.Smaller, 0.5)
            << (step > 0 ? "larger" : "smaller");
        if (step > 0) {
            // ...and smaller again brings the page back to its own sizes,
            // but for text that was below the floor of 2.
            form.Display.OnSmaller();
            EXPECT_NEAR(ShownPixels(form.Browser.Document()->TextDocument(), word), c.Back, 0.5) << "back";
        }
    }
}

INSTANTIATE_TEST_SUITE_P(
    Display, ShownSizeTest,
    ::testing::Values(TShownCase{"Normale", 16, 24, 12.8, 16}, TShownCase{"Trenta", 30, 48, 22.4, 30},
                      TShownCase{"Dodici", 16, 28, 10.67, 16}, TShownCase{"Relativo", 16, 24, 12.8, 16},
                      TShownCase{"Classe", 30, 45, 24, 30}, TShownCase{"Quindici", 20, 30, 16, 20},
                      TShownCase{"Cinque", 24, 38.4, 16, 24}, TShownCase{"Piccolo", 11.2, 16, 11.2, 12.8},
                      TShownCase{"Annidato", 12.8, 19.2, 12.8, 12.8}),
    [](const auto &info) { return std::string(info.param.Word); });

struct TInvertCase {
    const char *Page;
    const char *First;  // body colour / background after one click
    const char *Second; // after two
};

TEST(DisplayControls, InvertTwiceRestoresTheColours)
{
    const TInvertCase cases[] = {
        {"colors.htm", "#fffdf5/#1a1a1a", "#1a1a1a/#fffdf5"}, // the page's own colours
        {"plain.htm", "#ffffff/#000000", "#000000/#ffffff"},  // the defaults
    };
    for (const TInvertCase &c : cases) {
        TTestForm form;
        ASSERT_TRUE(form.Load(QString::fromLatin1(c.Page)));
        auto doc = form.Browser.Document();
        THtmlStyle &body = doc->Body().Style();
        form.Display.OnInvert();
        EXPECT_EQ(body.Color() + u'/' + body.BackgroundColor(), QString::fromLatin1(c.First)) << c.Page;
        // Shown: the text colour of the page and the widget's background.
        QTextCursor cursor(&doc->TextDocument());
        cursor.setPosition(1);
        EXPECT_EQ(cursor.charFormat().foreground().color().name(), body.Color()) << c.Page;
        ASSERT_TRUE(
            RunUntil([&] { return form.Browser.palette().color(QPalette::Base).name() == body.BackgroundColor(); }));
        form.Display.OnInvert();
        EXPECT_EQ(body.Color() + u'/' + body.BackgroundColor(), QString::fromLatin1(c.Second)) << c.Page;
    }
}

// The rectangle a word of the page is drawn in.
QRect WordRect(TWebBrowser &Browser, const QString &Word)
{
    const QTextCursor found = Browser.document()->find(Word);
    if (found.isNull())
        return {};
    QTextCursor start(Browser.document()), end(Browser.document());
    start.setPosition(found.selectionStart());
    end.setPosition(found.selectionEnd());
    return Browser.cursorRect(start).united(Browser.cursorRect(end));
}

// The rectangle left of a list item's text, where its bullet or number is.
QRect MarkerRect(TWebBrowser &Browser, const QString &ItemText)
{
    const QTextCursor found = Browser.document()->find(ItemText);
    if (found.isNull())
        return {};
    QTextCursor start(Browser.document());
    start.setPosition(found.selectionStart());
    const QRect text = Browser.cursorRect(start);
    return QRect(0, text.top(), text.left() - 1, text.height());
}

// The left edge of the first table: its border and the page around it.
QRect TableEdgeRect(TWebBrowser &Browser)
{
    const QTextCursor found = Browser.document()->find(QStringLiteral("Cella"));
    if (found.isNull() || found.currentTable() == nullptr)
        return {};
    const QRectF frame = Browser.document()->documentLayout()->frameBoundingRect(found.currentTable());
    const QPoint scroll(Browser.horizontalScrollBar()->value(), Browser.verticalScrollBar()->value());
    return QRect(frame.toRect().topLeft() - scroll, QSize(4, static_cast<int>(frame.height()))).adjusted(-2, 0, 0, 0);
}

// After invert, every text the page shows stands out from what lies behind
// it by 4.5:1: body text, links (followed or not), text the page coloured for
// the old background, text in a cell with its own colour, list bullets and
// numbers, table borders, rules. Measured on the rendered page.
TEST(DisplayControls, InvertedPageIsReadableEverywhere)
{
    for (const char *page : {"invert.htm", "colors.htm"}) {
        TTestForm form;
        form.Browser.resize(700, 900);
        ASSERT_TRUE(form.Load(QString::fromLatin1(page)));
        form.Display.OnInvert();
        form.Browser.Document()->TextDocument(); // the re-rendering
        const QImage shot = form.Browser.viewport()->grab().toImage();
        struct TPart {
            const char *Name;
            QRect Rect;
        };
        std::vector<TPart> parts;
        if (QLatin1String(page) == QLatin1String("invert.htm")) {
            for (const char *word :
                 {"Testo", "collegamento", "visitato", "viola", "Cella", "Gialla", "Blu scuro", "grigio", "Fine."})
                parts.push_back({word, WordRect(form.Browser, QString::fromUtf8(word))});
            parts.push_back({"bullet", MarkerRect(form.Browser, QStringLiteral("Primo punto"))});
            parts.push_back({"number", MarkerRect(form.Browser, QStringLiteral("Numerato"))});
            parts.push_back({"table border", TableEdgeRect(form.Browser)});
        } else {
            parts.push_back({"text", WordRect(form.Browser, QStringLiteral("Testo scuro"))});
        }
        for (const TPart &part : parts) {
            ASSERT_FALSE(part.Rect.isEmpty()) << page << ": " << part.Name;
            const TShownColors shown = MeasureShown(shot, part.Rect);
            EXPECT_GE(shown.Ratio, 4.5) << page << ": " << part.Name << " " << shown.Front.name().toStdString()
                                        << " on " << shown.Behind.name().toStdString();
        }
        // The page's own background and text swapped places.
        EXPECT_EQ(MeasureShown(shot, WordRect(form.Browser,
                                              QString::fromLatin1(QLatin1String(page) == QLatin1String("invert.htm")
                                                                      ? "Testo"
                                                                      : "Testo scuro")))
                      .Behind,
                  form.Browser.Document()->ShownBackground());
    }
}

// Rows of Rect holding anything drawn in another colour than the page's.
int InkHeight(const QImage &Image, const QRect &Rect, const QColor &Background)
{
    int top = -1, bottom = -1;
    for (int y = Rect.top(); y <= Rect.bottom(); ++y)
        for (int x = Rect.left(); x <= Rect.right(); ++x)
            if (Image.rect().contains(x, y) && Image.pixelColor(x, y) != Background) {
                top = top < 0 ? y : top;
                bottom = y;
                break;
            }
    return top < 0 ? 0 : bottom - top + 1;
}

// Larger text as a student uses it: in inverted colours, twice, with the page
// at its top. The view stays where it was (a page written anew once left the
// view's cursor at its end, and the next change scrolled there), and the list
// bullets grow with their items (they are drawn in the block's own format).
TEST(DisplayControls, LargerKeepsTheViewAndGrowsTheListBullets)
{
    TTestForm form;
    form.Browser.resize(500, 160);
    form.Browser.show();
    ASSERT_TRUE(form.Load(QStringLiteral("invert.htm")));
    form.Display.OnInvert();
    form.Browser.Document()->TextDocument(); // the re-rendering
    QCoreApplication::processEvents();
    const auto bullet = [&] {
        form.Browser.verticalScrollBar()->setValue(0);
        form.Browser.ensureCursorVisible();
        QCoreApplication::processEvents();
        const QTextCursor found = form.Browser.document()->find(QStringLiteral("Primo punto"));
        QTextCursor start(form.Browser.document());
        start.setPosition(found.selectionStart());
        const int y = form.Browser.cursorRect(start).top();
        form.Browser.verticalScrollBar()->setValue(y);
        QCoreApplication::processEvents();
        const QImage shot = form.Browser.viewport()->grab().toImage();
        const int height = InkHeight(shot, MarkerRect(form.Browser, QStringLiteral("Primo punto")),
                                     form.Browser.Document()->ShownBackground());
        form.Browser.verticalScrollBar()->setValue(0);
        return height;
    };
    const int before = bullet();
    ASSERT_GT(before, 0);
    for (int i = 0; i < 2; ++i) {
        form.Display.OnLarger();
        form.Browser.Document()->TextDocument();
        for (int n = 0; n < 5; ++n)
            QCoreApplication::processEvents();
        EXPECT_EQ(form.Browser.verticalScrollBar()->value(), 0) << "after larger " << i + 1;
    }
    EXPECT_GE(bullet(), before * 3 / 2) << "the bullet, " << before << " pixels high at first";
}

TEST(DisplayControls, WithoutAPageTheButtonsDoNothing)
{
    TTestForm form;
    ASSERT_EQ(form.Display.Document(), nullptr);

    EXPECT_NO_THROW(form.Display.OnLarger());
    EXPECT_NO_THROW(form.Display.OnSmaller());
    EXPECT_NO_THROW(form.Display.OnInvert());
    EXPECT_TRUE(form.Engine.CurrentText().isEmpty());
    // Nothing was kept for later: the first page shows its own sizes and
    // colours, and nothing selected.
    ASSERT_TRUE(form.Load(QStringLiteral("sizes.htm")));
    auto doc = form.Browser.Document();
    EXPECT_EQ(Sizes(*doc), QStringLiteral("3 1 3 5 6 2 4"));
    EXPECT_EQ(InlineSizes(*doc), QStringLiteral("12pt 14px large"));
    EXPECT_TRUE(doc->Body().Style().Color().isEmpty());
    EXPECT_TRUE(doc->Body().Style().BackgroundColor().isEmpty());
    EXPECT_EQ(doc->Selection().Type(), QStringLiteral("None"));
}

struct TLeadingCase {
    const char *Value;
    int Expected;
};

TEST(DisplayControls, LeadingIntegerOfAStyleValue)
{
    const TLeadingCase cases[] = {
        {"12pt", 12}, {"  14", 14}, {"14px", 14}, {"-5", -5}, {"-5px", 5},  {"+3", 3},    {"$1A", 26},
        {"0x10", 16}, {"x10", 16},  {"X1f", 31},  {"", 0},    {"large", 0}, {"1.5em", 1}, {"007", 7},
    };
    for (const TLeadingCase &c : cases)
        EXPECT_EQ(TDisplayControls::LeadingInteger(QString::fromLatin1(c.Value)), c.Expected) << c.Value;
    EXPECT_EQ(TDisplayControls::NewInlineSize(3, -2), 2);
    EXPECT_EQ(TDisplayControls::NewInlineSize(1, -2), 1);
    EXPECT_EQ(TDisplayControls::NewInlineSize(5, -2), 3);
    EXPECT_EQ(TDisplayControls::NewInlineSize(6, +2), 8);
}

// Each of the three buttons, during a reading, gives the whole page its new
// look and the reading goes on from the word being spoken (a selection's
// reading to the selection's end); paused, the reading stays paused at its
// word. The place is never lost.
struct TGoOnCase {
    const char *Label;
    const char *Button; // Upper, Lower, Invert
    bool Paused;        // pressed while paused, not while reading
    bool Selection;     // a reading of "sedia. Poi salta giù." only
};
void PrintTo(const TGoOnCase &Row, std::ostream *Out)
{
    *Out << Row.Label;
}
class GoOnTest : public ::testing::TestWithParam<TGoOnCase> {};

TEST_P(GoOnTest, TheReadingGoesOnFromTheSpokenWord)
{
    ASSERT_TRUE(TSpeechEnvironment::Ready()) << "the Italian voice could not be started";
    const TGoOnCase &row = GetParam();
    TTestForm form;
    ASSERT_TRUE(form.Load(QStringLiteral("page.htm")));
    auto doc = form.Browser.Document();
    QTemporaryFile trace;
    ASSERT_TRUE(trace.open());
    trace.close();
    ASSERT_TRUE(form.Engine.SetTraceFile(trace.fileName()));
    int lastStart = -1;
    QObject::connect(&form.Engine, &TReadingEngine::WordHighlighted, [&](int S, int) { lastStart = S; });
    if (row.Selection)
        TTxtRange(doc, 17, 37).Select(); // "sedia. Poi salta giù."
    form.Engine.OnPlay();
    ASSERT_TRUE(RunUntil([&] { return lastStart >= (row.Selection ? 24 : 11) && (QV_IsTalking() & 0xFF); }));
    if (row.Paused) {
        form.Engine.OnPause();
        ASSERT_TRUE(form.Engine.Paused());
    }
    const int place = form.Engine.Position();
    ASSERT_GT(place, 0);
    const auto [wordStart, wordEnd] = doc->WordAt(place - 1);
    const QString word = doc->TextOf(wordStart, wordEnd).trimmed();
    const int handedBefore = static_cast<int>(form.Handed.size());
    const QString button = QString::fromLatin1(row.Button);
    if (button == u"Upper")
        form.Display.OnLarger();
    else if (button == u"Lower")
        form.Display.OnSmaller();
    else
        form.Display.OnInvert();
    if (button == u"Upper") {
        // The whole page grew, not only the word that was highlighted.
        EXPECT_EQ(TTxtRange(doc, 0, 2).QueryCommandValue(QStringLiteral("FontSize")), 5);
        EXPECT_EQ(TTxtRange(doc, 115, 122).QueryCommandValue(QStringLiteral("FontSize")), 5);
    }
    if (row.Paused) {
        EXPECT_FALSE(form.Engine.Reading());
        EXPECT_TRUE(form.Engine.Paused());
        EXPECT_EQ(form.Engine.Position(), place);
        EXPECT_TRUE(form.ButtonPlay.isEnabled());
        form.Engine.OnPlay();
    }
    EXPECT_TRUE(form.Engine.Reading());
    EXPECT_FALSE(form.ButtonPlay.isEnabled());
    // Read on from the word that was spoken, to where the reading was to end.
    ASSERT_TRUE(RunUntil([&] { return form.Handed.size() > handedBefore; }));
    const QString handed = form.Engine.HandedText();
    EXPECT_TRUE(handed.startsWith(word)) << word.toStdString() << " | " << handed.toStdString();
    EXPECT_TRUE(handed.trimmed().endsWith(row.Selection ? QStringLiteral("salta giù.") : QStringLiteral("«sempre».")))
        << handed.toStdString();
    const int ended = form.Ended;
    ASSERT_TRUE(form.WaitEnded(ended));
    EXPECT_EQ(form.Ended, ended + 1);
    // Every tick of both parts of the reading on the spoken word (the voice
    // may tell the place of "«sempre»." after its quote mark).
    int ticks = 0;
    for (const orve::testing::TTraceTick &tick : orve::testing::ReadFinishedTrace(trace.fileName())) {
        if (tick.SpokenWord().isEmpty())
            continue;
        ++ticks;
        EXPECT_TRUE(tick.HighlightedWord() == tick.SpokenWord() || tick.HighlightedWord().endsWith(tick.SpokenWord()))
            << tick.Line.toStdString();
    }
    EXPECT_GT(ticks, 0);
}

INSTANTIATE_TEST_SUITE_P(Display, GoOnTest,
                         ::testing::Values(TGoOnCase{"larger_reading", "Upper", false, false},
                                           TGoOnCase{"smaller_reading", "Lower", false, false},
                                           TGoOnCase{"invert_reading", "Invert", false, false},
                                           TGoOnCase{"larger_paused", "Upper", true, false},
                                           TGoOnCase{"invert_paused", "Invert", true, false},
                                           TGoOnCase{"larger_reading_a_selection", "Upper", false, true}),
                         [](const ::testing::TestParamInfo<TGoOnCase> &info) { return std::string(info.param.Label); });

struct THeadingCase {
    const char *Name;
    const char *Head;    // inside <head>
    const char *Heading; // the heading, its one word "Titolo"
};

void PrintTo(const THeadingCase &C, std::ostream *Os)
{
    *Os << C.Name;
}

class HeadingSizeTest : public ::testing::TestWithParam<THeadingCase> {};

// However many times the student asks for larger text, a heading is never
// drawn smaller than the text below it, nor does larger text ever shrink.
TEST_P(HeadingSizeTest, NeverFallsBelowTheBodyText)
{
    const THeadingCase &c = GetParam();
    QTemporaryDir dir;
    const QString page = dir.filePath(QStringLiteral("titolo.htm"));
    QFile file(page);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(QByteArray("<html><head>") + c.Head + "</head><body>" + c.Heading +
               "<p>Corpo del testo.</p></body></html>");
    file.close();
    TTestForm form;
    const int before = form.Loaded;
    form.Browser.Navigate(page);
    ASSERT_TRUE(RunUntil([&] { return form.Loaded > before; }));
    form.Display.SetDocument(form.Browser.Document());
    double heading = ShownPixels(form.Browser.Document()->TextDocument(), QStringLiteral("Titolo"));
    double body = ShownPixels(form.Browser.Document()->TextDocument(), QStringLiteral("Corpo"));
    ASSERT_GT(heading, body) << "as the page shows it";
    for (int step = 1; step <= 6; ++step) {
        form.Display.OnLarger();
        QTextDocument &doc = form.Browser.Document()->TextDocument();
        const double nextHeading = ShownPixels(doc, QStringLiteral("Titolo"));
        const double nextBody = ShownPixels(doc, QStringLiteral("Corpo"));
        EXPECT_GE(nextHeading, nextBody) << "step " << step;
        EXPECT_GE(nextHeading, heading) << "step " << step;
        EXPECT_GE(nextBody, body) << "step " << step;
        heading = nextHeading;
        body = nextBody;
    }
    // The command reads at most the scale's end, as it always did.
    TTxtRange word(form.Browser.Document(), 0, 1);
    word.Expand(QStringLiteral("word"));
    EXPECT_EQ(word.QueryCommandValue(QStringLiteral("FontSize")), 7);
    // Smaller from the largest size: two steps bring the body text back to the
    // page's own size, and the heading is above it again.
    for (int step = 1; step <= 2; ++step) {
        form.Display.OnSmaller();
        QTextDocument &doc = form.Browser.Document()->TextDocument();
        EXPECT_GT(ShownPixels(doc, QStringLiteral("Titolo")), ShownPixels(doc, QStringLiteral("Corpo"))) << step;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Display, HeadingSizeTest,
    ::testing::Values(THeadingCase{"H1", "", "<h1>Titolo</h1>"}, THeadingCase{"H2", "", "<h2>Titolo</h2>"},
                      THeadingCase{"H3", "", "<h3>Titolo</h3>"},
                      THeadingCase{"SizedBySheet", "<style>h1 { font-size: 20pt }</style>", "<h1>Titolo</h1>"},
                      THeadingCase{"SizedInPixels", "<style>body { font-size: 16px } h2 { font-size: 22px }</style>",
                                   "<h2>Titolo</h2>"},
                      THeadingCase{"FontSizeFive", "", "<p><font size=\"5\">Titolo</font></p>"},
                      THeadingCase{"BodyInPoints", "<style>p { font-size: 13pt }</style>", "<h1>Titolo</h1>"}),
    [](const auto &info) { return std::string(info.param.Name); });
} // namespace
