// PageView.cpp - pages drawn in the background, fitted, zoomed and marked.
#include "PageView.h"

#include "PageImages.h"
#include "SentenceBand.h"
#include "WebBrowser.h"

#include <QContextMenuEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>

#include <algorithm>
#include <cmath>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace {

constexpr double Gap = 8; // pixels between pages and around them
// Each zoom step multiplies the size by this: step 2 gives 1.3225 times the fitted size, step -1
// about 0.87 times.
constexpr double ZoomBase = 1.15;
constexpr int Prefetch = 1;   // pages drawn ahead beyond those on screen
constexpr int KeepAround = 3; // drawn pages kept beyond those on screen

int Clamp255(int Value)
{
    return std::clamp(Value, 0, 255);
}

// Lightness turned round with hue and chroma kept: in HSL, L becomes 1 - L,
// and since chroma depends on |2L - 1| only, every channel moves by the same
// 1 - 2L. The change is its own inverse.
QRgb InvertLightness(QRgb Pixel)
{
    const int r = qRed(Pixel), g = qGreen(Pixel), b = qBlue(Pixel);
    // For (200, 100, 50) the shift is 255 - 200 - 50 = 5, giving (205, 105, 55). A second pass
    // gives a shift of -5 and the first colour again. White has a shift of -255 and becomes black.
    const int shift = 255 - std::max({r, g, b}) - std::min({r, g, b});
    return qRgba(Clamp255(r + shift), Clamp255(g + shift), Clamp255(b + shift), qAlpha(Pixel));
}

// The paper takes the tint; print (dark) stays as it is.
QRgb Tinted(QRgb Pixel, QRgb Tint)
{
    // Each channel is scaled by the tint's: 255 becomes the tint's own value, 0 stays 0, and 128
    // under a tint channel of 240 becomes 120.
    return qRgba(qRed(Pixel) * qRed(Tint) / 255, qGreen(Pixel) * qGreen(Tint) / 255, qBlue(Pixel) * qBlue(Tint) / 255,
                 qAlpha(Pixel));
}

} // namespace

// Draws pages on a thread of its own, from its own copy of the pages. The
// view says which pages it wants (the list replaces the one before); each
// drawn page is handed back on the view's thread.
class TPageView::TRenderer {
public:
    // One page to draw at one size and look. Look is the view's counter, raised whenever inversion
    // or tint changes, so comparing it stands for comparing those two. The default Page 0 equals
    // no real job, as pages count from 1.
    struct TJob {
        int Page = 0;
        double Scale = 0;
        int Look = 0;
        bool Inverted = false;
        QColor Tint;
        bool operator==(const TJob &Other) const
        {
            return Page == Other.Page && Scale == Other.Scale && Look == Other.Look;
        }
    };

    TRenderer(TPageView *View, std::unique_ptr<IPageImages> Pages) : FView(View), FPages(std::move(Pages))
    {
        // The thread starts in the constructor's body, when the members that Run uses already
        // exist. From here on the thread alone uses FPages.
        FThread = std::thread([this] { Run(); });
    }
    // Waits for the page being drawn to finish; jobs still in the list are dropped, because Run
    // tests FStop before it takes one.
    ~TRenderer()
    {
        {
            std::lock_guard<std::mutex> lock(FMutex);
            FStop = true;
        }
        FWake.notify_all();
        FThread.join();
    }

