/*
 * Keeps finished recognition results on disk, one file per page, so that a page can be read back
 * instead of recognised again. A file's name is a hash of the content hash, page number and
 * settings. Store() encodes a page, replaces its file as a whole and then evicts the oldest
 * entries; Find() checks what it reads, deletes what fails and renews the file time that Evict()
 * sorts by. The folder itself is the shared state: no index is held in memory.
 */
#include "OcrCache.h"

#include <QCryptographicHash>
#include <QDataStream>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

#include <algorithm>
#include <cmath>

namespace Ocr {

namespace {

constexpr char Magic[] = "ORVE-OCR";
// Raise this whenever the fields or their order in Encode() change; Find() then deletes entries of
// the former layout instead of misreading them.
constexpr quint32 FormatVersion = 1;
// Checked before writing and again before reading, so Find() does not load a huge file into
// memory.
constexpr qint64 MaxEntryBytes = 64LL * 1024 * 1024;
constexpr quint32 MaxWords = 1'000'000;
const QString Suffix = QStringLiteral(".ocr");

bool Finite(double Value)
{
    return std::isfinite(Value);
}

QByteArray Checksum(const QByteArray &Payload)
{
    return QCryptographicHash::hash(Payload, QCryptographicHash::Sha256);
}

QByteArray Encode(const QByteArray &Key, const TOcrPage &Page)
{
    QByteArray payload;
    QDataStream out(&payload, QIODevice::WriteOnly);
    // The stream version is fixed on writing and reading alike, so a newer Qt with another default
    // encoding still understands old entries.
    out.setVersion(QDataStream::Qt_6_0);
    // Status is not written: Store() accepts finished pages only, and Decode() sets it back to
    // Done. The order here must match the reads in Decode().
    out << Key << Page.Dpi << qint32(Page.Orientation) << Page.Skew << Page.Words.Size
        << quint32(Page.Words.Words.size());
    for (std::size_t i = 0; i < Page.Words.Words.size(); ++i) {
        const PdfText::TWordBox &word = Page.Words.Words[i];
        // A missing confidence is written as 0, so three words with two values come back with
        // three of each.
        out << word.Text << word.Box << word.SpaceAfter << (i < Page.Confidence.size() ? Page.Confidence[i] : 0.0f);
    }
    // The magic goes in as bare bytes without its closing zero, and the stream then has to append
    // after it.
    QByteArray entry(Magic, sizeof Magic - 1);
    QDataStream header(&entry, QIODevice::Append);
    header.setVersion(QDataStream::Qt_6_0);
    header << FormatVersion << Checksum(payload) << payload;
    return entry;
}

// Null unless the entry is whole, made for Key and holds a sane page.
std::optional<TOcrPage> Decode(const QByteArray &Key, const QByteArray &Entry)
{
    if (!Entry.startsWith(QByteArray(Magic, sizeof Magic - 1)))
        return std::nullopt;
    QDataStream header(Entry.mid(sizeof Magic - 1));
    header.setVersion(QDataStream::Qt_6_0);
    quint32 format = 0;
    QByteArray checksum, payload;
    header >> format >> checksum >> payload;
    // The checksum is compared before any field of the payload is read, so a damaged file is
    // dropped here.
    if (header.status() != QDataStream::Ok || format != FormatVersion || checksum != Checksum(payload))
        return std::nullopt;

    QDataStream in(payload);
    in.setVersion(QDataStream::Qt_6_0);
    TOcrPage page;
    QByteArray key;
    qint32 orientation = 0;
    quint32 count = 0;
    in >> key >> page.Dpi >> orientation >> page.Skew >> page.Words.Size >> count;
    const QSizeF size = page.Words.Size;
    // The key is compared although the file name derives from it, so an entry lying under another
    // page's name is refused. The Finite() tests are needed because NaN slips through comparisons
    // such as "<= 0". Orientation can be 0, 90, 180 or 270.
    if (in.status() != QDataStream::Ok || key != Key || count > MaxWords || !Finite(page.Dpi) || page.Dpi <= 0 ||
        orientation % 90 != 0 || orientation < 0 || orientation >= 360 || !Finite(page.Skew) ||
        std::abs(page.Skew) > 45 || !Finite(size.width()) || !Finite(size.height()) || size.width() <= 0 ||
        size.height() <= 0)
        return std::nullopt;
    page.Orientation = orientation;
    const QRectF bounds(QPointF(0, 0), size);
    for (quint32 i = 0; i < count; ++i) {
        PdfText::TWordBox word;
        float confidence = 0;
        in >> word.Text >> word.Box >> word.SpaceAfter >> confidence;
        // Boxes may overstep the page by one unit for rounding: on a page 600 wide, a left edge at
        // -0.5 passes and one at -2 fails. The confidence test is written as a negated range so
        // that NaN fails it.
        if (in.status() != QDataStream::Ok || word.Text.isEmpty() || !Finite(word.Box.x()) || !Finite(word.Box.y()) ||
            !Finite(word.Box.width()) || !Finite(word.Box.height()) || word.Box.width() < 0 || word.Box.height() < 0 ||
            !bounds.adjusted(-1, -1, 1, 1).contains(word.Box) || !(confidence >= 0 && confidence <= 100))
            return std::nullopt;
        page.Words.Words.push_back(std::move(word));
        page.Confidence.push_back(confidence);
    }
    // Bytes left over mean that the payload does not match this layout.
    if (!in.atEnd())
        return std::nullopt;
    page.Status = TOcrStatus::Done;
    return page;
}

} // namespace

TOcrCache::TOcrCache(const QString &Folder, qint64 MaxBytes, const QByteArray &Settings)
    : FFolder(Folder), FMaxBytes(MaxBytes), FSettings(Settings)
{}

QString TOcrCache::DefaultFolder()
{
    QString base = qEnvironmentVariable("XDG_CACHE_HOME");
    // The XDG rules call for an absolute path, so a relative one is ignored like an unset one.
    if (base.isEmpty() || QDir::isRelativePath(base))
        base = QDir::homePath() + QStringLiteral("/.cache");
    return base + QStringLiteral("/ORVE/ocr");
}

QByteArray TOcrCache::ContentHash(const QByteArray &Bytes)
{
    return QCryptographicHash::hash(Bytes, QCryptographicHash::Sha256);
}

QByteArray TOcrCache::KeyOf(const QByteArray &Hash, int Page) const
{
    // Hex digits and the number contain no space, so different parts cannot run together into the
    // same key. With other settings the old entries are no longer found, and they stay until
    // evicted or cleared.
    return Hash.toHex() + ' ' + QByteArray::number(Page) + ' ' + FSettings;
}

QString TOcrCache::EntryPath(const QByteArray &Hash, int Page) const
{
    // Hashing the key gives a name of 64 hex digits, whatever characters or length the settings
    // have.
    const QByteArray name = QCryptographicHash::hash(KeyOf(Hash, Page), QCryptographicHash::Sha256).toHex();
    return FFolder + QLatin1Char('/') + QString::fromLatin1(name) + Suffix;
}

std::optional<TOcrPage> TOcrCache::Find(const QByteArray &Hash, int Page) const
{
    QFile file(EntryPath(Hash, Page));
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    if (file.size() > MaxEntryBytes) {
        file.remove();
        return std::nullopt;
    }
    std::optional<TOcrPage> page = Decode(KeyOf(Hash, Page), file.readAll());
    // Deleting the bad entry frees its space and spares later calls from decoding it again.
    if (!page) {
        file.close();
        file.remove();
        return std::nullopt;
    }
    // Used now: the last to be evicted.
    file.close();
    // Setting the time needs an open file, and ReadWrite opens it without emptying it. If this
    // fails the page is still returned, but the entry keeps its old age.
    if (file.open(QIODevice::ReadWrite))
        file.setFileTime(QDateTime::currentDateTimeUtc(), QFileDevice::FileModificationTime);
    return page;
}

bool TOcrCache::Store(const QByteArray &Hash, int Page, const TOcrPage &Result)
{
    if (Result.Status != TOcrStatus::Done || !QDir().mkpath(FFolder))
        return false;
    const QByteArray entry = Encode(KeyOf(Hash, Page), Result);
    // An entry above the whole limit would make Evict() remove all the others and then the entry
    // itself.
    if (entry.size() > MaxEntryBytes || entry.size() > FMaxBytes)
        return false;
    // QSaveFile writes to a temporary file and renames it in commit(), so an interrupted write
    // leaves the former entry in place.
    QSaveFile file(EntryPath(Hash, Page));
    if (!file.open(QIODevice::WriteOnly) || file.write(entry) != entry.size() || !file.commit())
        return false;
    Evict();
    return true;
}

void TOcrCache::Evict() const
{
    // QDir::Time sorts by modification time, newest first.
    QFileInfoList entries = QDir(FFolder).entryInfoList({QLatin1Char('*') + Suffix}, QDir::Files, QDir::Time);
    qint64 total = 0;
    for (const QFileInfo &entry : entries)
        total += entry.size();
    // Newest first: remove from the back.
    while (total > FMaxBytes && !entries.isEmpty()) {
        const QFileInfo oldest = entries.takeLast();
        // A file that cannot be removed still counts, and the loop moves on to the next oldest.
        // With sizes 40, 30 and 50 from newest to oldest and a limit of 80, removing the 50 leaves
        // 70 and the loop stops.
        if (QFile::remove(oldest.filePath()))
            total -= oldest.size();
    }
}

void TOcrCache::Clear()
{
    // Matching the suffix leaves other files in the folder alone.
    for (const QFileInfo &entry : QDir(FFolder).entryInfoList({QLatin1Char('*') + Suffix}, QDir::Files))
        QFile::remove(entry.filePath());
}

qint64 TOcrCache::Size() const
{
    qint64 total = 0;
    for (const QFileInfo &entry : QDir(FFolder).entryInfoList({QLatin1Char('*') + Suffix}, QDir::Files))
        total += entry.size();
    return total;
}

} // namespace Ocr
