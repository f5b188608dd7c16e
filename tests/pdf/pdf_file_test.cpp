// The PDF loader on files the test writes with Qt's PDF writer: pages, words
// in reading order against poppler-utils' pdftotext, pictures of pages, a
// page that is only an image, damaged and encrypted files (qpdf encrypts).
#include "PdfFile.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QStringList>

#include <map>
#include <ostream>
#include <thread>

#include "GuiTestEnvironment.h"
#include "PdfPages.h"
#include "TestSupport.h"

// Writes one small book for the whole suite and runs the loader on it: opening, raw words,
// ReadingOrder, SpokenText and pictures of pages. The tests open the book afresh and only read it,
// so they depend on the suite's set-up but not on each other; damaged and encrypted variants go
// into the same folder under names of their own. Expected texts are written out by hand, while
// word boxes are compared with an independent program. Printing a QString as quoted text keeps
// failed comparisons readable.
inline void PrintTo(const QString &Text, std::ostream *Out)
{
    *Out << '"' << Text.toStdString() << '"';
}

namespace {

using namespace PdfText;

// Registered while globals are initialised, so that it is set up before the first test; GoogleTest
// owns and deletes the object. Drawing text with QPainter needs a QGuiApplication.
const auto *const GuiEnvironment = testing::AddGlobalTestEnvironment(new orve::testing::TGuiEnvironment);

constexpr double LineStep = 14;

// Y is the baseline of the first line, not its top. Three lines from 100 stand at 100, 114 and
// 128.
void Lines(QPainter &Painter, double X, double Y, const QStringList &Lines)
{
    for (const QString &line : Lines) {
        Painter.drawText(QPointF(X, Y), line);
        Y += LineStep;
    }
}

// A running header and the page number, as a textbook prints them.
void Furniture(QPainter &Painter, int Page)
{
    // Drawn at the same place on each text page, because ReadingOrder is expected to drop it as a
    // running line. The expected texts below do not contain it.
    Painter.drawText(QPointF(60, 40), QStringLiteral("Capitolo 1 · Le cellule"));
    Painter.drawText(QPointF(292, 810), QString::number(Page));
}

// Four A4 pages at 72 dpi, so that the painter draws in points:
//  1. two columns, the right one drawn first, a ligature (U+FB01) and a word
//     hyphenated at a line end;
//  2. one column with a word hyphenated at its last line and a compound;
//  3. one column going on from the previous page;
//  4. a picture of text only, with no text layer.
// Pages 1-3 carry the header and their number.
void WriteBook(const QString &Path)
{
    orve::testing::TPdfPages pages(Path, 10);
    QPdfWriter &writer = pages.Writer;
    QPainter &painter = pages.Painter;

    Furniture(painter, 1);
    // The right column goes into the file first, so reading the words merely in stored order would
    // give the wrong text.
    Lines(painter, 315, 100, {QStringLiteral("Nella colonna destra si"), QStringLiteral("legge dopo la sinistra.")});
    Lines(painter, 60, 100,
          {QStringLiteral("La cellula è l'unità fon-"), QStringLiteral("damentale dei viventi e"),
           QStringLiteral("la \uFB01ne della mitosi.")});
    writer.newPage();
    Furniture(painter, 2);
    // Two kinds of hyphen: "socio-economici" has its own inside a line and must keep it, while
    // "intel-" at a line end must join "lettuali". The last line has no full stop, so the sentence
    // runs on to page 3.
    Lines(painter, 60, 100,
          {QStringLiteral("Gli studi socio-economici"), QStringLiteral("degli intel-"),
           QStringLiteral("lettuali del tempo e")});
    writer.newPage();
    Furniture(painter, 3);
    Lines(painter, 60, 100, {QStringLiteral("poi si conclude qui.")});
    writer.newPage();
    QImage picture(400, 60, QImage::Format_RGB32);
    picture.fill(Qt::white);
    {
        // The inner scope ends this painter before the picture is drawn on the page. The words
        // become pixels here, so the page gets no text layer.
        QPainter onPicture(&picture);
        onPicture.setFont(painter.font());
        onPicture.drawText(QPointF(10, 30), QStringLiteral("Testo solo disegnato"));
    }
    painter.drawImage(QPointF(60, 100), picture);
}

// pdftotext -bbox's words, per page (0-based), with their boxes in points.
std::vector<std::vector<std::pair<QString, QRectF>>> PdftotextWords(const QString &Pdf, const QString &Out)
{
    // A program that cannot start, fails or takes over a minute gives an empty result, which the
    // caller tells apart by the number of pages.
    QProcess process;
    process.start(QStringLiteral("pdftotext"), {QStringLiteral("-bbox"), Pdf, Out});
    if (!process.waitForFinished(60000) || process.exitCode() != 0)
        return {};
    QFile file(Out);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    std::vector<std::vector<std::pair<QString, QRectF>>> pages;
    // One pattern for both page tags and words, so that matches come in document order and each
    // word falls under the page opened last.
    static const QRegularExpression item(QStringLiteral(
        R"re(<page |<word xMin="([\d.]+)" yMin="([\d.]+)" xMax="([\d.]+)" yMax="([\d.]+)">([^<]*)</word>)re"));
    const QString html = QString::fromUtf8(file.readAll());
    for (auto it = item.globalMatch(html); it.hasNext();) {
        const QRegularExpressionMatch m = it.next();
        if (m.captured(0).startsWith(QStringLiteral("<page"))) {
            // Added even when no word follows: the image page gets an empty list, and index p
            // stays page p + 1.
            pages.emplace_back();
            continue;
        }
        const QRectF box(QPointF(m.captured(1).toDouble(), m.captured(2).toDouble()),
                         QPointF(m.captured(3).toDouble(), m.captured(4).toDouble()));
        pages.back().push_back({m.captured(5), box});
    }
    return pages;
}

// Compares the four edges one by one with a tolerance in points; it does not test whether A lies
// inside B.
bool Within(const QRectF &A, const QRectF &B, double Points)
{
    return std::abs(A.left() - B.left()) <= Points && std::abs(A.top() - B.top()) <= Points &&
           std::abs(A.right() - B.right()) <= Points && std::abs(A.bottom() - B.bottom()) <= Points;
}

// A page without words gives an empty string, which is what the image page is expected to give.
QString Spoken(const TPageText &Page)
{
    QStringList words;
    for (const TReadWord &w : Page.Words)
        words << w.Text;
    return words.join(u' ');
}

// The folder and the book are static because writing the PDF once is enough for all the tests.
class PdfFileTest : public testing::Test {
protected:
    static void SetUpTestSuite()
    {
        Folder = new orve::testing::TTempFolder;
        Book = QString::fromStdString(Folder->Path() + "/libro.pdf");
        WriteBook(Book);
    }
    static void TearDownTestSuite()
    {
        delete Folder;
        Folder = nullptr;
    }
    // An empty name gives the folder itself with a slash at the end, which BadFilesSaySo uses.
    static QString InFolder(const QString &Name) { return QString::fromStdString(Folder->Path()) + u'/' + Name; }

