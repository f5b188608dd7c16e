// EPUB books in the window: opened like any file, each chapter shown and read
// through the page's own path, the "Capitoli" menu and Ctrl+G, a reading that
// goes on into the next chapter, and the place kept per book.
#include "../reader_app/TestSupport.h"
#include "BookChapters.h"
#include "BookPane.h"
#include "EpubBook.h"
#include "EpubFiles.h"
#include "OwnText.h"
#include "ReadingEngine.h"
#include "quelvox.h"

#include <QApplication>
#include <QBuffer>
#include <QImage>
#include <QMenu>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>
#include <QTemporaryDir>
#include <QTest>
#include <QTextDocument>
#include <QToolButton>

using namespace readertest;
using namespace orve::testing;

namespace {

// Writes the bytes under the default name unless another is given. A test that needs two books in
// one folder has to name the second, or it would write over the first.
QString WriteEpub(const QTemporaryDir &Folder, const QByteArray &Bytes,
                  const QString &Name = QStringLiteral("libro.epub"))
{
    const QString path = Folder.filePath(Name);
    WriteFile(path, Bytes);
    return path;
}

QByteArray RedPng()
{
    // The size of 40 by 30 is what the test looks for later to recognise this picture.
    QImage image(40, 30, QImage::Format_RGB32);
    image.fill(Qt::red);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

// Three chapters, the first with a script, a hidden block, a picture of the
// archive and links into the book and out of it.
TTestBook RichBook()
{
    TTestBook book = ThreeChapters();
    // A rule in the head hides the block by its class, so the page has to be styled before it is
    // known what is shown.
    book.Chapters[1].Head = QStringLiteral("<style>.nascosto { display: none }</style>");
    // Unwanted text comes in three forms: written by a script, hidden by the style rule and hidden
    // by the attribute. The picture's address is relative to the chapter, so from OEBPS/text/ it
    // leads to OEBPS/img/rosso.png, the entry added below.
    book.Chapters[1].Body = QStringLiteral(
        "<p>Il lupo corre nel bosco.</p>"
        "<script>document.write('Testo dello script');</script>"
        "<div class=\"nascosto\"><p>Pagina dieci stampata</p></div>"
        "<p hidden=\"hidden\">Nota nascosta</p>"
        "<p><img src=\"../img/rosso.png\" alt=\"rosso\"/></p>"
        "<p><a href=\"c-mezzo.xhtml#volpe\">Vai alla volpe</a> e <a href=\"https://example.org/\">fuori</a>.</p>");
    // Index 2 is c-mezzo.xhtml, the chapter after the first. It carries the id that the first
    // chapter's link names.
    book.Chapters[2].Body = QStringLiteral("<p>Primo paragrafo del mezzo.</p><p id=\"volpe\">La volpe dorme.</p>");
    book.Extra = {{QStringLiteral("OEBPS/img/rosso.png"), RedPng()}};
    return book;
}

// Takes the place of the desktop: it keeps each address it is handed and reports success, so no
// real browser is started.
class TRecordingLinks : public CourseLinks::ILinkOpener {
public:
    bool OpenLink(const QUrl &Url) override
    {
        Opened << Url;
        return true;
    }
    QList<QUrl> Opened;
};

// The text of the document that is read aloud, which is not necessarily what the browser shows;
// the first test looks at both.
QString PageText(TReaderWindow &Form)
{
    return Form.Document()->TextOf(0, Form.Document()->TextLength());
}

QStringList MenuTexts(QMenu *Menu)
{
    // Separators are left out, so a position in this list is not always the same position in the
    // menu's actions().
    QStringList texts;
    for (QAction *action : Menu->actions())
        if (!action->isSeparator())
            texts << action->text();
    return texts;
}

TEST(EpubWindow, AChapterIsShownAndReadAsAPageWithoutItsScriptOrHiddenPartsAndWithItsPicture)
{
    TSpeechRoot root(false);
    QTemporaryDir dir;
    const QString path = WriteEpub(dir, EpubArchive(RichBook()));
    auto links = std::make_shared<TRecordingLinks>();
    // The form starts on its usual course page, and the book is opened afterwards as a user would
    // do it. The recording opener has to be in the settings before the form is built.
    TFormUnderTest t(Fixture(QStringLiteral("course")), [&](TReaderSettings &S) { S.LinkOpener = links; });
    ASSERT_TRUE(t.WaitForDocument());
    ASSERT_TRUE(t.Form->OwnTexts()->OpenFile(path));
    // A true result from OpenFile means only that the book was accepted. The page arrives later,
    // so each move between pages is followed by a wait.
    ASSERT_TRUE(t.WaitForDocument());
    TBookChapters *chapters = t.Form->Chapters();
    EXPECT_EQ(chapters->Chapter(), 0);
    const QString text = PageText(*t.Form);
    EXPECT_TRUE(text.contains(QStringLiteral("Il lupo corre nel bosco."))) << text.toStdString();
    for (const char *absent : {"Testo dello script", "document.write", "Pagina dieci", "Nota nascosta"})
        EXPECT_FALSE(text.contains(QString::fromUtf8(absent))) << absent;
    // The hidden block must be gone from the screen too, or the student would see text that is
    // never read.
    EXPECT_FALSE(t.Form->Browser->toPlainText().contains(QStringLiteral("Pagina dieci")));
    // The picture comes from the archive.
    const QUrl picture = t.Form->Browser->LocationURL().resolved(QUrl(QStringLiteral("../img/rosso.png")));
    // Asks the browser's document for the picture by the address the page's own link resolves to,
    // so the whole way from link to archive entry is tested.
    const QVariant image = t.Form->Browser->document()->resource(QTextDocument::ImageResource, picture);
    EXPECT_EQ(image.value<QImage>().size(), QSize(40, 30));
    EXPECT_TRUE(t.Errors.isEmpty()) << t.Errors.join(u'\n').toStdString();
    EXPECT_TRUE(t.Form->ButtonPlay->isEnabled());

    // A link to another chapter moves within the book, to the place it names.
    Q_EMIT t.Form->Browser->anchorClicked(QUrl(QStringLiteral("c-mezzo.xhtml#volpe")));
    ASSERT_TRUE(t.WaitForDocument());
    // The link was relative to the first chapter. From here on relative links start from
    // c-mezzo.xhtml.
    EXPECT_EQ(chapters->Chapter(), 1);
    EXPECT_EQ(t.Form->Browser->LocationURL().fragment(), QStringLiteral("volpe"));
    // One outside the book goes to the desktop; the chapter stays.
    Q_EMIT t.Form->Browser->anchorClicked(QUrl(QStringLiteral("https://example.org/")));
    // The comparison of the whole list also shows that the earlier link inside the book never went
    // to the desktop.
    EXPECT_EQ(links->Opened, QList<QUrl>{QUrl(QStringLiteral("https://example.org/"))});
    EXPECT_EQ(chapters->Chapter(), 1);
    // One to a page the book does not have is refused, and the chapter stays.
    Q_EMIT t.Form->Browser->anchorClicked(QUrl(QStringLiteral("manca.xhtml")));
    // Exactly one error: neither the move within the book nor the outside link has reported
    // anything.
    ASSERT_EQ(t.Errors.size(), 1);
    EXPECT_EQ(t.Errors[0], QString::fromUtf8("La pagina \"OEBPS/text/manca.xhtml\" non si trova nel libro."));
    EXPECT_EQ(chapters->Chapter(), 1);
}

TEST(EpubWindow, TheChaptersMenuAndCtrlGMoveBetweenChapters)
{
    TSpeechRoot root(false);
    QTemporaryDir dir;
    const QString path = WriteEpub(dir, EpubArchive(ThreeChapters(2)));
    // The book is given in the settings, so the form opens it at the start and no other page is
    // waited for.
    TFormUnderTest t(Fixture(QStringLiteral("course")), [&](TReaderSettings &S) { S.OpenFile = path; });
    ASSERT_TRUE(t.WaitForDocument());
    TBookChapters *chapters = t.Form->Chapters();
    QMenu *menu = chapters->Menu();
    EXPECT_TRUE(t.Form->SystemMenu->actions().contains(menu->menuAction()));
    EXPECT_TRUE(menu->menuAction()->isVisible());
    // The command to choose a chapter comes first, followed by the titles in reading order.
    EXPECT_EQ(MenuTexts(menu), (QStringList{QString::fromUtf8("&Vai al capitolo…"), QStringLiteral("L'inizio"),
                                            QStringLiteral("Nel mezzo"), QStringLiteral("La fine")}));
    menu->actions().last()->trigger();
    ASSERT_TRUE(t.WaitForDocument());
    EXPECT_EQ(chapters->Chapter(), 2);
    // The mark follows the chapter shown, so it must have moved to the last entry.
    EXPECT_TRUE(menu->actions().last()->isChecked());
    EXPECT_TRUE(PageText(*t.Form).contains(QStringLiteral("Il viaggio finisce qui.")));

    t.Form->show();
    QApplication::setActiveWindow(t.Form.get());
    t.Form->activateWindow();
    // Keyboard shortcuts reach only an active window, so the key is not sent before the window is
    // one.
    ASSERT_TRUE(QTest::qWaitForWindowActive(t.Form.get()));
    std::vector<std::pair<QStringList, int>> asked;
    // Replaces the dialog: it records what would be asked and answers with chapter 1, counted from
    // 0. An empty answer would mean that the student cancelled.
    chapters->SetAskChapter([&](const QStringList &Titles, int Current) {
        asked.emplace_back(Titles, Current);
        return std::optional<int>(1);
    });
    QTest::keyClick(t.Form.get(), Qt::Key_G, Qt::ControlModifier);
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0].first,
              (QStringList{QStringLiteral("L'inizio"), QStringLiteral("Nel mezzo"), QStringLiteral("La fine")}));
    // The dialog is given the chapter now shown as its starting choice, here the one reached
    // through the menu.
    EXPECT_EQ(asked[0].second, 2);
    ASSERT_TRUE(t.WaitForDocument());
    EXPECT_EQ(chapters->Chapter(), 1);

