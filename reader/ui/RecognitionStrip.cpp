// RecognitionStrip.cpp - progress of recognising a book's pages.
#include "RecognitionStrip.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QToolButton>

TRecognitionStrip::TRecognitionStrip(QWidget *Parent) : QWidget(Parent)
{
    setObjectName(QStringLiteral("RecognitionStrip"));
    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(6, 0, 6, 0);
    FLabel = new QLabel(this);
    FLabel->setObjectName(QStringLiteral("RecognitionText"));
    FBar = new QProgressBar(this);
    FBar->setObjectName(QStringLiteral("RecognitionProgress"));
    FBar->setAccessibleName(QString::fromUtf8("Riconoscimento del testo"));
    FBar->setRange(0, 100);
    FBar->setTextVisible(false);
    FBar->setMaximumWidth(240);
    FCancel = new QToolButton(this);
    FCancel->setObjectName(QStringLiteral("RecognitionCancel"));
    FCancel->setText(QString::fromUtf8("Annulla"));
    FCancel->setToolTip(QString::fromUtf8("Ferma il riconoscimento del testo (Esc)"));
    FRecognize = new QPushButton(QString::fromUtf8("Riconosci il testo"), this);
    FRecognize->setObjectName(QStringLiteral("RecognizeText"));
    FRecognize->setToolTip(
        QString::fromUtf8("Questa pagina è un'immagine: riconosci il suo testo per leggerlo ad alta voce"));
    layout->addWidget(FLabel, 1);
    layout->addWidget(FBar);
    layout->addWidget(FCancel);
    layout->addWidget(FRecognize);
    connect(FRecognize, &QPushButton::clicked, this, &TRecognitionStrip::RecognizeClicked);
    connect(FCancel, &QToolButton::clicked, this, &TRecognitionStrip::CancelClicked);
    // Nothing is running, offered or written yet, so the strip starts hidden.
    UpdateShown();
}

void TRecognitionStrip::ShowProgress(int Index, int Total, int Percent)
{
    FBusy = true;
    FLabel->setText(QString::fromUtf8("Riconoscimento del testo… pagina %1 di %2").arg(Index).arg(Total));
    // The bar runs over the whole run, the page's share filled as it goes.
    const int total = std::max(1, Total);
    // Page 3 of 20, half done, gives (200 + 50) / 20 = 12. A total of 0 counts as 1 to avoid
    // dividing by zero, and the clamp keeps odd values within the bar.
    FBar->setValue(std::clamp(((Index - 1) * 100 + Percent) / total, 0, 100));
    UpdateShown();
}

// An empty message also wipes the last progress text, so the strip disappears unless recognition
// is offered.
void TRecognitionStrip::ShowIdle(const QString &Message)
{
    FBusy = false;
    FLabel->setText(Message);
    UpdateShown();
}

// The offer is remembered even during a run; its button comes back once ShowIdle ends the run.
void TRecognitionStrip::OfferRecognition(bool Offer)
{
    FOffer = Offer;
    UpdateShown();
}

// Derives what is visible from FBusy, FOffer and the label's text, so every change of these must
// be followed by a call here. The start button and the progress with its cancel button never show
// together.
void TRecognitionStrip::UpdateShown()
{
    FBar->setVisible(FBusy);
    FCancel->setVisible(FBusy);
    FRecognize->setVisible(FOffer && !FBusy);
    setVisible(FBusy || FOffer || !FLabel->text().isEmpty());
}
