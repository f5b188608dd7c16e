// Feeds arbitrary bytes to the profile-file parser as a file's contents, asks
// the questions the catalogue and the reader ask of it, then marks the file
// as a merged module is marked and checks the edit: the mark reads back, and
// every other value reads as before (or, when the write is refused, the file
// is left byte for byte).
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>
#include <unistd.h>

#include "profile.h"

namespace {

using platform::profile::TProfile;

void Check(bool Ok)
{
    if (!Ok)
        __builtin_trap();
}

// One file per process, rewritten for each input; on a memory file system
// when there is one, since every write syncs the file.
const std::string &ModulePath()
{
    static const std::string path = [] {
        std::string name = access("/dev/shm", W_OK) == 0 ? "/dev/shm/fuzz_profile-XXXXXX" : "/tmp/fuzz_profile-XXXXXX";
        const int fd = ::mkstemp(name.data());
        if (fd >= 0)
            ::close(fd);
        return name;
    }();
    return path;
}

std::string ReadAll(const std::string &Path)
{
    std::ifstream in(Path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Whether the parser takes Section/Key for the key "Installed" of "Module"
// (names compare after case folding, which maps more than a to z).
bool IsTheMark(const std::string &Section, const std::string &Key)
{
    return TProfile::LoadFromBytes("[" + Section + "]\n" + Key + "=x\n").ReadString("Module", "Installed", "") == "x";
}

void CheckWrite(std::string_view Bytes, const TProfile &Before)
{
    const std::string &path = ModulePath();
    {
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out.write(Bytes.data(), static_cast<std::streamsize>(Bytes.size()));
        if (!out)
            return;
    }
    if (!platform::profile::WriteString(path, "Module", "Installed", "1")) {
        Check(ReadAll(path) == Bytes);
        return;
    }
    const TProfile after = TProfile::LoadFromFile(path);
    Check(after.ReadString("Module", "Installed", "") == "1");
    // A Windows-1252 file whose only stray bytes were in the old value can
    // read as UTF-8 afterwards; its other values are then read differently.
    if (after.Encoding() != Before.Encoding())
        return;
    for (const std::string &section : Before.SectionNames()) {
        for (const std::string &key : Before.KeyNames(section)) {
            if (!IsTheMark(section, key))
                Check(after.ReadString(section, key, "\x01") == Before.ReadString(section, key, "\x01"));
        }
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *Data, size_t Size)
{
    const std::string_view bytes(reinterpret_cast<const char *>(Data), Size);
    const TProfile profile = TProfile::LoadFromBytes(bytes);
    for (const std::string &section : profile.SectionNames()) {
        for (const std::string &key : profile.KeyNames(section)) {
            const std::string value = profile.ReadString(section, key, "");
            // A value never exceeds the read buffer.
            size_t characters = 0;
            for (char c : value)
                characters += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
            Check(characters <= platform::profile::ValueBufferSize - 1);
            (void)profile.ReadInteger(section, key, 0);
            (void)profile.ReadBool(section, key, true);
            (void)platform::profile::ParseInteger(value);
        }
    }
    (void)profile.ReadString("Languages", "1040", "x", 16);
    CheckWrite(bytes, profile);
    return 0;
}
