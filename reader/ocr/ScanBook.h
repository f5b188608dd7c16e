// ScanBook.h - a book whose pages are images: its pages recognised one at a
// time on a thread of its own, and its text as the reading engine takes it.
//
// The book is an image file (a photo, a scan, a multi-page TIFF) or a PDF
// whose pages are partly or wholly images. Pages with a text layer keep it;
// the others are recognised when asked for (Recognize), in the order asked,
// one page at a time on one worker thread, each page looked up in the cache
// first and kept there once recognised. The book's text (Text()) takes every
// page known so far through the PDF reading order (columns, running lines,
// hyphens, NFKC), so that recognised words read as PDF words do.
//
// Boxes come back on the page as it is shown (the decoded image, not the one
// the recogniser turned upright): each recognised box is turned back and
// covers what the word covers on the shown page.
//
// Threads: the object lives on the thread that made it (the window's); its
// signals come there. The worker only decodes, recognises and uses the cache.
#pragma once

#include "OcrCache.h"
#include "OcrImage.h"
#include "OcrPage.h"
#include "PageImages.h"
#include "PagedText.h"

#include <QObject>
#include <QSizeF>

#include <atomic>
#include <condition_variable>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <thread>

class TPdfFile;

namespace Ocr {

// Where the pages to recognise come from. Pages are 1-based.
class IScanSource {
public:
    virtual ~IScanSource() = default;
    virtual int PageCount() const = 0;
    // The page's size in points as it is shown.
    virtual QSizeF PageSize(int Page) const = 0;
    // The page decoded for recognition, at the dpi it is to be read at.
    virtual TImagePage Page(int Page) const = 0;
    // An independent copy for another thread; null when none can be made.
    virtual std::unique_ptr<IScanSource> Copy() const = 0;
};

// The pages of an image file, for recognition and as pictures for the page
// view. Each page is decoded once here to learn its shown size (the EXIF
// orientation and the dpi are the decoded image's).
struct TImageBook {
    std::unique_ptr<IScanSource> Source;
    std::unique_ptr<IPageImages> Images;
};
TImageBook ImageBook(const TImageFile &File);
// The pages of a PDF, drawn at RecognitionDpi; null when the file cannot
// be reopened.
std::unique_ptr<IScanSource> PdfSource(const TPdfFile &File);
constexpr double RecognitionDpi = 300;

class TScanBook : public QObject {
    Q_OBJECT
public:
    // Known holds each page's words as its text layer gives them (none for a
    // page that is an image, or for every page of an image file); Hash is
    // the file's content key in Cache (null: nothing is cached).
    TScanBook(std::unique_ptr<IScanSource> Source, const QByteArray &Hash, std::vector<PdfText::TPageWords> Known,
              std::shared_ptr<TOcrCache> Cache, QObject *Parent = nullptr);
    ~TScanBook() override;

    int PageCount() const { return int(FKnown.size()); }
    // Queues pages that have no text yet, after those queued already; pages
    // outside the book, known, or queued are passed over.
    void Recognize(const std::vector<int> &Pages);
    // Forgets the queue and stops the page being recognised (nothing of it is
    // kept). Idle(true) follows.
    void Cancel();
    bool Busy() const { return FBusyPage > 0; }
    bool Queued(int Page) const;
    // Whether the page has no text layer and no recognised text yet.
    bool NeedsRecognition(int Page) const;
    // The page's recognition, once it ran (Done, or Failed with its message).
    const TOcrPage *Result(int Page) const;
    // Pages recognised so far, in order.
    std::vector<int> RecognisedPages() const;
    // What is written across a page without words: nothing for a page with
    // words, the failure or "no text" message, or Pending for a page not
    // recognised yet.
    QString NoteOf(int Page, const QString &Pending) const;
    // Puts Text in place of recognised word Word (in Result(Page)->Words) and
    // keeps the correction in the cache; false for a word that is not there
    // or an empty Text.
    bool Correct(int Page, int Word, const QString &Text);

    // The book's text from every page known now, with boxes on the shown
    // pages; ImagePages lists the pages without words.
    TBookText Text() const;

Q_SIGNALS:
    // Page is being recognised, the Index-th (1-based) of Total pages asked
    // for since the book was last idle; Percent of it is done.
    void Progress(int Page, int Index, int Total, int Percent);
    // A page's recognition ended (its result: Result(Page)), or a correction
    // changed its words.
    void PageChanged(int Page);
    // Nothing left to recognise; Cancelled when the student stopped it.
    void Idle(bool Cancelled);

private:
    void StartNext();
    void TakeResult(int Page, const TOcrPage &Result);
    void Work();

    std::unique_ptr<IScanSource> FSource;
    QByteArray FHash;
    std::vector<PdfText::TPageWords> FKnown;
    std::shared_ptr<TOcrCache> FCache;
    std::map<int, TOcrPage> FResults;
    std::deque<int> FQueue;
    int FBusyPage = 0;
    int FRunIndex = 0;
    int FRunTotal = 0;
    bool FCancelled = false;

    // Shared with the worker.
    std::mutex FLock;
    std::condition_variable FWake;
    int FJob = 0; // page for the worker to take; 0: none
    bool FStop = false;
    std::atomic<bool> FCancel{false};
    std::unique_ptr<IScanSource> FWorkerSource;
    std::thread FWorker;
};

} // namespace Ocr
