/*
 * Cuts a document name out of a link's text, puts refusals into words and hands a local path to
 * the desktop as a file URL.
 */
#include "shell.h"

#include <QDesktopServices>
#include <QUrl>

namespace platform::shell {

const char *RefusalText(TRefusal Refusal)
{
    switch (Refusal) {
    case TRefusal::None:
        return "opened";
    case TRefusal::EmptyName:
        return "no document named";
    case TRefusal::AbsoluteName:
        return "absolute path refused";
    case TRefusal::ParentStep:
        return "\"..\" refused";
    case TRefusal::NoDataFolder:
        return "the course has no data folder";
    case TRefusal::NotFound:
        return "no such document in the data folder";
    case TRefusal::OutsideFolder:
        return "the document lies outside the data folder";
    case TRefusal::NotAFile:
        return "not a document file";
    }
    return "refused";
}

QString ExtractDocumentName(const QString &Url)
{
    const qsizetype hash = Url.indexOf(u'#');
    if (hash < 0)
        return {};
    const QString rest = Url.mid(hash + 1);
    // Places are 1-based, 0 when the character is missing.
    const qsizetype a = rest.indexOf(u'#') + 1;
    // For "page#x#name@" rest is "x#name@", a is 2 and b is 7; count is 4 and the result "name".
    const qsizetype b = rest.indexOf(u'@') + 1;
    const qsizetype count = b - a - 1;
    // Without "@", or with "@" before the "#", count is not positive and no name results.
    if (count <= 0)
        return {};
    return rest.mid(a, count);
}

QString UrlText(const QUrl &Url)
{
    if (!Url.hasFragment())
        return Url.toString();
    // The fragment is joined by hand because only it is decoded; the rest keeps its usual form.
    return Url.toString(QUrl::RemoveFragment) + u'#' + Url.fragment(QUrl::FullyDecoded);
}

bool TDesktopOpener::OpenDocument(const QString &Path)
{
    return QDesktopServices::openUrl(QUrl::fromLocalFile(Path));
}

} // namespace platform::shell
