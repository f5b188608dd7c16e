// BookPane.cpp - opening a PDF book, its pages and its text.
#include "BookPane.h"

#include "FileKinds.h"
#include "OcrCache.h"
#include "PageImages.h"
#include "PageView.h"
#include "PdfFile.h"
#include "RecognitionStrip.h"
#include "ScanBook.h"

#include <QFile>
#include <QHBoxLayout>

#include <QAction>
#include <QInputDialog>
#include <QLabel>
#include <QLineEdit>
#include <QVBoxLayout>

#include <algorithm>
#include <map>

TBookPane::TBookPane(std::function<void(const QString &)> ReportError, QWidget *Parent)
    : QWidget(Parent), FReportError(std::move(ReportError)), FCache(std::make_shared<Ocr::TOcrCache>())
{
    setObjectName(QStringLiteral("BookPane"));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    FView = new TPageView(this);
    FView->setObjectName(QStringLiteral("PageView"));
    FView->setAccessibleName(QString::fromUtf8("Pagine del libro"));
    layout->addWidget(FView, 1);
    FStatus = new QLabel(this);
    FStatus->setObjectName(QStringLiteral("PageNumber"));
    FStatus->setContentsMargins(6, 2, 6, 2);
    // The page number, and beside it how the recognition of image pages goes.
    auto *bottom = new QHBoxLayout;
    bottom->setContentsMargins(0, 0, 0, 0);
    bottom->addWidget(FStatus);
    FStrip = new TRecognitionStrip(this);
    bottom->addWidget(FStrip, 1);
    layout->addLayout(bottom);
    connect(FView, &TPageView::CurrentPageChanged, this, &TBookPane::ShowPageNumber);
    // Turning a page can also start recognition, when ShowScanState finds that the new page needs
    // it.
    connect(FView, &TPageView::CurrentPageChanged, this, &TBookPane::ShowScanState);
    connect(FStrip, &TRecognitionStrip::RecognizeClicked, this, &TBookPane::RecognizeFromHere);
    connect(FStrip, &TRecognitionStrip::CancelClicked, this, [this] {
        // The strip outlives each scan, and a PDF without image pages has none.
        if (FScan)
            FScan->Cancel();
    });

    FGoToPage = new QAction(QString::fromUtf8("&Vai alla pagina…"), this);
    FGoToPage->setObjectName(QStringLiteral("ActionGoToPage"));
    FGoToPage->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_G));
    FGoToPage->setShortcutContext(Qt::WindowShortcut);
    addAction(FGoToPage);
    connect(FGoToPage, &QAction::triggered, this, &TBookPane::GoToPage);
}

// Destroying a std::thread that is still joinable ends the program, and the reader's lambda uses
// this object; closing therefore waits until the text has been read.
TBookPane::~TBookPane()
{
    if (FReader.joinable())
        FReader.join();
}

// The file and its page images are both obtained before any member changes, so a failure or a
// refused password leaves the previous book in place.
bool TBookPane::Open(const QString &Path)
{
    if (FileKinds::IsScanName(Path))
        return OpenScan(Path);
    TPdfOpened opened = TPdfFile::Open(Path);
    // Asks again after each wrong password, until the file opens, fails for another reason or the
    // student gives up. Giving up returns false without an error message; an empty password still
    // counts as an answer.
    while (opened.Problem == TPdfProblem::NeedsPassword || opened.Problem == TPdfProblem::WrongPassword) {
        std::optional<QString> password;
        if (FAskPassword) {
            password = FAskPassword(opened.Message);
        } else {
            bool given = false;
            const QString text = QInputDialog::getText(this, QStringLiteral("Password"), opened.Message,
                                                       QLineEdit::Password, QString(), &given);
            if (given)
                password = text;
        }
        if (!password)
            return false;
        opened = TPdfFile::Open(Path, *password);
    }
    if (!opened.File) {
        FReportError(opened.Message);
        return false;
    }
    std::unique_ptr<IPageImages> pages = PdfPageImages(*opened.File);
    if (!pages) {
        FReportError(QString::fromUtf8("Il file \"%1\" non si può aprire.").arg(opened.File->Name()));
        return false;
    }
    // Assigning to a joinable std::thread ends the program, so the previous reader must finish
    // first. What it has already queued is turned away by the number in FBook.
    if (FReader.joinable())
        FReader.join();
    FFile = std::move(opened.File);
    FScan.reset();
    FPath = Path;
    FText.reset();
    // Names this opening; TakeText compares it to tell this book's text from an earlier one's.
    const quint64 book = ++FBook;
    FView->SetPages(std::move(pages));
    ShowPageNumber();
    ShowScanState();
    // The text is read on copies of the file, beside the pages being drawn.
    TPdfOpened copy = FFile->Reopen();
    // If the second copy does not open, the pages are still shown, but no text is read and
    // TextReady is not emitted from here.
    if (copy.File)
        FReader = std::thread([this, book, file = std::shared_ptr<TPdfFile>(std::move(copy.File))] {
            // Leaves one core to the window and stays between 1 and 4: 8 cores give 4, 2 give 1,
            // and an unknown count, reported as 0, becomes -1 and then 1.
            const int threads = std::clamp(int(std::thread::hardware_concurrency()) - 1, 1, 4);
            auto text = std::make_shared<TBookText>(ReadBook(*file, threads));
            // Widgets may be touched only from their own thread, so the result is handed over
            // through the event loop.
            QMetaObject::invokeMethod(
                this, [this, book, text] { TakeText(book, text); }, Qt::QueuedConnection);
        });
    return true;
}

