// Feeds arbitrary bytes, as a file or as standard input, through the text
// reader of the quelvox tool: binary refused, pages decoded and laid out,
// UTF-16 and 8-bit texts converted. What it gives the library must be valid
// UTF-8 without a NUL, and nothing when it refuses.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "InputText.h"
#include "encoding.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const std::string bytes(reinterpret_cast<const char *>(data), size);
    for (const bool asPage : {false, true}) {
        const quelvox::tool::TInputText input = quelvox::tool::ReadInputText(bytes, asPage);
        if (!input.Refused.empty() && !input.Text.empty())
            std::abort();
        if (input.Text.find('\0') != std::string::npos || !platform::encoding::IsValidUtf8(input.Text))
            std::abort();
    }
    return 0;
}
