// EpubArchive.h - the entries of a book's zip archive, read in memory.
//
// The archive's bytes stay in memory and nothing is ever written to disk.
// Entry names are looked up only when they are plain relative names inside
// the book: a name that is absolute, climbs out ("../x"), or uses a drive or
// a backslash is refused at opening and listed. What an entry inflates to is
// read through a bounded buffer and capped by the caller: the size the
// archive declares is only used to refuse early, never trusted.
#pragma once

#include <QByteArray>
#include <QHash>
#include <QString>
#include <QStringList>

#include <memory>

struct zip;

class TEpubArchive {
public:
    enum class TRead {
        Ok,
        Missing,   // no such entry (or its name was refused)
        TooLarge,  // it inflates to more than the cap
        Encrypted, // the archive protects it with a password
        Damaged,   // its data does not inflate
    };

    // Opens Bytes as a zip archive; null when they are not one (or it is
    // damaged beyond its directory).
    static std::unique_ptr<TEpubArchive> Open(QByteArray Bytes);
    ~TEpubArchive();
    TEpubArchive(const TEpubArchive &) = delete;
    TEpubArchive &operator=(const TEpubArchive &) = delete;

    // Whether Name is a plain relative name inside the archive's root.
    static bool SafeName(const QString &Name);

    // The names refused at opening (absolute or climbing out).
    const QStringList &RefusedNames() const { return FRefused; }
    // The entry Name exactly, else one differing only in letter case (books
    // made on Windows); empty when there is none.
    QString Find(const QString &Name) const;
    // Reads entry Name, at most Cap bytes of it inflated, into Out.
    TRead Read(const QString &Name, qint64 Cap, QByteArray *Out) const;

private:
    TEpubArchive() = default;
    QByteArray FBytes;
    zip *FZip = nullptr;
    QHash<QString, quint64> FIndex;       // name -> entry
    QHash<QString, QString> FFoldedIndex; // lower-case name -> name
    QStringList FRefused;
};
