// PageLoader.h - a file (or an address) as the page the reader shows.
//
// No widget: the browser shows what this gives. Pages decode by their meta
// charset, else UTF-8 when valid, else Windows-1252; plain texts become
// paragraphs; an image is shown alone; anything else, a missing file or an
// address that is not a local file gives a short page that says so.
#pragma once

#include <QString>
#include <QUrl>

class IPageSource;

namespace PageLoader {

struct TLoadedPage {
    QString Html;
    // False for a file the reader cannot show (the page then only says so,
    // and has no document to read).
    bool IsHtml = true;
};

// The page for Url (a course written on Windows may name its pages in
// another letter case: the file is found regardless).
TLoadedPage Load(const QUrl &Url);
// The same for an address of Source (a chapter of a book), read from it
// instead of a file.
TLoadedPage Load(const QUrl &Url, const IPageSource &Source);

// Plain text as a page body: paragraphs at blank lines, line breaks kept,
// the text escaped (no markup of the text's own takes effect).
QString PlainTextPage(const QString &Text);

} // namespace PageLoader
