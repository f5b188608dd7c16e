#include "CourseChoice.h"

#include "CourseFiles.h"
#include "SettingsStore.h"

#include <QDir>
#include <QFileInfo>

namespace CourseChoice {

namespace {

// A folder with a first page in any letter case.
bool HoldsCourse(const QString &Folder)
{
    return QFileInfo(Folder).isDir() && !CourseFiles::FindFile(Folder, QStringLiteral("index.htm")).isEmpty();
}

QString AsCourseFolder(const QString &Folder)
{
    QString path = QDir::cleanPath(QFileInfo(Folder).absoluteFilePath());
    if (!path.endsWith(u'/'))
        path += u'/';
    return path;
}

QString LastCourse(const QString &SettingsFile)
{
    // The store reports an unreadable file on stderr; the window reads the
    // same file again and reports it there, once.
    const QFileInfo info(SettingsFile);
    if (SettingsFile.isEmpty() || !info.isFile() || !info.isReadable())
        return {};
    const TSettingsStore store(SettingsFile);
    const QString folder = store.ReadString(QStringLiteral("Reader"), QStringLiteral("LastCourse")).trimmed();
    // Only an absolute folder: a relative one would depend on where the
    // program was started from.
    if (folder.isEmpty() || !QDir::isAbsolutePath(folder) || !HoldsCourse(folder))
        return {};
    return folder;
}

} // namespace

QStringList SampleCourseFolders(const QString &ProgramFolder)
{
    QStringList folders{QDir::cleanPath(ProgramFolder + QStringLiteral("/" ORVE_SAMPLE_COURSE_FROM_BIN))};
    const QString installed = QDir::cleanPath(QStringLiteral(ORVE_SAMPLE_COURSE_INSTALLED));
    if (!folders.contains(installed))
        folders << installed;
    return folders;
}

QString DefaultCourse(const QString &ProgramFolder, const QString &SettingsFile)
{
    if (HoldsCourse(ProgramFolder))
        return AsCourseFolder(ProgramFolder);
    if (const QString last = LastCourse(SettingsFile); !last.isEmpty())
        return AsCourseFolder(last);
    for (const QString &sample : SampleCourseFolders(ProgramFolder)) {
        if (HoldsCourse(sample))
            return AsCourseFolder(sample);
    }
    return AsCourseFolder(ProgramFolder);
}

} // namespace CourseChoice
