/*
 * Saves the page, the selection or the whole book as MP3 by running the separate quelvox program.
 * Save asks what and where, then Start checks the request, confirms any overwriting and launches
 * the process. Page and selection text goes in through standard input, while a book is passed as a
 * file name. The tool's standard error brings back percentages and messages, which ReadOutput
 * sorts, and OnFinished closes the run and emits Finished. One rendering runs at a time; its
 * folder, messages and cancelled flag are members that Start resets.
 */
#include "SaveAsAudio.h"

#include <QAction>
#include <QCoreApplication>
#include <QDialog>
#include <QDialogButtonBox>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QLabel>
#include <QProgressDialog>
#include <QPushButton>
#include <QRadioButton>
#include <QStandardPaths>
#include <QVBoxLayout>

#include "quelvox.h"

namespace {

// A small dialog: which part to save.
std::optional<TAudioPart> AskPart(QWidget *Parent, const std::vector<TAudioPart> &Offered)
{
    QDialog dialog(Parent);
    dialog.setWindowTitle(QString::fromUtf8("Salva come audio"));
    // Wide enough for its title, which a narrow box cuts short.
    dialog.setMinimumWidth(420);
    auto *layout = new QVBoxLayout(&dialog);
    layout->addWidget(new QLabel(QString::fromUtf8("Che cosa vuoi salvare?"), &dialog));
    std::vector<std::pair<QRadioButton *, TAudioPart>> buttons;
    for (const TAudioPart part : Offered) {
        auto *button = new QRadioButton(TSaveAsAudio::PartText(part), &dialog);
        layout->addWidget(button);
        buttons.emplace_back(button, part);
    }
    // The most asked for comes first: the selection when there is one, else the book.
    buttons.back().first->setChecked(true);
    // Radio buttons with the same parent exclude each other, so ticking the selection unticks the
    // last one. Page, selection and book start on the selection; page and book start on the book.
    for (const auto &[button, part] : buttons) {
        if (part == TAudioPart::Selection)
            button->setChecked(true);
    }
    auto *box = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, &dialog);
    box->button(QDialogButtonBox::Ok)->setText(QString::fromUtf8("Salva…"));
    box->button(QDialogButtonBox::Cancel)->setText(QString::fromUtf8("Annulla"));
    layout->addWidget(box);
    QObject::connect(box, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
    QObject::connect(box, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
    if (dialog.exec() != QDialog::Accepted)
        return std::nullopt;
    for (const auto &[button, part] : buttons) {
        if (button->isChecked())
            return part;
    }
    return std::nullopt;
}

// Spaces and line breaks alone count as nothing to read: such a selection is not offered, and such
// a text is not sent to the tool.
bool Blank(const QString &Text)
{
    return Text.trimmed().isEmpty();
}

} // namespace

TSaveAsAudio::TSaveAsAudio(QWidget *Window, std::function<TAudioSource()> Source,
                           std::function<void(const QString &)> ReportError, std::function<bool(const QString &)> Ask)
    : QObject(Window),
      FWindow(Window),
      FSource(std::move(Source)),
      FReportError(std::move(ReportError)),
      FAsk(std::move(Ask)),
      FAction(new QAction(QString::fromUtf8("Salva come audio…"), this))
{
    FAction->setObjectName(QStringLiteral("ActionSaveAsAudio"));
    FAction->setToolTip(QString::fromUtf8("Salva in file MP3 la pagina, la selezione o tutto il libro"));
    connect(FAction, &QAction::triggered, this, &TSaveAsAudio::Save);
}

TSaveAsAudio::~TSaveAsAudio()
{
    // The window closes: a rendering still going is stopped, leaving no unfinished file.
    if (FProcess != nullptr) {
        // Disconnected first, so that OnFinished does not run on an object being destroyed. The
        // wait has no time limit: without it QProcess's own destructor would kill the tool before
        // it could end its renderings.
        FProcess->disconnect(this);
        FProcess->terminate();
        FProcess->waitForFinished(-1);
    }
}

QString TSaveAsAudio::PartText(TAudioPart Part)
{
    switch (Part) {
    case TAudioPart::Page:
        return QString::fromUtf8("La pagina");
    case TAudioPart::Selection:
        return QString::fromUtf8("La parte selezionata");
    case TAudioPart::Book:
        return QString::fromUtf8("Tutto il libro (un file per capitolo)");
    }
    return {};
}

void TSaveAsAudio::Save()
{
    // A second request during a rendering brings its progress box back instead of starting
    // another.
    if (Running()) {
        FProgress->show();
        FProgress->raise();
        return;
    }
    const TAudioSource source = FSource();
    std::vector<TAudioPart> offered{TAudioPart::Page};
    if (!Blank(source.SelectionText))
        offered.push_back(TAudioPart::Selection);
    if (!source.BookFile.isEmpty())
        offered.push_back(TAudioPart::Book);
    std::optional<TAudioPart> part = TAudioPart::Page;
    // With only the page on offer there is nothing to ask. FChoosePart and FChooseFolder, when
    // set, take the place of the dialogs.
    if (offered.size() > 1)
        part = FChoosePart ? FChoosePart(offered) : AskPart(FWindow, offered);
    if (!part)
        return;
    // The first proposal is the music folder, or the home folder when that does not exist; later
    // ones are the folder chosen last.
    if (FLastFolder.isEmpty()) {
        FLastFolder = QStandardPaths::writableLocation(QStandardPaths::MusicLocation);
        if (FLastFolder.isEmpty() || !QFileInfo(FLastFolder).isDir())
            FLastFolder = QDir::homePath();
    }
    const QString folder =
        FChooseFolder
            ? FChooseFolder(FLastFolder)
            : QFileDialog::getExistingDirectory(FWindow, QString::fromUtf8("Cartella per i file audio"), FLastFolder);
    if (folder.isEmpty())
        return;
    FLastFolder = folder;
    Start(*part, folder);
}

// A path set explicitly wins, then a quelvox beside the application, then one on the PATH. Empty
// means none was found, which Start reports.
QString TSaveAsAudio::Tool() const
{
    if (!FTool.isEmpty())
        return FTool;
    const QString beside = QCoreApplication::applicationDirPath() + QStringLiteral("/quelvox");
    if (QFileInfo(beside).isExecutable())
        return beside;
    return QStandardPaths::findExecutable(QStringLiteral("quelvox"));
}

// The voice that reads aloud, at its speed and pitch.
QStringList TSaveAsAudio::VoiceArguments() const
{
    const QString language = QString::fromUtf8(QV_GetCurrentLanguageName());
    // Without a current language no option is passed at all, and the tool is left to its own
    // defaults.
    if (language.isEmpty())
        return {};
    return {QStringLiteral("--language"), language,
            QStringLiteral("--voice"),    QString::fromUtf8(QV_GetCurrentVoiceName()),
            QStringLiteral("--speed"),    QString::number(QV_GetSpeed()),
            QStringLiteral("--pitch"),    QString::number(QV_GetPitch())};
}

// True means only that the process was launched; how it ended comes with Finished. False means
// nothing was started: a rendering is going, the tool or the text is missing, or the student
// refused to replace files.
bool TSaveAsAudio::Start(TAudioPart Part, const QString &Folder)
{
    if (Running())
        return false;
    const TAudioSource source = FSource();
    const QString tool = Tool();
    if (tool.isEmpty()) {
        FReportError(QString::fromUtf8("Il programma quelvox non è stato trovato: l'audio non può essere salvato."));
        return false;
    }
    const QDir folder(Folder);
    QStringList arguments{QStringLiteral("mp3"), QStringLiteral("--progress")};
    QString text;
    if (Part == TAudioPart::Book) {
        if (source.BookFile.isEmpty())
            return false;
        const QString name = QFileInfo(source.BookFile).completeBaseName();
        // A book makes several files, so one question covers them all: for storia.epub it looks
        // for storia.mp3 and any storia-*.mp3, such as storia-2.mp3.
        const QStringList earlier =
            folder.entryList({name + QStringLiteral(".mp3"), name + QStringLiteral("-*.mp3")}, QDir::Files);
        if (!earlier.isEmpty() &&
            !FAsk(QString::fromUtf8("Nella cartella ci sono già file audio di «%1»: sostituirli?").arg(name)))
            return false;
        // By the usual convention "--" ends the options, so a book whose name starts with a dash
        // is still taken as a file.
        arguments << QStringLiteral("--out") << Folder << VoiceArguments() << QStringLiteral("--") << source.BookFile;
    } else {
        text = Part == TAudioPart::Selection ? source.SelectionText : source.PageText;
        if (Blank(text)) {
            FReportError(QString::fromUtf8("Non c'è testo da salvare."));
            return false;
        }
        // The suffix keeps a selection from replacing the audio of its whole page: "Pagina 3.mp3"
        // and "Pagina 3-selezione.mp3" can stand side by side.
        const QString file = source.PageName + (Part == TAudioPart::Selection ? QStringLiteral("-selezione") : "") +
                             QStringLiteral(".mp3");
        if (QFileInfo::exists(folder.filePath(file)) &&
            !FAsk(QString::fromUtf8("Il file «%1» c'è già: sostituirlo?").arg(file)))
            return false;
        // The text goes in on standard input: never a file name the shell or the tool could misread.
        arguments << QStringLiteral("--file") << QStringLiteral("-") << VoiceArguments() << QStringLiteral("--")
                  << folder.filePath(file);
    }

    // Whatever the last run left would spoil this one: half a line would join the first new one,
    // old messages would show in a new error, and an old cancel would hide a success.
    FFolder = Folder;
    FPending.clear();
    FMessages.clear();
    FCancelled = false;
    FProcess = new QProcess(this);
    FProcess->setProgram(tool);
    FProcess->setArguments(arguments);
    FProcess->setProcessChannelMode(QProcess::SeparateChannels);
    // Progress and messages are read from standard error alone, so standard output is discarded.
    FProcess->setStandardOutputFile(QProcess::nullDevice());
    connect(FProcess, &QProcess::readyReadStandardError, this, &TSaveAsAudio::ReadOutput);
    connect(FProcess, &QProcess::finished, this, &TSaveAsAudio::OnFinished);
    // A process that fails to start never emits finished, so the run is ended by hand here. Other
    // errors are left alone: a crash emits finished as well.
    connect(FProcess, &QProcess::errorOccurred, this, [this](QProcess::ProcessError Error) {
        if (Error == QProcess::FailedToStart)
            OnFinished(-1, QProcess::CrashExit);
    });

    // The box is made once and used again. It must not close or reset itself at 100, because
    // OnFinished then turns it into the notice that the audio is saved.
    if (FProgress == nullptr) {
        FProgress = new QProgressDialog(FWindow);
        FProgress->setObjectName(QStringLiteral("SaveAsAudioProgress"));
        FProgress->setWindowTitle(QString::fromUtf8("Salva come audio"));
        FProgress->setWindowModality(Qt::NonModal);
        FProgress->setAutoClose(false);
        FProgress->setAutoReset(false);
        FProgress->setMinimumDuration(0);
        FProgress->setMinimumWidth(460);
        FProgress->setRange(0, 100);
        // Esc and "Annulla" stop the rendering; once it has ended they only close the box.
        connect(FProgress, &QProgressDialog::canceled, this, [this] {
            if (Running())
                Cancel();
            FProgress->hide();
        });
    }
    FProgress->setLabelText(Part == TAudioPart::Book
                                ? QString::fromUtf8("Salvo il libro come audio, un file per capitolo…")
                                : QString::fromUtf8("Salvo l'audio…"));
    // After a success the button still says "Chiudi", so its text is set back for each run.
    FProgress->setCancelButtonText(QString::fromUtf8("Annulla"));
    FProgress->setValue(0);
    FProgress->show();

    FProcess->start();
    if (Part != TAudioPart::Book) {
        // The text is queued, and the channel closes only once it is all written; the tool then
        // sees the end of its input.
        FProcess->write(text.toUtf8());
        FProcess->closeWriteChannel();
    } else {
        FProcess->closeWriteChannel();
    }
    return true;
}

// Only asks the tool to stop and returns at once. OnFinished runs when it has really ended, and
// the flag tells it to show no error and not to count the run as saved.
void TSaveAsAudio::Cancel()
{
    if (FProcess == nullptr)
        return;
    FCancelled = true;
    // The tool takes SIGTERM as Ctrl-C: every rendering it runs ends, none leaves a file.
    FProcess->terminate();
}

// Output arrives in arbitrary pieces, so only complete lines are taken and the rest waits in
// FPending: after "42%\n57" the bar shows 42 and "57" waits for its end. Decoding whole lines also
// keeps a letter of several bytes from being cut in two.
void TSaveAsAudio::ReadOutput()
{
    FPending += FProcess->readAllStandardError();
    for (qsizetype end; (end = FPending.indexOf('\n')) >= 0;) {
        const QString line = QString::fromUtf8(FPending.left(end)).trimmed();
        FPending.remove(0, end + 1);
        bool number = false;
        const int percent = line.endsWith(QLatin1Char('%')) ? line.chopped(1).toInt(&number) : 0;
        // A line is progress only if a whole number stands before the percent sign; otherwise it
        // is kept for the error message. Even "100%" shows as 99, since 100 is left for
        // OnFinished, once the tool has ended well.
        if (number)
            FProgress->setValue(std::clamp(percent, 0, 99));
        else if (!line.isEmpty())
            FMessages << (line.startsWith(QStringLiteral("quelvox: ")) ? line.mid(9) : line);
    }
}

// Ends a run, whether finished, crashed or never started. The null test lets only the first call
// for a process count.
void TSaveAsAudio::OnFinished(int Code, QProcess::ExitStatus Status)
{
    if (FProcess == nullptr)
        return;
    FProcess->disconnect(this);
    // Takes what is still unread on standard error, so that the tool's last messages get into the
    // error text.
    if (Status == QProcess::NormalExit)
        ReadOutput();
    // Deleted later, not here: this runs inside a signal of the process itself. The pointer is
    // cleared before Finished goes out, so listeners find the run already over.
    FProcess->deleteLater();
    FProcess = nullptr;
    // All three are needed: a tool that ends with code 0 after a cancel still does not count as
    // saved.
    const bool saved = !FCancelled && Status == QProcess::NormalExit && Code == 0;
    if (saved) {
        FProgress->setValue(100);
        FProgress->setLabelText(
            QString::fromUtf8("Audio salvato nella cartella %1.").arg(QDir::toNativeSeparators(FFolder)));
        FProgress->setCancelButtonText(QString::fromUtf8("Chiudi"));
    } else {
        FProgress->hide();
        // After a cancel the box just goes away; an error is reported only when the student did
        // not ask for the stop.
        if (!FCancelled) {
            QString message = QString::fromUtf8("L'audio non è stato salvato.");
            if (!FMessages.isEmpty())
                message += QStringLiteral("\n") + FMessages.join(QStringLiteral("\n"));
            FReportError(message);
        }
    }
    Q_EMIT Finished(saved);
}
