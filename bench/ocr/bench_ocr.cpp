// bench_ocr write DIR     an Italian A4 page at 300 dpi (DIR/scan.png), a phone
//                         photo of it (DIR/photo.png: turned 3 degrees, a shadow,
//                         blurred, noisy, at 60%) and its words (DIR/text.txt);
//                         prints the photo's effective dpi
// bench_ocr read IMAGE    recognises IMAGE as the reader does and prints its
//                         words in reading order; on stderr the recognition's
//                         own CPU seconds (model loading aside) and the most
//                         threads the process had while recognising
// bench_ocr accuracy KNOWN GOT   words of KNOWN found in order in GOT, in %
// bench_ocr book IMAGE N  a scanner's PDF of N A4 pages, each IMAGE, recognised
//                         as the reader's book pane does it (a worker thread,
//                         the text rebuilt on the owning thread after each
//                         page); prints the pages, the seconds, the owning
//                         thread's longest wait for its event loop while
//                         recognising (a key is answered no later), and the
//                         process's peak memory
#include "OcrImage.h"
#include "OcrPage.h"
#include "PdfFile.h"
#include "ScanBook.h"

#include <QElapsedTimer>
#include <QPageSize>
#include <QPdfWriter>
#include <QTemporaryDir>
#include <QTimer>

#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QStringList>
#include <QTextStream>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <vector>

