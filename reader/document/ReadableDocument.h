// ReadableDocument.h - what the reading engine reads: a document's text, its
// words and sentences, the selection, and where each word is shown.
//
// Positions. A document is a row of positions; TextLength() of them. Each
// position holds one of:
//  - a character of the text (one UTF-16 unit);
//  - a break (paragraph, line, table cell, the end of a block on a page):
//    TextOf() gives CR LF for it, and the voice gets one space;
//  - something that is not read (an image): TextOf() gives nothing for it.
// So once CR is dropped every position but the unread ones gives exactly one
// character of TextOf(): offset P of a text that starts at position From is
// PositionOfTextOffset(From, P). Position 0 lies before the first character;
// a span [Start, End) covers positions Start..End-1. An empty selection lies
// at its start. Positions of a document never change while it is open (a
// change of size or colours moves nothing).
//
// Words are the reader's word splitter's: a word is its letters with the
// blanks after it, so the words of a document cover it without gaps; a blank
// word is one of blanks, breaks and unread positions only.
//
// Where a word is shown (ShownAt): a document drawn as text gives a range of
// the text view's document; a document drawn as page images gives, for each
// line the word is printed on, the page (0-based here; people see page
// numbers from 1) and the box in PDF points from the page's top-left corner.
//
// All of it runs on the GUI thread. An operation that cannot be done throws
// (THtmlError for a page) and the caller reports it.
#pragma once

#include <QRectF>
#include <QString>

#include <utility>
#include <vector>

// Unread positions and breaks in a span, answered without walking it.
struct TTextCounts {
    int Images = 0; // positions that are not read (images)
    int Breaks = 0; // breaks (CR LF in TextOf())
};

// One printed part of a word on a page image.
struct TPageBox {
    int Page = 0; // 0-based
    QRectF Box;   // PDF points (1/72 inch) from the page's top-left corner
};

// Where a span of the document is shown.
struct TShownPlace {
    // Drawn as text: [TextStart, TextEnd) of the view's text document.
    int TextStart = 0, TextEnd = 0;
    // Drawn as page images: one box per line the span is printed on (a
    // word hyphenated across lines or pages has two). Empty for text.
    std::vector<TPageBox> Boxes;
    bool OnPages() const { return !Boxes.empty(); }
};

class TReadableDocument {
public:
    virtual ~TReadableDocument() = default;

    // ---- the text ----
    virtual int TextLength() = 0;
    // The text of [From, To) (clamped): CR LF per break, nothing per unread
    // position.
    virtual QString TextOf(int From, int To) = 0;
    // Position of the Offset-th character of the text that starts at From
    // (TextOf() with CR LF as one character), unread positions stepped over;
    // TextLength() beyond the end.
    virtual int PositionOfTextOffset(int From, int Offset) = 0;
    virtual TTextCounts CountsBetween(int From, int To) = 0;

    // ---- words and sentences ----
    // The word around Pos: [start, end); (TextLength(), TextLength()) at or
    // past the end.
    virtual std::pair<int, int> WordAt(int Pos) = 0;
    virtual bool IsBlankWord(int Pos) = 0;
    // The sentence around Pos without its trailing blanks and breaks (breaks
    // end sentences).
    virtual std::pair<int, int> SentenceAt(int Pos) = 0;
    // Moving by words: the start of the word after Pos's, and of the word
    // before (Pos's own start when Pos lies inside a word).
    int NextWord(int Pos) { return WordAt(Pos).second; }
    int PreviousWord(int Pos)
    {
        const int start = WordAt(Pos).first;
        return (start < Pos && Pos < TextLength()) || Pos <= 0 ? start : WordAt(Pos - 1).first;
    }

    // ---- the selection, which is the spoken word's highlight ----
    // [start, end), anchor order not kept; empty: (start, start).
    virtual std::pair<int, int> SelectionBounds() const = 0;
    // Selects (highlights) [Start, End), clamped; ScrollIntoView brings it
    // into sight where the document is shown.
    virtual void SetSelection(int Start, int End, bool ScrollIntoView = true) = 0;
    void ClearSelection() { SetSelection(SelectionBounds().first, SelectionBounds().first, false); }

    // ---- where it is shown ----
    virtual TShownPlace ShownAt(int Start, int End) = 0;
};
