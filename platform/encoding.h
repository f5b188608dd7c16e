// Text encodings of the system: UTF-8 (the 8-bit text of this platform),
// UTF-16 (the wide text of the library's interface and of Qt) and
// Windows-1252 (files written on Windows: old configuration files, language
// files and course pages).
//
// Windows-1252 leaves five bytes undefined (0x81, 0x8D, 0x8F, 0x90, 0x9D):
// they map to the C1 controls of the same value and back, as Windows and the
// browsers convert them, so a file read and written again keeps its bytes.
//
// No Qt, no outside library: every program of the project links it, the
// replacement tool included.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace platform::encoding {

// One character read from 8-bit text: its code point and how many bytes it
// took. Length 0 means no character could be read there.
struct TCharacter {
    char32_t CodePoint = 0;
    std::size_t Length = 0;
};

// True when Bytes is well-formed UTF-8: no overlong forms, no surrogates, no
// values past U+10FFFF, no sequence cut short.
bool IsValidUtf8(std::string_view Bytes);

// The UTF-8 sequence that starts at Pos (Pos < Bytes.size()); Length 0 when
// no well-formed sequence starts there.
TCharacter ReadUtf8(std::string_view Bytes, std::size_t Pos);

// The character at Pos (Pos < Bytes.size()) of text that is UTF-8 where it
// can be and Windows-1252 where it cannot: a well-formed UTF-8 sequence, or
// else the single byte as Windows-1252.
TCharacter ReadUtf8OrWindows1252(std::string_view Bytes, std::size_t Pos);

// The character a Windows-1252 byte stands for.
char32_t Windows1252ToUnicode(unsigned char Byte);
// The Windows-1252 byte of a character; nothing when the code page has none.
std::optional<unsigned char> UnicodeToWindows1252(char32_t CodePoint);

// Windows-1252 bytes as UTF-8 or UTF-16; every byte converts.
std::string Windows1252ToUtf8(std::string_view Bytes);
std::u16string Windows1252ToUtf16(std::string_view Bytes);
// UTF-8 text as Windows-1252; nothing when the text is not well-formed UTF-8
// or holds a character the code page has no place for.
std::optional<std::string> Utf8ToWindows1252(std::string_view Text);

// 8-bit text as UTF-16: UTF-8 where it is well formed, each byte outside a
// well-formed sequence as Windows-1252 (old text pasted into new).
std::u16string Utf8ToUtf16(std::string_view Text);
// UTF-16 text as UTF-8; an unpaired surrogate becomes U+FFFD.
std::string Utf16ToUtf8(std::u16string_view Text);

// Appends the UTF-8 form of a code point (U+FFFD for a surrogate or a value
// past U+10FFFF).
void AppendUtf8(std::string &Out, char32_t CodePoint);
// Appends the UTF-16 form of a code point (U+FFFD as above).
void AppendUtf16(std::u16string &Out, char32_t CodePoint);

} // namespace platform::encoding
