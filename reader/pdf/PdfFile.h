// PdfFile.h - a PDF file opened for reading: its pages' size, words and image.
//
// Opening tells apart what the student must be told: the file is missing or
// cannot be read, it is damaged or cut short, it needs a password, or the
// password given is not the right one (so that the window can ask again).
// Messages are the window's own, in Italian.
//
// Threads: one TPdfFile is used by one thread at a time (the PDF library's
// document is not safe to share). A thread that renders pages in the
// background takes its own copy with Reopen(): documents opened separately
// may be used at the same time, since the library guards what they share.
#pragma once

#include "PdfText.h"

#include <QByteArray>
#include <QImage>
#include <QSizeF>
#include <QString>

#include <memory>
#include <vector>

namespace Poppler {
class Document;
}

class TPdfFile;

// A chapter or section the file's outline (its bookmarks) lists at the top
// level, and the page it starts on (1-based).
struct TPdfOutlineEntry {
    QString Title;
    int Page = 0;
};

enum class TPdfProblem {
    None,
    Missing,       // no such file
    Unreadable,    // a folder, or no permission to read it
    Damaged,       // not a PDF, damaged or cut short
    NeedsPassword, // encrypted: ask for the password
    WrongPassword, // the password given does not open it: ask again
};

struct TPdfOpened {
    std::unique_ptr<TPdfFile> File; // null unless Problem is None
    TPdfProblem Problem = TPdfProblem::None;
    QString Message; // for the student, empty when opened
};

class TPdfFile {
public:
    ~TPdfFile();
    TPdfFile(const TPdfFile &) = delete;
    TPdfFile &operator=(const TPdfFile &) = delete;

    // Opens the file at Path; Password, when the file needs one, is tried as
    // the user's and as the owner's password.
    static TPdfOpened Open(const QString &Path, const QString &Password = {});
    // The same from bytes in memory; Name is how messages call the file.
    static TPdfOpened OpenData(const QByteArray &Bytes, const QString &Name, const QString &Password = {});
    // The same file opened again with the same password, for another thread.
    TPdfOpened Reopen() const;

    // What a page with no text layer shows.
    static QString ImagePageMessage();

    QString Name() const { return FName; }
    int PageCount() const { return FPageCount; }
    // Page is 1-based here and below; outside 1..PageCount, an empty size,
    // no words, a null image.
    QSizeF PageSize(int Page) const;
    // The page's words as its text layer stores them; none on a page that is
    // an image.
    PdfText::TPageWords Words(int Page) const;
    bool HasText(int Page) const { return !Words(Page).Words.empty(); }
    // Every page's words, read by Threads documents at once: this one and
    // copies opened for the other threads (one page in Threads each). Blocks
    // until all are read.
    std::vector<PdfText::TPageWords> AllWords(int Threads = 1) const;
    // The page drawn at Scale pixels per point (1 is 72 dpi), on white. Null
    // when the page cannot be drawn or the image would pass MaxPixels.
    QImage Render(int Page, double Scale) const;
    static constexpr qint64 MaxPixels = 64LL * 1024 * 1024;
    // The outline's top-level entries that lead to a page of this file, in
    // the outline's order; none when the file has no outline.
    std::vector<TPdfOutlineEntry> Outline() const;

private:
    TPdfFile() = default;
    static TPdfOpened Load(const QString &Path, const QByteArray &Bytes, const QString &Name, const QString &Password);

    std::unique_ptr<Poppler::Document> FDocument;
    QString FPath;     // empty when opened from memory
    QByteArray FBytes; // the file's bytes when opened from memory
    QString FName;
    QString FPassword;
    int FPageCount = 0;
};
