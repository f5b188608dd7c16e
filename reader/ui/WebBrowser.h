// WebBrowser.h - the reader's browser widget (the hosted browser control).
#pragma once

#include "HtmlDocument.h"
#include "PageSource.h"

#include <QTextBrowser>
#include <QUrl>

#include <memory>
#include <vector>

class QThread;

// The browser. Navigate() loads a local page asynchronously: before-navigate
// (a receiver may cancel), the load, then navigate-complete and
// document-complete, for every navigation including a place within the page.
// Links are not followed by the widget; a click goes through Navigate().
// Pages decode by their meta charset, else UTF-8 when valid, else
// Windows-1252. Images load relative to the page, local files only.
class TWebBrowser : public QTextBrowser, public IPageView {
    Q_OBJECT
public:
    explicit TWebBrowser(QWidget *Parent = nullptr);
    ~TWebBrowser() override;

    // A local path or a URL, relative ones against the page shown.
    void Navigate(const QString &UrlOrPath);
    // The address of the page shown.
    QUrl LocationURL() const { return FUrl; }
    // The page's document; null while no page is loaded; throws THtmlError
    // when the page shown is not an HTML document.
    std::shared_ptr<THtmlDocument> Document() const;
    // Whether a page (HTML or not) is shown.
    bool HasPage() const { return FDocument != nullptr; }
    // Whether a long page is being made away from the window's thread.
    bool MakingPage() const { return !FPreparing.empty(); }
    // Where the addresses Source serves are read from (a book's archive),
    // pages and their pictures; null: local files only.
    void SetPageSource(std::shared_ptr<const IPageSource> Source) { FPageSource = std::move(Source); }

    // The fixed highlight colours of the selection (window focused or not).
    static QColor HighlightColor();
    static QColor HighlightTextColor();

    // ---- IPageView: what the page's document tells the view ----
    bool Shows(const QTextDocument &Doc) const override { return document() == &Doc; }
    std::pair<int, int> ViewSelection() const override;
    void ShowSelection(int Start, int End, bool ScrollIntoView) override;
    int ScrollPlace() const override;
    void PageRewritten(int ScrollPlace) override;
    void ShowColours(const QColor &Background, const QColor &Text, bool Inverted) override;

Q_SIGNALS:
    // Raised inside Navigate(); set *cancel to true to stop the navigation.
    void BeforeNavigate2(const QUrl &Url, bool *Cancel);
    void NavigateComplete2(const QUrl &Url);
    void DocumentComplete(const QUrl &Url);

protected:
    // Keeps the page's size scale (size 3 = 12 pt) when a skin sets a font.
    void changeEvent(QEvent *Event) override;

private:
    void Load(quint64 Id, const QUrl &Url);
    // A long page is read and laid out on a thread of its own, so that the
    // window answers meanwhile; the page shown stays until the new one is
    // ready. Loaded() shows a page, however it was made.
    void LoadAway(quint64 Id, const QUrl &Url);
    // Reads and shows the page on the window's thread (Sourced: from the
    // page source).
    void LoadHere(const QUrl &Url, bool Sourced);
    void Loaded(const QUrl &Url, std::shared_ptr<THtmlDocument> Doc, bool IsHtml);
    void Show(std::shared_ptr<THtmlDocument> Doc, bool IsHtml);
    QUrl Resolve(const QString &UrlOrPath) const;
    QUrl FUrl;
    std::shared_ptr<THtmlDocument> FDocument;
    bool FIsHtml = false;
    quint64 FNavigationId = 0;
    QTextDocument *FBlank = nullptr;
    std::shared_ptr<const IPageSource> FPageSource;
    std::vector<QThread *> FPreparing; // pages being made away (a later navigation may have replaced them)
};
