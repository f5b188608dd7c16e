// The PDF core on a textbook-like book it writes itself.
//   bench_pdf write FILE [PAGES]   writes the book (300 pages by default):
//       A4, a running header with the chapter and the page number on every
//       page, two columns on odd pages and one on even pages, words with
//       ligature characters (U+FB01, U+FB02) and words hyphenated at line ends
//   bench_pdf extract FILE [THREADS]  prints the book's text in reading order
//       (as pdftotext prints its own), for timing against it; the pages'
//       words read by THREADS documents at once (1)
//   bench_pdf timings FILE REPEAT  prints "name value detail" lines: opening,
//       the first page shown (open, its words, its picture at 150 dpi), words
//       of a page, a page's picture at 150 dpi (mean and worst), best of REPEAT
#include <QFont>
#include <QGuiApplication>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>
#include <QStringList>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <vector>

#include "PdfFile.h"
#include "PdfText.h"

namespace {

using TClock = std::chrono::steady_clock;

double MsSince(TClock::time_point Start)
{
    return std::chrono::duration<double, std::milli>(TClock::now() - Start).count();
}

const char *const Pool[] = {
    "la",         "cellula",     "è",          "l'unità",   "fondamentale",  "degli",        "esseri",
    "viventi",    "e",           "il",         "nucleo",    "contiene",      "informazioni", "genetiche",
    "che",        "\uFB01ne",    "della",      "mitosi",    "\uFB02usso",    "di",           "energia",
    "attraverso", "membrana",    "cellulare",  "organismi", "\uFB01lamenti", "proteine",     "reazioni",
    "chimiche",   "fotosintesi", "clorofilla", "una",       "pianta",        "produce",      "ossigeno",
    "nelle",      "foglie",      "mentre",     "le",        "radici",        "assorbono",    "acqua",
    "sali",       "minerali",    "dal",        "terreno.",  "Inoltre,",      "ogni",         "tessuto",
    "svolge",     "funzioni",    "specifiche", "nel",       "corpo",         "umano."};

// Lines of text Width points wide: words from the pool, a long word that
// does not fit hyphenated in two. Line holds the start of the next line (the
// rest of a word hyphenated at the column's end).
QStringList Column(int &Next, QString &Line, double Width, int Lines, const QFontMetricsF &Metrics)
{
    QStringList lines;
    QString &line = Line;
    const int pool = int(sizeof(Pool) / sizeof(Pool[0]));
    while (lines.size() < Lines) {
        const QString word = QString::fromUtf8(Pool[Next % pool]);
        const QString candidate = line.isEmpty() ? word : line + u' ' + word;
        if (Metrics.horizontalAdvance(candidate) <= Width) {
            line = candidate;
            ++Next;
            continue;
        }
        if (word.size() >= 8) {
            const QString head = word.left(word.size() / 2) + u'-';
            const QString withHead = line.isEmpty() ? head : line + u' ' + head;
            if (Metrics.horizontalAdvance(withHead) <= Width) {
                lines << withHead;
                line = word.mid(word.size() / 2);
                ++Next;
                continue;
            }
        }
        lines << line;
        line.clear();
    }
    return lines;
}

int Write(const QString &Path, int Pages)
{
    QPdfWriter writer(Path);
    writer.setResolution(72);
    writer.setPageSize(QPageSize(QPageSize::A4));
    writer.setPageMargins(QMarginsF(0, 0, 0, 0));
    QPainter painter(&writer);
    QFont font(QStringLiteral("DejaVu Serif"));
    font.setPixelSize(10);
    painter.setFont(font);
    const QFontMetricsF metrics(font);
    int next = 0;
    QString line;
    for (int page = 1; page <= Pages; ++page) {
        if (page > 1)
            writer.newPage();
        const int chapter = 1 + (page - 1) / 20;
        painter.drawText(QPointF(page % 2 ? 60 : 400, 40), QStringLiteral("Capitolo %1 · Le cellule").arg(chapter));
        painter.drawText(QPointF(292, 810), QString::number(page));
        const bool twoColumns = page % 2 == 1;
        const double width = twoColumns ? 225 : 475;
        for (int column = 0; column < (twoColumns ? 2 : 1); ++column) {
            double y = 90;
            for (const QString &line : Column(next, line, width, 50, metrics)) {
                painter.drawText(QPointF(60 + column * 250, y), line);
                y += 13.5;
            }
        }
    }
    return painter.end() ? 0 : 1;
}

int Extract(const QString &Path, int Threads)
{
    const TPdfOpened opened = TPdfFile::Open(Path);
    if (!opened.File) {
        std::fprintf(stderr, "%s\n", qPrintable(opened.Message));
        return 1;
    }
    const std::vector<PdfText::TPageText> pages = PdfText::ReadingOrder(opened.File->AllWords(Threads));
    const PdfText::TSpokenText spoken = PdfText::SpokenText(pages, 1, int(pages.size()));
    const QByteArray text = spoken.Text.toUtf8();
    std::fwrite(text.constData(), 1, std::size_t(text.size()), stdout);
    std::fprintf(stderr, "words %zu\n", spoken.Words.size());
    return 0;
}

int Timings(const QString &Path, int Repeat)
{
    double open = 1e30, first = 1e30, words = 1e30, order = 1e30;
    double renderMean = 1e30, renderWorst = 1e30;
    int pageCount = 0;
    for (int r = 0; r < Repeat; ++r) {
        auto start = TClock::now();
        TPdfOpened opened = TPdfFile::Open(Path);
        if (!opened.File)
            return 1;
        open = std::min(open, MsSince(start));
        const TPdfFile &file = *opened.File;
        (void)file.Words(1);
        (void)file.Render(1, 150.0 / 72);
        first = std::min(first, MsSince(start));
        pageCount = file.PageCount();

        start = TClock::now();
        const std::vector<PdfText::TPageWords> all = file.AllWords();
        words = std::min(words, MsSince(start) / pageCount);
        start = TClock::now();
        (void)PdfText::ReadingOrder(all);
        order = std::min(order, MsSince(start) / pageCount);

        double total = 0, worst = 0;
        int rendered = 0;
        for (int page = 1; page <= pageCount; page += 10) {
            start = TClock::now();
            (void)file.Render(page, 150.0 / 72);
            const double ms = MsSince(start);
            total += ms;
            worst = std::max(worst, ms);
            ++rendered;
        }
        renderMean = std::min(renderMean, total / rendered);
        renderWorst = std::min(renderWorst, worst);
    }
    std::printf("pages %d\n", pageCount);
    std::printf("open_ms %.2f\n", open);
    std::printf("first_page_ms %.2f\n", first);
    std::printf("page_words_ms %.3f\n", words);
    std::printf("page_order_ms %.3f\n", order);
    std::printf("render_mean_ms %.2f\n", renderMean);
    std::printf("render_worst_ms %.2f\n", renderWorst);
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    QStringList args;
    for (int i = 0; i < argc; ++i)
        args << QString::fromLocal8Bit(argv[i]);
    // Only writing needs the application object (fonts); the reading modes
    // start as lightly as pdftotext does.
    if (args.size() >= 3 && args[1] == QLatin1String("write")) {
        QGuiApplication app(argc, argv);
        return Write(args[2], args.size() > 3 ? args[3].toInt() : 300);
    }
    if (args.size() >= 3 && args[1] == QLatin1String("extract"))
        return Extract(args[2], args.size() > 3 ? args[3].toInt() : 1);
    if (args.size() >= 4 && args[1] == QLatin1String("timings"))
        return Timings(args[2], std::max(1, args[3].toInt()));
    std::fprintf(stderr, "usage: bench_pdf write FILE [PAGES] | extract FILE [THREADS] | timings FILE REPEAT\n");
    return 2;
}
