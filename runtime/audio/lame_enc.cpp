#include "lame_enc.h"

#include <cstdarg>
#include <new>

#include <lame/lame.h>

namespace runtime {

namespace {

struct TLameStream {
    lame_t Flags = nullptr;
    uint32_t Samples = 0; // per chunk, all channels together
    uint32_t BufferSize = 0;
    int Channels = 1;
};

// The encoder reports through these; the stream interface reports through
// its result codes only, so its chatter is dropped.
void Quiet(const char *, va_list) {}

TLameStream *FromHandle(HBE_STREAM Stream)
{
    return reinterpret_cast<TLameStream *>(Stream);
}

MPEG_mode ModeOf(int32_t Mode)
{
    switch (Mode) {
    case BE_MP3_MODE_MONO:
        return MONO;
    case BE_MP3_MODE_JSTEREO:
        return JOINT_STEREO;
    case BE_MP3_MODE_DUALCHANNEL:
        return DUAL_CHANNEL;
    default:
        return STEREO;
    }
}

// The encoder's algorithm quality (0 best .. 9 fastest) for a preset. High
// quality is libmp3lame's own default level, 3: level 2 ("-h") takes about
// 1.7 times as long and brings nothing audible to speech at 32-128 kbit/s.
int QualityOf(int32_t Preset)
{
    switch (Preset) {
    case LQP_HIGH_QUALITY:
        return 3;
    case LQP_LOW_QUALITY:
        return 7;
    default:
        return 5;
    }
}

} // namespace

BE_ERR beInitStream(const BE_CONFIG *Config, uint32_t *Samples, uint32_t *BufferSize, HBE_STREAM *Stream)
{
    if (Config == nullptr || Samples == nullptr || BufferSize == nullptr || Stream == nullptr)
        return BE_ERR_INVALID_FORMAT_PARAMETERS;
    if (Config->dwConfig != BE_CONFIG_LAME)
        return BE_ERR_INVALID_FORMAT;
    const auto &cfg = Config->format.LHV1;
    // The encoder resamples any other rate to the nearest MPEG rate. Rates far
    // outside audio are refused: a header claiming 1 Hz would otherwise turn a
    // small file into hours of upsampled output.
    const auto usable = [](uint32_t Rate) { return Rate >= 1000 && Rate <= 192000; };
    if (!usable(cfg.dwSampleRate) || (cfg.dwReSampleRate != 0 && !usable(cfg.dwReSampleRate)))
        return BE_ERR_INVALID_FORMAT_PARAMETERS;
    if (cfg.dwBitrate > 320 || cfg.dwMaxBitrate > 320)
        return BE_ERR_INVALID_FORMAT_PARAMETERS;

    auto *stream = new (std::nothrow) TLameStream;
    if (stream == nullptr)
        return BE_ERR_NO_MORE_HANDLES;
    stream->Flags = lame_init();
    if (stream->Flags == nullptr) {
        delete stream;
        return BE_ERR_NO_MORE_HANDLES;
    }
    lame_t gf = stream->Flags;
    lame_set_errorf(gf, Quiet);
    lame_set_debugf(gf, Quiet);
    lame_set_msgf(gf, Quiet);

    stream->Channels = cfg.nMode == BE_MP3_MODE_MONO ? 1 : 2;
    const uint32_t outRate = cfg.dwReSampleRate != 0 ? cfg.dwReSampleRate : cfg.dwSampleRate;
    lame_set_num_channels(gf, stream->Channels);
    lame_set_in_samplerate(gf, static_cast<int>(cfg.dwSampleRate));
    lame_set_out_samplerate(gf, static_cast<int>(outRate));
    lame_set_mode(gf, ModeOf(cfg.nMode));
    lame_set_quality(gf, QualityOf(cfg.nPreset));
    lame_set_copyright(gf, cfg.bCopyright != 0);
    lame_set_original(gf, cfg.bOriginal != 0);
    lame_set_error_protection(gf, cfg.bCRC != 0);
    lame_set_extension(gf, cfg.bPrivate != 0);
    lame_set_emphasis(gf, static_cast<int>(cfg.dwEmphasis & 3u));
    lame_set_strict_ISO(gf, cfg.bStrictIso != 0);
    lame_set_disable_reservoir(gf, cfg.bNoRes != 0);
    // The stream is written as it is produced and never rewound, so a Xing/Info
    // frame could not be completed: it stays off unless asked for.
    lame_set_bWriteVbrTag(gf, cfg.bWriteVBRHeader != 0);
    if (cfg.bEnableVBR != 0) {
        lame_set_VBR(gf, vbr_default);
        lame_set_VBR_q(gf, cfg.nVBRQuality < 0 ? 0 : (cfg.nVBRQuality > 9 ? 9 : cfg.nVBRQuality));
        if (cfg.dwBitrate != 0)
            lame_set_VBR_min_bitrate_kbps(gf, static_cast<int>(cfg.dwBitrate));
        if (cfg.dwMaxBitrate != 0)
            lame_set_VBR_max_bitrate_kbps(gf, static_cast<int>(cfg.dwMaxBitrate));
    } else {
        lame_set_VBR(gf, vbr_off);
        lame_set_brate(gf, static_cast<int>(cfg.dwBitrate));
    }
    if (lame_init_params(gf) < 0) {
        lame_close(gf);
        delete stream;
        return BE_ERR_INVALID_FORMAT_PARAMETERS;
    }

    // One MPEG frame per chunk: 1152 samples per channel for MPEG-1 output
    // rates, 576 for MPEG-2 and 2.5.
    const uint32_t perChannel = lame_get_version(gf) == 1 ? 1152 : 576;
    stream->Samples = perChannel * static_cast<uint32_t>(stream->Channels);
    // The encoder's own worst case for one call, which also covers its flush.
    stream->BufferSize = perChannel + perChannel / 4 + 7200;

    *Samples = stream->Samples;
    *BufferSize = stream->BufferSize;
    *Stream = reinterpret_cast<HBE_STREAM>(stream);
    return BE_ERR_SUCCESSFUL;
}

BE_ERR beEncodeChunk(HBE_STREAM Stream, uint32_t Count, const int16_t *Input, uint8_t *Output, uint32_t *Produced)
{
    TLameStream *stream = FromHandle(Stream);
    if (stream == nullptr || Produced == nullptr || Output == nullptr)
        return BE_ERR_INVALID_HANDLE;
    *Produced = 0;
    // More samples than a chunk could overrun the caller's output buffer.
    if (Count > stream->Samples)
        return BE_ERR_BUFFER_TOO_SMALL;
    if (Count > 0 && Input == nullptr)
        return BE_ERR_INVALID_FORMAT_PARAMETERS;
    const int size = static_cast<int>(stream->BufferSize);
    int written;
    if (stream->Channels == 1) {
        written = lame_encode_buffer(stream->Flags, Input, Input, static_cast<int>(Count), Output, size);
    } else {
        // An odd sample count cannot form a last stereo frame; it is dropped.
        written = lame_encode_buffer_interleaved(stream->Flags, const_cast<short *>(Input), static_cast<int>(Count / 2),
                                                 Output, size);
    }
    if (written < 0)
        return written == -1 ? BE_ERR_BUFFER_TOO_SMALL : BE_ERR_INVALID_FORMAT_PARAMETERS;
    *Produced = static_cast<uint32_t>(written);
    return BE_ERR_SUCCESSFUL;
}

BE_ERR beDeinitStream(HBE_STREAM Stream, uint8_t *Output, uint32_t *Produced)
{
    TLameStream *stream = FromHandle(Stream);
    if (stream == nullptr || Produced == nullptr || Output == nullptr)
        return BE_ERR_INVALID_HANDLE;
    *Produced = 0;
    const int written = lame_encode_flush(stream->Flags, Output, static_cast<int>(stream->BufferSize));
    if (written < 0)
        return BE_ERR_BUFFER_TOO_SMALL;
    *Produced = static_cast<uint32_t>(written);
    return BE_ERR_SUCCESSFUL;
}

BE_ERR beCloseStream(HBE_STREAM Stream)
{
    TLameStream *stream = FromHandle(Stream);
    if (stream == nullptr)
        return BE_ERR_INVALID_HANDLE;
    lame_close(stream->Flags);
    delete stream;
    return BE_ERR_SUCCESSFUL;
}

} // namespace runtime