    void Want(std::vector<TJob> Jobs)
    {
        {
            std::lock_guard<std::mutex> lock(FMutex);
            // The page being drawn is not drawn twice.
            Jobs.erase(std::remove(Jobs.begin(), Jobs.end(), FBusy), Jobs.end());
            // Replacing the list rather than adding to it drops pages the student has already
            // scrolled past.
            FJobs = std::move(Jobs);
        }
        FWake.notify_all();
    }

private:
    void Run()
    {
        for (;;) {
            TJob job;
            {
                std::unique_lock<std::mutex> lock(FMutex);
                // The condition is tested before sleeping and after each wake, so a notice sent
                // while a page was being drawn is not lost.
                FWake.wait(lock, [this] { return FStop || !FJobs.empty(); });
                if (FStop)
                    return;
                job = FJobs.front();
                FJobs.erase(FJobs.begin());
                FBusy = job;
            }
            // Drawing happens outside the lock, so Want does not hold up the view's thread while a
            // page is rendered.
            QImage image = FPages ? FPages->Render(job.Page, job.Scale) : QImage();
            if (!image.isNull())
                ApplyLook(image, job.Inverted, job.Tint);
            // FView is the context of the queued call, so the drawn page is stored on the view's
            // thread and the map of drawn pages needs no lock.
            QMetaObject::invokeMethod(
                FView, [view = FView, job, image] { view->TakeDrawn(job.Page, job.Scale, job.Look, image); },
                Qt::QueuedConnection);
            std::lock_guard<std::mutex> lock(FMutex);
            FBusy = TJob();
        }
    }

    TPageView *FView;
    std::unique_ptr<IPageImages> FPages;
    std::mutex FMutex;
    std::condition_variable FWake;
    std::vector<TJob> FJobs;
    TJob FBusy;
    bool FStop = false;
    // Declared last, so that the mutex, the list and the flag are set up before it.
    std::thread FThread;
};

TPageView::TPageView(QWidget *Parent) : QAbstractScrollArea(Parent)
{
    setFocusPolicy(Qt::StrongFocus);
    // paintEvent fills the whole viewport itself, so a background painted first would be wasted
    // work.
    viewport()->setAutoFillBackground(false);
    verticalScrollBar()->setSingleStep(24);
    horizontalScrollBar()->setSingleStep(24);
}

TPageView::~TPageView()
{
    // The thread stops before the view it hands pages to goes.
    FRenderer.reset();
}

// Replaces the whole document, while zoom step and look stay as they were. The old thread is
// stopped before anything else changes. With null Pages the view is left empty.
void TPageView::SetPages(std::unique_ptr<IPageImages> Pages)
{
    FRenderer.reset();
    FDrawn.clear();
    FWords.clear();
    FNotes.clear();
    FWord.clear();
    FBand = {0, -1};
    FSelection = {0, -1};
    FSizes.clear();
    FPages = std::move(Pages);
    if (FPages) {
        for (int page = 1; page <= FPages->PageCount(); ++page)
            FSizes.push_back(FPages->PageSize(page));
        // The thread draws from a copy while FPages stays with the view. Without a copy the pages
        // still have sizes, words and marks, and are shown as blank paper.
        if (std::unique_ptr<IPageImages> copy = FPages->Copy())
            FRenderer = std::make_unique<TRenderer>(this, std::move(copy));
    }
    FCurrentPage = 0;
    Layout(TPlace());
    UpdateCurrentPage();
    viewport()->update();
}

// Words are given page by page, apart from the pictures, with boxes in the units of the unscaled
// page size. Until a page has its words, WordAt finds none on it.
void TPageView::SetPageWords(int Page, std::vector<TWordSpot> Words)
{
    FWords[Page] = std::move(Words);
    viewport()->update();
}

void TPageView::SetPageNote(int Page, const QString &Note)
{
    if (Note.isEmpty())
        FNotes.erase(Page);
    else
        FNotes[Page] = Note;
    viewport()->update();
}

QString TPageView::PageNote(int Page) const
{
    const auto found = FNotes.find(Page);
    return found == FNotes.end() ? QString() : found->second;
}

void TPageView::SetZoomStep(int Step)
{
    Step = std::clamp(Step, MinZoomStep, MaxZoomStep);
    if (Step == FZoomStep)
        return;
    // The place has to be taken before the step changes and Layout runs, since it is worked out
    // from the old tops and scale.
    const TPlace keep = PlaceAtTop();
    FZoomStep = Step;
    Layout(keep);
    viewport()->update();
    Q_EMIT ZoomChanged(Step);
}

