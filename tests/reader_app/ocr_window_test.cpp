// Photos and scanned pages in the window: a photo opened and recognised with
// its progress shown, read with the spoken word boxed; Esc stopping the
// recognition; "Riconosci il testo" on a PDF page that is an image; a word
// corrected in "Mostra il testo riconosciuto"; the memory of recognised
// texts cleared; and images that cannot be opened.
#include "BookPane.h"
#include "OcrCache.h"
#include "OwnText.h"
#include "PageView.h"
#include "PagedDocument.h"
#include "ReadingEngine.h"
#include "RecognisedText.h"
#include "RecognitionStrip.h"
#include "ScanBook.h"
#include "TestSupport.h"

#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QMimeData>
#include <QProgressBar>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>

#include "OcrTestPage.h"

using namespace readertest;

namespace {

// The recognised texts' memory of the test's own.
class TCacheHome {
public:
    // FDir is declared first, so the folder exists by the time the body points the variable at it.
    // The old value is read in the initialiser list, before qputenv overwrites it.
    TCacheHome() : FPrevious(qgetenv("XDG_CACHE_HOME")) { qputenv("XDG_CACHE_HOME", QFile::encodeName(FDir.path())); }
    // The body runs before the members are destroyed, so the variable leaves the folder before
    // QTemporaryDir deletes it.
    ~TCacheHome() { qputenv("XDG_CACHE_HOME", FPrevious); }
    TCacheHome(const TCacheHome &) = delete;
    TCacheHome &operator=(const TCacheHome &) = delete;

private:
    QTemporaryDir FDir;
    QByteArray FPrevious;
};

// Gives an empty string while the window has no book document, so a RunUntil condition can call it
// from the moment the file is opened.
QString BookText(TFormUnderTest &T)
{
    return T.Form->BookDocument() ? T.Form->BookDocument()->Text().Raw() : QString();
}

TEST(ScannedPages, APhotoIsRecognisedWithProgressAndReadWithTheWordBoxed)
{
    TSpeechRoot root(true);
    // Declared before the window, so it is destroyed after it: the cache folder stays in place for
    // the window's whole life. The same order holds in the tests below.
    TCacheHome cache;
    QTemporaryDir dir;
    const QString photo = ocrtest::WritePage(dir.filePath(QStringLiteral("foto.png")), 3, 0.5);
    TFormUnderTest t(Fixture(QStringLiteral("course")));
    ASSERT_TRUE(t.WaitForDocument());
    TBookPane *pane = t.Form->BookPane();
    QStringList shown;
    // Connected before the file is opened, so the first change of the bar is caught. Each change
    // stores the label as it reads at that moment.
    QObject::connect(pane->Strip()->Bar(), &QProgressBar::valueChanged,
                     [&] { shown << pane->Strip()->Label()->text(); });
    ASSERT_TRUE(t.Form->OwnTexts()->OpenFile(photo));
    EXPECT_TRUE(t.Form->BookShown());
    EXPECT_EQ(pane->Status()->text(), QStringLiteral("Pagina 1 di 1"));
    // The window answers while the page is being read.
    EXPECT_TRUE(pane->Scan()->Busy());
    EXPECT_TRUE(pane->Strip()->isVisibleTo(t.Form.get()) || !t.Form->isVisible());
    EXPECT_EQ(pane->Strip()->Label()->text(), QString::fromUtf8("Riconoscimento del testo… pagina 1 di 1"));
    ASSERT_TRUE(RunUntil([&] { return t.Form->BookDocument() != nullptr; }));
    // An empty list passes because QProgressBar emits valueChanged only when the value really
    // changes, which a single page may not cause.
    EXPECT_TRUE(shown.isEmpty() || shown.front() == QString::fromUtf8("Riconoscimento del testo… pagina 1 di 1"));
    EXPECT_TRUE(BookText(t).contains(QStringLiteral("Firenze"))) << BookText(t).toStdString();
    EXPECT_TRUE(pane->Strip()->Label()->text().isEmpty());
    EXPECT_EQ(t.Form->Engine().Document(), t.Form->BookDocument());

    // Read aloud: every word spoken is boxed on the photo.
    std::vector<std::pair<int, int>> words;
    QObject::connect(&t.Form->Engine(), &TReadingEngine::WordHighlighted,
                     [&](int Start, int End) { words.emplace_back(Start, End); });
    bool ended = false;
    QObject::connect(&t.Form->Engine(), &TReadingEngine::ReadingEnded, [&] { ended = true; });
    t.Form->show();
    // The viewport gets its laid-out size only once events are handled, so Play waits until there
    // is a real area to show the page in.
    ASSERT_TRUE(RunUntil([&] { return pane->View()->viewport()->height() > 100; }));
    t.Form->ButtonPlay->click();
    ASSERT_TRUE(RunUntil([&] { return ended; }));
    // Without this check the loop below would pass on an empty list, having tested no word.
    ASSERT_FALSE(words.empty());
    const auto doc = t.Form->BookDocument();
    // The image's pixels become points, 72 to the inch, with a tenth added as tolerance. An image
    // 1000 pixels wide at 100 dots per inch would give 1000 * 1.1 * 72 / 100 = 792 points. QSizeF
    // keeps the arithmetic in floating point.
    const QSizeF page = QSizeF(ocrtest::DrawPage().Image.size()) * 1.1 * 72 / ocrtest::Dpi;
    for (const auto &[start, end] : words) {
        const TShownPlace place = doc->ShownAt(start, end);
        ASSERT_FALSE(place.Boxes.empty()) << doc->TextOf(start, end).toStdString();
        // Box pages count from 0, while Find, PageNote, GoToPage and NeedsRecognition are given
        // page numbers that count from 1.
        EXPECT_EQ(place.Boxes.front().Page, 0);
        EXPECT_TRUE(QRectF(QPointF(0, 0), page).contains(place.Boxes.front().Box));
    }
    EXPECT_TRUE(t.Errors.isEmpty()) << t.Errors.join(u'\n').toStdString();
}

// A photo given on the command line is recognised once: opened again, it
// reads from the memory of recognised texts.
TEST(ScannedPages, GivenOnTheCommandLineAndKeptForNextTime)
{
    TSpeechRoot root(false);
    TCacheHome cache;
    QTemporaryDir dir;
    const QString photo = ocrtest::WritePage(dir.filePath(QStringLiteral("scansione.png")));
    QFile file(photo);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    // The cache is keyed by the file's bytes and a page number, so the test works out the same key
    // to look inside it from outside the window.
    const QByteArray hash = Ocr::TOcrCache::ContentHash(file.readAll());
    // Both rounds build a new window over the same cache folder, so only what was stored on disk
    // can link them.
    for (const bool again : {false, true}) {
        TFormUnderTest t(Fixture(QStringLiteral("course")), [&](TReaderSettings &S) { S.OpenFile = photo; });
        EXPECT_TRUE(t.Form->BookShown());
        // Must come before RunUntil lets the result arrive. In the first round nothing is stored
        // yet and again is false; in the second the page from the first round is found at once and
        // again is true.
        EXPECT_EQ(Ocr::TOcrCache().Find(hash, 1).has_value(), again);
        ASSERT_TRUE(RunUntil([&] { return t.Form->BookDocument() != nullptr; }));
        EXPECT_TRUE(BookText(t).contains(QStringLiteral("Firenze"))) << BookText(t).toStdString();
        EXPECT_TRUE(Ocr::TOcrCache().Find(hash, 1).has_value());
        EXPECT_TRUE(t.Errors.isEmpty()) << t.Errors.join(u'\n').toStdString();
    }
}

// A scan dropped on the page opens as a book of its own and is recognised.
TEST(ScannedPages, AScanDroppedOnThePageOpens)
{
    TSpeechRoot root(false);
    TCacheHome cache;
    QTemporaryDir dir;
    const QString scan = ocrtest::WritePage(dir.filePath(QStringLiteral("scansione.jpeg")));
    TFormUnderTest t(Fixture(QStringLiteral("course")));
    ASSERT_TRUE(t.WaitForDocument());
    QMimeData data;
    data.setUrls({QUrl::fromLocalFile(scan)});
    QWidget *target = t.Form->Browser->viewport();
    // The enter event goes first, as in a real drag. sendEvent delivers at once, so the drop's
    // acceptance can be checked right after it. Both events keep only a pointer to data, which
    // must outlive them.
    QDragEnterEvent enter(QPoint(10, 10), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(target, &enter);
    QDropEvent drop(QPointF(10, 10), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(target, &drop);
    EXPECT_TRUE(drop.isAccepted());
    EXPECT_TRUE(t.Form->BookShown());
    EXPECT_EQ(t.Form->BookPane()->Path(), scan);
    ASSERT_TRUE(RunUntil([&] { return BookText(t).contains(QStringLiteral("Firenze")); }));
    EXPECT_TRUE(t.Errors.isEmpty()) << t.Errors.join(u'\n').toStdString();
}

// Esc while a three-page scan is being recognised and nothing is read:
// the recognition stops, says so, and offers to start again.
TEST(ScannedPages, EscStopsTheRecognition)
{
    TSpeechRoot root(true);
    TCacheHome cache;
    QTemporaryDir dir;
    // Three pages leave work still to be done when Esc arrives, so the last two can be checked as
    // unrecognised.
    const QString book = ocrtest::WriteScannedPdf(dir.filePath(QStringLiteral("scansione.pdf")), 3);
    TFormUnderTest t(Fixture(QStringLiteral("course")));
    ASSERT_TRUE(t.WaitForDocument());
    t.Form->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(t.Form.get()));
    ASSERT_TRUE(t.Form->OwnTexts()->OpenFile(book));
    TBookPane *pane = t.Form->BookPane();
    // Scan() can still be null after OpenFile returns for a PDF, so it is waited for before it is
    // used.
    ASSERT_TRUE(RunUntil([&] { return pane->Scan() != nullptr; }));
    EXPECT_TRUE(pane->OffersRecognition());
    EXPECT_EQ(pane->View()->PageNote(1), QString::fromUtf8("Questa pagina è un'immagine"));
    pane->Strip()->RecognizeButton()->click();
    EXPECT_EQ(pane->Strip()->Label()->text(), QString::fromUtf8("Riconoscimento del testo… pagina 1 di 3"));
    bool cancelled = false;
    // Idle tells whether the run was cancelled. The flag starts false, so a recognition that
    // simply finished would fail the check below.
    QObject::connect(pane->Scan(), &Ocr::TScanBook::Idle, [&](bool C) { cancelled = C; });
    QTest::keyClick(t.Form.get(), Qt::Key_Escape);
    ASSERT_TRUE(RunUntil([&] { return !pane->Scan()->Busy(); }));
    EXPECT_TRUE(cancelled);
    EXPECT_EQ(pane->Strip()->Label()->text(), QString::fromUtf8("Riconoscimento del testo annullato."));
    // Page 1 is not checked: it was under way when Esc came, and the test leaves open whether its
    // result was kept.
    EXPECT_TRUE(pane->Scan()->NeedsRecognition(2));
    EXPECT_TRUE(pane->Scan()->NeedsRecognition(3));
    EXPECT_TRUE(t.Errors.isEmpty()) << t.Errors.join(u'\n').toStdString();
}

// "Riconosci il testo" on a PDF's image page: the page's words join the
// text of the page before, the note goes; then a word corrected in the
// recognised text's view is read as corrected and kept in the memory,
// which the window menu's entry empties.
TEST(ScannedPages, RecognisedOnAskingCorrectedAndForgotten)
{
    TSpeechRoot root(true);
    TCacheHome cache;
    QTemporaryDir dir;
    // With true the book opens with a page of real text, "Prima pagina.", and the scan is page 2,
    // as the checks below rely on.
    const QString book = ocrtest::WriteScannedPdf(dir.filePath(QStringLiteral("libro.pdf")), 1, true);
    TFormUnderTest t(Fixture(QStringLiteral("course")));
    ASSERT_TRUE(t.WaitForDocument());
    ASSERT_TRUE(t.Form->OwnTexts()->OpenFile(book));
    TBookPane *pane = t.Form->BookPane();
    ASSERT_TRUE(RunUntil([&] { return t.Form->BookDocument() != nullptr && pane->Scan() != nullptr; }));
    EXPECT_EQ(BookText(t), QStringLiteral("Prima pagina."));
    // The offer depends on the page in view: absent on the text page, present once page 2 is
    // current.
    EXPECT_FALSE(pane->OffersRecognition());
    t.Form->show();
    ASSERT_TRUE(RunUntil([&] { return pane->View()->viewport()->height() > 100; }));
    pane->View()->GoToPage(2);
    ASSERT_TRUE(RunUntil([&] { return pane->View()->CurrentPage() == 2; }));
    EXPECT_TRUE(pane->OffersRecognition());
    EXPECT_EQ(pane->View()->PageNote(2), QString::fromUtf8("Questa pagina è un'immagine"));
    pane->Strip()->RecognizeButton()->click();
    // Waits for the word itself, because a document already exists here and a null check would
    // pass before the recognition had ended.
    ASSERT_TRUE(RunUntil([&] { return BookText(t).contains(QStringLiteral("Firenze")); }));
    EXPECT_TRUE(BookText(t).startsWith(QStringLiteral("Prima pagina.")));
    EXPECT_TRUE(pane->View()->PageNote(2).isEmpty());
    // The engine must hold the same document as the window, or Play would read a text without the
    // new words.
    EXPECT_EQ(t.Form->Engine().Document(), t.Form->BookDocument());

    // The word corrected in the view.
    t.Form->ActionShowRecognised->trigger();
    TRecognisedText *view = t.Form->RecognisedTextView();
    ASSERT_NE(view, nullptr);
    const Ocr::TOcrPage *result = pane->Scan()->Result(2);
    ASSERT_NE(result, nullptr);
    // The index counts from 0 within page 2, and -1 means not found. The same number serves
    // ChooseWord below and the cached page further on, so the word order must agree in all three.
    int firenze = -1;
    for (std::size_t w = 0; w < result->Words.Words.size(); ++w)
        if (result->Words.Words[w].Text == QStringLiteral("Firenze"))
            firenze = int(w);
    ASSERT_GE(firenze, 0);
    ASSERT_TRUE(view->ChooseWord(2, firenze));
    EXPECT_EQ(view->CorrectionBox()->text(), QStringLiteral("Firenze"));
    view->CorrectionBox()->setText(QStringLiteral("Fiorenza"));
    // Return commits the correction. In a Qt dialog that key can also press a default button and
    // close it, so the next check makes sure the view stays open.
    QTest::keyClick(view->CorrectionBox(), Qt::Key_Return);
    EXPECT_TRUE(view->isVisible());
    EXPECT_TRUE(view->TextView()->toPlainText().contains(QStringLiteral("Fiorenza")));
    ASSERT_TRUE(RunUntil([&] { return BookText(t).contains(QStringLiteral("Fiorenza")); }));
    // Only one word was corrected, so this also relies on the page holding "Firenze" just once.
    EXPECT_FALSE(BookText(t).contains(QStringLiteral("Firenze")));
    view->reject();

    QFile file(book);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray hash = Ocr::TOcrCache::ContentHash(file.readAll());
    Ocr::TOcrCache memory;
    const std::optional<Ocr::TOcrPage> kept = memory.Find(hash, 2);
    ASSERT_TRUE(kept.has_value());
    EXPECT_EQ(kept->Words.Words[std::size_t(firenze)].Text, QStringLiteral("Fiorenza"));
    t.Form->ActionClearRecognised->trigger();
    // Asked of the same cache object, built before the clearing: it must answer from what is
    // stored now, not from a copy taken earlier.
    EXPECT_FALSE(memory.Find(hash, 2).has_value());
    EXPECT_EQ(memory.Size(), 0);
    EXPECT_TRUE(t.Errors.isEmpty()) << t.Errors.join(u'\n').toStdString();
}

// Play on a scanned book before any page is recognised: the reading starts
// with the first page's words as soon as they come.
TEST(ScannedPages, PlayBeforeThePageIsRecognisedReadsItWhenItComes)
{
    TSpeechRoot root(true);
    TCacheHome cache;
    QTemporaryDir dir;
    const QString book = ocrtest::WriteScannedPdf(dir.filePath(QStringLiteral("scansione.pdf")), 2);
    TFormUnderTest t(Fixture(QStringLiteral("course")));
    ASSERT_TRUE(t.WaitForDocument());
    // Set before the book is opened, so the recognition starts without the strip's button.
    t.Form->ActionRecognizeShown->setChecked(true);
    t.Form->show();
    ASSERT_TRUE(t.Form->OwnTexts()->OpenFile(book));
    ASSERT_TRUE(RunUntil([&] { return t.Form->BookDocument() != nullptr; }));
    // This and the next check fix the starting point: a document exists but has no words, and the
    // recognition is still running. Otherwise Play would not be tested while waiting.
    ASSERT_EQ(t.Form->BookDocument()->Text().WordCount(), 0);
    ASSERT_TRUE(t.Form->BookPane()->Scan()->Busy());
    QStringList spoken;
    // The document is asked for again at each word, so the positions are looked up in the text the
    // window holds at that moment.
    QObject::connect(&t.Form->Engine(), &TReadingEngine::WordHighlighted,
                     [&](int Start, int End) { spoken << t.Form->BookDocument()->TextOf(Start, End).trimmed(); });
    t.Form->ButtonPlay->click();
    ASSERT_TRUE(RunUntil([&] { return spoken.contains(QStringLiteral("Firenze")); }));
    // The reading must begin at the page's first word, although the wait above ends on a later
    // one.
    EXPECT_EQ(spoken.front(), QStringLiteral("La"));
    t.Form->ButtonStop->click();
    EXPECT_TRUE(t.Errors.isEmpty()) << t.Errors.join(u'\n').toStdString();
}

struct TBadImage {
    const char *Name;
    const char *File;
    // A function rather than the bytes, so each image is made when its test runs and not when the
    // suite is registered.
    std::function<QByteArray()> Bytes;
    const char *Says;
};

// GoogleTest finds this by argument lookup and prints the case's name in its messages instead of
// the struct's raw bytes.
void PrintTo(const TBadImage &Case, std::ostream *Out)
{
    *Out << Case.Name;
}

class BadImages : public testing::TestWithParam<TBadImage> {};

// An image that cannot be opened: its message, and the page shown before
// stays.
TEST_P(BadImages, SayWhyAndLeaveThePage)
{
    TSpeechRoot root(false);
    TCacheHome cache;
    QTemporaryDir dir;
    const TBadImage &c = GetParam();
    const QString path = dir.filePath(QString::fromUtf8(c.File));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(c.Bytes());
    // Closing writes out what QFile still buffers, so the window finds the whole file on disk.
    file.close();
    TFormUnderTest t(Fixture(QStringLiteral("course")));
    ASSERT_TRUE(t.WaitForDocument());
    EXPECT_FALSE(t.Form->OwnTexts()->OpenFile(path));
    EXPECT_FALSE(t.Form->BookShown());
    // The message must already be there when OpenFile returns, with no wait between. Asserting the
    // count also guards front() below against an empty list.
    ASSERT_EQ(t.Errors.size(), 1);
    EXPECT_TRUE(t.Errors.front().contains(QString::fromUtf8(c.Says))) << t.Errors.front().toStdString();
}

// The first case is plain text under a photo's name, and its message must name the file. The
// second asks for 40000 by 40000, or 1.6 billion pixels, and must be refused as too large. The
// names go into the test names, so they hold only letters and digits.
INSTANTIATE_TEST_SUITE_P(ScannedPages, BadImages,
                         testing::Values(TBadImage{"NotAnImage", "foto.jpg",
                                                   [] { return QByteArray("questa non è una foto"); }, "foto.jpg"},
                                         TBadImage{"DecompressionBomb", "bomba.png",
                                                   [] { return ocrtest::ClaimingPng(40000, 40000); }, "troppo grande"}),
                         [](const testing::TestParamInfo<TBadImage> &Info) { return std::string(Info.param.Name); });

} // namespace
