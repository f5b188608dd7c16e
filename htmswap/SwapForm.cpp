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

TForm1::TForm1(QWidget *Parent)
    : QWidget(Parent, Qt::Window | Qt::MSWindowsFixedSizeDialogHint | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                          Qt::WindowCloseButtonHint)
{
    setObjectName("Form1");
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
    Edit3 = MakeEdit("Edit3", "*.htm", QRect(24, 16, 81, 21), "Modello dei nomi dei file");
    Edit1 = MakeEdit("Edit1", "Stringa da cercare", QRect(24, 48, 457, 21), "Stringa da cercare");
    Edit2 = MakeEdit("Edit2", "Nuova stringa", QRect(24, 80, 457, 21), "Nuova stringa");

    Button1 = new QPushButton("Sostituisci", this);
    Button1->setObjectName("Button1");
    Button1->setGeometry(24, 112, 113, 25);
    connect(Button1, &QPushButton::clicked, this, &TForm1::Button1Click);

    Label1 = new QLabel(this);
    Label1->setObjectName("Label1");
    Label1->move(160, 120);
    Label1->setAccessibleName("Stato");

    FormCreate();
}

void TForm1::FormCreate()
{
    SetStatus(QString());
}

void TForm1::SetStatus(const QString &Text)
{
    Label1->setText(Text);
    Label1->adjustSize();
}

void TForm1::Button1Click()
{
    if (Summary)
        Summary->close();
    SetStatus(StatusRunning);
    // The run blocks the event loop: paint the status now or it never shows.
    repaint();
    QApplication::setOverrideCursor(Qt::WaitCursor);

    TRunOptions Options;
    Options.Folder = ".";
    Options.Pattern = Bytes(Edit3->text());
    Options.Search = Bytes(Edit1->text());
    Options.Replacement = Bytes(Edit2->text());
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
