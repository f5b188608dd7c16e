#include "CourseChoice.h"

#include "CourseFiles.h"
#include "SettingsStore.h"

#include <QDir>
#include <QFileInfo>

namespace CourseChoice {

namespace {

QString AsCourseFolder(const QString &Folder)
{
    QString path = QDir::cleanPath(QFileInfo(Folder).absoluteFilePath());
    if (!path.endsWith(u'/'))
        path += u'/';
    return path;
}

QString LastCourse(const QString &SettingsFile)
{
    // Quietly: the window reads the same file again and reports what is
    // wrong with it there, once.
    const QFileInfo info(SettingsFile);
    if (SettingsFile.isEmpty() || !info.isFile() || !info.isReadable())
        return {};
    const TSettingsStore store(SettingsFile, true);
    const QString folder = store.ReadString(QStringLiteral("Reader"), QStringLiteral("LastCourse")).trimmed();
    // Only an absolute folder: a relative one would depend on where the
    // program was started from.
    if (folder.isEmpty() || !QDir::isAbsolutePath(folder) || !HoldsCourse(folder))
        return {};
    return folder;
}

} // namespace

bool HoldsCourse(const QString &Folder)
{
    return QFileInfo(Folder).isDir() && !CourseFiles::FindFile(Folder, QStringLiteral("index.htm")).isEmpty();
}

QString CourseOf(const QString &File)
{
    // Any page of a course has a first page and a data folder or a language
    // file somewhere above it; a folder with only an index.htm is a folder
    // of pages, not a course.
    QDir folder(QDir::cleanPath(QFileInfo(File).absolutePath()));
    for (;;) {
        const QString path = folder.path();
        if (HoldsCourse(path) && (!CourseFiles::FindFile(path, QStringLiteral("DATI")).isEmpty() ||
                                  !CourseFiles::FindFile(path, QStringLiteral("LANGUAGE.INI")).isEmpty()))
            return AsCourseFolder(path);
        if (folder.isRoot() || !folder.cdUp())
            return {};
    }
}

QStringList SampleCourseFolders(const QString &ProgramFolder)
{
    QStringList folders;
    // A program run from the folder it was built in has the sample course of
    // its source tree.
    const QString built = QFileInfo(QStringLiteral(ORVE_BUILD_PROGRAM_FOLDER)).canonicalFilePath();
    if (!built.isEmpty() && QFileInfo(ProgramFolder).canonicalFilePath() == built)
        folders << QDir::cleanPath(QStringLiteral(ORVE_SOURCE_SAMPLE_COURSE));
    folders << QDir::cleanPath(ProgramFolder + QStringLiteral("/" ORVE_SAMPLE_COURSE_FROM_BIN));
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

TStartCourse StartCourse(const QString &File, const QString &ProgramFolder, const QString &SettingsFile)
{
    if (const QString own = File.isEmpty() ? QString() : CourseOf(File); !own.isEmpty())
        return {own, false};
    TStartCourse start{DefaultCourse(ProgramFolder, SettingsFile), false};
    start.FileOnItsOwn = !File.isEmpty() && !HoldsCourse(start.Folder);
    return start;
}

} // namespace CourseChoice
