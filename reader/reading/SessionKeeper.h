// SessionKeeper.h - the reader as the student left it.
//
// Restored when the window starts, written when the student changes it, in
// the settings file (TSettingsStore): the speed box (Speed), Scandito (Scan),
// the net clicks on text larger/smaller of the whole page (SizeSteps) and the
// swapped colours (Inverted), both given to every page shown; the course
// folder (LastCourse); and per course its last page (Page, relative to the
// course folder) and reading place (Place, a page place as the reading
// engine counts them; 0 for none). A course opens on its last page and Play
// reads on from the place. A page outside the course (an own text) is not
// kept. Nothing is ever written into a course folder. Places are those of the
// document the engine had when the page was taken: a book read meanwhile
// (the engine on another document) writes none.
//
// Values out of range, pages that are gone or lie outside the course, and
// places beyond the page give the defaults.
//
// The keeper follows the reading engine and the display controls through
// their signals, and gives each page taken the kept look in one step.
#pragma once

#include <QObject>
#include <QString>
#include <QUrl>

#include <functional>
#include <memory>

class TDisplayControls;
class TReadableDocument;
class TReadingEngine;
class TSettingsStore;

class TSessionKeeper : public QObject {
    Q_OBJECT
public:
    // CourseFolder: the course shown; IsCourse: a course, not a file on its
    // own. The engine and the controls outlive the keeper.
    TSessionKeeper(TSettingsStore &Store, const QString &CourseFolder, bool IsCourse, TReadingEngine &Engine,
                   TDisplayControls &Controls, QObject *Parent = nullptr);

    // The course's last page when it is still a page of the course, else
    // CoursePage.
    QString LastPage(const QString &CoursePage);
    // Once the speech engine exists and the first page is on its way: speed,
    // Scandito, and with ToLastPage the course's last page (Navigate goes
    // there when it is not the first page); then follows the engine and the
    // controls.
    void RestoreAtStart(bool ToLastPage, const std::function<void(const QString &)> &Navigate);
    // The page at Url was taken by the engine: it gets the kept size and
    // colours, and a page of the course is kept with its place. May throw
    // THtmlError once the page is kept.
    void PageTaken(const QUrl &Url);
    // The window closes: the place of a started reading is kept.
    void SaveOnClose();

    // Bounds of what is restored.
    static constexpr int MaxSpeedStep = 10;
    static constexpr int MaxSizeSteps = 10;

private:
    void Keep();
    void WritePlace(int Place);
    QString RelativePage() const;

    TSettingsStore &FStore;
    QString FCourseFolder;
    TReadingEngine &FEngine;
    TDisplayControls &FControls;
    QUrl FUrl;                                  // the page taken last
    std::weak_ptr<TReadableDocument> FDocument; // its document, as the engine took it
    bool FIsCourse;
    QString FCourseSection;
    QString FPage;          // the page kept for the course (relative)
    QString FPageToRestore; // the page whose place is to be restored, once
    int FPlaceToRestore = 0;
    int FPlace = 0; // as last written
    int FSizeSteps = 0;
    bool FInverted = false;
};
