// Where the syllables Italian schools teach differ from the breaks of the
// Italian hyphenation patterns, which are made for typesetting.
#pragma once

#include <string_view>
#include <vector>

namespace syllables::italian {

// Word: one lower-case word, apostrophes left out ("lamico" for "l'amico").
// Starts[i] is set where a syllable begins at Word[i]; corrected in place:
//  - two of a, e, o (with or without accent) side by side are in hiatus and
//    split ("a-e-re-o", "po-e-ta", "cor-te-o"), as is a vowel next to an
//    accented i or u ("pa-ù-ra", "far-ma-cì-a"), while an unaccented i or u
//    stays with its neighbour (diphthongs: "scuo-la", "pie-de", "più");
//  - no syllable is left without a vowel (it joins the one before).
void Correct(std::u32string_view Word, std::vector<bool> &Starts);

} // namespace syllables::italian
