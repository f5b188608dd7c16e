#include "WebBrowser.h"

#include "PageLoader.h"
#include "ReadableColors.h"

#include <QApplication>
#include <QEvent>
#include <QFile>
#include <QFileInfo>
#include <QScrollBar>
#include <QTextCursor>
#include <QTextDocument>
#include <QThread>
#include <QTimer>

#include <algorithm>

namespace {
// Pages from this size on are made away from the window's thread: a text of
// a few hundred kilobytes takes the window longer to parse and lay out than
// a key may wait.
constexpr qint64 MadeAwayFrom = 256 * 1024;
} // namespace

TWebBrowser::TWebBrowser(QWidget *Parent) : QTextBrowser(Parent)
{
    setOpenLinks(false);
    setOpenExternalLinks(false);
    setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard | Qt::LinksAccessibleByMouse |
                            Qt::LinksAccessibleByKeyboard);
    // The spoken word must stay visible when another window has the focus.
    QPalette pal = palette();
    for (QPalette::ColorGroup g : {QPalette::Active, QPalette::Inactive}) {
        pal.setColor(g, QPalette::Highlight, HighlightColor());
        pal.setColor(g, QPalette::HighlightedText, HighlightTextColor());
    }
    setPalette(pal);
    FBlank = new QTextDocument(this);
    setDocument(FBlank);
    connect(this, &QTextBrowser::anchorClicked, this,
            [this](const QUrl &Link) { Navigate(FUrl.resolved(Link).toString()); });
}

TWebBrowser::~TWebBrowser()
{
    // A page still being made goes unshown; its thread ends first.
    for (QThread *worker : FPreparing) {
        worker->wait();
        delete worker;
    }
    if (FDocument)
        FDocument->SetView(nullptr);
    setDocument(FBlank);
}

void TWebBrowser::changeEvent(QEvent *Event)
{
    QTextBrowser::changeEvent(Event);
    if (Event->type() == QEvent::FontChange) {
        QFont font = document()->defaultFont();
        font.setPointSize(THtmlDocument::DefaultPointSize);
        document()->setDefaultFont(font);
    }
}

std::pair<int, int> TWebBrowser::ViewSelection() const
{
    const QTextCursor c = textCursor();
    return {c.selectionStart(), c.selectionEnd()};
}

void TWebBrowser::ShowSelection(int Start, int End, bool ScrollIntoView)
{
    QTextCursor c(document());
    c.setPosition(Start);
    c.setPosition(End, QTextCursor::KeepAnchor);
    setTextCursor(c);
    if (ScrollIntoView && End > Start)
        ensureCursorVisible();
}

int TWebBrowser::ScrollPlace() const
{
    return verticalScrollBar()->value();
}

void TWebBrowser::PageRewritten(int ScrollPlace)
{
    // Writing the page anew leaves the cursor at its end, and the next change
    // of the text would scroll there.
    setTextCursor(QTextCursor(document()));
    verticalScrollBar()->setValue(ScrollPlace);
}

void TWebBrowser::ShowColours(const QColor &Background, const QColor &Text, bool Inverted)
{
    // The page's background, and its text colour for what the widget draws
    // itself: list bullets and numbers (Text), horizontal rules (Dark).
    QPalette pal = palette();
    QColor text = Text;
    QColor rule = QApplication::palette(this).color(QPalette::Dark);
    if (Inverted) {
        text = ReadableColors::Readable(text, Background);
        rule = ReadableColors::Readable(rule, Background);
    }
    for (QPalette::ColorGroup g : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
        pal.setColor(g, QPalette::Base, Background);
        pal.setColor(g, QPalette::Text, text);
        pal.setColor(g, QPalette::Dark, rule);
    }
    setPalette(pal);
}

QColor TWebBrowser::HighlightColor()
{
    return QColor(0xFF, 0xD4, 0x00);
}

QColor TWebBrowser::HighlightTextColor()
{
    return QColor(0x00, 0x00, 0x00);
}

QUrl TWebBrowser::Resolve(const QString &UrlOrPath) const
{
    const QString s = UrlOrPath.trimmed();
    const QUrl asUrl(s);
    if (asUrl.scheme().size() > 1)
        return asUrl;
    // A local path: what follows its first '#' is a place within the page.
    const int hash = static_cast<int>(s.indexOf(u'#'));
    const QString path = hash < 0 ? s : s.left(hash);
    QUrl url;
    if (path.startsWith(u'/') || !FUrl.isValid()) {
        url = QUrl::fromLocalFile(QFileInfo(path).absoluteFilePath());
        if (path.isEmpty() && FUrl.isValid())
            url = FUrl.adjusted(QUrl::RemoveFragment);
    } else {
        url = FUrl.resolved(QUrl(QString(path).replace(u'%', QStringLiteral("%25"))));
    }
    if (hash >= 0)
        url.setFragment(s.mid(hash + 1), QUrl::DecodedMode);
    return url;
}