    static orve::testing::TTempFolder *Folder;
    static QString Book;
};
orve::testing::TTempFolder *PdfFileTest::Folder = nullptr;
QString PdfFileTest::Book;

TEST_F(PdfFileTest, PagesReadAsAPerson)
{
    const TPdfOpened opened = TPdfFile::Open(Book);
    ASSERT_TRUE(opened.File) << opened.Message.toStdString();
    const TPdfFile &file = *opened.File;
    ASSERT_EQ(file.PageCount(), 4);
    // A4 is 210 × 297 mm, that is 595.3 × 841.9 points; the tolerance allows for rounding to whole
    // points.
    EXPECT_NEAR(file.PageSize(1).width(), 595.3, 1);
    EXPECT_NEAR(file.PageSize(1).height(), 841.9, 1);
    // Pages count from 1, so 5 is just past the end and gives an empty size.
    EXPECT_TRUE(file.PageSize(5).isEmpty());

    const std::vector<TPageWords> words = file.AllWords();
    // The file really stores the ligature, and the right column before the left.
    bool ligature = false;
    // Without a stored ligature, finding "fine" in the reading order would prove nothing about
    // normalisation.
    for (const TWordBox &w : words[0].Words)
        ligature = ligature || w.Text.contains(QChar(0xFB01));
    EXPECT_TRUE(ligature);
    ASSERT_FALSE(words[0].Words.empty());

    // The whole book goes in at once, since a header is recognised by its coming back on other
    // pages.
    const std::vector<TPageText> pages = ReadingOrder(words);
    const QString expected[] = {
        QStringLiteral("La cellula è l'unità fondamentale dei viventi e la fine della mitosi. "
                       "Nella colonna destra si legge dopo la sinistra."),
        QStringLiteral("Gli studi socio-economici degli intellettuali del tempo e"),
        QStringLiteral("poi si conclude qui."),
        QString(),
    };
    for (int p = 0; p < 4; ++p)
        EXPECT_EQ(Spoken(pages[p]), expected[p]) << "page " << p + 1;
    // The word hyphenated at the line end is boxed on both lines.
    const auto joined = std::find_if(pages[1].Words.begin(), pages[1].Words.end(),
                                     [](const TReadWord &w) { return w.Text == QStringLiteral("intellettuali"); });
    ASSERT_NE(joined, pages[1].Words.end());
    // One box for "intel-" and one for "lettuali", so that both pieces can be shown for the one
    // word.
    EXPECT_EQ(joined->Boxes.size(), 2u);

    // The voice's text of the whole book, each word where it is shown.
    const TSpokenText spoken = SpokenText(pages, 1, 4);
    EXPECT_TRUE(spoken.Text.startsWith(QString::fromUtf8("La cellula è l'unità fondamentale dei viventi")));
    EXPECT_TRUE(spoken.Text.endsWith(QStringLiteral("tempo e poi si conclude qui.")));
    // Page 4 has no words, so the last one spoken is "qui." on page 3.
    EXPECT_EQ(spoken.Words.back().Parts.front().Page, 3);
}

TEST_F(PdfFileTest, BoxesAsPdftotextGivesThem)
{
    const auto reference = PdftotextWords(Book, InFolder(QStringLiteral("bbox.html")));
    // A failed run gives 0 pages, so this also stops the indexing of reference below.
    ASSERT_EQ(reference.size(), 4u) << "pdftotext -bbox (poppler-utils) did not run";
    const TPdfOpened opened = TPdfFile::Open(Book);
    ASSERT_TRUE(opened.File);
    const std::vector<TPageText> pages = ReadingOrder(opened.File->AllWords());
    int boxes = 0;
    for (std::size_t p = 0; p < pages.size(); ++p)
        for (const TReadWord &w : pages[p].Words)
            for (const QRectF &box : w.Boxes) {
                // Matched by box alone: the texts differ where a ligature was spelt out or a
                // hyphenated word was joined.
                const bool found = std::any_of(reference[p].begin(), reference[p].end(),
                                               [&](const auto &r) { return Within(r.second, box, 1.0); });
                EXPECT_TRUE(found) << w.Text.toStdString() << " on page " << p + 1;
                ++boxes;
            }
    // Keeps the loop from passing on few or no words. The book should give 34 boxes: 21 on page 1,
    // 9 on page 2 and 4 on page 3.
    EXPECT_GT(boxes, 30);
    // Every word pdftotext finds on page 1 but the header and number is ours.
    std::size_t ours = 0;
    // Boxes are counted, not words, because "fondamentale" is one word here but two pieces for
    // pdftotext. 21 boxes plus 5 header words and the page number make 27.
    for (const TReadWord &w : pages[0].Words)
        ours += w.Boxes.size();
    EXPECT_EQ(ours + 6, reference[0].size()); // "Capitolo 1 · Le cellule" and "1" left out
}

TEST_F(PdfFileTest, ImagePageAndPictures)
{
    const TPdfOpened opened = TPdfFile::Open(Book);
    ASSERT_TRUE(opened.File);
    const TPdfFile &file = *opened.File;
    EXPECT_FALSE(file.HasText(4));
    EXPECT_TRUE(file.HasText(1));
    EXPECT_EQ(TPdfFile::ImagePageMessage(), QString::fromUtf8("Questa pagina è un'immagine"));

    const auto darkPixels = [](const QImage &Image) {
        int dark = 0;
        for (int y = 0; y < Image.height(); ++y)
            for (int x = 0; x < Image.width(); ++x)
                dark += qGray(Image.pixel(x, y)) < 128;
        return dark;
    };
    const QImage picture = file.Render(4, 1.0);
    ASSERT_FALSE(picture.isNull());
    // Scale 1.0 is one pixel a point; at 2.0 a width of 595.3 points becomes about 1191 pixels.
    EXPECT_NEAR(picture.width(), 595, 1);
    EXPECT_NEAR(picture.height(), 842, 1);
    // A blank page would have the right size too; dark pixels show that the embedded picture was
    // really drawn.
    EXPECT_GT(darkPixels(picture), 50);
    EXPECT_NEAR(file.Render(1, 2.0).width(), 1191, 1);
    // Out of range, no scale, or too large to hold: no picture.
    EXPECT_TRUE(file.Render(0, 1.0).isNull());
    EXPECT_TRUE(file.Render(5, 1.0).isNull());
    EXPECT_TRUE(file.Render(1, 0.0).isNull());
    // About 595,000 × 842,000 pixels, some 500 billion.
    EXPECT_TRUE(file.Render(1, 1000.0).isNull());
}

// A copy for another thread draws the same pages while the first one is used.
TEST_F(PdfFileTest, ReopenedCopyWorksInAnotherThread)
{
    const TPdfOpened opened = TPdfFile::Open(Book);
    ASSERT_TRUE(opened.File);
    TPdfOpened copy = opened.File->Reopen();
    ASSERT_TRUE(copy.File);
    std::vector<QImage> theirs;
    // Until the join only the worker touches theirs and copy, and only this thread touches ours
    // and opened, so no lock is needed.
    std::thread worker([&] {
        for (int page = 1; page <= 4; ++page)
            theirs.push_back(copy.File->Render(page, 0.5));
    });
    std::vector<QImage> ours;
    for (int page = 1; page <= 4; ++page) {
        ours.push_back(opened.File->Render(page, 0.5));
        // EXPECT and not ASSERT: returning before the join would destroy a running std::thread,
        // which ends the whole program.
        EXPECT_FALSE(opened.File->Words(page).Size.isEmpty());
    }
    worker.join();
    // Every page's words read by three documents at once, as by one.
    const std::vector<TPageText> one = ReadingOrder(opened.File->AllWords(1));
    // Splitting the work must not change the order of the pages.
    const std::vector<TPageText> three = ReadingOrder(opened.File->AllWords(3));
    ASSERT_EQ(three.size(), 4u);
    for (std::size_t i = 0; i < one.size(); ++i)
        EXPECT_EQ(Spoken(three[i]), Spoken(one[i])) << "page " << i + 1;
    ASSERT_EQ(theirs.size(), ours.size());
    for (std::size_t i = 0; i < ours.size(); ++i)
        EXPECT_EQ(theirs[i], ours[i]) << "page " << i + 1;
}

TEST_F(PdfFileTest, BadFilesSaySo)
{
    QFile book(Book);
    ASSERT_TRUE(book.open(QIODevice::ReadOnly));
    const QByteArray bytes = book.readAll();
    // Returns the path so that the table below can write its files in place. The QFile closes on
    // return, which puts the bytes on disk before Open reads them. ASSERT cannot be used in a
    // lambda that returns a value.
    const auto write = [&](const QString &Name, const QByteArray &Bytes) {
        QFile file(InFolder(Name));
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(Bytes);
        return file.fileName();
    };
    // A folder with a PDF's name exists but cannot be read as a file, so it must be reported as
    // Unreadable, not Missing.
    QDir(InFolder({})).mkdir(QStringLiteral("cartella.pdf"));
    const QString damaged = QString::fromUtf8("è danneggiato o incompleto: non si può leggere come PDF.");
    // "LastBytesLost" loses only the end marker and what stands just before it, whereas "NotAPdf"
    // has the marker and nothing else of a PDF: neither may pass.
    const struct {
        const char *Name;
        QString Path;
        TPdfProblem Problem;
        QString Message;
    } cases[] = {
        {"Missing", InFolder(QStringLiteral("manca.pdf")), TPdfProblem::Missing,
         QString::fromUtf8("Il file \"manca.pdf\" non esiste.")},
        {"Folder", InFolder(QStringLiteral("cartella.pdf")), TPdfProblem::Unreadable,
         QString::fromUtf8("Il file \"cartella.pdf\" non si può aprire.")},
        {"CutInHalf", write(QStringLiteral("metà.pdf"), bytes.left(bytes.size() / 2)), TPdfProblem::Damaged,
         QString::fromUtf8("Il file \"metà.pdf\" ") + damaged},
        {"LastBytesLost", write(QStringLiteral("coda.pdf"), bytes.left(bytes.size() - 10)), TPdfProblem::Damaged,
         QString::fromUtf8("Il file \"coda.pdf\" ") + damaged},
        {"Empty", write(QStringLiteral("vuoto.pdf"), {}), TPdfProblem::Damaged,
         QString::fromUtf8("Il file \"vuoto.pdf\" ") + damaged},
        {"NotAPdf", write(QStringLiteral("testo.pdf"), "solo testo\n%%EOF\n"), TPdfProblem::Damaged,
         QString::fromUtf8("Il file \"testo.pdf\" ") + damaged},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.Name);
        const TPdfOpened opened = TPdfFile::Open(c.Path);
        EXPECT_FALSE(opened.File);
        EXPECT_EQ(opened.Problem, c.Problem);
        EXPECT_EQ(opened.Message, c.Message);
    }
    // From memory the same.
    EXPECT_EQ(TPdfFile::OpenData(bytes.left(bytes.size() / 2), QStringLiteral("x.pdf")).Problem, TPdfProblem::Damaged);
    const TPdfOpened whole = TPdfFile::OpenData(bytes, QStringLiteral("x.pdf"));
    ASSERT_TRUE(whole.File);
    EXPECT_EQ(whole.File->PageCount(), 4);
    // No x.pdf is on disk, so a document opened from memory must be able to reopen from its own
    // bytes.
    EXPECT_EQ(whole.File->Reopen().File->PageCount(), 4);
}

