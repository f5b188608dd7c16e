// SyllableView.h - the syllables the student sees.
//
// Two things, both from the same syllables the voice speaks in scan mode
// (the language of the current voice picks the hyphenation patterns):
//  - the spoken syllable: with "Scandito" checked the reading engine narrows
//    its highlight from the word to the syllable the library's position falls
//    in;
//  - "Sillabe colorate": every word of the page shown with its syllables in
//    two alternating colours. This is formatting only (a highlighter's
//    overlay on the laid-out blocks): the page's text, its positions, its own
//    colours and the selection stay as they are, and switching it off brings
//    the page back exactly. Each colour is made readable (contrast 4.5:1 or
//    more) against the background it is drawn on, so it holds in the normal
//    and the inverted colours and under every skin (skins leave the page's
//    colours alone). What the view shows, and what lies just below it, is
//    coloured at once; the rest of a long text between the event loop's
//    other work, so that the window answers and the reading starts at once.
// Without patterns for the language, words stay whole: the highlight covers
// the word and the colours alternate word by word.
#pragma once

#include <QColor>
#include <QPointer>
#include <QString>

#include <cstdint>
#include <memory>
#include <utility>

class THtmlDocument;
class TSyllableColours;

namespace syllables {
class TSyllabifier;
}

class TSyllableView {
public:
    TSyllableView();
    ~TSyllableView();
    TSyllableView(const TSyllableView &) = delete;
    TSyllableView &operator=(const TSyllableView &) = delete;

    // The language whose syllables are shown (a Windows locale identifier,
    // 1040 for Italian; 0: none, words stay whole). Loaded once per change;
    // colours on the page follow.
    void SetLanguage(int32_t Lcid);
    int32_t Language() const { return FLcid; }
    bool HasSyllables() const { return FSyllables != nullptr; }

    // [start, end) of the syllable of Word (a word's text as the page shows
    // it) that Offset falls in; the whole word (trailing blanks left out)
    // without syllables or when Offset lies outside the word's letters.
    std::pair<int, int> SyllableAt(const QString &Word, int Offset) const;

    // "Sillabe colorate" on or off; the page shown follows at once.
    void SetColoured(bool On);
    bool Coloured() const { return FColoured; }
    // The page now shown (after each page load); null: none.
    void ShowOn(const std::shared_ptr<THtmlDocument> &Document);
    // Every block of the page shown has its colours (true too when there is
    // nothing to colour).
    bool ColouringFinished() const;

    // The two colours of alternate syllables on Background: a blue and a red,
    // each moved toward readability against Background as far as it needs.
    static std::pair<QColor, QColor> ColoursOn(const QColor &Background);

private:
    void Refresh();

    int32_t FLcid = -1;
    std::shared_ptr<const syllables::TSyllabifier> FSyllables;
    bool FColoured = false;
    std::weak_ptr<THtmlDocument> FDocument;
    QPointer<TSyllableColours> FColours;
};
