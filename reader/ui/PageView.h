// PageView.h - the pages of a book as printed, one below the other.
//
// Pages are fitted to the view's width and zoomed in steps from there. They
// are drawn on a thread of the view's own, only those on screen and next to
// it, so scrolling never waits: a page not drawn yet shows as blank paper
// until it is. Inverted colours turn the page's lightness round and keep its
// hues (black print on white becomes white on black, a red title stays
// red); a background tint colours the paper and leaves the print.
//
// Over the pages the view draws what the reading shows: the sentence band,
// the selection and the spoken word, in the colours of the course pages
// (the spoken word keeps its print readable whatever the page's colours).
// It knows the words only as numbered boxes on each page (SetPageWords):
// dragging over the page selects whole words, and a right click tells which
// word it was on. Boxes are in points from the page's top-left corner;
// pages are numbered from 1.
#pragma once

#include <QAbstractScrollArea>
#include <QColor>
#include <QImage>
#include <QRectF>
#include <QString>

#include <map>
#include <memory>
#include <vector>

class IPageImages;

// A word as the view knows it: its number in the document and a box of it.
// A word printed on two lines (or pages) has two.
struct TWordSpot {
    int Word = 0;
    QRectF Box;
};

// A box on a page, numbered from 1 as the view numbers pages (a document's
// TPageBox counts from 0).
struct TPageMark {
    int Page = 0;
    QRectF Box;
};

class TPageView : public QAbstractScrollArea {
    Q_OBJECT
public:
    explicit TPageView(QWidget *Parent = nullptr);
    ~TPageView() override;

    // Shows Pages from the first one (null: nothing); the words, marks and
    // notes of the pages before go.
    void SetPages(std::unique_ptr<IPageImages> Pages);
    int PageCount() const { return int(FSizes.size()); }
    // A page's words (in any order); a page's note, drawn across its top
    // ("Questa pagina è un'immagine"), empty for none.
    void SetPageWords(int Page, std::vector<TWordSpot> Words);
    void SetPageNote(int Page, const QString &Note);
    QString PageNote(int Page) const;

    // Zoom in steps of 15% from the width of the view (0).
    static constexpr int MinZoomStep = -4;
    static constexpr int MaxZoomStep = 8;
    int ZoomStep() const { return FZoomStep; }
    void SetZoomStep(int Step);
    // Pixels per point now.
    double Scale() const { return FScale; }

    // The page the middle of the view shows.
    int CurrentPage() const { return FCurrentPage; }
    void GoToPage(int Page);
    // Where a page's point is in the viewport now.
    QPointF ViewportPoint(int Page, QPointF Point) const;

    // The page's colours: inverted, and the paper's tint (invalid: white).
    void SetLook(bool Inverted, const QColor &Tint);
    bool Inverted() const { return FInverted; }
    // A colour as the page shows it under the current look.
    QColor Shown(const QColor &Color) const;
    // The look applied to a picture of a page, in place.
    static void ApplyLook(QImage &Image, bool Inverted, const QColor &Tint);

    // The spoken word (or syllable): its boxes; Follow scrolls so that the
    // first one stays in the middle third of the view. None: cleared.
    void ShowWord(const std::vector<TPageMark> &Boxes, bool Follow);
    // The sentence band over words [First, Last]; First > Last: none.
    void ShowBand(int First, int Last);
    // The selection, words [First, Last]; First > Last: none.
    void ShowSelection(int First, int Last);
    std::pair<int, int> Selection() const { return FSelection; }
    // The word at a point of the viewport; -1 when none is there.
    int WordAt(QPoint Point) const;
    // The first word whose box shows in the viewport; -1 when none.
    int FirstWordOnScreen() const;

    // Pages drawn and waiting to be shown, for tests and the bench.
    bool PageDrawn(int Page) const;

Q_SIGNALS:
    void CurrentPageChanged(int Page);
    // The student dragged over words [First, Last].
    void SelectionDragged(int First, int Last);
    // A right click on a word (-1 when on none), at a global position.
    void WordMenuRequested(int Word, QPoint Global);
    void ZoomChanged(int Step);

protected:
    void paintEvent(QPaintEvent *Event) override;
    void resizeEvent(QResizeEvent *Event) override;
    void scrollContentsBy(int Dx, int Dy) override;
    void keyPressEvent(QKeyEvent *Event) override;
    void mousePressEvent(QMouseEvent *Event) override;
    void mouseMoveEvent(QMouseEvent *Event) override;
    void mouseReleaseEvent(QMouseEvent *Event) override;
    void contextMenuEvent(QContextMenuEvent *Event) override;

private:
    class TRenderer;
    struct TDrawn {
        QImage Image;
        double Scale = 0;
        int Look = 0;
    };
    struct TPlace {
        int Page = 1;
        double Fraction = 0; // of the page's height at the top of the view
    };

    void Layout(const TPlace &Keep);
    TPlace PlaceAtTop() const;
    QRectF PageRect(int Page) const; // in content pixels
    int PageAtY(double Y) const;
    QRectF ContentRect(int Page, const QRectF &Box) const;
    QPointF Origin() const; // content pixel at the viewport's top-left
    void UpdateCurrentPage();
    void RequestPages();
    void TakeDrawn(int Page, double Scale, int Look, const QImage &Image);
    void DrawMarks(QPainter &Painter, int Page, const QRectF &Rect);
    void DrawHighlight(QPainter &Painter, int Page, const QRectF &Rect, const QRectF &Box);
    std::vector<QRectF> BandLines(int Page) const;

    std::unique_ptr<IPageImages> FPages;
    std::unique_ptr<TRenderer> FRenderer;
    std::vector<QSizeF> FSizes;
    std::vector<double> FTops; // content pixels
    double FScale = 1;
    double FContentWidth = 0;
    double FContentHeight = 0;
    int FZoomStep = 0;
    int FCurrentPage = 0;
    bool FInverted = false;
    QColor FTint;
    int FLook = 0; // changes with every change of look, so drawn pages go stale
    std::map<int, TDrawn> FDrawn;
    std::map<int, std::vector<TWordSpot>> FWords;
    std::map<int, QString> FNotes;
    std::vector<TPageMark> FWord;
    std::pair<int, int> FBand{0, -1};
    std::pair<int, int> FSelection{0, -1};
    int FDragAnchor = -1;
};
