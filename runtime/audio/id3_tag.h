// An ID3v2.3 tag, the block of titles that players read before an MP3's
// first frame: the title, the album and the track number of a rendering.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace runtime {

struct Id3Tags {
    std::string Title;  // UTF-8; empty: no frame
    std::string Album;  // UTF-8; empty: no frame
    int Track = 0;      // 1-based; 0: no track frame
    int TrackCount = 0; // written as "Track/TrackCount" when positive
    bool Empty() const { return Title.empty() && Album.empty() && Track <= 0; }
};

// The tag's bytes: its header and one text frame each for the title (TIT2),
// the album (TALB) and the track (TRCK). A text is written in ISO-8859-1
// when every character fits, else in UTF-16 with a byte-order mark (what
// version 2.3 offers, and what every player reads). Nothing for empty tags.
std::vector<uint8_t> Id3v2Tag(const Id3Tags &Tags);

} // namespace runtime
