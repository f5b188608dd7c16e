// The browser: navigation events, loading, decoding, images, selection colours.
#include "ReaderTestSupport.h"
#include "RowNames.h"

#include <gtest/gtest.h>

#include <QImage>
#include <QTemporaryDir>
#include <QTextDocument>
#include <QThread>

namespace {
// Writes a browser's three navigation signals into one list, in the order they arrive, so a test
// can compare a whole navigation with a list of strings. The connected lambdas hold this object's
// address, so it must not be copied or moved after Attach.
struct TEvents {
    QStringList Log;
    // Read afresh at each BeforeNavigate2, so it must be set before the Navigate it is to refuse.
    bool Cancel = false;
    void Attach(TWebBrowser &B)
    {
        // Refuse is answered through the pointer while the signal is still being raised, which
        // works because the lambda is called directly, not queued. The entry is logged before the
        // answer, so a refused navigation still leaves its "before" line.
        QObject::connect(&B, &TWebBrowser::BeforeNavigate2, [this](const QUrl &Url, bool *Refuse) {
            // Only this entry carries the fragment: going to #fondo logs "before other.htm#fondo",
            // then "navigated other.htm".
            Log << QStringLiteral("before ") + Url.fileName() + (Url.hasFragment() ? u'#' + Url.fragment() : QString());
            *Refuse = Cancel;
        });
        QObject::connect(&B, &TWebBrowser::NavigateComplete2,
                         [this](const QUrl &Url) { Log << QStringLiteral("navigated ") + Url.fileName(); });
        QObject::connect(&B, &TWebBrowser::DocumentComplete,
                         [this](const QUrl &Url) { Log << QStringLiteral("complete ") + Url.fileName(); });
    }
    // Counts from the start of the test, not from the last navigation: the wait after a second
    // Navigate must ask for 2, or it is satisfied at once by the first page.
    bool Completed(int N) const { return Log.filter(QStringLiteral("complete ")).size() >= N; }
};

class BrowserTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The application object must exist before any widget is made.
        TestApp();
        Browser = std::make_unique<TWebBrowser>();
        // Attached before any navigation, so the log misses nothing.
        Events.Attach(*Browser);
    }
    std::unique_ptr<TWebBrowser> Browser;
    TEvents Events;
};

TEST_F(BrowserTest, NavigateRaisesTheThreeEventsAfterReturning)
{
    EXPECT_EQ(Browser->Document(), nullptr);
    Browser->Navigate(Fixture(QStringLiteral("page.htm")));
    // Before-navigate comes at once; the page arrives from the event loop.
    EXPECT_EQ(Events.Log, QStringList{QStringLiteral("before page.htm")});
    // Still null after Navigate has returned: the document changes only once the event loop runs,
    // which is why the tests wait with RunUntil before they take it.
    EXPECT_EQ(Browser->Document(), nullptr);
    ASSERT_TRUE(RunUntil([&] { return Events.Completed(1); }));
    EXPECT_EQ(Events.Log, (QStringList{QStringLiteral("before page.htm"), QStringLiteral("navigated page.htm"),
                                       QStringLiteral("complete page.htm")}));
    ASSERT_NE(Browser->Document(), nullptr);
    EXPECT_EQ(Browser->Document()->Title(), QStringLiteral("Pagina di prova"));
}

// A long text of the student's own (a few hundred kilobytes and more) is
// read and laid out on a thread of its own. The events and the page are as
// for any page; the page ends on the window's thread, indexed; a navigation
// made meanwhile wins; a browser that goes meanwhile takes the page with it.
class LongPageTest : public BrowserTest {
protected:
    void SetUp() override
    {
        // Called by hand because this override hides the base one; without it there would be no
        // browser and no log.
        BrowserTest::SetUp();
        // A fatal failure here ends SetUp, and the test body is then not run.
        ASSERT_TRUE(Dir.isValid());
        Long = Dir.filePath(QStringLiteral("lungo.txt"));
        QFile f(Long);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        QByteArray text;
        // The size is tested before each paragraph is added, so the text ends at 409600 bytes or
        // slightly over. Paragraph 0 takes 63 bytes and those from 1000 on take 66, which makes
        // about 6200 paragraphs.
        for (int n = 0; text.size() < 400 * 1024; ++n)
            text += "Paragrafo " + QByteArray::number(n) + ": il gatto dorme sulla sedia vicino alla finestra.\n\n";
        text += "Fine del testo.\n";
        // The file is closed, and so flushed, when f goes out of scope at the end of SetUp, before
        // a test navigates to it.
        f.write(text);
    }
    // Run just after the browser started on the page, before anything the
    // page's thread posts back: events are taken in the order they are posted.
    void RightAfterTheLoadStarts(std::function<void()> Then)
    {
        // Call it after Navigate, so that Then queues behind the start of the load. Then runs
        // later, from the event loop, so locals it captures by reference must live until a
        // RunUntil has let it run.
        QMetaObject::invokeMethod(qApp, std::move(Then), Qt::QueuedConnection);
    }
    QTemporaryDir Dir;
    QString Long;
};

