// The LAME encoder-stream interface (beInitStream, beEncodeChunk,
// beDeinitStream, beCloseStream, BE_CONFIG), written over libmp3lame's native
// API. The record keeps the published layout so callers fill it field by
// field exactly as they would for the encoder DLL.
#pragma once

#include <cstdint>

namespace runtime {

using BE_ERR = uint32_t;
// Pointer-sized: the stream handle is the encoder's own state.
using HBE_STREAM = uintptr_t;

constexpr BE_ERR BE_ERR_SUCCESSFUL = 0x00000000;
constexpr BE_ERR BE_ERR_INVALID_FORMAT = 0x00000001;
constexpr BE_ERR BE_ERR_INVALID_FORMAT_PARAMETERS = 0x00000002;
constexpr BE_ERR BE_ERR_NO_MORE_HANDLES = 0x00000003;
constexpr BE_ERR BE_ERR_INVALID_HANDLE = 0x00000004;
constexpr BE_ERR BE_ERR_BUFFER_TOO_SMALL = 0x00000005;

constexpr uint32_t BE_CONFIG_MP3 = 0;
constexpr uint32_t BE_CONFIG_LAME = 256;

constexpr int32_t BE_MP3_MODE_STEREO = 0;
constexpr int32_t BE_MP3_MODE_JSTEREO = 1;
constexpr int32_t BE_MP3_MODE_DUALCHANNEL = 2;
constexpr int32_t BE_MP3_MODE_MONO = 3;

constexpr uint32_t MPEG1 = 1;
constexpr uint32_t MPEG2 = 0;

// Quality presets of the record's nPreset.
constexpr int32_t LQP_NOPRESET = -1;
constexpr int32_t LQP_NORMAL_QUALITY = 0;
constexpr int32_t LQP_LOW_QUALITY = 1;
constexpr int32_t LQP_HIGH_QUALITY = 2;
constexpr int32_t LQP_VOICE_QUALITY = 3;

constexpr uint32_t CURRENT_STRUCT_VERSION = 1;

struct BE_CONFIG {
    uint32_t dwConfig; // BE_CONFIG_LAME: the LHV1 part below is filled
    union {
        struct {
            uint32_t dwSampleRate;
            uint8_t byMode;
            uint16_t wBitrate;
            uint8_t byEmphasis;
        } mp3;
        struct {
            uint32_t dwStructVersion;
            uint32_t dwStructSize;   // sizeof(BE_CONFIG)
            uint32_t dwSampleRate;   // input rate, Hz
            uint32_t dwReSampleRate; // output rate, Hz; 0 = same as input
            int32_t nMode;           // BE_MP3_MODE_*
            uint32_t dwBitrate;      // kbit/s (the minimum with VBR)
            uint32_t dwMaxBitrate;   // kbit/s, VBR only
            int32_t nPreset;         // LQP_*
            uint32_t dwMpegVersion;  // informative; the output rate decides
            uint32_t dwPsyModel;
            uint32_t dwEmphasis;
            int32_t bPrivate;
            int32_t bCRC;
            int32_t bCopyright;
            int32_t bOriginal;
            int32_t bWriteVBRHeader;
            int32_t bEnableVBR;
            int32_t nVBRQuality;
            uint32_t dwVbrAbr_bps;
            int32_t nVbrMethod;
            int32_t bNoRes;
            int32_t bStrictIso;
            uint16_t nQuality;
            uint8_t btReserved[255 - 4 * sizeof(uint32_t) - sizeof(uint16_t)];
        } LHV1;
        struct {
            uint32_t dwSampleRate;
            uint16_t wMode;
            uint16_t wBitrate;
        } aac;
    } format;
};

static_assert(sizeof(BE_CONFIG) == 332, "BE_CONFIG must keep its published size");

// Opens a stream. Samples receives the number of 16-bit samples (all channels
// together) that one beEncodeChunk takes at most; BufferSize the size of the
// output buffer each call needs. Returns BE_ERR_SUCCESSFUL or an error code.
BE_ERR beInitStream(const BE_CONFIG *Config, uint32_t *Samples, uint32_t *BufferSize, HBE_STREAM *Stream);

// Encodes Count interleaved samples (at most the Samples of beInitStream) into
// Output, which holds BufferSize bytes; Produced receives the bytes written.
BE_ERR beEncodeChunk(HBE_STREAM Stream, uint32_t Count, const int16_t *Input, uint8_t *Output, uint32_t *Produced);

// Flushes what the encoder still holds into Output (BufferSize bytes).
BE_ERR beDeinitStream(HBE_STREAM Stream, uint8_t *Output, uint32_t *Produced);

// Releases the stream; the handle is invalid afterwards.
BE_ERR beCloseStream(HBE_STREAM Stream);

} // namespace runtime
