/*
 * Decides how a page's bytes are to be read and converts UTF-16 pages to 8-bit text and back.
 * DecidePageEncoding tries the byte-order marks first, then the charset found by DeclaredCharset,
 * then the bytes themselves, and records in Note where these disagree. Utf16PageToText and
 * TextToUtf16Page are a pair: the first gives unpaired surrogates a three-byte form that the
 * second recognises, so both must change together. The functions share no state.
 */
#include "PageEncoding.h"

#include "encoding.h"

#include <algorithm>
#include <array>
#include <cctype>

namespace htmswap {

namespace {

namespace enc = platform::encoding;

bool IsUtf8Name(std::string_view Name)
{
    return Name == "utf-8" || Name == "utf8";
}

bool IsUtf16Name(std::string_view Name)
{
    return Name == "utf-16" || Name == "utf-16le" || Name == "utf-16be" || Name == "unicode";
}

// The names the reader takes as Windows-1252 (its superset of ISO-8859-1 and
// ASCII, as the browsers do).
bool IsWindows1252Name(std::string_view Name)
{
    static constexpr std::array<std::string_view, 9> Names = {
        "windows-1252", "cp1252", "iso-8859-1", "latin1", "iso8859-1", "us-ascii", "ascii", "x-cp1252", "iso_8859-1"};
    return std::find(Names.begin(), Names.end(), Name) != Names.end();
}

bool IsAscii(std::string_view Bytes)
{
    // The cast is needed where char is signed: bytes from 0x80 up would be negative there and pass
    // the test.
    return std::all_of(Bytes.begin(), Bytes.end(), [](char C) { return static_cast<unsigned char>(C) < 0x80; });
}

// The 1-based line of the first byte that is not part of well-formed UTF-8.
std::size_t FirstLineNotUtf8(std::string_view Bytes)
{
    // Returns 0 when all bytes are well formed, which the caller uses as "no such line". CR LF
    // counts once, at its LF: for "a", CR, LF, "b" and a stray 0xFF the answer is 2.
    std::size_t Line = 1;
    for (std::size_t Pos = 0; Pos < Bytes.size();) {
        const enc::TCharacter C = enc::ReadUtf8(Bytes, Pos);
        if (C.Length == 0)
            return Line;
        if (Bytes[Pos] == '\n' || (Bytes[Pos] == '\r' && (Pos + 1 == Bytes.size() || Bytes[Pos + 1] != '\n')))
            ++Line;
        Pos += C.Length;
    }
    return 0;
}

// Taken by the rule for pages that name no charset.
TTextEncoding ByBytes(std::string_view Bytes)
{
    return enc::IsValidUtf8(Bytes) ? TTextEncoding::Utf8 : TTextEncoding::Windows1252;
}

std::string Quote(std::string_view Text)
{
    return "\xC2\xAB" + std::string(Text) + "\xC2\xBB";
}

void AppendUnit(std::string &Out, char16_t Unit, bool BigEndian)
{
    // U+FEFF comes out as FE FF in big-endian order and as FF FE otherwise, the two marks
    // DecidePageEncoding looks for.
    const char High = static_cast<char>(Unit >> 8), Low = static_cast<char>(Unit & 0xFF);
    Out.push_back(BigEndian ? High : Low);
    Out.push_back(BigEndian ? Low : High);
}

} // namespace

const char *EncodingName(TTextEncoding Encoding)
{
    switch (Encoding) {
    case TTextEncoding::Utf8:
        return "UTF-8";
    case TTextEncoding::Windows1252:
        return "Windows-1252";
    case TTextEncoding::Utf16LE:
    case TTextEncoding::Utf16BE:
        return "UTF-16";
    }
    return "UTF-8";
}

std::string DeclaredCharset(std::string_view Bytes)
{
    // Lower-casing a copy of the head makes both the tag search and the returned name independent
    // of case. Tag is a view into this copy, so the name is copied out before returning.
    std::string Head(Bytes.substr(0, 8192));
    std::transform(Head.begin(), Head.end(), Head.begin(),
                   [](char C) { return static_cast<char>(std::tolower(static_cast<unsigned char>(C))); });
    auto NameByte = [](char C) {
        return std::isalnum(static_cast<unsigned char>(C)) || C == '-' || C == '_' || C == ':' || C == '.';
    };
    for (std::size_t At = 0; (At = Head.find("<meta", At)) != std::string::npos;) {
        const std::size_t End = Head.find('>', At);
        const std::string_view Tag =
            std::string_view(Head).substr(At, End == std::string::npos ? std::string::npos : End - At);
        // Moves past this "<meta" so that the next search goes on to a later tag when this one
        // names no charset.
        At += 5;
        const std::size_t Charset = Tag.find("charset");
        if (Charset == std::string_view::npos)
            continue;
        // Steps over the 7 letters of "charset", then over blanks, equals signs and quotes. Both
        // charset="UTF-8" and content="text/html; charset=utf-8" therefore give "utf-8".
        std::size_t K = Charset + 7;
        while (K < Tag.size() && (Tag[K] == ' ' || Tag[K] == '=' || Tag[K] == '"' || Tag[K] == '\''))
            ++K;
        std::size_t E = K;
        while (E < Tag.size() && NameByte(Tag[E]))
            ++E;
        if (E > K)
            return std::string(Tag.substr(K, E - K));
    }
    return {};
}

TPageEncoding DecidePageEncoding(std::string_view Bytes)
{
    TPageEncoding Page;
    if (Bytes.starts_with("\xFF\xFE") || Bytes.starts_with("\xFE\xFF")) {
        const bool BigEndian = Bytes[0] == '\xFE';
        Page.Encoding = BigEndian ? TTextEncoding::Utf16BE : TTextEncoding::Utf16LE;
        // The tag search works on 8-bit text, so the page is converted first. With an odd number
        // of bytes there is no text, and Declared stays empty.
        if (const auto Text = Utf16PageToText(Bytes, BigEndian))
            Page.Declared = DeclaredCharset(*Text);
        if (!Page.Declared.empty() && !IsUtf16Name(Page.Declared))
            Page.Note = "dichiara " + Quote(Page.Declared) + " ma inizia con il BOM UTF-16: letta come UTF-16";
        return Page;
    }
    Page.Declared = DeclaredCharset(Bytes);
    if (Bytes.starts_with("\xEF\xBB\xBF")) {
        Page.Encoding = TTextEncoding::Utf8;
        if (!Page.Declared.empty() && !IsUtf8Name(Page.Declared))
            Page.Note = "dichiara " + Quote(Page.Declared) + " ma inizia con il BOM UTF-8: letta come UTF-8";
        return Page;
    }
    if (IsUtf8Name(Page.Declared)) {
        Page.Encoding = TTextEncoding::Utf8;
        if (const std::size_t Line = FirstLineNotUtf8(Bytes))
            Page.Note = "dichiara UTF-8 ma ha byte che non lo sono (riga " + std::to_string(Line) +
                        "): letta come UTF-8, quei byte restano come sono";
        return Page;
    }
    if (IsWindows1252Name(Page.Declared)) {
        Page.Encoding = TTextEncoding::Windows1252;
        // Plain ASCII reads the same in both encodings and needs no note. The bytes C3 A8 do: they
        // are one letter in UTF-8 but two characters in Windows-1252.
        if (!IsAscii(Bytes) && enc::IsValidUtf8(Bytes))
            Page.Note = "dichiara " + Quote(Page.Declared) + " ma i suoi byte sono UTF-8: letta come Windows-1252";
        return Page;
    }
    Page.Encoding = ByBytes(Bytes);
    if (!Page.Declared.empty()) {
        Page.DeclaredKnown = false;
        Page.Note = "dichiara " + Quote(Page.Declared) + ", che htmswap non sa scrivere: letta come " +
                    EncodingName(Page.Encoding);
    }
    return Page;
}

std::optional<std::string> Utf16PageToText(std::string_view Bytes, bool BigEndian)
{
    // Drops the first two bytes without looking at them, so the caller must pass the page with its
    // mark still in place.
    Bytes.remove_prefix(std::min<std::size_t>(2, Bytes.size()));
    if (Bytes.size() % 2 != 0)
        return std::nullopt;
    auto UnitAt = [&](std::size_t I) {
        const auto A = static_cast<unsigned char>(Bytes[I]), B = static_cast<unsigned char>(Bytes[I + 1]);
        return static_cast<char16_t>(BigEndian ? (A << 8 | B) : (B << 8 | A));
    };
    std::string Text;
    Text.reserve(Bytes.size() / 2);
    for (std::size_t I = 0; I < Bytes.size(); I += 2) {
        const char16_t Unit = UnitAt(I);
        if (Unit >= 0xD800 && Unit < 0xDC00 && I + 3 < Bytes.size()) {
            const char16_t Next = UnitAt(I + 2);
            if (Next >= 0xDC00 && Next < 0xE000) {
                enc::AppendUtf8(Text, 0x10000 + ((char32_t(Unit) - 0xD800) << 10) + (Next - 0xDC00));
                I += 2;
                continue;
            }
        }
        if (Unit >= 0xD800 && Unit < 0xE000) {
            // Unpaired: the three bytes UTF-8 would give it if it allowed them.
            Text.push_back(static_cast<char>(0xE0 | (Unit >> 12)));
            // D800 becomes ED A0 80 this way.
            Text.push_back(static_cast<char>(0x80 | ((Unit >> 6) & 0x3F)));
            Text.push_back(static_cast<char>(0x80 | (Unit & 0x3F)));
            continue;
        }
        enc::AppendUtf8(Text, Unit);
    }
    return Text;
}

std::string TextToUtf16Page(std::string_view Text, bool BigEndian)
{
    std::string Page;
    // Enough for any input: no UTF-8 sequence grows to more than two bytes of UTF-16 per byte
    // read.
    Page.reserve(2 + 2 * Text.size());
    AppendUnit(Page, 0xFEFF, BigEndian);
    std::u16string Units;
    for (std::size_t Pos = 0; Pos < Text.size();) {
        const enc::TCharacter C = enc::ReadUtf8(Text, Pos);
        if (C.Length != 0) {
            Units.clear();
            enc::AppendUtf16(Units, C.CodePoint);
            for (char16_t Unit : Units)
                AppendUnit(Page, Unit, BigEndian);
            Pos += C.Length;
            continue;
        }
        const auto B0 = static_cast<unsigned char>(Text[Pos]);
        // Undoes the form given to unpaired surrogates: in ED A0 80, 0xD000 | (0x20 << 6) | 0 is
        // D800 again. The range A0 to BF for the second byte limits the result to D800-DFFF.
        if (B0 == 0xED && Pos + 2 < Text.size()) {
            const auto B1 = static_cast<unsigned char>(Text[Pos + 1]), B2 = static_cast<unsigned char>(Text[Pos + 2]);
            if (B1 >= 0xA0 && B1 <= 0xBF && (B2 & 0xC0) == 0x80) {
                AppendUnit(Page, static_cast<char16_t>(0xD000 | ((B1 & 0x3F) << 6) | (B2 & 0x3F)), BigEndian);
                Pos += 3;
                continue;
            }
        }
        // Never made by Utf16PageToText nor by inserting UTF-8 strings.
        AppendUnit(Page, 0xFFFD, BigEndian);
        // Advances one byte only, so well-formed text right after a bad byte is still read.
        ++Pos;
    }
    return Page;
}

} // namespace htmswap
