// OcrImage.h - an image file opened for text recognition: PNG, JPEG or TIFF
// (a multi-page TIFF is a book, one page per image in it).
//
// Opening reads the bytes and every page's header, never the pixels: a page
// is decoded only when asked for, so a long TIFF book does not sit decoded in
// memory. A page larger than the pixel limit is refused from its header,
// before anything is allocated for it (a small file can claim a huge image).
// The EXIF orientation is applied when a page is decoded. Messages are the
// window's own, in Italian.
#pragma once

#include <QByteArray>
#include <QImage>
#include <QSize>
#include <QString>

#include <vector>

namespace Ocr {

struct TImageLimits {
    qint64 MaxPixels = 100'000'000; // per page
    qint64 MaxBytes = 512LL * 1024 * 1024;
    int MaxPages = 2000;
};

// A decoded page and how large it was printed.
struct TImagePage {
    QImage Image;    // upright as its EXIF orientation says; null on failure
    double Dpi = 0;  // see EffectiveDpi()
    QString Message; // for the student, when Image is null
};

class TImageFile {
public:
    // Opens the file at Path. Check Ok() and Message().
    static TImageFile Open(const QString &Path, const TImageLimits &Limits = {});
    // The same from bytes in memory; Name is how messages call the file.
    static TImageFile OpenData(const QByteArray &Bytes, const QString &Name, const TImageLimits &Limits = {});

    bool Ok() const { return FMessage.isEmpty(); }
    QString Message() const { return FMessage; }
    QString Name() const { return FName; }
    // The file's contents, for the recognition cache's key.
    const QByteArray &Bytes() const { return FBytes; }
    int PageCount() const { return int(FSizes.size()); }
    // A page's size in pixels as its header gives it (before EXIF rotation).
    QSize PageSize(int Index) const;
    // Decodes page Index (0-based). Safe to call from any one thread at a
    // time; the file object itself is not shared between threads.
    TImagePage Page(int Index) const;

private:
    QString FName;
    QString FMessage;
    QByteArray FBytes;
    QByteArray FFormat;
    TImageLimits FLimits;
    std::vector<QSize> FSizes;
};

// Dots per inch to measure a page in points. A scanner's resolution is kept;
// a photo (no resolution, or a camera's nominal 72 dpi) is taken to show a
// page whose longer side is an A4 page's, so that word and line sizes in
// points stay those of print.
double EffectiveDpi(const QImage &Image);

// The message for a file that is not a readable PNG, JPEG or TIFF image.
QString UnreadableMessage(const QString &Name);

} // namespace Ocr
