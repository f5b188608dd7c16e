// ScanBook.cpp - recognising a book's image pages in the background.
#include "ScanBook.h"

#include "PageImages.h"
#include "PdfFile.h"

#include <QPainter>
#include <QTransform>

#include <algorithm>
#include <cmath>

namespace Ocr {

namespace {

// A decoded page's size in points.
QSizeF PointsOf(QSize Pixels, double Dpi)
{
    // For example, 2480 x 3508 pixels at 300 dpi give 595.2 x 841.92 points. Without a positive
    // dpi one pixel counts as one point, which also avoids the division by zero.
    return Dpi > 0 ? QSizeF(Pixels) * (72.0 / Dpi) : QSizeF(Pixels);
}

// The pages of an image file, as recognition and the view take them.
class TImagePages : public IScanSource {
public:
    explicit TImagePages(const TImageFile &File) : FFile(File)
    {
        for (int i = 0; i < File.PageCount(); ++i) {
            const TImagePage page = File.Page(i);
            // A page that cannot be decoded keeps its header's size; its
            // recognition says why it cannot be read.
            FSizes.push_back(page.Image.isNull() ? PointsOf(File.PageSize(i), RecognitionDpi)
                                                 : PointsOf(page.Image.size(), page.Dpi));
        }
    }
    TImagePages(const TImagePages &) = default;