void TBookPane::TakeText(quint64 Book, std::shared_ptr<TBookText> Text)
{
    // A text queued before another book was opened can arrive afterwards; its word numbers and
    // boxes would land on the wrong pages.
    if (Book != FBook)
        return;
    // Pages that are images are recognised beside those with text.
    if (!Text->ImagePages.empty() && FFile) {
        QFile file(FPath);
        const QByteArray hash =
            file.open(QIODevice::ReadOnly) ? Ocr::TOcrCache::ContentHash(file.readAll()) : QByteArray();
        // Words is moved into the scan here, so the code below must use only Text->Text and
        // ImagePages.
        StartScan(std::make_unique<Ocr::TScanBook>(Ocr::PdfSource(*FFile), hash, std::move(Text->Words), FCache));
    }
    // A word can have several parts, for instance when it is split across lines; each part becomes
    // a spot with the same word number, filed under its own page.
    std::map<int, std::vector<TWordSpot>> spots;
    for (int w = 0; w < Text->Text.WordCount(); ++w)
        for (const PdfText::TWordPart &part : Text->Text.PartsOf(w))
            spots[part.Page].push_back({w, part.Box});
    for (auto &[page, words] : spots)
        FView->SetPageWords(page, std::move(words));
    for (int page : Text->ImagePages)
        FView->SetPageNote(page, TPdfFile::ImagePageMessage());
    // Points at the paged text but shares ownership of the whole TBookText, which stays alive as
    // long as anyone holds FText.
    FText = std::shared_ptr<const TPagedText>(Text, &Text->Text);
    Q_EMIT TextReady();
}

bool TBookPane::OpenScan(const QString &Path)
{
    const Ocr::TImageFile file = Ocr::TImageFile::Open(Path);
    if (!file.Ok()) {
        FReportError(file.Message());
        return false;
    }
    Ocr::TImageBook images = Ocr::ImageBook(file);
    if (FReader.joinable())
        FReader.join();
    // A null FFile marks the book as images: the notes set later then get an empty text instead of
    // the PDF's image-page message.
    FFile.reset();
    FPath = Path;
    FText.reset();
    // No reader starts here, but the number still has to move on, so that text queued by a
    // previous PDF is dropped.
    ++FBook;
    FView->SetPages(std::move(images.Images));
    ShowPageNumber();
    StartScan(std::make_unique<Ocr::TScanBook>(std::move(images.Source), Ocr::TOcrCache::ContentHash(file.Bytes()),
                                               std::vector<PdfText::TPageWords>(), FCache));
    // A photo or a scan has nothing to read until it is recognised: all its
    // pages, from the first.
    std::vector<int> pages;
    for (int page = 1; page <= FScan->PageCount(); ++page)
        pages.push_back(page);
    FScan->Recognize(pages);
    return true;
}

// Callers give FView the new pages first, because the notes set below belong to them. Replacing
// FScan destroys the previous scan, and its connections go with it.
void TBookPane::StartScan(std::unique_ptr<Ocr::TScanBook> Scan)
{
    FScan = std::move(Scan);
    FStrip->ShowIdle();
    connect(FScan.get(), &Ocr::TScanBook::Progress, this,
            [this](int, int Index, int Total, int Percent) { FStrip->ShowProgress(Index, Total, Percent); });
    connect(FScan.get(), &Ocr::TScanBook::PageChanged, this, &TBookPane::TakeScanText);
    connect(FScan.get(), &Ocr::TScanBook::Idle, this, [this](bool Cancelled) {
        FStrip->ShowIdle(Cancelled ? QString::fromUtf8("Riconoscimento del testo annullato.") : QString());
        ShowScanState();
    });
    for (int page = 1; page <= FScan->PageCount(); ++page)
        FView->SetPageNote(page, FScan->NoteOf(page, FFile ? TPdfFile::ImagePageMessage() : QString()));
    ShowScanState();
}

