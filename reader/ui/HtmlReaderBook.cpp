// HtmlReaderBook.cpp - the window's book of pages: its pane beside the
// browser, opening a book, and the toolbar's size and colour buttons turned
// to the pages while a book is shown.
#include "HtmlReader.h"

#include "BookPane.h"
#include "OwnText.h"
#include "PageView.h"
#include "TextComfort.h"

#include <QLayout>

void TReaderWindow::CreateBookPane()
{
    FBookPane = new TBookPane([this](const QString &Message) { ShowError(Message); }, PageArea);
    PageArea->layout()->addWidget(FBookPane);
    FBookPane->hide();
    FOwnText->SetOpenBook([this](const QString &Path) { return OpenBook(Path); });
    // A page of the course (a link, the history, a text of the student's
    // own) takes the place of the book.
    connect(Browser, &TWebBrowser::NavigateComplete2, this, [this] {
        FBookPane->hide();
        Browser->show();
    });
    connect(FComfort, &TTextComfort::Changed, this, &TReaderWindow::ShowBookLook);
}

bool TReaderWindow::OpenBook(const QString &Path)
{
    if (!FBookPane->Open(Path))
        return false;
    if (FEngineCreated)
        Guarded([this] { FEngine->OnStop(); });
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