    // With a PDF book shown Ctrl+G is its "Vai alla pagina…" again.
    const QString pdf = dir.filePath(QStringLiteral("libro.pdf"));
    {
        // The inner block ends the painter first and then the writer, which completes the PDF
        // before it is opened below.
        QPdfWriter writer(pdf);
        writer.setPageSize(QPageSize(QPageSize::A4));
        QPainter painter(&writer);
        painter.drawText(QPointF(60, 100), QStringLiteral("Una pagina."));
        writer.newPage();
        painter.drawText(QPointF(60, 100), QStringLiteral("Due pagine."));
    }
    ASSERT_TRUE(t.Form->OwnTexts()->OpenFile(pdf));
    int pagesAsked = 0;
    // Counts the questions and answers with nothing, so the PDF stays on its page.
    t.Form->BookPane()->SetAskPage([&](int, int) {
        ++pagesAsked;
        return std::optional<int>();
    });
    QTest::keyClick(t.Form.get(), Qt::Key_G, Qt::ControlModifier);
    // One key serves two kinds of book, and what is shown decides which question comes. The two
    // counters are compared together so that a key reaching both would be noticed.
    EXPECT_EQ(pagesAsked, 1);
    EXPECT_EQ(asked.size(), 1u);
    // And back in the book, the chapters' again.
    menu->actions()[2]->trigger();
    ASSERT_TRUE(t.WaitForDocument());
    // BookShown speaks of the pane for PDF pages; it must have given way to the chapter.
    EXPECT_FALSE(t.Form->BookShown());
    QTest::keyClick(t.Form.get(), Qt::Key_G, Qt::ControlModifier);
    EXPECT_EQ(asked.size(), 2u);
    EXPECT_EQ(pagesAsked, 1);
    EXPECT_TRUE(t.Errors.isEmpty()) << t.Errors.join(u'\n').toStdString();
}

