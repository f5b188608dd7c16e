// Small UTF-8 and UTF-16 helpers of the syllable unit.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace syllables {

// Decodes the UTF-8 sequence at Text[At]. On success sets Char and Size and
// answers true; a malformed, overlong, surrogate or truncated sequence answers false.
bool DecodeUtf8(std::string_view Text, std::size_t At, char32_t &Char, std::size_t &Size);

void AppendUtf8(std::string &Out, char32_t Char);

// The Windows-1252 character of byte B (undefined bytes map to the C1 control of the same value).
char32_t Windows1252(unsigned char B);

} // namespace syllables