TEST_F(LongPageTest, IsMadeAwayAndShownAsAnyPage)
{
    Browser->Navigate(Long);
    bool making = false;
    RightAfterTheLoadStarts([&] { making = Browser->MakingPage(); });
    // Completion also ends this wait, so a page made without the thread fails at the next check
    // with its message instead of running out the time.
    ASSERT_TRUE(RunUntil([&] { return making || Events.Completed(1); }));
    EXPECT_TRUE(making) << "made on the window's thread";
    ASSERT_TRUE(RunUntil([&] { return Events.Completed(1); }, 30000));
    EXPECT_FALSE(Browser->MakingPage());
    EXPECT_EQ(Events.Log, (QStringList{QStringLiteral("before lungo.txt"), QStringLiteral("navigated lungo.txt"),
                                       QStringLiteral("complete lungo.txt")}));
    const auto doc = Browser->Document();
    ASSERT_NE(doc, nullptr);
    // A QObject belongs to one thread. The document was made on another, so it has to be handed
    // over before the window uses it.
    EXPECT_EQ(doc->TextDocument().thread(), QThread::currentThread());
    EXPECT_EQ(Browser->document(), &doc->TextDocument());
    const QString text = doc->TextOf(0, doc->TextLength());
    EXPECT_TRUE(text.startsWith(QStringLiteral("Paragrafo 0: il gatto"))) << Show(text.left(40));
    EXPECT_TRUE(text.trimmed().endsWith(QStringLiteral("Fine del testo."))) << Show(text.right(40));
    // Steps back from the end to land inside the last word, which shows that the word index
    // reaches to the end of the long text.
    const int last = static_cast<int>(doc->TextLength()) - 3;
    EXPECT_EQ(doc->TextOf(doc->WordAt(last).first, doc->WordAt(last).second).trimmed(), QStringLiteral("testo."));
}

TEST_F(LongPageTest, ANavigationMadeMeanwhileWins)
{
    Browser->Navigate(Long);
    bool making = false;
    RightAfterTheLoadStarts([&] {
        making = Browser->MakingPage();
        Browser->Navigate(Fixture(QStringLiteral("page.htm")));
    });
    // Waits for the long page's making to be over as well, so that a late result has had its
    // chance to show wrongly.
    ASSERT_TRUE(RunUntil([&] { return Events.Completed(1) && !Browser->MakingPage(); }, 30000));
    EXPECT_TRUE(making);
    // Whatever the thread did by then, the long page never shows.
    QCoreApplication::processEvents();
    EXPECT_EQ(Events.Log, (QStringList{QStringLiteral("before lungo.txt"), QStringLiteral("before page.htm"),
                                       QStringLiteral("navigated page.htm"), QStringLiteral("complete page.htm")}));
    ASSERT_NE(Browser->Document(), nullptr);
    EXPECT_EQ(Browser->Document()->Title(), QStringLiteral("Pagina di prova"));
    EXPECT_EQ(Browser->LocationURL().fileName(), QStringLiteral("page.htm"));
}

TEST_F(LongPageTest, ABrowserThatGoesMeanwhileTakesThePageWithIt)
{
    Browser->Navigate(Long);
    bool making = false;
    RightAfterTheLoadStarts([&] {
        making = Browser->MakingPage();
        // Destroys the browser while its page is still being made. From here on the test may look
        // only at the pointer itself and at the log.
        Browser.reset();
    });
    ASSERT_TRUE(RunUntil([&] { return !Browser; }));
    EXPECT_TRUE(making);
    QCoreApplication::processEvents();
    EXPECT_EQ(Events.Log, QStringList{QStringLiteral("before lungo.txt")});
}

