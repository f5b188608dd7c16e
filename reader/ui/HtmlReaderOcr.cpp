// HtmlReaderOcr.cpp - the window's recognised pages: the window menu's
// entries for them, the book's text growing as pages are recognised, the
// view where the student corrects a recognised word, and Esc stopping the
// recognition.
#include "HtmlReader.h"

#include "BookPane.h"
#include "OcrCache.h"
#include "PageView.h"
#include "PagedDocument.h"
#include "RecognisedText.h"
#include "RecognitionStrip.h"
#include "ScanBook.h"
#include "SettingsStore.h"

#include <QLabel>
#include <QMenu>

namespace {

const QString Section = QStringLiteral("Reader");
const QString KeyRecognizeShown = QStringLiteral("RecognizeScannedPages");

} // namespace

// Makes the entries and the handlers that pass a growing text from FBookPane to FEngine. Two flags
// carry the state between them: FOcrTextWaiting says that a newer text is held back while the
// voice is busy, FOcrReadOn that the voice is to go on from FOcrReadOnPage, counted from 0, once
// words are found there. FBookPane, FEngine and SystemMenu must exist before this runs.
void TReaderWindow::CreateOcrEntries()
{
    SystemMenu->addSeparator();
    ActionShowRecognised = SystemMenu->addAction(QString::fromUtf8("Mostra il testo riconosciuto"));
    ActionShowRecognised->setObjectName(QStringLiteral("ActionShowRecognised"));
    ActionShowRecognised->setToolTip(
        QString::fromUtf8("Mostra il testo riconosciuto nelle pagine scansionate, per correggere una parola"));
    ActionRecognizeShown = SystemMenu->addAction(QString::fromUtf8("Riconosci il testo delle pagine scansionate"));
    ActionRecognizeShown->setObjectName(QStringLiteral("ActionRecognizeShown"));
    ActionRecognizeShown->setToolTip(
        QString::fromUtf8("Riconosci da solo il testo delle pagine di un PDF che sono immagini, quando le mostri"));
    ActionRecognizeShown->setCheckable(true);
    ActionClearRecognised = SystemMenu->addAction(QString::fromUtf8("Svuota la memoria dei testi riconosciuti"));
    ActionClearRecognised->setObjectName(QStringLiteral("ActionClearRecognised"));
    ActionClearRecognised->setToolTip(
        QString::fromUtf8("Cancella i testi riconosciuti tenuti da parte: la prossima volta si riconoscono di nuovo"));

    connect(ActionShowRecognised, &QAction::triggered, this, &TReaderWindow::ShowRecognisedText);
    connect(ActionRecognizeShown, &QAction::toggled, this, [this](bool Checked) {
        FBookPane->SetRecognizeShown(Checked);
        if (FStore)
            FStore->WriteBool(Section, KeyRecognizeShown, Checked);
    });
    connect(ActionClearRecognised, &QAction::triggered, this, [this] {
        Ocr::TOcrCache().Clear();
        FBookPane->Strip()->ShowIdle(QString::fromUtf8("La memoria dei testi riconosciuti è vuota."));
    });
    // Worked out each time the menu opens, since pages may have been recognised or the book
    // changed since the last time.
    connect(SystemMenu, &QMenu::aboutToShow, this, [this] {
        ActionShowRecognised->setEnabled(BookShown() && FBookPane->Scan() &&
                                         !FBookPane->Scan()->RecognisedPages().empty());
    });
    // Comes after the connect above, so that checking the entry also hands the kept choice to
    // FBookPane. When nothing is stored the entry stays unchecked and no signal is sent.
    if (FStore && FStore->ReadBool(Section, KeyRecognizeShown, false))
        ActionRecognizeShown->setChecked(true);

    // A new book: nothing of the one before waits.
    connect(FBookPane, &TBookPane::TextReady, this, [this] {
        FOcrTextWaiting = false;
        FOcrReadOn = false;
    });
    connect(FEngine.get(), &TReadingEngine::Stopped, this, [this] {
        // Cleared before the waiting text is taken: SwapRecognisedText would otherwise start the
        // voice again right after Stop.
        FOcrReadOn = false;
        if (FOcrTextWaiting)
            TakeRecognisedText();
    });
    // Play before any word is recognised: the reading starts with the first
    // words that come.
    connect(FEngine.get(), &TReadingEngine::NothingToRead, this, [this] {
        if (RecognitionPending() && ReadingBook() && FBookDocument->Text().WordCount() == 0) {
            FOcrReadOn = true;
            FOcrReadOnPage = 0;
        }
    });
    // The end of the recognised text while more pages are coming: the
    // reading goes on with them.
    connect(FEngine.get(), &TReadingEngine::ReadingEnded, this, [this] {
        if (!ReadingBook() || !FBookPane->Scan())
            return;
        const TPagedText &text = FBookDocument->Text();
        // With no words, WordCount() - 1 is -1 and an FBookWord of -1 would pass the comparison,
        // so the count is tested first.
        const bool atEnd = text.WordCount() > 0 && FBookWord >= text.WordCount() - 1;
        if (atEnd && (FOcrTextWaiting || FBookPane->Scan()->Busy())) {
            // The last part decides: for a word with parts on pages 4 and 5, 5 is stored, which
            // counted from 0 is the sixth page.
            const std::vector<PdfText::TWordPart> &parts = text.PartsOf(text.WordCount() - 1);
            FOcrReadOn = true;
            FOcrReadOnPage = parts.empty() ? 0 : parts.back().Page; // 1-based there: the next page, 0-based
        }
        // Done after the read-on flags are set, because SwapRecognisedText looks at them as soon
        // as the new text is loaded.
        if (FOcrTextWaiting)
            TakeRecognisedText();
    });
}

