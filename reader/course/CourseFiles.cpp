/*
 * Finds course files without regard to letter case and decides whether a path stays within a
 * folder. FindFile tries the whole path first and then goes step by step through FindStep;
 * FindPath starts it at the root, ResolveDocument at the canonical data folder. FindFile lets ".."
 * climb, so keeping a document inside its folder rests on the checks ResolveDocument makes before
 * and after the search.
 */
#include "CourseFiles.h"

#include <QDir>
#include <QFileInfo>

using platform::shell::TRefusal;
using platform::shell::TResolvedDocument;

namespace CourseFiles {
namespace {

bool HasDrivePrefix(const QString &Name)
{
    return Name.size() >= 2 && Name[1] == u':' && Name[0].unicode() < 128 && Name[0].isLetter();
}

// The entry of Folder named Step, exactly or without regard to case.
QString FindStep(const QString &Folder, const QString &Step)
{
    const QString exact = Folder + u'/' + Step;
    // exists() follows links, so a link that leads nowhere needs the second test to match by name;
    // FindFile's last check then drops it.
    if (QFileInfo::exists(exact) || QFileInfo(exact).isSymLink())
        return exact;
    const QStringList entries =
        QDir(Folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
    for (const QString &entry : entries)
        if (entry.compare(Step, Qt::CaseInsensitive) == 0)
            return Folder + u'/' + entry;
    return {};
}

} // namespace

QString FindFile(const QString &Folder, const QString &Name)
{
    QString name = Name;
    name.replace(u'\\', u'/');
    QString folder = Folder;
    while (folder.size() > 1 && folder.endsWith(u'/'))
        folder.chop(1);
    const QString exact = folder + u'/' + name;
    if (QFileInfo::exists(exact))
        return exact;
    // With "dati/note.txt" on disk, "DATI/Note.TXT" grows from the folder to "dati" and then to
    // "dati/note.txt".
    QString path = folder;
    for (const QString &step : name.split(u'/', Qt::SkipEmptyParts)) {
        if (step == u".")
            continue;
        if (step == u"..") {
            // Added by hand, because FindStep's listing leaves out the dot entries.
            path += QStringLiteral("/..");
            continue;
        }
        path = FindStep(path, step);
        if (path.isEmpty())
            return {};
    }
    return QFileInfo::exists(path) ? path : QString();
}

QString FindPath(const QString &Path)
{
    if (QFileInfo::exists(Path))
        return Path;
    if (!Path.startsWith(u'/'))
        return {};
    const QString found = FindFile(QStringLiteral("/"), Path.mid(1));
    // The root with its own "/" gives "//x".
    return found.startsWith(QLatin1String("//")) ? found.mid(1) : found;
}

TResolvedDocument ResolveDocument(const QString &Folder, const QString &Name)
{
    // Courses written on Windows separate folders with "\".
    QString name = Name;
    name.replace(u'\\', u'/');
    if (name.isEmpty())
        return {{}, TRefusal::EmptyName};
    // Tested after the backslashes are replaced, so "\x" counts as absolute too. "C:x" is also
    // refused, with no separator after the colon.
    if (name.startsWith(u'/') || HasDrivePrefix(name))
        return {{}, TRefusal::AbsoluteName};
    if (name.split(u'/').contains(QStringLiteral("..")))
        return {{}, TRefusal::ParentStep};
    if (name.contains(QChar(0)))
        return {{}, TRefusal::NotFound};

    const QString root = QFileInfo(Folder).canonicalFilePath();
    if (root.isEmpty() || !QFileInfo(root).isDir())
        return {{}, TRefusal::NoDataFolder};
    const QString found = FindFile(root, name);
    if (found.isEmpty()) // also a link that leads nowhere
        return {{}, TRefusal::NotFound};
    const QString path = QFileInfo(found).canonicalFilePath();
    if (path.isEmpty())
        return {{}, TRefusal::NotFound};
    // The closing "/" matters: without it "/c/DATI2/a.txt" would pass as lying inside "/c/DATI".
    // Both sides are canonical, so a link that leads out shows its real place here.
    const QString prefix = root.endsWith(u'/') ? root : root + u'/';
    if (!path.startsWith(prefix))
        return {{}, TRefusal::OutsideFolder};
    if (!QFileInfo(path).isFile())
        return {{}, TRefusal::NotAFile};
    return {path, TRefusal::None};
}

bool InsideCourse(const QUrl &Page, const QString &CourseFolder)
{
    if (!Page.isLocalFile() || CourseFolder.isEmpty())
        return false;
    const QString root = QFileInfo(CourseFolder).canonicalFilePath();
    QString path = QFileInfo(Page.toLocalFile()).canonicalFilePath();
    // A page that does not exist has no canonical path; its cleaned absolute path is compared
    // instead, with ".." removed but links not followed.
    if (path.isEmpty())
        path = QDir::cleanPath(QFileInfo(Page.toLocalFile()).absoluteFilePath());
    return !root.isEmpty() && path.startsWith(root.endsWith(u'/') ? root : root + u'/');
}

} // namespace CourseFiles
