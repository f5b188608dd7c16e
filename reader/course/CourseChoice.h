// CourseChoice.h - which course the reader opens when none is named.
//
// In this order: the program's own folder when it holds a first page (a
// course copied next to the program); else the course the student used last
// (LastCourse in the settings file) while it is still a course; else the
// sample course an installation puts in share/orve/course, found next to
// the program's bin folder first (a tree moved elsewhere still works), then
// below the prefix it was built for. Failing all of these, the program's
// folder, whose missing first page the window then reports as usual.
#pragma once

#include <QString>
#include <QStringList>

namespace CourseChoice {

// Where an installed sample course may lie, most likely first, for a
// program in ProgramFolder.
QStringList SampleCourseFolders(const QString &ProgramFolder);

// The course folder to open (absolute, with a trailing "/"). SettingsFile
// is only read, and quietly: a file that cannot be read counts as none.
QString DefaultCourse(const QString &ProgramFolder, const QString &SettingsFile);

} // namespace CourseChoice
