/*
 * Runs an open EPUB as a series of browser pages and remembers the last word read in it. Open sets
 * the page source, key and menu, then navigates to chapter 0; the kept place is offered or
 * restored only in PageTaken, because the engine has the chapter's document only then. During
 * reading the WordHighlighted handler records document, chapter and position, and KeepPlace writes
 * them to the store on a pause, on a stop and on leaving the book. ReadOn queues the step into the
 * next chapter. Chapters count from 0 here but from 1 in the store.
 */
#include "BookChapters.h"

#include "BookPlaces.h"
#include "EpubBook.h"
#include "EpubPages.h"
#include "EpubPlace.h"
#include "HtmlDocument.h"
#include "ReadingEngine.h"
#include "WebBrowser.h"

#include <QAction>
#include <QActionGroup>
#include <QEvent>
#include <QFileInfo>
#include <QInputDialog>
#include <QMenu>
#include <QWidget>

TBookChapters::TBookChapters(QWidget *Window, TWebBrowser *Browser, TReadingEngine &Engine,
                             std::function<void(const QString &)> ReportError, std::function<bool(const QString &)> Ask)
    : QObject(Window),
      FWindow(Window),
      FBrowser(Browser),
      FEngine(Engine),
      FReportError(std::move(ReportError)),
      FAsk(std::move(Ask))
{
    FMenu = new QMenu(QString::fromUtf8("Cap&itoli"), Window);
    FMenu->setObjectName(QStringLiteral("ChaptersMenu"));
    FMenu->setToolTipsVisible(true);
    FMenu->menuAction()->setToolTip(QString::fromUtf8("I capitoli del libro aperto"));
    // Hidden until FillMenu has a book to list; from then on it stays, also while a course page is
    // shown.
    FMenu->menuAction()->setVisible(false);
    FGoTo = new QAction(QString::fromUtf8("&Vai al capitolo…"), this);
    FGoTo->setObjectName(QStringLiteral("ActionGoToChapter"));
    FGoTo->setToolTip(QString::fromUtf8("Scegli un capitolo del libro da leggere (Ctrl+G)"));
    FGoTo->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_G));
    FGoTo->setShortcutContext(Qt::WindowShortcut);
    // Ctrl+G is the PDF book's "Vai alla pagina…" while its pages are shown:
    // this one answers only while a chapter is.
    FGoTo->setEnabled(false);
    // Added to the window, so hiding the browser does not silence the shortcut. ShowState has to
    // disable the action itself, or two enabled actions would share Ctrl+G and Qt would trigger
    // neither.
    Window->addAction(FGoTo);
    connect(FGoTo, &QAction::triggered, this, &TBookChapters::AskAndGo);
    FEntries = new QActionGroup(this);
    FEntries->setExclusive(true);
    FBrowser->installEventFilter(this);

    connect(FBrowser, &TWebBrowser::NavigateComplete2, this, [this] {
        // Leaving the book for a page of the course keeps the place.
        if (!Shown())
            KeepPlace();
        ShowState();
    });
    // Words count only when the engine reads the very document on show. The shared pointer keeps
    // that document alive after the browser has moved on, so KeepPlace can still number the word
    // in it.
    connect(&FEngine, &TReadingEngine::WordHighlighted, this, [this](int Start, int) {
        const std::shared_ptr<THtmlDocument> shown = ShownDocument();
        if (!shown || FEngine.Document().get() != shown.get())
            return;
        FWordDocument = shown;
        FWordChapter = Chapter();
        FWordStart = Start;
    });
    connect(&FEngine, &TReadingEngine::PausedAt, this, [this] { KeepPlace(); });
    connect(&FEngine, &TReadingEngine::Stopped, this, [this] { KeepPlace(); });
}

TBookChapters::~TBookChapters() = default;

const TEpubBook *TBookChapters::Book() const
{
    return FPages ? &FPages->Book() : nullptr;
}

// Worked out from the browser's address at each call, so there is no stored chapter to fall out of
// step with links or other navigation.
int TBookChapters::Chapter() const
{
    return FPages && FBrowser->HasPage() ? FPages->ChapterOf(FBrowser->LocationURL()) : -1;
}

std::shared_ptr<THtmlDocument> TBookChapters::ShownDocument() const
{
    if (!Shown())
        return nullptr;
    try {
        return FBrowser->Document();
    } catch (const THtmlError &) {
        return nullptr;
    }
}

