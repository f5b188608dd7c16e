// The reader window keeps the student's place in sight: the paused word's
// calm mark, the spoken line in the middle of the view and its focus, the
// note when a page has nothing to read, and the window's title naming the
// page or file shown.
#include "HtmlReader.h"

#include "BookPane.h"
#include "ReadingLine.h"
#include "StatusNote.h"
#include "TextComfort.h"

#include <QFileInfo>
#include <QGuiApplication>
#include <QMenu>

namespace {
const char *const TextNothingToRead = "Non c'è testo da leggere in questa pagina";
} // namespace

void TReaderWindow::CreatePlaceKeeping()
{
    FReadingLine = new TReadingLine(Browser, this, this);
    FComfort->Menu()->addSeparator();
    FComfort->Menu()->addMenu(FReadingLine->Menu());
    if (FStore)
        FReadingLine->Restore(*FStore);
    connect(FReadingLine, &TReadingLine::Changed, this, [this] {
        if (FStore)
            FReadingLine->Save(*FStore);
    });

    FStatusNote = new TStatusNote(PageArea);
    // A scan still being recognised has text to come: the reading waits for
    // it (HtmlReaderOcr.cpp) instead.
    connect(FEngine.get(), &TReadingEngine::NothingToRead, this, [this] {
        if (!RecognitionPending())
            FStatusNote->Show(QString::fromUtf8(TextNothingToRead));
    });

    // Only while the page is what the engine reads (not a book over it).
    connect(FEngine.get(), &TReadingEngine::WordHighlighted, this, [this](int Start, int End) {
        FStatusNote->Hide();
        const std::shared_ptr<THtmlDocument> page = Document();
        if (page && FEngine->Document() == page && !BookShown())
            FReadingLine->ShowAt(page, Start, End);
    });
    connect(FEngine.get(), &TReadingEngine::PausedAt, this, &TReaderWindow::ShowPausedPlace);
    connect(FEngine.get(), &TReadingEngine::TickingChanged, this, [this](bool Ticking) {
        if (!Ticking && !FEngine->Paused())
            FReadingLine->Clear();
    });
    connect(FEngine.get(), &TReadingEngine::Stopped, this, [this] {
        FReadingLine->Clear();
        FBand->Clear();
    });
    // A new look writes the page anew, and the marks drawn over it go: the
    // paused place is shown again.
    connect(FControls, &TDisplayControls::WholePageSized, this, &TReaderWindow::ShowPausedPlace);
    connect(FControls, &TDisplayControls::ColoursSwapped, this, &TReaderWindow::ShowPausedPlace);
    connect(FComfort, &TTextComfort::Changed, this, &TReaderWindow::ShowPausedPlace);
    // After the session keeper: a place kept from the last time shows too.
    connect(this, &TReaderWindow::DocumentTaken, this, [this] {
        FStatusNote->Hide();
        FReadingLine->Clear();
        ShowPausedPlace();
        ShowTitle();
    });
    connect(FBookPane, &TBookPane::TextReady, this, &TReaderWindow::ShowTitle);
}

void TReaderWindow::ShowPausedPlace()
{
    const std::shared_ptr<THtmlDocument> page = Document();
    if (!page || FEngine->Document() != page || BookShown() || FEngine->Reading() || !FEngine->Paused() ||
        FEngine->Position() <= 0 || FEngine->Position() > page->TextLength())
        return;
    // The whole word, also when Scandito highlighted one of its syllables.
    const auto [start, end] = page->WordAt(FEngine->Position() - 1);
    FBand->ShowPaused(page, start, end);
    FReadingLine->ShowAt(page, start, end);
}

void TReaderWindow::ShowTitle()
{
    QString name;
    if (BookShown()) {
        name = QFileInfo(FBookPane->Path()).fileName();
    } else {
        const std::shared_ptr<THtmlDocument> page = Document();
        if (page)
            name = page->Title().simplified();
        if (name.isEmpty())
            name = QFileInfo(Browser->LocationURL().toLocalFile()).fileName();
    }
    if (name.isEmpty()) {
        setWindowTitle(QStringLiteral("ORVE IV"));
        return;
    }
    // The desktop's title bar gets " — " and the program's display name
    // ("Dislessia - ORVE") from Qt itself; without one, the name is added here.
    const QString program = QGuiApplication::applicationDisplayName();
    setWindowTitle(program.contains(QStringLiteral("ORVE")) ? name : QString::fromUtf8("%1 — ORVE").arg(name));
}
