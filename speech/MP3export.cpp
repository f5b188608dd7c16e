#include "MP3export.h"

#include <cerrno>
#include <cstring>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "SapiWrap.h"
#include "wave_file.h"

namespace quelvox {

int32_t Mp3BitRate = 64;
bool ConversionAborted = false;

namespace {

using namespace runtime;

// Closes what a conversion holds on every path out of it.
struct TConversion {
    std::FILE *Wave = nullptr;
    int Mp3 = -1;
    bool Mp3Created = false;
    std::string Mp3File;
    bool Done = false;

    ~TConversion()
    {
        if (Mp3 >= 0)
            ::close(Mp3);
        if (Wave != nullptr)
            std::fclose(Wave);
        // A failed conversion leaves no MP3 file that a player would take for
        // the whole rendering. Only a regular file is removed: the name may
        // be a device (a pipe, /dev/stdout) the caller writes through.
        if (Mp3Created && !Done) {
            struct stat st;
            if (::stat(Mp3File.c_str(), &st) == 0 && S_ISREG(st.st_mode))
                ::unlink(Mp3File.c_str());
        }
    }

    // Collects the small outputs of the chunks into larger writes; a failure
    // shows at the flush that meets it.
    std::vector<uint8_t> Pending;

    bool Buffer(const uint8_t *Data, size_t Size)
    {
        Pending.insert(Pending.end(), Data, Data + Size);
        return Pending.size() < 64 * 1024 || Flush();
    }

    bool Flush()
    {
        const bool ok = Write(Pending.data(), Pending.size());
        Pending.clear();
        return ok;
    }

    // Writes every byte or reports false.
    bool Write(const uint8_t *Data, size_t Size)
    {
        while (Size > 0) {
            const ssize_t n = ::write(Mp3, Data, Size);
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                return false;
            Data += n;
            Size -= static_cast<size_t>(n);
        }
        return true;
    }
};

[[noreturn]] void Fail(const char *Message)
{
    throw EMp3Error(Message);
}

} // namespace

void ConvertWaveToMp3(const std::string &WaveFile, const std::string &Mp3File)
{
    ConversionAborted = false;
    TConversion conv;
    conv.Mp3File = Mp3File;

    conv.Wave = std::fopen(WaveFile.c_str(), "rb");
    WaveHeader wave;
    if (conv.Wave == nullptr || !ReadWaveHeader(conv.Wave, wave))
        Fail(Mp3BadWaveFile);

    conv.Mp3 = ::open(Mp3File.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (conv.Mp3 < 0)
        Fail(Mp3WriteError);
    conv.Mp3Created = true;

    Mp3Stream stream;
    bool flushing = false;
    if (const char *failed =
            stream.Open(wave.SampleRate, wave.Channels, Mp3BitRate, [&](const uint8_t *Data, size_t Size) {
                return flushing ? conv.Write(Data, Size) : conv.Buffer(Data, Size);
            }))
        Fail(failed);

    std::vector<int16_t> input(stream.ChunkSamples());
    const uint64_t chunkBytes = 2 * uint64_t(stream.ChunkSamples());
    uint64_t done = 0;
    uint64_t chunks = 0;
    while (done < wave.DataSize && !ConversionAborted) {
        const uint64_t want = wave.DataSize - done <= chunkBytes ? wave.DataSize - done : chunkBytes;
        const size_t got = std::fread(input.data(), 1, static_cast<size_t>(want), conv.Wave);
        if (got < want && std::ferror(conv.Wave))
            Fail(Mp3ReadError);
        // A file shorter than its header says ends the samples where it ends.
        if (const char *failed = stream.Encode(input.data(), got / 2))
            Fail(failed);
        if (got < want)
            break;
        done += want;
        ++chunks;
        if (chunks % 64 == 0)
            ProcessMessages();
    }

    if (!conv.Flush())
        Fail(Mp3WriteError);
    flushing = true;
    if (const char *failed = stream.Finish())
        Fail(failed);
    // The data is only safely written once the file closes without error.
    const int fd = conv.Mp3;
    conv.Mp3 = -1;
    if (::close(fd) != 0)
        Fail(Mp3ErrorInLastWrite);
    conv.Done = true;
}

} // namespace quelvox
