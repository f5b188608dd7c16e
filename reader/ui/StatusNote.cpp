/*
 * Shows one label over the foot of its parent widget and hides it when a single-shot timer runs
 * out; a new text replaces the old one and restarts the timer, so it gets its full time.
 */
#include "StatusNote.h"

#include <QAccessible>
#include <QEvent>
#include <QTimer>

#include <algorithm>

TStatusNote::TStatusNote(QWidget *Area) : QLabel(Area), FTimer(new QTimer(this))
{
    setObjectName(QStringLiteral("StatusNote"));
    setAccessibleName(QStringLiteral("Avviso"));
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setFocusPolicy(Qt::NoFocus);
    setWordWrap(true);
    setMargin(8);
    // Black on a light yellow: about 19:1.
    setStyleSheet(QStringLiteral("QLabel#StatusNote { color: #000000; background: #FFF4C2; border: 1px solid #8A6E00; "
                                 "border-radius: 4px; font-size: 12pt; }"));
    hide();
    FTimer->setSingleShot(true);
    FTimer->setInterval(ShownMilliseconds);
    connect(FTimer, &QTimer::timeout, this, &TStatusNote::Hide);
    Area->installEventFilter(this);
}

void TStatusNote::Show(const QString &Text)
{
    setText(Text);
    // Placed after setText, because the size is worked out from the text.
    PlaceAtFoot();
    show();
    raise();
    FTimer->start();
    QAccessibleEvent event(this, QAccessible::Alert);
    QAccessible::updateAccessibility(&event);
}

void TStatusNote::Hide()
{
    FTimer->stop();
    hide();
}

void TStatusNote::PlaceAtFoot()
{
    const QWidget *area = parentWidget();
    // The area's limit wins over the minimum of 240: a hint of 150 gives 240 in an area 800 wide,
    // but 168 in one 200 wide.
    const int width = std::min(area->width() - 32, std::max(240, sizeHint().width()));
    const int height = heightForWidth(width) > 0 ? heightForWidth(width) : sizeHint().height();
    setGeometry((area->width() - width) / 2, area->height() - height - 24, width, height);
}

bool TStatusNote::eventFilter(QObject *Watched, QEvent *Event)
{
    // A hidden note needs no move, since Show places it again.
    if (Watched == parentWidget() && Event->type() == QEvent::Resize && isVisible())
        PlaceAtFoot();
    return QLabel::eventFilter(Watched, Event);
}
