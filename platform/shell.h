// Course links that open a document with the program the desktop associates
// with it: the name a link gives, why a name is refused, and the opener.
//
// A name comes from a page, so it is never handed to a command line: the
// reader resolves it to a file inside the course's data folder
// (CourseFiles::ResolveDocument) and hands that file to the desktop as a
// file URL.
#pragma once

#include <QString>
#include <QUrl>

namespace platform::shell {

// The name of the document a course link asks to open outside the browser:
// in the text after the URL's first "#", the text between its first "#" and
// its first "@" ("page#x#name@", "page#name@"); empty when there is none.
QString ExtractDocumentName(const QString &Url);

// A link's URL as text for the rule above, its fragment fully decoded, so
// that a "#" or a name written with URL escapes reads as the author wrote it.
QString UrlText(const QUrl &Url);

// Why a document name was not opened.
enum class TRefusal {
    None,          // resolved: the document can be opened
    EmptyName,     // nothing named
    AbsoluteName,  // "/x", "C:x" or "C:\x": a place outside the course
    ParentStep,    // the name has a ".." step
    NoDataFolder,  // the data folder itself does not exist
    NotFound,      // no such file in the data folder
    OutsideFolder, // the name, or a link on its way, leads out of the data folder
    NotAFile,      // a folder or a device, not a document
};

// A short English description of Refusal, for diagnostics.
const char *RefusalText(TRefusal Refusal);

struct TResolvedDocument {
    QString Path; // canonical path of the document; empty when refused
    TRefusal Refusal = TRefusal::None;
};

// What hands a document to the desktop. Replaceable, so that a test can
// record what would have been opened.
class IDocumentOpener {
public:
    virtual ~IDocumentOpener() = default;
    // Asks the desktop to open the file at the absolute path Path; false when
    // the desktop refused at once (the opening itself runs on its own).
    virtual bool OpenDocument(const QString &Path) = 0;
};

// The desktop's own opener: QDesktopServices with a file URL (xdg-open on a
// Linux desktop). No shell ever sees the path.
class TDesktopOpener : public IDocumentOpener {
public:
    bool OpenDocument(const QString &Path) override;
};

} // namespace platform::shell
