#include "italian.h"

namespace syllables::italian {

namespace {

// a, e, o in any accent: always a syllable's core of their own.
constexpr std::u32string_view Strong = U"aàáâeèéêoòóô";
// An i or u with a written accent or diaeresis carries the stress, so it
// never forms a diphthong with a strong vowel.
constexpr std::u32string_view MarkedWeak = U"ìíîïùúûü";

bool IsStrong(char32_t C)
{
    return Strong.find(C) != std::u32string_view::npos;
}

bool IsMarkedWeak(char32_t C)
{
    return MarkedWeak.find(C) != std::u32string_view::npos;
}

bool IsVowel(char32_t C)
{
    return IsStrong(C) || IsMarkedWeak(C) || C == U'i' || C == U'u' || C == U'y';
}

bool InHiatus(char32_t First, char32_t Second)
{
    if (IsStrong(First) && IsStrong(Second))
        return true;
    return (IsMarkedWeak(First) && IsStrong(Second)) || (IsStrong(First) && IsMarkedWeak(Second));
}

} // namespace

void Correct(std::u32string_view Word, std::vector<bool> &Starts)
{
    for (std::size_t i = 1; i < Word.size(); ++i)
        if (InHiatus(Word[i - 1], Word[i]))
            Starts[i] = true;

    // A syllable without a vowel joins the one before; consonants before the
    // word's first vowel join the syllable that has it.
    bool noVowelYet = true;
    for (std::size_t begin = 0; begin < Word.size();) {
        std::size_t end = begin + 1;
        while (end < Word.size() && !Starts[end])
            ++end;
        bool hasVowel = false;
        for (std::size_t i = begin; i < end; ++i)
            hasVowel = hasVowel || IsVowel(Word[i]);
        if (begin > 0 && (noVowelYet || !hasVowel))
            Starts[begin] = false;
        noVowelYet = noVowelYet && !hasVowel;
        begin = end;
    }
}

} // namespace syllables::italian
