// Where a word that the synthesiser reports begins in the text it reads.
//
// espeak-ng places some word events on the blank before the word (after an
// abbreviation: "v. stampato"), on an opening quote or dash, inside a number
// it reads in several parts ("1234", "2.500", "12/03/2024") or on a sign it
// reads as a word of the number before ("3,5%"). A host highlights the word
// at the position, so a position is always where a word begins: a word is a
// run of letters, digits, marks and symbols, an apostrophe between a letter
// and a letter or digit ("l'11") and ". , : /" between digits ("1.000,50")
// belonging to it.
#pragma once

#include <cstddef>
#include <string>

namespace runtime {

// The start of the word a synthesiser event at Index of Text stands for:
// Index itself at the start of a word; the start of the next word for an event
// on a blank or on punctuation that opens what follows; NoWordStart for an
// event inside a word or on a sign that ends the word before (the word before
// is still being spoken), and when no word follows in Text.
constexpr size_t NoWordStart = static_cast<size_t>(-1);
size_t WordStartAt(const std::u32string &Text, size_t Index);

// The end of the word that begins at Start (one past its last character).
size_t WordEndFrom(const std::u32string &Text, size_t Start);

} // namespace runtime
