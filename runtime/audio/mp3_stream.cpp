/*
 * Feeds sample runs of any length to the encoder in chunks it accepts and passes the resulting
 * bytes to the caller's output through one reused buffer. Open must succeed before Encode or
 * Finish will work, and Finish ends the stream.
 */
#include "mp3_stream.h"

#include <cstring>

namespace runtime {

Mp3Stream::~Mp3Stream()
{
    // Reached with FOpen set only when Finish was not called; what the encoder still holds is then
    // discarded.
    if (FOpen)
        beCloseStream(FStream);
}

const char *Mp3Stream::Open(uint32_t Rate, uint16_t Channels, int32_t BitRate, Output Out)
{
    BE_CONFIG config;
    std::memset(&config, 0, sizeof config);
    config.dwConfig = BE_CONFIG_LAME;
    auto &lhv = config.format.LHV1;
    lhv.dwStructVersion = 1;
    lhv.dwStructSize = sizeof(BE_CONFIG);
    lhv.dwSampleRate = Rate;
    lhv.dwReSampleRate = Rate;
    lhv.nMode = Channels == 1 ? BE_MP3_MODE_MONO : BE_MP3_MODE_STEREO;
    lhv.dwBitrate = static_cast<uint32_t>(BitRate);
    lhv.dwMaxBitrate = static_cast<uint32_t>(BitRate);
    lhv.nPreset = LQP_HIGH_QUALITY;
    lhv.dwMpegVersion = 3;
    lhv.bCopyright = -1;
    lhv.bOriginal = -1;

    uint32_t bufferSize = 0;
    // A zero chunk size would keep the loop in Encode from ever advancing.
    if (beInitStream(&config, &FChunk, &bufferSize, &FStream) != BE_ERR_SUCCESSFUL || FChunk == 0)
        return Mp3CannotInitStream;
    FOpen = true;
    FOutput.resize(bufferSize);
    FOut = std::move(Out);
    return nullptr;
}

const char *Mp3Stream::Send(uint32_t Produced, const char *Failure)
{
    // Zero bytes is normal while the encoder is still gathering input, so the output is not called
    // then.
    return Produced == 0 || FOut(FOutput.data(), Produced) ? nullptr : Failure;
}

const char *Mp3Stream::Encode(const int16_t *Samples, size_t Count)
{
    if (!FOpen)
        return Mp3EncodeError;
    while (Count > 0) {
        // With a chunk of 1152, 3000 samples go in as 1152, 1152 and 696.
        const auto n = static_cast<uint32_t>(Count < FChunk ? Count : FChunk);
        uint32_t produced = 0;
        if (beEncodeChunk(FStream, n, Samples, FOutput.data(), &produced) != BE_ERR_SUCCESSFUL)
            return Mp3EncodeError;
        if (const char *failed = Send(produced, Mp3WriteError))
            return failed;
        Samples += n;
        Count -= n;
    }
    return nullptr;
}

const char *Mp3Stream::Finish()
{
    if (!FOpen)
        return Mp3ErrorWhileClosing;
    uint32_t produced = 0;
    const bool flushed = beDeinitStream(FStream, FOutput.data(), &produced) == BE_ERR_SUCCESSFUL;
    const char *failed = flushed ? Send(produced, Mp3ErrorInLastWrite) : Mp3ErrorWhileClosing;
    beCloseStream(FStream);
    // Keeps the destructor from closing the handle again.
    FOpen = false;
    return failed;
}

} // namespace runtime
