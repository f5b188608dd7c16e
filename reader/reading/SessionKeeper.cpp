#include "SessionKeeper.h"

#include "CourseFiles.h"
#include "CourseLinks.h"
#include "HtmlReader.h"
#include "OwnText.h"
#include "SettingsStore.h"

#include <QCheckBox>
#include <QDir>
#include <QFileInfo>
#include <QSpinBox>
#include <QToolButton>

#include <algorithm>

namespace {

const QString Section = QStringLiteral("Reader");

QString IndexPage(const QString &Folder)
{
    return CourseFiles::FindFile(Folder, QStringLiteral("index.htm"));
}

} // namespace

TSessionKeeper::TSessionKeeper(TForm1 &Form, TSettingsStore &Store, bool IsCourse)
    : QObject(&Form), FForm(Form), FStore(Store), FIsCourse(IsCourse)
{
    FIsCourse = IsCourse && !IndexPage(Form.AppFolder()).isEmpty();
    if (FIsCourse)
        FCourseSection = TSettingsStore::CourseSection(Form.AppFolder());
}

QString TSessionKeeper::LastPage(const QString &CoursePage)
{
    if (!FIsCourse)
        return CoursePage;
    const QString page = FStore.ReadString(FCourseSection, QStringLiteral("Page")).trimmed();
    if (page.isEmpty() || QDir::isAbsolutePath(page))
        return CoursePage;
    const QString path = CourseFiles::FindFile(FForm.AppFolder(), page);
    // Only a page of this course: the settings file never leads elsewhere.
    if (path.isEmpty() || !QFileInfo(path).isFile() || !CourseLinks::CanShow(path) ||
        !OwnText::InsideCourse(QUrl::fromLocalFile(path), FForm.AppFolder()))
        return CoursePage;
    FPage =
        QDir(QFileInfo(FForm.AppFolder()).canonicalFilePath()).relativeFilePath(QFileInfo(path).canonicalFilePath());
    FPageToRestore = FPage;
    FPlaceToRestore = std::max(0, FStore.ReadInteger(FCourseSection, QStringLiteral("Place"), 0));
    FPlace = FPlaceToRestore;
    return path;
}

void TSessionKeeper::RestoreAtStart(bool ToLastPage)
{
    if (FIsCourse) {
        const QString folder = QDir::cleanPath(QFileInfo(FForm.AppFolder()).absoluteFilePath());
        if (FStore.ReadString(Section, QStringLiteral("LastCourse")) != folder)
            FStore.WriteString(Section, QStringLiteral("LastCourse"), folder);
        if (FStore.ReadString(FCourseSection, QStringLiteral("Folder")) != folder)
            FStore.WriteString(FCourseSection, QStringLiteral("Folder"), folder);
        // The course reopens on its last page (the first page's load, already
        // asked for, gives way to this one).
        const QString first = IndexPage(FForm.AppFolder());
        const QString last = ToLastPage ? LastPage(first) : first;
        if (QFileInfo(last).canonicalFilePath() != QFileInfo(first).canonicalFilePath())
            FForm.WebBrowser1->Navigate(last);
    }

    // The speed box is a step of the voice's range (-10 slowest, +10
    // fastest); beyond that the library clamps anyway.
    const int speed = std::clamp(FStore.ReadInteger(Section, QStringLiteral("Speed"), 0), -MaxSpeedStep, MaxSpeedStep);
    if (speed != 0)
        FForm.Velocita->setValue(speed);
    if (FStore.ReadBool(Section, QStringLiteral("Scan"), false)) {
        FForm.CheckScandito->Item(0)->setChecked(true);
        FForm.Engine().CheckScanditoClick();
    }
    FSizeSteps = std::clamp(FStore.ReadInteger(Section, QStringLiteral("SizeSteps"), 0), -MaxSizeSteps, MaxSizeSteps);
    FInverted = FStore.ReadBool(Section, QStringLiteral("Inverted"), false);

    connect(FForm.Velocita, &QSpinBox::valueChanged, this,
            [this](int Value) { FStore.WriteInteger(Section, QStringLiteral("Speed"), Value); });
    connect(FForm.CheckScandito, &TCheckGroup::Click, this,
            [this] { FStore.WriteBool(Section, QStringLiteral("Scan"), FForm.CheckScandito->Checked(0)); });

    // Larger/smaller count when they change the whole page: no selection of
    // the student's own (a talking voice's highlight is not one).
    const auto pressed = [this] {
        const auto doc = FForm.Document();
        FWholePage =
            TReadingEngine::LibraryTalking() || !doc || doc->SelectionBounds().first == doc->SelectionBounds().second;
    };
    connect(FForm.ButtonUpper, &QToolButton::pressed, this, pressed);
    connect(FForm.ButtonLower, &QToolButton::pressed, this, pressed);
    const auto sized = [this](int Step) {
        if (FApplying || !FWholePage || !FForm.Document())
            return;
        FSizeSteps = std::clamp(FSizeSteps + Step, -MaxSizeSteps, MaxSizeSteps);
        FStore.WriteInteger(Section, QStringLiteral("SizeSteps"), FSizeSteps);
    };
    connect(FForm.ButtonUpper, &QToolButton::clicked, this, [sized] { sized(+1); });
    connect(FForm.ButtonLower, &QToolButton::clicked, this, [sized] { sized(-1); });
    connect(FForm.ButtonInvert, &QToolButton::clicked, this, [this] {
        if (FApplying || !FForm.Document())
            return;
        FInverted = !FInverted;
        FStore.WriteBool(Section, QStringLiteral("Inverted"), FInverted);
    });

    // The place: kept at a pause, cleared by stop and by the end of a reading.
    connect(FForm.ButtonPause, &QToolButton::clicked, this, [this] {
        if (FForm.Engine().Paused() && !FForm.Engine().Reading())
            WritePlace(FForm.Engine().Position());
    });
    connect(FForm.ButtonStop, &QToolButton::clicked, this, [this] { WritePlace(0); });
    connect(&FForm.Engine(), &TReadingEngine::ReadingEnded, this, [this] { WritePlace(0); });
    connect(&FForm, &TForm1::DocumentTaken, this, &TSessionKeeper::PageTaken);
}

QString TSessionKeeper::RelativePage() const
{
    const QUrl url = FForm.WebBrowser1->LocationURL();
    if (!FIsCourse || !OwnText::InsideCourse(url, FForm.AppFolder()))
        return {};
    return QDir(QFileInfo(FForm.AppFolder()).canonicalFilePath())
        .relativeFilePath(QFileInfo(url.toLocalFile()).canonicalFilePath());
}

void TSessionKeeper::PageTaken()
{
    // Every page shown gets the student's size and colours.
    FApplying = true;
    for (int i = 0; i < std::abs(FSizeSteps); ++i)
        (FSizeSteps > 0 ? FForm.ButtonUpper : FForm.ButtonLower)->click();
    if (FInverted)
        FForm.ButtonInvert->click();
    FApplying = false;

    const QString page = RelativePage();
    if (page.isEmpty())
        return; // not a page of the course: nothing of it is kept
    if (!FPageToRestore.isEmpty() && page == FPageToRestore) {
        FPageToRestore.clear();
        FForm.Engine().RestorePlace(FPlaceToRestore);
        if (FForm.Engine().Position() != FPlaceToRestore)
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
    FPlace = Place;
    FStore.WriteInteger(FCourseSection, QStringLiteral("Place"), Place);
}

void TSessionKeeper::SaveOnClose()
{
    const TReadingEngine &engine = FForm.Engine();
    if (engine.Started() && engine.Position() > 0)
        WritePlace(engine.Position());
}
