// CourseFiles.h - finding the files of a course.
//
// Courses are written on Windows, where "Index.htm", "index.htm" and
// "INDEX.HTM" are one file; a course copied to Linux keeps whatever case its
// author typed. So a course file is looked up by its exact name first and,
// when that is missing, folder by folder without regard to letter case.
#pragma once

#include "shell.h"

#include <QString>
#include <QUrl>

namespace CourseFiles {

// The path of Name ("/"-separated; "\" counts as "/") below Folder: the exact
// path when it exists, else the path whose every step matches without regard
// to letter case (at each step an exact match wins, else the first match in
// name order, so the choice never changes between runs). Empty when nothing
// matches.
QString FindFile(const QString &Folder, const QString &Name);

// An absolute path looked up the same way from the root.
QString FindPath(const QString &Path);

// Resolves a document name of a course link (decoded text, not URL escapes)
// against the data folder Folder: the reader's one rule for what a link may
// open. Refused: an empty name, an absolute one ("/x", "C:\x"), one with a
// ".." step ("note..txt" is a plain name), a name that leads out of Folder
// (symbolic links followed, the canonical path must lie inside Folder's),
// anything but a regular file. Found without regard to letter case as above.
platform::shell::TResolvedDocument ResolveDocument(const QString &Folder, const QString &Name);

// Whether the page at Page (a local file URL) lies inside CourseFolder
// (symbolic links followed).
bool InsideCourse(const QUrl &Page, const QString &CourseFolder);

} // namespace CourseFiles
