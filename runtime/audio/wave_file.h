// Wave files as the speech library writes and reads them.
//
// The writer makes RIFF/WAVE files of 16-bit mono PCM at the rate of the
// voice that speaks into them (SpeechSampleRate unless told otherwise): a
// JUNK chunk that keeps room for 64-bit sizes, a 16-byte format chunk and
// the data chunk right after it. A file too large for RIFF's 32-bit sizes
// becomes an RF64 file (EBU Tech 3306) in place: the JUNK chunk turns into
// the ds64 chunk with the true sizes. The reader takes the header the way
// the MP3 conversion relies on: "RIFF" (or "RF64") and "WAVE", "fmt " first
// or after a JUNK (ds64) chunk, then the "data" chunk right after the
// format chunk.
#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace runtime {

// Samples per second of everything the speech engines make.
constexpr int SpeechSampleRate = 22050;

class Mp3Stream;
struct FileFormatState;

// How the files that WaveFileWriter::Open opens on this thread while the
// scope lives are written: MP3 frames encoded as the samples arrive instead
// of a wave file. Without a scope, files are wave files. Mp3Tag (an ID3v2
// tag) goes before an MP3 file's first frame.
class FileFormatScope {
public:
    explicit FileFormatScope(int32_t Mp3BitRate, std::vector<uint8_t> Mp3Tag = {});
    ~FileFormatScope();
    FileFormatScope(const FileFormatScope &) = delete;
    FileFormatScope &operator=(const FileFormatScope &) = delete;
    // Why the encoding of such a file failed (a message of mp3_stream.h);
    // nullptr when it did not.
    const char *Mp3Failure() const;

private:
    std::shared_ptr<FileFormatState> FState;
    std::shared_ptr<FileFormatState> FOuter;
};

// A wave (or MP3) file being written. In a regular file the sizes in the
// header are brought up to date by Close (and are correct for an empty file
// from the start), so a closed file is always whole. A pipe or a character
// device is written as a stream: the header, with the sizes unknown
// (0xFFFFFFFF, as streaming tools write them), goes out before the first
// sample, once the rate is settled.
class WaveFileWriter {
public:
    // The largest RIFF size a regular file keeps; a larger file is written
    // as RF64. Only tests make it smaller than the format's own limit.
    static constexpr uint64_t RiffSizeLimit = 0xFFFFFFFF;
    explicit WaveFileWriter(uint64_t RiffLimit = RiffSizeLimit);
    ~WaveFileWriter();
    WaveFileWriter(const WaveFileWriter &) = delete;
    WaveFileWriter &operator=(const WaveFileWriter &) = delete;

    // Creates (or truncates) Path and writes the header. False with Error() set on failure.
    bool Open(const std::string &Path);
    // The samples per second of the open file. The first text spoken into it
    // chooses its rate (Claim); later ones are made at that rate, so one file
    // never mixes two. Claim answers the rate the file has from then on.
    int Claim(int Rate);
    int Rate();
    // Appends samples; after a write failure further samples are dropped,
    // Error() says why and the answer is false.
    bool Write(const int16_t *Samples, size_t Count);
    // Fixes the header sizes and closes the file; true when everything was written.
    bool Close();
    bool IsOpen();
    std::string Error();

private:
    bool WriteHeaderOnce();
    bool StartMp3();
    void Fail(const std::string &Error, const char *Mp3Failure);

    std::mutex FLock;
    std::FILE *FFile = nullptr;
    bool FStreamed = false;      // a pipe or device: no going back to the header
    bool FHeaderWritten = false; // of a streamed file
    std::shared_ptr<FileFormatState> FFormat;
    std::unique_ptr<Mp3Stream> FMp3;
    std::vector<char> FBuffer; // the file's buffer, alive until it is closed
    uint64_t FSamples = 0;
    int FRate = SpeechSampleRate;
    bool FClaimed = false;
    bool FFailed = false;
    std::string FError;
    const uint64_t FRiffLimit;
};

// What a reader takes from a wave file's header.
struct WaveHeader {
    uint16_t Channels = 0; // 1 = mono; the converter takes any other value as stereo
    uint32_t SampleRate = 0;
    uint64_t DataSize = 0;   // bytes of samples the header announces
    uint64_t DataOffset = 0; // where the samples start
};

// Reads the header of an open wave file from its start and leaves the file
// at the first sample. False when the file cannot be read or when "RIFF"
// (or "RF64" with its ds64 chunk), "WAVE", "fmt " and then "data" do not
// stand where the layout puts them (the data chunk must follow the format
// chunk directly).
bool ReadWaveHeader(std::FILE *File, WaveHeader &Out);
// The same for the file at Path.
bool ReadWaveHeader(const std::string &Path, WaveHeader &Out);

} // namespace runtime
