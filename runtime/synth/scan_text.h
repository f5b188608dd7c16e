// Scan mode: a text read syllable by syllable.
//
// The pieces of a text are cut again, one syllable a piece, so each syllable
// is its own synthesis call and its own word event, at the syllable's start in
// the caller's text. Whatever stands between two syllables (blanks,
// punctuation) goes with the syllable before it. After each piece the worker
// leaves a pause: a short one inside a word, a longer one between words and a
// longer one still after a sentence, all at espeak-ng's default rate and
// stretched or shortened with the rate the text is spoken at.
//
// Without syllables for the language the text is read word by word the same
// way: each word its own piece, with the pause between words after it.
#pragma once

#include <memory>

#include "speech_text.h"

namespace syllables {
class TSyllabifier;
}

namespace runtime {

// Pauses after a piece, in milliseconds at espeak-ng's default rate.
constexpr int ScanSyllablePauseMs = 150;
constexpr int ScanWordPauseMs = 450;
constexpr int ScanSentencePauseMs = 700;

// How a voice object reads in scan mode. Syllables null: words one by one.
struct ScanReading {
    std::shared_ptr<const syllables::TSyllabifier> Syllables;
};

// Inner cut into syllables (or words) with their pauses.
std::unique_ptr<SpeechText> MakeScanSpeechText(std::unique_ptr<SpeechText> Inner,
                                               std::shared_ptr<const syllables::TSyllabifier> Syllables);

// A pause in milliseconds at the default rate as samples at WordsPerMinute.
uint64_t ScanPauseSamples(int PauseMs, int WordsPerMinute);

} // namespace runtime