TEST(EpubWindow, ABookThatDoesNotOpenSaysWhyAndThePageStays)
{
    TSpeechRoot root(false);
    QTemporaryDir dir;
    // Begins with the signature of a zip entry, so it looks like an archive from its first bytes
    // but has no usable content. The message therefore speaks of a damaged archive.
    const QString damaged = WriteEpub(dir, QByteArray("PK\x03\x04 non un vero archivio", 26));
    std::vector<TZipEntry> entries = BookEntries(ThreeChapters());
    std::erase_if(entries, [](const TZipEntry &E) { return E.Name == u"OEBPS/text/c-mezzo.xhtml"; });
    const QString partial = WriteEpub(dir, ZipArchive(entries), QStringLiteral("parziale.epub"));
    TFormUnderTest t(Fixture(QStringLiteral("course")));
    ASSERT_TRUE(t.WaitForDocument());
    // Remembered before the attempt, to show that a refused book leaves the current page alone.
    const QString page = t.Form->Document()->Title();
    // A refusal is known at once from the result, so there is no page to wait for.
    EXPECT_FALSE(t.Form->OwnTexts()->OpenFile(damaged));
    ASSERT_EQ(t.Errors.size(), 1);
    EXPECT_EQ(t.Errors[0],
              QString::fromUtf8("Il file \"libro.epub\" non è un libro EPUB leggibile: l'archivio è danneggiato."));
    EXPECT_EQ(t.Form->Document()->Title(), page);
    // The menu exists even without a book but is kept out of sight until there are chapters to
    // list.
    EXPECT_FALSE(t.Form->Chapters()->Menu()->menuAction()->isVisible());

    // A chapter missing: the rest opens, and the student is told what was skipped.
    ASSERT_TRUE(t.Form->OwnTexts()->OpenFile(partial));
    ASSERT_TRUE(t.WaitForDocument());
    // One error from the refused book and one from this one. What was skipped goes the same way as
    // an error, even though OpenFile returned true.
    ASSERT_EQ(t.Errors.size(), 2);
    EXPECT_TRUE(t.Errors[1].contains(QString::fromUtf8("Il capitolo \"OEBPS/text/c-mezzo.xhtml\" manca nel libro")))
        << t.Errors[1].toStdString();
    EXPECT_EQ(t.Form->Chapters()->Book()->Chapters().size(), 2u);
}

