/*
 * Turns a link's target into a decision by testing, in a fixed order, its scheme, whether a page
 * is shown yet, and what the file is and where it lies. Decide serves course pages;
 * DecideFromOwnFile serves the student's own files and hands web, non-local and first-page cases
 * to Decide. TOwnFiles keeps the folder limit between calls: Opened records a chosen page, ReachOf
 * looks up the limit and uses up the choice, and Followed passes the limit on to the page a link
 * leads to.
 */
#include "CourseLinks.h"
#include "FileKinds.h"

#include "CourseFiles.h"

#include <QDesktopServices>
#include <QFile>
#include <QFileInfo>

using platform::shell::TRefusal;

namespace CourseLinks {
namespace {

bool IsWebOrMail(const QUrl &Url)
{
    const QString scheme = Url.scheme().toLower();
    return scheme == u"http" || scheme == u"https" || scheme == u"ftp" || scheme == u"mailto";
}

bool IsInside(const QString &Path, const QString &Folder)
{
    // A missing file or folder has an empty canonical path and so counts as outside. The added "/"
    // keeps "/c/corso2/a.htm" from passing as inside "/c/corso".
    const QString root = QFileInfo(Folder).canonicalFilePath();
    const QString path = QFileInfo(Path).canonicalFilePath();
    return !root.isEmpty() && !path.isEmpty() && path.startsWith(root.endsWith(u'/') ? root : root + u'/');
}

// How the student knows the file: its path in the course, else its name.
QString Shown(const QString &Path, const QString &CourseFolder)
{
    const QString root = QFileInfo(CourseFolder).absoluteFilePath() + u'/';
    return Path.startsWith(root) ? Path.mid(root.size()) : QFileInfo(Path).fileName();
}

TDecision Refuse(const QString &Message)
{
    TDecision d;
    d.Action = TAction::Refuse;
    d.Message = Message;
    return d;
}

} // namespace

bool CanShow(const QString &Path)
{
    if (FileKinds::KindOf(Path) != FileKinds::TKind::Other)
        return true;
    // A suffix of no known kind settles the answer without opening the file; only a name without
    // one has its first 4096 bytes examined.
    if (!QFileInfo(Path).suffix().isEmpty())
        return false;
    QFile file(Path);
    return file.open(QIODevice::ReadOnly) && FileKinds::IsPageStart(file.read(4096));
}

TDecision Decide(const QUrl &Target, const QString &CourseFolder, bool HasPage)
{
    if (IsWebOrMail(Target)) {
        TDecision d;
        d.Action = TAction::OpenLink;
        d.Url = Target;
        return d;
    }
    if (!Target.isLocalFile())
        return Refuse(
            QString::fromUtf8("Il lettore non sa aprire il collegamento \"%1\".").arg(Target.toDisplayString()));
    // An empty decision means Navigate, the default action.
    if (!HasPage)
        return {};
    const QString path = Target.toLocalFile();
    const QString found = CourseFiles::FindPath(path);
    if (found.isEmpty())
        return Refuse(QString::fromUtf8("La pagina \"%1\" non si trova nel corso.").arg(Shown(path, CourseFolder)));
    const QFileInfo file(found);
    // Tested before the folder, so the course folder limits what goes to the desktop, not what the
    // browser shows.
    if (file.isFile() && CanShow(found))
        return {};
    if (!IsInside(found, CourseFolder))
        return Refuse(
            QString::fromUtf8("\"%1\" non fa parte del corso: il lettore non lo apre.").arg(Shown(path, CourseFolder)));
    if (!file.isFile())
        return Refuse(
            QString::fromUtf8("\"%1\" non è una pagina né un documento del corso.").arg(Shown(path, CourseFolder)));
    TDecision d;
    d.Action = TAction::OpenDocument;
    d.Path = file.canonicalFilePath();
    return d;
}

TDecision DecideFromOwnFile(const QUrl &Target, const QString &Folder, bool HasPage)
{
    if (IsWebOrMail(Target) || !Target.isLocalFile() || !HasPage)
        return Decide(Target, Folder, HasPage);
    const QString root = QFileInfo(Folder).absoluteFilePath();
    // The root folder "/" has no file name, so the messages show its path instead.
    const QString folderName = QFileInfo(root).fileName().isEmpty() ? root : QFileInfo(root).fileName();
    const QString path = Target.toLocalFile();
    const QString found = CourseFiles::FindPath(path);
    if (found.isEmpty()) {
        // IsInside cannot place a missing file, so the path's text picks the message: with reach
        // "/t", a missing "/u/x.htm" is outside, a missing "/t/x.htm" is not found.
        if (!path.startsWith(root + u'/'))
            return Refuse(QString::fromUtf8("\"%1\" è fuori dalla cartella \"%2\": da un tuo file il lettore apre "
                                            "soltanto i file della sua cartella e delle sue sottocartelle.")
                              .arg(QFileInfo(path).fileName(), folderName));
        return Refuse(QString::fromUtf8("La pagina \"%1\" non si trova nella cartella \"%2\".")
                          .arg(Shown(path, root), folderName));
    }
    // Unlike in Decide, this comes before CanShow, so pages must lie inside the folder too.
    if (!IsInside(found, root))
        return Refuse(QString::fromUtf8("\"%1\" è fuori dalla cartella \"%2\": da un tuo file il lettore apre "
                                        "soltanto i file della sua cartella e delle sue sottocartelle.")
                          .arg(QFileInfo(path).fileName(), folderName));
    const QFileInfo file(found);
    if (!file.isFile())
        return Refuse(
            QString::fromUtf8("\"%1\" è una cartella, non una pagina né un documento.").arg(Shown(path, root)));
    if (CanShow(found))
        return {};
    TDecision d;
    d.Action = TAction::OpenDocument;
    d.Path = file.canonicalFilePath();
    return d;
}

QString TOwnFiles::Key(const QUrl &Page) const
{
    if (!Page.isLocalFile())
        return {};
    // The canonical path gives a page reached through symbolic links the same key as the file
    // itself.
    const QString path = QFileInfo(Page.toLocalFile()).canonicalFilePath();
    if (path.isEmpty() || (!FCourseFolder.isEmpty() && CourseFiles::InsideCourse(Page, FCourseFolder)))
        return {};
    return path;
}

void TOwnFiles::Opened(const QString &Path)
{
    const QUrl page = QUrl::fromLocalFile(QFileInfo(Path).absoluteFilePath());
    FChosen = page.toLocalFile();
    const QString key = Key(page);
    // Replaces a reach inherited through Followed: a page the student chooses starts again from
    // its own folder.
    if (!key.isEmpty())
        FReach.insert(key, QFileInfo(key).absolutePath());
}

QString TOwnFiles::ReachOf(const QUrl &From, const QUrl &To)
{
    if (To.isLocalFile() && !FChosen.isEmpty() && To.toLocalFile() == FChosen) {
        // The choice counts once; a later link to the same page is judged as a link.
        FChosen.clear();
        return {};
    }
    return FReach.value(Key(From));
}

void TOwnFiles::Followed(const QUrl &From, const QUrl &To)
{
    const QString reach = FReach.value(Key(From));
    const QString key = Key(To);
    // The first reach stays. From "/t/a.htm", a link to "/t/b/c.htm" keeps "/t", not "/t/b", so
    // that page can link back.
    if (!reach.isEmpty() && !key.isEmpty() && !FReach.contains(key))
        FReach.insert(key, reach);
}

QString RefusalMessage(TRefusal Refusal, const QString &Name)
{
    switch (Refusal) {
    case TRefusal::None:
    case TRefusal::EmptyName:
        return {};
    case TRefusal::AbsoluteName:
    case TRefusal::ParentStep:
    case TRefusal::OutsideFolder:
        return QString::fromUtf8("\"%1\" non fa parte dei documenti del corso: il lettore non lo apre.").arg(Name);
    case TRefusal::NoDataFolder:
        return QString::fromUtf8("Il corso non ha la cartella DATI: il documento \"%1\" non si può aprire.").arg(Name);
    case TRefusal::NotFound:
        return QString::fromUtf8("Il documento \"%1\" non si trova nella cartella DATI del corso.").arg(Name);
    case TRefusal::NotAFile:
        return QString::fromUtf8("\"%1\" è una cartella, non un documento.").arg(Name);
    }
    return {};
}

QString NotOpenedMessage(const QString &What)
{
    return QString::fromUtf8("Il sistema non ha un programma per aprire \"%1\".").arg(What);
}

bool TDesktopLinkOpener::OpenLink(const QUrl &Url)
{
    return QDesktopServices::openUrl(Url);
}

} // namespace CourseLinks
