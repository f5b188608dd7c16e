// BookChapters.h - an EPUB book in the window: its chapters shown one by one
// in the browser, as course pages are, the "Capitoli" menu and Ctrl+G
// ("Vai al capitolo…") to move between them, reading on from one chapter into
// the next, and where the student stopped (chapter and word) kept per book.
//
// The chapters are read from the book's archive (TEpubPages); links between
// them stay in the book. What the book skipped (a missing chapter, a name
// outside the archive) is told once, when it opens; a book that does not
// open leaves the page shown as it was.
#pragma once

#include "CourseLinks.h"

#include <QObject>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>

class QAction;
class QActionGroup;
class QMenu;
class QWidget;
class TEpubBook;
class TEpubPages;
class THtmlDocument;
class TReadingEngine;
class TSettingsStore;
class TWebBrowser;

class TBookChapters : public QObject {
    Q_OBJECT
public:
    // Asks for a chapter among Titles, starting at Current; nothing when
    // the student gave up.
    using TAskChapter = std::function<std::optional<int>(const QStringList &Titles, int Current)>;

    TBookChapters(QWidget *Window, TWebBrowser *Browser, TReadingEngine &Engine,
                  std::function<void(const QString &)> ReportError, std::function<bool(const QString &)> Ask);
    ~TBookChapters() override;

    // Where places are kept (null: nothing is kept or offered).
    void SetStore(TSettingsStore *Store) { FStore = Store; }
    // Null: Qt's input dialog.
    void SetAskChapter(TAskChapter Ask) { FAskChapter = std::move(Ask); }

    // Opens the EPUB file at Path and shows its first chapter; false (the
    // page shown stays, the student told why) when it does not open.
    bool Open(const QString &Path);
    const TEpubBook *Book() const;
    QString Path() const { return FPath; }
    // The chapter the browser shows; -1 when it shows none of the book's.
    int Chapter() const;
    bool Shown() const { return Chapter() >= 0; }

    // "Capitoli" (in the window menu while a book is open) and its first
    // entry, "Vai al capitolo…" (Ctrl+G while a chapter is shown).
    QMenu *Menu() const { return FMenu; }
    QAction *ActionGoTo() const { return FGoTo; }
    // Shows the chapter, at a place within it when Fragment is given.
    void GoToChapter(int Chapter, const QString &Fragment = QString());
    // Ctrl+G: asks for a chapter and goes there.
    void AskAndGo();

    // Links: the book's own addresses are decided here.
    bool Serves(const QUrl &Url) const;
    CourseLinks::TDecision Decide(const QUrl &Url) const;

    // A reading came to its end: true when the book reads on, the next
    // chapter being shown and read once taken (ReadRequested).
    bool ReadOn();
    // The window took the browser's page (its document is the engine's).
    void PageTaken();
    // Keeps where the student stopped; AtEnd: the book was read to its end.
    void KeepPlace(bool AtEnd = false);

Q_SIGNALS:
    // The page about to be shown is to be read as soon as it is taken.
    void ReadRequested();

protected:
    bool eventFilter(QObject *Watched, QEvent *Event) override;

private:
    void FillMenu();
    void ShowState();
    void OfferPlace();
    void RestoreWord(int Word);
    std::shared_ptr<THtmlDocument> ShownDocument() const;

    QWidget *FWindow;
    TWebBrowser *FBrowser;
    TReadingEngine &FEngine;
    std::function<void(const QString &)> FReportError;
    std::function<bool(const QString &)> FAsk;
    TAskChapter FAskChapter;
    TSettingsStore *FStore = nullptr;
    QMenu *FMenu = nullptr;
    QAction *FGoTo = nullptr;
    QActionGroup *FEntries = nullptr;
    std::shared_ptr<TEpubPages> FPages;
    QString FPath;
    QString FKey;               // the book's content key; empty: nothing is kept
    bool FOfferPending = false; // the kept place is offered once the first chapter is taken
    int FRestoreChapter = -1;   // a kept place to show once its chapter is taken
    int FRestoreWord = -1;
    // The word last highlighted in the book: its chapter and page place.
    std::shared_ptr<THtmlDocument> FWordDocument;
    int FWordChapter = -1;
    int FWordStart = -1;
};