// What was read aloud, in order. Each word is stored with the chapter shown when it was
// highlighted, so a jump between chapters can be seen in the list.
struct TReadWords {
    std::vector<std::pair<int, QString>> Words; // chapter, word
    bool Ended = false;
};

// Listens to the engine's highlights. T and Read are kept by reference, so both must be alive
// whenever a word is reported.
void Record(TFormUnderTest &T, TReadWords &Read)
{
    QObject::connect(&T.Form->Engine(), &TReadingEngine::WordHighlighted, [&T, &Read](int Start, int End) {
        // Start and End are offsets into the engine's current document, so the text is taken at
        // once, before another chapter replaces that document. The blanks around a word are
        // trimmed for the comparison.
        Read.Words.emplace_back(T.Form->Chapters()->Chapter(),
                                T.Form->Engine().Document()->TextOf(Start, End).trimmed());
    });
}

TEST(EpubWindow, PlayReadsOnAcrossChaptersToTheEndOfTheBookAndQuitsOnlyThere)
{
    TSpeechRoot root(true);
    QTemporaryDir dir;
    const QString path = WriteEpub(dir, EpubArchive(ThreeChapters()));
    // Starts reading by itself and closes at the end. With more chapters to come, the end of one
    // must not count as the end and close the window early.
    TFormUnderTest t(Fixture(QStringLiteral("course")), [&](TReaderSettings &S) {
        S.OpenFile = path;
        S.ReadAtStart = true;
        S.QuitAtEnd = true;
    });
    ASSERT_TRUE(t.Form->EngineCreated());
    TReadWords read;
    // Connected before the window is shown and events are processed, so the first word is not
    // missed.
    Record(t, read);
    t.Form->show();
    // The window closing itself is the sign that the reading has ended.
    ASSERT_TRUE(RunUntil([&] { return !t.Form->isVisible(); }));
    ASSERT_FALSE(read.Words.empty());
    // Every chapter, in spine order, each from its first word to its last.
    std::vector<int> order;
    for (const auto &[chapter, word] : read.Words)
        if (order.empty() || order.back() != chapter)
            order.push_back(chapter);
    EXPECT_EQ(order, (std::vector<int>{0, 1, 2}));
    EXPECT_EQ(read.Words.front().second, QStringLiteral("Il"));
    EXPECT_EQ(read.Words.back(), std::make_pair(2, QStringLiteral("qui.")));
    // Finds the first word of chapter 1; the word just before it in the list is the last one read
    // in chapter 0.
    const auto last = std::find_if(read.Words.begin(), read.Words.end(), [](const auto &W) { return W.first == 1; });
    // Guards std::prev, which may not step back from the first element.
    ASSERT_NE(last, read.Words.begin());
    EXPECT_EQ(std::prev(last)->second, QStringLiteral("bosco."));
    EXPECT_TRUE(t.Errors.isEmpty()) << t.Errors.join(u'\n').toStdString();
}

