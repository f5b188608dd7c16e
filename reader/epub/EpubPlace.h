// EpubPlace.h - a place in a chapter as the word's number, so that it can be
// kept between sessions: positions depend on how the page is laid out, the
// count of words read from its start does not.
#pragma once

#include "ReadableDocument.h"

#include <utility>

namespace EpubPlace {

// How many words (blank ones not counted) come before the word at Pos.
int WordNumber(TReadableDocument &Document, int Pos);
// The word with that number; nothing (-1, -1) past the last word.
std::pair<int, int> WordByNumber(TReadableDocument &Document, int Number);

} // namespace EpubPlace
