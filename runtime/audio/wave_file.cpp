#include "wave_file.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <utility>

#include <sys/stat.h>
#include <sys/types.h>

#include "mp3_stream.h"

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

// The size streaming tools write when it is not known.
constexpr uint32_t UnknownSize = 0xFFFFFFFF;

void FillHeader(uint8_t *Header, uint64_t DataBytes, uint32_t Rate, bool Streamed = false)
{
    std::memcpy(Header, "RIFF", 4);
    PutLE(Header + 4, Streamed ? UnknownSize : static_cast<uint32_t>(36 + DataBytes), 4);
    std::memcpy(Header + 8, "WAVEfmt ", 8);
    PutLE(Header + 16, 16, 4);
    PutLE(Header + 20, 1, 2); // PCM
    PutLE(Header + 22, 1, 2); // mono
    PutLE(Header + 24, Rate, 4);
    PutLE(Header + 28, Rate * 2, 4); // bytes per second
    PutLE(Header + 32, 2, 2);        // block alignment
    PutLE(Header + 34, 16, 2);       // bits per sample
    std::memcpy(Header + 36, "data", 4);
    PutLE(Header + 40, Streamed ? UnknownSize : static_cast<uint32_t>(DataBytes), 4);
}

thread_local std::shared_ptr<FileFormatState> CurrentFormat;

bool TagIs(const uint8_t *P, const char *Tag)
{
    return std::memcmp(P, Tag, 4) == 0;
}

uint32_t GetLE32(const uint8_t *P)
{
    return uint32_t(P[0]) | uint32_t(P[1]) << 8 | uint32_t(P[2]) << 16 | uint32_t(P[3]) << 24;
}

} // namespace

struct FileFormatState {
    int32_t Mp3BitRate = 0;
    std::atomic<const char *> Mp3Failure{nullptr};
};

FileFormatScope::FileFormatScope(int32_t Mp3BitRate)
    : FState(std::make_shared<FileFormatState>()), FOuter(std::exchange(CurrentFormat, nullptr))
{
    FState->Mp3BitRate = Mp3BitRate;
    CurrentFormat = FState;
}

FileFormatScope::~FileFormatScope()
{
    CurrentFormat = std::move(FOuter);
}

const char *FileFormatScope::Mp3Failure() const
{
    return FState->Mp3Failure.load();
}

WaveFileWriter::WaveFileWriter() = default;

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
    FHeaderWritten = false;
    FFormat = CurrentFormat;
    FMp3.reset();
    FFile = std::fopen(Path.c_str(), "wb");
    if (!FFile) {
        FError = "cannot create " + Path + ": " + std::strerror(errno);
        return false;
    }
    struct stat st;
    FStreamed = ::fstat(::fileno(FFile), &st) != 0 || !S_ISREG(st.st_mode);
    // Large writes: a rendering is minutes of sound produced in seconds.
    FBuffer.resize(1 << 16);
    std::setvbuf(FFile, FBuffer.data(), _IOFBF, FBuffer.size());
    // An MP3 starts with its first frame; a stream's header waits for the rate.
    if (FStreamed || (FFormat && FFormat->Mp3BitRate > 0))
        return true;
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

void WaveFileWriter::Fail(const std::string &Error, const char *Mp3Failure)
{
    if (FFailed)
        return;
    FFailed = true;
    FError = Error;
    if (FFormat && FFormat->Mp3BitRate > 0) {
        const char *expected = nullptr;
        FFormat->Mp3Failure.compare_exchange_strong(expected, Mp3Failure);
    }
}

bool WaveFileWriter::WriteHeaderOnce()
{
    if (!FStreamed || FHeaderWritten)
        return true;
    FHeaderWritten = true;
    uint8_t header[HeaderBytes];
    FillHeader(header, 0, static_cast<uint32_t>(FRate), true);
    if (std::fwrite(header, 1, HeaderBytes, FFile) != HeaderBytes) {
        Fail(std::string("cannot write the wave file: ") + std::strerror(errno), Mp3WriteError);
        return false;
    }
    return true;
}

bool WaveFileWriter::StartMp3()
{
    if (FMp3)
        return true;
    FMp3 = std::make_unique<Mp3Stream>();
    std::FILE *file = FFile;
    const char *failed =
        FMp3->Open(static_cast<uint32_t>(FRate), 1, FFormat->Mp3BitRate,
                   [file](const uint8_t *Data, size_t Size) { return std::fwrite(Data, 1, Size, file) == Size; });
    if (failed != nullptr)
        Fail(std::string("cannot encode the MP3 file: ") + failed, failed);
    return failed == nullptr;
}

bool WaveFileWriter::Write(const int16_t *Samples, size_t Count)
{
    std::lock_guard lock(FLock);
    if (FFailed)
        return false;
    if (!FFile || Count == 0)
        return true;
    if (FFormat && FFormat->Mp3BitRate > 0) {
        if (!StartMp3())
            return false;
        if (const char *failed = FMp3->Encode(Samples, Count)) {
            Fail(failed == Mp3WriteError ? std::string("cannot write the MP3 file: ") + std::strerror(errno)
                                         : std::string("cannot encode the MP3 file: ") + failed,
                 failed);
            return false;
        }
        FSamples += Count;
        return true;
    }
    if (!WriteHeaderOnce())
        return false;
    if (!FStreamed && (FSamples + Count) * 2 > MaxDataBytes) {
        Fail("the wave file reached its size limit; the rest of the speech was not written", Mp3WriteError);
        return false;
    }
    uint8_t buffer[16384];
    size_t done = 0;
    while (done < Count) {
        const size_t n = std::min(Count - done, sizeof buffer / 2);
        for (size_t i = 0; i < n; ++i)
            PutLE(buffer + 2 * i, static_cast<uint16_t>(Samples[done + i]), 2);
        if (std::fwrite(buffer, 2, n, FFile) != n) {
            Fail(std::string("cannot write the wave file: ") + std::strerror(errno), Mp3WriteError);
            return false;
        }
        FSamples += n;
        done += n;
    }
    return true;
}

bool WaveFileWriter::Close()
{
    std::lock_guard lock(FLock);
    if (!FFile)
        return !FFailed;
    bool ok = true;
    if (FFormat && FFormat->Mp3BitRate > 0) {
        // An empty rendering is an MP3 without frames, still a whole file.
        if (!FFailed && StartMp3()) {
            if (const char *failed = FMp3->Finish())
                Fail(std::string("cannot complete the MP3 file: ") + std::strerror(errno), failed);
        }
        FMp3.reset();
        ok = std::fflush(FFile) == 0;
    } else if (FStreamed) {
        ok = (FFailed || WriteHeaderOnce()) && std::fflush(FFile) == 0;
    } else {
        // The header says exactly how many samples reached the file, so even a
        // file cut short by a write error reads as a whole, shorter file.
        uint8_t header[HeaderBytes];
        FillHeader(header, FSamples * 2, static_cast<uint32_t>(FRate));
        ok = std::fflush(FFile) == 0 && std::fseek(FFile, 0, SEEK_SET) == 0 &&
             std::fwrite(header, 1, HeaderBytes, FFile) == HeaderBytes;
    }
    ok = (std::fclose(FFile) == 0) && ok;
    FFile = nullptr;
    if (!ok)
        Fail(std::string("cannot complete the file: ") + std::strerror(errno), Mp3ErrorInLastWrite);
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
