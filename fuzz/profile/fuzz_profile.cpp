// Feeds arbitrary bytes to the profile-file parser as a file's contents, then
// asks the questions the catalogue and the reader ask of it.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "profile.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *Data, size_t Size)
{
    using platform::profile::TProfile;
    const std::string_view bytes(reinterpret_cast<const char *>(Data), Size);
    const TProfile profile = TProfile::LoadFromBytes(bytes);
    for (const std::string &section : profile.SectionNames()) {
        for (const std::string &key : profile.KeyNames(section)) {
            const std::string value = profile.ReadString(section, key, "");
            // A value never exceeds the read buffer.
            size_t characters = 0;
            for (char c : value)
                characters += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
            if (characters > platform::profile::ValueBufferSize - 1)
                __builtin_trap();
            (void)profile.ReadInteger(section, key, 0);
            (void)profile.ReadBool(section, key, true);
            (void)platform::profile::ParseInteger(value);
        }
    }
    (void)profile.ReadString("Languages", "1040", "x", 16);
    return 0;
}