TEST_F(BrowserTest, LinksGoThroughNavigateAndAPlaceInThePageKeepsTheDocument)
{
    Browser->Navigate(Fixture(QStringLiteral("page.htm")));
    ASSERT_TRUE(RunUntil([&] { return Events.Completed(1); }));
    // Raises the signal of a click by hand. The bare file name is resolved against the page now
    // shown.
    Q_EMIT Browser->anchorClicked(QUrl(QStringLiteral("other.htm")));
    ASSERT_TRUE(RunUntil([&] { return Events.Completed(2); }));
    const auto other = Browser->Document();
    EXPECT_EQ(other->Title(), QStringLiteral("Altra pagina"));
    Q_EMIT Browser->anchorClicked(QUrl(QStringLiteral("#fondo")));
    ASSERT_TRUE(RunUntil([&] { return Events.Completed(3); }));
    // Compares pointers: the very same document object must remain, not an equal one loaded again.
    EXPECT_EQ(Browser->Document(), other);
    // Skips the three entries of page.htm, leaving 3 to 5 for other.htm and 6 to 8 for #fondo.
    EXPECT_EQ(Events.Log.mid(3),
              (QStringList{QStringLiteral("before other.htm"), QStringLiteral("navigated other.htm"),
                           QStringLiteral("complete other.htm"), QStringLiteral("before other.htm#fondo"),
                           QStringLiteral("navigated other.htm"), QStringLiteral("complete other.htm")}));
    // A course link naming a data document is a place within the page too.
    Q_EMIT Browser->anchorClicked(QUrl(QStringLiteral("#doc#esercizi.odt@")));
    ASSERT_TRUE(RunUntil([&] { return Events.Completed(4); }));
    // Entry 9 is the first of the fourth navigation, after three entries for each of the three
    // before. The fragment starts at the first # and keeps the second one.
    EXPECT_EQ(Events.Log[9], QStringLiteral("before other.htm#doc#esercizi.odt@"));
    EXPECT_EQ(Browser->Document(), other);
}

TEST_F(BrowserTest, CancelledNavigationLoadsNothing)
{
    Events.Cancel = true;
    Browser->Navigate(Fixture(QStringLiteral("page.htm")));
    // No event will come to wait for, so the loop is run by hand, the second time for whatever the
    // first pass may have posted.
    TestApp().processEvents();
    TestApp().processEvents();
    EXPECT_EQ(Events.Log, QStringList{QStringLiteral("before page.htm")});
    EXPECT_EQ(Browser->Document(), nullptr);
}

TEST_F(BrowserTest, MissingPageShowsAMessagePage)
{
    Browser->Navigate(Fixture(QStringLiteral("nowhere.htm")));
    // A missing file completes like any page, so callers waiting for DocumentComplete are not left
    // hanging.
    ASSERT_TRUE(RunUntil([&] { return Events.Completed(1); }));
    ASSERT_NE(Browser->Document(), nullptr);
    EXPECT_EQ(Browser->Document()->Title(), QStringLiteral("Pagina non trovata"));
}

TEST_F(BrowserTest, DocumentThatIsNotHtmlRaisesWhenTaken)
{
    // A good page is shown first, so the throw below must come from the PDF that replaced it. The
    // navigation itself completes; the error waits until Document() is called.
    Browser->Navigate(Fixture(QStringLiteral("page.htm")));
    ASSERT_TRUE(RunUntil([&] { return Events.Completed(1); }));
    Browser->Navigate(QString::fromLocal8Bit(std::getenv("ORVE_SOURCE_DIR")) +
                      QStringLiteral("/examples/course/DATI/calendario-stagioni.pdf"));
    ASSERT_TRUE(RunUntil([&] { return Events.Completed(2); }));
    EXPECT_THROW(Browser->Document(), THtmlError);
}

TEST_F(BrowserTest, ImagesLoadRelativeToThePage)
{
    Browser->Navigate(Fixture(QStringLiteral("page.htm")));
    ASSERT_TRUE(RunUntil([&] { return Events.Completed(1); }));
    QTextDocument &doc = Browser->Document()->TextDocument();
    // Asks by the relative name, as the page would, and the document finds the file beside the
    // page.
    const QVariant image = doc.resource(QTextDocument::ImageResource, QUrl(QStringLiteral("punto.png")));
    ASSERT_TRUE(image.canConvert<QImage>());
    EXPECT_EQ(image.value<QImage>().size(), QSize(8, 8));
    // Nothing outside local files is fetched.
    EXPECT_FALSE(
        doc.resource(QTextDocument::ImageResource, QUrl(QStringLiteral("http://example.com/x.png"))).isValid());
}

