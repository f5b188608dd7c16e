#include "word_start.h"

#include <unicode/uchar.h>

namespace runtime {

namespace {

bool IsWordCharacter(char32_t C)
{
    const int32_t mask = U_GET_GC_MASK(static_cast<UChar32>(C));
    return (mask & (U_GC_L_MASK | U_GC_M_MASK | U_GC_N_MASK | U_GC_S_MASK)) != 0;
}

bool IsBlank(char32_t C)
{
    return u_isUWhiteSpace(static_cast<UChar32>(C)) || u_iscntrl(static_cast<UChar32>(C)) || C == 0xFEFF;
}

bool IsDigit(char32_t C)
{
    return u_isdigit(static_cast<UChar32>(C));
}

bool IsApostrophe(char32_t C)
{
    return C == U'\'' || C == 0x2019;
}

bool IsNumberSeparator(char32_t C)
{
    return C == U'.' || C == U',' || C == U':' || C == U'/';
}

// The character at I joins the characters on its two sides into one word.
bool Joins(const std::u32string &Text, size_t I)
{
    if (I == 0 || I + 1 >= Text.size())
        return false;
    const char32_t before = Text[I - 1];
    const char32_t after = Text[I + 1];
    if (IsApostrophe(Text[I]))
        return u_isalpha(static_cast<UChar32>(before)) && (u_isalpha(static_cast<UChar32>(after)) || IsDigit(after));
    return IsNumberSeparator(Text[I]) && IsDigit(before) && IsDigit(after);
}

// The character at I belongs to a word (it may join two parts of one).
bool InWord(const std::u32string &Text, size_t I)
{
    return IsWordCharacter(Text[I]) || Joins(Text, I);
}

} // namespace

size_t WordStartAt(const std::u32string &Text, size_t Index)
{
    if (Index >= Text.size())
        return NoWordStart;
    if (InWord(Text, Index))
        return Index == 0 || !InWord(Text, Index - 1) ? Index : NoWordStart;
    // A sign right after a word is read with that word.
    if (!IsBlank(Text[Index]) && Index > 0 && InWord(Text, Index - 1))
        return NoWordStart;
    for (size_t i = Index + 1; i < Text.size(); ++i) {
        if (InWord(Text, i))
            return i;
    }
    return NoWordStart;
}

size_t WordEndFrom(const std::u32string &Text, size_t Start)
{
    size_t end = Start;
    while (end < Text.size() && InWord(Text, end))
        ++end;
    return end;
}

} // namespace runtime
