// Arbitrary caller text, as 8-bit and as UTF-16 with and without the XML
// reading. Every piece must map each code point to a place inside the
// caller's text, in order, and carry no NUL.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "encoding.h"
#include "speech_text.h"

namespace {

void Check(runtime::SpeechText &Text, size_t Length)
{
    runtime::SpeechChunk chunk;
    uint32_t last = 0;
    while (Text.Next(chunk)) {
        if (chunk.Begin.size() != chunk.End.size() || chunk.Utf8.find('\0') != std::string::npos)
            std::abort();
        for (size_t i = 0; i < chunk.Begin.size(); ++i) {
            if (chunk.Begin[i] > chunk.End[i] || chunk.End[i] > Length || chunk.Begin[i] < last)
                std::abort();
            last = chunk.Begin[i];
        }
        if (chunk.Last)
            break;
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const std::string bytes(reinterpret_cast<const char *>(data), size);
    Check(*runtime::MakeBytesSpeechText(bytes), bytes.size());

    std::u16string wide(size / 2, u'\0');
    if (!wide.empty())
        std::memcpy(wide.data(), data, wide.size() * 2);
    Check(*runtime::MakeUtf16SpeechText(wide, true), wide.size());
    Check(*runtime::MakeUtf16SpeechText(platform::encoding::Utf8ToUtf16(bytes), false),
          platform::encoding::Utf8ToUtf16(bytes).size());
    (void)platform::encoding::Utf16ToUtf8(wide);
    return 0;
}