TEST_F(BrowserTest, SelectionIsShownWithFixedColoursAlsoWithoutFocus)
{
    // Yellow with black text, as the README promises.
    EXPECT_EQ(TWebBrowser::HighlightColor(), QColor(0xFF, 0xD4, 0x00));
    EXPECT_EQ(TWebBrowser::HighlightTextColor(), QColor(Qt::black));
    const QPalette pal = Browser->palette();
    // Qt takes the Inactive group when the window lacks focus, so both groups must hold the same
    // colours.
    for (QPalette::ColorGroup g : {QPalette::Active, QPalette::Inactive}) {
        EXPECT_EQ(pal.color(g, QPalette::Highlight), QColor(0xFF, 0xD4, 0x00));
        EXPECT_EQ(pal.color(g, QPalette::HighlightedText), QColor(Qt::black));
    }
    Browser->Navigate(Fixture(QStringLiteral("page.htm")));
    ASSERT_TRUE(RunUntil([&] { return Events.Completed(1); }));
    auto doc = Browser->Document();
    // The text begins "Il gatto ", so 3 is the "g" and the end, 9, lies just past the space: the
    // range is "gatto ".
    TTxtRange r(doc, 3, 9);
    r.Select();
    EXPECT_EQ(Browser->textCursor().selectedText(), QStringLiteral("gatto "));
    EXPECT_EQ(doc->Selection().CreateRange().Text(), QStringLiteral("gatto "));
    // A selection made with the mouse is the document's selection too.
    QTextCursor c = Browser->textCursor();
    // Anchor at 0 and position at 2 select "Il". textCursor() gives a copy, so nothing changes
    // until setTextCursor.
    c.setPosition(0);
    c.setPosition(2, QTextCursor::KeepAnchor);
    Browser->setTextCursor(c);
    EXPECT_EQ(doc->Selection().CreateRange().Text(), QStringLiteral("Il"));
}

TEST_F(BrowserTest, ASkinFontKeepsTheSizeScale)
{
    Browser->Navigate(Fixture(QStringLiteral("sizes.htm")));
    ASSERT_TRUE(RunUntil([&] { return Events.Completed(1); }));
    Browser->setStyleSheet(QStringLiteral("font: 20pt \"DejaVu Serif\";"));
    // The style sheet asks for 20pt, yet the document's base must stay at 12, since the sizes of
    // the page's text are reckoned from it.
    EXPECT_EQ(Browser->Document()->TextDocument().defaultFont().pointSize(), 12);
}

struct TDecodeCase {
    const char *Name;
    // Built from a plain literal, this stops at the first zero byte, so the UTF-16 row has to give
    // its length, 10.
    QByteArray Bytes;
    const char16_t *Expected;
};

using orve::testing::PrintTo;

class DecodeTest : public ::testing::TestWithParam<TDecodeCase> {};

TEST_P(DecodeTest, Decodes)
{
    const TDecodeCase &c = GetParam();
    const QString text = PageDecoder::DecodePage(c.Bytes);
    // The decoded text still has its tags, so a row looks only for the part it is about.
    EXPECT_TRUE(text.contains(QString::fromUtf16(c.Expected))) << c.Name << ": " << text.toStdString();
}

// Without a declaration, bytes that form valid UTF-8 are read as UTF-8 and others as Windows-1252.
// The literal after \x92 is split because "ac" would otherwise be taken as more hex digits.
INSTANTIATE_TEST_SUITE_P(
    Charsets, DecodeTest,
    ::testing::Values(
        TDecodeCase{"Utf8Declared", "<meta charset=\"utf-8\"><p>perch\xC3\xA9</p>", u"perch\u00E9"},
        TDecodeCase{"Utf8Undeclared", "<p>citt\xC3\xA0</p>", u"citt\u00E0"},
        TDecodeCase{"Windows1252Undeclared",
                    "<p>perch\xE9 l\x92"
                    "acqua \x80</p>",
                    u"perch\u00E9 l\u2019acqua \u20AC"},
        TDecodeCase{"Latin1DeclaredReadAs1252", "<meta charset=iso-8859-1><p>\x93x\x94</p>", u"\u201Cx\u201D"},
        TDecodeCase{"HttpEquivLatin9",
                    "<meta http-equiv=\"Content-Type\" content=\"text/html; charset=iso-8859-15\">\xA4", u"\u20AC"},
        TDecodeCase{"Utf8Bom", "\xEF\xBB\xBF<p>\xC3\xB2</p>", u"<p>\u00F2</p>"},
        TDecodeCase{"Utf16LeBom", QByteArray("\xFF\xFE<\0p\0>\0\xE8\0", 10), u"<p>\u00E8"},
        TDecodeCase{"UnknownCharsetFallsBack", "<meta charset=\"no-such\"><p>\xC3\xB9</p>", u"\u00F9"}),
    orve::testing::RowName);

TEST(BrowserPages, UndeclaredWindows1252PageReadsRight)
{
    auto doc = LoadFixture(QStringLiteral("cp1252.htm"));
    ASSERT_TRUE(doc);
    // The curly apostrophe and the euro sign tell Windows-1252 from Latin-1, which has neither.
    EXPECT_EQ(doc->Body().InnerText().trimmed(), QString::fromUtf16(u"Perch\u00E9 cos\u00EC: l\u2019acqua \u20AC 5"));
}
} // namespace
