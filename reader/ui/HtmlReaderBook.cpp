// HtmlReaderBook.cpp - the window's book of pages: its pane beside the
// browser, opening a book, and the toolbar's size and colour buttons turned
// to the pages while a book is shown.
#include "HtmlReader.h"

#include "BookPane.h"
#include "BookPlaces.h"
#include "FileKinds.h"
#include "OwnText.h"
#include "PageView.h"
#include "PagedDocument.h"
#include "TextComfort.h"

#include <QLayout>
#include <QMenu>

void TReaderWindow::CreateBookPane()
{
    FBookPane = new TBookPane([this](const QString &Message) { ShowError(Message); }, PageArea);
    PageArea->layout()->addWidget(FBookPane);
    FBookPane->hide();
    FOwnText->SetOpenBook([this](const QString &Path) { return OpenBook(Path); });
    // A page of the course (a link, the history, a text of the student's
    // own) takes the place of the book.
    connect(Browser, &TWebBrowser::NavigateComplete2, this, [this] {
        KeepBookPlace();
        FBookPane->hide();
        Browser->show();
    });
    connect(FComfort, &TTextComfort::Changed, this, &TReaderWindow::ShowBookLook);
    connect(FBookPane, &TBookPane::TextReady, this, &TReaderWindow::TakeBookText);
    connect(FBookPane, &TBookPane::TextChanged, this, &TReaderWindow::TakeRecognisedText);

    // The reading: the sentence band while the voice reads, words dragged
    // over as the selection, a right click's "Leggi da qui".
    TPageView *view = FBookPane->View();
    connect(FEngine.get(), &TReadingEngine::WordHighlighted, this, [this](int Start, int) {
        if (ReadingBook())
            FBookWord = FBookDocument->Text().WordOf(Start);
        ShowBookBand(Start);
    });
    connect(FEngine.get(), &TReadingEngine::PausedAt, this, [this] { KeepBookPlace(); });
    connect(FEngine.get(), &TReadingEngine::Stopped, this, [this] { KeepBookPlace(); });
    connect(FEngine.get(), &TReadingEngine::ReadingEnded, this, [this] { KeepBookPlace(true); });
    connect(FEngine.get(), &TReadingEngine::TickingChanged, this, [this](bool Ticking) {
        if (!Ticking)
            FBookPane->View()->ShowBand(0, -1);
    });
    connect(view, &TPageView::SelectionDragged, this, [this](int First, int Last) {
        if (!ReadingBook())
            return;
        const TPagedText &text = FBookDocument->Text();
        if (First > Last)
            FBookDocument->SetSelection(0, 0, false);
        else
            FBookDocument->SetSelection(text.WordLetters(First).first, text.WordLetters(Last).second, false);
    });
    connect(view, &TPageView::WordMenuRequested, this, &TReaderWindow::BookMenu);
    // A file dropped on the pages opens as one dropped on the page does.
    view->viewport()->setAcceptDrops(true);
    view->viewport()->installEventFilter(FOwnText);
}

void TReaderWindow::TakeBookText()
{
    FBookDocument = std::make_shared<TPagedDocument>(FBookPane->Text());
    TPageView *view = FBookPane->View();
    FBookDocument->SetListener([view](int, int, const std::vector<TPageBox> &Boxes, bool Scroll) {
        view->ShowSelection(0, -1);
        view->ShowWord(MarksOf(Boxes), Scroll);
    });
    if (!BookShown())
        return;
    Guarded([this] {
        FEngine->BeforeNavigate();
        FEngine->PageLoaded(FBookDocument);
        if (FReadPending) {
            FReadPending = false;
            BookBeforePlay();
            FEngine->OnPlay();
        } else {
            OfferBookPlace();
        }
    });
}

void TReaderWindow::KeepBookPlace(bool AtEnd)
{
    if (!FStore || FBookKey.isEmpty() || !ReadingBook() || FBookWord < 0)
        return;
    const TPagedText &text = FBookDocument->Text();
    TBookPlaces places(*FStore);
    if (AtEnd && FBookWord >= text.WordCount() - 1) {
        // Read to its end: nothing to go on from, also when the window closes.
        places.Clear(FBookKey);
        FBookWord = -1;
        return;
    }
    const auto [start, end] = text.WordLetters(FBookWord);
    const std::vector<TPageBox> boxes = text.BoxesOf(start, end);
    if (!boxes.empty())
        places.Write(FBookKey, {boxes.front().Page + 1, FBookWord}, FBookPane->Path());
}

