/*
 * Turns an address into the HTML to show for it: a page is decoded, plain text is set in
 * paragraphs, an image gets a page holding it, and what cannot be opened or shown gets a short
 * message in Italian. One Load reads a file from disk, the other asks a page source such as a
 * book. Both choose by file kind and content, and report failures as pages, so the caller has
 * something to show.
 */
#include "PageLoader.h"

#include "CourseFiles.h"
#include "FileKinds.h"
#include "HtmlParse.h"
#include "PageDecoder.h"
#include "PageSource.h"

#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QStringList>

namespace PageLoader {
namespace {

QString Message(const QString &Title, const QString &Text)
{
    // Both values go in with one arg call, so a "%2" inside the title is not taken for a
    // placeholder.
    return QStringLiteral("<html><head><title>%1</title></head><body><h2>%1</h2><p>%2</p></body></html>")
        .arg(Title.toHtmlEscaped(), Text.toHtmlEscaped());
}

} // namespace

TLoadedPage Load(const QUrl &Url)
{
    TLoadedPage out;
    if (!Url.isLocalFile()) {
        out.Html = Message(QStringLiteral("Pagina non disponibile"),
                           QStringLiteral("Il lettore apre soltanto le pagine del corso: ") + Url.toDisplayString());
        return out;
    }
    const QString found = CourseFiles::FindPath(Url.toLocalFile());
    // When nothing is found the address's own path is kept, so the message below can name it.
    const QString path = found.isEmpty() ? Url.toLocalFile() : found;
    QFile f(path);
    if (!QFileInfo(path).isFile() || !f.open(QIODevice::ReadOnly)) {
        out.Html =
            Message(QStringLiteral("Pagina non trovata"), QStringLiteral("Impossibile aprire la pagina ") + path);
        return out;
    }
    const QByteArray bytes = f.readAll();
    const FileKinds::TKind kind = FileKinds::KindOf(path);
    // Here the content decides only for a name without a suffix; a text file that begins like a
    // page is still shown as text.
    if (kind == FileKinds::TKind::Page || (QFileInfo(path).suffix().isEmpty() && FileKinds::IsPageStart(bytes))) {
        out.Html = PageDecoder::DecodePage(bytes);
    } else if (kind == FileKinds::TKind::Text) {
        out.Html = PlainTextPage(PageDecoder::DecodePage(bytes));
    } else if (kind == FileKinds::TKind::Image) {
        // The bare file name is relative, so it resolves beside the page's own address.
        out.Html = QStringLiteral("<html><body><img src=\"") + HtmlParse::EscapeAttribute(Url.fileName()) +
                   QStringLiteral("\"></body></html>");
    } else {
        out.IsHtml = false;
        out.Html =
            Message(QFileInfo(path).fileName(), QStringLiteral("Questo documento non si può mostrare nella pagina."));
    }
    return out;
}

TLoadedPage Load(const QUrl &Url, const IPageSource &Source)
{
    TLoadedPage out;
    const QString name = QFileInfo(Url.path()).fileName();
    // The fragment names a place within the page, so it is not part of what the source is asked
    // for.
    const std::optional<QByteArray> bytes = Source.Read(Url.adjusted(QUrl::RemoveFragment));
    if (!bytes) {
        out.Html = Message(QStringLiteral("Pagina non trovata"),
                           QStringLiteral("Il libro non contiene la pagina ") + Url.path(QUrl::FullyDecoded));
        return out;
    }
    const FileKinds::TKind kind = FileKinds::KindOf(name);
    // Unlike for files on disk, content that begins like a page wins over any name, even that of a
    // text or image.
    if (kind == FileKinds::TKind::Page || FileKinds::IsPageStart(*bytes)) {
        out.Html = PageDecoder::DecodePage(*bytes);
    } else if (kind == FileKinds::TKind::Text) {
        out.Html = PlainTextPage(PageDecoder::DecodePage(*bytes));
    } else if (kind == FileKinds::TKind::Image) {
        out.Html = QStringLiteral("<html><body><img src=\"") + HtmlParse::EscapeAttribute(name) +
                   QStringLiteral("\"></body></html>");
    } else {
        out.IsHtml = false;
        out.Html = Message(name, QStringLiteral("Questo documento non si può mostrare nella pagina."));
    }
    return out;
}

QString PlainTextPage(const QString &Text)
{
    QString text = Text;
    // Pairs go before single CRs, or every CR LF would become two breaks and look like a blank
    // line.
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    text.replace(u'\r', u'\n');
    // The closing \s* also takes further blank lines and the next paragraph's indent. So
    // "a\nb\n\n\n  c" splits into "a\nb" and "c".
    static const QRegularExpression blankLines(QStringLiteral("\\n[ \\t\\f\\v]*\\n\\s*"));
    const QStringList paragraphs = text.split(blankLines);
    QString body;
    for (const QString &paragraph : paragraphs) {
        // Blank lines at the start or end of the text leave an empty part, which would show as an
        // empty paragraph.
        if (paragraph.trimmed().isEmpty())
            continue;
        // Escaping comes before the breaks are put in, or their tags would show as text. Final
        // newlines are dropped so that no paragraph ends in an empty line.
        QString html = paragraph.toHtmlEscaped();
        while (html.endsWith(u'\n'))
            html.chop(1);
        html.replace(u'\n', QStringLiteral("<br>"));
        body += QStringLiteral("<p>") + html + QStringLiteral("</p>\n");
    }
    return QStringLiteral("<html><body>\n") + body + QStringLiteral("</body></html>\n");
}

} // namespace PageLoader
