// What only the reader window's tests share: their fixtures, course folders
// written or copied for a test, a private speech root, the window under test.
#pragma once

#include "HtmlReader.h"
#include "Localize.h"
#include "shell.h"

#include "QtTestSupport.h"

#include <QDir>
#include <QFile>
#include <QStringList>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <functional>
#include <memory>

namespace readertest {

inline QString Fixture(const QString &Path)
{
    return orve::testing::QtFixture(QStringLiteral("reader_app"), Path);
}

inline QString SourceDir()
{
    return QString::fromLocal8Bit(qgetenv("ORVE_SOURCE_DIR"));
}

using orve::testing::RunUntil;

inline void WriteFile(const QString &Path, const QByteArray &Bytes)
{
    QDir().mkpath(QFileInfo(Path).absolutePath());
    QFile file(Path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate)) << Path.toStdString();
    file.write(Bytes);
}

// Copies a folder tree (files only, no links).
inline void CopyTree(const QString &From, const QString &To)
{
    QDir source(From);
    QDir().mkpath(To);
    for (const QFileInfo &entry : source.entryInfoList(QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot)) {
        const QString target = To + u'/' + entry.fileName();
        if (entry.isDir())
            CopyTree(entry.absoluteFilePath(), target);
        else
            QFile::copy(entry.absoluteFilePath(), target);
    }
}

// A private speech root ($QUELVOX_ROOT) with or without a configuration that
// names the espeak-ng Italian voice on the SAPI 5 back-end.
class TSpeechRoot {
public:
    explicit TSpeechRoot(bool WithVoice)
        : TSpeechRoot(WithVoice
                          ? QByteArray("[Advanced]\r\nSAPI5=1\r\n[Languages]\r\n1040=1\r\n[1040]\r\nItalian=1\r\n")
                          : QByteArray())
    {}
    // A root with this SPEECH.CFG (none when Config is empty).
    explicit TSpeechRoot(const QByteArray &Config)
        : FPrevious(qgetenv("QUELVOX_ROOT")), FHadPrevious(qEnvironmentVariableIsSet("QUELVOX_ROOT"))
    {
        if (!Config.isEmpty())
            WriteFile(FRoot.path() + QStringLiteral("/ZORVELLA/SPEECH.CFG"), Config);
        qputenv("QUELVOX_ROOT", QFile::encodeName(FRoot.path()));
    }
    ~TSpeechRoot()
    {
        if (FHadPrevious)
            qputenv("QUELVOX_ROOT", FPrevious);
        else
            qunsetenv("QUELVOX_ROOT");
    }

private:
    QTemporaryDir FRoot;
    QByteArray FPrevious;
    bool FHadPrevious;
};

// Records what would have been handed to the desktop.
class TRecordingOpener : public platform::shell::IDocumentOpener {
public:
    bool OpenDocument(const QString &Path) override
    {
        Opened << Path;
        return true;
    }
    QStringList Opened;
};

// A window on a course folder, with its openings, error boxes and questions
// recorded (every question answered no).
struct TFormUnderTest {
    std::shared_ptr<TRecordingOpener> Opener = std::make_shared<TRecordingOpener>();
    QStringList Errors;
    QStringList Questions;
    std::unique_ptr<TReaderWindow> Form;

    explicit TFormUnderTest(const QString &CourseFolder, std::function<void(TReaderSettings &)> Adjust = {})
    {
        TReaderSettings settings;
        settings.AppFolder = CourseFolder.endsWith(u'/') ? CourseFolder : CourseFolder + u'/';
        settings.Opener = Opener;
        settings.ReportError = [this](const QString &Message) { Errors << Message; };
        // A question no test answers would wait for a click: "no", recorded.
        settings.AskQuestion = [this](const QString &Question) {
            Questions << Question;
            return false;
        };
        if (Adjust)
            Adjust(settings);
        Localize::InitLocalize(settings.AppFolder);
        Form = std::make_unique<TReaderWindow>(std::move(settings));
    }

    // Waits for the page-loaded step of the next page.
    bool WaitForDocument()
    {
        bool taken = false;
        const auto connection = QObject::connect(Form.get(), &TReaderWindow::DocumentTaken, [&taken] { taken = true; });
        const bool ok = RunUntil([&taken] { return taken; });
        QObject::disconnect(connection);
        return ok;
    }
};

} // namespace readertest