void TPageView::GoToPage(int Page)
{
    if (FSizes.empty())
        return;
    Page = std::clamp(Page, 1, PageCount());
    // Scrolls to the gap above the page, so its upper edge shows; page 1 has its top at 8 and
    // gives 0. The scroll bar limits the value for pages near the end.
    verticalScrollBar()->setValue(int(std::lround(PageRect(Page).top() - Gap)));
    UpdateCurrentPage();
}

QPointF TPageView::ViewportPoint(int Page, QPointF Point) const
{
    return ContentRect(Page, QRectF(Point, QSizeF())).topLeft() - Origin();
}

void TPageView::SetLook(bool Inverted, const QColor &Tint)
{
    // Brought to RGB so that the same tint given in another colour model does not count as a
    // change. An invalid colour means no tint.
    const QColor tint = Tint.isValid() ? Tint.toRgb() : QColor();
    if (Inverted == FInverted && tint == FTint)
        return;
    FInverted = Inverted;
    FTint = tint;
    // A new look number makes every drawn page out of date for PageDrawn. The repaint then asks
    // for new pictures while the old ones still show.
    ++FLook;
    viewport()->update();
}

QColor TPageView::Shown(const QColor &Color) const
{
    // One pixel goes through the same ApplyLook as the pages, so paper and marks match the colours
    // of the pictures.
    QImage pixel(1, 1, QImage::Format_RGB32);
    pixel.fill(Color);
    ApplyLook(pixel, FInverted, FTint);
    return pixel.pixelColor(0, 0);
}

// Works from its arguments, not from the view's current look, because the drawing thread calls it
// with the look stored in the job. The tint goes on before the inversion: white under the tint
// (255, 240, 200) becomes that tint and then, with a shift of -200, (55, 40, 0). DrawHighlight
// undoes the two in the opposite order.
void TPageView::ApplyLook(QImage &Image, bool Inverted, const QColor &Tint)
{
    if (!Inverted && !Tint.isValid())
        return;
    // The loop reads each line as 32-bit pixels, so other formats are converted first.
    if (Image.format() != QImage::Format_RGB32 && Image.format() != QImage::Format_ARGB32 &&
        Image.format() != QImage::Format_ARGB32_Premultiplied)
        Image.convertTo(QImage::Format_RGB32);
    const QRgb tint = Tint.isValid() ? Tint.rgb() : qRgb(255, 255, 255);
    for (int y = 0; y < Image.height(); ++y) {
        auto *line = reinterpret_cast<QRgb *>(Image.scanLine(y));
        for (int x = 0; x < Image.width(); ++x) {
            QRgb pixel = line[x];
            if (Tint.isValid())
                pixel = Tinted(pixel, tint);
            if (Inverted)
                pixel = InvertLightness(pixel);
            line[x] = pixel;
        }
    }
}

void TPageView::ShowWord(const std::vector<TPageMark> &Boxes, bool Follow)
{
    FWord = Boxes;
    if (Follow && !Boxes.empty() && !FSizes.empty()) {
        const QRectF box = ContentRect(Boxes.front().Page, Boxes.front().Box);
        const double height = viewport()->height();
        const double top = verticalScrollBar()->value();
        // The word may move within the middle third of the view without any scrolling, so the page
        // does not jump at each word. In a view 900 high scrolled to 0, a box from 280 to 300
        // starts above 300 and is centred on 450. Only the first box is followed.
        if (box.top() < top + height / 3 || box.bottom() > top + height * 2 / 3)
            verticalScrollBar()->setValue(int(std::lround(box.center().y() - height / 2)));
        const double width = viewport()->width();
        const double left = horizontalScrollBar()->value();
        // Sideways the page moves only when the word is partly outside the view.
        if (box.left() < left || box.right() > left + width)
            horizontalScrollBar()->setValue(int(std::lround(box.center().x() - width / 2)));
    }
    viewport()->update();
}

void TPageView::ShowBand(int First, int Last)
{
    // A First greater than Last, as in (0, -1), means no band. Setting the range already shown
    // causes no repaint.
    if (std::pair(First, Last) == FBand)
        return;
    FBand = {First, Last};
    viewport()->update();
}

