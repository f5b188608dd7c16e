// The reading engine over a book of pages: a PDF the test writes (two pages,
// a word hyphenated at a line end) read by the real Italian voice; every
// highlighted word is the spoken one, in order, boxed where it is printed.
#include "PagedDocument.h"
#include "PdfFile.h"
#include "PdfPages.h"
#include "TestForm.h"
#include "TraceSupport.h"

#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>
#include <QTemporaryDir>
#include <QTemporaryFile>

namespace {

using orve::testing::ExpectTicksOnTheSpokenWord;
using orve::testing::ReadFinishedTrace;
using orve::testing::TTraceTick;

QString WriteBook(const QTemporaryDir &Folder)
{
    const QString path = Folder.filePath(QStringLiteral("libro.pdf"));
    orve::testing::TPdfPages pages(path, 12);
    QPdfWriter &writer = pages.Writer;
    QPainter &painter = pages.Painter;
    painter.drawText(QPointF(60, 100), QStringLiteral("La cellula è l'unità fon-"));
    painter.drawText(QPointF(60, 116), QStringLiteral("damentale dei viventi."));
    writer.newPage();
    painter.drawText(QPointF(60, 100), QStringLiteral("Poi si legge la seconda pagina."));
    return path;
}

struct THighlight {
    QString Word;
    std::vector<TPageBox> Boxes;
};

TEST(PagedReading, EveryWordIsSpokenInOrderAndBoxedWhereItIsPrinted)
{
    ASSERT_TRUE(TSpeechEnvironment::Ready()) << "the Italian voice could not be started";
    QTemporaryDir folder;
    TPdfOpened opened = TPdfFile::Open(WriteBook(folder));
    ASSERT_TRUE(opened.File) << opened.Message.toStdString();
    auto text = std::make_shared<TBookText>(ReadBook(*opened.File, 1));
    auto doc = std::make_shared<TPagedDocument>(std::shared_ptr<const TPagedText>(text, &text->Text));
    std::vector<THighlight> shown;
    doc->SetListener([&](int Start, int End, const std::vector<TPageBox> &Boxes, bool) {
        if (End > Start)
            shown.push_back({doc->TextOf(Start, End).trimmed(), Boxes});
    });

    // The words as the file prints them: text, page (0-based) and box.
    std::vector<std::tuple<QString, int, QRectF>> printed;
    for (int page = 1; page <= opened.File->PageCount(); ++page)
        for (const PdfText::TWordBox &word : opened.File->Words(page).Words)
            printed.emplace_back(word.Text, page - 1, word.Box);

    TReadingEngine engine;
    int ended = 0;
    QObject::connect(&engine, &TReadingEngine::ReadingEnded, [&] { ++ended; });
    QTemporaryFile trace;
    ASSERT_TRUE(trace.open());
    trace.close();
    ASSERT_TRUE(engine.SetTraceFile(trace.fileName()));
    engine.PageLoaded(doc);
    engine.OnPlay();
    ASSERT_TRUE(RunUntil([&] { return ended > 0; }));
    const std::vector<TTraceTick> ticks = ReadFinishedTrace(trace.fileName());
    ExpectTicksOnTheSpokenWord(ticks, "the book", engine.HandedText());

    const QStringList expected = QStringLiteral("La cellula è l'unità fondamentale dei viventi. Poi si legge la "
                                                "seconda pagina.")
                                     .split(u' ');
    // The boxes the file prints a word on (the hyphenated word on both its
    // lines); a word that is not printed has none.
    const auto printedBoxes = [&](const QString &Word) {
        const QStringList parts = Word == QStringLiteral("fondamentale")
                                      ? QStringList{QStringLiteral("fon-"), QStringLiteral("damentale")}
                                      : QStringList{Word};
        std::vector<TPageBox> boxes;
        for (const QString &part : parts) {
            const auto found =
                std::find_if(printed.begin(), printed.end(), [&](const auto &W) { return std::get<0>(W) == part; });
            if (found != printed.end())
                boxes.push_back({std::get<1>(*found), std::get<2>(*found)});
        }
        return boxes;
    };
    const auto expectBoxes = [&](const std::vector<TPageBox> &Got, const QString &Word) {
        const std::vector<TPageBox> want = printedBoxes(Word);
        ASSERT_EQ(Got.size(), want.size()) << Word.toStdString();
        for (std::size_t p = 0; p < want.size(); ++p) {
            EXPECT_EQ(Got[p].Page, want[p].Page) << Word.toStdString();
            EXPECT_EQ(Got[p].Box, want[p].Box) << Word.toStdString();
        }
    };

    // Every word of the book, in order, is shown on the boxes the file
    // prints it on: asked of the document, so no tick can be missed.
    QStringList documentWords;
    for (int pos = 0; pos < doc->TextLength();) {
        const auto [start, end] = doc->WordAt(pos);
        if (end <= pos)
            break;
        if (!doc->IsBlankWord(start)) {
            const QString word = doc->TextOf(start, end).trimmed();
            documentWords << word;
            SCOPED_TRACE(word.toStdString());
            expectBoxes(doc->ShownAt(start, end).Boxes, word);
        }
        pos = end;
    }
    EXPECT_EQ(documentWords, expected);
    // Every word reached the voice.
    EXPECT_EQ(engine.HandedText().simplified().split(u' '), expected);

    // What was highlighted came in the book's order, each word on its boxes.
    // A starved machine may let a quick word pass between two ticks, so the
    // highlights are a subsequence of the words, not all of them (a word
    // stays highlighted for several ticks: each counts once).
    std::vector<THighlight> words;
    for (const THighlight &h : shown)
        if (words.empty() || words.back().Word != h.Word || words.back().Boxes.front().Box != h.Boxes.front().Box)
            words.push_back(h);
    ASSERT_FALSE(words.empty());
    int next = 0;
    for (const THighlight &h : words) {
        SCOPED_TRACE(h.Word.toStdString());
        const int at = int(expected.indexOf(h.Word, next));
        ASSERT_GE(at, next) << "highlighted out of order";
        next = at + 1;
        expectBoxes(h.Boxes, h.Word);
    }

    // Every tick names the page and box where its highlight is printed, as
    // the file gives them (the hyphenated word: its first part, "fon-").
    int onWords = 0;
    for (const TTraceTick &t : ticks) {
        SCOPED_TRACE(t.Line.toStdString());
        ASSERT_EQ(t.Fields, 10);
        const QString word = t.HighlightedWord();
        const QString part = word == QStringLiteral("fondamentale") ? QStringLiteral("fon-") : word;
        const auto found =
            std::find_if(printed.begin(), printed.end(), [&](const auto &W) { return std::get<0>(W) == part; });
        ASSERT_NE(found, printed.end());
        EXPECT_EQ(t.Page, std::get<1>(*found) + 1);
        const QRectF box = std::get<2>(*found);
        EXPECT_NEAR(t.Box.x(), box.x(), 1.0);
        EXPECT_NEAR(t.Box.y(), box.y(), 1.0);
        EXPECT_NEAR(t.Box.width(), box.width(), 1.0);
        EXPECT_NEAR(t.Box.height(), box.height(), 1.0);
        ++onWords;
    }
    EXPECT_GT(onWords, 0);
}

} // namespace