// Rebuilds the spots of the whole book at each change. Word numbers run through the entire text,
// so words gained on page 2 can shift the numbers on page 3.
void TBookPane::TakeScanText()
{
    auto text = std::make_shared<TBookText>(FScan->Text());
    std::map<int, std::vector<TWordSpot>> spots;
    for (int w = 0; w < text->Text.WordCount(); ++w)
        for (const PdfText::TWordPart &part : text->Text.PartsOf(w))
            spots[part.Page].push_back({w, part.Box});
    // Goes through each page, also those without words: an empty list replaces spots whose numbers
    // no longer hold.
    for (int page = 1; page <= FView->PageCount(); ++page) {
        const auto found = spots.find(page);
        FView->SetPageWords(page, found == spots.end() ? std::vector<TWordSpot>() : std::move(found->second));
        FView->SetPageNote(page, FScan->NoteOf(page, FFile ? TPdfFile::ImagePageMessage() : QString()));
    }
    // Read before FText is replaced: the book's first text is announced with TextReady, later ones
    // with TextChanged. Either signal goes out once FText holds the new text.
    const bool first = !FText;
    FText = std::shared_ptr<const TPagedText>(text, &text->Text);
    ShowScanState();
    if (first)
        Q_EMIT TextReady();
    else
        Q_EMIT TextChanged();
}

void TBookPane::SetRecognizeShown(bool Shown)
{
    FRecognizeShown = Shown;
    ShowScanState();
}

bool TBookPane::OffersRecognition() const
{
    const int page = FView->CurrentPage();
    // A page already queued is not offered again, which also keeps ShowScanState, called at each
    // page change, from requesting it repeatedly.
    return FScan && FScan->NeedsRecognition(page) && !FScan->Queued(page);
}

void TBookPane::RecognizeFromHere()
{
    if (!FScan)
        return;
    std::vector<int> pages;
    // Runs from the page in view to the last: on page 4 of 6 it asks for 4, 5 and 6. The lower
    // bound of 1 covers a view with no current page.
    for (int page = std::max(1, FView->CurrentPage()); page <= FScan->PageCount(); ++page)
        pages.push_back(page);
    FScan->Recognize(pages);
    ShowScanState();
}

void TBookPane::ShowScanState()
{
    if (FScan && FRecognizeShown && OffersRecognition()) {
        // The page in view first, then the one after it, which the student
        // reaches next.
        const int page = FView->CurrentPage();
        FScan->Recognize({page, page + 1});
    }
    // Evaluated anew after the request above, since a page just queued is no longer on offer;
    // while the scan is busy nothing is offered.
    FStrip->OfferRecognition(OffersRecognition() && !FScan->Busy());
}

void TBookPane::ShowPageNumber()
{
    FStatus->setText(FView->PageCount() > 0
                         ? QString::fromUtf8("Pagina %1 di %2").arg(FView->CurrentPage()).arg(FView->PageCount())
                         : QString());
}

void TBookPane::GoToPage()
{
    const int count = FView->PageCount();
    if (count <= 0)
        return;
    std::optional<int> page;
    if (FAskPage) {
        page = FAskPage(FView->CurrentPage(), count);
    } else {
        bool given = false;
        const int chosen = QInputDialog::getInt(this, QString::fromUtf8("Vai alla pagina"),
                                                QString::fromUtf8("Pagina (da 1 a %1):").arg(count),
                                                FView->CurrentPage(), 1, count, 1, &given);
        if (given)
            page = chosen;
    }
    if (page) {
        FView->GoToPage(*page);
        // Gives the keyboard back to the pages after the dialog.
        FView->setFocus();
    }
}

std::vector<TPageMark> MarksOf(const std::vector<TPageBox> &Boxes)
{
    std::vector<TPageMark> marks;
    // Boxes count pages from 0 and marks from 1, so page 0 becomes 1. Each box gives one mark, in
    // the same order.
    for (const TPageBox &box : Boxes)
        marks.push_back({box.Page + 1, box.Box});
    return marks;
}