void TPageView::ShowSelection(int First, int Last)
{
    if (std::pair(First, Last) == FSelection)
        return;
    FSelection = {First, Last};
    viewport()->update();
}

int TPageView::WordAt(QPoint Point) const
{
    if (FSizes.empty())
        return -1;
    const QPointF content = Origin() + QPointF(Point);
    const int page = PageAtY(content.y());
    const QRectF rect = PageRect(page);
    if (!rect.contains(content))
        return -1;
    // Word boxes are in page units, so the point is brought back from pixels by the scale.
    const QPointF point((content.x() - rect.left()) / FScale, (content.y() - rect.top()) / FScale);
    const auto found = FWords.find(page);
    if (found == FWords.end())
        return -1;
    // A point between two words of a line belongs to the nearer one.
    int best = -1;
    double bestDistance = 0;
    for (const TWordSpot &spot : found->second) {
        if (point.y() < spot.Box.top() || point.y() > spot.Box.bottom())
            continue;
        const double distance = point.x() < spot.Box.left()    ? spot.Box.left() - point.x()
                                : point.x() > spot.Box.right() ? point.x() - spot.Box.right()
                                                               : 0;
        // A word reaches sideways as far as it is high: with a box 12 high, a point 10 beside it
        // still counts and one 15 away does not. On equal distances the word met first stays.
        if (distance <= spot.Box.height() && (best < 0 || distance < bestDistance)) {
            best = spot.Word;
            bestDistance = distance;
        }
    }
    return best;
}

// Gives the lowest word number on the first visible page that has a word in view. The word's top
// left corner must be on screen, so a line cut off at the upper edge is not chosen. Pages whose
// words are not known yet are passed over.
int TPageView::FirstWordOnScreen() const
{
    if (FSizes.empty())
        return -1;
    const QRectF screen(Origin(), QSizeF(viewport()->size()));
    const int last = PageAtY(screen.bottom());
    for (int page = PageAtY(screen.top()); page <= last; ++page) {
        const auto found = FWords.find(page);
        if (found == FWords.end())
            continue;
        int first = -1;
        for (const TWordSpot &spot : found->second)
            if (screen.contains(ContentRect(page, spot.Box).topLeft()) && (first < 0 || spot.Word < first))
                first = spot.Word;
        if (first >= 0)
            return first;
    }
    return -1;
}

bool TPageView::PageDrawn(int Page) const
{
    const auto found = FDrawn.find(Page);
    // The scale is compared exactly on purpose: the job carries FScale through unchanged, so a
    // picture made for the present layout has the same value.
    return found != FDrawn.end() && found->second.Scale == FScale && found->second.Look == FLook;
}

// ---- layout ----

void TPageView::Layout(const TPlace &Keep)
{
    // All pages share one scale, set by the widest, so a narrower page stays narrower in
    // proportion.
    double widest = 0;
    for (const QSizeF &size : FSizes)
        widest = std::max(widest, size.width());
    // The lower bound keeps the scale above zero when the view is narrower than its margins.
    const double available = std::max(50.0, viewport()->width() - 2 * Gap);
    // In a view 816 wide, pages at most 600 wide get 800 / 600 = 1.333 at step 0 and 1.533 at step
    // 1.
    FScale = widest > 0 ? available / widest * std::pow(ZoomBase, FZoomStep) : 1;
    FTops.clear();
    double y = Gap;
    for (const QSizeF &size : FSizes) {
        FTops.push_back(y);
        // Heights are rounded up just as PageRect does, so the tops and the rectangles agree and
        // the gap keeps its width.
        y += std::ceil(size.height() * FScale) + Gap;
    }
    FContentHeight = y;
    FContentWidth = widest * FScale + 2 * Gap;
    // The ranges must be set before the value below, because a scroll bar cuts a value to its
    // current range.
    verticalScrollBar()->setRange(0, std::max(0, int(std::ceil(FContentHeight)) - viewport()->height()));
    verticalScrollBar()->setPageStep(viewport()->height());
    horizontalScrollBar()->setRange(0, std::max(0, int(std::ceil(FContentWidth)) - viewport()->width()));
    horizontalScrollBar()->setPageStep(viewport()->width());
    if (!FSizes.empty()) {
        const int page = std::clamp(Keep.Page, 1, PageCount());
        const QRectF rect = PageRect(page);
        verticalScrollBar()->setValue(int(std::lround(rect.top() + Keep.Fraction * rect.height())));
    }
    UpdateCurrentPage();
}

