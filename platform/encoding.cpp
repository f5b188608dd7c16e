/*
 * Converts text between UTF-8, UTF-16 and Windows-1252 one code point at a time: a reader decodes
 * a character and reports how many bytes it took, and an appender writes it in the target form.
 * ReadUtf8 is the strict decoder on which both the validity check and the tolerant reader rest.
 * Its failure signal is a length of 0, so a loop must deal with that before it advances, or it
 * would stand still. Calls share nothing but constant tables, one of them built on first use.
 */
#include "encoding.h"

#include <array>
#include <cstring>

namespace platform::encoding {

namespace {

// The characters of bytes 0x80..0x9F; every other byte is the code point of
// the same value.
constexpr char16_t High1252[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,
};

constexpr char32_t Replacement = 0xFFFD;

// Surrogates are excluded because they are halves of UTF-16 pairs, not characters. Both appenders
// and the decoder use this same test.
bool IsScalar(char32_t CodePoint)
{
    return CodePoint <= 0x10FFFF && (CodePoint < 0xD800 || CodePoint > 0xDFFF);
}

// The UTF-8 form of every Windows-1252 byte, worked out once: converting a
// whole file is then a copy per byte.
struct TUtf8Of1252 {
    // Three bytes are enough for each entry: the highest character in the code page is U+2122, far
    // below U+10000, where four-byte forms begin.
    std::array<std::array<char, 3>, 256> Bytes{};
    std::array<unsigned char, 256> Length{};

    TUtf8Of1252()
    {
        for (unsigned b = 0; b < 256; ++b) {
            std::string utf8;
            AppendUtf8(utf8, Windows1252ToUnicode(static_cast<unsigned char>(b)));
            Length[b] = static_cast<unsigned char>(utf8.size());
            std::memcpy(Bytes[b].data(), utf8.data(), utf8.size());
        }
    }
};

const TUtf8Of1252 &Utf8Of1252()
{
    // Built on the first call; the language makes this initialisation safe when several threads
    // arrive together.
    static const TUtf8Of1252 table;
    return table;
}

} // namespace

TCharacter ReadUtf8(std::string_view Bytes, std::size_t Pos)
{
    const auto *p = reinterpret_cast<const unsigned char *>(Bytes.data()) + Pos;
    // Relies on Pos being inside Bytes: the subtraction is unsigned and would wrap to a huge count
    // otherwise.
    const std::size_t left = Bytes.size() - Pos;
    const unsigned char lead = p[0];
    if (lead < 0x80)
        return {lead, 1};
    std::size_t length;
    char32_t code;
    // 0xC0 and 0xC1 could only begin overlong forms, so they are left out here, and the check at
    // the end needs to look at lengths 3 and 4 only.
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
        code = lead & 0x1F;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        code = lead & 0x0F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        code = lead & 0x07;
    } else {
        return {};
    }
    if (left < length)
        return {};
    for (std::size_t k = 1; k < length; ++k) {
        if ((p[k] & 0xC0) != 0x80)
            return {};
        // Each continuation byte adds six bits. For E2 82 AC, code goes from 0x2 to 0x82 to
        // 0x20AC, the euro sign.
        code = (code << 6) | (p[k] & 0x3F);
    }
    // Overlong forms, surrogates and values past U+10FFFF are not UTF-8.
    if ((length == 3 && code < 0x800) || (length == 4 && code < 0x10000) || !IsScalar(code))
        return {};
    return {code, length};
}

bool IsValidUtf8(std::string_view Bytes)
{
    std::size_t i = 0;
    while (i < Bytes.size()) {
        if (static_cast<unsigned char>(Bytes[i]) < 0x80) {
            ++i;
            continue;
        }
        const TCharacter c = ReadUtf8(Bytes, i);
        if (c.Length == 0)
            return false;
        i += c.Length;
    }
    return true;
}

TCharacter ReadUtf8OrWindows1252(std::string_view Bytes, std::size_t Pos)
{
    const TCharacter c = ReadUtf8(Bytes, Pos);
    if (c.Length != 0)
        return c;
    // Taking exactly one byte means a caller's loop advances even on malformed input; a lone 0xE9
    // reads as U+00E9.
    return {Windows1252ToUnicode(static_cast<unsigned char>(Bytes[Pos])), 1};
}

char32_t Windows1252ToUnicode(unsigned char Byte)
{
    return Byte >= 0x80 && Byte < 0xA0 ? High1252[Byte - 0x80] : Byte;
}

std::optional<unsigned char> UnicodeToWindows1252(char32_t CodePoint)
{
    // U+0080 to U+009F must go through the table: U+0081 is found there, but U+0080 is not, since
    // byte 0x80 is the euro sign.
    if (CodePoint < 0x80 || (CodePoint >= 0xA0 && CodePoint <= 0xFF))
        return static_cast<unsigned char>(CodePoint);
    for (unsigned k = 0; k < 32; ++k) {
        if (High1252[k] == CodePoint)
            return static_cast<unsigned char>(0x80 + k);
    }
    return std::nullopt;
}

