// Text on its way into Festival, which reads Latin-1 and whose text rules
// fail on characters and token shapes they do not know. A failure inside
// Festival unwinds through its interpreter in a way that leaves it damaged
// (a few hundred failures crash the process), so what Festival reads is
// reduced beforehand to what its voices are known to accept:
//   - letters outside the voice's alphabet become their base letter (or a
//     close spelling: "ß" -> "ss"), letters of other scripts a blank;
//   - typographic quotes, apostrophes, dashes and blanks become their ASCII
//     forms, a dash standing between blanks becomes a pause (a comma);
//   - a few symbols are spelt out in the voice's language ("%", "&", "+",
//     "€", "°"), every other symbol becomes a blank;
//   - an apostrophe after a digit ("1'30") becomes a blank.
// Every byte keeps where it came from in the caller's text, so the
// positions reported for Festival's tokens stay exact whatever was changed.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "speech_text.h"

namespace runtime {

// What a voice's text rules accept beyond ASCII letters, digits and the
// punctuation listed above.
enum class FestivalAlphabet {
    Ascii,   // English and every language not known here: letters folded to ASCII
    Italian, // the accented letters the Italian voices read
};

// How a voice reads symbols and which letters it knows; from its language tag ("it", "en-us").
struct FestivalTextRules {
    FestivalAlphabet Alphabet = FestivalAlphabet::Ascii;
    // Words for the spelt-out symbols; empty: the symbol becomes a blank.
    std::string Percent, And, Plus, Euro, Degrees;
};
FestivalTextRules FestivalTextRulesFor(const std::string &LanguageTag);

// Latin-1 bytes for Festival (never a NUL) with, for every byte, the range
// of the caller's text it stands for.
struct FestivalText {
    std::string Bytes;
    std::vector<uint32_t> Begin;
    std::vector<uint32_t> End;
    // 1 where the byte belongs to a spelt-out symbol: no word starts there,
    // the words Festival makes of it belong to the word before.
    std::vector<uint8_t> Spelt;
};

FestivalText MakeFestivalText(const SpeechChunk &Chunk, const FestivalTextRules &Rules);

// Longest sentence handed to Festival at once, in bytes: one synthesis call
// stays short (stop acts within it) and within the interpreter's heap.
constexpr size_t FestivalSentenceMax = 250;

// [first, last) byte ranges of Text, one sentence each, in order, covering
// every byte that holds a letter or digit; none is longer than MaxBytes (a
// longer sentence is cut after a comma, else at a blank). Ranges without a
// letter or digit are left out.
std::vector<std::pair<size_t, size_t>> SplitFestivalSentences(const std::string &Text,
                                                              size_t MaxBytes = FestivalSentenceMax);

// One sentence as Festival is given it, with, for each byte, the byte of
// the FestivalText it stands for.
struct FestivalSentence {
    std::string Bytes;
    std::vector<size_t> Origin;
};

// Bytes [First, Last) of Text for a voice with Rules. The Italian voices
// crash (not fail: the process dies) on an utterance that is a lone "è";
// "è'" is the same sound to them and is given instead.
FestivalSentence MakeFestivalSentence(const FestivalText &Text, size_t First, size_t Last,
                                      const FestivalTextRules &Rules);

// The sentence with every byte but letters and apostrophes blanked: what is
// left of a sentence whose token shapes the voice's rules failed on.
void KeepLettersOnly(FestivalSentence &Sentence);

// Where the first LeadWords words of [First, Last) of Text end (at the blank
// after them, a comma or other sign kept with its word); Last when the
// sentence has no more words than that. A text taken up again in the middle
// (after a change of speed) is given to Festival in two parts, this short
// lead first, so that its sound comes after a few words' synthesis instead of
// a whole sentence's.
size_t FestivalLeadEnd(const std::string &Text, size_t First, size_t Last, int LeadWords);

// One of the words Festival made of a token: its name and when each of its
// segments begins, in seconds.
struct FestivalSpokenWord {
    std::string Name;
    std::vector<double> Segments;
};

// When each part of one token begins to be heard. A token such as an address
// or an e-mail holds several of the caller's words ("www", "example", "it");
// Festival reads it as words spelt letter by letter, read whole, or one word
// for all of it. Letters: the token's letters and digits in lower case;
// Offsets: where each part begins among them, ascending. A word whose name's
// letters stand next in Letters covers them, each of its segments an equal
// share; a part begins with the segment that covers its first letter. A
// part no word covers (a number read out) begins with the next word that
// covers nothing; -1 when nothing is left for it. Times never go back.
std::vector<double> FestivalPartStarts(const std::string &Letters, const std::vector<size_t> &Offsets,
                                       const std::vector<FestivalSpokenWord> &Words);

// Finds Festival's tokens again in the text they came from: each token's name
// is searched from where the previous one ended, so a token is never matched
// before its predecessor. Returns the byte where Name begins within
// [From, To) of Text, or npos when it is not there (the cursor then stays).
class FestivalTokenCursor {
public:
    FestivalTokenCursor(const std::string &Text, size_t From, size_t To) : FText(Text), FAt(From), FTo(To) {}
    size_t Find(const std::string &Name);
    static constexpr size_t npos = std::string::npos;

private:
    const std::string &FText;
    size_t FAt;
    size_t FTo;
};

} // namespace runtime
