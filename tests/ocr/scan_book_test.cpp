// A book of page images recognised in the background: the words of a photo
// in order with their boxes on the page as shown, a scanned PDF page read
// beside the pages with text, the cache on reopening (with a correction kept
// in it), and cancelling a run.
#include "OcrCache.h"
#include "PdfFile.h"
#include "ScanBook.h"

#include <QImageWriter>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>
#include <QTemporaryDir>

#include <map>

#include "OcrTestPage.h"
#include "QtTestSupport.h"
#include "TestSupport.h"

namespace {

using namespace Ocr;
using namespace ocrtest;
using orve::testing::RunUntil;

const auto *const GuiEnvironment = testing::AddGlobalTestEnvironment(new orve::testing::TGuiEnvironment);

// The image pages as recognition takes them, counting the pages decoded: a
// page taken from the cache is not.
class TCountingSource : public IScanSource {
public:
    TCountingSource(std::unique_ptr<IScanSource> Inner, std::shared_ptr<std::atomic<int>> Decoded)
        : FInner(std::move(Inner)), FDecoded(std::move(Decoded))
    {}
    int PageCount() const override { return FInner->PageCount(); }
    QSizeF PageSize(int Page) const override { return FInner->PageSize(Page); }
    TImagePage Page(int Page) const override
    {
        ++*FDecoded;
        return FInner->Page(Page);
    }
    std::unique_ptr<IScanSource> Copy() const override
    {
        return std::make_unique<TCountingSource>(FInner->Copy(), FDecoded);
    }

private:
    std::unique_ptr<IScanSource> FInner;
    std::shared_ptr<std::atomic<int>> FDecoded;
};

struct TOpened {
    std::unique_ptr<TScanBook> Book;
    std::shared_ptr<std::atomic<int>> Decoded = std::make_shared<std::atomic<int>>(0);
};

TOpened OpenImages(const QString &Path, const std::shared_ptr<TOcrCache> &Cache)
{
    const TImageFile file = TImageFile::Open(Path);
    EXPECT_TRUE(file.Ok()) << file.Message().toStdString();
    TOpened opened;
    opened.Book =
        std::make_unique<TScanBook>(std::make_unique<TCountingSource>(ImageBook(file).Source, opened.Decoded),
                                    TOcrCache::ContentHash(file.Bytes()), std::vector<PdfText::TPageWords>(), Cache);
    return opened;
}

// Recognises Pages and waits for the book to be idle; whether it was cancelled.
bool RecognizeAll(TScanBook &Book, const std::vector<int> &Pages)
{
    std::optional<bool> cancelled;
    const auto connection = QObject::connect(&Book, &TScanBook::Idle, [&](bool C) { cancelled = C; });
    Book.Recognize(Pages);
    EXPECT_TRUE(RunUntil([&] { return cancelled.has_value(); }));
    QObject::disconnect(connection);
    return cancelled.value_or(true);
}

QStringList WordsOf(const TPagedText &Text)
{
    QStringList words;
    for (int w = 0; w < Text.WordCount(); ++w) {
        const auto [start, end] = Text.WordLetters(w);
        words << Text.Raw().mid(start, end - start);
    }
    return words;
}

// A photo of the page (turned, shaded): its words in order, and each word
// boxed where it shows on the photo as the student sees it (not on the
// straightened page the recogniser read).
TEST(ScanBook, PhotoWordsInOrderBoxedOnTheShownPage)
{
    QTemporaryDir dir;
    QTransform moved;
    TDrawnPage drawn;
    const QString path = WritePage(dir.filePath(QStringLiteral("foto.png")), 3, 0.5, &moved, &drawn);
    TOpened opened = OpenImages(path, nullptr);
    TScanBook &book = *opened.Book;
    ASSERT_EQ(book.PageCount(), 1);
    EXPECT_TRUE(book.NeedsRecognition(1));
    std::vector<std::tuple<int, int, int>> progress;
    QObject::connect(&book, &TScanBook::Progress,
                     [&](int Page, int Index, int Total, int) { progress.emplace_back(Page, Index, Total); });
    EXPECT_FALSE(RecognizeAll(book, {1}));
    ASSERT_FALSE(progress.empty());
    EXPECT_EQ(progress.front(), std::make_tuple(1, 1, 1));
    EXPECT_FALSE(book.NeedsRecognition(1));

    const TBookText text = book.Text();
    EXPECT_TRUE(text.ImagePages.empty());
    const QStringList words = WordsOf(text.Text);
    EXPECT_GE(WordAccuracy(drawn.Words, words), 0.93) << words.join(u' ').toStdString();
    std::map<QString, int> where;
    for (int w = 0; w < words.size(); ++w)
        where.emplace(words[w], w);
    const double toPoints = 72 / Dpi;
    int placed = 0, matched = 0;
    for (int i = 0; i < drawn.Words.size(); ++i) {
        const auto found = where.find(drawn.Words[i]);
        if (found == where.end() || drawn.Words.count(drawn.Words[i]) > 1)
            continue;
        ++matched;
        const QPointF centre = moved.map(drawn.Boxes[std::size_t(i)].center()) * toPoints;
        const std::vector<PdfText::TWordPart> &parts = text.Text.PartsOf(found->second);
        ASSERT_EQ(parts.size(), 1u);
        EXPECT_EQ(parts.front().Page, 1);
        if (parts.front().Box.contains(centre))
            ++placed;
        else
            ADD_FAILURE() << drawn.Words[i].toStdString() << " shown at " << centre.x() << "," << centre.y();
    }
    EXPECT_GE(matched, drawn.Words.size() * 3 / 4);
    EXPECT_EQ(placed, matched);
}

// Opened again, the book reads from the cache without decoding a page; a
// corrected word is kept there too.
TEST(ScanBook, ReopenedFromTheCacheWithItsCorrection)
{
    QTemporaryDir dir;
    const QString path = WritePage(dir.filePath(QStringLiteral("scansione.png")));
    auto cache = std::make_shared<TOcrCache>(dir.filePath(QStringLiteral("cache")));
    TOpened first = OpenImages(path, cache);
    EXPECT_FALSE(RecognizeAll(*first.Book, {1}));
    EXPECT_EQ(*first.Decoded, 1);
    const TOcrPage *result = first.Book->Result(1);
    ASSERT_TRUE(result);
    ASSERT_FALSE(result->Words.Words.empty());
    int firenze = -1;
    for (std::size_t w = 0; w < result->Words.Words.size(); ++w)
        if (result->Words.Words[w].Text == QStringLiteral("Firenze"))
            firenze = int(w);
    ASSERT_GE(firenze, 0);
    EXPECT_FALSE(first.Book->Correct(1, int(result->Words.Words.size()), QStringLiteral("oltre")));
    EXPECT_FALSE(first.Book->Correct(1, firenze, QStringLiteral("  ")));
    ASSERT_TRUE(first.Book->Correct(1, firenze, QStringLiteral("Fiorenza")));
    EXPECT_TRUE(WordsOf(first.Book->Text().Text).contains(QStringLiteral("Fiorenza")));

    TOpened again = OpenImages(path, cache);
    EXPECT_FALSE(RecognizeAll(*again.Book, {1}));
    EXPECT_EQ(*again.Decoded, 0);
    EXPECT_EQ(WordsOf(again.Book->Text().Text), WordsOf(first.Book->Text().Text));
}

// A PDF whose second page is a picture of text: the first keeps its text
// layer, the second is recognised in PDF points, and the text runs on from
// one to the other.
TEST(ScanBook, ScannedPdfPageBesideATextPage)
{
    QTemporaryDir dir;
    const QString path = WriteScannedPdf(dir.filePath(QStringLiteral("libro.pdf")), 1, true);
    TPdfOpened opened = TPdfFile::Open(path);
    ASSERT_TRUE(opened.File) << opened.Message.toStdString();
    std::vector<PdfText::TPageWords> known = opened.File->AllWords();
    ASSERT_EQ(known.size(), 2u);
    ASSERT_TRUE(known[1].Words.empty());
    TScanBook book(PdfSource(*opened.File), QByteArray("pdf"), known, nullptr);
    EXPECT_FALSE(book.NeedsRecognition(1));
    EXPECT_TRUE(book.NeedsRecognition(2));
    EXPECT_EQ(book.NoteOf(2, QStringLiteral("da fare")), QStringLiteral("da fare"));
    EXPECT_FALSE(RecognizeAll(book, {1, 2}));
    EXPECT_TRUE(book.NoteOf(2, QStringLiteral("da fare")).isEmpty());

    const TBookText text = book.Text();
    const QStringList words = WordsOf(text.Text);
    ASSERT_GE(words.size(), 3);
    EXPECT_EQ(words.mid(0, 2), (QStringList{QStringLiteral("Prima"), QStringLiteral("pagina.")}));
    EXPECT_GE(WordAccuracy(Paragraph.split(u' '), words.mid(2)), 0.95) << words.join(u' ').toStdString();
    const QSizeF a4 = opened.File->PageSize(2);
    for (int w = 2; w < text.Text.WordCount(); ++w)
        for (const PdfText::TWordPart &part : text.Text.PartsOf(w)) {
            EXPECT_EQ(part.Page, 2);
            EXPECT_TRUE(QRectF(QPointF(38, 58), QSizeF(a4.width() - 38, 400)).contains(part.Box))
                << words[w].toStdString();
        }
}

// Esc during a run of three pages: the run stops at once, the pages left are
// still to be recognised, and asking again reads them all.
TEST(ScanBook, CancelledRunLeavesTheRestToDo)
{
    QTemporaryDir dir;
    TPdfOpened opened = TPdfFile::Open(WriteScannedPdf(dir.filePath(QStringLiteral("scansione.pdf")), 3));
    ASSERT_TRUE(opened.File) << opened.Message.toStdString();
    TScanBook book(PdfSource(*opened.File), QByteArray("pdf"), opened.File->AllWords(), nullptr);
    std::optional<bool> cancelled;
    QObject::connect(&book, &TScanBook::Idle, [&](bool C) { cancelled = C; });
    const auto cancel = QObject::connect(&book, &TScanBook::Progress, [&](int, int, int, int) { book.Cancel(); });
    book.Recognize({1, 2, 3});
    ASSERT_TRUE(RunUntil([&] { return cancelled.has_value(); }));
    EXPECT_TRUE(*cancelled);
    EXPECT_FALSE(book.Busy());
    for (int page : {2, 3}) {
        EXPECT_TRUE(book.NeedsRecognition(page)) << page;
        EXPECT_FALSE(book.Queued(page)) << page;
    }
    QObject::disconnect(cancel);
    EXPECT_FALSE(RecognizeAll(book, {1, 2, 3}));
    EXPECT_EQ(book.RecognisedPages(), (std::vector<int>{1, 2, 3}));
    EXPECT_TRUE(book.Text().ImagePages.empty());
}

} // namespace
