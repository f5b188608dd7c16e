// PagedDocument.h - a book of pages as the reading engine reads it.
//
// The text is the book's spoken text (TPagedText): positions, words and
// sentences are answered as for any document, and a span is shown as boxes
// on the pages. The selection (the spoken word's highlight) lives here; the
// page view learns of each change through the listener, as boxes to draw.
#pragma once

#include "PagedText.h"
#include "ReadableDocument.h"
#include "TextIndex.h"

#include <functional>
#include <memory>

class TPagedDocument : public TReadableDocument {
public:
    // Told of every selection: the span, its boxes, and whether it is to be
    // brought into sight.
    using TListener = std::function<void(int Start, int End, const std::vector<TPageBox> &Boxes, bool Scroll)>;

    explicit TPagedDocument(std::shared_ptr<const TPagedText> Text);

    void SetListener(TListener Listener) { FListener = std::move(Listener); }
    const TPagedText &Text() const { return *FText; }

    int TextLength() override { return FIndex.Length(); }
    QString TextOf(int From, int To) override { return FIndex.TextOf(From, To); }
    int PositionOfTextOffset(int From, int Offset) override { return FIndex.PositionOfTextOffset(From, Offset); }
    TTextCounts CountsBetween(int From, int To) override { return FIndex.CountsBetween(From, To); }
    std::pair<int, int> WordAt(int Pos) override { return FIndex.WordAt(Pos); }
    bool IsBlankWord(int Pos) override { return FIndex.IsBlankWord(Pos); }
    std::pair<int, int> SentenceAt(int Pos) override { return FIndex.SentenceAt(Pos); }

    std::pair<int, int> SelectionBounds() const override { return FSelection; }
    void SetSelection(int Start, int End, bool ScrollIntoView = true) override;
    TShownPlace ShownAt(int Start, int End) override;

private:
    std::shared_ptr<const TPagedText> FText;
    TTextIndex FIndex;
    std::pair<int, int> FSelection{0, 0};
    TListener FListener;
};
