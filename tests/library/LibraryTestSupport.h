// What only the speech library's tests share: wave files built sample by
// sample, and running programs and the real audio tools on results.
#pragma once

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include <glib.h>
#include <gtest/gtest.h>

#include "QueueSupport.h"
#include "TestSupport.h"

namespace quelvox::testing {

using orve::testing::Exists;
using orve::testing::FileSize;
using orve::testing::ReadFile;
using orve::testing::TTempFolder;
using orve::testing::WriteFile;

// What a wave file holds; the fields let a test break one part of it.
struct TWaveSpec {
    uint16_t Channels = 1;
    uint32_t Rate = 22050;
    double Seconds = 0.5;
    // Chunk inserted between "fmt " and "data" (empty: none).
    std::string Between;
    // Replaces the data size in the header when set (>= 0).
    long long DataSizeOverride = -1;
    // Extra bytes after the samples, not counted by the header.
    std::string Trailer;
};

inline void PutLE(std::string &Out, uint32_t Value, int Bytes)
{
    for (int i = 0; i < Bytes; ++i)
        Out += static_cast<char>((Value >> (8 * i)) & 0xFF);
}

// A 16-bit PCM wave file with a tone, laid out as the converter expects it.
inline std::string MakeWave(const TWaveSpec &Spec)
{
    std::string samples;
    const auto frames = static_cast<uint32_t>(Spec.Seconds * Spec.Rate);
    for (uint32_t i = 0; i < frames; ++i) {
        const auto v = static_cast<int16_t>(8000 * std::sin(2 * M_PI * 440.0 * i / Spec.Rate));
        for (uint16_t c = 0; c < Spec.Channels; ++c)
            PutLE(samples, static_cast<uint16_t>(v), 2);
    }
    std::string w = "RIFF";
    PutLE(w, static_cast<uint32_t>(36 + samples.size() + Spec.Between.size()), 4);
    w += "WAVEfmt ";
    PutLE(w, 16, 4);
    PutLE(w, 1, 2);
    PutLE(w, Spec.Channels, 2);
    PutLE(w, Spec.Rate, 4);
    PutLE(w, Spec.Rate * Spec.Channels * 2, 4);
    PutLE(w, Spec.Channels * 2, 2);
    PutLE(w, 16, 2);
    w += Spec.Between;
    w += "data";
    PutLE(w,
          Spec.DataSizeOverride >= 0 ? static_cast<uint32_t>(Spec.DataSizeOverride)
                                     : static_cast<uint32_t>(samples.size()),
          4);
    return w + samples + Spec.Trailer;
}

// Runs a program (no shell) and gives its exit status and standard output.
struct TRun {
    int Status = -1;
    std::string Out;
    std::string Err;
};

inline TRun Run(const std::vector<std::string> &Argv, const std::vector<std::string> &Env = {})
{
    std::vector<gchar *> argv;
    for (const std::string &a : Argv)
        argv.push_back(const_cast<gchar *>(a.c_str()));
    argv.push_back(nullptr);
    gchar **envp = g_get_environ();
    for (const std::string &e : Env) {
        const size_t eq = e.find('=');
        envp = g_environ_setenv(envp, e.substr(0, eq).c_str(), e.substr(eq + 1).c_str(), TRUE);
    }
    gchar *out = nullptr;
    gchar *err = nullptr;
    gint status = -1;
    TRun result;
    if (g_spawn_sync(nullptr, argv.data(), envp, G_SPAWN_SEARCH_PATH, nullptr, nullptr, &out, &err, &status, nullptr)) {
        result.Status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        result.Out = out != nullptr ? out : "";
        result.Err = err != nullptr ? err : "";
    }
    g_free(out);
    g_free(err);
    g_strfreev(envp);
    return result;
}

// The bit rate every MPEG audio layer III frame of an MP3 file is encoded at,
// in kbit/s, walking the frames from the start (after an ID3v2 tag); 0 when the file holds none, -1
// when frames differ in rate or the walk meets anything but a frame.
inline int FrameBitRate(const std::string &Data)
{
    static const int Mpeg1[16] = {0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 0};
    static const int Mpeg2[16] = {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160, 0};
    static const int Rates[4] = {44100, 48000, 32000, 0};
    int rate = 0;
    size_t pos = 0;
    // An ID3v2 tag before the first frame: its size is in 7-bit bytes.
    if (Data.size() >= 10 && Data.compare(0, 3, "ID3") == 0) {
        const auto *t = reinterpret_cast<const unsigned char *>(Data.data());
        pos = 10 + (size_t(t[6]) << 21 | size_t(t[7]) << 14 | size_t(t[8]) << 7 | size_t(t[9]));
    }
    while (pos + 4 <= Data.size()) {
        const auto *h = reinterpret_cast<const unsigned char *>(Data.data() + pos);
        if (h[0] != 0xFF || (h[1] & 0xE0) != 0xE0 || ((h[1] >> 1) & 3) != 1)
            return -1;
        const int version = (h[1] >> 3) & 3; // 3: MPEG-1, 2: MPEG-2, 0: MPEG-2.5
        const int kbps = (version == 3 ? Mpeg1 : Mpeg2)[h[2] >> 4];
        int sampleRate = Rates[(h[2] >> 2) & 3];
        if (version == 2)
            sampleRate /= 2;
        else if (version == 0)
            sampleRate /= 4;
        if (version == 1 || kbps == 0 || sampleRate == 0)
            return -1;
        if (rate != 0 && kbps != rate)
            return -1;
        rate = kbps;
        pos += static_cast<size_t>((version == 3 ? 144 : 72) * kbps * 1000 / sampleRate + ((h[2] >> 1) & 1));
    }
    return pos == Data.size() ? rate : -1;
}

// What a real decoder reads from an audio file.
struct TAudioInfo {
    bool Decodes = false; // mpg123/sox decode the whole file without error
    int Channels = 0;
    int Rate = 0;
    int BitRate = 0; // kbit/s of every frame (MP3 only)
    double Seconds = 0;
};

inline TAudioInfo AudioInfo(const std::string &File)
{
    TAudioInfo info;
    const bool mp3 = File.size() > 4 && File.substr(File.size() - 4) == ".mp3";
    if (mp3)
        info.Decodes = Run({"mpg123", "-q", "-t", File}).Status == 0 && Run({"sox", File, "-n"}).Status == 0;
    else
        info.Decodes = Run({"sox", File, "-n"}).Status == 0;
    info.Channels = std::atoi(Run({"soxi", "-c", File}).Out.c_str());
    info.Rate = std::atoi(Run({"soxi", "-r", File}).Out.c_str());
    if (mp3)
        info.BitRate = FrameBitRate(ReadFile(File));
    info.Seconds = std::atof(Run({"soxi", "-D", File}).Out.c_str());
    return info;
}

} // namespace quelvox::testing
