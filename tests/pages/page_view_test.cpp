// The page view on PDF files the test writes with Qt's PDF writer, offscreen:
// the spoken word's box on the word's own pixels, the inverted and tinted
// looks, the page number as the view scrolls and zooms, words picked with
// the mouse.
#include "BookPane.h"
#include "PageImages.h"
#include "PageView.h"
#include "PdfFile.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QFile>
#include <QLabel>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>
#include <QProcess>
#include <QScrollBar>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include "GuiTestEnvironment.h"
#include "QtTestSupport.h"

namespace {

using orve::testing::RunUntil;

// Registered while static objects are initialised, so it is in place before the tests run. A
// widget such as FView needs a live QApplication before it is constructed. googletest takes
// ownership of the environment, so nothing here deletes it.
const auto *const Widgets = testing::AddGlobalTestEnvironment(new orve::testing::TAppEnvironment<QApplication>);

QFont PageFont()
{
    // The size is in pixels, so it does not depend on the screen. On a 72 dpi page one pixel is
    // one point, which makes the print 20 points high.
    QFont font(QStringLiteral("DejaVu Sans"));
    font.setPixelSize(20);
    return font;
}

// Three A4 pages at 72 dpi (the painter draws in points): page 1 holds one
// word alone, so that every dark pixel on it is that word's; page 2 a line
// of words, a pure red block and a word near its foot; page 3 one word;
// page 4 a picture only.
QString WriteBook(const QString &Folder)
{
    const QString path = Folder + QStringLiteral("/libro.pdf");
    QPdfWriter writer(path);
    // At 72 dpi the painter's units are PDF points, the same units as the word boxes and the
    // points given to ViewportPoint. Resolution, page size and margins have to be set before the
    // painter starts on the first page.
    writer.setResolution(72);
    writer.setPageSize(QPageSize(QPageSize::A4));
    // Without margins the painter's origin is the corner of the paper, so a drawn position is also
    // the position on the page.
    writer.setPageMargins(QMarginsF(0, 0, 0, 0));
    // Declared after the writer and so destroyed before it. That ends the painting and completes
    // the file by the time the caller gets the path.
    QPainter painter(&writer);
    painter.setFont(PageFont());
    painter.drawText(QPointF(200, 300), QStringLiteral("Parola"));
    writer.newPage();
    painter.drawText(QPointF(60, 100), QStringLiteral("uno due tre quattro cinque"));
    // Covers x 300 to 400 and y 400 to 500, so the point (350, 450) sampled by the inverted look's
    // test is its centre.
    painter.fillRect(QRectF(300, 400, 100, 100), QColor(255, 0, 0));
    painter.drawText(QPointF(60, 780), QStringLiteral("fondo"));
    writer.newPage();
    painter.drawText(QPointF(60, 100), QStringLiteral("ultima"));
    writer.newPage();
    QImage picture(300, 60, QImage::Format_RGB32);
    picture.fill(Qt::white);
    painter.drawImage(QPointF(60, 100), picture);
    return path;
}

// Unites a one-pixel rectangle for each pixel that Take accepts. With no such pixel the result is
// a null rectangle, which the tests detect with isValid(). Coordinates are relative to Image, so
// two results compare only when both images were cropped alike.
QRect Bounds(const QImage &Image, const std::function<bool(QRgb)> &Take)
{
    QRect bounds;
    for (int y = 0; y < Image.height(); ++y)
        for (int x = 0; x < Image.width(); ++x)
            if (Take(Image.pixel(x, y)))
                bounds |= QRect(x, y, 1, 1);
    return bounds;
}

bool Dark(QRgb Pixel)
{
    // qGray gives pure yellow 215 and pure red 87, so neither the word's mark nor the red block
    // counts as dark. The pale edges of smoothed letters are left out too.
    return qGray(Pixel) < 60;
}

bool Yellow(QRgb Pixel)
{
    // The limit on blue shuts out white paper and the limit on green shuts out the red block.
    return qRed(Pixel) > 200 && qGreen(Pixel) > 170 && qBlue(Pixel) < 80;
}

class PageViewTest : public testing::Test {
protected:
    void SetUp() override
    {
        // A fatal failure here ends SetUp, and googletest then does not run the test's body, so
        // the tests may rely on FFile being set.
        ASSERT_TRUE(FFolder.isValid());
        TPdfOpened opened = TPdfFile::Open(WriteBook(FFolder.path()));
        ASSERT_TRUE(opened.File) << opened.Message.toStdString();
        FFile = std::move(opened.File);
        FView.resize(500, 600);
        FView.SetPages(PdfPageImages(*FFile));
        // Every word numbered in page order.
        int next = 0;
        // Pages count from 1, words from 0 through the whole book: Parola is 0, uno to cinque are
        // 1 to 5, fondo is 6 and ultima is 7. Page 4 gets an empty list. The tests of dragging and
        // of the context menu rely on these numbers.
        for (int page = 1; page <= FFile->PageCount(); ++page) {
            std::vector<TWordSpot> spots;
            for (const PdfText::TWordBox &word : FFile->Words(page).Words)
                spots.push_back({next++, word.Box});
            FView.SetPageWords(page, std::move(spots));
        }
        FView.show();
    }

