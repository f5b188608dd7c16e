// OcrPage.h - the words on a page image: preparation and recognition.
//
// A page is prepared as a phone photo needs: turned upright by its own text
// (Tesseract's orientation detection), straightened (the skew of its text
// lines, found by Leptonica on the thresholded page), then read with an
// adaptive threshold (Sauvola) that copes with shadow and uneven light.
//
// Words come back as a PDF text layer gives them, so that the PDF reading
// order (columns, hyphen joining, running headers and footers) applies as
// is. Boxes are in points (1/72 inch) at the page's dpi (see EffectiveDpi)
// from the top-left corner of the upright page: UprightImage() makes that
// image from the decoded one, and UprightTransform() maps a pixel of the
// decoded image onto it; one point is Dpi / 72 of its pixels.
//
// Threads: a TRecognizer is used by one thread at a time, normally a worker
// the view starts; recognition blocks for about a second or two per A4 page
// and may be cancelled from any thread through the flag it is given. Tesseract
// runs its own threads only when OMP_THREAD_LIMIT allows them: see
// LimitRecognitionThreads().
#pragma once

#include "PdfText.h"

#include <QImage>
#include <QString>
#include <QTransform>

#include <atomic>
#include <functional>
#include <memory>
#include <vector>

namespace tesseract {
class TessBaseAPI;
}

namespace Ocr {

enum class TOcrStatus {
    Done,      // Words holds what was found (possibly nothing: NoTextMessage())
    Cancelled, // the flag was raised; nothing is kept
    Failed,    // the recogniser cannot run (Message says why)
};

struct TOcrPage {
    TOcrStatus Status = TOcrStatus::Failed;
    QString Message;               // for the student when not Done
    PdfText::TPageWords Words;     // Size and boxes in points, upright page
    std::vector<float> Confidence; // 0..100, one per word of Words
    double Dpi = 0;                // pixels per inch the points were taken at
    int Orientation = 0;           // degrees clockwise the decoded image was turned (0, 90, 180, 270)
    double Skew = 0;               // degrees clockwise it was turned further to straighten its lines
};

// Progress of one page, 0..100, called on the recognising thread.
using TProgress = std::function<void(int Percent)>;

class TRecognizer {
public:
    // Loads the model of Language (Tesseract's name, "ita") from the
    // system's data. Check Ready().
    explicit TRecognizer(const QString &Language = QStringLiteral("ita"));
    ~TRecognizer();
    TRecognizer(const TRecognizer &) = delete;
    TRecognizer &operator=(const TRecognizer &) = delete;

    bool Ready() const { return FMessage.isEmpty(); }
    QString Message() const { return FMessage; }
    // Whether pages are turned upright by their text (the orientation model
    // is installed); without it only the EXIF orientation applies.
    bool DetectsOrientation() const { return bool(FOsd); }

    // Recognises one decoded page at Dpi (EffectiveDpi() of the image, which
    // also stands in for a Dpi outside 50..2400).
    // Cancel, when given, is polled between steps and word by word.
    TOcrPage Recognize(const QImage &Image, double Dpi, const std::atomic<bool> *Cancel = nullptr,
                       const TProgress &Progress = {});

private:
    QString FMessage;
    std::unique_ptr<tesseract::TessBaseAPI> FApi;
    std::unique_ptr<tesseract::TessBaseAPI> FOsd;
};

// Turns the decoded image clockwise by Orientation + Skew degrees around its
// centre, onto a page just large enough to hold it (the corners uncovered
// take the colour of the image's edge).
QTransform UprightTransform(QSize Size, int Orientation, double Skew);
QImage UprightImage(const QImage &Image, int Orientation, double Skew);

// Names what recognition depends on (the engine's version, the model, the
// preparation): a cached result made under other settings is not used.
QByteArray SettingsVersion(const QString &Language = QStringLiteral("ita"));

// What a page with no recognised text says.
QString NoTextMessage();

// Tesseract reads its thread limit once, when the process starts. Called
// first thing in main(): when OMP_THREAD_LIMIT is not set, sets it to 1 and
// starts the program again in place (execv) with the same arguments, so that
// recognition keeps to one thread per page. Returns only when the limit is
// set (or the restart failed, which costs speed only).
void LimitRecognitionThreads(char **Argv);

} // namespace Ocr
