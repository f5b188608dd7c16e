/*
 * Turns a spot on a page shown in a text browser into a stretch of text to read aloud, from a word
 * to the end of the page or just that word's sentence. An event filter catches context menus and
 * Ctrl+left clicks, finds the word under the mouse or text cursor, and hands a start and end
 * position to the read handler. Lookups fetch the document afresh through Page(), so they yield
 * nothing while the browser and the engine hold different pages. Positions are character offsets
 * into the document's text, and an end not beyond its start means nothing to read.
 */
#include "ReadFromHere.h"

#include "HtmlDocument.h"

#include <QAbstractTextDocumentLayout>
#include <QAction>
#include <QContextMenuEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextBrowser>
#include <QTextLayout>

#include <algorithm>

// The browser is also the QObject parent, so this object goes when the browser does. Both widgets
// are filtered because mouse events arrive at the viewport, while a context menu event can also
// reach the browser itself.
TReadFromHere::TReadFromHere(QTextBrowser *Browser, TDocumentSource Document, TReadHandler Read)
    : QObject(Browser),
      FBrowser(Browser),
      FViewport(Browser->viewport()),
      FDocument(std::move(Document)),
      FRead(std::move(Read))
{
    FViewport->installEventFilter(this);
    FBrowser->installEventFilter(this);
}

std::shared_ptr<THtmlDocument> TReadFromHere::Page() const
{
    std::shared_ptr<THtmlDocument> doc = FDocument ? FDocument() : nullptr;
    // Only the page shown and taken by the engine: between a page change and
    // the page-loaded step the browser shows a page the engine does not have.
    if (!doc || doc->View() != dynamic_cast<IPageView *>(FBrowser) || &doc->TextDocument() != FBrowser->document())
        return nullptr;
    return doc;
}

std::optional<std::pair<int, int>> TReadFromHere::WordAtPosition(int Position) const
{
    // The position must be on a character: in a text of length 10, 0 to 9 can match, while -1 and
    // 10 give no word. Callers rely on this and pass positions unchecked.
    const std::shared_ptr<THtmlDocument> doc = Page();
    if (!doc || Position < 0 || Position >= doc->TextLength())
        return std::nullopt;
    const auto [start, end] = doc->WordAt(Position);
    const QString text = doc->TextOf(start, end);
    // A word is something the voice says: not a blank, an image or a dash.
    if (!std::any_of(text.begin(), text.end(), [](QChar C) { return C.isLetterOrNumber(); }))
        return std::nullopt;
    return std::make_pair(start, end);
}

std::optional<std::pair<int, int>> TReadFromHere::WordAtPoint(const QPoint &ViewportPoint) const
{
    if (!Page())
        return std::nullopt;
    // Hit testing works in document coordinates, so the scroll offsets are added: a click at y 40
    // with the page scrolled by 600 tests y 640.
    const QPointF point(ViewportPoint.x() + FBrowser->horizontalScrollBar()->value(),
                        ViewportPoint.y() + FBrowser->verticalScrollBar()->value());
    QTextDocument *text = FBrowser->document();
    int position = text->documentLayout()->hitTest(point, Qt::ExactHit);
    if (position < 0)
        return std::nullopt;
    // The hit is the cursor place nearest the point: when it lies right of
    // the point, the point is on the character before it.
    const QTextBlock block = text->findBlock(position);
    if (block.isValid() && block.layout() != nullptr && position > block.position()) {
        const int inBlock = position - block.position();
        // Line lookups count from the start of the block, and cursorToX from the layout's left
        // edge, hence the two conversions. For a click on the right half of character 7 the hit is
        // 8, whose x lies beyond the point, so the position goes back to 7.
        const QTextLine line = block.layout()->lineForTextPosition(inBlock);
        if (line.isValid() && line.cursorToX(inBlock) + block.layout()->position().x() > point.x())
            --position;
    }
    return WordAtPosition(position);
}

std::pair<int, int> TReadFromHere::FromHere(int Position) const
{
    const std::shared_ptr<THtmlDocument> doc = Page();
    if (!doc)
        return {0, 0};
    const auto word = WordAtPosition(Position);
    return {word ? word->first : Position, doc->TextLength()};
}

std::pair<int, int> TReadFromHere::ThisSentence(int Position) const
{
    const std::shared_ptr<THtmlDocument> doc = Page();
    if (!doc)
        return {0, 0};
    return doc->SentenceAt(Position);
}

