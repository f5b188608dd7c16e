// BookPane.cpp - opening a PDF book, its pages and its text.
#include "BookPane.h"

#include "PageImages.h"
#include "PageView.h"
#include "PdfFile.h"

#include <QAction>
#include <QInputDialog>
#include <QLabel>
#include <QLineEdit>
#include <QVBoxLayout>

#include <algorithm>
#include <map>

// Runs a PDF book in two stages: Open puts the pages in the view on the window's thread, then a
// worker thread reads the words from a second copy of the file. The worker touches no widget; it
// queues TakeText back to the pane, which hands word boxes and notes to the view and then emits
// TextReady. FBook ties the stages together, since a finished reading counts only while its number
// is still the current one. FReader must be joined before it is reused or destroyed.
TBookPane::TBookPane(std::function<void(const QString &)> ReportError, QWidget *Parent)
    : QWidget(Parent), FReportError(std::move(ReportError))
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
    layout->addWidget(FStatus);
    connect(FView, &TPageView::CurrentPageChanged, this, &TBookPane::ShowPageNumber);

    FGoToPage = new QAction(QString::fromUtf8("&Vai alla pagina…"), this);
    FGoToPage->setObjectName(QStringLiteral("ActionGoToPage"));
    FGoToPage->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_G));
    FGoToPage->setShortcutContext(Qt::WindowShortcut);
    // The shortcut works only once the action belongs to a widget; with the window context, Ctrl+G
    // then answers wherever the focus is in the window.
    addAction(FGoToPage);
    connect(FGoToPage, &QAction::triggered, this, &TBookPane::GoToPage);
}

TBookPane::~TBookPane()
{
    // The worker uses this pane to queue its result, so the pane has to outlive it; destroying a
    // joinable std::thread would also end the program.
    if (FReader.joinable())
        FReader.join();
}

bool TBookPane::Open(const QString &Path)
{
    TPdfOpened opened = TPdfFile::Open(Path);
    // Ends on success, on another kind of problem, or when the student gives up. An empty password
    // that was confirmed still counts as an answer and is tried.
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
    // Still working on locals: a failure here returns before any member has changed.
    std::unique_ptr<IPageImages> pages = PdfPageImages(*opened.File);
    if (!pages) {
        FReportError(QString::fromUtf8("Il file \"%1\" non si può aprire.").arg(opened.File->Name()));
        return false;
    }
    // Waits for the earlier reading to finish, as assigning to a joinable std::thread terminates
    // the program. Its result may already be queued; the new book number makes TakeText drop it.
    if (FReader.joinable())
        FReader.join();
    FFile = std::move(opened.File);
    FPath = Path;
    FText.reset();
    const quint64 book = ++FBook;
    FView->SetPages(std::move(pages));
    ShowPageNumber();
    // The text is read on copies of the file, beside the pages being drawn.
    TPdfOpened copy = FFile->Reopen();
    // If the second copy does not open, the pages still show, but Text() stays null and TextReady
    // is not emitted.
    if (copy.File)
        FReader = std::thread([this, book, file = std::shared_ptr<TPdfFile>(std::move(copy.File))] {
            // Leaves one core free: 8 cores give 4 threads, 4 give 3, and an unknown count of 0
            // becomes -1 and so 1.
            const int threads = std::clamp(int(std::thread::hardware_concurrency()) - 1, 1, 4);
            auto text = std::make_shared<TBookText>(ReadBook(*file, threads));
            QMetaObject::invokeMethod(
                this, [this, book, text] { TakeText(book, text); }, Qt::QueuedConnection);
        });
    return true;
}

void TBookPane::TakeText(quint64 Book, std::shared_ptr<TBookText> Text)
{
    if (Book != FBook)
        return;
    // Grouped by page because the view takes a page's words in one call; a word with parts on
    // pages 3 and 4 is listed under both with the same index.
    std::map<int, std::vector<TWordSpot>> spots;
    for (int w = 0; w < Text->Text.WordCount(); ++w)
        for (const PdfText::TWordPart &part : Text->Text.PartsOf(w))
            spots[part.Page].push_back({w, part.Box});
    for (auto &[page, words] : spots)
        FView->SetPageWords(page, std::move(words));
    for (int page : Text->ImagePages)
        FView->SetPageNote(page, TPdfFile::ImagePageMessage());
    // Points at the inner text but shares ownership of the whole TBookText, so no copy is made.
    FText = std::shared_ptr<const TPagedText>(Text, &Text->Text);
    Q_EMIT TextReady();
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
    // Still empty when the student gave up, and then neither page nor focus moves.
    if (page) {
        FView->GoToPage(*page);
        FView->setFocus();
    }
}
