/*
 * Keeps the reading place of each book in the settings store, in a section named after a hash of
 * the file's content. KeyOf makes the key, and Read, Write and Clear ignore one of the wrong
 * shape, so the empty key of an unreadable file has no effect on the store.
 */
#include "BookPlaces.h"

#include "SettingsStore.h"

#include <QCryptographicHash>
#include <QFile>

#include <algorithm>

namespace {

const QString PageKey = QStringLiteral("Page");
const QString WordKey = QStringLiteral("Word");

QString SectionOf(const QString &Key)
{
    return QStringLiteral("Book ") + Key;
}

// A key is what KeyOf gives: anything else names no book (and could not
// make a section name of the settings file).
bool IsKey(const QString &Key)
{
    return Key.size() == 64 && std::all_of(Key.begin(), Key.end(), [](QChar C) {
               return (C >= u'0' && C <= u'9') || (C >= u'a' && C <= u'f');
           });
}

} // namespace

QString TBookPlaces::KeyOf(const QString &Path)
{
    QFile file(Path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QCryptographicHash hash(QCryptographicHash::Sha256);
    const qint64 size = file.size();
    if (size <= WholeFileLimit) {
        if (!hash.addData(&file))
            return {};
    } else {
        // 1048576 bytes. Files on this branch exceed 16 MiB, so head and tail cannot overlap; a
        // change between them that keeps the size keeps the key.
        constexpr qint64 Edge = qint64(1) << 20;
        const QByteArray head = file.read(Edge);
        QByteArray tail;
        if (file.seek(size - Edge))
            tail = file.read(Edge);
        if (head.size() != Edge || tail.size() != Edge)
            return {};
        hash.addData(QByteArray::number(size));
        hash.addData(head);
        hash.addData(tail);
    }
    return QString::fromLatin1(hash.result().toHex());
}

std::optional<TBookPlace> TBookPlaces::Read(const QString &Key) const
{
    if (!IsKey(Key))
        return std::nullopt;
    // Both defaults are out of range, so a missing value fails the check below.
    const TBookPlace place{FStore.ReadInteger(SectionOf(Key), PageKey, 0),
                           FStore.ReadInteger(SectionOf(Key), WordKey, -1)};
    if (place.Page < 1 || place.Word < 0)
        return std::nullopt;
    return place;
}

void TBookPlaces::Write(const QString &Key, const TBookPlace &Place, const QString &Path)
{
    // An unchanged place is not written again, and then the stored path is not updated either.
    if (!IsKey(Key) || Place.Page < 1 || Place.Word < 0 || Read(Key) == Place)
        return;
    const QString section = SectionOf(Key);
    FStore.WriteString(section, QStringLiteral("File"), Path);
    FStore.WriteInteger(section, PageKey, Place.Page);
    FStore.WriteInteger(section, WordKey, Place.Word);
}

void TBookPlaces::Clear(const QString &Key)
{
    // Page 0 makes Read report no place; the section itself stays.
    if (IsKey(Key) && Read(Key))
        FStore.WriteInteger(SectionOf(Key), PageKey, 0);
}
