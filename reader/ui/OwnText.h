// OwnText.h - texts of the student's own: a local page or text file, or the
// clipboard, shown and read like a course page.
//
// "Apri..." (Ctrl+O) asks for a file with Qt's own file dialog, starting in
// the folder used last (else the home folder); a file dropped on the window
// opens the same way; "Leggi appunti" (Ctrl+Shift+V) shows the clipboard's
// text as a page and reads it. Pages are .htm/.html, decoded as course pages
// are; a .txt file becomes paragraphs (a blank line ends one, a line break
// stays). What cannot be opened gets an Italian message and the page shown
// stays. The course's DATI rules hold only for pages of the course folder;
// the links of an own page reach its own folder and below (CourseLinks).
#pragma once

#include "CourseLinks.h"

#include <QObject>
#include <QString>
#include <QTemporaryDir>
#include <QUrl>

#include <functional>
#include <memory>

class QAction;
class QWidget;
class TSettingsStore;
class TWebBrowser;

namespace OwnText {

// The largest file the reader opens (a page this size takes seconds to lay out).
constexpr qint64 MaxFileBytes = 8 * 1024 * 1024;

// Why the file at Path cannot be opened, for the student; empty when it can.
QString CheckFile(const QString &Path);

} // namespace OwnText

class TOwnTextOpener : public QObject {
    Q_OBJECT
public:
    // Window gets the two actions (their shortcuts work wherever the focus
    // is in it) and takes dropped files; Browser shows what is opened.
    TOwnTextOpener(QWidget *Window, TWebBrowser *Browser, std::function<void(const QString &)> ReportError);
    ~TOwnTextOpener() override;

    QAction *ActionOpen() const { return FActionOpen; }
    QAction *ActionReadClipboard() const { return FActionReadClipboard; }

    // Where the last folder used is kept (null: for this session only).
    void SetStore(TSettingsStore *Store) { FStore = Store; }
    // Replaces the file dialog (tests): gets the start folder, returns a
    // path or "" for none.
    void SetChooseFile(std::function<QString(const QString &Folder)> Choose) { FChooseFile = std::move(Choose); }
    // Opens a book of pages (a PDF file) in the window; false when it did
    // not open (and the student was told why).
    void SetOpenBook(std::function<bool(const QString &Path)> Open) { FOpenBook = std::move(Open); }

    // The folder the dialog starts in: the one used last, else home.
    QString StartFolder() const;
    // "Apri...": asks for a file and opens it.
    void OpenClick();
    // Opens Path in the browser; false (and a message) when it cannot.
    bool OpenFile(const QString &Path);
    // "Leggi appunti": shows the clipboard's text; false (and a message)
    // when it holds none. ReadRequested() follows.
    bool ReadClipboard();
    // The page that shows the clipboard's text.
    QString ClipboardPage() const;
    // The pages shown as files of the student's own, and how far their links reach.
    CourseLinks::TOwnFiles &Files() { return FFiles; }

Q_SIGNALS:
    // The page about to be shown is to be read as soon as it is taken.
    void ReadRequested();

protected:
    bool eventFilter(QObject *Watched, QEvent *Event) override;

private:
    QString DroppedFile(const class QMimeData *Data) const;

    QWidget *FWindow;
    TWebBrowser *FBrowser;
    std::function<void(const QString &)> FReportError;
    std::function<QString(const QString &)> FChooseFile;
    std::function<bool(const QString &)> FOpenBook;
    TSettingsStore *FStore = nullptr;
    QString FLastFolder;
    QAction *FActionOpen = nullptr;
    QAction *FActionReadClipboard = nullptr;
    QTemporaryDir FClipboardFolder;
    CourseLinks::TOwnFiles FFiles;
};
