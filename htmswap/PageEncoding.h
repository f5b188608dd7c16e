// Which encoding a page file is written in, decided as the reader decides it
// when it shows the page, and the conversion of UTF-16 pages to the 8-bit
// text the replacement works on and back.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace htmswap {

enum class TTextEncoding { Utf8, Windows1252, Utf16LE, Utf16BE };

// The encoding's name as the messages show it ("UTF-8", "Windows-1252",
// "UTF-16").
const char *EncodingName(TTextEncoding Encoding);

struct TPageEncoding {
    TTextEncoding Encoding = TTextEncoding::Utf8;
    // The charset the page names in a <meta> near its start, in lower case;
    // empty when it names none.
    std::string Declared;
    // False when the page names a charset other than UTF-8, UTF-16 and the
    // Windows-1252 family: its bytes are then taken by the rule for pages
    // that name none, which holds only for ASCII text.
    bool DeclaredKnown = true;
    // When the encoding taken disagrees with what the page says (its bytes
    // or its byte-order mark against its charset), why, in Italian; else
    // empty.
    std::string Note;
};

// The charset a page names in a <meta charset> or http-equiv content type in
// its first 8 KB, lower case; empty when none.
std::string DeclaredCharset(std::string_view Bytes);

// A byte-order mark decides (UTF-8, UTF-16 LE or BE); else the declared
// charset when it is UTF-8 or of the Windows-1252 family (ISO-8859-1 and
// ASCII included); else UTF-8 when the bytes are valid UTF-8, Windows-1252
// when they are not.
TPageEncoding DecidePageEncoding(std::string_view Bytes);

// The UTF-16 page's text (its byte-order mark left out) as UTF-8, where an
// unpaired surrogate keeps a three-byte form of its own so that nothing is
// lost on the way back. Nothing when the page has an odd number of bytes.
std::optional<std::string> Utf16PageToText(std::string_view Bytes, bool BigEndian);

// The reverse: the byte-order mark, then Text as UTF-16.
std::string TextToUtf16Page(std::string_view Text, bool BigEndian);

} // namespace htmswap
