#include "OcrImage.h"

#include <QBuffer>
#include <QFile>
#include <QFileInfo>
#include <QImageReader>

#include <algorithm>
#include <cstring>
#include <mutex>
#include <set>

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

// Whether libtiff can decode every page of a TIFF without setting aside more
// than its pixels need: its RGBA reader allocates a strip or a tile whole, and
// a strip's size grows with the samples per pixel, which a crafted file sets
// to thousands (gigabytes for a page within the pixel limit). Walks the
// classic TIFF directories; a BigTIFF, a directory loop or a directory out of
// the file counts as unreadable.
bool TiffBuffersFit(const QByteArray &Bytes, qint64 MaxPixels)
{
    const auto *data = reinterpret_cast<const unsigned char *>(Bytes.constData());
    const qint64 size = Bytes.size();
    if (size < 8 || !(std::memcmp(data, "II*", 4) == 0 || std::memcmp(data, "MM\0*", 4) == 0))
        return false;
    const bool little = data[0] == 'I';
    const auto read = [&](qint64 At, int Width) -> quint32 {
        quint32 value = 0;
        for (int i = 0; i < Width; ++i)
            value |= quint32(data[At + (little ? i : Width - 1 - i)]) << (8 * i);
        return value;
    };
    std::set<quint32> seen;
    quint32 directory = read(4, 4);
    while (directory != 0) {
        if (!seen.insert(directory).second || seen.size() > 4096 || qint64(directory) + 2 > size)
            return false;
        const quint32 entries = read(directory, 2);
        if (qint64(directory) + 2 + 12 * qint64(entries) + 4 > size)
            return false;
        quint64 samples = 1, bits = 1, tileWidth = 0, tileLength = 0;
        for (quint32 e = 0; e < entries; ++e) {
            const qint64 at = directory + 2 + 12 * qint64(e);
            const quint32 tag = read(at, 2), type = read(at + 2, 2), count = read(at + 4, 4);
            // The first value of a tag whose values fit in the entry.
            const bool inShort = type == 3 && count <= 2, inLong = type == 4 && count == 1;
            if (!inShort && !inLong)
                continue;
            const quint64 value = inShort ? read(at + 8, 2) : read(at + 8, 4);
            if (tag == 277)
                samples = value;
            else if (tag == 258)
                bits = value;
            else if (tag == 322)
                tileWidth = value;
            else if (tag == 323)
                tileLength = value;
        }
        if (samples > 8 || bits > 32 || tileWidth * tileLength > quint64(MaxPixels))
            return false;
        directory = read(directory + 2 + 12 * qint64(entries), 4);
    }
    return true;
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
    if (format == "tiff" && !TiffBuffersFit(Bytes, Limits.MaxPixels)) {
        result.FMessage = UnreadableMessage(Name);
        return result;
    }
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
