/*
 * Both functions walk the words from position 0 and skip blank ones alike, so a number taken from
 * a non-blank word leads back to it.
 */
#include "EpubPlace.h"

namespace EpubPlace {

int WordNumber(TReadableDocument &Document, int Pos)
{
    const int target = Document.WordAt(Pos).first;
    int number = 0;
    for (int at = 0; at < target;) {
        const auto [start, end] = Document.WordAt(at);
        // A word that does not advance would loop forever.
        if (end <= at)
            break;
        if (start < target && !Document.IsBlankWord(start))
            ++number;
        at = end;
    }
    return number;
}

std::pair<int, int> WordByNumber(TReadableDocument &Document, int Number)
{
    const int length = Document.TextLength();
    int seen = 0;
    for (int at = 0; at < length;) {
        const auto [start, end] = Document.WordAt(at);
        if (end <= at)
            break;
        if (!Document.IsBlankWord(start)) {
            // Numbers start at 0: with two words before it, the third is number 2.
            if (seen == Number)
                return {start, end};
            ++seen;
        }
        at = end;
    }
    return {-1, -1};
}

} // namespace EpubPlace
