// ReadFromHere.h - start reading at a word of the page.
//
// A right click on a word (or the context-menu key, at the text cursor)
// offers "Leggi da qui" (from the word to the end of the page) and "Leggi
// questa frase" above the browser's own entries (Copia, Seleziona tutto...);
// Ctrl+click on a word starts reading there at once. What is read, and from
// where, goes to the Read handler as page positions [start, end); the reading
// itself is the engine's, with its highlight, pause and resume.
#pragma once

#include <QObject>
#include <QPoint>
#include <QString>

#include <functional>
#include <memory>
#include <optional>
#include <utility>

class QMenu;
class QWidget;
class QTextBrowser;
class THtmlDocument;

class TReadFromHere : public QObject {
    Q_OBJECT
public:
    using TReadHandler = std::function<void(int Start, int End)>;
    using TDocumentSource = std::function<std::shared_ptr<THtmlDocument>()>;

    // Document gives the page the reading engine works on (null before the
    // first one); menu entries and Ctrl+click act only on that page.
    TReadFromHere(QTextBrowser *Browser, TDocumentSource Document, TReadHandler Read);

    // The word [start, end) of the page under a point of the browser's
    // viewport; none over a blank, an image, or outside the text.
    std::optional<std::pair<int, int>> WordAtPoint(const QPoint &ViewportPoint) const;
    // What each entry reads, for the word at Position.
    std::pair<int, int> FromHere(int Position) const;
    std::pair<int, int> ThisSentence(int Position) const;

    // The page's context menu for a point of the viewport (or, with Keyboard,
    // for the text cursor), with the reading entries first; the caller shows
    // and deletes it.
    QMenu *CreateMenu(const QPoint &ViewportPoint, bool Keyboard);

    static QString TextFromHere() { return QStringLiteral("Leggi da &qui"); }
    static QString TextThisSentence() { return QStringLiteral("Leggi questa &frase"); }

protected:
    bool eventFilter(QObject *Watched, QEvent *Event) override;

private:
    std::shared_ptr<THtmlDocument> Page() const;
    std::optional<std::pair<int, int>> WordAtPosition(int Position) const;
    QTextBrowser *FBrowser;
    QWidget *FViewport; // the browser's viewport, where the mouse events come
    TDocumentSource FDocument;
    TReadHandler FRead;
};
