// BookPane.h - a book of pages in the window: a PDF file opened, its pages
// shown in the page view, its text read in the background.
//
// Opening asks for the password of an encrypted file (again, saying so,
// while the one given is wrong) and reports a damaged file; nothing else
// changes when a file does not open. The first page shows at once; the
// text in reading order comes a moment later (TextReady), with each word's
// boxes handed to the view and "Questa pagina è un'immagine" on pages with
// no text layer. Below the pages a status line says "Pagina N di M"; Ctrl+G
// ("Vai alla pagina…") asks for a page to go to.
#pragma once

#include "PageView.h"
#include "PagedText.h"
#include "ReadableDocument.h"

#include <QString>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>
#include <thread>

class QAction;
class QLabel;
class TPageView;
class TPdfFile;
class TRecognitionStrip;

namespace Ocr {
class TOcrCache;
class TScanBook;
} // namespace Ocr

class TBookPane : public QWidget {
    Q_OBJECT
public:
    // Asks for a password, showing Message; nothing when the student gave up.
    using TAskPassword = std::function<std::optional<QString>(const QString &Message)>;
    // Asks for a page between 1 and Count, starting at Current; nothing when
    // the student gave up.
    using TAskPage = std::function<std::optional<int>(int Current, int Count)>;

    explicit TBookPane(std::function<void(const QString &)> ReportError, QWidget *Parent = nullptr);
    ~TBookPane() override;

    // Null: Qt's input dialogs.
    void SetAskPassword(TAskPassword Ask) { FAskPassword = std::move(Ask); }
    void SetAskPage(TAskPage Ask) { FAskPage = std::move(Ask); }

    // Opens the PDF file at Path and shows its first page; false (and the
    // book shown before stays) when it does not open.
    bool Open(const QString &Path);
    bool HasBook() const { return FFile != nullptr || FScan != nullptr; }
    QString Path() const { return FPath; }
    // The book's text once read (TextReady), else null.
    std::shared_ptr<const TPagedText> Text() const { return FText; }

    TPageView *View() const { return FView; }
    QLabel *Status() const { return FStatus; }
    QAction *ActionGoToPage() const { return FGoToPage; }
    // Asks for a page and goes there.
    void GoToPage();

    // Pages that are images (a photo, a scan, a PDF's scanned pages): their
    // recognition, null when the book has none. Image files are recognised
    // from the first page on as soon as they open; a PDF's image pages when
    // asked (RecognizeFromHere) or, with SetRecognizeShown, as they come
    // into view.
    Ocr::TScanBook *Scan() const { return FScan.get(); }
    TRecognitionStrip *Strip() const { return FStrip; }
    // The recognised pages' memory; the default folder's unless set.
    void SetCache(std::shared_ptr<Ocr::TOcrCache> Cache) { FCache = std::move(Cache); }
    void SetRecognizeShown(bool Shown);
    // Recognises the page shown and the book's image pages after it.
    void RecognizeFromHere();
    // Whether the page shown is an image still to be recognised.
    bool OffersRecognition() const;

Q_SIGNALS:
    void TextReady();
    // The text changed after TextReady: more pages recognised, or a word
    // corrected.
    void TextChanged();

private:
    void TakeText(quint64 Book, std::shared_ptr<TBookText> Text);
    void ShowPageNumber();
    bool OpenScan(const QString &Path);
    void StartScan(std::unique_ptr<Ocr::TScanBook> Scan);
    void TakeScanText();
    void ShowScanState();

    std::function<void(const QString &)> FReportError;
    TAskPassword FAskPassword;
    TAskPage FAskPage;
    TPageView *FView;
    QLabel *FStatus;
    QAction *FGoToPage;
    std::unique_ptr<TPdfFile> FFile;
    QString FPath;
    std::shared_ptr<const TPagedText> FText;
    std::shared_ptr<Ocr::TOcrCache> FCache;
    quint64 FBook = 0; // the book shown; a text read for an earlier one is dropped
    std::thread FReader;
    std::unique_ptr<Ocr::TScanBook> FScan;
    TRecognitionStrip *FStrip;
    bool FRecognizeShown = false;
};

// A document's boxes as the page view numbers pages (from 1).
std::vector<TPageMark> MarksOf(const std::vector<TPageBox> &Boxes);
