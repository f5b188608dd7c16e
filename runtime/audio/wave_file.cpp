#include "wave_file.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

#include <sys/types.h>

namespace runtime {

namespace {

void PutLE(uint8_t *At, uint32_t Value, int Bytes)
{
    for (int i = 0; i < Bytes; ++i)
        At[i] = static_cast<uint8_t>(Value >> (8 * i));
}

constexpr uint32_t HeaderBytes = 44;
// The RIFF sizes are 32-bit: stop before the data chunk would overflow them.
constexpr uint64_t MaxDataBytes = 0xFFFFFFFFull - HeaderBytes;

void FillHeader(uint8_t *Header, uint64_t DataBytes, uint32_t Rate)
{
    std::memcpy(Header, "RIFF", 4);
    PutLE(Header + 4, static_cast<uint32_t>(36 + DataBytes), 4);
    std::memcpy(Header + 8, "WAVEfmt ", 8);
    PutLE(Header + 16, 16, 4);
    PutLE(Header + 20, 1, 2); // PCM
    PutLE(Header + 22, 1, 2); // mono
    PutLE(Header + 24, Rate, 4);
    PutLE(Header + 28, Rate * 2, 4); // bytes per second
    PutLE(Header + 32, 2, 2);        // block alignment
    PutLE(Header + 34, 16, 2);       // bits per sample
    std::memcpy(Header + 36, "data", 4);
    PutLE(Header + 40, static_cast<uint32_t>(DataBytes), 4);
}

bool TagIs(const uint8_t *P, const char *Tag)
{
    return std::memcmp(P, Tag, 4) == 0;
}

uint32_t GetLE32(const uint8_t *P)
{
    return uint32_t(P[0]) | uint32_t(P[1]) << 8 | uint32_t(P[2]) << 16 | uint32_t(P[3]) << 24;
}

} // namespace

WaveFileWriter::~WaveFileWriter()
{
    Close();
}

bool WaveFileWriter::Open(const std::string &Path)
{
    std::lock_guard lock(FLock);
    if (FFile) {
        FError = "a wave file is already open";
        return false;
    }
    FSamples = 0;
    FRate = SpeechSampleRate;
    FClaimed = false;
    FFailed = false;
    FError.clear();
    FFile = std::fopen(Path.c_str(), "wb");
    if (!FFile) {
        FError = "cannot create " + Path + ": " + std::strerror(errno);
        return false;
    }
    // Large writes: a rendering is minutes of sound produced in seconds.
    FBuffer.resize(1 << 16);
    std::setvbuf(FFile, FBuffer.data(), _IOFBF, FBuffer.size());
    uint8_t header[HeaderBytes];
    FillHeader(header, 0, static_cast<uint32_t>(FRate));
    if (std::fwrite(header, 1, HeaderBytes, FFile) != HeaderBytes) {
        FError = "cannot write " + Path + ": " + std::strerror(errno);
        std::fclose(FFile);
        FFile = nullptr;
        return false;
    }
    return true;
}

void WaveFileWriter::Write(const int16_t *Samples, size_t Count)
{
    std::lock_guard lock(FLock);
    if (!FFile || FFailed || Count == 0)
        return;
    if ((FSamples + Count) * 2 > MaxDataBytes) {
        FFailed = true;
        FError = "the wave file reached its size limit; the rest of the speech was not written";
        return;
    }
    uint8_t buffer[16384];
    size_t done = 0;
    while (done < Count) {
        const size_t n = std::min(Count - done, sizeof buffer / 2);
        for (size_t i = 0; i < n; ++i)
            PutLE(buffer + 2 * i, static_cast<uint16_t>(Samples[done + i]), 2);
        if (std::fwrite(buffer, 2, n, FFile) != n) {
            FFailed = true;
            FError = std::string("cannot write the wave file: ") + std::strerror(errno);
            return;
        }
        FSamples += n;
        done += n;
    }
}

bool WaveFileWriter::Close()
{
    std::lock_guard lock(FLock);
    if (!FFile)
        return !FFailed;
    // The header says exactly how many samples reached the file, so even a
    // file cut short by a write error reads as a whole, shorter file.
    uint8_t header[HeaderBytes];
    FillHeader(header, FSamples * 2, static_cast<uint32_t>(FRate));
    bool ok = std::fflush(FFile) == 0 && std::fseek(FFile, 0, SEEK_SET) == 0 &&
              std::fwrite(header, 1, HeaderBytes, FFile) == HeaderBytes;
    ok = (std::fclose(FFile) == 0) && ok;
    FFile = nullptr;
    if (!ok && !FFailed) {
        FFailed = true;
        FError = std::string("cannot complete the wave file: ") + std::strerror(errno);
    }
    return !FFailed;
}

int WaveFileWriter::Claim(int Rate)
{
    std::lock_guard lock(FLock);
    // Samples already written fix the rate as much as a claim does; a voice
    // that has no rate (not installed) claims nothing.
    if (!FClaimed && FSamples == 0 && Rate > 0) {
        FRate = Rate;
        FClaimed = true;
    }
    return FRate;
}

int WaveFileWriter::Rate()
{
    std::lock_guard lock(FLock);
    return FRate;
}

bool WaveFileWriter::IsOpen()
{
    std::lock_guard lock(FLock);
    return FFile != nullptr;
}

std::string WaveFileWriter::Error()
{
    std::lock_guard lock(FLock);
    return FError;
}

bool ReadWaveHeader(std::FILE *File, WaveHeader &Out)
{
    uint8_t head[36];
    if (File == nullptr || std::fread(head, 1, sizeof head, File) != sizeof head)
        return false;
    if (!TagIs(head, "RIFF") || !TagIs(head + 8, "WAVE") || !TagIs(head + 12, "fmt "))
        return false;
    const uint64_t next = 20 + uint64_t(GetLE32(head + 16));
    uint8_t chunk[8];
    if (::fseeko(File, static_cast<off_t>(next), SEEK_SET) != 0 ||
        std::fread(chunk, 1, sizeof chunk, File) != sizeof chunk)
        return false;
    if (!TagIs(chunk, "data"))
        return false;
    Out.Channels = static_cast<uint16_t>(head[22] | head[23] << 8);
    Out.SampleRate = GetLE32(head + 24);
    Out.DataSize = GetLE32(chunk + 4);
    Out.DataOffset = next + 8;
    return true;
}

bool ReadWaveHeader(const std::string &Path, WaveHeader &Out)
{
    std::FILE *file = std::fopen(Path.c_str(), "rb");
    const bool ok = file != nullptr && ReadWaveHeader(file, Out);
    if (file != nullptr)
        std::fclose(file);
    return ok;
}

} // namespace runtime