void TWebBrowser::Navigate(const QString &UrlOrPath)
{
    const QUrl url = Resolve(UrlOrPath);
    bool cancel = false;
    Q_EMIT BeforeNavigate2(url, &cancel);
    if (cancel)
        return;
    const quint64 id = ++FNavigationId;
    QTimer::singleShot(0, this, [this, id, url] { Load(id, url); });
}

void TWebBrowser::Load(quint64 Id, const QUrl &Url)
{
    if (Id != FNavigationId)
        return; // a later navigation replaced this one
    const QUrl page = Url.adjusted(QUrl::RemoveFragment);
    if (FDocument && Url.hasFragment() && page == FUrl.adjusted(QUrl::RemoveFragment)) {
        // A place within the page shown: no reload.
        FUrl = Url;
        scrollToAnchor(Url.fragment());
        Q_EMIT NavigateComplete2(Url);
        Q_EMIT DocumentComplete(Url);
        return;
    }
    const bool sourced = FPageSource && FPageSource->Serves(Url);
    if (!sourced && Url.isLocalFile() && QFileInfo(Url.toLocalFile()).size() >= MadeAwayFrom)
        LoadAway(Id, Url);
    else
        LoadHere(Url, sourced);
}

void TWebBrowser::LoadHere(const QUrl &Url, bool Sourced)
{
    const PageLoader::TLoadedPage loaded = Sourced ? PageLoader::Load(Url, *FPageSource) : PageLoader::Load(Url);
    Loaded(Url,
           THtmlDocument::FromHtml(loaded.Html, Url.adjusted(QUrl::RemoveFragment), Sourced ? FPageSource : nullptr),
           loaded.IsHtml);
}

void TWebBrowser::LoadAway(quint64 Id, const QUrl &Url)
{
    struct TMade {
        std::shared_ptr<THtmlDocument> Doc;
        bool IsHtml = true;
    };
    auto made = std::make_shared<TMade>();
    QThread *owner = thread();
    QThread *worker = QThread::create([made, Url, owner] {
        try {
            const PageLoader::TLoadedPage loaded = PageLoader::Load(Url);
            auto doc = THtmlDocument::FromHtml(loaded.Html, Url.adjusted(QUrl::RemoveFragment));
            doc->HandTo(owner);
            made->IsHtml = loaded.IsHtml;
            made->Doc = std::move(doc);
        } catch (const std::exception &) {
            // Made again on the window's thread, which reports the failure
            // as it would for any page.
        }
    });
    FPreparing.push_back(worker);
    connect(worker, &QThread::finished, this, [this, worker, made, Id, Url] {
        worker->wait();
        FPreparing.erase(std::find(FPreparing.begin(), FPreparing.end(), worker));
        worker->deleteLater();
        // Replaced by a later navigation: this page goes unshown.
        if (Id != FNavigationId)
            return;
        if (made->Doc)
            Loaded(Url, std::move(made->Doc), made->IsHtml);
        else
            LoadHere(Url, false);
    });
    worker->start();
}

void TWebBrowser::Loaded(const QUrl &Url, std::shared_ptr<THtmlDocument> Doc, bool IsHtml)
{
    Show(std::move(Doc), IsHtml);
    FUrl = Url;
    if (Url.hasFragment())
        scrollToAnchor(Url.fragment());
    Q_EMIT NavigateComplete2(Url);
    Q_EMIT DocumentComplete(Url);
}

void TWebBrowser::Show(std::shared_ptr<THtmlDocument> Doc, bool IsHtml)
{
    // The widget lets go of the old page's text document before the old page
    // may be destroyed (the engine can still hold it; then it lives on
    // detached).
    const std::shared_ptr<THtmlDocument> old = std::move(FDocument);
    FDocument = std::move(Doc);
    FIsHtml = IsHtml;
    FDocument->SetView(this);
    // Marks drawn over the old page (the sentence band, a paused word) hold
    // cursors into its text, which may go with it: they go first.
    setExtraSelections({});
    setDocument(&FDocument->TextDocument());
    if (old)
        old->SetView(nullptr);
}

std::shared_ptr<THtmlDocument> TWebBrowser::Document() const
{
    if (FDocument && !FIsHtml)
        throw THtmlError("La pagina mostrata non è una pagina HTML");
    return FDocument;
}
