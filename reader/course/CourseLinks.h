// CourseLinks.h - what the reader does with a link before following it.
//
// The browser shows the course's pages, and plain text and pictures. Any
// other link must not leave the student in front of a page that is not
// there: web and mail addresses go to the desktop's own handler, a file of
// the course that the browser cannot show goes to the desktop's program for
// it (as the documents of the data folder do), and anything else is refused
// with a message; in those three cases the page shown stays, with its
// reading.
#pragma once

#include "shell.h"

#include <QString>
#include <QUrl>

namespace CourseLinks {

enum class TAction {
    Navigate,     // the browser shows it
    OpenLink,     // a web or mail address, for the desktop's handler
    OpenDocument, // a file of the course, for the desktop's program
    Refuse,       // nothing opens
};

struct TDecision {
    TAction Action = TAction::Navigate;
    QUrl Url;        // OpenLink: the address
    QString Path;    // OpenDocument: the file's canonical path
    QString Message; // Refuse: why, for the student (Italian)
};

// Decides for a navigation to Target from a page of the course in
// CourseFolder. Before the first page is shown (HasPage false) every local
// target is navigated to: there is no page to stay on.
TDecision Decide(const QUrl &Target, const QString &CourseFolder, bool HasPage);

// Whether the browser shows the file at Path as a page: HTML by its name
// (or a name without suffix whose text starts with "<"), plain text,
// pictures.
bool CanShow(const QString &Path);

// The message for a document name of a course link that was not opened;
// empty for a link that names none.
QString RefusalMessage(platform::shell::TRefusal Refusal, const QString &Name);

// The message for a link the desktop would not open.
QString NotOpenedMessage(const QString &What);

// Hands a web or mail address to the desktop. Replaceable, so that a test
// can record what would have been opened.
class ILinkOpener {
public:
    virtual ~ILinkOpener() = default;
    // False when the desktop refused at once.
    virtual bool OpenLink(const QUrl &Url) = 0;
};

// The desktop's handler for the address's scheme (QDesktopServices: the
// browser or mail program the user chose). No shell sees the address.
class TDesktopLinkOpener : public ILinkOpener {
public:
    bool OpenLink(const QUrl &Url) override;
};

} // namespace CourseLinks
