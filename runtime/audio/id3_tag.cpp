/*
 * Builds an ID3v2.3 tag in memory from a title, an album and a track number. Each text is decoded
 * from UTF-8 to UTF-16 units, stored in the narrowest encoding that holds it, and wrapped in a
 * frame. The frames are gathered first because the tag header in front of them carries their total
 * size.
 */
#include "id3_tag.h"

namespace runtime {

namespace {

void PutBE32(std::vector<uint8_t> &Out, uint32_t Value)
{
    for (int shift = 24; shift >= 0; shift -= 8)
        Out.push_back(static_cast<uint8_t>(Value >> shift));
}

// UTF-16 units of a UTF-8 text; a byte that starts no character is U+FFFD.
std::u16string Utf16(const std::string &Utf8)
{
    std::u16string out;
    for (size_t i = 0; i < Utf8.size();) {
        const auto b = static_cast<unsigned char>(Utf8[i]);
        // Continuation bytes expected after the lead byte, read from its high bits: 0xC3 >> 5 is
        // 6, so one; -1 marks a byte that cannot lead.
        const int extra = b < 0x80 ? 0 : (b >> 5) == 6 ? 1 : (b >> 4) == 14 ? 2 : (b >> 3) == 30 ? 3 : -1;
        char32_t c = extra == 0 ? b : extra == 1 ? (b & 0x1F) : extra == 2 ? (b & 0x0F) : (b & 0x07);
        bool valid = extra >= 0 && i + static_cast<size_t>(extra) < Utf8.size();
        for (int k = 1; valid && k <= extra; ++k) {
            const auto next = static_cast<unsigned char>(Utf8[i + static_cast<size_t>(k)]);
            valid = (next & 0xC0) == 0x80;
            c = c << 6 | (next & 0x3F);
        }
        if (!valid) {
            out.push_back(u'\uFFFD');
            // Only one byte is skipped, so decoding resumes at the very next one; a text cut off
            // after E2 82 yields two U+FFFD.
            ++i;
            continue;
        }
        i += static_cast<size_t>(extra) + 1;
        if (c > 0xFFFF) {
            // Split into a surrogate pair: U+1F600 leaves 0xF600, giving D83D and DE00.
            c -= 0x10000;
            out.push_back(static_cast<char16_t>(0xD800 + (c >> 10)));
            out.push_back(static_cast<char16_t>(0xDC00 + (c & 0x3FF)));
        } else {
            out.push_back(static_cast<char16_t>(c));
        }
    }
    return out;
}

// Text of a frame: its encoding byte, then the characters.
std::vector<uint8_t> FrameText(const std::string &Utf8)
{
    const std::u16string units = Utf16(Utf8);
    bool latin1 = true;
    for (const char16_t u : units)
        latin1 = latin1 && u <= 0xFF;
    std::vector<uint8_t> out{static_cast<uint8_t>(latin1 ? 0 : 1)};
    if (!latin1) {
        // Byte-order mark FF FE: the units below follow low byte first.
        out.push_back(0xFF);
        out.push_back(0xFE);
    }
    for (const char16_t u : units) {
        out.push_back(static_cast<uint8_t>(u & 0xFF));
        if (!latin1)
            out.push_back(static_cast<uint8_t>(u >> 8));
    }
    return out;
}

void AddFrame(std::vector<uint8_t> &Tag, const char *Id, const std::string &Utf8)
{
    if (Utf8.empty())
        return;
    const std::vector<uint8_t> text = FrameText(Utf8);
    Tag.insert(Tag.end(), Id, Id + 4);
    // The size counts the encoding byte and the text, not the ten-byte frame header; version 2.3
    // stores it as a plain 32-bit number, unlike the tag's size.
    PutBE32(Tag, static_cast<uint32_t>(text.size()));
    Tag.push_back(0);
    Tag.push_back(0);
    Tag.insert(Tag.end(), text.begin(), text.end());
}

} // namespace

std::vector<uint8_t> Id3v2Tag(const Id3Tags &Tags)
{
    if (Tags.Empty())
        return {};
    std::vector<uint8_t> frames;
    AddFrame(frames, "TIT2", Tags.Title);
    AddFrame(frames, "TALB", Tags.Album);
    if (Tags.Track > 0)
        AddFrame(frames, "TRCK",
                 std::to_string(Tags.Track) + (Tags.TrackCount > 0 ? "/" + std::to_string(Tags.TrackCount) : ""));
    if (frames.empty())
        return {};
    std::vector<uint8_t> tag{'I', 'D', '3', 3, 0, 0};
    // The tag's size is written in 7-bit bytes, so that no byte of it looks
    // like the start of a frame.
    const auto size = static_cast<uint32_t>(frames.size());
    // For example, 300 bytes of frames give 0, 0, 2, 44 (2 * 128 + 44); the ten header bytes are
    // not counted.
    for (int shift = 21; shift >= 0; shift -= 7)
        tag.push_back(static_cast<uint8_t>((size >> shift) & 0x7F));
    tag.insert(tag.end(), frames.begin(), frames.end());
    return tag;
}

} // namespace runtime
