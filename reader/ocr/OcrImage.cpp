#include "OcrImage.h"

#include <QBuffer>
#include <QFile>
#include <QFileInfo>
#include <QImageReader>

#include <algorithm>
#include <mutex>

namespace Ocr {

namespace {

// Formats recognition accepts; anything else Qt can decode is refused, so
// that only these decoders ever see outside bytes.
bool Accepted(const QByteArray &Format)
{
    return Format == "png" || Format == "jpeg" || Format == "jpg" || Format == "tiff" || Format == "tif";
}

QString TooLargeMessage(const QString &Name, qint64 Pixels, qint64 Limit)
{
    return QString::fromUtf8("L'immagine \"%1\" è troppo grande (%2 megapixel; al massimo %3): non si può aprire.")
        .arg(Name)
        .arg((Pixels + 500'000) / 1'000'000)
        .arg(Limit / 1'000'000);
}

// Qt refuses any image larger than its allocation limit (256 MB by default),
// which lies below what our pixel limit allows; raised once to fit it.
void FitAllocationLimit(qint64 MaxPixels)
{
    static std::mutex lock;
    const std::lock_guard guard(lock);
    const qint64 needed = MaxPixels * 4 / (1024 * 1024) + 1;
    if (QImageReader::allocationLimit() > 0 && QImageReader::allocationLimit() < needed)
        QImageReader::setAllocationLimit(int(std::min<qint64>(needed, 4096)));
}

constexpr double A4LongSideInches = 297.0 / 25.4;

} // namespace

QString UnreadableMessage(const QString &Name)
{
    return QString::fromUtf8("Il file \"%1\" non si può leggere come immagine: è danneggiato oppure non è "
                             "un'immagine PNG, JPEG o TIFF.")
        .arg(Name);
}

TImageFile TImageFile::Open(const QString &Path, const TImageLimits &Limits)
{
    const QString name = QFileInfo(Path).fileName();
    TImageFile result;
    result.FName = name;
    QFile file(Path);
    if (!QFileInfo(Path).exists()) {
        result.FMessage = QString::fromUtf8("Il file \"%1\" non esiste.").arg(name);
        return result;
    }
    if (!QFileInfo(Path).isFile() || !file.open(QIODevice::ReadOnly)) {
        result.FMessage = QString::fromUtf8("Il file \"%1\" non si può aprire.").arg(name);
        return result;
    }
    if (file.size() > Limits.MaxBytes) {
        result.FMessage =
            QString::fromUtf8("Il file \"%1\" è troppo grande per essere aperto come immagine.").arg(name);
        return result;
    }
    QByteArray bytes = file.read(Limits.MaxBytes + 1);
    if (bytes.size() > Limits.MaxBytes) {
        result.FMessage =
            QString::fromUtf8("Il file \"%1\" è troppo grande per essere aperto come immagine.").arg(name);
        return result;
    }
    return OpenData(bytes, name, Limits);
}

TImageFile TImageFile::OpenData(const QByteArray &Bytes, const QString &Name, const TImageLimits &Limits)
{
    TImageFile result;
    result.FName = Name;
    result.FBytes = Bytes;
    result.FLimits = Limits;
    FitAllocationLimit(Limits.MaxPixels);

    QBuffer buffer(&result.FBytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    reader.setDecideFormatFromContent(true);
    const QByteArray format = reader.format().toLower();
    if (Bytes.size() > Limits.MaxBytes || !Accepted(format)) {
        result.FMessage = UnreadableMessage(Name);
        return result;
    }
    result.FFormat = format;
    // Every page's header, so that a page over the limit is known before
    // the student starts (a TIFF counts its pages; others have one).
    const int count = std::max(1, reader.imageCount());
    for (int i = 0; i < count; ++i) {
        if (i > 0 && !reader.jumpToNextImage())
            break;
        const QSize size = reader.size();
        if (!size.isValid() || size.isEmpty()) {
            if (i == 0)
                result.FMessage = UnreadableMessage(Name);
            break;
        }
        const qint64 pixels = qint64(size.width()) * size.height();
        if (pixels > Limits.MaxPixels) {
            result.FMessage = TooLargeMessage(Name, pixels, Limits.MaxPixels);
            break;
        }
        if (int(result.FSizes.size()) >= Limits.MaxPages) {
            result.FMessage = QString::fromUtf8("Il file \"%1\" ha più di %2 pagine: non si può aprire.")
                                  .arg(Name)
                                  .arg(Limits.MaxPages);
            break;
        }
        result.FSizes.push_back(size);
    }
    if (!result.FMessage.isEmpty())
        result.FSizes.clear();
    return result;
}

QSize TImageFile::PageSize(int Index) const
{
    return Index >= 0 && Index < PageCount() ? FSizes[std::size_t(Index)] : QSize();
}

TImagePage TImageFile::Page(int Index) const
{
    TImagePage page;
    if (Index < 0 || Index >= PageCount()) {
        page.Message = UnreadableMessage(FName);
        return page;
    }
    QByteArray bytes = FBytes; // shared, not copied
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer, FFormat);
    reader.setAutoTransform(true);
    bool there = true;
    for (int i = 0; i < Index && there; ++i)
        there = reader.jumpToNextImage();
    // The header is read again: the size Open() checked must be the one
    // decoded now.
    const QSize size = reader.size();
    if (!there || size != FSizes[std::size_t(Index)]) {
        page.Message = UnreadableMessage(FName);
        return page;
    }
    QImage image;
    if (!reader.read(&image) || image.isNull() || qint64(image.width()) * image.height() > FLimits.MaxPixels) {
        page.Message = UnreadableMessage(FName);
        return page;
    }
    page.Dpi = EffectiveDpi(image);
    page.Image = std::move(image);
    return page;
}

double EffectiveDpi(const QImage &Image)
{
    const double dpi = Image.dotsPerMeterX() * 0.0254;
    const double longSide = std::max(Image.width(), Image.height());
    // A scanner's resolution is trusted when the page it gives is no larger
    // than A3 and no smaller than a postcard.
    if (dpi >= 100 && dpi <= 2400) {
        const double inches = longSide / dpi;
        if (inches >= 5 && inches <= 17)
            return dpi;
    }
    return std::max(1.0, longSide / A4LongSideInches);
}

} // namespace Ocr