bool TBookChapters::Open(const QString &Path)
{
    TEpubOpened opened = TEpubBook::Open(Path);
    if (!opened.Book) {
        FReportError(opened.Message);
        return false;
    }
    // Has to come before FPath and FKey change: the word still recorded belongs to the previous
    // book and must be written under that book's key.
    KeepPlace();
    const QStringList notes = opened.Book->Notes();
    FPages = std::make_shared<TEpubPages>(std::shared_ptr<const TEpubBook>(std::move(opened.Book)));
    FPath = Path;
    // Without a store the key stays empty, which turns off both the offer and KeepPlace; SetStore
    // must therefore come before Open for places to be kept.
    FKey = FStore ? TBookPlaces::KeyOf(Path) : QString();
    FOfferPending = !FKey.isEmpty();
    FRestoreChapter = FRestoreWord = -1;
    FWordDocument.reset();
    FWordChapter = FWordStart = -1;
    FBrowser->SetPageSource(FPages);
    FillMenu();
    if (!notes.isEmpty())
        FReportError(QString::fromUtf8("Alcune parti del libro \"%1\" non si possono leggere:\n%2")
                         .arg(QFileInfo(Path).fileName(), notes.join(u'\n')));
    GoToChapter(0);
    return true;
}

void TBookChapters::FillMenu()
{
    // Deletes the entries the menu owns. FGoTo is owned by this object, so it survives and can be
    // added again.
    FMenu->clear();
    for (QAction *old : FEntries->actions())
        delete old;
    FMenu->addAction(FGoTo);
    FMenu->addSeparator();
    const TEpubBook &book = FPages->Book();
    for (const TEpubContentsEntry &entry : book.Contents()) {
        // Sections within a chapter are indented under it.
        QString text = QString(entry.Depth * 4, u' ') + entry.Title;
        // A single & in a menu text marks the shortcut letter and is not drawn; doubled, a title
        // such as "Luci & ombre" shows as written.
        text.replace(u'&', QStringLiteral("&&"));
        QAction *action = FMenu->addAction(text);
        action->setCheckable(true);
        action->setData(entry.Chapter);
        FEntries->addAction(action);
        const int chapter = entry.Chapter;
        const QString fragment = entry.Fragment;
        connect(action, &QAction::triggered, this, [this, chapter, fragment] { GoToChapter(chapter, fragment); });
    }
    FMenu->menuAction()->setVisible(true);
    FMenu->setTitle(QString::fromUtf8("Cap&itoli"));
}

void TBookChapters::ShowState()
{
    const int chapter = Chapter();
    FGoTo->setEnabled(chapter >= 0 && FBrowser->isVisibleTo(FWindow));
    bool checked = false;
    for (QAction *action : FEntries->actions()) {
        // A chapter and its sections carry the same chapter number, and only the first of them is
        // ticked: with entries for chapters 0, 1, 1, 2 and chapter 1 shown, the second entry.
        const bool here = !checked && action->data().toInt() == chapter;
        action->setChecked(here);
        checked = checked || here;
    }
    if (!checked && FEntries->checkedAction())
        FEntries->checkedAction()->setChecked(false);
}

bool TBookChapters::eventFilter(QObject *Watched, QEvent *Event)
{
    // The browser can be hidden without navigating, so the state of Ctrl+G has to follow these
    // events too. The event itself is passed on.
    if (Watched == FBrowser && (Event->type() == QEvent::Show || Event->type() == QEvent::Hide))
        ShowState();
    return QObject::eventFilter(Watched, Event);
}

void TBookChapters::GoToChapter(int Chapter, const QString &Fragment)
{
    // Out-of-range numbers are ignored silently: a book of 10 chapters takes 0 to 9.
    if (!FPages || Chapter < 0 || Chapter >= static_cast<int>(FPages->Book().Chapters().size()))
        return;
    FBrowser->Navigate(FPages->UrlOf(Chapter, Fragment).toString());
}

void TBookChapters::AskAndGo()
{
    if (!FPages)
        return;
    QStringList titles;
    for (const TEpubChapter &c : FPages->Book().Chapters())
        titles << c.Title;
    // With no chapter on show Chapter() is -1, and the list then starts at the first title.
    const int current = std::max(0, Chapter());
    std::optional<int> chosen;
    if (FAskChapter) {
        chosen = FAskChapter(titles, current);
    } else {
        bool given = false;
        const QString title = QInputDialog::getItem(FWindow, QString::fromUtf8("Vai al capitolo"),
                                                    QString::fromUtf8("Capitolo:"), titles, current, false, &given);
        if (given)
            chosen = static_cast<int>(titles.indexOf(title));
    }
    if (chosen && *chosen >= 0 && *chosen < titles.size())
        GoToChapter(*chosen);
}

bool TBookChapters::Serves(const QUrl &Url) const
{
    // Looks at the scheme alone, so it also claims addresses when no book is open; Decide answers
    // those with a refusal.
    return Url.scheme().compare(QLatin1String(TEpubPages::Scheme), Qt::CaseInsensitive) == 0;
}

