// EpubBook.h - an EPUB book (2 or 3) read from its archive, without widgets.
//
// META-INF/container.xml names the package; the package lists the book's
// files (manifest) and the order they are read in (spine), which is not the
// order of the file names. The navigation (EPUB 3 nav document, else the
// EPUB 2 NCX) gives the chapters' titles and the table of contents.
//
// What the book is missing or refuses does not stop it: a spine item that is
// not in the archive, that climbs out of it, is protected or too large is
// skipped, and Notes() says so in Italian. Only a book with nothing to read
// (a damaged archive, no container or package, no chapter left, more than
// the book's cap inflated) does not open, with Message saying why.
//
// Meant for any program that reads books: the reader shows Chapters() one
// by one; the speech library's tool renders them in the same order.
#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <memory>
#include <optional>
#include <vector>

class TEpubArchive;

// How much of a book is inflated: any one entry, and everything read when
// it is opened (the package, navigation and chapters).
struct TEpubLimits {
    qint64 FileBytes = qint64(512) << 20; // the .epub file itself
    qint64 EntryBytes = qint64(64) << 20; // one entry inflated
    qint64 BookBytes = qint64(256) << 20; // all chapters inflated
};

// One spine item: a page of the book, in reading order.
struct TEpubChapter {
    QString Title;    // from the navigation, else the page's <title>, else "Capitolo N"
    QString Path;     // its name in the archive
    QByteArray Bytes; // the page as stored (XHTML)
};

// One line of the table of contents.
struct TEpubContentsEntry {
    QString Title;
    int Chapter = 0;  // index into Chapters()
    QString Fragment; // a place within the chapter, "" for its start
    int Depth = 0;    // 0 for the outermost
};

class TEpubBook;

struct TEpubOpened {
    std::unique_ptr<TEpubBook> Book; // null when it did not open
    QString Message;                 // why not, for the student
};

class TEpubBook {
public:
    // Name is how the student knows the book (its file name) in messages.
    static TEpubOpened Open(const QString &Path, const TEpubLimits &Limits = {});
    static TEpubOpened FromBytes(QByteArray Archive, const QString &Name, const TEpubLimits &Limits = {});
    ~TEpubBook();
    TEpubBook(const TEpubBook &) = delete;
    TEpubBook &operator=(const TEpubBook &) = delete;

    // The book's title (dc:title), else the file's name without ".epub".
    QString Title() const { return FTitle; }
    const std::vector<TEpubChapter> &Chapters() const { return FChapters; }
    // The table of contents; one entry per chapter when the book has none.
    const std::vector<TEpubContentsEntry> &Contents() const { return FContents; }
    // What was skipped, one Italian sentence each.
    const QStringList &Notes() const { return FNotes; }

    // The chapter whose archive path is Path; -1 when none is.
    int ChapterOf(const QString &Path) const;
    // Another file of the book (a picture, a style sheet), at most the
    // entry cap inflated; nothing when it is missing, refused or too large.
    std::optional<QByteArray> Resource(const QString &Path) const;

    // An href written in the file at archive path From (relative to its
    // folder, percent-encoded, maybe with a fragment) as an archive path and
    // the fragment; nothing when it leaves the archive (a scheme, an
    // absolute path, climbing above the root).
    static std::optional<std::pair<QString, QString>> ResolveHref(const QString &From, const QString &Href);

private:
    TEpubBook() = default;
    QString Load(const QString &Name);
    QString ReadXml(const QString &Path, QByteArray *Out, const QString &Name);
    void ReadNavigation(const QString &NavPath, const QString &NcxPath);

    TEpubLimits FLimits;
    std::unique_ptr<TEpubArchive> FArchive;
    QString FTitle;
    std::vector<TEpubChapter> FChapters;
    std::vector<TEpubContentsEntry> FContents;
    QStringList FNotes;
};
