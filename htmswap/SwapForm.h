// The tool's window: a pattern, a search string, a new string and one button
// that runs the replacement over the current folder.
#pragma once

#include <QWidget>

class QLabel;
class QLineEdit;
class QPushButton;

namespace htmswap {

class TForm1 : public QWidget {
    Q_OBJECT

public:
    explicit TForm1(QWidget *Parent = nullptr);

    QLineEdit *Edit3; // file name pattern
    QLineEdit *Edit1; // search string
    QLineEdit *Edit2; // new string
    QPushButton *Button1;
    QLabel *Label1; // status of the run

public slots:
    // Runs the replacement over the current working folder. Synchronous: the
    // window shows "in corso" (painted at once) and the wait cursor while it
    // runs, then "finito"; a failure stops the run with an error box and
    // leaves the copies written before it.
    void Button1Click();

private:
    void FormCreate();
    void SetStatus(const QString &Text);
};

} // namespace htmswap