    int PageCount() const override { return int(FSizes.size()); }
    QSizeF PageSize(int Page) const override
    {
        return Page >= 1 && Page <= PageCount() ? FSizes[std::size_t(Page - 1)] : QSizeF();
    }
    // Pages are 1-based here and 0-based in TImageFile, hence the shift; Render() makes the same
    // one.
    TImagePage Page(int Page) const override { return FFile.Page(Page - 1); }
    QImage Render(int Page, double Scale) const
    {
        const QSizeF size = PageSize(Page) * Scale;
        // Checked before the page is decoded, so a page outside the book (empty size) or too large
        // a picture costs no decoding. A 595 x 842 point page at Scale 2 asks for 1190 x 1684
        // pixels.
        if (size.isEmpty() || size.width() * size.height() > double(TPdfFile::MaxPixels))
            return {};
        const TImagePage page = FFile.Page(Page - 1);
        if (page.Image.isNull())
            return {};
        QImage shown(size.toSize(), QImage::Format_RGB32);
        // A new QImage holds undefined pixels, and the page may have transparent parts: both must
        // come out white.
        shown.fill(Qt::white);
        QPainter painter(&shown);
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        painter.drawImage(QRectF(QPointF(0, 0), size), page.Image);
        return shown;
    }
    std::unique_ptr<IScanSource> Copy() const override { return std::make_unique<TImagePages>(*this); }

private:
    TImageFile FFile; // shares its bytes; each copy decodes on its own
    std::vector<QSizeF> FSizes;
};

class TImagePagesView : public IPageImages {
public:
    explicit TImagePagesView(std::shared_ptr<const TImagePages> Pages) : FPages(std::move(Pages)) {}
    int PageCount() const override { return FPages->PageCount(); }
    QSizeF PageSize(int Page) const override { return FPages->PageSize(Page); }
    QImage Render(int Page, double Scale) const override { return FPages->Render(Page, Scale); }
    std::unique_ptr<IPageImages> Copy() const override
    {
        // Copies the pages themselves and not just the pointer, so that the two views never decode
        // through the same TImageFile object.
        return std::make_unique<TImagePagesView>(std::make_shared<TImagePages>(*FPages));
    }

private:
    std::shared_ptr<const TImagePages> FPages;
};

// Draws each PDF page as an image for the recogniser. Sizes are read once at construction, so
// PageSize() needs no call into the PDF library; Copy() reopens the file and can therefore return
// null.
class TPdfScan : public IScanSource {
public:
    explicit TPdfScan(std::unique_ptr<TPdfFile> File) : FFile(std::move(File))
    {
        for (int page = 1; page <= FFile->PageCount(); ++page)
            FSizes.push_back(FFile->PageSize(page));
    }
    int PageCount() const override { return int(FSizes.size()); }
    QSizeF PageSize(int Page) const override
    {
        return Page >= 1 && Page <= PageCount() ? FSizes[std::size_t(Page - 1)] : QSizeF();
    }
    TImagePage Page(int Page) const override
    {
        TImagePage page;
        // Render() takes pixels per point: 300 / 72 is about 4.17, so a page 595 points wide
        // becomes about 2479 pixels wide.
        page.Image = FFile->Render(Page, RecognitionDpi / 72);
        page.Dpi = RecognitionDpi;
        if (page.Image.isNull())
            page.Message = QString::fromUtf8("La pagina %1 di \"%2\" non si può leggere.").arg(Page).arg(FFile->Name());
        return page;
    }
    std::unique_ptr<IScanSource> Copy() const override { return PdfSource(*FFile); }

private:
    std::unique_ptr<TPdfFile> FFile;
    std::vector<QSizeF> FSizes;
};

// Maps a box in points on the upright page the recogniser read onto the
// page as it is shown.
QTransform ShownFromUpright(const TOcrPage &Page, QSizeF Shown)
{
    // The default transform is the identity, which Text() tests for to leave the boxes alone.
    if (Page.Orientation == 0 && Page.Skew == 0)
        return {};
    const double k = Page.Dpi / 72;
    // UprightTransform() works in pixels of the decoded image, so its size is rebuilt from the
    // shown one: 595 x 842 points at 300 dpi give 2479 x 3508.
    const QSize pixels = (Shown * k).toSize();
    const QTransform upright = UprightTransform(pixels, Page.Orientation, Page.Skew);
    // QTransform products apply from left to right: points to upright pixels, back through the
    // turn to decoded pixels, then to points again.
    return QTransform::fromScale(k, k) * upright.inverted() * QTransform::fromScale(1 / k, 1 / k);
}

} // namespace

TImageBook ImageBook(const TImageFile &File)
{
    auto pages = std::make_shared<TImagePages>(File);
    TImageBook book;
    // Recognition gets a copy of its own. It has to be made before the next line moves the pointer
    // away.
    book.Source = pages->Copy();
    book.Images = std::make_unique<TImagePagesView>(std::move(pages));
    return book;
}

std::unique_ptr<IScanSource> PdfSource(const TPdfFile &File)
{
    TPdfOpened copy = File.Reopen();
    if (!copy.File)
        return nullptr;
    return std::make_unique<TPdfScan>(std::move(copy.File));
}

TScanBook::TScanBook(std::unique_ptr<IScanSource> Source, const QByteArray &Hash,
                     std::vector<PdfText::TPageWords> Known, std::shared_ptr<TOcrCache> Cache, QObject *Parent)
    : QObject(Parent), FSource(std::move(Source)), FHash(Hash), FKnown(std::move(Known)), FCache(std::move(Cache))
{
    if (FSource) {
        // PageCount() is the size of FKnown, so this makes the two agree. Pages given without a
        // size take the shown one, which Text() needs to turn recognised boxes back.
        FKnown.resize(std::size_t(FSource->PageCount()));
        for (int page = 1; page <= PageCount(); ++page)
            if (FKnown[std::size_t(page - 1)].Size.isEmpty())
                FKnown[std::size_t(page - 1)].Size = FSource->PageSize(page);
    }
    FWorkerSource = FSource ? FSource->Copy() : nullptr;
    // Started last: the worker reads FWorkerSource, FCache and FHash without the lock, which holds
    // only because they are set before it starts and not changed afterwards.
    FWorker = std::thread([this] { Work(); });
}

TScanBook::~TScanBook()
{
    {
        // The lock keeps FStop from changing between the worker's test of it and its going to
        // sleep, when the wake would be lost. FCancel makes a running recognition end early, and
        // the join keeps the members alive until the worker has left them.
        const std::lock_guard guard(FLock);
        FStop = true;
        FCancel = true;
    }
    FWake.notify_all();
    FWorker.join();
}

bool TScanBook::Queued(int Page) const
{
    return FBusyPage == Page || std::find(FQueue.begin(), FQueue.end(), Page) != FQueue.end();
}

bool TScanBook::NeedsRecognition(int Page) const
{
    if (Page < 1 || Page > PageCount() || !FKnown[std::size_t(Page - 1)].Words.empty())
        return false;
    const auto found = FResults.find(Page);
    // A page that failed may be asked for again; one that is Done is not, even when no words were
    // found on it.
    return found == FResults.end() || found->second.Status != TOcrStatus::Done;
}

void TScanBook::Recognize(const std::vector<int> &Pages)
{
    // Counters restart only from idle, so pages added during a run extend it: with page 2 of 3
    // running, two more make it 2 of 5. Each page is queued before the next is tested, so
    // duplicates within Pages are dropped too.
    if (!Busy()) {
        FRunIndex = 0;
        FRunTotal = 0;
        FCancelled = false;
    }
    for (int page : Pages)
        if (NeedsRecognition(page) && !Queued(page)) {
            FQueue.push_back(page);
            ++FRunTotal;
        }
    StartNext();
}

void TScanBook::Cancel()
{
    // The total shrinks to the pages already started: of 5 asked for, with the second running and
    // 3 waiting, 2 remain. The running page ends through TakeResult(), and Idle comes from there.
    FRunTotal -= int(FQueue.size());
    FQueue.clear();
    if (!Busy())
        return;
    FCancelled = true;
    FCancel = true;
}

void TScanBook::StartNext()
{
    if (Busy())
        return;
    if (FQueue.empty()) {
        if (FRunTotal > 0 || FCancelled) {
            // The run is reset before the signal, because a slot may call Recognize() at once and
            // the counters of that new run must not be wiped.
            const bool cancelled = FCancelled;
            FRunTotal = 0;
            FRunIndex = 0;
            FCancelled = false;
            Q_EMIT Idle(cancelled);
        }
        return;
    }
    FBusyPage = FQueue.front();
    FQueue.pop_front();
    ++FRunIndex;
    {
        // FCancel is cleared together with handing over the job. The previous job is over by now,
        // since FBusyPage is cleared only once its result has arrived, so no cancellation meant
        // for it is lost.
        const std::lock_guard guard(FLock);
        FJob = FBusyPage;
        FCancel = false;
    }
    FWake.notify_all();
    Q_EMIT Progress(FBusyPage, FRunIndex, FRunTotal, 0);
}

// The worker's loop: sleep until a page is set in FJob, take it, find or make its result, and post
// that to the object's thread. It touches the queue, the results and the run counters only through
// posted calls, so these need no lock.
void TScanBook::Work()
{
    std::unique_ptr<TRecognizer> recognizer; // loaded when first needed
    for (;;) {
        int page = 0;
        {
            std::unique_lock guard(FLock);
            // The condition covers wakes without cause and a job set before the wait began. The
            // lock is released before the slow work, so StartNext() and the destructor do not wait
            // for a page to finish.
            FWake.wait(guard, [this] { return FStop || FJob > 0; });
            if (FStop)
                return;
            page = FJob;
            FJob = 0;
        }
        // Starts out as Failed, so the branches below that cannot read the page only set the
        // message.
        TOcrPage result;
        std::optional<TOcrPage> cached = FCache && !FHash.isEmpty() ? FCache->Find(FHash, page) : std::nullopt;
        if (cached) {
            result = std::move(*cached);
        } else if (!FWorkerSource) {
            result.Message = QString::fromUtf8("Il file non si può leggere di nuovo per riconoscerne il testo.");
        } else {
            const TImagePage image = FWorkerSource->Page(page);
            if (image.Image.isNull()) {
                result.Message = image.Message;
            } else {
                if (!recognizer)
                    recognizer = std::make_unique<TRecognizer>();
                if (!recognizer->Ready()) {
                    result.Message = recognizer->Message();
                } else {
                    int shown = -1;
                    result = recognizer->Recognize(image.Image, image.Dpi, &FCancel, [&](int Percent) {
                        // Repeated percentages are dropped to keep the window's event queue short.
                        if (Percent == shown)
                            return;
                        shown = Percent;
                        QMetaObject::invokeMethod(
                            this,
                            [this, page, Percent] {
                                if (FBusyPage == page)
                                    Q_EMIT Progress(page, FRunIndex, FRunTotal, Percent);
                            },
                            Qt::QueuedConnection);
                    });
                    // Only a Done page is stored, so a failure or a cancellation is not found in
                    // the cache later.
                    if (result.Status == TOcrStatus::Done && FCache && !FHash.isEmpty())
                        FCache->Store(FHash, page, result);
                }
            }
        }
        QMetaObject::invokeMethod(
            this, [this, page, result = std::move(result)] { TakeResult(page, result); }, Qt::QueuedConnection);
    }
}

void TScanBook::TakeResult(int Page, const TOcrPage &Result)
{
    // Cleared first: StartNext() does nothing while a page is busy. A cancelled page stores
    // nothing, and an earlier result for it stays as it was.
    FBusyPage = 0;
    if (Result.Status != TOcrStatus::Cancelled) {
        FResults[Page] = Result;
        Q_EMIT PageChanged(Page);
    }
    StartNext();
}

// The pointer leads into FResults. It survives the arrival of other pages, but what it shows
// changes when this page is recognised again or corrected.
const TOcrPage *TScanBook::Result(int Page) const
{
    const auto found = FResults.find(Page);
    return found == FResults.end() ? nullptr : &found->second;
}

std::vector<int> TScanBook::RecognisedPages() const
{
    std::vector<int> pages;
    for (const auto &[page, result] : FResults)
        if (result.Status == TOcrStatus::Done)
            pages.push_back(page);
    return pages;
}

QString TScanBook::NoteOf(int Page, const QString &Pending) const
{
    if (Page < 1 || Page > PageCount() || !FKnown[std::size_t(Page - 1)].Words.empty())
        return {};
    const TOcrPage *result = Result(Page);
    if (!result)
        return Pending;
    if (result->Status != TOcrStatus::Done)
        return result->Message;
    return result->Words.Words.empty() ? NoTextMessage() : QString();
}

bool TScanBook::Correct(int Page, int Word, const QString &Text)
{
    const auto found = FResults.find(Page);
    // Trims the ends and joins runs of white space into one space, so a Text of blanks alone
    // counts as empty and is refused.
    const QString text = Text.simplified();
    if (found == FResults.end() || found->second.Status != TOcrStatus::Done || Word < 0 ||
        Word >= int(found->second.Words.Words.size()) || text.isEmpty())
        return false;
    TOcrPage &result = found->second;
    result.Words.Words[std::size_t(Word)].Text = text;
    // The student read it: as sure as a word can be.
    if (std::size_t(Word) < result.Confidence.size())
        result.Confidence[std::size_t(Word)] = 100;
    if (FCache && !FHash.isEmpty())
        FCache->Store(FHash, Page, result);
    Q_EMIT PageChanged(Page);
    return true;
}

TBookText TScanBook::Text() const
{
    std::vector<PdfText::TPageWords> words = FKnown;
    // Recognised words fill only the pages without a text layer. Failed pages stay empty and so
    // end up in ImagePages, as do Done pages where nothing was found.
    for (const auto &[page, result] : FResults)
        if (result.Status == TOcrStatus::Done && page >= 1 && page <= PageCount())
            if (FKnown[std::size_t(page - 1)].Words.empty())
                words[std::size_t(page - 1)] = result.Words;
    // Reading order on the pages as recognised (lines level), boxes then
    // turned onto the pages as shown.
    const PdfText::TRunningLines running = PdfText::FindRunningLines(words);
    std::vector<PdfText::TPageText> pages;
    pages.reserve(words.size());
    TBookText book;
    for (std::size_t i = 0; i < words.size(); ++i) {
        const int page = int(i) + 1;
        if (words[i].Words.empty())
            book.ImagePages.push_back(page);
        PdfText::TPageText text = PdfText::ReadingOrder(words[i], running);
        const TOcrPage *result = FKnown[i].Words.empty() ? Result(page) : nullptr;
        if (result && result->Status == TOcrStatus::Done) {
            const QTransform shown = ShownFromUpright(*result, FKnown[i].Size);
            if (!shown.isIdentity())
                for (PdfText::TReadWord &word : text.Words)
                    for (QRectF &box : word.Boxes)
                        box = shown.mapRect(box);
        }
        pages.push_back(std::move(text));
    }
    book.Text = TPagedText(PdfText::SpokenText(pages, 1, int(pages.size())));
    return book;
}

} // namespace Ocr
