// SaveAsAudio.h - "Salva come audio…": the page, the selection or the whole
// book rendered into MP3 files in a folder the student picks.
//
// The rendering is the speech library's own tool (quelvox, beside the
// program or on PATH) in a process of its own, so the window answers
// meanwhile and the voice that reads aloud is never taken: the library's
// engine belongs to the window's thread and speaks one text at a time. A
// book is handed to the tool as its file, which renders one MP3 per chapter
// (NAME-01.mp3, ...) with its title and track; a page or a selection is
// handed as its text. A progress bar shows how far it has come; Esc (or
// "Annulla") cancels it, and the tool leaves no unfinished file.
#pragma once

#include <QObject>
#include <QProcess>
#include <QString>

#include <functional>
#include <optional>
#include <vector>

class QAction;
class QProgressDialog;
class QWidget;

enum class TAudioPart { Page, Selection, Book };

// What the window offers to save, when the student asks.
struct TAudioSource {
    QString PageText;      // the page shown, as the voice reads it
    QString PageName;      // its file's name without extension ("lezione", "libro-pagina-4")
    QString SelectionText; // empty: nothing selected
    QString BookFile;      // the book shown; empty: none
};

class TSaveAsAudio : public QObject {
    Q_OBJECT
public:
    // Asks which part to save among those offered; nothing when the student gave up.
    using TChoosePart = std::function<std::optional<TAudioPart>(const std::vector<TAudioPart> &Offered)>;
    // Asks for a folder, starting at Start; empty when the student gave up.
    using TChooseFolder = std::function<QString(const QString &Start)>;

    TSaveAsAudio(QWidget *Window, std::function<TAudioSource()> Source,
                 std::function<void(const QString &)> ReportError, std::function<bool(const QString &)> Ask);
    ~TSaveAsAudio() override;

    QAction *Action() const { return FAction; }
    // Null: a small dialog and Qt's folder dialog.
    void SetChoosePart(TChoosePart Choose) { FChoosePart = std::move(Choose); }
    void SetChooseFolder(TChooseFolder Choose) { FChooseFolder = std::move(Choose); }
    // The tool to run; by default quelvox beside the program, else on PATH.
    void SetTool(const QString &Program) { FTool = Program; }

    // What the menu entry does: asks what and where, then starts.
    void Save();
    // Starts saving Part into Folder; false (with the reason shown) when it cannot start.
    bool Start(TAudioPart Part, const QString &Folder);
    bool Running() const { return FProcess != nullptr; }
    // Stops a rendering: finished files stay, the unfinished one is not written.
    void Cancel();
    QProgressDialog *Progress() const { return FProgress; }

    // The menu texts of the parts.
    static QString PartText(TAudioPart Part);

Q_SIGNALS:
    // A rendering ended: Saved when every file was written.
    void Finished(bool Saved);

private:
    QString Tool() const;
    QStringList VoiceArguments() const;
    void ReadOutput();
    void OnFinished(int Code, QProcess::ExitStatus Status);

    QWidget *FWindow;
    std::function<TAudioSource()> FSource;
    std::function<void(const QString &)> FReportError;
    std::function<bool(const QString &)> FAsk;
    TChoosePart FChoosePart;
    TChooseFolder FChooseFolder;
    QString FTool;
    QString FLastFolder;
    QAction *FAction;
    QProgressDialog *FProgress = nullptr;
    QProcess *FProcess = nullptr;
    QString FFolder;
    QByteArray FPending;   // the tool's standard error after the last line end
    QStringList FMessages; // its messages, for the student when it fails
    bool FCancelled = false;
};