namespace {

// Each piece but the last ends in a space: Scan splits at spaces, and without them two words would
// join where the pieces meet.
const char *const Text =
    "La scuola di un tempo era molto diversa da quella di oggi. Nelle aule c'erano banchi di legno "
    "con il calamaio, e gli alunni scrivevano con il pennino, attenti a non macchiare il quaderno. "
    "Il maestro spiegava la lezione alla lavagna e chiamava alla cattedra chi doveva essere interrogato. "
    "Durante la ricreazione i bambini giocavano nel cortile, mangiavano una merenda portata da casa "
    "e si scambiavano le figurine dei calciatori. Quando suonava la campanella tornavano in fila "
    "nella classe, dove li aspettava il dettato oppure un problema di aritmetica. "
    "Oggi molte cose sono cambiate: le lavagne sono spesso elettroniche, i libri si possono leggere "
    "anche sullo schermo e gli studenti lavorano volentieri in gruppo. Eppure alcune abitudini sono "
    "rimaste le stesse. Si impara ancora ad ascoltare gli altri, a fare domande quando qualcosa non è "
    "chiaro e a rispettare il proprio turno. Chi ha difficoltà nella lettura può usare strumenti che "
    "leggono il testo ad alta voce, segnando ogni parola mentre viene pronunciata. In questo modo "
    "anche una pagina lunga diventa più facile da seguire, e lo studente può concentrarsi sul "
    "significato invece che sulla fatica di decifrare le lettere. "
    "Il fiume che attraversa la città nasce in montagna, scende tra i boschi e le colline, bagna "
    "campi di grano e vigneti, poi raggiunge la pianura e infine sfocia nel mare. Lungo le sue rive "
    "sorgono paesi antichi, con piazze, chiese e mulini che un tempo macinavano la farina per "
    "tutto il territorio. D'estate molte famiglie vanno a passeggiare sugli argini, mentre gli "
    "uccelli si posano sull'acqua e i pescatori aspettano pazienti con la canna in mano.";

constexpr double Dpi = 300;

// Sets the words in lines, left to right, and hands them back in Words in the order they were
// drawn, which makes the list the known text to measure recognition against.
QImage Scan(QStringList *Words)
{
    // A4 is 8.27 by 11.69 inches, which at 300 dpi is 2480 by 3508 pixels.
    QImage page(2480, 3508, QImage::Format_RGB32);
    page.fill(Qt::white);
    // Qt wants dots per metre: 300 / 0.0254 is 11811.02, stored as 11811.
    page.setDotsPerMeterX(int(Dpi / 0.0254 + 0.5));
    page.setDotsPerMeterY(int(Dpi / 0.0254 + 0.5));
    QFont font(QStringLiteral("DejaVu Serif"));
    // 12 points at 300 dpi are 50 pixels. The size is given in pixels so that it does not depend
    // on the screen's resolution.
    font.setPixelSize(int(12 * Dpi / 72));
    QPainter painter(&page);
    painter.setFont(font);
    const QFontMetricsF metrics(font);
    // A margin of 2.5 cm comes to about 295 pixels.
    const double margin = 2.5 / 2.54 * Dpi, line = metrics.lineSpacing() * 1.4;
    // drawText places the baseline at y, so the ascent is added to keep the first line's tops at
    // the margin.
    double x = margin, y = margin + metrics.ascent();
    *Words = QString::fromUtf8(Text).split(QLatin1Char(' '), Qt::SkipEmptyParts);
    for (const QString &word : *Words) {
        const double width = metrics.horizontalAdvance(word);
        // A word that would end past the right margin opens the next line, so no word is split.
        if (x + width > page.width() - margin) {
            x = margin;
            y += line;
        }
        painter.drawText(QPointF(x, y), word);
        x += width + metrics.horizontalAdvance(QLatin1Char(' '));
    }
    return page;
}

// The order matters: the noise is added last, on the small image, since blurring or scaling after
// it would smooth it away.
QImage Photo(const QImage &Scan)
{
    QTransform turn;
    turn.rotate(3);
    // trueMatrix adds the shift that brings the turned page back to coordinates from 0. The turned
    // page needs more room: 2480 by 3508 becomes about 2660 by 3633.
    const QTransform actual = QImage::trueMatrix(turn, Scan.width(), Scan.height());
    QImage photo(actual.mapRect(QRectF(Scan.rect())).size().toSize(), QImage::Format_RGB32);
    photo.fill(Qt::white);
    QPainter painter(&photo);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.setTransform(actual);
    painter.drawImage(0, 0, Scan);
    // Without this the shadow would be turned with the page and miss parts of the photo's corners.
    painter.resetTransform();
    // A hand's shadow from one corner.
    QLinearGradient shadow(0, 0, photo.width(), photo.height());
    shadow.setColorAt(0, QColor(235, 235, 235));
    shadow.setColorAt(1, QColor(80, 80, 80));
    // Multiply scales what is there: white paper goes from 235 at the top left down to 80 at the
    // bottom right, and the ink darkens with it.
    painter.setCompositionMode(QPainter::CompositionMode_Multiply);
    painter.fillRect(photo.rect(), shadow);
    painter.end();
    // Out of focus: a 3x3 box blur on the grey image.
    QImage grey = photo.convertToFormat(QImage::Format_Grayscale8), blurred = grey;
    // The outermost pixels lack some neighbours and keep their values. Sums are read from grey and
    // written to blurred, so a blurred pixel does not feed into the next one.
    for (int y = 1; y < grey.height() - 1; ++y) {
        uchar *out = blurred.scanLine(y);
        for (int x = 1; x < grey.width() - 1; ++x) {
            int sum = 0;
            for (int dy = -1; dy <= 1; ++dy) {
                const uchar *in = grey.constScanLine(y + dy);
                sum += in[x - 1] + in[x] + in[x + 1];
            }
            out[x] = uchar(sum / 9);
        }
    }
    QImage small = blurred.scaled(blurred.size() * 0.6, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    // A fixed seed gives the same noise on every run, so results can be compared.
    QRandomGenerator noise(26);
    for (int y = 0; y < small.height(); ++y) {
        uchar *row = small.scanLine(y);
        // The noise runs from -12 to 12. The clamp matters at the ends: 250 + 12 would wrap round
        // to 6, a dark speck on white paper.
        for (int x = 0; x < small.width(); ++x)
            row[x] = uchar(std::clamp(int(row[x]) + int(noise.bounded(25)) - 12, 0, 255));
    }
    // This density is deliberately not the true one: the scan's 300 dpi at 60% leaves about 180
    // dpi. The write command prints what EffectiveDpi makes of it.
    small.setDotsPerMeterX(2835); // a camera's nominal 72 dpi
    small.setDotsPerMeterY(2835);
    return small;
}

// Splits at any run of white space, so one word a line and running text give the same list.
QStringList ReadWords(const QString &Path)
{
    QFile file(Path);
    file.open(QIODevice::ReadOnly);
    return QString::fromUtf8(file.readAll()).split(QRegularExpression(QStringLiteral("\\s+")), Qt::SkipEmptyParts);
}

// The longest common subsequence of the two lists, as a share of Known. Words must match exactly,
// accents and punctuation included. For "a b c d" against "a x c d" three are found in order,
// which gives 75. Extra words in Got do not lower the result.
double Accuracy(const QStringList &Known, const QStringList &Got)
{
    // Two rows of the table are enough, as each depends only on the one before. Column 0 stays 0
    // in both, standing for an empty Got.
    std::vector<int> previous(std::size_t(Got.size()) + 1), current(previous.size());
    for (int i = 1; i <= Known.size(); ++i) {
        for (int j = 1; j <= Got.size(); ++j)
            current[j] = Known[i - 1] == Got[j - 1] ? previous[j - 1] + 1 : std::max(previous[j], current[j - 1]);
        // After the swap previous holds the row just filled, which is why the result is read from
        // it.
        std::swap(previous, current);
    }
    return Known.isEmpty() ? 100 : 100.0 * previous[std::size_t(Got.size())] / Known.size();
}

// Processor time summed over the process's threads: waiting does not count, and spreading work
// over threads does not make it look smaller.
double CpuSeconds()
{
    timespec now{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return double(now.tv_sec) + now.tv_nsec / 1e9;
}

} // namespace

// The process's peak resident memory in MB (VmHWM).
double PeakMegabytes()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    // The value is in kB: "VmHWM: 204800 kB" gives 200. The result is 0 if the line is not there.
    for (const QByteArray &line : status.readAll().split('\n'))
        if (line.startsWith("VmHWM:"))
            return line.mid(6).trimmed().split(' ').front().toDouble() / 1024;
    return 0;
}

// Writes the PDF to a temporary folder, then runs the event loop on this thread until the book
// reports Idle. Returns 1 if the PDF cannot be opened again.
int Book(const QString &ImagePath, int Pages)
{
    const QImage image(ImagePath);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("scansione.pdf"));
    {
        // The inner block ends the painter and then the writer, which completes the file before it
        // is opened below.
        QPdfWriter writer(path);
        // At 72 dpi one painter unit is one point, which the rectangle below counts on.
        writer.setResolution(72);
        writer.setPageSize(QPageSize(QPageSize::A4));
        QPainter painter(&writer);
        for (int page = 0; page < Pages; ++page) {
            // The writer starts with a page already open, so a new one is needed only between
            // pages.
            if (page > 0)
                writer.newPage();
            // The image is taken as 300 dpi whatever it says of itself: 2480 pixels become 595.2
            // points, the width of A4.
            painter.drawImage(QRectF(0, 0, image.width() * 72.0 / 300, image.height() * 72.0 / 300), image);
        }
    }
    TPdfOpened opened = TPdfFile::Open(path);
    if (!opened.File)
        return 1;
    // Declared after opened, so the book is destroyed before the PDF it was made from.
    Ocr::TScanBook book(Ocr::PdfSource(*opened.File), QByteArray(), opened.File->AllWords(), nullptr);
    int words = 0;
    // Asking for the text after each page is part of the load being measured; the count printed is
    // the one from the last change.
    QObject::connect(&book, &Ocr::TScanBook::PageChanged, [&] { words = book.Text().Text.WordCount(); });
    // A tick every 5 ms: how late one comes is how long a key would wait.
    QElapsedTimer clock;
    qint64 last = 0, longest = 0;
    QTimer tick;
    tick.setInterval(5);
    QObject::connect(&tick, &QTimer::timeout, [&] {
        // The gap runs from tick to tick and so includes the 5 ms interval itself: an idle loop
        // shows about 5, not 0.
        const qint64 now = clock.nsecsElapsed();
        longest = std::max(longest, now - last);
        last = now;
    });
    QObject::connect(&book, &Ocr::TScanBook::Idle, qApp, &QCoreApplication::quit);
    std::vector<int> all;
    for (int page = 1; page <= Pages; ++page)
        all.push_back(page);
    // Started before Recognize, so time that call spends blocking this thread counts in the first
    // gap, while making the PDF and the book does not count.
    clock.start();
    tick.start();
    book.Recognize(all);
    QCoreApplication::exec();
    const double seconds = double(clock.nsecsElapsed()) / 1e9;
    // The peak covers the whole life of the process, the writing of the PDF included.
    std::printf("pages %d\nwords %d\nseconds %.2f\nlongest_wait_ms %.1f\npeak_mb %.0f\n", Pages, words, seconds,
                double(longest) / 1e6, PeakMegabytes());
    return 0;
}