TEST(EpubWindow, ThePlaceIsKeptPerBookAndOfferedWhenItIsOpenedAgain)
{
    TSpeechRoot root(true);
    QTemporaryDir dir;
    TTestBook book = ThreeChapters();
    // A longer sentence for the second chapter, so that a stop at its third word is clearly before
    // the end.
    book.Chapters[2].Body = QStringLiteral("<p>La volpe dorme sotto un albero grande e vecchio del bosco scuro.</p>");
    const QString path = WriteEpub(dir, EpubArchive(book));
    // All three windows use this settings file, which is how the place passes from one to the
    // next.
    const QString settings = dir.filePath(QStringLiteral("ORVE/orve.ini"));
    QStringList questions;
    bool answer = true;
    const auto adjust = [&](TReaderSettings &S) {
        S.SettingsFile = settings;
        // Answers in place of the dialog and keeps the wording, so a test can tell both that it
        // was asked and what.
        S.AskQuestion = [&](const QString &Question) {
            questions << Question;
            return answer;
        };
    };
    QString stoppedAt;
    {
        // The inner block destroys this window before the next one is built, as when the program
        // is closed and started again.
        TFormUnderTest t(Fixture(QStringLiteral("course")), adjust);
        ASSERT_TRUE(t.WaitForDocument());
        ASSERT_TRUE(t.Form->OwnTexts()->OpenFile(path));
        ASSERT_TRUE(t.WaitForDocument());
        // Nothing has been kept for this book yet, so the first opening asks nothing.
        EXPECT_TRUE(questions.isEmpty());
        t.Form->Chapters()->GoToChapter(1);
        ASSERT_TRUE(t.WaitForDocument());
        int words = 0;
        QObject::connect(&t.Form->Engine(), &TReadingEngine::WordHighlighted, [&](int Start, int End) {
            // True once only, at the third word, so later highlights do not change the word to
            // compare with.
            if (++words == 3)
                stoppedAt = t.Form->Engine().Document()->TextOf(Start, End).trimmed();
        });
        t.Form->ButtonPlay->click();
        ASSERT_TRUE(RunUntil([&] { return !stoppedAt.isEmpty(); }));
        t.Form->ButtonPause->click();
        // Still paused when the window goes, so the reading is left in the middle of the chapter.
        ASSERT_TRUE(t.Form->Engine().Paused());
    }
    ASSERT_FALSE(stoppedAt.isEmpty());

    // A copy under another name is the same book.
    const QString copy = dir.filePath(QStringLiteral("copia.epub"));
    // The content is identical and only the name differs, so the place has to be found by
    // something other than the path.
    ASSERT_TRUE(QFile::copy(path, copy));
    {
        TFormUnderTest t(Fixture(QStringLiteral("course")), adjust);
        ASSERT_TRUE(t.WaitForDocument());
        ASSERT_TRUE(t.Form->OwnTexts()->OpenFile(copy));
        ASSERT_TRUE(t.WaitForDocument());
        // The question counts chapters from 1, so index 1 is "capitolo 2". Comparing the whole
        // list also shows that it was asked only once.
        EXPECT_EQ(questions, QStringList{QStringLiteral("Riprendere la lettura dal capitolo 2?")});
        // Accepting moves to the chapter and leaves the reading paused at the place kept, without
        // starting it. Both are waited for because they come after the question.
        ASSERT_TRUE(RunUntil([&] { return t.Form->Chapters()->Chapter() == 1 && t.Form->Engine().Paused(); }));
        TReadWords read;
        Record(t, read);
        t.Form->ButtonPlay->click();
        ASSERT_TRUE(RunUntil([&] { return !read.Words.empty(); }));
        // The first word after Play is the one highlighted when the reading was paused: that word
        // is said again, not skipped.
        EXPECT_EQ(read.Words.front(), std::make_pair(1, stoppedAt));
        // Read on to the end of the book: nothing is offered after.
        bool ended = false;
        QObject::connect(&t.Form->Engine(), &TReadingEngine::ReadingEnded, [&] {
            // Only an end in the last chapter counts; one reported in an earlier chapter would
            // stop the wait too soon.
            if (t.Form->Chapters()->Chapter() == 2)
                ended = true;
        });
        ASSERT_TRUE(RunUntil([&] { return ended; }));
    }
    // Drops the question asked by the second window, so the check at the end concerns the third
    // opening alone.
    questions.clear();
    TFormUnderTest t(Fixture(QStringLiteral("course")), adjust);
    ASSERT_TRUE(t.WaitForDocument());
    ASSERT_TRUE(t.Form->OwnTexts()->OpenFile(path));
    ASSERT_TRUE(t.WaitForDocument());
    // Finishing the book has cleared the place. It was finished under the copy's name and is
    // opened here under the first one, so the clearing holds for the book and not for the file.
    EXPECT_TRUE(questions.isEmpty()) << questions.join(u'\n').toStdString();
}

} // namespace