// The place is a page and how far down it the view's upper edge lies, which holds at any scale.
// With page 1 from 8 to 1008 and the view at 1008, the fraction is 1; at 1.15 times the size
// Layout scrolls to 1158, again the lower edge of page 1. In the gap below a page the fraction
// goes slightly over 1.
TPageView::TPlace TPageView::PlaceAtTop() const
{
    if (FSizes.empty())
        return {};
    const double top = verticalScrollBar()->value();
    const int page = PageAtY(top);
    const QRectF rect = PageRect(page);
    return {page, rect.height() > 0 ? (top - rect.top()) / rect.height() : 0};
}

QRectF TPageView::PageRect(int Page) const
{
    if (Page < 1 || Page > PageCount())
        return {};
    const QSizeF size = FSizes[std::size_t(Page - 1)] * FScale;
    // Centres the page in the content or the view, whichever is wider: a page 400 wide in 816
    // starts at 208. The margin is at least the gap.
    const double left = std::max(Gap, (std::max(FContentWidth, double(viewport()->width())) - size.width()) / 2);
    return {QPointF(left, FTops[std::size_t(Page - 1)]), QSizeF(std::ceil(size.width()), std::ceil(size.height()))};
}

int TPageView::PageAtY(double Y) const
{
    // The page whose area, with the gap below it, holds Y.
    const auto above = std::upper_bound(FTops.begin(), FTops.end(), Y);
    // The number of tops at or above Y is the page number. With tops 8 and 1016, Y = 1010 gives
    // page 1 and Y = 1016 page 2; Y = 0 counts none and is raised to 1. With no pages the result
    // is still 1, so callers test FSizes first.
    return std::clamp(int(above - FTops.begin()), 1, std::max(1, PageCount()));
}

QRectF TPageView::ContentRect(int Page, const QRectF &Box) const
{
    const QRectF rect = PageRect(Page);
    return {rect.topLeft() + Box.topLeft() * FScale, Box.size() * FScale};
}

QPointF TPageView::Origin() const
{
    return {double(horizontalScrollBar()->value()), double(verticalScrollBar()->value())};
}

void TPageView::UpdateCurrentPage()
{
    // The page at the middle of the view counts as the current one, not the one at its upper edge;
    // 0 stands for no pages.
    const int page = FSizes.empty() ? 0 : PageAtY(verticalScrollBar()->value() + viewport()->height() / 2.0);
    if (page == FCurrentPage)
        return;
    FCurrentPage = page;
    Q_EMIT CurrentPageChanged(page);
}

// ---- drawing ----

void TPageView::RequestPages()
{
    if (!FRenderer || FSizes.empty())
        return;
    const double top = verticalScrollBar()->value();
    const int first = PageAtY(top);
    const int last = PageAtY(top + viewport()->height());
    // The pages on screen first, from the middle one out, then the next and
    // the one before.
    std::vector<int> pages;
    // With pages 3 to 5 on screen and 4 in the middle, the order becomes 4, 3, 5, 6, 2. The thread
    // takes jobs from the front, so this is also the order of drawing.
    for (int page = FCurrentPage; page >= first && page >= 1; --page)
        pages.push_back(page);
    for (int page = FCurrentPage + 1; page <= last; ++page)
        pages.push_back(page);
    for (int step = 1; step <= Prefetch; ++step) {
        if (last + step <= PageCount())
            pages.push_back(last + step);
        if (first - step >= 1)
            pages.push_back(first - step);
    }
    std::vector<TRenderer::TJob> jobs;
    for (int page : pages)
        if (!PageDrawn(page))
            jobs.push_back({page, FScale, FLook, FInverted, FTint});
    // Sent even when the list is empty, since that takes back jobs for pages no longer wanted.
    FRenderer->Want(std::move(jobs));
    // Pages far from the screen give their memory back.
    for (auto it = FDrawn.begin(); it != FDrawn.end();)
        it = it->first < first - KeepAround || it->first > last + KeepAround ? FDrawn.erase(it) : std::next(it);
}