std::string Windows1252ToUtf8(std::string_view Bytes)
{
    const TUtf8Of1252 &table = Utf8Of1252();
    // The first pass adds up the exact output size; the second writes through a bare pointer and
    // depends on that sum.
    std::size_t length = 0;
    for (char b : Bytes)
        length += table.Length[static_cast<unsigned char>(b)];
    std::string out(length, '\0');
    char *p = out.data();
    for (char b : Bytes) {
        const auto byte = static_cast<unsigned char>(b);
        if (byte < 0x80) {
            *p++ = b;
        } else {
            std::memcpy(p, table.Bytes[byte].data(), table.Length[byte]);
            p += table.Length[byte];
        }
    }
    return out;
}

std::u16string Windows1252ToUtf16(std::string_view Bytes)
{
    // One unit per byte suffices, as no byte maps above U+FFFF.
    std::u16string out(Bytes.size(), u'\0');
    for (std::size_t i = 0; i < Bytes.size(); ++i)
        out[i] = static_cast<char16_t>(Windows1252ToUnicode(static_cast<unsigned char>(Bytes[i])));
    return out;
}

std::optional<std::string> Utf8ToWindows1252(std::string_view Text)
{
    std::string out;
    out.reserve(Text.size());
    for (std::size_t i = 0; i < Text.size();) {
        const TCharacter c = ReadUtf8(Text, i);
        if (c.Length == 0)
            return std::nullopt;
        const auto byte = UnicodeToWindows1252(c.CodePoint);
        // A single character without a place gives up the whole conversion, so no partial text is
        // returned.
        if (!byte)
            return std::nullopt;
        out += static_cast<char>(*byte);
        i += c.Length;
    }
    return out;
}

std::u16string Utf8ToUtf16(std::string_view Text)
{
    std::u16string out;
    // The byte count is an upper bound for the units: even a four-byte sequence yields only two.
    out.reserve(Text.size());
    for (std::size_t i = 0; i < Text.size();) {
        const auto byte = static_cast<unsigned char>(Text[i]);
        if (byte < 0x80) {
            out += static_cast<char16_t>(byte);
            ++i;
            continue;
        }
        const TCharacter c = ReadUtf8OrWindows1252(Text, i);
        AppendUtf16(out, c.CodePoint);
        i += c.Length;
    }
    return out;
}

std::string Utf16ToUtf8(std::u16string_view Text)
{
    std::string out;
    out.reserve(Text.size());
    for (std::size_t i = 0; i < Text.size(); ++i) {
        char32_t c = Text[i];
        // A high surrogate is joined only with a low one right after it: D83D DE00 gives 0x10000 +
        // 0xF400 + 0x200 = U+1F600. An unpaired half is passed on as it is, and AppendUtf8
        // replaces it.
        if (c >= 0xD800 && c <= 0xDBFF && i + 1 < Text.size() && Text[i + 1] >= 0xDC00 && Text[i + 1] <= 0xDFFF) {
            c = 0x10000 + ((c - 0xD800) << 10) + (Text[i + 1] - 0xDC00);
            ++i;
        }
        AppendUtf8(out, c);
    }
    return out;
}

void AppendUtf8(std::string &Out, char32_t CodePoint)
{
    if (!IsScalar(CodePoint))
        CodePoint = Replacement;
    // The lead byte takes the top bits and each later byte six more: U+00E9 becomes C3 A9.
    if (CodePoint < 0x80) {
        Out += static_cast<char>(CodePoint);
    } else if (CodePoint < 0x800) {
        Out += static_cast<char>(0xC0 | (CodePoint >> 6));
        Out += static_cast<char>(0x80 | (CodePoint & 0x3F));
    } else if (CodePoint < 0x10000) {
        Out += static_cast<char>(0xE0 | (CodePoint >> 12));
        Out += static_cast<char>(0x80 | ((CodePoint >> 6) & 0x3F));
        Out += static_cast<char>(0x80 | (CodePoint & 0x3F));
    } else {
        Out += static_cast<char>(0xF0 | (CodePoint >> 18));
        Out += static_cast<char>(0x80 | ((CodePoint >> 12) & 0x3F));
        Out += static_cast<char>(0x80 | ((CodePoint >> 6) & 0x3F));
        Out += static_cast<char>(0x80 | (CodePoint & 0x3F));
    }
}

void AppendUtf16(std::u16string &Out, char32_t CodePoint)
{
    if (!IsScalar(CodePoint))
        CodePoint = Replacement;
    if (CodePoint < 0x10000) {
        Out += static_cast<char16_t>(CodePoint);
    } else {
        // Subtracting 0x10000 leaves 20 bits, ten for each half: U+1F600 leaves 0xF600, which
        // splits into 0x3D and 0x200, giving D83D DE00.
        Out += static_cast<char16_t>(0xD800 + ((CodePoint - 0x10000) >> 10));
        Out += static_cast<char16_t>(0xDC00 + ((CodePoint - 0x10000) & 0x3FF));
    }
}

} // namespace platform::encoding
