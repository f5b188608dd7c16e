#include "SessionKeeper.h"

#include "CourseFiles.h"
#include "CourseLinks.h"
#include "DisplayControls.h"
#include "ReadingEngine.h"
#include "SettingsStore.h"

#include <QDir>
#include <QFileInfo>

#include <algorithm>
#include <exception>

namespace {

const QString Section = QStringLiteral("Reader");

QString IndexPage(const QString &Folder)
{
    return CourseFiles::FindFile(Folder, QStringLiteral("index.htm"));
}

} // namespace

TSessionKeeper::TSessionKeeper(TSettingsStore &Store, const QString &CourseFolder, bool IsCourse,
                               TReadingEngine &Engine, TDisplayControls &Controls, QObject *Parent)
    : QObject(Parent),
      FStore(Store),
      FCourseFolder(CourseFolder),
      FEngine(Engine),
      FControls(Controls),
      FIsCourse(IsCourse)
{
    FIsCourse = IsCourse && !IndexPage(FCourseFolder).isEmpty();
    if (FIsCourse)
        FCourseSection = TSettingsStore::CourseSection(FCourseFolder);
}

QString TSessionKeeper::LastPage(const QString &CoursePage)
{
    if (!FIsCourse)
        return CoursePage;
    const QString page = FStore.ReadString(FCourseSection, QStringLiteral("Page")).trimmed();
    if (page.isEmpty() || QDir::isAbsolutePath(page))
        return CoursePage;
    const QString path = CourseFiles::FindFile(FCourseFolder, page);
    // Only a page of this course: the settings file never leads elsewhere.
    if (path.isEmpty() || !QFileInfo(path).isFile() || !CourseLinks::CanShow(path) ||
        !CourseFiles::InsideCourse(QUrl::fromLocalFile(path), FCourseFolder))
        return CoursePage;
    FPage = QDir(QFileInfo(FCourseFolder).canonicalFilePath()).relativeFilePath(QFileInfo(path).canonicalFilePath());
    FPageToRestore = FPage;
    FPlaceToRestore = std::max(0, FStore.ReadInteger(FCourseSection, QStringLiteral("Place"), 0));
    FPlace = FPlaceToRestore;
    return path;
}

void TSessionKeeper::RestoreAtStart(bool ToLastPage, const std::function<void(const QString &)> &Navigate)
{
    if (FIsCourse) {
        const QString folder = QDir::cleanPath(QFileInfo(FCourseFolder).absoluteFilePath());
        if (FStore.ReadString(Section, QStringLiteral("LastCourse")) != folder)
            FStore.WriteString(Section, QStringLiteral("LastCourse"), folder);
        if (FStore.ReadString(FCourseSection, QStringLiteral("Folder")) != folder)
            FStore.WriteString(FCourseSection, QStringLiteral("Folder"), folder);
        // The course reopens on its last page (the first page's load, already
        // asked for, gives way to this one).
        const QString first = IndexPage(FCourseFolder);
        const QString last = ToLastPage ? LastPage(first) : first;
        if (QFileInfo(last).canonicalFilePath() != QFileInfo(first).canonicalFilePath())
            Navigate(last);
    }

    // The speed box is a step of the voice's range (-10 slowest, +10
    // fastest); beyond that the library clamps anyway.
    const int speed = FStore.ReadInteger(Section, QStringLiteral("Speed"), 0, -MaxSpeedStep, MaxSpeedStep);
    if (speed != 0)
        FEngine.SetSpeedStep(speed);
    if (FStore.ReadBool(Section, QStringLiteral("Scan"), false))
        FEngine.SetScan(true);
    FSizeSteps = FStore.ReadInteger(Section, QStringLiteral("SizeSteps"), 0, -MaxSizeSteps, MaxSizeSteps);
    FInverted = FStore.ReadBool(Section, QStringLiteral("Inverted"), false);

    connect(&FEngine, &TReadingEngine::SpeedStepChanged, this,
            [this](int Step) { FStore.WriteInteger(Section, QStringLiteral("Speed"), Step); });
    connect(&FEngine, &TReadingEngine::ScanChanged, this,
            [this](bool Scan) { FStore.WriteBool(Section, QStringLiteral("Scan"), Scan); });

    // Larger/smaller count when they change the whole page: no selection of
    // the student's own (a talking voice's highlight is not one).
    connect(&FControls, &TDisplayControls::WholePageSized, this, [this](int Step) {
        FSizeSteps = std::clamp(FSizeSteps + Step, -MaxSizeSteps, MaxSizeSteps);
        FStore.WriteInteger(Section, QStringLiteral("SizeSteps"), FSizeSteps);
    });
    connect(&FControls, &TDisplayControls::ColoursSwapped, this, [this] {
        FInverted = !FInverted;
        FStore.WriteBool(Section, QStringLiteral("Inverted"), FInverted);
    });

    // The place: kept at a pause, cleared by stop and by the end of a reading.
    connect(&FEngine, &TReadingEngine::PausedAt, this, &TSessionKeeper::WritePlace);
    connect(&FEngine, &TReadingEngine::Stopped, this, [this] { WritePlace(0); });
    connect(&FEngine, &TReadingEngine::ReadingEnded, this, [this] { WritePlace(0); });
}

QString TSessionKeeper::RelativePage() const
{
    if (!FIsCourse || !CourseFiles::InsideCourse(FUrl, FCourseFolder))
        return {};
    return QDir(QFileInfo(FCourseFolder).canonicalFilePath())
        .relativeFilePath(QFileInfo(FUrl.toLocalFile()).canonicalFilePath());
}

void TSessionKeeper::PageTaken(const QUrl &Url)
{
    FUrl = Url;
    FDocument = FEngine.Document();
    // Every page shown gets the student's size and colours; a page that
    // fails at it is still kept.
    std::exception_ptr failure;
    try {
        FControls.ApplyLook(FSizeSteps, FInverted);
    } catch (...) {
        failure = std::current_exception();
    }
    Keep();
    if (failure)
        std::rethrow_exception(failure);
}

void TSessionKeeper::Keep()
{
    const QString page = RelativePage();
    if (page.isEmpty())
        return; // not a page of the course: nothing of it is kept
    if (!FPageToRestore.isEmpty() && page == FPageToRestore) {
        FPageToRestore.clear();
        FEngine.RestorePlace(FPlaceToRestore);
        if (FEngine.Position() != FPlaceToRestore)
            WritePlace(0); // not on this page any more
        return;
    }
    FPageToRestore.clear();
    if (page != FPage) {
        FPage = page;
        FStore.WriteString(FCourseSection, QStringLiteral("Page"), page);
    }
    WritePlace(0);
}

void TSessionKeeper::WritePlace(int Place)
{
    if (!FIsCourse || Place == FPlace || RelativePage().isEmpty())
        return;
    // A place in another document (a book) is no place on the course page.
    const std::shared_ptr<TReadableDocument> reading = FEngine.Document();
    if (!reading || reading != FDocument.lock())
        return;
    FPlace = Place;
    FStore.WriteInteger(FCourseSection, QStringLiteral("Place"), Place);
}

void TSessionKeeper::SaveOnClose()
{
    const TReadingEngine &engine = FEngine;
    if (engine.Started() && engine.Position() > 0)
        WritePlace(engine.Position());
}
