// WordSplitter.h - the "word" unit of the page's text ranges.
//
// Works on the raw text of the page (one QChar per position: breaks are
// U+2028/U+2029 and the table markers U+FDD0/U+FDD1, an image is U+FFFC).
// Rules, in the order they apply:
//  1. A word's core is a run of letters and digits. Inside it these join:
//     an apostrophe between two letters or a letter and a digit ("L'uomo",
//     "dell'anno", "l'11"), a hyphen between letters or digits ("e-mail"),
//     "." "," ":" between two digits ("3,5", "1.000", "10:30"), "." between
//     two single letters ("S.p.A.", "a.C.": initials are spoken as one).
//  2. An apostrophe right after the core ends it and belongs to it ("po'").
//  3. Punctuation right after the core belongs to it ("gatto," "fine.»").
//  4. Punctuation right before a core, after a blank or the start, belongs
//     to it ("«Ciao", "(vedi", "'ndrangheta").
//  5. A word takes its trailing blanks (spaces, tabs, no-break spaces).
//  6. Punctuation standing between blanks is a word of its own ("- ").
//  7. An image is a word of its own and takes its trailing blanks.
//  8. A run of breaks and blanks that no word took is one blank word.
// Italian elision is therefore one word: the voice speaks "L'uomo" as one,
// and the highlight covers it whole.
#pragma once

#include <QString>

#include <vector>

namespace WordSplitter {
// Start positions of every word of text, ascending; empty for "" text. Word
// i runs from starts[i] to starts[i + 1] (or to the end of the text).
std::vector<int> Split(const QString &Text);

// The characters of text at positions [from, to) hold no letter, digit or
// punctuation: only blanks, breaks and objects.
bool IsBlank(const QString &Text, int From, int To);

// "Blank" text for the reading engine: empty or only codes up to 32.
bool IsBlankText(const QString &Text);
} // namespace WordSplitter