void TReaderWindow::OfferBookPlace()
{
    if (!FStore || FBookKey.isEmpty())
        return;
    const std::optional<TBookPlace> kept = TBookPlaces(*FStore).Read(FBookKey);
    const TPagedText &text = FBookDocument->Text();
    if (!kept || kept->Word >= text.WordCount())
        return;
    const auto [start, end] = text.WordLetters(kept->Word);
    const std::vector<TPageBox> boxes = text.BoxesOf(start, end);
    // A word on another page than the one kept: the file's text is not what
    // it was, and the place means nothing in it.
    if (boxes.empty() || boxes.front().Page + 1 != kept->Page)
        return;
    if (!Ask(QString::fromUtf8("Riprendere la lettura da pagina %1?").arg(kept->Page)))
        return;
    // Play reads on from the word, as after a pause; it is shown boxed as
    // the spoken word is.
    FEngine->RestorePlace(start + 1);
    FBookWord = kept->Word;
    TPageView *view = FBookPane->View();
    view->GoToPage(kept->Page);
    view->ShowWord(MarksOf(boxes), true);
}

bool TReaderWindow::ReadingBook() const
{
    return FBookDocument && BookShown() && FEngine->Document() == FBookDocument;
}

void TReaderWindow::BookBeforePlay()
{
    if (!ReadingBook() || FEngine->Reading() || FEngine->Paused())
        return;
    const auto [start, end] = FBookDocument->SelectionBounds();
    const int first = FBookPane->View()->FirstWordOnScreen();
    if (start == end && first >= 0)
        FEngine->RestorePlace(FBookDocument->Text().WordLetters(first).first + 1);
}

void TReaderWindow::ShowBookBand(int Start)
{
    if (!ReadingBook())
        return;
    TPageView *view = FBookPane->View();
    if (!FBand || !FBand->Enabled()) {
        view->ShowBand(0, -1);
        return;
    }
    const auto [first, last] = FBookDocument->SentenceAt(Start);
    const TPagedText &text = FBookDocument->Text();
    view->ShowBand(text.WordOf(first), text.WordOf(std::max(first, last - 1)));
}

void TReaderWindow::BookMenu(int Word, QPoint Global)
{
    if (Word < 0 && RecognitionMenu(Global))
        return;
    if (!ReadingBook() || Word < 0)
        return;
    const int start = FBookDocument->Text().WordLetters(Word).first;
    QMenu menu(this);
    QAction *fromHere = menu.addAction(QString::fromUtf8("Leggi da qui"));
    QAction *sentence = menu.addAction(QString::fromUtf8("Leggi questa frase"));
    QAction *chosen = menu.exec(Global);
    if (chosen == fromHere)
        Guarded([this, start] { FEngine->ReadRange(start, FBookDocument->TextLength()); });
    else if (chosen == sentence)
        Guarded([this, start] {
            const auto [first, last] = FBookDocument->SentenceAt(start);
            FEngine->ReadRange(first, last);
        });
}

bool TReaderWindow::OpenBook(const QString &Path)
{
    if (FileKinds::IsEpubName(Path))
        return OpenEpub(Path);
    KeepBookPlace();
    if (!FBookPane->Open(Path))
        return false;
    FBookKey = FStore ? TBookPlaces::KeyOf(Path) : QString();
    FBookWord = -1;
    // Whatever was read before goes; Play waits for this book's text.
    Guarded([this] {
        FEngine->BeforeNavigate();
        FEngine->PageLoaded(nullptr);
    });
    FBookDocument.reset();
    Browser->hide();
    FBookPane->show();
    FBookPane->View()->setFocus();
    ShowBookLook();
    return true;
}

bool TReaderWindow::BookShown() const
{
    return FBookPane && !FBookPane->isHidden();
}

bool TReaderWindow::BookZoom(int Steps)
{
    if (!BookShown())
        return false;
    TPageView *view = FBookPane->View();
    view->SetZoomStep(view->ZoomStep() + Steps);
    return true;
}

bool TReaderWindow::BookInvert()
{
    if (!BookShown())
        return false;
    FBookInverted = !FBookInverted;
    ShowBookLook();
    return true;
}

void TReaderWindow::ShowBookLook()
{
    FBookPane->View()->SetLook(FBookInverted, TTextComfort::TintColor(FComfort->Options().Tint));
}
