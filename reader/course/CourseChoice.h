// CourseChoice.h - which course the reader opens when none is named.
//
// In this order: the program's own folder when it holds a first page (a
// course copied next to the program); else the course the student used last
// (LastCourse in the settings file) while it is still a course; else the
// sample course an installation puts in share/orve/course, found next to
// the program's bin folder first (a tree moved elsewhere still works), then
// below the prefix it was built for (a program run where it was built uses
// the sample of its source tree before those). Failing all of these, the
// program's folder, whose missing first page the window then reports as usual.
//
// A file given to open names its own course when it lies in one: the
// nearest folder above it that holds a first page and a data folder or a
// language file.
#pragma once

#include <QString>
#include <QStringList>

namespace CourseChoice {

// Whether Folder holds a first page (index.htm in any letter case).
bool HoldsCourse(const QString &Folder);

// The course File lies in (absolute, with a trailing "/"); empty when it
// lies in none. File need not exist.
QString CourseOf(const QString &File);

// Where an installed sample course may lie, most likely first, for a
// program in ProgramFolder.
QStringList SampleCourseFolders(const QString &ProgramFolder);

// The course folder to open (absolute, with a trailing "/"). SettingsFile
// is only read, and quietly: a file that cannot be read counts as none.
QString DefaultCourse(const QString &ProgramFolder, const QString &SettingsFile);

// The course of a start without a course named, on File (a file given to
// open, empty for none): File's own course when it lies in one, else the
// default course with File shown over it.
struct TStartCourse {
    QString Folder;            // absolute, with a trailing "/"
    bool FileOnItsOwn = false; // File is shown with no course behind it
};
TStartCourse StartCourse(const QString &File, const QString &ProgramFolder, const QString &SettingsFile);

} // namespace CourseChoice
