// OcrCache.h - recognised pages kept on disk, so that a book opened again
// reads at once.
//
// An entry is keyed by the file's content (SHA-256 of its bytes, whatever
// its name or place), the page and the recognition settings (SettingsVersion),
// and lives in one file of its own under $XDG_CACHE_HOME/ORVE/ocr. Entries
// are written whole or not at all (a temporary file renamed into place); an
// entry is checked before use (its key, a checksum of its contents, sane
// words and boxes) and one that fails is removed and read as missing. The
// folder is kept under a size limit by removing the entries used longest
// ago. Several processes may share the folder.
#pragma once

#include "OcrPage.h"

#include <QByteArray>
#include <QString>

#include <optional>

namespace Ocr {

class TOcrCache {
public:
    static constexpr qint64 DefaultMaxBytes = 200LL * 1024 * 1024;

    explicit TOcrCache(const QString &Folder = DefaultFolder(), qint64 MaxBytes = DefaultMaxBytes,
                       const QByteArray &Settings = SettingsVersion());

    // $XDG_CACHE_HOME/ORVE/ocr ($HOME/.cache when XDG_CACHE_HOME is unset or relative).
    static QString DefaultFolder();
    // The key of a file's contents.
    static QByteArray ContentHash(const QByteArray &Bytes);

    // A page recognised before (Status Done), or nothing.
    std::optional<TOcrPage> Find(const QByteArray &Hash, int Page) const;
    // Keeps a recognised page (only Done pages are kept); false when it could
    // not be written, which costs only the time of recognising it again.
    bool Store(const QByteArray &Hash, int Page, const TOcrPage &Result);
    // Removes every entry.
    void Clear();
    // Bytes the entries take now.
    qint64 Size() const;

private:
    QString EntryPath(const QByteArray &Hash, int Page) const;
    QByteArray KeyOf(const QByteArray &Hash, int Page) const;
    void Evict() const;

    QString FFolder;
    qint64 FMaxBytes;
    QByteArray FSettings;
};

} // namespace Ocr
