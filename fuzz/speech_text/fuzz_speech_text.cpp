// Arbitrary caller text, as 8-bit and as UTF-16 with and without the XML
// reading. Every piece must map each code point to a place inside the
// caller's text, in order, and carry no NUL; a word event at any of its
// characters is shown at a word start inside the piece.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "encoding.h"
#include "speech_text.h"
#include "word_start.h"

namespace {

void Check(runtime::SpeechText &Text, size_t Length)
{
    runtime::SpeechChunk chunk;
    uint32_t last = 0;
    while (Text.Next(chunk)) {
        if (chunk.Begin.size() != chunk.End.size() || chunk.Utf8.find('\0') != std::string::npos)
            std::abort();
        if (chunk.Text.size() != chunk.Begin.size())
            std::abort();
        for (size_t i = 0; i < chunk.Begin.size(); ++i) {
            if (chunk.Begin[i] > chunk.End[i] || chunk.End[i] > Length || chunk.Begin[i] < last)
                std::abort();
            last = chunk.Begin[i];
            // A word event anywhere in the piece is shown at a word start at
            // or after it, inside the piece, or not at all.
            const size_t start = runtime::WordStartAt(chunk.Text, i);
            if (start != runtime::NoWordStart &&
                (start < i || start >= chunk.Text.size() || runtime::WordStartAt(chunk.Text, start) != start ||
                 runtime::WordEndFrom(chunk.Text, start) <= start))
                std::abort();
        }
        if (chunk.Last)
            break;
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *Data, size_t Size)
{
    const std::string bytes(reinterpret_cast<const char *>(Data), Size);
    Check(*runtime::MakeBytesSpeechText(bytes), bytes.size());

    std::u16string wide(Size / 2, u'\0');
    if (!wide.empty())
        std::memcpy(wide.data(), Data, wide.size() * 2);
    Check(*runtime::MakeUtf16SpeechText(wide, true), wide.size());
    Check(*runtime::MakeUtf16SpeechText(platform::encoding::Utf8ToUtf16(bytes), false),
          platform::encoding::Utf8ToUtf16(bytes).size());
    (void)platform::encoding::Utf16ToUtf8(wide);
    return 0;
}
