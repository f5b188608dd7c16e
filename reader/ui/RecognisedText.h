// RecognisedText.h - "Mostra il testo riconosciuto": the words the
// recogniser found on a book's pages, where the student corrects a word
// before it is read.
//
// Words the recogniser was unsure of are underlined. A click on a word puts
// it in the correction box; Invio (or "Correggi") puts the correction in its
// place, and the reading takes it from then on.
#pragma once

#include <QDialog>
#include <QString>
#include <QStringList>

#include <vector>

class QLineEdit;
class QPushButton;
class QTextEdit;

class TRecognisedText : public QDialog {
    Q_OBJECT
public:
    struct TPage {
        int Page = 0;            // 1-based
        QStringList Words;       // as recognised, in the recogniser's order
        std::vector<float> Sure; // 0..100, one per word
    };

    explicit TRecognisedText(std::vector<TPage> Pages, QWidget *Parent = nullptr);

    // Chooses word Index of Page for correcting; false when it is not there.
    bool ChooseWord(int Page, int Index);
    // The word chosen now, as shown.
    QString ChosenWord() const;
    // Puts Text in place of the chosen word (what "Correggi" does).
    void CorrectChosen(const QString &Text);

    QTextEdit *TextView() const { return FText; }
    QLineEdit *CorrectionBox() const { return FEdit; }

Q_SIGNALS:
    // The student corrected word Index of Page to Text.
    void Corrected(int Page, int Index, const QString &Text);

private:
    struct TSpot {
        int Page = 0;
        int Index = 0;
        int Start = 0; // in the shown text
        int Length = 0;
    };
    void Fill();
    void TakeCursor();

    std::vector<TPage> FPages;
    std::vector<TSpot> FSpots;
    int FChosen = -1; // into FSpots
    QTextEdit *FText;
    QLineEdit *FEdit;
    QPushButton *FApply;
};

// Below this confidence (0..100) a recognised word is shown as uncertain.
constexpr float UncertainWord = 60;
