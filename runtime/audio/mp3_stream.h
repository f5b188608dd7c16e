// MP3 frames made from 16-bit samples as they arrive, through the LAME
// encoder-stream layer: a rendering is encoded while it is spoken, and a
// wave file converted, by the same few calls.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "lame_enc.h"

namespace runtime {

// The messages an encoding fails with: valid for the life of the program, so
// a caller may keep the pointer. Arrays, not pointers to literals: one object
// each, so a caller may tell them apart by address in every translation unit
// (an unoptimised build does not merge equal literals).
inline constexpr char Mp3CannotInitStream[] = "Cannot init stream";
inline constexpr char Mp3EncodeError[] = "Encode error";
inline constexpr char Mp3WriteError[] = "Write error";
inline constexpr char Mp3ErrorWhileClosing[] = "Error while closing";
inline constexpr char Mp3ErrorInLastWrite[] = "Error in last write";

class Mp3Stream {
public:
    // Receives encoded bytes; false when they could not be written.
    using Output = std::function<bool(const uint8_t *Data, size_t Size)>;

    Mp3Stream() = default;
    ~Mp3Stream();
    Mp3Stream(const Mp3Stream &) = delete;
    Mp3Stream &operator=(const Mp3Stream &) = delete;

    // Starts a stream of Channels channels at Rate samples per second and
    // BitRate kbit/s; nullptr on success, else the failure's message.
    const char *Open(uint32_t Rate, uint16_t Channels, int32_t BitRate, Output Out);
    // Encodes Count interleaved samples; nullptr or the failure's message.
    const char *Encode(const int16_t *Samples, size_t Count);
    // Flushes what the encoder holds and closes the stream; nullptr or the
    // failure's message. The stream is closed either way.
    const char *Finish();
    // The samples (all channels together) the encoder takes at once.
    uint32_t ChunkSamples() const { return FChunk; }

private:
    const char *Send(uint32_t Produced, const char *Failure);

    HBE_STREAM FStream = 0;
    bool FOpen = false;
    uint32_t FChunk = 0;
    std::vector<uint8_t> FOutput;
    Output FOut;
};

} // namespace runtime
