/*
 * Keeps the line of the spoken word in view and dims the rest of the page with a translucent veil.
 * ShowAt stores the word, scrolls its line into the middle third and refreshes the veil; SetLines
 * and Clear only refresh it. The veil holds no geometry of its own: when painting it asks
 * FocusRect, which derives the clear band from the stored word and the current scroll position.
 * Scrolling therefore has to come before drawing, and each scroll repaints. The page is held
 * weakly, so a page that has gone away simply leaves nothing dimmed.
 */
#include "ReadingLine.h"

#include "HtmlDocument.h"
#include "SettingsStore.h"

#include <QAction>
#include <QActionGroup>
#include <QEvent>
#include <QMenu>
#include <QPaintEvent>
#include <QPainter>
#include <QRegion>
#include <QScrollBar>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextEdit>
#include <QTextFrame>
#include <QTextFrameFormat>

#include <algorithm>

namespace {

const QString Section = QStringLiteral("Reader");
const QString Key = QStringLiteral("ReadingLine");

// Settings and callers may pass anything: 2 or -1 becomes 0, so FLines is only ever 0, 1 or 3.
int ValidLines(int Lines)
{
    return Lines == 1 || Lines == 3 ? Lines : 0;
}

// Above and below the line's own height, so that the focus does not cut
// the letters' ascenders and descenders.
constexpr int Padding = 2;

} // namespace

// Drawn over the browser's viewport, above the page; clicks and keys go
// through to the page.
class TReadingLine::TVeil : public QWidget {
public:
    TVeil(TReadingLine &Owner, QWidget *Parent) : QWidget(Parent), FOwner(Owner)
    {
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setAttribute(Qt::WA_NoSystemBackground);
        setFocusPolicy(Qt::NoFocus);
        hide();
    }
    QColor Colour;

protected:
    void paintEvent(QPaintEvent *) override
    {
        // The veil has the viewport's geometry, so the focus, given in viewport coordinates, can
        // be used here unconverted.
        const QRect focus = FOwner.FocusRect();
        if (focus.isEmpty())
            return;
        QPainter painter(this);
        // The focus spans the full width, so what is left is a band above and one below, either of
        // which may be missing.
        const QRegion veiled = QRegion(rect()).subtracted(QRegion(focus));
        for (const QRect &part : veiled)
            painter.fillRect(part, Colour);
    }

private:
    TReadingLine &FOwner;
};

TReadingLine::TReadingLine(QTextEdit *View, QWidget *MenuParent, QObject *Parent)
    : QObject(Parent), FView(View), FVeil(new TVeil(*this, View))
{
    FMenu = new QMenu(QString::fromUtf8("&Riga di lettura"), MenuParent);
    FMenu->setObjectName(QStringLiteral("MenuReadingLine"));
    FMenu->setToolTipsVisible(true);
    FMenu->menuAction()->setToolTip(
        QString::fromUtf8("Durante la lettura, il resto della pagina si attenua e resta chiara la riga letta"));
    auto *group = new QActionGroup(FMenu);
    group->setExclusive(true);
    const auto add = [this, group](const char *Text, int Lines) {
        QAction *action = FMenu->addAction(QString::fromUtf8(Text));
        action->setCheckable(true);
        group->addAction(action);
        // Connected to triggered, which setChecked does not emit, so SetLines can tick an entry
        // without being called again.
        connect(action, &QAction::triggered, this, [this, Lines] { SetLines(Lines); });
        return action;
    };
    FNone = add("&Nessuna", 0);
    FOne = add("&Una riga", 1);
    FThree = add("&Tre righe", 3);
    FNone->setChecked(true);

    FViewport = FView->viewport();
    FViewport->installEventFilter(this);
    // The focus is in viewport coordinates, so the same word has another rectangle after a scroll.
    // FDrawnFocus is renewed with it, so that UpdateVeil compares with what was really drawn.
    const auto scrolled = [this] {
        FDrawnFocus = FocusRect();
        FVeil->update();
    };
    connect(FView->verticalScrollBar(), &QScrollBar::valueChanged, this, scrolled);
    connect(FView->horizontalScrollBar(), &QScrollBar::valueChanged, this, scrolled);
}

TReadingLine::~TReadingLine() = default;

QAction *TReadingLine::ActionLines(int Lines) const
{
    switch (ValidLines(Lines)) {
    case 1:
        return FOne;
    case 3:
        return FThree;
    default:
        return FNone;
    }
}

// The menu entry is ticked even when the value stays the same, so menu and FLines agree whoever
// calls. The veil is already up to date when Changed() goes out.
void TReadingLine::SetLines(int Lines)
{
    Lines = ValidLines(Lines);
    ActionLines(Lines)->setChecked(true);
    if (Lines == FLines)
        return;
    FLines = Lines;
    UpdateVeil();
    Q_EMIT Changed();
}

void TReadingLine::ShowAt(const std::shared_ptr<THtmlDocument> &Doc, int Start, int End)
{
    // A page shown elsewhere, or no longer set in this view, is ignored: its positions would mean
    // nothing here. The null test matters, since a failed cast also gives null and would match a
    // page without a view.
    if (!Doc || Doc->View() == nullptr || Doc->View() != dynamic_cast<IPageView *>(FView) ||
        &Doc->TextDocument() != FView->document())
        return;
    FDoc = Doc;
    FWord = {Start, std::max(Start, End)};
    FShown = true;
    // Scrolls first, because the focus UpdateVeil computes depends on the scroll position. This
    // happens also with no focus chosen.
    KeepInMiddleThird();
    UpdateVeil();
}

