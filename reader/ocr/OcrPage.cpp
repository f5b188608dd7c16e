/*
 * Turns one decoded page image into words with boxes in points. Recognize() makes a grey copy,
 * lets the orientation engine and then Leptonica's skew search choose a turn, redraws the page
 * from the decoded image through UprightImage(), and reads the words with the main engine. Both
 * engines belong to the recogniser and hold the page between calls, so one object serves one page
 * at a time. The cancel flag is looked at between the steps and, through the monitor, during
 * recognition itself.
 */
#include "OcrPage.h"

#include "OcrImage.h"

#include <QPainter>
#include <QRectF>

#include <tesseract/baseapi.h>
#include <tesseract/ocrclass.h>
#include <tesseract/resultiterator.h>

#include <leptonica/allheaders.h>

#include <cmath>
#include <cstdlib>
#include <unistd.h>

namespace Ocr {

namespace {

constexpr float MinOrientationConfidence = 5; // below, the page's orientation is left as it is
constexpr float MinSkewConfidence = 2;        // Leptonica's score; below, no line direction was found
constexpr double MinSkewDegrees = 0.1;        // straightening by less changes nothing
constexpr int PreparedPercent = 10;           // progress when recognition proper starts
// Part of SettingsVersion(), so a new number makes results cached under the old one go unfound.
constexpr int SettingsRevision = 1;           // raise when the preparation changes

// Tesseract's thresholding methods: 0 Otsu, 1 Sauvola (adaptive), 2 Leptonica's.
constexpr const char *Sauvola = "1";

// A page for Tesseract: 8-bit grey, with anything transparent on white.
QImage Grey(const QImage &Image)
{
    // Without an alpha channel nothing needs painting. Otherwise the page is drawn over white
    // first, since a fully transparent pixel stored as zero would turn black in grey.
    if (!Image.hasAlphaChannel())
        return Image.convertToFormat(QImage::Format_Grayscale8);
    QImage flat(Image.size(), QImage::Format_RGB32);
    flat.fill(Qt::white);
    QPainter painter(&flat);
    painter.drawImage(0, 0, Image);
    painter.end();
    return flat.convertToFormat(QImage::Format_Grayscale8);
}

// One byte per pixel, with the row length passed separately because QImage pads rows to four
// bytes: a page 1001 pixels wide has rows of 1004. The resolution belongs to the image just set,
// so it must follow SetImage().
void SetPage(tesseract::TessBaseAPI &Api, const QImage &Grey, double Dpi)
{
    Api.SetImage(Grey.constBits(), Grey.width(), Grey.height(), 1, int(Grey.bytesPerLine()));
    Api.SetSourceResolution(int(std::lround(Dpi)));
}

// Tesseract's progress monitor with our flag and callback beside it.
struct TMonitor : tesseract::ETEXT_DESC {
    const std::atomic<bool> *Cancel = nullptr;
    const TProgress *Progress = nullptr;
    int Reported = -1;
};

// The pointer is the one stored in cancel_this. Without a flag the page is never cancelled.
bool CancelPage(void *Monitor, int)
{
    const auto *monitor = static_cast<TMonitor *>(Monitor);
    return monitor->Cancel && monitor->Cancel->load();
}

// Maps the engine's 0..100 onto what preparation left over: 50 becomes 10 + 90 * 50 / 100 = 55.
// Only a rise is passed on, so the caller never sees this stage go backwards. The downcast holds
// because Recognize() passes a TMonitor.
bool ReportProgress(tesseract::ETEXT_DESC *Desc, int, int, int, int)
{
    auto *monitor = static_cast<TMonitor *>(Desc);
    const int percent = PreparedPercent + (100 - PreparedPercent) * std::clamp<int>(Desc->progress, 0, 100) / 100;
    if (monitor->Progress && *monitor->Progress && percent > monitor->Reported) {
        monitor->Reported = percent;
        (*monitor->Progress)(percent);
    }
    return true;
}

bool Raised(const std::atomic<bool> *Cancel)
{
    return Cancel && Cancel->load();
}

TOcrPage CancelledPage()
{
    TOcrPage page;
    page.Status = TOcrStatus::Cancelled;
    return page;
}

} // namespace

TRecognizer::TRecognizer(const QString &Language)
{
    // Tesseract prints to stderr what it cannot do; our messages say it.
    auto api = std::make_unique<tesseract::TessBaseAPI>();
    // Set before Init(), so that a missing model is already silent.
    api->SetVariable("debug_file", "/dev/null");
    if (api->Init(nullptr, Language.toUtf8().constData(), tesseract::OEM_LSTM_ONLY) != 0) {
        FMessage = QString::fromUtf8("Il riconoscimento del testo non è disponibile: manca il modello della lingua "
                                     "\"%1\" di Tesseract (pacchetto tesseract-ocr-%1).")
                       .arg(Language);
        return;
    }
    api->SetVariable("thresholding_method", Sauvola);
    api->SetPageSegMode(tesseract::PSM_AUTO);
    // Handed over only after a successful Init(): an empty FMessage, which is what Ready() tests,
    // thus means that FApi is set.
    FApi = std::move(api);

    // Orientation needs its own model and Tesseract's older engine. Failing to load it is no
    // error: FOsd stays null and pages keep Orientation 0.
    auto osd = std::make_unique<tesseract::TessBaseAPI>();
    osd->SetVariable("debug_file", "/dev/null");
    if (osd->Init(nullptr, "osd", tesseract::OEM_TESSERACT_ONLY) == 0) {
        osd->SetPageSegMode(tesseract::PSM_OSD_ONLY);
        osd->SetVariable("thresholding_method", Sauvola);
        FOsd = std::move(osd);
    }
}

// Defined here because the header only declares TessBaseAPI, and unique_ptr needs the whole type
// to delete it.
TRecognizer::~TRecognizer() = default;

TOcrPage TRecognizer::Recognize(const QImage &Image, double Dpi, const std::atomic<bool> *Cancel,
                                const TProgress &Progress)
{
    // Status starts as Failed, so the early returns below need only set a message.
    TOcrPage page;
    if (!Ready()) {
        page.Message = FMessage;
        return page;
    }
    if (Image.isNull()) {
        page.Message = QString::fromUtf8("Questa immagine è vuota: non c'è testo da riconoscere.");
        return page;
    }
    // Tesseract takes whole dots per inch; beyond a scanner's range, the
    // image's own measure serves.
    if (!(Dpi >= 50 && Dpi <= 2400))
        Dpi = EffectiveDpi(Image);
    if (Raised(Cancel))
        return CancelledPage();
    page.Dpi = Dpi;
    QImage grey = Grey(Image);

    // Upright by the page's own text.
    if (FOsd) {
        SetPage(*FOsd, grey, Dpi);
        int degrees = 0;
        float confidence = 0, scriptConfidence = 0;
        const char *script = nullptr;
        // The remainder is brought into 0..270 even for a negative angle: -90 gives 270.
        if (FOsd->DetectOrientationScript(&degrees, &confidence, &script, &scriptConfidence) &&
            confidence >= MinOrientationConfidence && degrees % 90 == 0)
            page.Orientation = ((degrees % 360) + 360) % 360;
        FOsd->Clear();
    }
    if (Raised(Cancel))
        return CancelledPage();
    if (page.Orientation != 0)
        grey = Grey(UprightImage(Image, page.Orientation, 0));

    // Straight by its text lines, found on the page as Tesseract thresholds it.
    SetPage(*FApi, grey, Dpi);
    // The caller owns the returned Pix, hence pixDestroy() whether or not a skew was found.
    if (Pix *binary = FApi->GetThresholdedImage()) {
        float angle = 0, confidence = 0;
        if (pixFindSkew(binary, &angle, &confidence) == 0 && confidence >= MinSkewConfidence &&
            std::abs(angle) >= MinSkewDegrees)
            page.Skew = angle; // Leptonica's angle is the turn that straightens
        pixDestroy(&binary);
    }
    if (Raised(Cancel))
        return CancelledPage();
    // Drawn again from the decoded image with both angles at once, so the pixels are resampled
    // once, not twice. With no skew, the page set above is still the one to read.
    if (page.Skew != 0) {
        grey = Grey(UprightImage(Image, page.Orientation, page.Skew));
        SetPage(*FApi, grey, Dpi);
    }
    if (Progress)
        Progress(PreparedPercent);

    TMonitor monitor;
    monitor.Cancel = Cancel;
    monitor.Progress = &Progress;
    // The lower-case cancel is Tesseract's callback; Cancel is our flag, which that callback
    // reads.
    monitor.cancel = &CancelPage;
    monitor.cancel_this = &monitor;
    monitor.progress_callback2 = &ReportProgress;
    const int status = FApi->Recognize(&monitor);
    // Looked at before the status, so a stopped run counts as cancelled and not as failed, and
    // words found so far are dropped.
    if (Raised(Cancel)) {
        FApi->Clear();
        return CancelledPage();
    }
    if (status != 0) {
        FApi->Clear();
        page.Message = QString::fromUtf8("Il testo di questa pagina non si è potuto riconoscere.");
        return page;
    }

    // At 300 dpi the scale is 0.24, so a page 2480 pixels wide measures 595.2 points. The size is
    // that of the turned page, as the boxes are.
    const double scale = 72.0 / Dpi;
    page.Words.Size = QSizeF(grey.width() * scale, grey.height() * scale);
    std::unique_ptr<tesseract::ResultIterator> word(FApi->GetIterator());
    if (word) {
        // A continue in this loop still runs Next() in the condition, so a skipped word cannot
        // stall it. Text and confidence are added together to keep the two lists in step.
        do {
            std::unique_ptr<const char[]> text(word->GetUTF8Text(tesseract::RIL_WORD));
            int left = 0, top = 0, right = 0, bottom = 0;
            if (!text || !word->BoundingBox(tesseract::RIL_WORD, &left, &top, &right, &bottom))
                continue;
            const QString spelled = QString::fromUtf8(text.get()).trimmed();
            if (spelled.isEmpty())
                continue;
            PdfText::TWordBox box;
            box.Text = spelled;
            box.Box = QRectF(left * scale, top * scale, (right - left) * scale, (bottom - top) * scale);
            page.Words.Words.push_back(std::move(box));
            page.Confidence.push_back(std::clamp(word->Confidence(tesseract::RIL_WORD), 0.0f, 100.0f));
        } while (word->Next(tesseract::RIL_WORD));
    }
    FApi->Clear();
    page.Status = TOcrStatus::Done;
    if (Progress)
        Progress(100);
    return page;
}

QTransform UprightTransform(QSize Size, int Orientation, double Skew)
{
    QTransform turn;
    turn.rotate(Orientation + Skew);
    // Turning about the origin moves the page to negative coordinates; the shift brings it back. A
    // 100 x 50 image turned by 90 spans x from -50 to 0 and is moved right by 50. The 1e-6 keeps a
    // rounding error just below -50 from flooring to -51.
    const QRectF bounds = turn.mapRect(QRectF(QPointF(0, 0), QSizeF(Size)));
    // Whole pixels, so that a quarter turn maps pixels onto pixels.
    return turn * QTransform::fromTranslate(-std::floor(bounds.left() + 1e-6), -std::floor(bounds.top() + 1e-6));
}

namespace {

// The paper's colour at the image's edge: what the corners a turn uncovers
// are filled with, since a white wedge on a shaded photo is an edge that
// adaptive thresholding takes for a picture.
QColor EdgeColour(const QImage &Image)
{
    const QImage rgb = Image.convertToFormat(QImage::Format_RGB32);
    qint64 red = 0, green = 0, blue = 0, count = 0;
    const auto add = [&](int X, int Y) {
        const QRgb pixel = rgb.pixel(X, Y);
        red += qRed(pixel);
        green += qGreen(pixel);
        blue += qBlue(pixel);
        ++count;
    };
    // About 256 samples a side: a width of 2560 gives steps of 10. The minimum of 1 keeps the
    // loops moving on small images.
    const int stepX = std::max(1, rgb.width() / 256), stepY = std::max(1, rgb.height() / 256);
    for (int x = 0; x < rgb.width(); x += stepX) {
        add(x, 0);
        add(x, rgb.height() - 1);
    }
    for (int y = 0; y < rgb.height(); y += stepY) {
        add(0, y);
        add(rgb.width() - 1, y);
    }
    return count ? QColor(int(red / count), int(green / count), int(blue / count)) : QColor(Qt::white);
}

} // namespace

QImage UprightImage(const QImage &Image, int Orientation, double Skew)
{
    if (Orientation == 0 && Skew == 0)
        return Image;
    const QTransform turn = UprightTransform(Image.size(), Orientation, Skew);
    const QRectF bounds = turn.mapRect(QRectF(QPointF(0, 0), QSizeF(Image.size())));
    // The 1e-6 keeps a rounding error from adding an empty row or column.
    QImage page(int(std::ceil(bounds.right() - 1e-6)), int(std::ceil(bounds.bottom() - 1e-6)), QImage::Format_RGB32);
    page.setDotsPerMeterX(Image.dotsPerMeterX());
    page.setDotsPerMeterY(Image.dotsPerMeterY());
    page.fill(Orientation % 90 != 0 || Skew != 0 ? EdgeColour(Image) : QColor(Qt::white));
    QPainter painter(&page);
    // A quarter turn maps pixels exactly, so smoothing is left for slanted turns.
    painter.setRenderHint(QPainter::SmoothPixmapTransform, Orientation % 90 != 0 || Skew != 0);
    painter.setTransform(turn);
    painter.drawImage(0, 0, Image);
    painter.end();
    return page;
}

QByteArray SettingsVersion(const QString &Language)
{
    return QByteArray("tesseract ") + tesseract::TessBaseAPI::Version() + " " + Language.toUtf8() +
           " sauvola osd deskew r" + QByteArray::number(SettingsRevision);
}

QString NoTextMessage()
{
    return QString::fromUtf8("In questa pagina non è stato trovato del testo.");
}

void LimitRecognitionThreads(char **Argv)
{
    // This test also ends the restart: the new run finds the variable set and returns. A value set
    // by the user is kept, whatever it is.
    if (std::getenv("OMP_THREAD_LIMIT") || !Argv || !Argv[0])
        return;
    ::setenv("OMP_THREAD_LIMIT", "1", 1);
    ::execv("/proc/self/exe", Argv);
}

} // namespace Ocr
