// Generates initialisation files of the shapes the library must survive and
// times loading them and reading every key.
//   bench_profile gen DIR      writes sections.ini, longline.ini, random.ini,
//                              small.ini (100,000 / 10,000 sections, one 10 MB
//                              line, 16 MB of random bytes, a 400-voice
//                              configuration)
//   bench_profile load FILE N  loads FILE N times, reads every key, prints
//                              the best time in seconds and the peak memory
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <random>
#include <string>
#include <sys/resource.h>

#include "profile.h"

namespace {

// Binary mode keeps the random bytes unaltered, and the temporary stream closes at the end of the
// statement, so the file is complete on return.
void Write(const std::string &Path, const std::string &Bytes)
{
    std::ofstream(Path, std::ios::binary).write(Bytes.data(), static_cast<std::streamsize>(Bytes.size()));
}

std::string Sections(int Count)
{
    std::string bytes;
    for (int i = 0; i < Count; ++i)
        bytes += "[Section" + std::to_string(i) + "]\nkey=" + std::to_string(i) + "\nname=\"value " +
                 std::to_string(i) + "\"\n";
    return bytes;
}

// Dir must already exist, because opening an output stream creates files but not directories.
int Generate(const std::string &Dir)
{
    Write(Dir + "/sections.ini", Sections(100000));
    Write(Dir + "/sections10k.ini", Sections(10000));
    Write(Dir + "/longline.ini", "[S]\nk=" + std::string(10 * 1024 * 1024, 'x') + "\n");
    // The fixed seed gives the same noise on every run, so timings of random.ini stay comparable
    // between builds.
    std::mt19937 random(1);
    std::string noise(16 * 1024 * 1024, '\0');
    for (char &c : noise)
        c = static_cast<char>(random() & 0xFF);
    Write(Dir + "/random.ini", noise);
    std::string config = "[Advanced]\nSAPI5=1\n[Languages]\n1040=1\n1033=1\n2057=1\n[Aliases]\n1040=Italiano\n";
    // Three languages of 133 voices make 399 voices: here each is a key in its language's section,
    // and the next loop gives each a section of its own, such as [Voice 0-1040].
    for (const char *language : {"1040", "1033", "2057"}) {
        config += std::string("[") + language + "]\n";
        for (int v = 0; v < 133; ++v)
            config += "Voice " + std::to_string(v) + "=1\n";
    }
    for (const char *language : {"1040", "1033", "2057"}) {
        for (int v = 0; v < 133; ++v)
            config += "[Voice " + std::to_string(v) + "-" + language + "]\nAlias=Voce " + std::to_string(v) +
                      "\nVendor=eSpeak NG\nMinSpeed=-10\nMaxSpeed=$0A\nDefaultVolume=0x64\n";
    }
    Write(Dir + "/small.ini", config);
    return 0;
}

// Keeps the fastest pass, since other work on the machine can only add time. With Repeat at zero
// or below nothing is loaded and the starting 1e9 is printed.
int Load(const std::string &File, int Repeat)
{
    using platform::profile::TProfile;
    double best = 1e9;
    size_t keys = 0;
    for (int r = 0; r < Repeat; ++r) {
        const auto start = std::chrono::steady_clock::now();
        const TProfile profile = TProfile::LoadFromFile(File);
        // Reset on each pass, so the printed count is that of one load and not the sum over the
        // repeats.
        keys = 0;
        for (const std::string &section : profile.SectionNames()) {
            for (const std::string &key : profile.KeyNames(section)) {
                keys += profile.ReadString(section, key, "").size() > 0 ? 1 : 0;
                (void)profile.ReadInteger(section, key, 0);
            }
        }
        // Read while profile is still alive, so the time covers loading and both reads of every
        // key but not freeing the profile.
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        best = std::min(best, seconds);
    }
    rusage usage{};
    // The peak belongs to the whole process over all passes, not to the best one; Linux reports it
    // in kilobytes, hence the division to megabytes.
    getrusage(RUSAGE_SELF, &usage);
    std::printf("%.6f %ld %zu\n", best, usage.ru_maxrss / 1024, keys);
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    const std::string mode = argc > 1 ? argv[1] : "";
    if (mode == "gen" && argc == 3)
        return Generate(argv[2]);
    if (mode == "load" && argc == 4)
        return Load(argv[2], std::atoi(argv[3]));
    std::fprintf(stderr, "usage: bench_profile gen DIR | load FILE REPEAT\n");
    return 2;
}
