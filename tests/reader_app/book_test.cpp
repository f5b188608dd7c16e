// A book of pages in the window: opened from the open command or the command
// line in place of the page, the toolbar's size and colour buttons turned to
// its pages, and a course page taking its place again.
#include "BookPane.h"
#include "OwnText.h"
#include "PageView.h"
#include "PagedDocument.h"
#include "TestSupport.h"

#include <QFile>
#include <QLabel>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>
#include <QTemporaryDir>
#include <QTextDocument>
#include <QTimer>

#include "ReadingEngine.h"
#include <QToolButton>

using namespace readertest;

namespace {

QString WriteBook(const QTemporaryDir &Folder)
{
    const QString path = Folder.filePath(QStringLiteral("libro.pdf"));
    QPdfWriter writer(path);
    writer.setResolution(72);
    writer.setPageSize(QPageSize(QPageSize::A4));
    QPainter painter(&writer);
    painter.drawText(QPointF(60, 100), QStringLiteral("La prima pagina del libro."));
    writer.newPage();
    painter.drawText(QPointF(60, 100), QStringLiteral("La seconda pagina."));
    return path;
}

TEST(Books, OpenedInPlaceOfThePageWithTheButtonsTurnedToIt)
{
    TSpeechRoot root(false);
    QTemporaryDir dir;
    const QString book = WriteBook(dir);
    TFormUnderTest t(Fixture(QStringLiteral("course")));
    ASSERT_TRUE(t.WaitForDocument());
    const QString page = t.Form->Browser->document()->toHtml();
    ASSERT_TRUE(t.Form->OwnTexts()->OpenFile(book));
    EXPECT_TRUE(t.Form->BookShown());
    EXPECT_TRUE(t.Form->Browser->isHidden());
    TBookPane *pane = t.Form->BookPane();
    EXPECT_EQ(pane->Status()->text(), QStringLiteral("Pagina 1 di 2"));
    t.Form->ButtonUpper->click();
    t.Form->ButtonUpper->click();
    t.Form->ButtonLower->click();
    EXPECT_EQ(pane->View()->ZoomStep(), 1);
    t.Form->ButtonInvert->click();
    EXPECT_TRUE(pane->View()->Inverted());
    // The course page behind is left as it was.
    EXPECT_EQ(t.Form->Browser->document()->toHtml(), page);
    EXPECT_FALSE(t.Form->Document()->ColorsInverted());
    EXPECT_TRUE(t.Errors.isEmpty());

    // A course page comes back in its place.
    t.Form->Browser->Navigate(Fixture(QStringLiteral("course")) + QStringLiteral("/index.htm"));
    ASSERT_TRUE(t.WaitForDocument());
    EXPECT_FALSE(t.Form->BookShown());
    EXPECT_FALSE(t.Form->Browser->isHidden());
}

TEST(Books, GivenOnTheCommandLineItIsShownAtStart)
{
    TSpeechRoot root(false);
    QTemporaryDir dir;
    const QString book = WriteBook(dir);
    TFormUnderTest t(Fixture(QStringLiteral("course")), [&](TReaderSettings &S) { S.OpenFile = book; });
    EXPECT_TRUE(t.Form->BookShown());
    EXPECT_EQ(t.Form->BookPane()->Path(), book);
    EXPECT_TRUE(t.Errors.isEmpty());
}

TEST(Books, PlayReadsFromTheFirstWordOnScreenAcrossPagesWithTheWordBoxed)
{
    TSpeechRoot root(true);
    QTemporaryDir dir;
    const QString book = WriteBook(dir);
    TFormUnderTest t(Fixture(QStringLiteral("course")));
    ASSERT_TRUE(t.WaitForDocument());
    ASSERT_TRUE(t.Form->OwnTexts()->OpenFile(book));
    ASSERT_TRUE(RunUntil([&] { return t.Form->BookDocument() != nullptr; }));
    EXPECT_EQ(t.Form->Engine().Document(), t.Form->BookDocument());
    std::vector<std::pair<int, int>> words;
    int bandsBehind = 0;
    QObject::connect(&t.Form->Engine(), &TReadingEngine::WordHighlighted, [&](int Start, int End) {
        words.emplace_back(Start, End);
        bandsBehind += t.Form->Browser->extraSelections().isEmpty() ? 0 : 1;
    });
    QStringList handed;
    QObject::connect(&t.Form->Engine(), &TReadingEngine::TextHanded, [&](const QString &Text) { handed << Text; });
    bool ended = false;
    QObject::connect(&t.Form->Engine(), &TReadingEngine::ReadingEnded, [&] { ended = true; });
    // The second page on screen: the reading starts there.
    t.Form->show();
    ASSERT_TRUE(RunUntil([&] { return t.Form->BookPane()->View()->viewport()->height() > 100; }));
    t.Form->BookPane()->View()->GoToPage(2);
    ASSERT_TRUE(RunUntil([&] { return t.Form->BookPane()->View()->CurrentPage() == 2; }));
    t.Form->ButtonPlay->click();
    ASSERT_TRUE(RunUntil([&] { return ended; }));
    // What the voice got runs from the second page's first word to the
    // book's end; every word highlighted is boxed from that page on, in
    // order (a tick repeats the word spoken; a starved machine may skip a
    // quick word, never go back).
    ASSERT_EQ(handed.size(), 1);
    EXPECT_EQ(handed.front().simplified(), QStringLiteral("La seconda pagina."));
    ASSERT_FALSE(words.empty());
    const auto doc = t.Form->BookDocument();
    int previous = -1;
    for (const auto &[start, end] : words) {
        EXPECT_GE(start, previous);
        previous = start;
        const TShownPlace shown = doc->ShownAt(start, end);
        ASSERT_FALSE(shown.Boxes.empty()) << doc->TextOf(start, end).toStdString();
        EXPECT_GE(shown.Boxes.front().Page, 1) << doc->TextOf(start, end).toStdString();
    }
    // The sentence band is drawn on the book's pages only: the course page
    // behind gets none of the book's sentences.
    EXPECT_EQ(bandsBehind, 0);

    // Another book: nothing of the first is read while its text comes.
    QTemporaryDir other;
    const QString second = other.filePath(QStringLiteral("altro.pdf"));
    {
        QPdfWriter writer(second);
        writer.setResolution(72);
        QPainter painter(&writer);
        painter.drawText(QPointF(60, 100), QStringLiteral("Un altro libro."));
    }
    ASSERT_TRUE(t.Form->OwnTexts()->OpenFile(second));
    EXPECT_EQ(t.Form->Engine().Document(), nullptr);
    EXPECT_EQ(t.Form->BookDocument(), nullptr);
    ASSERT_TRUE(RunUntil([&] { return t.Form->BookDocument() != nullptr; }));
    EXPECT_EQ(t.Form->Engine().Document(), t.Form->BookDocument());
    EXPECT_EQ(t.Form->BookDocument()->Text().Raw(), QStringLiteral("Un altro libro."));
    EXPECT_TRUE(t.Errors.isEmpty());
}

// Where the student stopped is kept per book by its content: a renamed copy
// opened later offers to go on from there, and Play reads on from that word;
// reading to the end of the book leaves nothing to offer.
TEST(Books, ARenamedCopyOffersToGoOnFromWhereTheStudentStopped)
{
    TSpeechRoot root(true);
    QTemporaryDir dir;
    const QString book = WriteBook(dir);
    const QString settings = dir.filePath(QStringLiteral("ORVE/orve.ini"));
    QStringList questions;
    const auto adjust = [&](TReaderSettings &S) {
        S.SettingsFile = settings;
        S.AskQuestion = [&](const QString &Question) {
            questions << Question;
            return true;
        };
    };
    QString stoppedAt;
    {
        TFormUnderTest t(Fixture(QStringLiteral("course")), adjust);
        ASSERT_TRUE(t.WaitForDocument());
        ASSERT_TRUE(t.Form->OwnTexts()->OpenFile(book));
        ASSERT_TRUE(RunUntil([&] { return t.Form->BookDocument() != nullptr; }));
        EXPECT_TRUE(questions.isEmpty());
        t.Form->show();
        ASSERT_TRUE(RunUntil([&] { return t.Form->BookPane()->View()->viewport()->height() > 100; }));
        t.Form->BookPane()->View()->GoToPage(2);
        const auto doc = t.Form->BookDocument();
        // The page's three words must still be being spoken when Pause comes:
        // it is pressed as soon as the first word is highlighted (from the
        // loop, not inside the engine's own signal), not after the test's
        // wait has seen the highlight, which a stalled machine can delay
        // until the reading has ended.
        QObject::connect(&t.Form->Engine(), &TReadingEngine::WordHighlighted, [&](int Start, int End) {
            const QString word = doc->TextOf(Start, End).trimmed();
            if (word.isEmpty())
                return;
            if (stoppedAt.isEmpty())
                QTimer::singleShot(0, t.Form.get(), [&] { t.Form->ButtonPause->click(); });
            stoppedAt = word;
        });
        t.Form->ButtonPlay->click();
        ASSERT_TRUE(RunUntil([&] { return !stoppedAt.isEmpty() && t.Form->Engine().Paused(); }));
        EXPECT_TRUE(t.Errors.isEmpty());
    }
    ASSERT_TRUE(stoppedAt == QStringLiteral("La") || stoppedAt == QStringLiteral("seconda")) << stoppedAt.toStdString();

    const QString copy = dir.filePath(QStringLiteral("copia del libro.pdf"));
    ASSERT_TRUE(QFile::copy(book, copy));
    {
        TFormUnderTest t(Fixture(QStringLiteral("course")), adjust);
        ASSERT_TRUE(t.WaitForDocument());
        ASSERT_TRUE(t.Form->OwnTexts()->OpenFile(copy));
        ASSERT_TRUE(RunUntil([&] { return t.Form->BookDocument() != nullptr; }));
        EXPECT_EQ(questions, QStringList{QStringLiteral("Riprendere la lettura da pagina 2?")});
        EXPECT_TRUE(t.Form->Engine().Paused());
        EXPECT_EQ(t.Form->BookPane()->View()->CurrentPage(), 2);
        const auto doc = t.Form->BookDocument();
        std::vector<QString> words;
        QObject::connect(&t.Form->Engine(), &TReadingEngine::WordHighlighted,
                         [&](int Start, int End) { words.push_back(doc->TextOf(Start, End).trimmed()); });
        bool ended = false;
        QObject::connect(&t.Form->Engine(), &TReadingEngine::ReadingEnded, [&] { ended = true; });
        t.Form->ButtonPlay->click();
        ASSERT_TRUE(RunUntil([&] { return ended; }));
        ASSERT_FALSE(words.empty());
        EXPECT_EQ(words.front(), stoppedAt);
        EXPECT_EQ(words.back(), QStringLiteral("pagina."));
        EXPECT_TRUE(t.Errors.isEmpty());
    }
    // Read to its end: nothing is offered.
    questions.clear();
    TFormUnderTest t(Fixture(QStringLiteral("course")), adjust);
    ASSERT_TRUE(t.WaitForDocument());
    ASSERT_TRUE(t.Form->OwnTexts()->OpenFile(book));
    ASSERT_TRUE(RunUntil([&] { return t.Form->BookDocument() != nullptr; }));
    EXPECT_TRUE(questions.isEmpty());
    EXPECT_FALSE(t.Form->Engine().Paused());
}

} // namespace