// Runs when the pane's text changes and again when a reading stops or ends. It either swaps the
// text at once or leaves it waiting, so the document is not replaced under a voice that is reading
// or paused in it.
void TReaderWindow::TakeRecognisedText()
{
    if (!BookShown() || !FBookPane->Text())
        return;
    // Play on a book with nothing recognised yet has nothing to read: the
    // reading starts with the first words that come.
    if (ReadingBook() && FBookDocument->Text().WordCount() == 0) {
        // A pending Play becomes a read-on from page 0. FReadPending is dropped so that the same
        // request does not start a second reading in TakeBookText.
        if (FEngine->Reading() || FReadPending) {
            FOcrReadOn = true;
            FOcrReadOnPage = 0;
            FReadPending = false;
        }
        FOcrTextWaiting = false;
        SwapRecognisedText();
        return;
    }
    // The voice keeps the text it is reading; the new one waits for its end.
    if (ReadingBook() && (FEngine->Reading() || FEngine->Paused())) {
        // Only the flag is kept, not the text: the swap asks FBookPane for it later, so several
        // changes during one reading end in a single swap.
        FOcrTextWaiting = true;
        return;
    }
    FOcrTextWaiting = false;
    SwapRecognisedText();
}

void TReaderWindow::SwapRecognisedText()
{
    // The first text of a book goes through TakeBookText, which also serves a pending Play or
    // offers the kept place. Later swaps skip that offer, so the question does not come back as
    // pages are added.
    if (!FBookDocument) {
        TakeBookText();
        return;
    }
    const int word = FBookWord;
    FBookDocument = std::make_shared<TPagedDocument>(FBookPane->Text());
    TPageView *view = FBookPane->View();
    FBookDocument->SetListener([view](int, int, const std::vector<TPageBox> &Boxes, bool Scroll) {
        view->ShowSelection(0, -1);
        view->ShowWord(MarksOf(Boxes), Scroll);
    });
    const TPagedText &text = FBookDocument->Text();
    // The place is kept by word number. If the new text is shorter, say word 120 of 100, it
    // becomes -1, which KeepBookPlace ignores.
    FBookWord = word < text.WordCount() ? word : -1;
    Guarded([this] {
        FEngine->BeforeNavigate();
        FEngine->PageLoaded(FBookDocument);
    });
    if (!FOcrReadOn)
        return;
    const int next = text.FirstWordFrom(FOcrReadOnPage);
    if (next < 0)
        return; // the next page has no words yet (or none at all): wait for more
    // Cleared before reading starts; the end of this range can set it again for the page after.
    FOcrReadOn = false;
    Guarded([this, next] {
        FEngine->ReadRange(FBookDocument->Text().WordLetters(next).first, FBookDocument->TextLength());
    });
}

TRecognisedText *TReaderWindow::RecognisedTextView() const
{
    return FRecognisedView.data();
}

bool TReaderWindow::RecognitionPending() const
{
    return BookShown() && FBookPane->Scan() && FBookPane->Scan()->Busy();
}

// Returns true only when a recognition was cancelled; the Stop key then leaves ButtonStop alone.
// While the voice reads or is paused it returns false, so the first press stops the voice and a
// later one the recognition.
bool TReaderWindow::CancelRecognition()
{
    Ocr::TScanBook *scan = BookShown() ? FBookPane->Scan() : nullptr;
    if (!scan || !scan->Busy() || FEngine->Reading() || FEngine->Paused())
        return false;
    scan->Cancel();
    // Pages already recognised may still bring a new text, and it must not start the voice.
    FOcrReadOn = false;
    return true;
}

// Returns true once the menu was shown, even if it was dismissed, so that BookMenu goes no
// further.
bool TReaderWindow::RecognitionMenu(QPoint Global)
{
    if (!BookShown() || !FBookPane->OffersRecognition())
        return false;
    QMenu menu(this);
    QAction *recognize = menu.addAction(QString::fromUtf8("Riconosci il testo"));
    if (menu.exec(Global) == recognize)
        FBookPane->RecognizeFromHere();
    return true;
}

void TReaderWindow::ShowRecognisedText()
{
    Ocr::TScanBook *scan = BookShown() ? FBookPane->Scan() : nullptr;
    // One view at a time; FRecognisedView is null again after the view closes and deletes itself.
    if (!scan || FRecognisedView)
        return;
    std::vector<TRecognisedText::TPage> pages;
    for (int page : scan->RecognisedPages()) {
        const Ocr::TOcrPage *result = scan->Result(page);
        TRecognisedText::TPage shown;
        shown.Page = page;
        // Words are copied one for one in the page's order, so that the Index sent back by
        // Corrected names the same word in Correct().
        for (const PdfText::TWordBox &word : result->Words.Words)
            shown.Words << word.Text;
        shown.Sure = result->Confidence;
        pages.push_back(std::move(shown));
    }
    FRecognisedView = new TRecognisedText(std::move(pages), this);
    FRecognisedView->setAttribute(Qt::WA_DeleteOnClose);
    connect(FRecognisedView, &TRecognisedText::Corrected, this, [this](int Page, int Index, const QString &Text) {
        // Scan() is asked for again at each correction rather than captured, since open() returns
        // at once and the pane's scan may have changed by then.
        if (Ocr::TScanBook *book = FBookPane->Scan())
            book->Correct(Page, Index, Text);
    });
    FRecognisedView->open();
}
