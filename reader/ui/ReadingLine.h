// ReadingLine.h - the spoken line kept in view, and the reading focus.
//
// While the voice reads a page or a text of the student's own, the line of
// the spoken word stays in the middle third of the view: when the word
// leaves it, the view scrolls so that its line is in the middle (near the
// page's end the page gets room below it, so that the last line is never at
// the view's bottom edge).
//
// "Riga di lettura" (in "Aspetto del testo") dims everything but the spoken
// line, or the spoken line with the one above and the one below, and
// follows the voice; a pause keeps it on the paused word. The dimming is a
// veil of the page's own shown background (normal, swapped or tinted) laid
// over the rest of the view: the focused lines keep the page's colours, and
// so their contrast, exactly; the rest stays faintly readable. It changes
// nothing of the page, its text, its positions or its selection.
//
// The choice is kept in the settings file: key ReadingLine of section
// Reader, 0 (none), 1 or 3 lines; anything else reads as none.
#pragma once

#include <QColor>
#include <QObject>
#include <QPointer>
#include <QRect>

#include <memory>
#include <utility>

class QAction;
class QMenu;
class QTextEdit;
class QWidget;
class THtmlDocument;
class TSettingsStore;

class TReadingLine : public QObject {
    Q_OBJECT
public:
    // View: the browser showing the pages; MenuParent owns the menu.
    TReadingLine(QTextEdit *View, QWidget *MenuParent, QObject *Parent = nullptr);
    ~TReadingLine() override;

    // The "Riga di lettura" submenu: "Nessuna", "Una riga", "Tre righe".
    QMenu *Menu() const { return FMenu; }
    QAction *ActionLines(int Lines) const;

    // 0 (no focus), 1 or 3; other values count as 0. Emits Changed() when
    // it differs.
    void SetLines(int Lines);
    int Lines() const { return FLines; }

    // The word [Start, End) of Doc is spoken (or paused on): its line is
    // brought into the middle third, and focused when the focus is on.
    void ShowAt(const std::shared_ptr<THtmlDocument> &Doc, int Start, int End);
    // No spoken word (the reading ended or stopped, another page): nothing
    // is dimmed.
    void Clear();

    // The focused lines in the view's viewport coordinates; empty when
    // nothing is dimmed.
    QRect FocusRect() const;
    // The veil over the rest of the view for a page of this background.
    static QColor VeilFor(const QColor &Background);
    // How much of the page's background the veil lays over the text.
    static constexpr double VeilOpacity = 0.6;

    void Restore(const TSettingsStore &Store);
    void Save(TSettingsStore &Store) const;

Q_SIGNALS:
    // The student chose another focus.
    void Changed();

protected:
    bool eventFilter(QObject *Watched, QEvent *Event) override;

private:
    class TVeil;
    void KeepInMiddleThird();
    void UpdateVeil();
    QRect LinesRect(int Count) const;

    QTextEdit *FView;
    QWidget *FViewport; // the view's, watched for its size
    TVeil *FVeil;
    QMenu *FMenu;
    QAction *FNone, *FOne, *FThree;
    int FLines = 0;
    std::weak_ptr<THtmlDocument> FDoc;
    std::pair<int, int> FWord{0, 0};
    bool FShown = false;
    QRect FDrawnFocus; // where the veil left the view clear last
};