void TPageView::TakeDrawn(int Page, double Scale, int Look, const QImage &Image)
{
    // A page that could not be drawn is dropped without a repaint. A repaint would ask for it
    // again at once and go round without end.
    if (Page < 1 || Page > PageCount() || Image.isNull())
        return;
    // Stored whatever its scale and look; PageDrawn tells whether it fits the present ones, and
    // until a fitting one comes it is shown stretched.
    FDrawn[Page] = {Image, Scale, Look};
    viewport()->update();
}

void TPageView::paintEvent(QPaintEvent *)
{
    QPainter painter(viewport());
    painter.fillRect(viewport()->rect(), QColor(0x5A, 0x5A, 0x5A));
    if (FSizes.empty())
        return;
    const QPointF origin = Origin();
    const double top = origin.y();
    const int first = PageAtY(top);
    const int last = PageAtY(top + viewport()->height());
    const QColor paper = Shown(Qt::white);
    for (int page = first; page <= last; ++page) {
        const QRectF rect = PageRect(page).translated(-origin);
        const auto drawn = FDrawn.find(page);
        if (drawn != FDrawn.end())
            // A page drawn at another size or look stands in until its new
            // picture comes.
            painter.drawImage(rect, drawn->second.Image);
        else
            painter.fillRect(rect, paper);
        // Marks go over the picture or the blank paper alike, so words can be marked before their
        // page is drawn.
        DrawMarks(painter, page, rect);
        const auto note = FNotes.find(page);
        if (note != FNotes.end()) {
            QFont font = painter.font();
            // The note grows with the page but stays readable when it is small: at scale 1.5 the
            // text is 21 pixels high in a strip of 52.5, and below 12 it does not go.
            font.setPixelSize(std::max(12, int(14 * FScale)));
            painter.setFont(font);
            const QRectF band(rect.left(), rect.top() + rect.height() * 0.08, rect.width(), font.pixelSize() * 2.5);
            painter.fillRect(band, Shown(QColor(0xEE, 0xEE, 0xEE)));
            painter.setPen(Shown(Qt::black));
            painter.drawText(band, Qt::AlignCenter, note->second);
        }
    }
    // Every paint ends by asking for the pages it lacked, so scrolling, zooming and a new look
    // only have to cause a repaint.
    RequestPages();
}

std::vector<QRectF> TPageView::BandLines(int Page) const
{
    // The band's words on a page, joined into one box per line so that the
    // gaps between words are banded too.
    std::vector<QRectF> lines;
    const auto found = FWords.find(Page);
    if (FBand.first > FBand.second || found == FWords.end())
        return lines;
    std::vector<TWordSpot> spots;
    for (const TWordSpot &spot : found->second)
        if (spot.Word >= FBand.first && spot.Word <= FBand.second)
            spots.push_back(spot);
    // Lines are built by going through the words in reading order, which the stored list is not
    // relied on to have.
    std::sort(spots.begin(), spots.end(), [](const TWordSpot &A, const TWordSpot &B) { return A.Word < B.Word; });
    for (const TWordSpot &spot : spots) {
        if (!lines.empty()) {
            QRectF &line = lines.back();
            const double overlap = std::min(line.bottom(), spot.Box.bottom()) - std::max(line.top(), spot.Box.top());
            // A word joins the line when they overlap by more than half the lower of the two
            // heights. A line from 100 to 112 takes a word from 101 to 113 (overlap 11, more than
            // 6), while one from 115 to 127 starts a new box. A word left of the line's start also
            // begins a new one.
            if (overlap > 0.5 * std::min(line.height(), spot.Box.height()) && spot.Box.left() >= line.left()) {
                line = line.united(spot.Box);
                continue;
            }
        }
        lines.push_back(spot.Box);
    }
    return lines;
}

