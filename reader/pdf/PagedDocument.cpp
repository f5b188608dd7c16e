// PagedDocument.cpp - the reading engine's questions answered over a book.
#include "PagedDocument.h"

#include <algorithm>

// FIndex is built from FText, so FText must stay declared first; Text must not be null.
TPagedDocument::TPagedDocument(std::shared_ptr<const TPagedText> Text) : FText(std::move(Text)), FIndex(FText->Raw()) {}

void TPagedDocument::SetSelection(int Start, int End, bool ScrollIntoView)
{
    const int length = TextLength();
    Start = std::clamp(Start, 0, length);
    End = std::clamp(End, 0, length);
    if (End < Start)
        std::swap(Start, End);
    // Stored before the listener is called, so SelectionBounds() already answers with the new
    // span. In a text of 100, (120, -5) becomes (0, 100).
    FSelection = {Start, End};
    if (FListener)
        FListener(Start, End, FText->BoxesOf(Start, End), ScrollIntoView);
}

TShownPlace TPagedDocument::ShownAt(int Start, int End)
{
    TShownPlace place;
    place.Boxes = FText->BoxesOf(Start, End);
    return place;
}
