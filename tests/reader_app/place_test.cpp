// The student's place is never lost, on the real window (offscreen) with the
// real voice on the silent sink: the paused word keeps a calm mark, changes
// of size, colours, look or voice read on from the spoken word, the spoken
// line stays in the middle of the view and the reading line focuses it, a
// page with nothing to read says so, and the title names the page.
#include "BookPane.h"
#include "ReadingLine.h"
#include "ShownColors.h"
#include "StatusNote.h"
#include "TestSupport.h"
#include "TextComfort.h"
#include "VoiceMenu.h"
#include "quelvox.h"

#include "PdfPages.h"

#include <QAction>
#include <QGuiApplication>
#include <QMenu>
#include <QScrollBar>
#include <QSettings>
#include <QTextCursor>
#include <QToolButton>

using namespace readertest;

namespace {

const QString NothingToRead = QString::fromUtf8("Non c'è testo da leggere in questa pagina");

// A page of Paragraphs short paragraphs, titled as a course page is.
QByteArray WaterPage(int Paragraphs)
{
    QByteArray html = "<html><head><meta charset=\"utf-8\"><title>Il ciclo dell'acqua</title></head><body>";
    for (int i = 1; i <= Paragraphs; ++i)
        html += "<p>Frase numero " + QByteArray::number(i) +
                ": il sole scalda il mare e l'acqua sale in cielo come vapore.</p>";
    return html + "</body></html>";
}

// A course of one page, written for the test.
struct TOnePageCourse {
    QTemporaryDir Dir;
    explicit TOnePageCourse(const QByteArray &Html) { WriteFile(Dir.filePath(QStringLiteral("index.htm")), Html); }
    QString Path() const { return Dir.path(); }
};

struct TWindow {
    explicit TWindow(const QString &Course, std::function<void(TReaderSettings &)> Adjust = {})
        : t(Course, std::move(Adjust))
    {
        Form().showNormal();
        Form().resize(900, 640);
    }
    TReaderWindow &Form() { return *t.Form; }
    // Play, and wait until the voice speaks a word at Place or beyond.
    bool ReadUpTo(int Place)
    {
        Form().ButtonPlay->click();
        return RunUntil([&] { return Form().Engine().Position() > Place && (QV_IsTalking() & 0xFF); });
    }
    std::pair<int, int> SpokenWord() { return Form().Document()->WordAt(Form().Engine().Position() - 1); }
    TSpeechRoot Root{true};
    TFormUnderTest t;
};

bool HasExtraSelection(const TReaderWindow &Form, std::pair<int, int> Span, const QColor &Background)
{
    for (const QTextEdit::ExtraSelection &s : Form.Browser->extraSelections())
        if (s.cursor.selectionStart() == Span.first && s.cursor.selectionEnd() == Span.second &&
            s.format.background().color() == Background)
            return true;
    return false;
}

QRect BoxOf(const TReaderWindow &Form, std::pair<int, int> Span)
{
    QTextCursor from(Form.Browser->document());
    from.setPosition(Span.first);
    QTextCursor to(Form.Browser->document());
    to.setPosition(Span.second);
    return Form.Browser->cursorRect(from).united(Form.Browser->cursorRect(to));
}

// ---------------------------------------------------------------- pause

// Paused, the word keeps a calm mark (not the highlight's yellow) with the
// band on its sentence; a new size or swapped colours keep both; Play reads
// on from the word and the mark gives way to the highlight.
TEST(PlaceKept, ThePausedWordKeepsACalmMarkAndTheBand)
{
    TOnePageCourse course(WaterPage(6));
    TWindow w(course.Path());
    TReaderWindow &form = w.Form();
    ASSERT_TRUE(w.t.WaitForDocument());
    ASSERT_TRUE(w.ReadUpTo(90));
    form.ButtonPause->click();
    ASSERT_TRUE(form.Engine().Paused());
    const auto word = w.SpokenWord();
    const QString text = form.Document()->TextOf(word.first, word.second).trimmed();
    EXPECT_EQ(form.Document()->Selection().Type(), QStringLiteral("None"));

    for (const char *change : {"paused", "larger", "inverted"}) {
        if (QByteArray(change) == "larger")
            form.ButtonUpper->click();
        else if (QByteArray(change) == "inverted")
            form.ButtonInvert->click();
        RunUntil([] { return false; }, 30);
        EXPECT_TRUE(form.Engine().Paused()) << change;
        EXPECT_FALSE(form.Engine().Reading()) << change;
        EXPECT_EQ(form.Band().PausedWord(), word) << change;
        EXPECT_EQ(form.Band().Band(), form.Document()->SentenceAt(word.first)) << change;
        const QColor calm = form.Band().PausedColor();
        EXPECT_TRUE(HasExtraSelection(form, word, calm)) << change;
        EXPECT_NE(calm, TWebBrowser::HighlightColor()) << change;
        EXPECT_NE(calm, form.Band().BandColor()) << change;
        // As drawn: the word on its calm mark, readable.
        const QImage page = form.Browser->viewport()->grab().toImage();
        const TShownColors shown = MeasureShown(page, BoxOf(form, word).adjusted(3, 1, -3, -1));
        EXPECT_EQ(shown.Behind, calm) << change;
        EXPECT_GE(shown.Ratio, ReadableColors::MinimumRatio) << change;
    }

    int firstStart = -1;
    QObject::connect(&form.Engine(), &TReadingEngine::WordHighlighted, [&](int S, int) {
        if (firstStart < 0)
            firstStart = S;
    });
    form.ButtonPlay->click();
    ASSERT_TRUE(RunUntil([&] { return firstStart >= 0; }));
    EXPECT_EQ(firstStart, word.first);
    EXPECT_TRUE(form.Engine().HandedText().startsWith(text)) << text.toStdString();
    EXPECT_EQ(form.Band().PausedWord(), std::make_pair(0, 0));
    EXPECT_TRUE(w.t.Errors.isEmpty()) << w.t.Errors.join(u'\n').toStdString();
}

// Paused with the word marked, the student goes to another page (the old
// page's text goes): the marks go with it, and the next page reads.
TEST(PlaceKept, AnotherPageAfterAPauseReadsWithoutTheOldMarks)
{
    TOnePageCourse course(WaterPage(4));
    WriteFile(course.Dir.filePath(QStringLiteral("due.htm")), WaterPage(3));
    TWindow w(course.Path());
    TReaderWindow &form = w.Form();
    ASSERT_TRUE(w.t.WaitForDocument());
    ASSERT_TRUE(w.ReadUpTo(60));
    form.ButtonPause->click();
    ASSERT_NE(form.Band().PausedWord(), std::make_pair(0, 0));
    for (int page = 0; page < 2; ++page) {
        form.Browser->Navigate(
            course.Dir.filePath(page == 0 ? QStringLiteral("due.htm") : QStringLiteral("index.htm")));
        ASSERT_TRUE(w.t.WaitForDocument());
        EXPECT_TRUE(form.Browser->extraSelections().isEmpty());
        int words = 0;
        const auto connection =
            QObject::connect(&form.Engine(), &TReadingEngine::WordHighlighted, [&](int, int) { ++words; });
        form.ButtonPlay->click();
        ASSERT_TRUE(RunUntil([&] { return words > 5 && !form.Browser->extraSelections().isEmpty(); }));
        QObject::disconnect(connection);
        form.ButtonPause->click();
    }
}

// ---------------------------------------------------------------- changes mid-reading

struct TChangeCase {
    const char *Label;
    std::function<void(TReaderWindow &)> Change;
    bool HandsOver;   // the voice stops and the rest is handed over from the word
    bool StaysPaused; // the reading waits, paused at the word, for Play
};
void PrintTo(const TChangeCase &Row, std::ostream *Out)
{
    *Out << Row.Label;
}
class ChangeMidReadingTest : public ::testing::TestWithParam<TChangeCase> {};

// Whatever the student changes while the voice reads, the reading goes on
// from the word being spoken (or stays paused at it), never from the top.
TEST_P(ChangeMidReadingTest, TheReadingGoesOnFromTheSpokenWord)
{
    const TChangeCase &row = GetParam();
    TOnePageCourse course(WaterPage(6));
    TWindow w(course.Path());
    TReaderWindow &form = w.Form();
    ASSERT_TRUE(w.t.WaitForDocument());
    ASSERT_TRUE(w.ReadUpTo(90));
    const auto word = w.SpokenWord();
    const QString text = form.Document()->TextOf(word.first, word.second).trimmed();
    int handed = 0;
    std::vector<int> after;
    QObject::connect(&form.Engine(), &TReadingEngine::TextHanded, [&] { ++handed; });
    QObject::connect(&form.Engine(), &TReadingEngine::WordHighlighted, [&](int S, int) { after.push_back(S); });

    row.Change(form);
    if (row.StaysPaused) {
        EXPECT_TRUE(form.Engine().Paused());
        EXPECT_FALSE(form.Engine().Reading());
        EXPECT_TRUE(form.ButtonPlay->isEnabled());
        EXPECT_EQ(form.Band().PausedWord(), word);
        after.clear();
        form.ButtonPlay->click();
    }
    EXPECT_TRUE(form.Engine().Reading());
    ASSERT_TRUE(RunUntil([&] { return after.size() > 20 && (QV_IsTalking() & 0xFF); }));
    for (int start : after)
        ASSERT_GE(start, word.first) << "the reading went back to " << start;
    if (row.HandsOver) {
        EXPECT_EQ(handed, 1);
        EXPECT_TRUE(form.Engine().HandedText().startsWith(text))
            << text.toStdString() << " | " << form.Engine().HandedText().left(40).toStdString();
    } else {
        EXPECT_EQ(handed, 0);
    }
    EXPECT_TRUE(w.t.Errors.isEmpty()) << w.t.Errors.join(u'\n').toStdString();
}

INSTANTIATE_TEST_SUITE_P(
    Place, ChangeMidReadingTest,
    ::testing::Values(
        TChangeCase{"larger", [](TReaderWindow &F) { F.ButtonUpper->click(); }, true, false},
        TChangeCase{"smaller", [](TReaderWindow &F) { F.ButtonLower->click(); }, true, false},
        TChangeCase{"inverted", [](TReaderWindow &F) { F.ButtonInvert->click(); }, true, false},
        TChangeCase{"tint",
                    [](TReaderWindow &F) { F.TextComfort()->ActionTint(TComfortOptions::TTint::Cream)->trigger(); },
                    false, false},
        TChangeCase{"letter_spacing", [](TReaderWindow &F) { F.TextComfort()->ActionLetterSpacing(2)->trigger(); },
                    false, false},
        TChangeCase{"another_voice", [](TReaderWindow &F) { F.VoiceMenu()->SelectVoice(0); }, true, false},
        TChangeCase{"try_the_voice", [](TReaderWindow &F) { F.VoiceMenu()->TryVoice(); }, true, true}),
    [](const ::testing::TestParamInfo<TChangeCase> &info) { return std::string(info.param.Label); });

// ---------------------------------------------------------------- the spoken line in view

// On a page longer than the view, every word spoken lies in the middle third
// of the view once the reading has left the page's first lines, and never
// at the view's bottom edge, the page's last lines included.
TEST(PlaceKept, TheSpokenLineStaysInTheMiddleThird)
{
    TOnePageCourse course(WaterPage(40));
    TWindow w(course.Path());
    TReaderWindow &form = w.Form();
    form.resize(800, 600);
    ASSERT_TRUE(w.t.WaitForDocument());
    const int height = form.Browser->viewport()->height();
    int ticks = 0, outside = 0, lowest = 0;
    QString where;
    bool ended = false;
    QObject::connect(&form.Engine(), &TReadingEngine::ReadingEnded, [&] { ended = true; });
    QObject::connect(&form.Engine(), &TReadingEngine::WordHighlighted, [&](int S, int E) {
        const QRect box = BoxOf(form, {S, E});
        ++ticks;
        lowest = std::max(lowest, box.bottom());
        // The page's first lines cannot be scrolled above the middle.
        const bool top = form.Browser->verticalScrollBar()->value() == 0 && box.bottom() <= height * 2 / 3;
        if (!top && (box.top() < height / 3 || box.bottom() > height * 2 / 3)) {
            ++outside;
            where = QStringLiteral("%1..%2 of %3").arg(box.top()).arg(box.bottom()).arg(height);
        }
    });
    form.ButtonPlay->click();
    ASSERT_TRUE(RunUntil([&] { return ended; }));
    EXPECT_GT(ticks, 100);
    EXPECT_EQ(outside, 0) << where.toStdString();
    EXPECT_LE(lowest, height * 2 / 3);
    EXPECT_GT(form.Browser->verticalScrollBar()->value(), 0);
}

// ---------------------------------------------------------------- reading line

struct TFocusCase {
    const char *Label;
    int Lines;
    std::function<void(TReaderWindow &)> Colours;
};
void PrintTo(const TFocusCase &Row, std::ostream *Out)
{
    *Out << Row.Label;
}
class ReadingLineTest : public ::testing::TestWithParam<TFocusCase> {};

// "Riga di lettura": the focused lines keep the page's colours (4.5:1 or
// more), the rest is dimmed but still shows, in every colour scheme; the
// focus follows the voice and stays on a paused word.
TEST_P(ReadingLineTest, FocusesTheSpokenLinesInEveryScheme)
{
    const TFocusCase &row = GetParam();
    TOnePageCourse course(WaterPage(12));
    TWindow w(course.Path());
    TReaderWindow &form = w.Form();
    ASSERT_TRUE(w.t.WaitForDocument());
    // Larger text: glyph stems wide enough for whole pixels of their colour.
    form.ButtonUpper->click();
    form.ButtonUpper->click();
    row.Colours(form);
    form.ReadingLine().ActionLines(row.Lines)->trigger();
    EXPECT_EQ(form.ReadingLine().Lines(), row.Lines);
    EXPECT_TRUE(form.ReadingLine().FocusRect().isEmpty()); // nothing read yet: nothing dimmed

    std::vector<int> focusTops;
    QObject::connect(&form.Engine(), &TReadingEngine::WordHighlighted, [&](int S, int E) {
        const QRect focus = form.ReadingLine().FocusRect();
        const QRect box = BoxOf(form, {S, E});
        if (!focus.contains(box.center()))
            focusTops.push_back(-1);
        else if (focusTops.empty() || focusTops.back() != focus.top())
            focusTops.push_back(focus.top());
    });
    ASSERT_TRUE(w.ReadUpTo(300));
    form.ButtonPause->click();
    ASSERT_TRUE(form.Engine().Paused());
    EXPECT_TRUE(std::find(focusTops.begin(), focusTops.end(), -1) == focusTops.end());
    EXPECT_GE(focusTops.size(), 2u); // it moved with the voice
    RunUntil([] { return false; }, 30);

    const auto word = w.SpokenWord();
    const QRect focus = form.ReadingLine().FocusRect();
    ASSERT_FALSE(focus.isEmpty());
    EXPECT_TRUE(focus.contains(BoxOf(form, word).center()));
    const int line = BoxOf(form, word).height();
    if (row.Lines == 1)
        EXPECT_LT(focus.height(), line * 2);
    else
        EXPECT_GE(focus.height(), line * 5 / 2);

    // As drawn (the veil lies over the viewport, inside the browser).
    const QImage shown = form.Browser->grab().toImage();
    const QPoint origin = form.Browser->viewport()->geometry().topLeft();
    const QColor background = form.Document()->ShownBackground();
    const QRect clear = QRect(focus.left() + 4, focus.top() + 2, focus.width() - 24, focus.height() - 4)
                            .translated(origin)
                            .intersected(QRect(origin, form.Browser->viewport()->size()));
    const QRect veiled = QRect(4, 4, focus.width() - 24, std::max(focus.top() - 8, 4)).translated(origin);
    const TShownColors inFocus = MeasureShown(shown, clear);
    const TShownColors dimmed = MeasureShown(shown, veiled);
    EXPECT_GE(inFocus.Ratio, ReadableColors::MinimumRatio) << inFocus.Front.name().toStdString();
    EXPECT_LT(dimmed.Ratio, inFocus.Ratio * 0.8);
    EXPECT_GT(dimmed.Ratio, 1.5); // dimmed, still there
    EXPECT_LT(ReadableColors::ContrastRatio(dimmed.Behind, background), 1.1);

    // Stopped: nothing dimmed.
    form.ButtonStop->click();
    EXPECT_TRUE(form.ReadingLine().FocusRect().isEmpty());
}

INSTANTIATE_TEST_SUITE_P(
    Schemes, ReadingLineTest,
    ::testing::Values(TFocusCase{"one_line_normal", 1, [](TReaderWindow &) {}},
                      TFocusCase{"three_lines_normal", 3, [](TReaderWindow &) {}},
                      TFocusCase{"one_line_inverted", 1, [](TReaderWindow &F) { F.ButtonInvert->click(); }},
                      TFocusCase{"three_lines_inverted", 3, [](TReaderWindow &F) { F.ButtonInvert->click(); }},
                      TFocusCase{"one_line_tinted", 1,
                                 [](TReaderWindow &F) {
                                     F.TextComfort()->ActionTint(TComfortOptions::TTint::LightBlue)->trigger();
                                 }},
                      TFocusCase{"three_lines_tinted_and_inverted", 3,
                                 [](TReaderWindow &F) {
                                     F.TextComfort()->ActionTint(TComfortOptions::TTint::Cream)->trigger();
                                     F.ButtonInvert->click();
                                 }}),
    [](const ::testing::TestParamInfo<TFocusCase> &info) { return std::string(info.param.Label); });

// The choice is in "Aspetto del testo", kept in orve.ini and back in the
// next session; a value the reader does not know reads as none.
TEST(PlaceKept, TheReadingLineIsKeptInTheSettings)
{
    TOnePageCourse course(WaterPage(2));
    QTemporaryDir settings;
    const QString file = settings.filePath(QStringLiteral("ORVE/orve.ini"));
    const auto withSettings = [&file](TReaderSettings &S) { S.SettingsFile = file; };
    {
        TWindow w(course.Path(), withSettings);
        EXPECT_TRUE(w.Form().TextComfort()->Menu()->actions().contains(w.Form().ReadingLine().Menu()->menuAction()));
        EXPECT_EQ(w.Form().ReadingLine().Menu()->title(), QStringLiteral("&Riga di lettura"));
        EXPECT_EQ(w.Form().ReadingLine().Lines(), 0);
        w.Form().ReadingLine().ActionLines(3)->trigger();
    }
    EXPECT_EQ(QSettings(file, QSettings::IniFormat).value(QStringLiteral("Reader/ReadingLine")).toInt(), 3);
    {
        TWindow w(course.Path(), withSettings);
        EXPECT_EQ(w.Form().ReadingLine().Lines(), 3);
        EXPECT_TRUE(w.Form().ReadingLine().ActionLines(3)->isChecked());
    }
    WriteFile(file, "[Reader]\nReadingLine=7\n");
    TWindow w(course.Path(), withSettings);
    EXPECT_EQ(w.Form().ReadingLine().Lines(), 0);
    EXPECT_TRUE(w.Form().ReadingLine().ActionLines(0)->isChecked());
}

// ---------------------------------------------------------------- nothing to read

struct TNothingCase {
    const char *Label;
    const char *File; // the page, text or book opened
    QByteArray Contents;
};
void PrintTo(const TNothingCase &Row, std::ostream *Out)
{
    *Out << Row.Label;
}
class NothingToReadTest : public ::testing::TestWithParam<TNothingCase> {};

// Play on a page with no word says so in a short note, and every control
// stays usable: Play again, larger text, the next page.
TEST_P(NothingToReadTest, PlaySaysSoAndTheControlsStayUsable)
{
    const TNothingCase &row = GetParam();
    QTemporaryDir folder;
    const QString path = folder.filePath(QString::fromLatin1(row.File));
    if (path.endsWith(QStringLiteral(".pdf"))) {
        orve::testing::TPdfPages pdf(path, 20);
        pdf.Painter.fillRect(QRectF(100, 100, 300, 200), Qt::darkGreen); // a picture, no words
    } else {
        WriteFile(path, row.Contents);
    }
    WriteFile(folder.filePath(QStringLiteral("altra.htm")), "<html><body><p>Ora si legge.</p></body></html>");
    TWindow w(folder.path(), [&](TReaderSettings &S) {
        S.OpenFile = path;
        S.FileOnItsOwn = true;
    });
    TReaderWindow &form = w.Form();
    if (path.endsWith(QStringLiteral(".pdf")))
        ASSERT_TRUE(RunUntil([&] { return form.BookDocument() != nullptr; })) << w.t.Errors.join(u'\n').toStdString();
    else
        ASSERT_TRUE(w.t.WaitForDocument());
    ASSERT_TRUE(form.ButtonPlay->isEnabled());
    for (int press = 0; press < 2; ++press) {
        form.ButtonPlay->click();
        EXPECT_EQ(form.StatusNote().Note(), NothingToRead);
        EXPECT_FALSE(form.Engine().Reading());
        EXPECT_TRUE(form.ButtonPlay->isEnabled());
        EXPECT_TRUE(form.ButtonUpper->isEnabled());
    }
    EXPECT_TRUE(w.t.Errors.isEmpty()) << w.t.Errors.join(u'\n').toStdString();
    if (form.BookShown())
        return;
    // Another page reads as ever, and the note goes.
    form.Browser->Navigate(folder.filePath(QStringLiteral("altra.htm")));
    ASSERT_TRUE(w.t.WaitForDocument());
    EXPECT_TRUE(form.StatusNote().Note().isEmpty());
    form.ButtonPlay->click();
    EXPECT_TRUE(form.Engine().Reading());
}

INSTANTIATE_TEST_SUITE_P(
    Place, NothingToReadTest,
    ::testing::Values(TNothingCase{"empty_text", "vuoto.txt", {}},
                      TNothingCase{"blank_text", "spazi.txt", "   \r\n\r\n\t \n"},
                      TNothingCase{"only_a_picture", "foto.htm",
                                   "<html><body><p><img src=\"manca.png\" alt=\"\"></p></body></html>"},
                      TNothingCase{"book_without_words", "scansione.pdf", {}}),
    [](const ::testing::TestParamInfo<TNothingCase> &info) { return std::string(info.param.Label); });

// ---------------------------------------------------------------- title

struct TTitleCase {
    const char *Label;
    const char *File;
    QByteArray Contents;
    const char *Title;
};
void PrintTo(const TTitleCase &Row, std::ostream *Out)
{
    *Out << Row.Label;
}
class TitleTest : public ::testing::TestWithParam<TTitleCase> {};

TEST_P(TitleTest, TheTitleNamesThePageOrFile)
{
    const TTitleCase &row = GetParam();
    QTemporaryDir folder;
    WriteFile(folder.filePath(QString::fromLatin1(row.File)), row.Contents);
    TWindow w(folder.path(), [&](TReaderSettings &S) {
        S.OpenFile = folder.filePath(QString::fromLatin1(row.File));
        S.FileOnItsOwn = true;
    });
    ASSERT_TRUE(w.t.WaitForDocument());
    // As the desktop shows it: Qt adds the program's display name.
    EXPECT_EQ(QStringLiteral("%1 — %2").arg(w.Form().windowTitle(), QGuiApplication::applicationDisplayName()),
              QString::fromUtf8(row.Title));
}

INSTANTIATE_TEST_SUITE_P(
    Place, TitleTest,
    ::testing::Values(TTitleCase{"page_title", "index.htm", WaterPage(1), "Il ciclo dell'acqua — Dislessia - ORVE"},
                      TTitleCase{"title_over_lines", "a.htm",
                                 "<html><head><title>\n  La   pioggia\n</title></head><body>x</body></html>",
                                 "La pioggia — Dislessia - ORVE"},
                      TTitleCase{"page_without_title", "lezione.htm", "<html><body>x</body></html>",
                                 "lezione.htm — Dislessia - ORVE"},
                      TTitleCase{"own_text", "appunti.txt", "Due parole.", "appunti.txt — Dislessia - ORVE"}),
    [](const ::testing::TestParamInfo<TTitleCase> &info) { return std::string(info.param.Label); });

} // namespace
