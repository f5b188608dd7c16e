// Wave files as the speech library writes and reads them.
//
// The writer makes RIFF/WAVE files of 16-bit mono PCM at the rate of the
// voice that speaks into them (SpeechSampleRate unless told otherwise), the
// data chunk right after a 16-byte format chunk. The reader takes the
// header the way the MP3 conversion relies on: "RIFF", "WAVE" and "fmt " in
// their places, then the "data" chunk right after the format chunk.
#pragma once

#include <cstdint>
#include <cstdio>
#include <mutex>
#include <string>
#include <vector>

namespace runtime {

// Samples per second of everything the speech engines make.
constexpr int SpeechSampleRate = 22050;

// A wave file being written. The sizes in the header are brought up to date
// by Close (and are correct for an empty file from the start), so a closed
// file is always whole.
class WaveFileWriter {
public:
    WaveFileWriter() = default;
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
    // Appends samples; after a write failure further samples are dropped and Error() says why.
    void Write(const int16_t *Samples, size_t Count);
    // Fixes the header sizes and closes the file; true when everything was written.
    bool Close();
    bool IsOpen();
    std::string Error();

private:
    std::mutex FLock;
    std::FILE *FFile = nullptr;
    std::vector<char> FBuffer; // the file's buffer, alive until it is closed
    uint64_t FSamples = 0;
    int FRate = SpeechSampleRate;
    bool FClaimed = false;
    bool FFailed = false;
    std::string FError;
};

// What a reader takes from a wave file's header.
struct WaveHeader {
    uint16_t Channels = 0; // 1 = mono; the converter takes any other value as stereo
    uint32_t SampleRate = 0;
    uint32_t DataSize = 0;   // bytes of samples the header announces
    uint64_t DataOffset = 0; // where the samples start
};

// Reads the header of an open wave file from its start and leaves the file
// at the first sample. False when the file cannot be read or when "RIFF",
// "WAVE", "fmt " and then "data" do not stand where the layout puts them
// (the data chunk must follow the format chunk directly).
bool ReadWaveHeader(std::FILE *File, WaveHeader &Out);
// The same for the file at Path.
bool ReadWaveHeader(const std::string &Path, WaveHeader &Out);

} // namespace runtime
