#include "SwapForm.h"

#include "SwapRun.h"

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>

namespace htmswap {

namespace {

const char *const StatusRunning = "in corso";
const char *const StatusFinished = "finito";
// Shown after a failed run in place of "in corso", which would claim that a
// run that has stopped still goes on.
const char *const StatusStopped = "interrotto";

// Text typed in the window is handed to the run as the system's 8-bit text
// (UTF-8), the form in which it is compared with the files' bytes and names.
std::string Bytes(const QString &Text)
{
    return Text.toUtf8().toStdString();
}

} // namespace

TSwapWindow::TSwapWindow(QWidget *Parent)
    : QWidget(Parent, Qt::Window | Qt::MSWindowsFixedSizeDialogHint | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                          Qt::WindowCloseButtonHint)
{
    setObjectName("SwapWindow");
    setWindowTitle("Sostituzione stringhe");
    QFont Font("MS Sans Serif", 8);
    Font.setStyleHint(QFont::SansSerif);
    setFont(Font);
    setFixedSize(507, 160);

    auto MakeEdit = [this](const char *Name, const QString &Text, const QRect &Geometry, const QString &Role) {
        auto *Edit = new QLineEdit(Text, this);
        Edit->setObjectName(Name);
        Edit->setGeometry(Geometry);
        Edit->setAccessibleName(Role);
        return Edit;
    };
    PatternEdit = MakeEdit("PatternEdit", "*.htm", QRect(24, 16, 81, 21), "Modello dei nomi dei file");
    SearchEdit = MakeEdit("SearchEdit", "Stringa da cercare", QRect(24, 48, 457, 21), "Stringa da cercare");
    ReplaceEdit = MakeEdit("ReplaceEdit", "Nuova stringa", QRect(24, 80, 457, 21), "Nuova stringa");

    ReplaceButton = new QPushButton("Sostituisci", this);
    ReplaceButton->setObjectName("ReplaceButton");
    ReplaceButton->setGeometry(24, 112, 113, 25);
    connect(ReplaceButton, &QPushButton::clicked, this, &TSwapWindow::OnReplace);

    StatusLabel = new QLabel(this);
    StatusLabel->setObjectName("StatusLabel");
    StatusLabel->move(160, 120);
    StatusLabel->setAccessibleName("Stato");

    FormCreate();
}

void TSwapWindow::FormCreate()
{
    SetStatus(QString());
}

void TSwapWindow::SetStatus(const QString &Text)
{
    StatusLabel->setText(Text);
    StatusLabel->adjustSize();
}

void TSwapWindow::OnReplace()
{
    if (Summary)
        Summary->close();
    SetStatus(StatusRunning);
    // The run blocks the event loop: paint the status now or it never shows.
    repaint();
    QApplication::setOverrideCursor(Qt::WaitCursor);

    TRunOptions Options;
    Options.Folder = ".";
    Options.Pattern = Bytes(PatternEdit->text());
    Options.Search = Bytes(SearchEdit->text());
    Options.Replacement = Bytes(ReplaceEdit->text());
    const TRunReport Report = RunReplacement(Options);

    QApplication::restoreOverrideCursor();
    if (!Report.Ok) {
        SetStatus(StatusStopped);
        QMessageBox::critical(this, QApplication::applicationName(), QString::fromUtf8(Report.Error));
        return;
    }
    SetStatus(StatusFinished);

    QString Details;
    for (const TFileReport &File : Report.Files)
        Details += QString::fromUtf8(FileSummaryLine(Options.Folder, File)) + u'\n';
    Summary = new QMessageBox(QMessageBox::Information, QApplication::applicationName(),
                              QString::fromUtf8(TotalSummaryLine(Options, Report)), QMessageBox::Ok, this);
    Summary->setAttribute(Qt::WA_DeleteOnClose);
    Summary->setWindowModality(Qt::NonModal);
    if (!Details.isEmpty())
        Summary->setDetailedText(Details);
    Summary->show();
}

} // namespace htmswap
