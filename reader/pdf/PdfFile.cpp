// PdfFile.cpp - opening PDF files with poppler-qt6, and their pages.
#include "PdfFile.h"

#include <QFile>
#include <QFileInfo>
#include <QLoggingCategory>

#include <poppler-qt6.h>

#include <algorithm>
#include <mutex>
#include <thread>

// Opens a PDF from a path or from bytes in memory, sorts failures into the TPdfProblem cases, and
// reads page sizes, words, images and outline entries through poppler. Open and OpenData check the
// tail for the end marker, then hand over to Load, which builds the TPdfFile and stores in it what
// is needed to open it again. Reopen passes those stored values back to Load to get a separate
// document, which AllWords uses to read pages in several threads. Page numbers are 1-based for
// callers and become poppler's 0-based index at each page lookup.
Q_LOGGING_CATEGORY(PdfLog, "orve.pdf", QtWarningMsg)

namespace {

// The library reports every syntax error of a file on standard error; they
// go to a logging category instead, off unless asked for.
void LibraryMessage(const QString &Message, const QVariant &)
{
    qCDebug(PdfLog) << Message;
}

void QuietLibrary()
{
    static std::once_flag once;
    // The handler is one setting for the whole process and Load may run in several threads, so it
    // is installed once, before the first document loads.
    std::call_once(once, [] { Poppler::setDebugErrorFunction(LibraryMessage, QVariant()); });
}

// A complete PDF file ends with its end-of-file marker; readers accept it
// anywhere in the last kilobyte. Without it the file was cut short: the
// library would rebuild what it can and show part of the book as all of it.
bool HasEndMarker(const QByteArray &Tail)
{
    return Tail.contains("%%EOF");
}

constexpr qint64 TailBytes = 1024;

TPdfOpened Failed(TPdfProblem Problem, const QString &Name)
{
    TPdfOpened result;
    result.Problem = Problem;
    switch (Problem) {
    case TPdfProblem::Missing:
        result.Message = QString::fromUtf8("Il file \"%1\" non esiste.").arg(Name);
        break;
    case TPdfProblem::Unreadable:
        result.Message = QString::fromUtf8("Il file \"%1\" non si può aprire.").arg(Name);
        break;
    case TPdfProblem::Damaged:
        result.Message =
            QString::fromUtf8("Il file \"%1\" è danneggiato o incompleto: non si può leggere come PDF.").arg(Name);
        break;
    case TPdfProblem::NeedsPassword:
        result.Message =
            QString::fromUtf8("Il file \"%1\" è protetto da una password: scrivila per aprirlo.").arg(Name);
        break;
    case TPdfProblem::WrongPassword:
        result.Message = QString::fromUtf8("La password non è giusta per il file \"%1\": riprova.").arg(Name);
        break;
    case TPdfProblem::None:
        break;
    }
    return result;
}

} // namespace

// Defined here because the header only forward-declares Poppler::Document, and the unique_ptr
// needs the complete type to delete it.
TPdfFile::~TPdfFile() = default;

QString TPdfFile::ImagePageMessage()
{
    return QString::fromUtf8("Questa pagina è un'immagine");
}

TPdfOpened TPdfFile::Open(const QString &Path, const QString &Password)
{
    const QFileInfo info(Path);
    const QString name = info.fileName();
    if (!info.exists())
        return Failed(TPdfProblem::Missing, name);
    QFile file(Path);
    // A folder passes the exists test above, so it is turned away here.
    if (info.isDir() || !file.open(QIODevice::ReadOnly))
        return Failed(TPdfProblem::Unreadable, name);
    // A 5000-byte file is read from offset 3976; one of 1024 bytes or fewer is read whole from the
    // start.
    if (file.size() > TailBytes)
        file.seek(file.size() - TailBytes);
    if (!HasEndMarker(file.read(TailBytes)))
        return Failed(TPdfProblem::Damaged, name);
    return Load(Path, {}, name, Password);
}

TPdfOpened TPdfFile::OpenData(const QByteArray &Bytes, const QString &Name, const QString &Password)
{
    if (!HasEndMarker(Bytes.right(TailBytes)))
        return Failed(TPdfProblem::Damaged, Name);
    return Load({}, Bytes, Name, Password);
}

// The end marker is not checked again. A file opened by path is read from disk anew, so this can
// fail even though the first opening worked.
TPdfOpened TPdfFile::Reopen() const
{
    return Load(FPath, FBytes, FName, FPassword);
}