void TReadingLine::Clear()
{
    FShown = false;
    FDoc.reset();
    UpdateVeil();
}

QRect TReadingLine::LinesRect(int Count) const
{
    QTextCursor at(FView->document());
    // characterCount counts the closing paragraph mark too, so the last valid cursor position is
    // one less; a word beyond it is clamped there.
    const int last = FView->document()->characterCount() - 1;
    at.setPosition(std::clamp(FWord.first, 0, std::max(last, 0)));
    QRect line = FView->cursorRect(at);
    // The neighbours are lines as laid out, not paragraphs. On the first or last line there is
    // none on one side, and min and max let the band only grow, so that side stays as it was.
    if (Count >= 3) {
        QTextCursor up(at);
        up.movePosition(QTextCursor::StartOfLine);
        if (up.movePosition(QTextCursor::Up))
            line.setTop(std::min(line.top(), FView->cursorRect(up).top()));
        QTextCursor down(at);
        down.movePosition(QTextCursor::EndOfLine);
        if (down.movePosition(QTextCursor::Down))
            line.setBottom(std::max(line.bottom(), FView->cursorRect(down).bottom()));
    }
    const QRect view = FView->viewport()->rect();
    return QRect(view.left(), line.top() - Padding, view.width(), line.height() + 2 * Padding);
}

QRect TReadingLine::FocusRect() const
{
    const std::shared_ptr<THtmlDocument> doc = FDoc.lock();
    if (FLines == 0 || !FShown || !doc || &doc->TextDocument() != FView->document())
        return {};
    return LinesRect(FLines);
}

// With the opacity at 0.6 the text below keeps about 40% of its difference from the background. A
// page without a valid background counts as white.
QColor TReadingLine::VeilFor(const QColor &Background)
{
    QColor veil = Background.isValid() ? Background : QColor(Qt::white);
    veil.setAlphaF(VeilOpacity);
    return veil;
}

// In a view 600 high the line must lie between 200 and 400; inside that range nothing scrolls, so
// the page does not jitter at every word.
void TReadingLine::KeepInMiddleThird()
{
    QScrollBar *bar = FView->verticalScrollBar();
    const int height = FView->viewport()->height();
    if (height <= 0)
        return;
    const auto lineOutside = [&] {
        const QRect line = LinesRect(1);
        return line.top() < height / 3 || line.bottom() > height * 2 / 3;
    };
    // A line centred at 450 in a view 600 high scrolls down by 150. The bar clamps the value, so
    // lines near the page's top stay where they are.
    const auto centre = [&] { bar->setValue(bar->value() + LinesRect(1).center().y() - height / 2); };
    if (!lineOutside())
        return;
    centre();
    // The page ends too soon to bring its last lines up: room below them,
    // as the page's bottom margin (its text and positions stay as they are).
    if (LinesRect(1).bottom() > height * 2 / 3 && bar->value() >= bar->maximum()) {
        QTextFrame *root = FView->document()->rootFrame();
        QTextFrameFormat format = root->frameFormat();
        // The margin is only ever enlarged, so a page gets it once for a given height and is not
        // laid out again at each word. The new layout raises the bar's maximum, and centring can
        // then succeed.
        if (format.bottomMargin() < height / 2.0) {
            format.setBottomMargin(height / 2.0);
            root->setFrameFormat(format);
            centre();
        }
    }
}

void TReadingLine::UpdateVeil()
{
    const std::shared_ptr<THtmlDocument> doc = FDoc.lock();
    const bool on = FLines > 0 && FShown && doc;
    if (!on) {
        FVeil->hide();
        return;
    }
    // Every tick tells the spoken word: the veil is drawn again only when
    // the focus moved or the page's colours changed.
    const QColor colour = VeilFor(doc->ShownBackground());
    const QRect focus = FocusRect();
    if (FVeil->isVisible() && colour == FVeil->Colour && focus == FDrawnFocus)
        return;
    FVeil->Colour = colour;
    FDrawnFocus = focus;
    // The event filter follows the viewport only while the veil is visible, so its geometry is set
    // anew each time it is drawn from here.
    FVeil->setGeometry(FView->viewport()->geometry());
    FVeil->show();
    FVeil->raise();
    FVeil->update();
}

bool TReadingLine::eventFilter(QObject *Watched, QEvent *Event)
{
    // Only the viewport's own moves: while the browser is being destroyed it
    // is no browser any more, and is not asked anything.
    if ((Event->type() == QEvent::Resize || Event->type() == QEvent::Move) && Watched == FViewport &&
        FVeil->isVisible())
        FVeil->setGeometry(FViewport->geometry());
    return QObject::eventFilter(Watched, Event);
}

// Goes through SetLines, so an odd stored value reads as none, and the menu and veil follow.
void TReadingLine::Restore(const TSettingsStore &Store)
{
    SetLines(Store.ReadInteger(Section, Key, 0));
}

void TReadingLine::Save(TSettingsStore &Store) const
{
    Store.WriteInteger(Section, Key, FLines);
}