TEST_F(PdfFileTest, PasswordAskedForAndChecked)
{
    const QString qpdf = QStandardPaths::findExecutable(QStringLiteral("qpdf"));
    if (qpdf.isEmpty())
        GTEST_SKIP() << "qpdf (Debian package qpdf) is not installed: no way to encrypt a test file";
    // AES-256 takes the password as UTF-8; 128-bit AES as Latin-1.
    const struct {
        const char *Bits;
        // The "ò" of "però" is one byte in Latin-1 (F2) but two in UTF-8 (C3 B2), so the 128-bit
        // file opens only if the password is encoded the right way.
        QString User;
    } encryptions[] = {{"256", QString::fromUtf8("segreto")}, {"128", QString::fromUtf8("però")}};
    for (const auto &e : encryptions) {
        SCOPED_TRACE(e.Bits);
        const QString locked = InFolder(QStringLiteral("chiuso%1.pdf").arg(QLatin1String(e.Bits)));
        QProcess process;
        // qpdf takes these by position: user password, owner password, key length. The "--" added
        // below ends the encryption options.
        QStringList arguments{QStringLiteral("--encrypt"), e.User, QStringLiteral("padrone"), QLatin1String(e.Bits)};
        // At 128 bits qpdf uses RC4 unless AES is asked for; at 256 bits it is AES anyway.
        if (QLatin1String(e.Bits) == QLatin1String("128"))
            arguments << QStringLiteral("--use-aes=y");
        arguments << QStringLiteral("--") << Book << locked;
        process.start(qpdf, arguments);
        ASSERT_TRUE(process.waitForFinished(60000));
        ASSERT_EQ(process.exitCode(), 0) << process.readAllStandardError().toStdString();

        const QString name = QFileInfo(locked).fileName();
        // No password and a wrong one are separate problems, so that the user is first asked and
        // only then told to retry.
        const TPdfOpened asked = TPdfFile::Open(locked);
        EXPECT_EQ(asked.Problem, TPdfProblem::NeedsPassword);
        EXPECT_EQ(asked.Message,
                  QString::fromUtf8("Il file \"%1\" è protetto da una password: scrivila per aprirlo.").arg(name));
        const TPdfOpened wrong = TPdfFile::Open(locked, QStringLiteral("sbagliata"));
        EXPECT_EQ(wrong.Problem, TPdfProblem::WrongPassword);
        EXPECT_EQ(wrong.Message, QString::fromUtf8("La password non è giusta per il file \"%1\": riprova.").arg(name));
        // Either the user's or the owner's password must open the file.
        for (const QString &password : {e.User, QStringLiteral("padrone")}) {
            const TPdfOpened right = TPdfFile::Open(locked, password);
            ASSERT_TRUE(right.File) << password.toStdString() << ": " << right.Message.toStdString();
            EXPECT_EQ(right.File->PageCount(), 4);
            // Index 2 is page 3. Reading its text shows that the contents are decrypted, not just
            // the page count.
            EXPECT_EQ(Spoken(ReadingOrder(right.File->AllWords())[2]), QStringLiteral("poi si conclude qui."));
            // The copy for another thread opens with the same password.
            EXPECT_TRUE(right.File->Reopen().File);
        }
    }
}

} // namespace
