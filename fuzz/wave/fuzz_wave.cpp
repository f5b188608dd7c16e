// Arbitrary bytes as a wave file: the header reader must accept or refuse
// them without reading out of bounds, and a conversion of what it accepts
// must end in a finished MP3 or one of the converter's messages.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>

#include "MP3export.h"
#include "wave_file.h"

namespace {

// One file per process, rewritten for each input.
const std::string &WavePath()
{
    static const std::string path = [] {
        char name[] = "/tmp/fuzz_wave-XXXXXX";
        const int fd = ::mkstemp(name);
        if (fd >= 0)
            ::close(fd);
        return std::string(name);
    }();
    return path;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *Data, size_t Size)
{
    std::FILE *memory = ::fmemopen(const_cast<uint8_t *>(Data), Size, "rb");
    runtime::WaveHeader header;
    const bool accepted = memory != nullptr && runtime::ReadWaveHeader(memory, header);
    if (memory != nullptr)
        std::fclose(memory);
    if (!accepted || Size > 64 * 1024)
        return 0;

    std::FILE *file = std::fopen(WavePath().c_str(), "wb");
    if (file == nullptr)
        return 0;
    std::fwrite(Data, 1, Size, file);
    std::fclose(file);
    try {
        quelvox::ConvertWaveToMp3(WavePath(), "/dev/null");
    } catch (const quelvox::EMp3Error &) {}
    return 0;
}
