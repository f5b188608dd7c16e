// Texts of the student's own: plain text as paragraphs, the checks on a
// chosen file, and the browser showing .txt files decoded as pages are.
#include "CourseFiles.h"
#include "FileKinds.h"
#include "OwnText.h"
#include "PageLoader.h"
#include "ReaderTestSupport.h"
#include "RowNames.h"

#include <QDir>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTextDocument>

#include <gtest/gtest.h>

namespace {

// A row pairs a plain text with the paragraphs that must be built from it. The text is UTF-16, as
// the page builder takes it, and Body is UTF-8 without the fixed lines around it, which the test
// adds.
struct TParagraphCase {
    const char *Name;
    const char16_t *Text;
    const char *Body; // the page's body, as built
};
using orve::testing::PrintTo;

class PlainTextPageTest : public ::testing::TestWithParam<TParagraphCase> {};

// Compares the whole page, not just a part, so a stray break or an extra empty paragraph fails
// too.
TEST_P(PlainTextPageTest, BuildsParagraphs)
{
    const QString page = PageLoader::PlainTextPage(QString::fromUtf16(GetParam().Text));
    EXPECT_EQ(page, QStringLiteral("<html><body>\n") + QString::fromUtf8(GetParam().Body) +
                        QStringLiteral("</body></html>\n"));
}

// A CR LF counts as one line end: WindowsLineEnds gives one br and two paragraphs, and its last
// line end adds nothing. Lines holding only blanks count as empty, so several in a row still part
// the text once. Markup signs are escaped and shown as typed. A text of blanks alone gives a page
// with an empty body.
INSTANTIATE_TEST_SUITE_P(
    Texts, PlainTextPageTest,
    ::testing::Values(
        TParagraphCase{"OneLine", u"Ciao.", "<p>Ciao.</p>\n"},
        TParagraphCase{"BlankLineEndsAParagraph", u"Uno.\n\nDue.", "<p>Uno.</p>\n<p>Due.</p>\n"},
        TParagraphCase{"LineBreakStays", u"Uno,\ndue.", "<p>Uno,<br>due.</p>\n"},
        TParagraphCase{"WindowsLineEnds", u"Uno,\r\ndue.\r\n\r\nTre.\r\n", "<p>Uno,<br>due.</p>\n<p>Tre.</p>\n"},
        TParagraphCase{"BlankLinesWithSpacesCountOnce", u"Uno.\n  \t\n\n \nDue.", "<p>Uno.</p>\n<p>Due.</p>\n"},
        TParagraphCase{"MarkupIsText", u"<b>x</b> & <script>y", "<p>&lt;b&gt;x&lt;/b&gt; &amp; &lt;script&gt;y</p>\n"},
        TParagraphCase{"OnlyBlanks", u" \n\n\t", ""}),
    orve::testing::RowName);

// CheckFile answers with an empty string for a file it accepts and with a message for one it
// refuses.
TEST(OwnTextFiles, CheckFileSaysWhatIsWrong)
{
    QTemporaryDir dir;
    // Returns the path, so it uses EXPECT_TRUE: the ASSERT macros return without a value and
    // cannot stand in such a function. The file is closed when the lambda ends, so its bytes are
    // written before any check.
    const auto write = [&](const QString &Name, const QByteArray &Bytes) {
        QFile f(dir.filePath(Name));
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(Bytes);
        return f.fileName();
    };
    // The ending is in capitals, and the file must be accepted all the same.
    const QString good = write(QStringLiteral("Testo.TXT"), "Ciao.");
    const QString page = write(QStringLiteral("pagina.html"), "<p>Ciao</p>");
    // The length is given because the text contains zero bytes, at which a plain C string would
    // end. The literal is split because C is a hex digit and would otherwise be read as part of
    // the escape before it.
    const QString utf16 = write(QStringLiteral("u16.txt"), QByteArray("\xFF\xFE"
                                                                      "C\0i\0a\0o\0",
                                                                      10));
    // Its name ends in .txt, so it has to be refused for its content.
    const QString binary = write(QStringLiteral("foto.txt"), QByteArray("\x89PNG\r\n\x1a\n\0\0\0", 11));
    const QString odt = write(QStringLiteral("doc.odt"), "PK");
    // A book is the book loader's to check.
    const QString pdf = write(QStringLiteral("libro.pdf"), "%PDF-1.4");
    QFile big(dir.filePath(QStringLiteral("grande.txt")));
    ASSERT_TRUE(big.open(QIODevice::WriteOnly));
    ASSERT_TRUE(big.resize(8 * 1024 * 1024 + 1)); // over 8 MB; sparse: no disk used
    big.close();
    // A folder named like a text file: the ending alone would let it through.
    QDir(dir.path()).mkdir(QStringLiteral("cartella.txt"));

    EXPECT_EQ(OwnText::CheckFile(good), QString());
    EXPECT_EQ(OwnText::CheckFile(page), QString());
    EXPECT_EQ(OwnText::CheckFile(utf16), QString());
    EXPECT_EQ(OwnText::CheckFile(pdf), QString());
    const struct {
        QString Path;
        const char *Says;
    } refused[] = {
        {dir.filePath(QStringLiteral("manca.txt")), "non esiste"},
        {dir.filePath(QStringLiteral("cartella.txt")), "cartella"},
        {odt, "soltanto pagine"},
        {binary, "non è un file di testo"},
        {big.fileName(), "troppo grande"},
    };
    for (const auto &row : refused) {
        const QString message = OwnText::CheckFile(row.Path);
        EXPECT_TRUE(message.contains(QString::fromUtf8(row.Says))) << Show(row.Path) << " " << Show(message);
        // Whatever the reason, the message must also name the file.
        EXPECT_TRUE(message.contains(QFileInfo(row.Path).fileName())) << Show(message);
    }
}

// A file of a kind the reader does not read is told what it does read:
// every kind the open dialog offers, from the one table of kinds.
TEST(OwnTextFiles, AKindNotReadListsEveryKindTheDialogOffers)
{
    QTemporaryDir dir;
    QFile file(dir.filePath(QStringLiteral("lettera.docx")));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("PK");
    // Closed first, so that the bytes are on disk when the file is checked.
    file.close();
    const QString message = OwnText::CheckFile(file.fileName());
    EXPECT_TRUE(message.contains(FileKinds::OpenableKinds())) << Show(message);
    EXPECT_TRUE(message.contains(QStringLiteral("pagine (.htm, .html)"))) << Show(message);
    EXPECT_TRUE(message.contains(QStringLiteral("libri (.pdf, .epub)"))) << Show(message);
    EXPECT_TRUE(message.contains(QStringLiteral("immagini (.png, .jpg, .jpeg, .tif, .tiff)"))) << Show(message);
    for (const QString &pattern : FileKinds::OpenPatterns().split(u' ')) {
        // Drops the first character of the pattern and keeps the ending, with its dot escaped. The
        // comma or bracket required after it keeps .htm from being found inside .html, and .tif
        // inside .tiff.
        const QRegularExpression listed(QRegularExpression::escape(pattern.mid(1)) + QStringLiteral("[,)]"));
        EXPECT_TRUE(message.contains(listed)) << Show(pattern) << " " << Show(message);
    }
}

// The folders are created but the pages are not, so the answer must not depend on the page being
// there.
TEST(OwnTextFiles, InsideCourseFollowsTheRealFolder)
{
    QTemporaryDir dir;
    QDir(dir.path()).mkpath(QStringLiteral("corso/sotto"));
    QDir(dir.path()).mkpath(QStringLiteral("corso2"));
    const QString course = dir.filePath(QStringLiteral("corso"));
    EXPECT_TRUE(CourseFiles::InsideCourse(QUrl::fromLocalFile(course + QStringLiteral("/sotto/p.htm")), course));
    // The # signs belong to the path here, since fromLocalFile does not split off a fragment. The
    // course folder may also end in a slash.
    EXPECT_TRUE(CourseFiles::InsideCourse(QUrl::fromLocalFile(course + QStringLiteral("/p.htm#x#a@")), course + u'/'));
    // A folder whose name starts like the course's is not inside it.
    EXPECT_FALSE(CourseFiles::InsideCourse(QUrl::fromLocalFile(dir.filePath(QStringLiteral("corso2/p.htm"))), course));
    // The path begins with the course folder but leads out of it, so comparing the beginning of
    // the text is not enough.
    EXPECT_FALSE(CourseFiles::InsideCourse(QUrl::fromLocalFile(course + QStringLiteral("/../fuori.htm")), course));
    EXPECT_FALSE(CourseFiles::InsideCourse(QUrl(QStringLiteral("https://example.org/p.htm")), course));
    // Without a course folder nothing counts as inside.
    EXPECT_FALSE(CourseFiles::InsideCourse(QUrl::fromLocalFile(course + QStringLiteral("/p.htm")), QString()));
}

// File is a name in the own folder of the fixtures. Text is compared after trimming, so it needs
// no break at its end.
struct TTextFileCase {
    const char *Name;
    const char *File;
    const char16_t *Text; // the page's text, CR LF at breaks
};
class TextFileTest : public ::testing::TestWithParam<TTextFileCase> {};

// A .txt file is decoded as pages are and shown as paragraphs; the page's
// text is the file's words, with one break per line break.
TEST_P(TextFileTest, ShowsParagraphsDecodedAsPages)
{
    TestApp();
    TWebBrowser browser;
    int completed = 0;
    // Connected before Navigate, so a page that finishes at once is counted too.
    QObject::connect(&browser, &TWebBrowser::DocumentComplete, [&completed] { ++completed; });
    browser.Navigate(Fixture(QStringLiteral("own/") + QLatin1String(GetParam().File)));
    ASSERT_TRUE(RunUntil([&] { return completed > 0; }));
    const auto doc = browser.Document();
    ASSERT_TRUE(doc);
    EXPECT_EQ(doc->Body().InnerText().trimmed(), QString::fromUtf16(GetParam().Text));
    // Both files hold two paragraphs. The text shows the same CR LF for a line break and a
    // paragraph end, so the block count is what tells them apart: the first file has three lines
    // but two blocks.
    EXPECT_EQ(doc->TextDocument().blockCount(), 2);
}

// The euro sign and the curly apostrophe tell Windows-1252 from Latin-1, which has neither. The
// tags in the second file must appear as text.
INSTANTIATE_TEST_SUITE_P(
    Files, TextFileTest,
    ::testing::Values(
        TTextFileCase{"Windows1252", "testo-1252.txt",
                      u"Perch\u00E9 l\u2019acqua \u00E8 blu.\r\nSeconda riga.\r\nNuovo paragrafo: \u20AC 5."},
        TTextFileCase{"Utf8WithMarkupAsText", "testo-utf8.txt", u"Citt\u00E0 <b>vera</b> & falsa.\r\nUltimo \u00F9."}),
    orve::testing::RowName);

} // namespace
