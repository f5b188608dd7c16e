// RecognisedText.cpp - the recognised words shown for correction.
#include "RecognisedText.h"

#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextEdit>
#include <QVBoxLayout>

#include <algorithm>

TRecognisedText::TRecognisedText(std::vector<TPage> Pages, QWidget *Parent) : QDialog(Parent), FPages(std::move(Pages))
{
    setObjectName(QStringLiteral("RecognisedText"));
    setWindowTitle(QString::fromUtf8("Testo riconosciuto"));
    auto *layout = new QVBoxLayout(this);
    auto *hint =
        new QLabel(QString::fromUtf8("Ecco il testo riconosciuto. Le parole sottolineate sono incerte: fai clic su una "
                                     "parola per correggerla."),
                   this);
    hint->setWordWrap(true);
    layout->addWidget(hint);
    FText = new QTextEdit(this);
    FText->setObjectName(QStringLiteral("RecognisedWords"));
    FText->setReadOnly(true);
    FText->setAccessibleName(QString::fromUtf8("Testo riconosciuto"));
    layout->addWidget(FText, 1);
    auto *row = new QHBoxLayout;
    auto *label = new QLabel(QString::fromUtf8("&Parola:"), this);
    FEdit = new QLineEdit(this);
    FEdit->setObjectName(QStringLiteral("CorrectionBox"));
    FEdit->setEnabled(false);
    label->setBuddy(FEdit);
    FApply = new QPushButton(QString::fromUtf8("&Correggi"), this);
    FApply->setObjectName(QStringLiteral("CorrectButton"));
    FApply->setEnabled(false);
    // Neither button may be the automatic default: Invio in the correction box also reaches the
    // dialog, which would press that button, and with "Chiudi" close the window.
    FApply->setAutoDefault(false);
    row->addWidget(label);
    row->addWidget(FEdit, 1);
    row->addWidget(FApply);
    layout->addLayout(row);
    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Close, this);
    buttons->button(QDialogButtonBox::Close)->setText(QString::fromUtf8("Chiudi"));
    buttons->button(QDialogButtonBox::Close)->setAutoDefault(false);
    layout->addWidget(buttons);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    connect(FText, &QTextEdit::cursorPositionChanged, this, &TRecognisedText::TakeCursor);
    connect(FApply, &QPushButton::clicked, this, [this] { CorrectChosen(FEdit->text()); });
    connect(FEdit, &QLineEdit::returnPressed, this, [this] { CorrectChosen(FEdit->text()); });
    resize(640, 480);
    Fill();
}

// Rebuilds the shown text from FPages and notes where each word lands. With the page "il gatto",
// the heading "Pagina 1" takes positions 0 to 7 and its paragraph break 8, so "il" starts at 9 and
// "gatto" at 12. FChosen is left alone, so a caller with a word chosen must choose it again.
void TRecognisedText::Fill()
{
    FSpots.clear();
    // Clearing and inserting move the cursor; without the block TakeCursor would run on a
    // half-built FSpots.
    FText->blockSignals(true);
    FText->clear();
    QTextCursor cursor(FText->document());
    QTextCharFormat plain;
    QTextCharFormat unsure;
    unsure.setUnderlineStyle(QTextCharFormat::WaveUnderline);
    unsure.setUnderlineColor(QColor(200, 40, 40));
    QTextCharFormat heading;
    heading.setFontWeight(QFont::Bold);
    bool first = true;
    for (const TPage &page : FPages) {
        if (!first)
            cursor.insertBlock();
        first = false;
        cursor.insertText(QString::fromUtf8("Pagina %1").arg(page.Page), heading);
        cursor.insertBlock();
        for (int i = 0; i < page.Words.size(); ++i) {
            if (i > 0)
                cursor.insertText(QStringLiteral(" "), plain);
            // A word with no confidence of its own counts as sure; exactly 60 is sure too, 59 is
            // underlined.
            const bool sure = std::size_t(i) >= page.Sure.size() || page.Sure[std::size_t(i)] >= UncertainWord;
            FSpots.push_back({page.Page, i, cursor.position(), int(page.Words[i].size())});
            cursor.insertText(page.Words[i], sure ? plain : unsure);
        }
    }
    FText->blockSignals(false);
}

bool TRecognisedText::ChooseWord(int Page, int Index)
{
    const auto found =
        std::find_if(FSpots.begin(), FSpots.end(), [&](const TSpot &S) { return S.Page == Page && S.Index == Index; });
    if (found == FSpots.end())
        return false;
    QTextCursor cursor(FText->document());
    cursor.setPosition(found->Start);
    FText->setTextCursor(cursor);
    // setTextCursor has already run TakeCursor through cursorPositionChanged, so FChosen tells
    // whether the word was really taken.
    return FChosen == int(found - FSpots.begin());
}

// Turns the cursor position into the chosen word; clicks and ChooseWord both end here. Off any
// word, as on a heading, the box is emptied and disabled.
void TRecognisedText::TakeCursor()
{
    const int at = FText->textCursor().position();
    FChosen = -1;
    for (std::size_t i = 0; i < FSpots.size(); ++i)
        if (at >= FSpots[i].Start && at <= FSpots[i].Start + FSpots[i].Length) {
            FChosen = int(i);
            break;
        }
    const bool chosen = FChosen >= 0;
    FEdit->setEnabled(chosen);
    FApply->setEnabled(chosen);
    FEdit->setText(ChosenWord());
    if (chosen) {
        QTextCursor mark(FText->document());
        mark.setPosition(FSpots[std::size_t(FChosen)].Start);
        mark.setPosition(FSpots[std::size_t(FChosen)].Start + FSpots[std::size_t(FChosen)].Length,
                         QTextCursor::KeepAnchor);
        // An extra selection only paints the highlight: the document, its formats and the real
        // cursor stay untouched.
        QTextEdit::ExtraSelection selection;
        selection.cursor = mark;
        selection.format.setBackground(palette().highlight());
        selection.format.setForeground(palette().highlightedText());
        FText->setExtraSelections({selection});
    } else {
        FText->setExtraSelections({});
    }
}

QString TRecognisedText::ChosenWord() const
{
    if (FChosen < 0)
        return {};
    const TSpot &spot = FSpots[std::size_t(FChosen)];
    for (const TPage &page : FPages)
        if (page.Page == spot.Page)
            return page.Words.value(spot.Index);
    return {};
}

// Spaces at the ends are dropped and runs inside become one, so "il  gatto" is stored as "il
// gatto", still under a single index. Blank or unchanged text does nothing, and no signal goes
// out.
void TRecognisedText::CorrectChosen(const QString &Text)
{
    const QString text = Text.simplified();
    if (FChosen < 0 || text.isEmpty() || text == ChosenWord())
        return;
    // A copy, not a reference: Fill clears FSpots before the spot is used again.
    const TSpot spot = FSpots[std::size_t(FChosen)];
    for (TPage &page : FPages)
        if (page.Page == spot.Page) {
            page.Words[spot.Index] = text;
            // A corrected word is certain, so it loses its underline; the list of confidences may
            // be shorter than the words.
            if (std::size_t(spot.Index) < page.Sure.size())
                page.Sure[std::size_t(spot.Index)] = 100;
        }
    Fill();
    // The new word may differ in length, and later words shift, so it is chosen again to renew the
    // highlight and the box.
    ChooseWord(spot.Page, spot.Index);
    Q_EMIT Corrected(spot.Page, spot.Index, text);
}
