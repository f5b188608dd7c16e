// The text quelvox speaks from a file or standard input: a page as the reader
// reads it (declared charset, hidden content left out, no tags), a text file
// by its byte-order mark (UTF-8, UTF-16 LE or BE), else UTF-8 when valid,
// else Windows-1252. A file that is neither text nor page is refused.
#pragma once

#include <optional>
#include <string>

namespace quelvox::tool {

struct TInputText {
    std::string Text;    // UTF-8, without NUL characters
    std::string Refused; // why the bytes are no text ("" when they are)
};

// Bytes as text; AsPage: the name says it is a page (.htm, .html). A page is
// also recognised by how it starts (<!DOCTYPE html or <html).
TInputText ReadInputText(const std::string &Bytes, bool AsPage);

// Whether a file name names a page.
bool IsPageName(const std::string &Name);

} // namespace quelvox::tool