QMenu *TReadFromHere::CreateMenu(const QPoint &ViewportPoint, bool Keyboard)
{
    std::optional<std::pair<int, int>> word;
    QPoint at = ViewportPoint;
    if (Keyboard) {
        // With a selection, its start decides the word. A cursor just after a word's last letter
        // may stand on a blank, so the character before is tried too; at cursor 0 that is -1,
        // which finds nothing.
        const int cursor = FBrowser->textCursor().selectionStart();
        word = WordAtPosition(cursor);
        if (!word)
            word = WordAtPosition(cursor - 1);
        at = FBrowser->cursorRect().center();
    } else {
        word = WordAtPoint(ViewportPoint);
    }
    const QPoint inDocument(at.x() + FBrowser->horizontalScrollBar()->value(),
                            at.y() + FBrowser->verticalScrollBar()->value());
    QMenu *menu = FBrowser->createStandardContextMenu(inDocument);
    menu->setObjectName(QStringLiteral("PageMenu"));
    menu->setAccessibleName(QStringLiteral("Menu della pagina"));
    // Null when the standard menu is empty; insertAction then appends, and no separator is needed.
    QAction *first = menu->actions().value(0);
    auto *fromHere = new QAction(TextFromHere(), menu);
    fromHere->setObjectName(QStringLiteral("ActionReadFromHere"));
    fromHere->setToolTip(QStringLiteral("Leggi dalla parola indicata fino alla fine della pagina"));
    auto *sentence = new QAction(TextThisSentence(), menu);
    sentence->setObjectName(QStringLiteral("ActionReadSentence"));
    sentence->setToolTip(QStringLiteral("Leggi soltanto la frase della parola indicata"));
    fromHere->setEnabled(word.has_value());
    sentence->setEnabled(word.has_value());
    if (word) {
        // Only the position is kept. The range is worked out when the action is triggered, so if
        // the page is no longer available by then, {0, 0} comes back and nothing is read.
        const int position = word->first;
        connect(fromHere, &QAction::triggered, this, [this, position] {
            const auto [start, end] = FromHere(position);
            if (end > start)
                FRead(start, end);
        });
        connect(sentence, &QAction::triggered, this, [this, position] {
            const auto [start, end] = ThisSentence(position);
            if (end > start)
                FRead(start, end);
        });
    }
    menu->insertAction(first, fromHere);
    menu->insertAction(first, sentence);
    if (first != nullptr)
        menu->insertSeparator(first);
    return menu;
}

bool TReadFromHere::eventFilter(QObject *Watched, QEvent *Event)
{
    // Only these two events touch the browser: the others also come while the
    // browser is being destroyed, when it is no longer a browser.
    if (Event->type() != QEvent::ContextMenu && Event->type() != QEvent::MouseButtonPress)
        return QObject::eventFilter(Watched, Event);
    const bool onViewport = Watched == FViewport;
    if (Event->type() == QEvent::ContextMenu && (onViewport || Watched == FBrowser)) {
        auto *context = static_cast<QContextMenuEvent *>(Event);
        // An event sent to the browser itself has a position relative to that widget, not the
        // viewport, so it is handled like the keyboard case, from the text cursor.
        const bool keyboard = context->reason() == QContextMenuEvent::Keyboard || !onViewport;
        QMenu *menu = CreateMenu(context->pos(), keyboard);
        // popup() returns at once, so the menu has to delete itself when closed.
        menu->setAttribute(Qt::WA_DeleteOnClose);
        const QPoint global =
            keyboard ? FBrowser->viewport()->mapToGlobal(FBrowser->cursorRect().center()) : context->globalPos();
        menu->popup(global);
        return true;
    }
    if (onViewport && Event->type() == QEvent::MouseButtonPress) {
        auto *mouse = static_cast<QMouseEvent *>(Event);
        if (mouse->button() == Qt::LeftButton && (mouse->modifiers() & Qt::ControlModifier)) {
            // A Ctrl+click that hits no word goes on to the browser as usual; one that does is
            // consumed here.
            if (const auto word = WordAtPoint(mouse->position().toPoint())) {
                const auto [start, end] = FromHere(word->first);
                FRead(start, end);
                return true;
            }
        }
    }
    return QObject::eventFilter(Watched, Event);
}