// Draws the sentence band first, then the selection, then the spoken word, so the smaller marks
// lie on top of the band.
void TPageView::DrawMarks(QPainter &Painter, int Page, const QRectF &Rect)
{
    const auto onPage = [&](const QRectF &Box) {
        return QRectF(Rect.topLeft() + Box.topLeft() * FScale, Box.size() * FScale);
    };
    const QColor paper = Shown(Qt::white);
    const QColor ink = Shown(Qt::black);
    const bool darkPage = FInverted;
    const std::vector<QRectF> band = BandLines(Page);
    if (!band.empty()) {
        // Multiplied over a light page, lightening a dark one: the print
        // stays as it is and the paper takes the band's colour.
        Painter.save();
        // Multiplying leaves black at black, and lightening keeps the brighter value of each
        // channel, so light print on a dark page stays.
        Painter.setCompositionMode(darkPage ? QPainter::CompositionMode_Lighten : QPainter::CompositionMode_Multiply);
        const QColor color = TSentenceBand::ColorFor(paper, ink);
        for (const QRectF &line : band)
            Painter.fillRect(onPage(line.adjusted(-1, -1, 1, 1)), color);
        // The normal mode has to be back before DrawHighlight, which draws a patch of the page
        // that must cover what is there.
        Painter.restore();
    }
    const auto words = FWords.find(Page);
    if (FSelection.first <= FSelection.second && words != FWords.end())
        for (const TWordSpot &spot : words->second)
            if (spot.Word >= FSelection.first && spot.Word <= FSelection.second)
                DrawHighlight(Painter, Page, Rect, spot.Box);
    for (const TPageMark &box : FWord)
        if (box.Page == Page)
            DrawHighlight(Painter, Page, Rect, box.Box);
}

void TPageView::DrawHighlight(QPainter &Painter, int Page, const QRectF &Rect, const QRectF &Box)
{
    // As on course pages: black print on the highlight's yellow, whatever
    // the page's look. The word's picture is taken back to its own colours
    // and multiplied with the yellow.
    const QRectF target(Rect.topLeft() + Box.adjusted(-1, -1, 1, 1).topLeft() * FScale,
                        Box.adjusted(-1, -1, 1, 1).size() * FScale);
    const auto drawn = FDrawn.find(Page);
    Painter.save();
    if (drawn != FDrawn.end() && (FInverted || FTint.isValid())) {
        const QImage &image = drawn->second.Image;
        // Picture pixels for each pixel on screen. It is not 1 while a picture of another size
        // stands in: one 800 wide shown 920 wide gives about 0.87.
        const double ratio = image.width() / std::max(1.0, Rect.width());
        const QRect source = QRectF(target.translated(-Rect.topLeft()).topLeft() * ratio, target.size() * ratio)
                                 .toAlignedRect()
                                 .intersected(image.rect());
        QImage patch = image.copy(source).convertToFormat(QImage::Format_RGB32);
        // The inversion went on last, so it comes off first; applying it again undoes it.
        if (FInverted)
            ApplyLook(patch, true, QColor());
        if (FTint.isValid()) {
            // The tint taken off again: the paper comes back to white.
            const QRgb tint = FTint.rgb();
            for (int y = 0; y < patch.height(); ++y) {
                auto *line = reinterpret_cast<QRgb *>(patch.scanLine(y));
                // Divides where Tinted multiplied: paper of 200 under a tint channel of 200 comes
                // back to 255. The lower bound of 1 avoids a division by zero, and the upper one
                // keeps rounding from passing 255.
                for (int x = 0; x < patch.width(); ++x)
                    line[x] = qRgb(std::min(255, qRed(line[x]) * 255 / std::max(1, qRed(tint))),
                                   std::min(255, qGreen(line[x]) * 255 / std::max(1, qGreen(tint))),
                                   std::min(255, qBlue(line[x]) * 255 / std::max(1, qBlue(tint))));
            }
        }
        // The patch goes where its whole source pixels lie, not exactly on the target, so the word
        // does not shift against the page around it.
        Painter.drawImage(QRectF(Rect.topLeft() + QPointF(source.topLeft()) / ratio, QSizeF(source.size()) / ratio),
                          patch);
    } else if (drawn == FDrawn.end()) {
        // With no picture yet, white is laid down so that the highlight has its plain colour and
        // not one mixed with the toned paper.
        Painter.fillRect(target, Qt::white);
    }
    Painter.setCompositionMode(QPainter::CompositionMode_Multiply);
    Painter.fillRect(target, TWebBrowser::HighlightColor());
    Painter.restore();
}

