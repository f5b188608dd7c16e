// EPUB books: writes a book of N chapters, and times opening it with its
// first chapter shown in the reader's browser (the archive read, the spine
// and navigation, the chapter decoded, laid out and its text indexed).
//   bench_epub write FILE CHAPTERS
//   bench_epub first FILE REPEAT   -> "first_chapter_ms" (best), "open_ms"
#include "EpubBook.h"
#include "EpubPages.h"
#include "HtmlDocument.h"
#include "WebBrowser.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>

#include <zip.h>

#include <cstdio>
#include <vector>

namespace {

// Gathers every entry in memory and writes the book in one go when the archive is closed. Returns
// 0 on success and 1 if the file could not be created or written.
int Write(const QString &Path, int Chapters)
{
    // The archive keeps only pointers to these bytes and reads them in zip_close, so each buffer
    // has to live until the function's end.
    std::vector<QByteArray> keep;
    int error = 0;
    // ZIP_TRUNCATE drops the contents of a book already at Path, so no old chapters remain in a
    // shorter one.
    zip_t *archive = zip_open(QFile::encodeName(Path).constData(), ZIP_CREATE | ZIP_TRUNCATE, &error);
    if (archive == nullptr)
        return 1;
    const auto add = [&](const QString &Name, QByteArray Bytes) {
        keep.push_back(std::move(Bytes));
        // The last argument, 0, leaves the bytes owned by keep; with 1 libzip would free them as
        // well.
        zip_source_t *s = zip_source_buffer(archive, keep.back().constData(), keep.back().size(), 0);
        zip_file_add(archive, Name.toUtf8().constData(), s, ZIP_FL_OVERWRITE);
    };
    // Room for the chapters and the four fixed entries (mimetype, container, navigation, package),
    // so the vector does not reallocate while the archive points into it.
    keep.reserve(static_cast<size_t>(Chapters) + 8);
    // Added before everything else because the EPUB container format wants mimetype as the first
    // entry.
    add(QStringLiteral("mimetype"), "application/epub+zip");
    add(QStringLiteral("META-INF/container.xml"),
        "<container xmlns=\"urn:oasis:names:tc:opendocument:xmlns:container\"><rootfiles><rootfile "
        "full-path=\"OEBPS/content.opf\" media-type=\"application/oebps-package+xml\"/></rootfiles></container>");
    QString manifest, spine, nav;
    const QString paragraph = QStringLiteral(
        "<p>La volpe corre nel bosco d'autunno, tra le foglie gialle e rosse, e si ferma ad ascoltare il vento "
        "che passa tra i rami. Poi riprende la strada verso la tana, dove i piccoli la aspettano.</p>\n");
    for (int c = 1; c <= Chapters; ++c) {
        // Padded to three digits: chapter 7 is capitolo007.xhtml, chapter 1000 is
        // capitolo1000.xhtml.
        const QString file = QStringLiteral("capitolo%1.xhtml").arg(c, 3, 10, QLatin1Char('0'));
        // These links are relative to content.opf and nav.xhtml, both in OEBPS, so "text/" here
        // must match the "OEBPS/text/" the chapter is stored under.
        manifest +=
            QStringLiteral("<item id=\"c%1\" href=\"text/%2\" media-type=\"application/xhtml+xml\"/>").arg(c).arg(file);
        spine += QStringLiteral("<itemref idref=\"c%1\"/>").arg(c);
        nav += QStringLiteral("<li><a href=\"text/%1\">Capitolo %2</a></li>").arg(file).arg(c);
        QString body = QStringLiteral("<h1>Capitolo %1</h1>\n").arg(c);
        // Each chapter has the same 20 paragraphs, so books of different lengths differ in their
        // number of chapters and not in the size of the first.
        for (int p = 0; p < 20; ++p)
            body += paragraph;
        add(QStringLiteral("OEBPS/text/") + file,
            QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?><html xmlns=\"http://www.w3.org/1999/xhtml\">"
                           "<head><title>Capitolo %1</title></head><body>%2</body></html>")
                .arg(c)
                .arg(body)
                .toUtf8());
    }
    add(QStringLiteral("OEBPS/nav.xhtml"),
        QStringLiteral("<html xmlns=\"http://www.w3.org/1999/xhtml\" xmlns:epub=\"http://www.idpf.org/2007/ops\">"
                       "<body><nav epub:type=\"toc\"><ol>%1</ol></nav></body></html>")
            .arg(nav)
            .toUtf8());
    // The two-argument arg fills both places in one pass, so nothing inside manifest can be taken
    // for a place marker.
    add(QStringLiteral("OEBPS/content.opf"),
        QStringLiteral("<package xmlns=\"http://www.idpf.org/2007/opf\" version=\"3.0\"><metadata "
                       "xmlns:dc=\"http://purl.org/dc/elements/1.1/\"><dc:title>Libro lungo</dc:title></metadata>"
                       "<manifest><item id=\"nav\" href=\"nav.xhtml\" media-type=\"application/xhtml+xml\" "
                       "properties=\"nav\"/>%1</manifest><spine>%2</spine></package>")
            .arg(manifest, spine)
            .toUtf8());
    return zip_close(archive) == 0 ? 0 : 1;
}

// Opens the book afresh in each round but keeps one browser for all. Returns 1 as soon as a round
// fails to open the book or shows a chapter without text.
int First(const QString &Path, int Repeat)
{
    TWebBrowser browser;
    browser.resize(1000, 700);
    double best = -1, bestOpen = -1;
    for (int r = 0; r < Repeat; ++r) {
        QElapsedTimer clock;
        clock.start();
        TEpubOpened opened = TEpubBook::Open(Path);
        if (!opened.Book)
            return 1;
        // The clock runs on after this reading, so the chapter's time includes the opening.
        const double open = clock.nsecsElapsed() / 1e6;
        auto pages = std::make_shared<TEpubPages>(std::shared_ptr<const TEpubBook>(std::move(opened.Book)));
        browser.SetPageSource(pages);
        QEventLoop loop;
        // The signal has to come while loop.exec() runs: a quit before that has no effect, and the
        // wait would not end.
        const auto done = QObject::connect(&browser, &TWebBrowser::DocumentComplete, &loop, &QEventLoop::quit);
        browser.Navigate(pages->UrlOf(0).toString());
        loop.exec();
        QObject::disconnect(done);
        // Shown: laid out, and its text ready for the reading engine.
        const auto document = browser.Document();
        if (!document || document->TextLength() <= 0)
            return 1;
        browser.document()->documentLayout();
        const double ms = clock.nsecsElapsed() / 1e6;
        // The two minima are kept apart and may come from different rounds; -1 means no round has
        // finished.
        if (best < 0 || ms < best)
            best = ms;
        if (bestOpen < 0 || open < bestOpen)
            bestOpen = open;
    }
    std::printf("first_chapter_ms %.1f\nopen_ms %.1f\n", best, bestOpen);
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() == 4 && args[1] == u"write")
        return Write(args[2], args[3].toInt());
    // At least one round is run, even for 0 or a word that is not a number, so the -1 start values
    // are not printed.
    if (args.size() == 4 && args[1] == u"first")
        return First(args[2], std::max(1, args[3].toInt()));
    std::fprintf(stderr, "usage: bench_epub write FILE CHAPTERS | first FILE REPEAT\n");
    return 2;
}
