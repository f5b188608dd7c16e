// CourseLinks.h - what the reader does with a link before following it.
//
// The browser shows the course's pages, and plain text and pictures. Any
// other link must not leave the student in front of a page that is not
// there: web and mail addresses go to the desktop's own handler, a file of
// the course that the browser cannot show goes to the desktop's program for
// it (as the documents of the data folder do), and anything else is refused
// with a message; in those three cases the page shown stays, with its
// reading.
//
// A file of the student's own is no course: its links reach its own folder
// and the folders below it, where they do what a course's links do, and
// nothing elsewhere (a page saved from the web must not lead the reader
// around the student's disk).
#pragma once

#include "shell.h"

#include <QHash>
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

// Decides for a navigation to Target from a file of the student's own whose
// links reach Folder and below; the messages speak of that folder, not of a
// course.
TDecision DecideFromOwnFile(const QUrl &Target, const QString &Folder, bool HasPage);

// The pages shown as files of the student's own, each with the folder its
// links reach. A page of the course is never one.
class TOwnFiles {
public:
    // The course folder; empty when the window shows no course.
    void SetCourseFolder(const QString &Folder) { FCourseFolder = Folder; }
    // The student chose Path (the file dialog, a drop, the command line, the
    // clipboard's page): its folder is its reach, and the navigation to it
    // is no link.
    void Opened(const QString &Path);
    // The folder the links of From reach when they lead to To; empty when
    // From is no file of the student's own, or To is the file just chosen.
    QString ReachOf(const QUrl &From, const QUrl &To);
    // A link from From led to To: a page reached from a file of the
    // student's own is one too, with the same reach.
    void Followed(const QUrl &From, const QUrl &To);

private:
    QString Key(const QUrl &Page) const;

    QString FCourseFolder;
    QHash<QString, QString> FReach; // a page's canonical path: its folder
    QString FChosen;                // the page just chosen, until it is navigated to
};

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