CourseLinks::TDecision TBookChapters::Decide(const QUrl &Url) const
{
    if (!FPages) {
        CourseLinks::TDecision d;
        d.Action = CourseLinks::TAction::Refuse;
        d.Message = QString::fromUtf8("Questa pagina è di un altro libro, che ora non è aperto.");
        return d;
    }
    return FPages->Decide(Url);
}

bool TBookChapters::ReadOn()
{
    const std::shared_ptr<THtmlDocument> shown = ShownDocument();
    // A reading of the page (not of a selection) ends at the chapter's end;
    // its last word may have gone by without a highlight of its own.
    if (!shown || FEngine.Document().get() != shown.get() || FEngine.FromSelection())
        return false;
    const int chapter = Chapter();
    if (chapter + 1 >= static_cast<int>(FPages->Book().Chapters().size())) {
        KeepPlace(true);
        return false;
    }
    // The next chapter from its start is where the student goes on.
    if (FStore && !FKey.isEmpty())
        TBookPlaces(*FStore).Write(FKey, {chapter + 2, 0}, FPath);
    // Forgets the last word of the finished chapter; otherwise a KeepPlace on the engine's stop
    // would overwrite the place just written.
    FWordDocument.reset();
    FWordChapter = -1;
    // Queued: the engine is still inside its tick.
    QMetaObject::invokeMethod(
        this,
        [this, chapter] {
            // Emitted before the navigation, so that whoever listens knows the page is to be read
            // by the time it is taken.
            Q_EMIT ReadRequested();
            GoToChapter(chapter + 1);
        },
        Qt::QueuedConnection);
    return true;
}

void TBookChapters::PageTaken()
{
    ShowState();
    const int chapter = Chapter();
    if (chapter < 0)
        return;
    // Cleared before asking, so the question comes once per opened book. The return leaves a
    // restore in another chapter to the PageTaken of that chapter.
    if (FOfferPending) {
        FOfferPending = false;
        OfferPlace();
        return;
    }
    if (FRestoreChapter == chapter) {
        FRestoreChapter = -1;
        RestoreWord(FRestoreWord);
    }
}

void TBookChapters::OfferPlace()
{
    const std::optional<TBookPlace> kept = TBookPlaces(*FStore).Read(FKey);
    const int count = static_cast<int>(FPages->Book().Chapters().size());
    // Chapter 1, word 0 is the book's start, where the student already is; a chapter beyond the
    // book's count cannot be shown.
    if (!kept || kept->Page > count || (kept->Page == 1 && kept->Word == 0))
        return;
    if (!FAsk(QString::fromUtf8("Riprendere la lettura dal capitolo %1?").arg(kept->Page)))
        return;
    if (kept->Page - 1 == Chapter()) {
        RestoreWord(kept->Word);
        return;
    }
    // The word can be found only in its own chapter's document, so it waits here until that page
    // is taken. A kept 3 becomes index 2.
    FRestoreChapter = kept->Page - 1;
    FRestoreWord = kept->Word;
    GoToChapter(FRestoreChapter);
}

void TBookChapters::RestoreWord(int Word)
{
    const std::shared_ptr<THtmlDocument> shown = ShownDocument();
    if (!shown || FEngine.Document().get() != shown.get())
        return;
    const int start = EpubPlace::WordByNumber(*shown, Word).first;
    if (start < 0)
        return;
    // Play reads on from the word, as after a pause. The page is scrolled
    // to it; a selection there would be read instead of the place.
    shown->SetSelection(start, start, true);
    FEngine.RestorePlace(start + 1);
    // Recorded as if just highlighted: closing or leaving before Play then keeps this same place.
    FWordDocument = shown;
    FWordChapter = Chapter();
    FWordStart = start;
}

void TBookChapters::KeepPlace(bool AtEnd)
{
    const std::shared_ptr<THtmlDocument> document = FWordDocument;
    // With no word highlighted or restored nothing is written, so merely leafing through chapters
    // leaves the earlier kept place as it was.
    if (!FStore || FKey.isEmpty() || !document || FWordChapter < 0)
        return;
    TBookPlaces places(*FStore);
    if (AtEnd) {
        // Read to its end: nothing to go on from, also when the window closes.
        places.Clear(FKey);
        FWordDocument.reset();
        FWordChapter = -1;
        return;
    }
    // The word's number within the chapter is stored, not its text position; RestoreWord turns it
    // back with WordByNumber. Chapter index 4 is written as 5.
    places.Write(FKey, {FWordChapter + 1, EpubPlace::WordNumber(*document, FWordStart)}, FPath);
}
