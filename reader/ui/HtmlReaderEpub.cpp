// HtmlReaderEpub.cpp - the window's EPUB books: their chapters in the
// browser, the "Capitoli" menu among the window menu's entries, and the
// reading that goes on from one chapter into the next.
#include "HtmlReader.h"

#include "BookChapters.h"
#include "BookPane.h"

#include <QMenu>

void TReaderWindow::CreateChapters()
{
    FChapters = new TBookChapters(
        this, Browser, *FEngine, [this](const QString &Message) { ShowError(Message); },
        [this](const QString &Question) { return Ask(Question); });
    FChapters->SetStore(FStore.get());
    // Next to the entries that open what is read.
    const QList<QAction *> entries = SystemMenu->actions();
    const qsizetype at = entries.indexOf(ActionReadClipboard);
    QAction *before = at >= 0 && at + 1 < entries.size() ? entries[at + 1] : nullptr;
    SystemMenu->insertMenu(before, FChapters->Menu());
    connect(this, &TReaderWindow::DocumentTaken, FChapters, [this] { Guarded([this] { FChapters->PageTaken(); }); });
    connect(FChapters, &TBookChapters::ReadRequested, this, [this] { FReadPending = true; });
}

bool TReaderWindow::OpenEpub(const QString &Path)
{
    KeepBookPlace();
    // The chapters come through the browser's navigation; a PDF book shown
    // gives way to them then.
    return FChapters->Open(Path);
}
