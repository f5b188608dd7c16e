// BookPlaces.h - where the student stopped in each book: the page and the
// word, kept in the settings file (TSettingsStore) by the book's content, so
// that a renamed or moved copy of the file opens on the same place.
//
// A book's key is a Sha256 over its bytes; a file larger than WholeFileLimit
// is keyed by its size and its first and last MiB instead, so that opening a
// large book does not wait for the whole file to be read. Each book has a
// section "Book <key>" with File (its path when last kept, for a human
// reader), Page (1-based) and Word (its number in reading order, from 0).
#pragma once

#include <QString>

#include <optional>

class TSettingsStore;

struct TBookPlace {
    int Page = 0; // 1-based
    int Word = 0; // from 0, in reading order
    bool operator==(const TBookPlace &) const = default;
};

class TBookPlaces {
public:
    explicit TBookPlaces(TSettingsStore &Store) : FStore(Store) {}

    // The content key of the file at Path; empty when it cannot be read.
    static QString KeyOf(const QString &Path);
    static constexpr qint64 WholeFileLimit = qint64(16) << 20;

    // The place kept for the book with Key; nothing when none is kept or
    // the kept values are out of range.
    std::optional<TBookPlace> Read(const QString &Key) const;
    // Keeps Place for the book with Key, found at Path.
    void Write(const QString &Key, const TBookPlace &Place, const QString &Path);
    // The book was read to its end: nothing to go on from.
    void Clear(const QString &Key);

private:
    TSettingsStore &FStore;
};
