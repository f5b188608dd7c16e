// RecognitionStrip.h - the row under a book's pages while its text is being
// recognised: what is going on ("Riconoscimento del testo… pagina 3 di 20"),
// a progress bar and a button to stop; and, on a page that is an image, the
// button that starts recognising it.
#pragma once

#include <QWidget>

class QLabel;
class QProgressBar;
class QPushButton;
class QToolButton;

class TRecognitionStrip : public QWidget {
    Q_OBJECT
public:
    explicit TRecognitionStrip(QWidget *Parent = nullptr);

    // Page Index of Total is being read, Percent of it done.
    void ShowProgress(int Index, int Total, int Percent);
    // Nothing is being recognised; Message, when given, stays shown.
    void ShowIdle(const QString &Message = {});
    // Whether the page shown is one that "Riconosci il testo" would read.
    void OfferRecognition(bool Offer);

    QLabel *Label() const { return FLabel; }
    QProgressBar *Bar() const { return FBar; }
    QPushButton *RecognizeButton() const { return FRecognize; }
    QToolButton *CancelButton() const { return FCancel; }

Q_SIGNALS:
    void RecognizeClicked();
    void CancelClicked();

private:
    void UpdateShown();

    QLabel *FLabel;
    QProgressBar *FBar;
    QPushButton *FRecognize;
    QToolButton *FCancel;
    bool FBusy = false;
    bool FOffer = false;
};
