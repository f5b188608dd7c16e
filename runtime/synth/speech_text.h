// Text on its way to the synthesiser, cut into pieces that each go into one
// synthesis call, with a map from every code point back to where it stood in
// the text the caller handed over (UTF-16 code units or bytes).
//
// Pieces end at sentence ends where possible, so a long page is never decoded
// or mapped whole: memory stays small whatever the length of the text.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace runtime {

struct SpeechChunk {
    // What the synthesiser reads (UTF-8, no NUL inside).
    std::string Utf8;
    // Code point i of Utf8, and where it begins and ends in the caller's text.
    std::u32string Text;
    std::vector<uint32_t> Begin;
    std::vector<uint32_t> End;
    // Pitch of this piece in SAPI 5 "middle" units (-10..10): relative to the
    // voice's own pitch, or absolute when PitchAbsolute.
    int Pitch = 0;
    bool PitchAbsolute = false;
    // No piece follows this one.
    bool Last = false;
    // Scan mode: silence after this piece, in milliseconds at espeak-ng's
    // default rate (scaled with the rate spoken at); it replaces the
    // synthesiser's own pause at the end of the piece. 0: none of ours.
    int PauseAfter = 0;
    // Scan mode: a syllable or word said alone, so a synthesiser that puts
    // silence around every utterance leaves it out; the pauses are ours.
    bool Scanned = false;
};

class SpeechText {
public:
    virtual ~SpeechText() = default;
    // Fills Chunk with the next piece; false when the text is used up.
    virtual bool Next(SpeechChunk &Chunk) = 0;
};

// Longest piece, in code points, unless a sentence end comes earlier. The
// first piece of a text is short, so the first sound comes as soon for a
// whole page as for one sentence.
constexpr size_t SpeechChunkMax = 4000;
constexpr size_t SpeechFirstChunkMax = 400;

// UTF-16 text; positions in code units. With Xml, the SAPI 5 XML subset is
// read: <PITCH MIDDLE="n"> and <PITCH ABSMIDDLE="n"> (also as empty elements),
// </PITCH>, the five named entities and numeric character references; other
// well-formed tags are dropped, and a '<' or '&' that starts nothing well
// formed is spoken as itself. Unpaired surrogates become U+FFFD.
// From: the text is read from the start (so the pitch in force is known) but
// pieces begin at the first character that stands at From or after it.
std::unique_ptr<SpeechText> MakeUtf16SpeechText(std::u16string Text, bool Xml, uint32_t From = 0);
// The same over a text the caller shares (nothing is copied).
std::unique_ptr<SpeechText> MakeUtf16SpeechText(std::shared_ptr<const std::u16string> Text, bool Xml,
                                                uint32_t From = 0);

// 8-bit text; positions in bytes. UTF-8 sequences are read as such; a byte
// that does not belong to a valid sequence is read as Windows-1252, as text
// from older sources usually is.
std::unique_ptr<SpeechText> MakeBytesSpeechText(std::string Text, uint32_t From = 0);
std::unique_ptr<SpeechText> MakeBytesSpeechText(std::shared_ptr<const std::string> Text, uint32_t From = 0);

// Byte offsets of 8-bit text as UTF-16 code units of the same text, read as
// MakeBytesSpeechText reads it (a 4-byte UTF-8 sequence is two units, a byte
// read as Windows-1252 one). Offsets asked in rising order cost only the
// bytes between them; an offset inside a character counts that character.
class Utf16Offsets {
public:
    explicit Utf16Offsets(std::string Text);

    uint32_t UnitsAt(uint32_t ByteOffset);

private:
    std::string FText;
    uint32_t FBytes = 0; // the offset reached so far
    uint32_t FUnits = 0; // UTF-16 units of the text before FBytes
};

} // namespace runtime
