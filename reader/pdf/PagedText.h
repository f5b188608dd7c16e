// PagedText.h - the voice's text of a book's pages as reader positions, and
// where each position is printed.
//
// The text is PdfText::SpokenText's, with each block end (CR LF there) one
// break position (U+2029), as the reader's documents count positions. Words
// are the page's words, numbered from 0 in reading order; each covers its
// letters and the blanks after it, so the words cover the text without gaps.
// A span of the text is shown as the boxes of the words it touches, cut to
// the letters it covers: a syllable gets the part of its word's box its
// letters take (in proportion to the letters), and a word hyphenated across
// lines or pages keeps a box on each. Pages are 0-based here, as in
// TPageBox.
#pragma once

#include "PdfText.h"
#include "ReadableDocument.h"

#include <QString>

#include <vector>

class TPdfFile;

class TPagedText {
public:
    TPagedText() = default;
    explicit TPagedText(const PdfText::TSpokenText &Spoken);

    // One QChar per position; breaks are U+2029.
    const QString &Raw() const { return FRaw; }
    int WordCount() const { return int(FWords.size()); }
    // Word Index's letters [start, end) without the blanks after it.
    std::pair<int, int> WordLetters(int Index) const;
    // The word whose span (letters and blanks after) holds Pos; the last one
    // past the end, -1 when there is none.
    int WordOf(int Pos) const;
    // Boxes of the letters of [Start, End), in reading order.
    std::vector<TPageBox> BoxesOf(int Start, int End) const;
    // Word Index's boxes, whole.
    const std::vector<PdfText::TWordPart> &PartsOf(int Index) const { return FWords[std::size_t(Index)].Parts; }
    // The first word printed on Page (0-based), or the first after it; -1
    // when no word is printed there or later.
    int FirstWordFrom(int Page) const;

private:
    struct TWord {
        int Start = 0;  // position of its first letter
        int Length = 0; // letters
        std::vector<PdfText::TWordPart> Parts;
        std::vector<int> PartLetters; // letters printed in each part
    };
    QString FRaw;
    std::vector<TWord> FWords;
};

// A PDF book's text in reading order, read with Threads copies of the file
// at once, and its pages (1-based) with no text layer; when there are such
// pages, every page's words as the file gives them (for recognising the
// others beside them).
struct TBookText {
    TPagedText Text;
    std::vector<int> ImagePages;
    std::vector<PdfText::TPageWords> Words;
};
TBookText ReadBook(const TPdfFile &File, int Threads);