// Threads of this process now.
int Threads()
{
    // Linux keeps one folder here for each live thread.
    return int(QDir(QStringLiteral("/proc/self/task")).entryList(QDir::Dirs | QDir::NoDotAndDotDot).size());
}

int main(int argc, char **argv)
{
    // As the reader does: recognition on one thread, whatever the caller's
    // environment says.
    Ocr::LimitRecognitionThreads(argv);
    QGuiApplication app(argc, argv);
    const QStringList args = app.arguments();
    QTextStream out(stdout);
    if (args.size() == 3 && args[1] == QLatin1String("write")) {
        QStringList words;
        const QImage scan = Scan(&words);
        // Made from the same scan, so one text.txt holds the known words of both pictures.
        const QImage photo = Photo(scan);
        if (!scan.save(args[2] + QStringLiteral("/scan.png")) || !photo.save(args[2] + QStringLiteral("/photo.png")))
            return 1;
        QFile text(args[2] + QStringLiteral("/text.txt"));
        text.open(QIODevice::WriteOnly);
        text.write(words.join(QLatin1Char('\n')).toUtf8() + '\n');
        out << "photo_dpi " << qRound(Ocr::EffectiveDpi(photo)) << " words " << words.size() << "\n";
        return 0;
    }
    if (args.size() == 3 && args[1] == QLatin1String("read")) {
        Ocr::TRecognizer recognizer;
        if (!recognizer.Ready()) {
            std::fprintf(stderr, "%s\n", qPrintable(recognizer.Message()));
            return 1;
        }
        const Ocr::TImageFile file = Ocr::TImageFile::Open(args[2]);
        if (!file.Ok())
            return 1;
        // Loading the recognizer and opening the file are already done; getting the page's image
        // counts as recognition.
        const double start = CpuSeconds();
        const Ocr::TImagePage image = file.Page(0);
        // Threads are counted only when the recognizer calls back, so the figure is the most seen
        // at those moments, and 0 if it does not call.
        int threads = 0;
        const Ocr::TOcrPage page =
            recognizer.Recognize(image.Image, image.Dpi, nullptr, [&](int) { threads = std::max(threads, Threads()); });
        const double cpu = CpuSeconds() - start;
        // The words are printed before the status is looked at, so a recognition that did not
        // finish still shows what it found, with exit code 1.
        for (const PdfText::TReadWord &word : PdfText::ReadingOrder(page.Words, {}).Words)
            out << word.Text << "\n";
        // Figures go to stderr so that stdout holds only words and can be saved as the GOT file of
        // accuracy.
        std::fprintf(stderr, "recognition_cpu_s %.3f\nthreads_max %d\n", cpu, threads);
        return page.Status == Ocr::TOcrStatus::Done ? 0 : 1;
    }
    if (args.size() == 4 && args[1] == QLatin1String("accuracy")) {
        // The order of the files matters: the percentage is of the first one's words.
        out << QString::number(Accuracy(ReadWords(args[2]), ReadWords(args[3])), 'f', 1) << "\n";
        return 0;
    }
    if (args.size() == 4 && args[1] == QLatin1String("book"))
        return Book(args[2], args[3].toInt());
    std::fprintf(stderr, "usage: bench_ocr write DIR | read IMAGE | accuracy KNOWN GOT | book IMAGE N\n");
    return 2;
}
