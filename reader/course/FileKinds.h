// FileKinds.h - the kinds of file the reader knows, by name.
//
// One table for every place that asks: a course link the browser follows
// or hands to the desktop, the page loader that turns a file into a page, a
// text of the student's own.
#pragma once

#include <QString>

namespace FileKinds {

enum class TKind {
    Page,  // HTML: shown as it is
    Text,  // plain text: shown as paragraphs
    Image, // shown alone on a page
    Other, // not shown by the reader (the desktop may open it)
};

// The kind a file's name says (its suffix, any letter case). A name without
// a suffix is Other here; IsPageStart tells a page by its first bytes.
TKind KindOf(const QString &Path);
// Whether a file without a suffix is a page: its text starts with "<".
bool IsPageStart(const QByteArray &Head);
// Whether the student may open the file as a text of their own (pages and
// plain texts written by hand: .htm, .html, .txt).
bool IsOwnTextName(const QString &Path);
// Whether the student may open the file as a book: of pages (.pdf), shown
// as printed rather than as a page of text, or of chapters (.epub).
bool IsBookName(const QString &Path);
// Whether the file is an EPUB book (.epub), its chapters shown as pages.
bool IsEpubName(const QString &Path);
// The open dialog's patterns for every file the student may open.
QString OpenPatterns();

} // namespace FileKinds