TPdfOpened TPdfFile::Load(const QString &Path, const QByteArray &Bytes, const QString &Name, const QString &Password)
{
    QuietLibrary();
    const auto load = [&](const QByteArray &password) {
        return Path.isEmpty() ? Poppler::Document::loadFromData(Bytes, password, password)
                              : Poppler::Document::load(Path, password, password);
    };
    // Newer encryption takes the password as UTF-8, older as Latin-1.
    std::unique_ptr<Poppler::Document> document = load(Password.toUtf8());
    // The second try is made only when the encodings differ: "perché" is 7 bytes in UTF-8 and 6 in
    // Latin-1, while a plain ASCII password is the same in both.
    if (document && document->isLocked() && !Password.isEmpty() && Password.toLatin1() != Password.toUtf8())
        document = load(Password.toLatin1());
    // A null document must be ruled out before isLocked is called on it.
    if (!document)
        return Failed(TPdfProblem::Damaged, Name);
    if (document->isLocked())
        return Failed(Password.isEmpty() ? TPdfProblem::NeedsPassword : TPdfProblem::WrongPassword, Name);
    const int pages = document->numPages();
    if (pages <= 0)
        return Failed(TPdfProblem::Damaged, Name);
    document->setRenderHint(Poppler::Document::Antialiasing);
    document->setRenderHint(Poppler::Document::TextAntialiasing);
    document->setPaperColor(Qt::white);

    TPdfOpened result;
    // The constructor is private, so std::make_unique could not call it.
    result.File.reset(new TPdfFile);
    result.File->FDocument = std::move(document);
    result.File->FPath = Path;
    result.File->FBytes = Bytes;
    result.File->FName = Name;
    result.File->FPassword = Password;
    result.File->FPageCount = pages;
    return result;
}

QSizeF TPdfFile::PageSize(int Page) const
{
    if (Page < 1 || Page > FPageCount)
        return {};
    const std::unique_ptr<Poppler::Page> page(FDocument->page(Page - 1));
    return page ? page->pageSizeF() : QSizeF();
}

PdfText::TPageWords TPdfFile::Words(int Page) const
{
    PdfText::TPageWords words;
    if (Page < 1 || Page > FPageCount)
        return words;
    const std::unique_ptr<Poppler::Page> page(FDocument->page(Page - 1));
    if (!page)
        return words;
    words.Size = page->pageSizeF();
    const std::vector<std::unique_ptr<Poppler::TextBox>> boxes = page->textList();
    words.Words.reserve(boxes.size());
    // The space flag matters later: PdfText joins neighbouring boxes into one word when no space
    // follows the first.
    for (const auto &box : boxes)
        words.Words.push_back({box->text(), box->boundingBox(), box->hasSpaceAfter()});
    return words;
}

std::vector<PdfText::TPageWords> TPdfFile::AllWords(int Threads) const
{
    // Sized in full before any thread starts, so each thread writes only its own pages' elements
    // and the vector never reallocates.
    std::vector<PdfText::TPageWords> words(static_cast<std::size_t>(FPageCount));
    Threads = std::clamp(Threads, 1, std::max(1, FPageCount));
    std::vector<std::unique_ptr<TPdfFile>> copies;
    for (int t = 1; t < Threads; ++t)
        if (std::unique_ptr<TPdfFile> copy = Reopen().File; copy && copy->FPageCount == FPageCount)
            copies.push_back(std::move(copy));
    // Counted from the copies that really opened, not from Threads, or pages would be skipped.
    // With 10 pages and two copies the stride is 3: this document reads 1, 4, 7, 10, the copies 2,
    // 5, 8 and 3, 6, 9.
    const int stride = int(copies.size()) + 1;
    const auto read = [&](const TPdfFile &File, int First) {
        for (int page = First; page <= FPageCount; page += stride)
            words[std::size_t(page - 1)] = File.Words(page);
    };
    std::vector<std::thread> workers;
    // std::cref is needed because std::thread copies its arguments and a TPdfFile cannot be
    // copied.
    for (std::size_t c = 0; c < copies.size(); ++c)
        workers.emplace_back(read, std::cref(*copies[c]), int(c) + 2);
    read(*this, 1);
    // The workers use words, stride and the copies by reference, so all must finish before the
    // function returns.
    for (std::thread &worker : workers)
        worker.join();
    return words;
}

QImage TPdfFile::Render(int Page, double Scale) const
{
    // Written as a negation so that a NaN scale is refused too.
    if (Page < 1 || Page > FPageCount || !(Scale > 0))
        return {};
    const std::unique_ptr<Poppler::Page> page(FDocument->page(Page - 1));
    if (!page)
        return {};
    const QSizeF size = page->pageSizeF() * Scale;
    // Checked before drawing, so an oversized image is never allocated: a 595 by 842 point page at
    // Scale 2 is about 2 million pixels and passes, at 12 about 72 million and is refused.
    if (!(size.width() >= 1 && size.height() >= 1) || size.width() * size.height() > double(MaxPixels))
        return {};
    return page->renderToImage(72.0 * Scale, 72.0 * Scale);
}

std::vector<TPdfOutlineEntry> TPdfFile::Outline() const
{
    std::vector<TPdfOutlineEntry> entries;
    if (!FDocument)
        return entries;
    for (const Poppler::OutlineItem &item : FDocument->outline()) {
        // An entry that leads to another file or nowhere is no part of this one.
        const QSharedPointer<const Poppler::LinkDestination> destination = item.destination();
        if (!item.externalFileName().isEmpty() || destination.isNull())
            continue;
        const int page = destination->pageNumber();
        if (page >= 1 && page <= FPageCount)
            entries.push_back({item.name().simplified(), page});
    }
    return entries;
}
