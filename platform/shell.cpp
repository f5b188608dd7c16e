#include "shell.h"

#include <QDesktopServices>
#include <QDir>
#include <QFileInfo>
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
    const qsizetype b = rest.indexOf(u'@') + 1;
    const qsizetype count = b - a - 1;
    if (count <= 0)
        return {};
    return rest.mid(a, count);
}

QString UrlText(const QUrl &Url)
{
    if (!Url.hasFragment())
        return Url.toString();
    return Url.toString(QUrl::RemoveFragment) + u'#' + Url.fragment(QUrl::FullyDecoded);
}

namespace {

bool HasDrivePrefix(const QString &Name)
{
    return Name.size() >= 2 && Name[1] == u':' && Name[0].unicode() < 128 && Name[0].isLetter();
}

} // namespace

TResolvedDocument ResolveDataDocument(const QString &DataFolder, const QString &Name)
{
    // Courses written on Windows separate folders with "\".
    QString name = Name;
    name.replace(u'\\', u'/');

    if (name.isEmpty())
        return {{}, TRefusal::EmptyName};
    if (name.startsWith(u'/') || HasDrivePrefix(name))
        return {{}, TRefusal::AbsoluteName};
    if (name.contains(QLatin1String("..")))
        return {{}, TRefusal::ParentStep};
    if (name.contains(QChar(0)))
        return {{}, TRefusal::NotFound};

    const QString root = QFileInfo(DataFolder).canonicalFilePath();
    if (root.isEmpty() || !QFileInfo(root).isDir())
        return {{}, TRefusal::NoDataFolder};

    const QFileInfo candidate(QDir(root).filePath(name));
    if (!candidate.exists()) // also a link that leads nowhere
        return {{}, TRefusal::NotFound};
    const QString path = candidate.canonicalFilePath();
    if (path.isEmpty())
        return {{}, TRefusal::NotFound};
    const QString prefix = root.endsWith(u'/') ? root : root + u'/';
    if (!path.startsWith(prefix))
        return {{}, TRefusal::OutsideFolder};
    if (!QFileInfo(path).isFile())
        return {{}, TRefusal::NotAFile};
    return {path, TRefusal::None};
}

bool TDesktopOpener::OpenDocument(const QString &Path)
{
    return QDesktopServices::openUrl(QUrl::fromLocalFile(Path));
}

TRefusal OpenDataDocument(IDocumentOpener &Opener, const QString &DataFolder, const QString &Name)
{
    const TResolvedDocument document = ResolveDataDocument(DataFolder, Name);
    if (document.Refusal != TRefusal::None)
        return document.Refusal;
    // What the desktop does with the file is its own affair; the reader goes on.
    Opener.OpenDocument(document.Path);
    return TRefusal::None;
}

} // namespace platform::shell