    QRectF WordBox(int Page, const QString &Text) const
    {
        // Takes the first word with this exact text, which is enough because no word occurs twice
        // on a page of the book. A missing word is a non-fatal failure, since ASSERT cannot be
        // used in a function that returns a value; the caller goes on with an empty box.
        for (const PdfText::TWordBox &word : FFile->Words(Page).Words)
            if (word.Text == Text)
                return word.Box;
        ADD_FAILURE() << "no word " << Text.toStdString() << " on page " << Page;
        return {};
    }

    // The view as shown once Page is drawn under the current look.
    QImage Shot(int Page)
    {
        // Each try paints at once and then asks whether the page is drawn, so the grab below is
        // not taken before the page's picture is there.
        EXPECT_TRUE(RunUntil([&] {
            FView.viewport()->repaint();
            return FView.PageDrawn(Page);
        }));
        // RGB32 has no transparency, so the colour tests read plain red, green and blue. Points
        // from ViewportPoint are used directly as pixel positions in this image.
        return FView.viewport()->grab().toImage().convertToFormat(QImage::Format_RGB32);
    }

    // Members are destroyed in reverse order: the view first, then the file whose page images it
    // was given, then the folder that holds the file on disk.
    QTemporaryDir FFolder;
    std::unique_ptr<TPdfFile> FFile;
    TPageView FView;
};

// Takes two shots of the same place, one with the word marked and one without. The yellow of the
// first gives the box and the dark pixels of the second give the print, so the two can be compared
// without knowing the font's measures.
TEST_F(PageViewTest, SpokenWordBoxCoversTheWordsOwnPixelsAtEveryZoom)
{
    for (int step : {0, 3, -2}) {
        SCOPED_TRACE(step);
        FView.SetZoomStep(step);
        FView.GoToPage(1);
        const QRectF parola = WordBox(1, QStringLiteral("Parola"));
        FView.ShowWord({{1, parola}}, true);
        const QImage markedView = Shot(1);
        // Page 1 alone, as far as it shows: at small zooms the next page
        // shows below it.
        const QRect page(FView.ViewportPoint(1, {0, 0}).toPoint(), FView.ViewportPoint(1, {595, 842}).toPoint());
        // QImage::copy fills whatever lies outside the image with black in this format, and Dark
        // would take that for print. The page is therefore cut to the part inside the shot.
        const QRect shown = page.intersected(markedView.rect());
        const QImage marked = markedView.copy(shown);
        // Takes the mark away without following a word. The view must not scroll here, because the
        // second shot is cropped with the rectangle worked out for the first.
        FView.ShowWord({}, false);
        const QRect ink = Bounds(Shot(1).copy(shown), Dark);
        ASSERT_TRUE(ink.isValid());
        const QRect box = Bounds(marked, Yellow);
        ASSERT_TRUE(box.isValid());
        // The box holds all of the word's print, with no more than a
        // point's margin (and the font's ascent and descent) around it.
        EXPECT_TRUE(box.contains(ink));
        // Pixels per point at this zoom. The margin allowed on each side grows with it: at a scale
        // of 1.5 it is 3 * 1.5 + 2 = 6.5 pixels.
        const double point = FView.Scale();
        EXPECT_LE(ink.left() - box.left(), 3 * point + 2);
        EXPECT_LE(box.right() - ink.right(), 3 * point + 2);
        EXPECT_LE(box.height(), ink.height() * 2);
        // The print stays readable inside the box.
        EXPECT_EQ(Bounds(marked, Dark), ink);
    }
}

// The expected inverted colours all come from adding 255 - (max + min) to each channel, which
// mirrors the HSL lightness. For dark blue (0, 0, 128) that adds 127 and gives (127, 127, 255).
// For cream, 255 + 214 = 469, so 214 is taken off each channel, leaving (41, 30, 0), the last
// case's result.
TEST(PageLook, InvertTurnsLightnessRoundKeepingHueAndTintColoursOnlyThePaper)
{
    struct TCase {
        const char *Name;
        QColor From;
        bool Inverted;
        QColor Tint;
        QColor To;
    };
    const QColor cream(0xFF, 0xF4, 0xD6);
    const TCase cases[] = {
        {"white paper goes black", Qt::white, true, {}, Qt::black},
        {"black print goes white", Qt::black, true, {}, Qt::white},
        {"pure red stays red", QColor(255, 0, 0), true, {}, QColor(255, 0, 0)},
        {"dark blue goes light blue", QColor(0, 0, 128), true, {}, QColor(127, 127, 255)},
        {"grey mirrors", QColor(100, 100, 100), true, {}, QColor(155, 155, 155)},
        {"tint colours the paper", Qt::white, false, cream, cream},
        {"tint leaves black print", Qt::black, false, cream, Qt::black},
        {"both: tinted paper then turned dark", Qt::white, true, cream, QColor(0x29, 0x1E, 0x00)},
    };
    for (const TCase &c : cases) {
        SCOPED_TRACE(c.Name);
        // Two pixels wide, with the second one checked, so a look applied to the first pixel alone
        // would fail.
        QImage image(2, 1, QImage::Format_RGB32);
        image.fill(c.From);
        TPageView::ApplyLook(image, c.Inverted, c.Tint);
        EXPECT_EQ(image.pixelColor(1, 0), c.To) << image.pixelColor(1, 0).name().toStdString();
        // Tinted cases have no way back to From: inverting the last case's result again gives
        // cream, not the white it started from.
        if (c.Inverted && !c.Tint.isValid()) {
            // Its own inverse, and the hue is kept.
            if (c.From.hslSaturation() > 0) {
                // One degree of slack, as channels rounded to whole numbers can shift the hue
                // slightly. Greys are skipped because they have no hue.
                EXPECT_NEAR(image.pixelColor(1, 0).hslHue(), c.From.hslHue(), 1);
            }
            TPageView::ApplyLook(image, true, {});
            EXPECT_EQ(image.pixelColor(1, 0), c.From);
        }
    }
}

// The mark has to stay yellow with black print while the page around it is inverted, so the word's
// box is checked apart from the page's own colours.
TEST_F(PageViewTest, InvertedPageKeepsItsRedAndTheSpokenWordStaysBlackOnYellow)
{
    FView.GoToPage(2);
    FView.SetLook(true, {});
    FView.ShowWord({{2, WordBox(2, QStringLiteral("tre"))}}, false);
    const QImage shot = Shot(2);
    const auto at = [&](QPointF Point) { return shot.pixelColor(FView.ViewportPoint(2, Point).toPoint()); };
    EXPECT_LT(at({30, 300}).lightness(), 20) << "the paper is dark";
    // Inverting each channel by itself would turn red into cyan, hue 180. Black and greys have hue
    // -1 in Qt, so they fail here too.
    EXPECT_EQ(at({350, 450}).hue(), 0) << "the red block is still red";
    EXPECT_GT(at({350, 450}).saturation(), 200);
    // Light print on the dark page, black print on yellow in the word's box.
    const QRectF tre = WordBox(2, QStringLiteral("tre"));
    const QRect box(FView.ViewportPoint(2, tre.topLeft()).toPoint(),
                    FView.ViewportPoint(2, tre.bottomRight()).toPoint());
    EXPECT_TRUE(Bounds(shot.copy(box), Dark).isValid());
    EXPECT_TRUE(Bounds(shot.copy(box), Yellow).isValid());
    const QRectF uno = WordBox(2, QStringLiteral("uno"));
    const QRect unoBox(FView.ViewportPoint(2, uno.topLeft()).toPoint(),
                       FView.ViewportPoint(2, uno.bottomRight()).toPoint());
    // An unmarked word is the counter-check. Its paper is dark, so its print is looked for as
    // light pixels instead of with Dark.
    EXPECT_FALSE(Bounds(shot.copy(unoBox), Yellow).isValid());
    EXPECT_TRUE(Bounds(shot.copy(unoBox), [](QRgb P) { return qGray(P) > 200; }).isValid());
}

TEST_F(PageViewTest, PageNumberFollowsScrollingKeysAndZoom)
{
    // Created before the first move so that the change to page 3 is recorded.
    QSignalSpy changed(&FView, &TPageView::CurrentPageChanged);
    EXPECT_EQ(FView.CurrentPage(), 1);
    FView.GoToPage(3);
    EXPECT_EQ(FView.CurrentPage(), 3);
    ASSERT_FALSE(changed.isEmpty());
    EXPECT_EQ(changed.last().at(0).toInt(), 3);
    QTest::keyClick(&FView, Qt::Key_Home);
    EXPECT_EQ(FView.CurrentPage(), 1);
    // A Page Down brings the middle of the view onto the second page.
    QTest::keyClick(&FView, Qt::Key_PageDown);
    EXPECT_EQ(FView.CurrentPage(), 2);
    QTest::keyClick(&FView, Qt::Key_End);
    EXPECT_EQ(FView.CurrentPage(), 4);
    // Zooming keeps the place.
    FView.GoToPage(2);
    FView.SetZoomStep(4);
    EXPECT_EQ(FView.CurrentPage(), 2);
    // A step below the range is brought to the limit, not ignored: the step was 4 before this
    // call.
    FView.SetZoomStep(TPageView::MinZoomStep - 3);
    EXPECT_EQ(FView.ZoomStep(), TPageView::MinZoomStep);
    EXPECT_EQ(FView.CurrentPage(), 2);
}

// Starts on page 1, with the word near the foot of page 2, so the view has to scroll. In a
// viewport 600 pixels high the word's centre must land between 200 and 400.
TEST_F(PageViewTest, SpokenWordIsFollowedIntoTheMiddleThird)
{
    FView.GoToPage(1);
    const QRectF fondo = WordBox(2, QStringLiteral("fondo"));
    FView.ShowWord({{2, fondo}}, true);
    const double y = FView.ViewportPoint(2, fondo.center()).y();
    EXPECT_GE(y, FView.viewport()->height() / 3.0);
    EXPECT_LE(y, FView.viewport()->height() * 2 / 3.0);
    EXPECT_EQ(FView.CurrentPage(), 2);
}

TEST_F(PageViewTest, DragSelectsWholeWordsAndRightClickNamesTheWord)
{
    FView.GoToPage(2);
    QSignalSpy dragged(&FView, &TPageView::SelectionDragged);
    QSignalSpy menu(&FView, &TPageView::WordMenuRequested);
    // Words of page 2 are numbered 1 (uno) to 5 (cinque).
    const auto inside = [&](const QString &Word, double Along) {
        const QRectF box = WordBox(2, Word);
        return FView.ViewportPoint(2, QPointF(box.left() + box.width() * Along, box.center().y())).toPoint();
    };
    // The press falls late in "due" and the release early in "quattro", yet both words must be
    // taken whole, which gives the inclusive range 2 to 4.
    QTest::mousePress(FView.viewport(), Qt::LeftButton, {}, inside(QStringLiteral("due"), 0.7));
    // A move has no button of its own, so the left button is passed as held down, which is what
    // makes this a drag.
    QMouseEvent move(QEvent::MouseMove, inside(QStringLiteral("quattro"), 0.2),
                     FView.viewport()->mapToGlobal(inside(QStringLiteral("quattro"), 0.2)), Qt::NoButton,
                     Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(FView.viewport(), &move);
    QTest::mouseRelease(FView.viewport(), Qt::LeftButton, {}, inside(QStringLiteral("quattro"), 0.2));
    // The signal may come more than once during a drag; the last one has to carry the final range.
    ASSERT_FALSE(dragged.isEmpty());
    EXPECT_EQ(dragged.last().at(0).toInt(), 2);
    EXPECT_EQ(dragged.last().at(1).toInt(), 4);
    EXPECT_EQ(FView.Selection(), std::make_pair(2, 4));

    const QPoint cinque = inside(QStringLiteral("cinque"), 0.5);
    QContextMenuEvent right(QContextMenuEvent::Mouse, cinque, FView.viewport()->mapToGlobal(cinque));
    QApplication::sendEvent(FView.viewport(), &right);
    ASSERT_EQ(menu.size(), 1);
    EXPECT_EQ(menu.last().at(0).toInt(), 5);
    // Far from any word: none.
    EXPECT_EQ(FView.WordAt(FView.ViewportPoint(2, QPointF(200, 600)).toPoint()), -1);
    // Word 0 is on page 1, which has scrolled off the top, so the first word in sight is "uno".
    EXPECT_EQ(FView.FirstWordOnScreen(), 1);
}

// The pane on a book: the page number, going to a page, the text in reading
// order with its words on the pages, the picture-only page marked.
TEST(BookPane, OpensTheBookShowsThePageNumberAndItsWordsOnceRead)
{
    // The folder and the error list are declared before the pane and so outlive it; the pane's
    // callback holds a reference to the list.
    QTemporaryDir folder;
    std::vector<QString> errors;
    TBookPane pane([&](const QString &Message) { errors.push_back(Message); });
    pane.resize(500, 600);
    pane.show();
    QSignalSpy ready(&pane, &TBookPane::TextReady);
    ASSERT_TRUE(pane.Open(WriteBook(folder.path())));
    // Checked before waiting for the text: the page number must be there as soon as the book is
    // open.
    EXPECT_EQ(pane.Status()->text(), QStringLiteral("Pagina 1 di 4"));
    ASSERT_TRUE(RunUntil([&] { return !ready.isEmpty(); }));
    ASSERT_NE(pane.Text(), nullptr);
    // Words on different pages are joined by a single blank, and the picture page adds nothing.
    EXPECT_EQ(pane.Text()->Raw(), QString::fromUtf8("Parola uno due tre quattro cinque fondo ultima"));
    EXPECT_EQ(pane.View()->PageNote(4), QString::fromUtf8("Questa pagina è un'immagine"));
    EXPECT_EQ(pane.View()->PageNote(3), QString());
    // Answers in place of the user, and checks that the pane passes the current page and the page
    // count.
    pane.SetAskPage([](int Current, int Count) {
        EXPECT_EQ(Current, 1);
        EXPECT_EQ(Count, 4);
        return std::optional<int>(3);
    });
    pane.ActionGoToPage()->trigger();
    EXPECT_EQ(pane.Status()->text(), QStringLiteral("Pagina 3 di 4"));
    // Word 7 ("ultima") is on page 3, where the view now is.
    EXPECT_EQ(pane.View()->FirstWordOnScreen(), 7);
    EXPECT_TRUE(errors.empty());
}

TEST(BookPane, PasswordIsAskedAgainWhileWrongAndADamagedFileIsReported)
{
    const QString qpdf = QStandardPaths::findExecutable(QStringLiteral("qpdf"));
    if (qpdf.isEmpty())
        GTEST_SKIP() << "qpdf (Debian package qpdf) is not installed: no way to encrypt a test file";
    QTemporaryDir folder;
    const QString book = WriteBook(folder.path());
    const QString locked = folder.filePath(QStringLiteral("chiuso.pdf"));
    QProcess process;
    // "segreto" is the password that opens the file and "padrone" the owner's; 256 is the key
    // length in bits, and "--" ends the encryption options.
    process.start(qpdf, {QStringLiteral("--encrypt"), QStringLiteral("segreto"), QStringLiteral("padrone"),
                         QStringLiteral("256"), QStringLiteral("--"), book, locked});
    ASSERT_TRUE(process.waitForFinished(60000));
    ASSERT_EQ(process.exitCode(), 0);

    std::vector<QString> errors;
    TBookPane pane([&](const QString &Message) { errors.push_back(Message); });
    std::vector<QString> asked;
    // Handed out in order, the wrong one first. Once they run out the callback returns nullopt,
    // which stands for the user giving up and is what the second attempt to open the file meets.
    std::vector<QString> answers{QStringLiteral("sbagliata"), QStringLiteral("segreto")};
    pane.SetAskPassword([&](const QString &Message) -> std::optional<QString> {
        asked.push_back(Message);
        if (answers.empty())
            return std::nullopt;
        const QString answer = answers.front();
        answers.erase(answers.begin());
        return answer;
    });
    ASSERT_TRUE(pane.Open(locked));
    ASSERT_EQ(asked.size(), 2U);
    EXPECT_EQ(asked[0], QString::fromUtf8("Il file \"chiuso.pdf\" è protetto da una password: scrivila per aprirlo."));
    EXPECT_EQ(asked[1], QString::fromUtf8("La password non è giusta per il file \"chiuso.pdf\": riprova."));
    EXPECT_EQ(pane.View()->PageCount(), 4);
    // A wrong password shows only in the text of the next question, not as an error.
    EXPECT_TRUE(errors.empty());

    // Giving up leaves the book shown; so does a damaged file, which says so.
    EXPECT_FALSE(pane.Open(locked));
    const QString cut = folder.filePath(QStringLiteral("rotto.pdf"));
    QFile whole(book);
    ASSERT_TRUE(whole.open(QIODevice::ReadOnly));
    QFile part(cut);
    ASSERT_TRUE(part.open(QIODevice::WriteOnly));
    // The first half only: a PDF keeps its cross-reference table and trailer at the end, so they
    // are lost.
    part.write(whole.read(whole.size() / 2));
    // Closing writes out buffered data, so the pane reads the whole of the shortened file.
    part.close();
    EXPECT_FALSE(pane.Open(cut));
    // Exactly one message: giving up on the password added none.
    ASSERT_EQ(errors.size(), 1U);
    EXPECT_EQ(errors[0],
              QString::fromUtf8("Il file \"rotto.pdf\" è danneggiato o incompleto: non si può leggere come PDF."));
    EXPECT_EQ(pane.Path(), locked);
    EXPECT_EQ(pane.View()->PageCount(), 4);
}

} // namespace
