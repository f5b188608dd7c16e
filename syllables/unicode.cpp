/*
 * Converts single characters between bytes and code points: UTF-8 in both directions, Windows-1252
 * to code point only. The functions keep no state, so a caller walks a text by advancing its own
 * offset.
 */
#include "unicode.h"

namespace syllables {

// At must be below Text.size(), because the lead byte is read before any length check. Char and
// Size stay untouched on failure.
bool DecodeUtf8(std::string_view Text, std::size_t At, char32_t &Char, std::size_t &Size)
{
    const auto byte = [&](std::size_t I) { return static_cast<unsigned char>(Text[I]); };
    const unsigned char lead = byte(At);
    if (lead < 0x80) {
        Char = lead;
        Size = 1;
        return true;
    }
    std::size_t size;
    char32_t value;
    // Smallest code point that needs this length; C0 80 decodes to 0, below 0x80, and is refused
    // as overlong.
    char32_t least;
    if ((lead & 0xE0) == 0xC0) {
        size = 2, value = lead & 0x1F, least = 0x80;
    } else if ((lead & 0xF0) == 0xE0) {
        size = 3, value = lead & 0x0F, least = 0x800;
    } else if ((lead & 0xF8) == 0xF0) {
        size = 4, value = lead & 0x07, least = 0x10000;
    } else {
        // Continuation bytes (0x80 to 0xBF) and 0xF8 upwards cannot start a sequence.
        return false;
    }
    // Must precede the loop, which reads up to At + size - 1.
    if (At + size > Text.size())
        return false;
    for (std::size_t i = 1; i < size; ++i) {
        const unsigned char next = byte(At + i);
        if ((next & 0xC0) != 0x80)
            return false;
        // E2 82 AC builds up as 0x2, 0x82, 0x20AC.
        value = (value << 6) | (next & 0x3F);
    }
    if (value < least || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF))
        return false;
    Char = value;
    Size = size;
    return true;
}

void AppendUtf8(std::string &Out, char32_t Char)
{
    if (Char < 0x80) {
        Out += static_cast<char>(Char);
    } else if (Char < 0x800) {
        // 0xE9 becomes C3 A9.
        Out += static_cast<char>(0xC0 | (Char >> 6));
        Out += static_cast<char>(0x80 | (Char & 0x3F));
    } else if (Char < 0x10000) {
        Out += static_cast<char>(0xE0 | (Char >> 12));
        Out += static_cast<char>(0x80 | ((Char >> 6) & 0x3F));
        Out += static_cast<char>(0x80 | (Char & 0x3F));
    } else {
        Out += static_cast<char>(0xF0 | (Char >> 18));
        Out += static_cast<char>(0x80 | ((Char >> 12) & 0x3F));
        Out += static_cast<char>(0x80 | ((Char >> 6) & 0x3F));
        Out += static_cast<char>(0x80 | (Char & 0x3F));
    }
}

char32_t Windows1252(unsigned char B)
{
    // 0x80..0x9F differ from Latin-1; the five holes keep their own value.
    static constexpr char16_t High[32] = {0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
                                          0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,
                                          0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
                                          0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};
    if (B >= 0x80 && B < 0xA0)
        return High[B - 0x80];
    // Outside that range byte and code point are equal: 0xE9 stays 0xE9.
    return B;
}

} // namespace syllables
