// The tool's window: a pattern, a search string, a new string and one button
// that runs the replacement over the current folder.
#pragma once

#include <QWidget>

class QLabel;
class QLineEdit;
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

public slots:
    // Runs the replacement over the current working folder. Synchronous: the
    // window shows "in corso" (painted at once) and the wait cursor while it
    // runs, then "finito"; a failure stops the run with an error box and
    // leaves the copies written before it.
    void OnReplace();

private:
    void FormCreate();
    void SetStatus(const QString &Text);
};

} // namespace htmswap