// ---- events ----

void TPageView::resizeEvent(QResizeEvent *Event)
{
    // Taken before Layout computes new tops and scale, so the same part of the page stays at the
    // upper edge after the width changes.
    const TPlace keep = PlaceAtTop();
    QAbstractScrollArea::resizeEvent(Event);
    Layout(keep);
}

void TPageView::scrollContentsBy(int, int)
{
    // Replaces the base class's handling of a scroll: the whole viewport is repainted from the new
    // scroll bar values, and that paint asks for the pages now in view.
    UpdateCurrentPage();
    viewport()->update();
}

void TPageView::keyPressEvent(QKeyEvent *Event)
{
    // Home and End count with the numeric keypad too, but with Ctrl, Shift or Alt they go on to
    // the base class like the other keys.
    if (Event->modifiers() == Qt::NoModifier || Event->modifiers() == Qt::KeypadModifier) {
        if (Event->key() == Qt::Key_Home) {
            verticalScrollBar()->setValue(0);
            return;
        }
        if (Event->key() == Qt::Key_End) {
            verticalScrollBar()->setValue(verticalScrollBar()->maximum());
            return;
        }
    }
    QAbstractScrollArea::keyPressEvent(Event);
}

void TPageView::mousePressEvent(QMouseEvent *Event)
{
    if (Event->button() != Qt::LeftButton)
        return QAbstractScrollArea::mousePressEvent(Event);
    // The word under the press is the fixed end of a drag; -1 means the press missed the words and
    // moving the mouse selects nothing.
    FDragAnchor = WordAt(Event->position().toPoint());
    if (FDragAnchor >= 0) {
        ShowSelection(FDragAnchor, FDragAnchor);
        Q_EMIT SelectionDragged(FDragAnchor, FDragAnchor);
    } else if (FSelection.first <= FSelection.second) {
        ShowSelection(0, -1);
        Q_EMIT SelectionDragged(0, -1);
    }
}

void TPageView::mouseMoveEvent(QMouseEvent *Event)
{
    if (FDragAnchor < 0 || !(Event->buttons() & Qt::LeftButton))
        return QAbstractScrollArea::mouseMoveEvent(Event);
    const int word = WordAt(Event->position().toPoint());
    // Over a place without a word the selection stays as it last was, and the drag goes on.
    if (word < 0)
        return;
    // Dragging backwards works too: from word 12 to word 9 gives 9 to 12. The signal goes out only
    // when the range changes, not at each movement.
    const std::pair<int, int> selection{std::min(FDragAnchor, word), std::max(FDragAnchor, word)};
    if (selection != FSelection) {
        ShowSelection(selection.first, selection.second);
        Q_EMIT SelectionDragged(selection.first, selection.second);
    }
}

void TPageView::mouseReleaseEvent(QMouseEvent *Event)
{
    // Ends the drag and leaves the selection in place.
    if (Event->button() == Qt::LeftButton)
        FDragAnchor = -1;
    QAbstractScrollArea::mouseReleaseEvent(Event);
}

void TPageView::contextMenuEvent(QContextMenuEvent *Event)
{
    // Sent with -1 when no word is under the pointer, so the receiver has to test for it.
    Q_EMIT WordMenuRequested(WordAt(Event->pos()), Event->globalPos());
}
