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

// A file's header: "RIFF" and "WAVE", a JUNK chunk that keeps room for the
// ds64 chunk of an RF64 file, the format chunk and the data chunk's head.
constexpr uint32_t Ds64Bytes = 28; // RIFF size, data size, sample count (64-bit each), table length
constexpr uint32_t HeaderBytes = 12 + 8 + Ds64Bytes + 24 + 8;
// A stream has no room to keep: it never becomes RF64.
constexpr uint32_t StreamHeaderBytes = 44;

// The size streaming tools write when it is not known; also the marker of
// RF64's 32-bit fields, whose true values stand in the ds64 chunk.
constexpr uint32_t UnknownSize = 0xFFFFFFFF;

void PutLE64(uint8_t *At, uint64_t Value)
{
    PutLE(At, static_cast<uint32_t>(Value), 4);
    PutLE(At + 4, static_cast<uint32_t>(Value >> 32), 4);
}

// The format chunk and the data chunk's head, at At.
void FillFormat(uint8_t *At, uint32_t Rate, uint32_t DataSize)
{
    std::memcpy(At, "fmt ", 4);
    PutLE(At + 4, 16, 4);
    PutLE(At + 8, 1, 2);  // PCM
    PutLE(At + 10, 1, 2); // mono
    PutLE(At + 12, Rate, 4);
    PutLE(At + 16, Rate * 2, 4); // bytes per second
    PutLE(At + 20, 2, 2);        // block alignment
    PutLE(At + 22, 16, 2);       // bits per sample
    std::memcpy(At + 24, "data", 4);
    PutLE(At + 28, DataSize, 4);
}

// The header of a file with DataBytes of samples: RIFF while its size fits
// in RiffLimit, else RF64 with the true sizes in the ds64 chunk.
void FillHeader(uint8_t *Header, uint64_t DataBytes, uint32_t Rate, uint64_t RiffLimit)
{
    const uint64_t riffSize = HeaderBytes - 8 + DataBytes;
    const bool rf64 = riffSize > RiffLimit;
    std::memcpy(Header, rf64 ? "RF64" : "RIFF", 4);
    PutLE(Header + 4, rf64 ? UnknownSize : static_cast<uint32_t>(riffSize), 4);
    std::memcpy(Header + 8, "WAVE", 4);
    std::memcpy(Header + 12, rf64 ? "ds64" : "JUNK", 4);
    PutLE(Header + 16, Ds64Bytes, 4);
    std::memset(Header + 20, 0, Ds64Bytes);
    if (rf64) {
        PutLE64(Header + 20, riffSize);
        PutLE64(Header + 28, DataBytes);
        PutLE64(Header + 36, DataBytes / 2); // one channel of 16-bit samples
    }
    FillFormat(Header + 20 + Ds64Bytes, Rate, rf64 ? UnknownSize : static_cast<uint32_t>(DataBytes));
}

void FillStreamHeader(uint8_t *Header, uint32_t Rate)
{
    std::memcpy(Header, "RIFF", 4);
    PutLE(Header + 4, UnknownSize, 4);
    std::memcpy(Header + 8, "WAVE", 4);
    FillFormat(Header + 12, Rate, UnknownSize);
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
    std::vector<uint8_t> Mp3Tag;
    std::atomic<const char *> Mp3Failure{nullptr};
};

FileFormatScope::FileFormatScope(int32_t Mp3BitRate, std::vector<uint8_t> Mp3Tag)
    : FState(std::make_shared<FileFormatState>()), FOuter(std::exchange(CurrentFormat, nullptr))
{
    FState->Mp3BitRate = Mp3BitRate;
    FState->Mp3Tag = std::move(Mp3Tag);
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

WaveFileWriter::WaveFileWriter(uint64_t RiffLimit) : FRiffLimit(RiffLimit) {}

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
    FillHeader(header, 0, static_cast<uint32_t>(FRate), FRiffLimit);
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
    uint8_t header[StreamHeaderBytes];
    FillStreamHeader(header, static_cast<uint32_t>(FRate));
    if (std::fwrite(header, 1, StreamHeaderBytes, FFile) != StreamHeaderBytes) {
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
    const std::vector<uint8_t> &tag = FFormat->Mp3Tag;
    if (!tag.empty() && std::fwrite(tag.data(), 1, tag.size(), file) != tag.size()) {
        Fail(std::string("cannot write the MP3 file: ") + std::strerror(errno), Mp3WriteError);
        return false;
    }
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
        FillHeader(header, FSamples * 2, static_cast<uint32_t>(FRate), FRiffLimit);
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
    uint8_t head[12];
    if (File == nullptr || std::fread(head, 1, sizeof head, File) != sizeof head)
        return false;
    const bool rf64 = TagIs(head, "RF64");
    if (!(rf64 || TagIs(head, "RIFF")) || !TagIs(head + 8, "WAVE"))
        return false;
    // The format chunk comes first, or after the chunk that keeps room for
    // (JUNK) or holds (ds64, first in an RF64 file) the 64-bit sizes.
    uint64_t at = 12;
    uint8_t chunk[8];
    uint64_t ds64Data = 0;
    if (std::fread(chunk, 1, sizeof chunk, File) != sizeof chunk)
        return false;
    const bool ds64 = TagIs(chunk, "ds64");
    if (rf64 != ds64)
        return false;
    if (ds64 || TagIs(chunk, "JUNK")) {
        const uint32_t size = GetLE32(chunk + 4);
        if (rf64) {
            uint8_t sizes[16];
            if (size < 16 || std::fread(sizes, 1, sizeof sizes, File) != sizeof sizes)
                return false;
            ds64Data = GetLE32(sizes + 8) | uint64_t(GetLE32(sizes + 12)) << 32;
        }
        at += 8 + uint64_t(size) + (size & 1);
        if (::fseeko(File, static_cast<off_t>(at), SEEK_SET) != 0 ||
            std::fread(chunk, 1, sizeof chunk, File) != sizeof chunk)
            return false;
    }
    uint8_t format[16];
    if (!TagIs(chunk, "fmt ") || std::fread(format, 1, sizeof format, File) != sizeof format)
        return false;
    const uint64_t next = at + 8 + uint64_t(GetLE32(chunk + 4));
    if (::fseeko(File, static_cast<off_t>(next), SEEK_SET) != 0 ||
        std::fread(chunk, 1, sizeof chunk, File) != sizeof chunk)
        return false;
    if (!TagIs(chunk, "data"))
        return false;
    Out.Channels = static_cast<uint16_t>(format[2] | format[3] << 8);
    Out.SampleRate = GetLE32(format + 4);
    Out.DataSize = GetLE32(chunk + 4);
    if (rf64 && Out.DataSize == UnknownSize)
        Out.DataSize = ds64Data;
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
