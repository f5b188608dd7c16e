// PdfText.h - a PDF page's words as a person reads them.
//
// Pure functions over word boxes (no PDF library, no widget), so that they
// can be tested and fuzzed on invented pages. The input is what a PDF text
// layer gives, word by word, in whatever order the file stores it; the
// output is the page's words in reading order, each with the text to speak
// and the box or boxes it is drawn in:
//  - text is NFKC-normalised ("ﬁne" is spoken "fine") without soft hyphens;
//  - a word hyphenated at a line end is one word with a box on each line
//    ("intel-" + "lettuali" is "intellettuali"); a hyphen inside a line, or
//    one followed by a capital or a digit on the next line, stays;
//  - columns are read one after the other: words form lines, lines split at
//    gutters that run down several lines, line pieces stack into blocks,
//    and blocks are ordered top to bottom where they share columns and left
//    to right where they do not (a block spanning both columns, such as a
//    heading, comes between what is above it and what is below it);
//  - running headers and footers (the same line, numbers aside, at the same
//    height near the top or bottom edge of several pages) and page numbers
//    (a number alone near the top or bottom edge) are left out.
// Boxes are in PDF points from the page's top-left corner.
#pragma once

#include <QRectF>
#include <QSizeF>
#include <QString>

#include <set>
#include <tuple>
#include <vector>

namespace PdfText {

// A word as the file's text layer gives it.
struct TWordBox {
    QString Text;
    QRectF Box;
    // False when the next box continues the same word (a change of font
    // inside a word splits it in two boxes).
    bool SpaceAfter = true;
};

// One page as the file stores it.
struct TPageWords {
    QSizeF Size; // points
    std::vector<TWordBox> Words;
};

// A word as it is read.
struct TReadWord {
    QString Text;              // what the voice is given (NFKC, hyphen joined)
    std::vector<QRectF> Boxes; // one per line the word is printed on
    bool BlockEnd = false;     // the last word of a paragraph, heading or column piece
    bool Hyphenated = false;   // ends with a line-end hyphen the page's next word did not take
};

struct TPageText {
    std::vector<TReadWord> Words;
};

// Lines that run on many pages of a book: the text with its digits masked,
// whether it lies at the top or the bottom, and its height in whole points.
class TRunningLines {
public:
    bool Contains(const QString &Masked, bool Top, double Y) const;
    void Add(const QString &Masked, bool Top, double Y) { FLines.insert({Masked, Top, int(Y)}); }
    bool Empty() const { return FLines.empty(); }

private:
    std::set<std::tuple<QString, bool, int>> FLines;
};

// NFKC without soft hyphens; blanks inside a word become plain spaces.
QString Normalize(const QString &Text);

// The running headers and footers of a book (or of a sample of its pages):
// lines near the top or bottom edge that come back, numbers aside, at the
// same height on at least three pages (on every page of a two-page book).
TRunningLines FindRunningLines(const std::vector<TPageWords> &Book);

// One page in reading order, without running lines and page numbers.
TPageText ReadingOrder(const TPageWords &Page, const TRunningLines &Running);

// A whole book: the running lines are found on all its pages.
std::vector<TPageText> ReadingOrder(const std::vector<TPageWords> &Book);

// Where a word of the voice's text is shown: its page (1-based) and the box
// of that part of it on the page. A word hyphenated across a page break has
// a part on each page.
struct TWordPart {
    int Page = 0;
    QRectF Box;
};

struct TSpokenWord {
    int Start = 0;  // UTF-16 offset in the voice's text
    int Length = 0; // UTF-16 code units
    std::vector<TWordPart> Parts;
};

struct TSpokenText {
    QString Text;
    std::vector<TSpokenWord> Words;
};

// The text handed to the voice for pages [FirstPage, LastPage] (1-based,
// indexes into Pages + 1), and where each of its words is shown. Words are
// separated by a space; a block ends with CR LF unless its sentence goes on
// in the next block (no closing punctuation and a lower-case start), as it
// does across a column or page break. A word hyphenated at the end of a page
// joins the next page's first word.
TSpokenText SpokenText(const std::vector<TPageText> &Pages, int FirstPage, int LastPage);

} // namespace PdfText
