// Conversion of a wave file into an MP3 file through the LAME encoder-stream
// interface. (Renderings are encoded while they are spoken; this converts a
// wave file that already exists.)
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>

#include "mp3_stream.h"

namespace quelvox {

// Bit rate of every later conversion, kbit/s; only 32..128 is ever stored.
extern int32_t Mp3BitRate;
// Set by QV_Abort; cleared when a conversion starts; tested before each chunk.
extern bool ConversionAborted;

// A conversion failure, carrying one of the short messages below.
class EMp3Error : public std::runtime_error {
public:
    explicit EMp3Error(const char *Message) : std::runtime_error(Message), FMessage(Message) {}
    // The message itself (a literal of this unit): valid for the life of the library.
    const char *Message() const noexcept { return FMessage; }

private:
    const char *FMessage;
};

// The messages a conversion fails with.
inline constexpr const char *Mp3BadWaveFile = "Bad wave file";
inline constexpr const char *Mp3CannotInitStream = runtime::Mp3CannotInitStream;
inline constexpr const char *Mp3ReadError = "Read error";
inline constexpr const char *Mp3EncodeError = runtime::Mp3EncodeError;
inline constexpr const char *Mp3WriteError = runtime::Mp3WriteError;
inline constexpr const char *Mp3ErrorWhileClosing = runtime::Mp3ErrorWhileClosing;
inline constexpr const char *Mp3ErrorInLastWrite = runtime::Mp3ErrorInLastWrite;

// Converts WaveFile into Mp3File (replacing it) at Mp3BitRate. Returns
// normally on success and when ConversionAborted stops it early (Mp3File is
// then a complete but shortened MP3 file). Throws EMp3Error on failure; a
// partly written Mp3File is removed then, so no file is left that looks
// whole but is not. Dispatches the thread's messages every 64 chunks.
void ConvertWaveToMp3(const std::string &WaveFile, const std::string &Mp3File);

} // namespace quelvox
