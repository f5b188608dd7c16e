// The tool's window: a pattern, a search string, a new string and one button
// that runs the replacement over the current folder.
#pragma once

#include <QPointer>
#include <QWidget>

class QLabel;
class QLineEdit;
class QMessageBox;
class QPushButton;

namespace htmswap {

class TSwapWindow : public QWidget {
    Q_OBJECT

public:
    explicit TSwapWindow(QWidget *Parent = nullptr);

    QLineEdit *PatternEdit; // file name pattern
    QLineEdit *SearchEdit;  // search string
    QLineEdit *ReplaceEdit; // new string
    QPushButton *ReplaceButton;
    QLabel *StatusLabel; // status of the run
    // After a run that went through: the total (or "Nessuna sostituzione:
    // ..."), with one line per copy under its details. Not modal, so the
    // window stays usable; a new run replaces it.
    QPointer<QMessageBox> Summary;

public slots:
    // Runs the replacement over the current working folder. Synchronous: the
    // window shows "in corso" (painted at once) and the wait cursor while it
    // runs, then "finito" and the summary; a failure stops the run with an
    // error box and leaves the copies written before it.
    void OnReplace();

private:
    void FormCreate();
    void SetStatus(const QString &Text);
};

} // namespace htmswap
