// SentenceBand.h - a soft band behind the sentence being spoken.
//
// While the voice reads, the word it speaks has the strong highlight (the
// page's selection) and the sentence around it a soft background band, so
// that the eye keeps its place in the line. The band is drawn as an extra
// selection of the browser: it changes nothing of the page, its text, its
// positions or its selection.
//
// Sentences are the document's (SentenceAt): ICU's rules for Italian with its
// list of abbreviations ("Sig.", "ecc." do not end a sentence); paragraph,
// line and table-cell breaks end one too.
//
// Colours: the band is the page's background tinted toward the highlight's
// yellow, as far as the page's text keeps 4.5:1 on it; text of another colour
// that would fall below 4.5:1 on the band is drawn, inside the band only, in
// the nearest colour that does not.
#pragma once

#include <QColor>
#include <QList>
#include <QObject>
#include <QTextEdit>

#include <memory>
#include <utility>
#include <vector>

class THtmlDocument;

class TSentenceBand : public QObject {
    Q_OBJECT
public:
    explicit TSentenceBand(QTextEdit *View, QObject *Parent = nullptr);

    // Off: no band is drawn (the word keeps its highlight).
    void SetEnabled(bool Enabled);
    bool Enabled() const { return FEnabled; }

    // The word [Start, End) of Doc is being spoken: the band goes to its
    // sentence.
    void ShowFor(const std::shared_ptr<THtmlDocument> &Doc, int Start, int End);
    // The reading paused on the word [Start, End) of Doc: the band stays on
    // its sentence and the word keeps a calm mark (also with the band off),
    // so that the place is never lost. Drawn again when the page's new look
    // dropped it. The document's selection is not touched.
    void ShowPaused(const std::shared_ptr<THtmlDocument> &Doc, int Start, int End);
    std::pair<int, int> PausedWord() const { return FPausedWord; }
    QColor PausedColor() const { return FPausedColor; }
    // No band (the reading ended or stopped, or a new word is spoken).
    void Clear();
    // The band's positions; (0, 0) when none is drawn.
    std::pair<int, int> Band() const { return FBand; }
    QColor BandColor() const { return FColor; }

    // The band's colour for a page of this background and text colour.
    static QColor ColorFor(const QColor &Background, const QColor &Text);
    // The paused word's calm mark: a soft blue, not the highlight's yellow,
    // that keeps the text at 4.5:1 or more and differs from Band.
    static QColor PausedColorFor(const QColor &Background, const QColor &Text, const QColor &Band);

private:
    void Draw(THtmlDocument &Doc);
    void AddPausedWord(THtmlDocument &Doc, const QColor &PageText, QList<QTextEdit::ExtraSelection> &To);
    QTextEdit *FView;
    bool FEnabled = true;
    std::weak_ptr<THtmlDocument> FDoc;
    std::pair<int, int> FBand{0, 0};
    std::pair<int, int> FPausedWord{0, 0};
    QColor FColor;
    QColor FPausedColor;
};
